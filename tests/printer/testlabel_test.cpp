// The built-in test label in both forms, and the bitmap font behind the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "printer/font7x13.h"
#include "printer/testlabel.h"

namespace fenwa::printer {
namespace {

// 2026-06-24 12:05:09 UTC, 14:05:09 in Central European summer time.
base::TimePoint fixedTime() { return base::TimePoint(std::chrono::seconds(1782302709)); }

class TestLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

bool black(const platform::Image& im, int x, int y) { return im.at(x, y)[0] == 0; }

// The bounding box of black pixels in [x0,x1) x [y0,y1); empty when none.
struct Box {
  int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
  bool empty() const { return maxX < 0; }
};
Box inkBox(const platform::Image& im, int x0, int y0, int x1, int y1) {
  Box b;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!black(im, x, y)) continue;
      b.minX = std::min(b.minX, x);
      b.minY = std::min(b.minY, y);
      b.maxX = std::max(b.maxX, x);
      b.maxY = std::max(b.maxY, y);
    }
  }
  return b;
}

TEST_F(TestLabelTest, ZplDocument) {
  EXPECT_EQ(labelTimestamp(fixedTime()), "2026-06-24 14:05:09 CEST");
  const std::string zpl = TestLabel(fixedTime());
  EXPECT_EQ(zpl,
            "^XA\n"
            "^CI28\n"
            "^FO30,30^GB560,200,3^FS\n"
            "^CF0,60\n"
            "^FO60,70^FDFenwa Windows Printer OK^FS\n"
            "^CF0,30\n"
            "^FO60,150^FD2026-06-24 14:05:09 CEST^FS\n"
            "^FO60,185^FDv1.3.0  raw:9100^FS\n"
            "^PQ1\n"
            "^XZ\n");
  EXPECT_EQ(zpl.size(), 146 + labelTimestamp(fixedTime()).size());
}

