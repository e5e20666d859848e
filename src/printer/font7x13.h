// A 7x13 fixed-width bitmap font covering printable ASCII (7 pixels advance, 13 pixels line height,
// 11 above the baseline, 2 below), in the style of the classic X11 "fixed" terminal font, and a text
// drawer for 8-bit grey pictures.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fenwa::printer {

// An 8-bit grey picture, rows top to bottom (0 black, 255 white).
struct GrayPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pix;

  GrayPicture() = default;
  GrayPicture(int w, int h, uint8_t fill)
      : width(w > 0 ? w : 0), height(h > 0 ? h : 0), pix(static_cast<size_t>(width) * height, fill) {}
  uint8_t at(int x, int y) const { return pix[static_cast<size_t>(y) * width + x]; }
  uint8_t& at(int x, int y) { return pix[static_cast<size_t>(y) * width + x]; }
};

namespace font7x13 {

inline constexpr int kAdvance = 7;
inline constexpr int kHeight = 13;
inline constexpr int kAscent = 11;
inline constexpr int kDescent = 2;

// The rows of a glyph, top first; bit 6 of a row is its leftmost pixel. Null for characters the font
// does not cover (anything outside ' ' to '~').
const std::array<uint8_t, kHeight>* glyph(char32_t c);

// Draws text in black with its first glyph's left edge at x and the baseline at y, clipped to the
// picture. Characters the font lacks are skipped without advancing; text is read as UTF-8.
void drawText(GrayPicture& picture, int x, int baseline, std::string_view text);

}  // namespace font7x13
}  // namespace fenwa::printer
