// Image-to-ZPL conversion: label layout, graphic-field encoding, options, threshold, scaling and
// dithering, on pictures made in the test.
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "zplconv/gfa.h"
#include "zplconv/raster.h"
#include "zplconv/zplconv.h"
#include "zplconv/image_files.h"

namespace fenwa::zplconv {
namespace {

namespace img = testing::images;

constexpr img::Rgba8 kWhite{255, 255, 255, 255};
constexpr img::Rgba8 kBlack{0, 0, 0, 255};

std::string convert(const std::string& bytes, Options o = {}) {
  auto z = Convert(bytes, o);
  EXPECT_TRUE(z.has_value()) << (z ? "" : z.error().message());
  return z.value_or("");
}

// The data of a plain field: everything after the header line.
std::string plainData(const std::string& field) { return field.substr(field.find('\n') + 1); }

std::string field(const std::string& bytes, int threshold, bool dither = false, int widthDots = 0,
                  const char* enc = "plain") {
  auto f = GraphicField(bytes, enc, threshold, dither, widthDots);
  EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message());
  return f.value_or("");
}

TEST(Convert, WhitePictureWithDefaultOptions) {
  const std::string png = img::solidPNG(16, 2, kWhite);
  EXPECT_EQ(convert(png), "^XA\n^FO0,0\n^GFA,5,4,2,\n0000:^FS\n^PQ1\n^XZ\n");
}

TEST(Convert, WhitePicturePlain) {
  Options o;
  o.encoding = "plain";
  EXPECT_EQ(convert(img::solidPNG(16, 2, kWhite), o), "^XA\n^FO0,0\n^GFA,10,4,2,\n0000\n0000\n^FS\n^PQ1\n^XZ\n");
}

TEST(Convert, OriginCopiesAndNormalisation) {
  Options o;
  o.x = 10;
  o.y = -5;
  o.copies = 0;
  o.encoding = "";
  const std::string z = convert(img::solidPNG(8, 1, kBlack), o);
  EXPECT_EQ(z, "^XA\n^FO10,-5\n^GFA,2,1,1,\nFF^FS\n^PQ1\n^XZ\n");
  o.copies = 3;
  EXPECT_NE(convert(img::solidPNG(8, 1, kBlack), o).find("^PQ3\n"), std::string::npos);
}

TEST(Convert, TextFileFailsAsUnknownFormat) {
  auto z = Convert("hello, this is a text file\n", Options{});
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error().message(), "decode image: image: unknown format");
  ASSERT_NE(z.error().cause(), nullptr);
  EXPECT_EQ(z.error().cause()->message(), "image: unknown format");
}

TEST(Options, Normalize) {
  struct Case {
    int threshold, copies, wantThreshold, wantCopies;
  } cases[] = {{0, 1, 50, 1}, {-5, 0, 1, 1}, {250, -3, 100, 1}, {1, 2, 1, 2}, {100, 1, 100, 1}, {73, 9, 73, 9}};
  for (const auto& c : cases) {
    Options o;
    o.threshold = c.threshold;
    o.copies = c.copies;
    o.normalize();
    EXPECT_EQ(o.threshold, c.wantThreshold) << c.threshold;
    EXPECT_EQ(o.copies, c.wantCopies) << c.copies;
  }
  Options e;
  e.encoding = "";
  e.normalize();
  EXPECT_EQ(e.encoding, "acs");
}

TEST(Options, Json) {
  Options o;
  ASSERT_TRUE(base::json::decode(R"({"Encoding":"plain","threshold":70,"dither":true,"widthDots":406,"x":3,"copies":2})",
                                 o, "Options"));
  EXPECT_EQ(base::json::encode(o.toJson()),
            R"({"encoding":"plain","threshold":70,"dither":true,"widthDots":406,"x":3,"y":0,"copies":2})");
  EXPECT_FALSE(base::json::decode(R"({"threshold":"high"})", o, "Options"));
}

