// Pictures and their codecs. Decoding recognises PNG, JPEG and GIF (first frame) by content and keeps
// 16-bit channel values, non-premultiplied, so that conversions can do their arithmetic on the values the
// file holds (an 8-bit value v is stored as v * 257). Decoders are hardened: pictures arrive from any
// web page, so sizes are bounded and every failure is an error, never a crash.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fenwa::platform {

// Non-premultiplied RGBA with 16 bits per channel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pix;  // 4 values per pixel: R, G, B, A

  const uint16_t* at(int x, int y) const { return &pix[(static_cast<size_t>(y) * width + x) * 4]; }
  uint16_t* at(int x, int y) { return &pix[(static_cast<size_t>(y) * width + x) * 4]; }
  bool empty() const { return width <= 0 || height <= 0; }
};

struct DecodedImage {
  Image image;
  std::string format;  // "png", "jpeg" or "gif"
};

// The most pixels a decoded picture may have (a 16000 x 16000 picture is far beyond any label or page).
inline constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// Decodes bytes; an unknown format fails with "image: unknown format".
base::Result<DecodedImage> decodeImage(std::string_view bytes);

}  // namespace fenwa::platform
