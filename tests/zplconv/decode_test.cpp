// Picture decoding: the three formats recognised by content, the PNG colour types, transparency, the
// first GIF frame, and damaged or oversized files failing cleanly.
#include <gtest/gtest.h>

#include <zlib.h>

#include "zplconv/image_files.h"
#include "zplconv/zplconv.h"

namespace fenwa::zplconv {
namespace {

namespace img = testing::images;

// On failure this records a test failure and returns an empty `DecodedImage`, so the caller keeps
// running and its own checks fail instead of crashing.
platform::DecodedImage decodeOk(const std::string& bytes) {
  auto d = DecodeImage(bytes);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message());
  return d.value_or(platform::DecodedImage{});
}

// Copies the four 16-bit channels at (x, y) in R, G, B, A order.
std::array<uint16_t, 4> px(const platform::Image& im, int x, int y) {
  const uint16_t* p = im.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(DecodePNG, ColourTypesAndTransparency) {
  {  // 8-bit RGBA: values scaled by 257
    // Eight-bit channels widen by ×257, so 200 becomes 51400 and alpha 255 becomes 65535.
    auto d = decodeOk(img::rgbaPNG(2, 1, [](int x, int) { return img::Rgba8{uint8_t(x ? 10 : 200), 20, 30, uint8_t(x ? 255 : 0)}; }));
    EXPECT_EQ(d.format, "png");
    EXPECT_EQ(px(d.image, 0, 0), (std::array<uint16_t, 4>{200 * 257, 20 * 257, 30 * 257, 0}));
    EXPECT_EQ(px(d.image, 1, 0), (std::array<uint16_t, 4>{10 * 257, 20 * 257, 30 * 257, 65535}));
  }
  {  // 16-bit RGB keeps its values
    img::PngSpec s;
    s.width = 1;
    s.colorType = PNG_COLOR_TYPE_RGB;
    s.bitDepth = 16;
    // Each channel is two big-endian bytes: 0x12 0x34 becomes 0x1234. RGB has no alpha, so the
    // decoder reports it as opaque (0xFFFF).
    s.rows = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01};
    EXPECT_EQ(px(decodeOk(img::makePNG(s)).image, 0, 0), (std::array<uint16_t, 4>{0x1234, 0xABCD, 0x0001, 0xFFFF}));
  }
  {  // 16-bit grey + alpha
    img::PngSpec s;
    s.width = 1;
    s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.bitDepth = 16;
    // One grey value 0x8001 is copied to red, green and blue, and the alpha bytes 0x40 0x00 give
    // 0x4000.
    s.rows = {0x80, 0x01, 0x40, 0x00};
    EXPECT_EQ(px(decodeOk(img::makePNG(s)).image, 0, 0), (std::array<uint16_t, 4>{0x8001, 0x8001, 0x8001, 0x4000}));
  }
  {  // palette with a transparency chunk, 2 bits per pixel
    img::PngSpec s;
    s.width = 3;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.bitDepth = 2;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.paletteAlpha = {0, 128};
    // Two bits per pixel from the high end: 00, 01, 10 select palette entries 0, 1 and 2. The
    // `tRNS` list covers only entries 0 and 1, so entry 2 is opaque.
    s.rows = {0b00011000};
    auto d = decodeOk(img::makePNG(s));
    EXPECT_EQ(px(d.image, 0, 0), (std::array<uint16_t, 4>{65535, 0, 0, 0}));
    EXPECT_EQ(px(d.image, 1, 0), (std::array<uint16_t, 4>{0, 65535, 0, 128 * 257}));
    EXPECT_EQ(px(d.image, 2, 0), (std::array<uint16_t, 4>{0, 0, 65535, 65535}));
  }
  {  // 1-bit grey with a transparent colour
    img::PngSpec s;
    s.width = 2;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.bitDepth = 1;
    s.hasTrnsColor = true;
    s.trnsColor.gray = 1;
    // The high bit gives pixel 0 grey 0 (black, opaque). The next bit gives pixel 1 grey 1, which
    // is the transparent colour, so it is white at full scale with alpha 0.
    s.rows = {0b01000000};
    auto d = decodeOk(img::makePNG(s));
    EXPECT_EQ(px(d.image, 0, 0), (std::array<uint16_t, 4>{0, 0, 0, 65535}));
    EXPECT_EQ(px(d.image, 1, 0), (std::array<uint16_t, 4>{65535, 65535, 65535, 0}));
  }
  {  // interlaced
    img::PngSpec s;
    s.width = 9;
    s.height = 9;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.interlace = true;
    // The 81 values are written in plain row order; the decoder must undo the Adam7 passes for
    // pixel i to come back as `i*3*257`. The largest value, 240, fits in a byte.
    for (int i = 0; i < 81; ++i) s.rows.push_back(static_cast<uint8_t>(i * 3));
    auto d = decodeOk(img::makePNG(s));
    ASSERT_EQ(d.image.width, 9);
    for (int i = 0; i < 81; ++i) ASSERT_EQ(d.image.pix[i * 4], i * 3 * 257) << i;
  }
}

TEST(DecodeJPEG, ColourAndGrey) {
  auto colour = decodeOk(img::makeJPEG(16, 16, 3, 95, [](int x, int) {
    return x < 8 ? std::array<uint8_t, 3>{200, 30, 30} : std::array<uint8_t, 3>{20, 20, 220};
  }));
  EXPECT_EQ(colour.format, "jpeg");
  ASSERT_EQ(colour.image.width, 16);
  ASSERT_EQ(colour.image.height, 16);
  // JPEG is lossy, so channels are compared in 8-bit units with a tolerance of 6.
  auto near = [](uint16_t v, int want) { return std::abs(v / 257 - want) <= 6; };
  // The sample points lie well away from the colour edge at x = 8, where compression blurs the
  // values.
  const auto left = px(colour.image, 2, 8), right = px(colour.image, 13, 8);
  EXPECT_TRUE(near(left[0], 200) && near(left[1], 30) && near(left[2], 30)) << left[0] << " " << left[1];
  EXPECT_TRUE(near(right[0], 20) && near(right[2], 220)) << right[0] << " " << right[2];
  EXPECT_EQ(left[3], 65535);

  // A one-component JPEG takes its grey from the red value of `f`, so the decoded picture should
  // show 90 on all three channels.
  auto grey = decodeOk(img::makeJPEG(8, 8, 1, 95, [](int, int) { return std::array<uint8_t, 3>{90, 0, 0}; }));
  const auto g = px(grey.image, 4, 4);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);
  EXPECT_TRUE(near(g[0], 90));
}