TEST_F(TestLabelTest, PictureGeometry) {
  struct Case {
    int dpi, w, h;
    int wantW, wantH, r, t, s, k, textX, textY;
  } cases[] = {
      {0, 0, 0, 406, 203, 2, 25, 6, 2, 20, 40},          // the default 2 x 1 inch label at 203 dpi
      {300, 1200, 1800, 1200, 1800, 3, 150, 9, 6, 60, 360},  // 4 x 6 inch stock
      {600, 0, 0, 1200, 600, 6, 75, 18, 6, 60, 120},
      {203, 100, 203, 100, 203, 2, 12, 6, 1, 5, 40},     // narrow: scale 1, lines cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    const platform::Image im = TestLabelImage(fixedTime(), c.dpi, c.w, c.h);
    ASSERT_EQ(im.width, c.wantW);
    ASSERT_EQ(im.height, c.wantH);
    for (size_t i = 0; i < im.pix.size(); i += 4) {
      ASSERT_TRUE(im.pix[i] == 0 || im.pix[i] == 65535);
      ASSERT_EQ(im.pix[i], im.pix[i + 1]);
      ASSERT_EQ(im.pix[i + 3], 65535);
    }
    const int W = c.wantW, H = c.wantH, mid = W / 2;
    // Border r dots wide on all four sides.
    EXPECT_TRUE(black(im, mid, c.r - 1) && !black(im, mid, c.r));
    EXPECT_TRUE(black(im, mid, H - c.r) && !black(im, mid, H - c.r - 1));
    EXPECT_TRUE(black(im, c.r - 1, H / 2) && !black(im, c.r, H / 2));
    EXPECT_TRUE(black(im, W - c.r, H / 2) && !black(im, W - c.r - 1, H / 2));
    // Corner marks t long and s thick, top-left and bottom-right only.
    EXPECT_TRUE(black(im, c.t - 1, c.s - 1) && !black(im, c.t, c.s - 1) && !black(im, c.t - 1, c.s));
    EXPECT_TRUE(black(im, c.s - 1, c.t - 1) && !black(im, c.s, c.t - 1) && !black(im, c.s - 1, c.t));
    EXPECT_TRUE(black(im, W - c.t, H - c.s) && !black(im, W - c.t - 1, H - c.s));
    EXPECT_TRUE(black(im, W - c.s, H - c.t) && !black(im, W - c.s, H - c.t - 1));
    EXPECT_FALSE(black(im, W - c.t, c.s - 1));
    // The bar: from W/8 to W - W/8, from H - H/4 for max(H/16, 4) rows (the text may run into its left
    // part, so the right end is checked).
    const int barTop = H - H / 4, barH = std::max(H / 16, 4), barRight = W - W / 8 - 1;
    EXPECT_TRUE(black(im, barRight, barTop) && !black(im, barRight + 1, barTop) && !black(im, barRight, barTop - 1));
    EXPECT_TRUE(black(im, barRight, barTop + barH - 1) && !black(im, barRight, barTop + barH));
    if (c.k == 1 || c.dpi == 300) {  // no text beside the bar's left end
      EXPECT_TRUE(black(im, W / 8, barTop) && !black(im, W / 8 - 1, barTop));
    }

    // Text: drawn k times enlarged from (textX, textY), the off-screen left edge at 2; nothing between
    // the corner marks and the text.
    const Box text = inkBox(im, c.r, c.t, W - c.r, barTop);
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text.minX, c.textX + 2 * c.k);
    EXPECT_LT(text.minX, c.textX + 4 * c.k);
    EXPECT_GE(text.minY, c.textY);
    EXPECT_LT(text.maxY, c.textY + c.k * (4 * 15 + 4));
    for (int y = text.minY; y <= std::min(text.maxY, barTop - 1); ++y) {
      for (int x = text.minX; x <= text.maxX; ++x) {
        if (!black(im, x, y)) continue;
        // Every ink pixel belongs to a whole k x k block on the enlarged grid.
        const int bx = c.textX + (x - c.textX) / c.k * c.k, by = c.textY + (y - c.textY) / c.k * c.k;
        for (int dy = 0; dy < c.k; ++dy) {
          for (int dx = 0; dx < c.k && bx + dx < W; ++dx) ASSERT_TRUE(black(im, bx + dx, by + dy)) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(TestLabelTest, NarrowPictureCutsLongLines) {
  const platform::Image im = TestLabelImage(fixedTime(), 203, 100, 203);
  // "Fenwa Windows Printer OK" needs 168 dots; it runs to the right edge and stops there.
  EXPECT_FALSE(inkBox(im, 90, 40, 100, 60).empty());
  const platform::Image tiny = TestLabelImage(fixedTime(), 203, 10, 10);
  EXPECT_EQ(tiny.width, 10);
  EXPECT_EQ(tiny.height, 10);
}

TEST(Font, CoversPrintableAscii) {
  for (char32_t c = 0x21; c <= 0x7E; ++c) {
    const auto* g = font7x13::glyph(c);
    ASSERT_NE(g, nullptr) << static_cast<int>(c);
    int ink = 0;
    for (uint8_t row : *g) ink += __builtin_popcount(row);
    EXPECT_GT(ink, 0) << static_cast<char>(c);
    // Only the descending characters reach below the baseline.
    const bool below = (*g)[11] != 0 || (*g)[12] != 0;
    EXPECT_EQ(below, std::string_view("gjpqy,;_").find(static_cast<char>(c)) != std::string_view::npos)
        << static_cast<char>(c);
  }
  const auto* space = font7x13::glyph(' ');
  ASSERT_NE(space, nullptr);
  for (uint8_t row : *space) EXPECT_EQ(row, 0);
  EXPECT_EQ(font7x13::glyph(0x7F), nullptr);
  EXPECT_EQ(font7x13::glyph(U'é'), nullptr);
  EXPECT_NE(font7x13::glyph('A'), font7x13::glyph('B'));
}

TEST(Font, DrawsAtTheBaselineAndSkipsUnknownCharacters) {
  GrayPicture a(30, 20, 255), b(30, 20, 255);
  font7x13::drawText(a, 1, 12, "Ab");
  font7x13::drawText(b, 1, 12, "A\xc3\xa9" "b");  // the unknown letter takes no room
  EXPECT_EQ(a.pix, b.pix);
  // 'A' sits on the baseline: ink on row 11 of the glyph (y 11), none below it.
  bool onBaseline = false;
  for (int x = 0; x < 8; ++x) onBaseline = onBaseline || a.at(x, 11) == 0;
  EXPECT_TRUE(onBaseline);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(a.at(x, 12), 255);
}

}  // namespace
}  // namespace fenwa::printer