TEST(Encoder, RunsOfOneDigit) {
  struct Case {
    int n;
    const char* want;
  } cases[] = {{1, "F"},      {4, "FFFF"},   {5, "KF"},     {19, "YF"},          {20, "gF"},
               {21, "gGF"},   {48, "hNF"},   {400, "zF"},   {419, "zYF"},        {420, "zYFGF"},
               {423, "zYFJF"}, {838, "zYFzYF"}, {840, "zYFzYFHF"}};
  for (const auto& c : cases) EXPECT_EQ(compressRow(std::string(c.n, 'F')), c.want) << c.n;
  EXPECT_EQ(compressRow("00FF00000000"), "00FFN0");
  EXPECT_EQ(compressRow("0F0F"), "0F0F");
  EXPECT_EQ(compressRow(""), "");
}

TEST(Encoder, EncodingNames) {
  for (const char* plain : {"a", "A", "ascii", "ASCII", " plain ", "Plain"}) {
    EXPECT_EQ(encodingFor(plain), Encoding::Plain) << plain;
  }
  for (const char* compressed : {"acs", "", "z", "hex", "ascii85", "b64"}) {
    EXPECT_EQ(encodingFor(compressed), Encoding::CompressedASCII) << compressed;
  }
}

TEST(Encoder, RepeatedRowsOnlyAgainstThePreviousRow) {
  // Rows: black, black, white, black -> the second row repeats the first; the fourth does not repeat
  // the row before it.
  const std::string png = img::rgbaPNG(8, 4, [](int, int y) { return y == 2 ? kWhite : kBlack; });
  const std::string f = field(png, 50, false, 0, "acs");
  EXPECT_EQ(f, "^GFA,7,4,1,\nFF:00FF");
}

TEST(Encoder, NarrowRowsKeepLowBitsClear) {
  const std::string black5 = img::solidPNG(5, 3, kBlack);
  EXPECT_EQ(field(black5, 50), "^GFA,9,3,1,\nF8\nF8\nF8\n");
  // Leftmost pixel in the most significant bit: only pixel 1 and 9 of 10 black.
  const std::string two = img::rgbaPNG(10, 1, [](int x, int) { return x == 1 || x == 9 ? kBlack : kWhite; });
  EXPECT_EQ(plainData(field(two, 50)), "4040\n");
}

TEST(Threshold, CutsByLuminance) {
  // Grey values 0 2 3 127 | 128 130 131 254, then 255 alone in the second byte.
  const std::string png = img::greyRowPNG({0, 2, 3, 127, 128, 130, 131, 254, 255});
  struct Case {
    int threshold;
    const char* want;
  } cases[] = {
      {50, "F000\n"},   // direct path: the encoder's own cut, 127 black and 128 white
      {0, "F000\n"},    // 0 counts as 50
      {1, "C000\n"},    // cut 2.55
      {-5, "C000\n"},   // clamped to 1
      {51, "FC00\n"},   // cut 130.05
      {100, "FF00\n"},  // everything but pure white
      {250, "FF00\n"},  // clamped to 100
  };
  for (const auto& c : cases) EXPECT_EQ(plainData(field(png, c.threshold)), c.want) << c.threshold;
}

TEST(Threshold, ColourUsesBT601Weights) {
  EXPECT_EQ(luminance(255, 0, 0), 76);
  EXPECT_EQ(luminance(0, 255, 0), 150);
  EXPECT_EQ(luminance(0, 0, 255), 29);
  EXPECT_EQ(luminance(255, 255, 255), 255);
  // Pure red (Y 76) is black at the default cut, pure green (Y 150) white; at 60% (cut 153) both black.
  const std::string png = img::rgbaPNG(2, 1, [](int x, int) {
    return x == 0 ? img::Rgba8{255, 0, 0, 255} : img::Rgba8{0, 255, 0, 255};
  });
  EXPECT_EQ(plainData(field(png, 50)), "80\n");
  EXPECT_EQ(plainData(field(png, 60)), "C0\n");
}

TEST(Flatten, TransparencyOverWhite) {
  EXPECT_EQ(plainData(field(img::solidPNG(16, 1, {0, 0, 0, 0}), 50)), "0000\n");
  EXPECT_EQ(plainData(field(img::solidPNG(16, 1, kBlack), 50)), "FFFF\n");

  platform::Image in;
  in.width = 4;
  in.height = 1;
  const uint16_t half = 128 * 257;
  in.pix = {0, 0, 0, 0,                      // transparent black -> white
            0, 0, 0, half,                   // half-transparent black -> mid grey
            65535, 65535, 65535, half,       // half-transparent white -> white
            65535, 0, 0, half};              // half-transparent red -> pink
  const NRGBA out = flatten(in);
  const std::vector<uint8_t> want = {255, 255, 255, 255, 127, 127, 127, 255,
                                     255, 255, 255, 255, 255, 127, 127, 255};
  EXPECT_EQ(out.pix, want);
}

