// The Windows build has no picture encoder yet: both calls fail plainly instead of producing a bad file.
#include "platform/image_encode.h"

namespace fenwa::platform {

base::Result<std::string> encodePNG(const RGBA8&) { return base::fail("PNG encoding is not available in this build"); }

base::Result<std::string> encodeJPEG(const RGBA8&, int) {
  return base::fail("JPEG encoding is not available in this build");
}

}  // namespace fenwa::platform
