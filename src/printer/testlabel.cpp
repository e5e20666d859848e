/*
 * Builds the test label two ways. TestLabel emits a fixed ZPL document with the timestamp and
 * version. TestLabelImage paints a grey picture with a border, two corner marks, a bar and four
 * text lines, then widens it to 16-bit RGBA. drawScaledText renders the text at font size into a
 * small picture and copies each dark pixel as a k by k block.
 */
#include "printer/testlabel.h"

#include <algorithm>

#include "base/version.h"

namespace fenwa::printer {

namespace {

// Fills the half-open rectangle [x0,x1) by [y0,y1) with black after clamping it to the picture; an
// empty or inverted rectangle draws nothing.
void fillRect(GrayPicture& p, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, p.width);
  y1 = std::min(y1, p.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) p.at(x, y) = 0;
  }
}

}  // namespace

std::string TestLabel(base::TimePoint t) {
  std::string z;
  z += "^XA\n";
  z += "^CI28\n";
  z += "^FO30,30^GB560,200,3^FS\n";
  z += "^CF0,60\n";
  z += "^FO60,70^FDFenwa Windows Printer OK^FS\n";
  z += "^CF0,30\n";
  z += "^FO60,150^FD" + labelTimestamp(t) + "^FS\n";
  z += base::format("^FO60,185^FDv%s  raw:9100^FS\n", base::kVersion);
  z += "^PQ1\n";
  z += "^XZ\n";
  return z;
}

void drawScaledText(GrayPicture& picture, const std::vector<std::string>& lines, int width, int height,
                    int scale) {
  const int k = std::max(scale, 1);
  constexpr int kLineStep = font7x13::kHeight + 2;
  // The picture is width/k wide so that, scaled by k, it spans at most width. Each line takes 15
  // rows, with baselines at 15, 30 and so on, plus 4 spare rows below.
  GrayPicture off(width / k, static_cast<int>(lines.size()) * kLineStep + 4, 255);
  for (size_t i = 0; i < lines.size(); ++i) {
    font7x13::drawText(off, 2, kLineStep * static_cast<int>(i + 1), lines[i]);
  }
  const int x0 = std::max(4, width / 20);
  const int y0 = height / 5;
  const int maxX = std::min(width, picture.width);
  const int maxY = std::min(height, picture.height);
  for (int y = 0; y < off.height; ++y) {
    for (int x = 0; x < off.width; ++x) {
      // Values of 127 or less count as ink. Each one becomes a k by k black block, offset by the
      // margins and clipped to both the given size and the picture.
      if (off.at(x, y) > 127) continue;
      for (int dy = 0; dy < k; ++dy) {
        const int py = y0 + k * y + dy;
        if (py < 0 || py >= maxY) continue;
        for (int dx = 0; dx < k; ++dx) {
          const int px = x0 + k * x + dx;
          if (px >= 0 && px < maxX) picture.at(px, py) = 0;
        }
      }
    }
  }
}

platform::Image TestLabelImage(base::TimePoint t, int dpi, int widthDots, int heightDots) {
  if (dpi <= 0) dpi = 203;
  const int W = widthDots > 0 ? widthDots : 2 * dpi;
  const int H = heightDots > 0 ? heightDots : dpi;
  GrayPicture p(W, H, 255);

  // The border grows with resolution: 2 dots up to 299 dpi, 3 from 300.
  const int r = std::max(2, dpi / 100);
  fillRect(p, 0, 0, W, r);
  fillRect(p, 0, H - r, W, H);
  fillRect(p, 0, 0, r, H);
  fillRect(p, W - r, 0, W, H);

  // The corner marks are L shapes in the top-left and bottom-right corners. Each arm is one eighth
  // of the shorter side long and three border widths thick.
  const int tm = std::min(W, H) / 8;
  const int s = 3 * r;
  fillRect(p, 0, 0, tm, s);
  fillRect(p, 0, 0, s, tm);
  fillRect(p, W - tm, H - s, W, H);
  fillRect(p, W - s, H - tm, W, H);

  const int barTop = H - H / 4;
  fillRect(p, W / 8, barTop, W - W / 8, barTop + std::max(H / 16, 4));

  const std::vector<std::string> lines = {
      "Fenwa Windows Printer OK",
      labelTimestamp(t),
      base::format("v%s  driverless IPP  %ddpi", base::kVersion, dpi),
      base::format("%dx%d dots", W, H),
  };
  // At 203 dpi with the default size, W=406 and H=203, so the scale is min(2, 5) = 2.
  const int k = std::max(1, std::min(W / 192, H / 40));
  drawScaledText(p, lines, W, H, k);

  platform::Image img;
  img.width = p.width;
  img.height = p.height;
  img.pix.resize(static_cast<size_t>(p.width) * p.height * 4);
  for (size_t i = 0; i < p.pix.size(); ++i) {
    // Multiplying by 257 maps 0..255 onto 0..65535 exactly, since 255 * 257 = 65535.
    const uint16_t v = static_cast<uint16_t>(p.pix[i] * 257);
    img.pix[i * 4] = v;
    img.pix[i * 4 + 1] = v;
    img.pix[i * 4 + 2] = v;
    img.pix[i * 4 + 3] = 0xFFFF;
  }
  return img;
}

}  // namespace fenwa::printer