TEST(Resize, BilinearAtPixelCentres) {
  NRGBA in;
  in.width = 2;
  in.height = 1;
  in.pix = {0, 0, 0, 255, 2, 255, 100, 255};
  const NRGBA out = resizeNRGBA(in, 4);
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.height, 2);  // round(1 x 4 / 2)
  // Columns sample at -0.25, 0.25, 0.75, 1.25: clamped edges, and halves rounded away from zero.
  const std::vector<uint8_t> row = {0, 0, 0, 255, 1, 64, 25, 255, 2, 191, 75, 255, 2, 255, 100, 255};
  EXPECT_EQ(std::vector<uint8_t>(out.pix.begin(), out.pix.begin() + 16), row);
  EXPECT_EQ(std::vector<uint8_t>(out.pix.begin() + 16, out.pix.end()), row);

  EXPECT_EQ(resizeNRGBA(in, 2).pix, in.pix);
  EXPECT_EQ(resizeNRGBA(in, 0).pix, in.pix);
  EXPECT_EQ(resizeNRGBA(in, 1).height, 1);  // round(0.5) = 1
  EXPECT_DOUBLE_EQ(bilerp(0, 100, 200, 300, 0.25, 0.5), 0.5 * (300 * 0.25 + 200 * 0.75) + 0.5 * (100 * 0.25));
}

TEST(Resize, WidthDotsScalesTheField) {
  const std::string png = img::solidPNG(203, 101, kBlack);
  EXPECT_TRUE(field(png, 50, false, 406).starts_with("^GFA,"));
  const std::string f = field(png, 50, false, 406, "acs");
  EXPECT_TRUE(f.starts_with(base::format("^GFA,%d,%d,51,\n", f.size() - f.find('\n') - 1, 51 * 202))) << f.substr(0, 40);
  // Equal width: untouched.
  EXPECT_EQ(field(png, 50, false, 203), field(png, 50, false, 0));
  // A width no printer has fails instead of exhausting memory.
  auto huge = GraphicField(png, "acs", 50, false, 2000000000);
  ASSERT_FALSE(huge.has_value());
  EXPECT_NE(huge.error().message().find("too large"), std::string::npos);
}

TEST(Dither, SmallFieldExactly) {
  // Y 100 everywhere: (0,0) black, its error makes (1,0) white; the rest of the second row stays black.
  NRGBA in;
  in.width = 2;
  in.height = 2;
  in.pix.assign(16, 100);
  for (int i = 3; i < 16; i += 4) in.pix[i] = 255;
  const Gray g = ditherFloydSteinberg(in);
  EXPECT_EQ(g.pix, (std::vector<uint8_t>{0, 255, 0, 0}));
  EXPECT_TRUE(ditherFloydSteinberg(NRGBA{}).pix.empty());
}

TEST(Dither, MidGreyBecomesAPatternAndIgnoresThreshold) {
  const std::string png = img::solidPNG(64, 64, {128, 128, 128, 255});
  const std::string dithered = field(png, 50, true);
  EXPECT_EQ(field(png, 10, true), dithered);
  EXPECT_EQ(field(png, 90, true), dithered);
  // Without dithering Y 128 is all white at the default cut.
  EXPECT_EQ(field(png, 50).find_first_not_of("0\n", field(png, 50).find('\n')), std::string::npos);

  int black = 0, total = 0;
  const std::string data = plainData(dithered);
  for (char c : data) {
    if (c == '\n') continue;
    const int v = c <= '9' ? c - '0' : c - 'A' + 10;
    black += __builtin_popcount(v);
    total += 4;
  }
  ASSERT_EQ(total, 64 * 64);
  EXPECT_GT(black, total * 4 / 10);
  EXPECT_LT(black, total * 6 / 10);
}

}  // namespace
}  // namespace fenwa::zplconv
