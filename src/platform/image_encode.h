// Picture encoders: PNG and baseline JPEG from 8-bit RGBA pixels (libpng and libjpeg-turbo here; the
// Windows build has no encoder yet and says so). Used to build documents for driverless printers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace fenwa::platform {

// 8-bit RGBA, non-premultiplied, 4 bytes per pixel, rows top to bottom.
struct RGBA8 {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pix;
};

// A PNG file at the encoder's default compression; an image whose alpha is 255 everywhere is written as
// 8-bit RGB, any other as 8-bit RGBA.
base::Result<std::string> encodePNG(const RGBA8& img);
// A baseline JPEG file (alpha is ignored) at the given quality (1 to 100).
base::Result<std::string> encodeJPEG(const RGBA8& img, int quality);

}  // namespace fenwa::platform
