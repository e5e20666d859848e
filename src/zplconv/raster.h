// The picture steps of the conversion: flattening onto white, bilinear scaling, BT.601 luminance,
// threshold and Floyd-Steinberg dithering, on 8-bit pictures.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/image.h"

namespace fenwa::zplconv {

// 8 bits per channel, non-premultiplied R, G, B, A; rows top to bottom.
struct NRGBA {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pix;  // 4 per pixel

  const uint8_t* at(int x, int y) const { return &pix[(static_cast<size_t>(y) * width + x) * 4]; }
  bool empty() const { return width <= 0 || height <= 0; }
};

// 8-bit grey; after thresholding or dithering only 0 (black) and 255 (white).
struct Gray {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pix;

  uint8_t at(int x, int y) const { return pix[static_cast<size_t>(y) * width + x]; }
};

// Composites the picture over white (premultiplied colour plus the white showing through, in 16-bit
// values, then the top 8 bits); the result is fully opaque.
NRGBA flatten(const platform::Image& img);

// Scales to width w (height in proportion, at least 1) by bilinear sampling at pixel centres; returns
// the picture unchanged when w <= 0, the picture is empty or already w wide.
NRGBA resizeNRGBA(const NRGBA& img, int w);
// The bilinear blend of four samples at fractions fx, fy (p00 top-left, p10 top-right, p01 bottom-left).
double bilerp(double p00, double p10, double p01, double p11, double fx, double fy);
// The height resizeNRGBA gives a w x h picture scaled to width newWidth.
int scaledHeight(int w, int h, int newWidth);

// 8-bit BT.601 luminance of an 8-bit colour (computed on 16-bit values in 16-bit fixed point).
inline uint8_t luminance(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t y = 19595u * (r * 257u) + 38470u * (g * 257u) + 7471u * (b * 257u) + 32768u;
  return static_cast<uint8_t>(y >> 24);
}

// Black where the luminance is below t% of 255 (t clamped to 1..100), white elsewhere.
Gray thresholdImage(const NRGBA& img, int percent);
// Floyd-Steinberg error diffusion, rows top to bottom, each left to right.
Gray ditherFloydSteinberg(const NRGBA& img);

}  // namespace fenwa::zplconv