TEST(DecodeGIF, FirstFrameWithTransparencyAndInterlace) {
  // The frame sits at (1, 2) inside a 4×12 screen. Column 2 uses index 2, which is also the
  // frame's transparent index; the other columns alternate black and white by row, so interlaced
  // row order becomes visible. The second frame must be ignored.
  img::GifFrame first;
  first.left = 1;
  first.top = 2;
  first.width = 3;
  first.height = 10;
  first.interlace = true;
  first.transparent = 2;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 3; ++x) first.indices.push_back(static_cast<uint8_t>(x == 2 ? 2 : y % 2));
  }
  img::GifFrame second;
  second.width = 4;
  second.height = 4;
  second.indices.assign(16, 1);
  const std::string gif = img::makeGIF(4, 12, {{0, 0, 0}, {255, 255, 255}, {10, 20, 30}}, {first, second});

  auto d = decodeOk(gif);
  EXPECT_EQ(d.format, "gif");
  ASSERT_EQ(d.image.width, 3);  // the frame, not the screen
  ASSERT_EQ(d.image.height, 10);
  for (int y = 0; y < 10; ++y) {
    const uint16_t v = y % 2 ? 65535 : 0;
    EXPECT_EQ(px(d.image, 0, y), (std::array<uint16_t, 4>{v, v, v, 65535})) << y;
  }
  // A transparent pixel keeps its colour-table RGB and gets alpha 0.
  EXPECT_EQ(px(d.image, 2, 5), (std::array<uint16_t, 4>{10 * 257, 20 * 257, 30 * 257, 0}));
}

