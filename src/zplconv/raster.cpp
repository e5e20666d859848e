/*
 * Turns decoded 16-bit RGBA pictures into 8-bit opaque ones and then into black-and-white grey
 * maps. flatten composites onto white, resizeNRGBA optionally rescales by bilinear sampling, and
 * thresholdImage or ditherFloydSteinberg reduces each pixel, through its luminance, to 0 or 255.
 * Every step builds a fresh picture and leaves its input untouched, so the steps chain in that
 * order.
 */
#include "zplconv/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fenwa::zplconv {

NRGBA flatten(const platform::Image& img) {
  NRGBA out;
  if (img.empty()) return out;
  out.width = img.width;
  out.height = img.height;
  const size_t n = static_cast<size_t>(img.width) * img.height;
  out.pix.resize(n * 4);
  const uint16_t* s = img.pix.data();
  uint8_t* d = out.pix.data();
  for (size_t i = 0; i < n; ++i, s += 4, d += 4) {
    const uint32_t a = s[3];
    // Opaque pixels keep just the top byte of each channel and skip the blend arithmetic.
    if (a == 0xFFFF) {
      d[0] = static_cast<uint8_t>(s[0] >> 8);
      d[1] = static_cast<uint8_t>(s[1] >> 8);
      d[2] = static_cast<uint8_t>(s[2] >> 8);
    } else {
      // The picture over white: the premultiplied colour plus the white that shows through.
      for (int c = 0; c < 3; ++c) {
        // Worked case: half-covered black (s=0, a=32768) gives premul 0 plus 32767 of white, which
        // shifts to 127; fully transparent gives 65535, i.e. 255. The sum never exceeds 65535
        // because premul is at most a.
        const uint32_t premul = static_cast<uint32_t>(s[c]) * a / 65535u;
        d[c] = static_cast<uint8_t>((premul + (65535u - a)) >> 8);
      }
    }
    d[3] = 255;
  }
  return out;
}

double bilerp(double p00, double p10, double p01, double p11, double fx, double fy) {
  return fy * (p11 * fx + p01 * (1 - fx)) + (1 - fy) * (p10 * fx + p00 * (1 - fx));
}

int scaledHeight(int w, int h, int newWidth) {
  // Degenerate sizes leave the height as it was.
  if (w <= 0 || h <= 0 || newWidth <= 0) return h;
  // Example: 200x100 scaled to width 50 gives round(25) = 25; a 1000x1 strip scaled to width 1
  // rounds to 0 and is lifted to 1 below.
  const double H = std::round(static_cast<double>(h) * newWidth / w);
  if (H < 1) return 1;
  if (H > static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(H);
}

NRGBA resizeNRGBA(const NRGBA& img, int W) {
  if (W <= 0 || img.empty() || W == img.width) return img;
  const int w = img.width;
  const int h = img.height;
  const int H = scaledHeight(w, h, W);
  NRGBA out;
  out.width = W;
  out.height = H;
  out.pix.resize(static_cast<size_t>(W) * H * 4);

  struct Tap {
    int a, b;
    double f;
  };
  // Maps a source coordinate to its two neighbouring indices and the weight of the second;
  // clamping at the edges makes both taps the same pixel, so borders are replicated.
  auto tap = [](double s, int limit) {
    const double base = std::floor(s);
    const int i0 = static_cast<int>(base);
    return Tap{std::clamp(i0, 0, limit - 1), std::clamp(i0 + 1, 0, limit - 1), s - base};
  };
  std::vector<Tap> cols(W);
  const double sxScale = static_cast<double>(w) / W;
  // Pixel centres line up: halving a width of 4 samples at 0.5 and 2.5, each an even blend of two
  // pixels; doubling a width of 2 starts at -0.25, where both taps clamp to pixel 0.
  for (int k = 0; k < W; ++k) cols[k] = tap(sxScale * (k + 0.5) - 0.5, w);
  const double syScale = static_cast<double>(h) / H;

  uint8_t* d = out.pix.data();
  for (int i = 0; i < H; ++i) {
    const Tap row = tap((i + 0.5) * syScale - 0.5, h);
    for (int k = 0; k < W; ++k, d += 4) {
      const Tap& col = cols[k];
      const uint8_t* p00 = img.at(col.a, row.a);
      const uint8_t* p10 = img.at(col.b, row.a);
      const uint8_t* p01 = img.at(col.a, row.b);
      const uint8_t* p11 = img.at(col.b, row.b);
      for (int c = 0; c < 3; ++c) {
        double v = bilerp(p00[c], p10[c], p01[c], p11[c], col.f, row.f);
        v = std::clamp(v, 0.0, 255.0);
        d[c] = static_cast<uint8_t>(std::round(v));
      }
      d[3] = 255;
    }
  }
  return out;
}

Gray thresholdImage(const NRGBA& img, int percent) {
  Gray out;
  out.width = img.width;
  out.height = img.height;
  const size_t n = img.pix.size() / 4;
  out.pix.resize(n);
  // At 50 the cut is 127.5, so luminance 127 turns black and 128 white; at 100 everything but pure
  // white turns black, and 0 is lifted to 1.
  const double cut = std::clamp(percent, 1, 100) / 100.0 * 255;
  const uint8_t* s = img.pix.data();
  for (size_t i = 0; i < n; ++i, s += 4) {
    out.pix[i] = luminance(s[0], s[1], s[2]) < cut ? 0 : 255;
  }
  return out;
}

Gray ditherFloydSteinberg(const NRGBA& img) {
  Gray out;
  if (img.empty()) return out;
  const int w = img.width;
  const int h = img.height;
  out.width = w;
  out.height = h;
  out.pix.resize(static_cast<size_t>(w) * h);
  // Error only flows to the current and the next row, so two rows of the value table are enough; each
  // value receives its additions in the same order as with a whole table.
  std::vector<double> cur(w), next(w);
  auto load = [&](std::vector<double>& row, int y) {
    const uint8_t* s = img.at(0, y);
    for (int x = 0; x < w; ++x, s += 4) row[x] = luminance(s[0], s[1], s[2]);
  };
  load(cur, 0);
  for (int y = 0; y < h; ++y) {
    const bool hasNext = y + 1 < h;
    // next is reloaded with fresh luminance before any error is pushed into it, because after the
    // swap it still holds the finished row.
    if (hasNext) load(next, y + 1);
    uint8_t* o = &out.pix[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) {
      const double value = cur[x];
      // Accumulated error can push values outside 0..255; the midpoint still decides.
      const double v = value >= 128 ? 255 : 0;
      o[x] = static_cast<uint8_t>(v);
      const double e = value - v;
      if (x + 1 < w) cur[x + 1] += e * 7 / 16;
      if (hasNext) {
        if (x > 0) next[x - 1] += e * 3 / 16;
        next[x] += e * 5 / 16;
        if (x + 1 < w) next[x + 1] += e * 1 / 16;
      }
    }
    std::swap(cur, next);
  }
  return out;
}

}  // namespace fenwa::zplconv
