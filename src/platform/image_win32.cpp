// Picture decoding on Windows goes through WIC; until that backend exists, decoding says so.
#include "platform/image.h"

namespace fenwa::platform {

base::Result<DecodedImage> decodeImage(std::string_view) {
  return base::fail("image decoding is not available in this build");
}

}  // namespace fenwa::platform