TEST(DecodeGIF, BrokenFrames) {
  // Left 3 plus width 2 reaches column 5, past the 4-pixel screen.
  img::GifFrame outside;
  outside.left = 3;
  outside.width = 2;
  outside.height = 1;
  outside.indices = {0, 0};
  auto d = DecodeImage(img::makeGIF(4, 1, {{0, 0, 0}, {255, 255, 255}}, {outside}));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "decode image: gif: frame bounds larger than image bounds");

  img::GifFrame badIndex;
  badIndex.width = 2;
  // `makeGIF` pads a two-colour table to exactly 2 entries, so index 3 has no colour.
  badIndex.indices = {0, 3};
  d = DecodeImage(img::makeGIF(2, 1, {{0, 0, 0}, {255, 255, 255}}, {badIndex}));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "decode image: gif: invalid pixel value");
}

// A PNG holding only a valid header chunk of the given size.
std::string pngHeaderOnly(uint32_t w, uint32_t h) {
  // The 8-byte PNG signature, with the length given explicitly.
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::string chunk("IHDR", 4);
  for (uint32_t v : {w, h}) {
    // Width and height are written big-endian, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(v >> shift);
  }
  // These are the remaining `IHDR` fields: bit depth 8, colour type 6 (RGBA), then compression,
  // filter and interlace, all 0.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  // The chunk length, 13, counts only the data bytes (4 + 4 + 5) and precedes the type.
  s += std::string("\x00\x00\x00\x0d", 4) + chunk;
  // The CRC covers the type and the data, not the length. With no `IDAT` or `IEND`, only the
  // header can be judged, which lets the size limit be tested without pixel data.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(crc >> shift);
  return s;
}

TEST(Decode, FailuresAreErrors) {
  const std::string png = img::solidPNG(20, 20, {1, 2, 3, 255});
  const std::string jpeg = img::makeJPEG(32, 32, 3, 80, [](int x, int y) {
    return std::array<uint8_t, 3>{uint8_t(x * 8), uint8_t(y * 8), 7};
  });
  img::GifFrame f;
  f.width = 2;
  f.indices = {0, 1};
  const std::string gif = img::makeGIF(2, 1, {{0, 0, 0}, {255, 255, 255}}, {f});

  struct Case {
    const char* name;
    std::string bytes;
    const char* prefix;
  } cases[] = {
      {"text", "just some text", "decode image: image: unknown format"},
      {"empty", "", "decode image: image: unknown format"},
      {"png magic only", png.substr(0, 8), "decode image: png: "},
      {"truncated png", png.substr(0, png.size() / 2), "decode image: png: "},
      {"png without end", png.substr(0, png.size() - 12), "decode image: png: "},
      {"oversized png", pngHeaderOnly(20000, 20000), "decode image: png: image of 20000x20000 pixels is too large"},
      {"zero-width png", pngHeaderOnly(0, 5), "decode image: png: "},
      {"jpeg marker only", "\xff\xd8", "decode image: jpeg: "},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "decode image: jpeg: unexpected EOF"},
      {"gif header only", gif.substr(0, 13), "decode image: gif: "},
      {"truncated gif", gif.substr(0, gif.size() - 4), "decode image: gif: "},
  };
  // Each case must fail, and its message must begin with the expected prefix, which names the
  // format that rejected it.
  for (const auto& c : cases) {
    auto d = DecodeImage(c.bytes);
    ASSERT_FALSE(d.has_value()) << c.name;
    EXPECT_TRUE(d.error().message().starts_with(c.prefix)) << c.name << ": " << d.error().message();
  }
  // Corrupting the middle of a file is an error or a picture, never a crash.
  for (const std::string* good : {&png, &jpeg, &gif}) {
    // Starting at offset 8 leaves the first bytes, including the PNG signature, untouched, so each
    // format is still recognised. A step of 3 bounds the number of decodes.
    for (size_t at = 8; at < good->size(); at += 3) {
      std::string bad = *good;
      // XOR with 0x5A flips four bits, so the byte always changes.
      bad[at] = static_cast<char>(bad[at] ^ 0x5A);
      (void)DecodeImage(bad);
    }
  }
}

}  // namespace
}  // namespace fenwa::zplconv
