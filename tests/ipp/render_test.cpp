// Format choice and the four document renderers, down to the bytes of the PDF and URF layouts.
#include <zlib.h>

#include <gtest/gtest.h>

#include "helpers.h"
#include "ipp/client.h"
#include "ipp/render.h"
#include "platform/image.h"

namespace fenwa::ipp {
namespace {

using testing::labelImage;
using testing::solidImage;

// Each int is cut to one char, so 255 becomes the byte 0xFF.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

std::string be32(uint32_t v) { return bytes({int(v >> 24) & 255, int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255}); }

// These are the 44 bytes before the first row. They start with an 8-byte magic that includes its
// NUL (hence the length argument) and a page count of 1. The page header's first byte is 8 for
// gray and 24 for colour, matching the one- and three-byte pixels in the rows. Width, height and
// resolution follow as big-endian 32-bit values.
std::string urfHeaders(bool gray, int w, int h, int dpi) {
  return std::string("UNIRAST\0", 8) + be32(1) + bytes({gray ? 8 : 24, gray ? 0 : 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}) +
         be32(w) + be32(h) + be32(dpi) + std::string(8, '\0');
}

// URF beats PDF and PDF beats JPEG. Names are trimmed and compared without case, and formats such
// as PCLm or pwg-raster are skipped; "" means nothing can be rendered.
TEST(Render, ChooseFormat) {
  struct Case {
    std::vector<std::string> supported;
    std::string want;
  };
  const Case cases[] = {
      {{"application/octet-stream", "image/urf", "application/pdf"}, "image/urf"},
      {{"IMAGE/PNG "}, "image/png"},
      {{"application/PCLm"}, ""},
      {{"image/jpeg", "application/pdf"}, "application/pdf"},
      {{"image/pwg-raster", "image/jpeg"}, "image/jpeg"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseFormat(c.supported), c.want);
}

TEST(Render, PixelsAreCompositedOverWhite) {
  platform::Image img = solidImage(4, 1, 0, 0, 0);
  auto set = [&](int x, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    uint16_t* p = img.at(x, 0);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  };
  set(0, 0, 0, 0, 0);                    // fully transparent black → white
  set(1, 0xFFFF, 0, 0, 0xFFFF);          // opaque red
  set(2, 0, 0, 0, 0x8000);               // half-transparent black → mid gray
  set(3, 0x1234, 0x5678, 0x9ABC, 0xFFFF);
  // Pixels are composited over white, and each channel keeps its high byte: 0x1234 becomes 0x12,
  // and black at alpha 0x8000 gives 127.
  EXPECT_EQ(rgbAt(img, 0, 0), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(rgbAt(img, 1, 0), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(rgbAt(img, 2, 0), (std::array<uint8_t, 3>{127, 127, 127}));
  EXPECT_EQ(rgbAt(img, 3, 0), (std::array<uint8_t, 3>{0x12, 0x56, 0x9A}));
  EXPECT_EQ(grayAt(img, 0, 0), 255);
  // The gray weights 54, 183 and 19 sum to 256, so white stays 255, and pure red gives 54 * 255 >>
  // 8 = 53.
  EXPECT_EQ(grayAt(img, 1, 0), (54 * 255) >> 8);
  EXPECT_EQ(grayAt(img, 3, 0), (54 * 0x12 + 183 * 0x56 + 19 * 0x9A) >> 8);
}

// 203 × 406 pixels at 203 dpi is 1 × 2 in, hence a MediaBox of 72 × 144 points.
TEST(Render, PDFLayoutOf203By406AtItsPhysicalSize) {
  const platform::Image img = solidImage(203, 406, 0, 0, 0);
  PrinterAttributes attrs;
  attrs.DefaultResolution = 203;
  auto pdf = Render("application/pdf", img, &attrs);
  ASSERT_TRUE(pdf) << pdf.error().message();
  const std::string& d = *pdf;

  // Rebuild the expected file around the compressed stream we find in it.
  const std::string streamHead =
      "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 203 /Height 406 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode /Length ";
  // The compressed bytes are not fixed, so their Length and content are read from the file, and
  // everything around them is rebuilt byte for byte.
  const size_t at = d.find(streamHead);
  ASSERT_NE(at, std::string::npos);
  const size_t lenEnd = d.find(' ', at + streamHead.size());
  const size_t packedLen = std::stoul(d.substr(at + streamHead.size(), lenEnd - at - streamHead.size()));
  // Skips the 10 bytes of ">>", a newline, "stream" and a newline.
  const size_t packedAt = d.find(">>\nstream\n", at) + 10;
  const std::string packed = d.substr(packedAt, packedLen);

  std::string want = "%PDF-1.4\n";
  // off collects each object's byte offset, in order, for the xref table.
  std::vector<size_t> off;
  off.push_back(want.size());
  want += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  off.push_back(want.size());
  want += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  off.push_back(want.size());
  want += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72.00 144.00] /Resources << /XObject << /Im0 4 0 R >> >> "
          "/Contents 5 0 R >>\nendobj\n";
  off.push_back(want.size());
  want += streamHead + std::to_string(packedLen) + " >>\nstream\n" + packed + "\nendstream\nendobj\n";
  off.push_back(want.size());
  const std::string content = "q 72.00 0 0 144.00 0 0 cm /Im0 Do Q\n";
  want += "5 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n";
  const size_t xref = want.size();
  want += "xref\n0 6\n0000000000 65535 f \n";
  char line[32];
  // Each xref entry is a 10-digit offset, a 5-digit generation and "n", 20 bytes with its trailing
  // space and newline.
  for (size_t o : off) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    want += line;
  }
  want += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(off[0], 9u);
  EXPECT_EQ(d, want);

  // The stream is one zlib stream of 203 × 406 gray bytes, all black.
  std::string gray(203 * 406, '\x7F');
  // The buffer was pre-filled with 0x7F, so any byte that uncompress leaves unwritten fails the
  // all-black check.
  uLongf grayLen = gray.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(gray.data()), &grayLen, reinterpret_cast<const Bytef*>(packed.data()),
                       packed.size()),
            Z_OK);
  EXPECT_EQ(grayLen, gray.size());
  EXPECT_EQ(gray, std::string(gray.size(), '\0'));
}

TEST(Render, URFRowsAndRuns) {
  // Width 2, rows white, white, black, gray: header, then 01 01 FF and 00 01 00.
  platform::Image img = solidImage(2, 3, 0xFFFF, 0xFFFF, 0xFFFF);
  for (int x = 0; x < 2; ++x) {
    uint16_t* p = img.at(x, 2);
    p[0] = p[1] = p[2] = 0;
  }
  auto urf = renderURF(img, 203, true);
  ASSERT_TRUE(urf);
  // A row group starts with its repeat count minus one (01: two rows). Each run is then its length
  // minus one followed by one pixel (01 FF: two white pixels).
  EXPECT_EQ(*urf, urfHeaders(true, 2, 3, 203) + bytes({0x01, 0x01, 0xFF, 0x00, 0x01, 0x00}));

  // 300 identical colour rows: groups of 256 and 44; an 812-pixel white row is 6 runs of 128 and one of 44.
  auto tall = renderURF(solidImage(812, 300, 0xFFFF, 0xFFFF, 0xFFFF), 300, false);
  ASSERT_TRUE(tall);
  std::string row;
  for (int i = 0; i < 6; ++i) row += bytes({127, 255, 255, 255});
  row += bytes({43, 255, 255, 255});
  EXPECT_EQ(*tall, urfHeaders(false, 812, 300, 300) + bytes({255}) + row + bytes({43}) + row);

  // Pixels that all differ: a zero count before each.
  std::string line;
  // With one byte per pixel, 1 and 2 each go out as a run of length one (0 1, then 0 2), and the
  // three 3s as a single run (2 3).
  encodeURFLine(line, bytes({1, 2, 3, 3, 3}), 1);
  EXPECT_EQ(line, bytes({0, 1, 0, 2, 2, 3}));
}

TEST(Render, DispatchResolutionAndGrayChoice) {
  // W8, W8-16 and a padded lower-case w8 all count as gray support; SRGB24 and RS300 do not.
  EXPECT_TRUE(urfHasGray({"V1.4", "CP1", "W8-16", "SRGB24"}));
  EXPECT_FALSE(urfHasGray({"SRGB24", "RS300"}));
  EXPECT_TRUE(urfHasGray({" w8 "}));

  const platform::Image img = solidImage(3, 2, 0, 0, 0);
  // Without attributes: 203 dpi, colour URF.
  auto urf = Render(" IMAGE/URF ", img, nullptr);
  ASSERT_TRUE(urf);
  EXPECT_EQ(urf->substr(0, 44), urfHeaders(false, 3, 2, 203));
  auto pdf = Render("application/pdf", img, nullptr);
  ASSERT_TRUE(pdf);
  // At 203 dpi, 3 × 2 pixels is 3/203 × 72 = 1.06 by 2/203 × 72 = 0.71 points.
  EXPECT_NE(pdf->find("/MediaBox [0 0 1.06 0.71]"), std::string::npos);

  PrinterAttributes attrs;
  attrs.DefaultResolution = 300;
  attrs.URFSupported = {"V1.4", "W8", "RS300"};
  // DefaultResolution sets the URF dpi, and W8 in urf-supported switches the output to gray.
  urf = Render("image/urf", img, &attrs);
  ASSERT_TRUE(urf);
  EXPECT_EQ(urf->substr(0, 44), urfHeaders(true, 3, 2, 300));

  auto bad = Render("image/pwg-raster", img, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "cannot generate document format \"image/pwg-raster\"");
  EXPECT_EQ(renderPDF(platform::Image{}, 203).error().message(), "empty image");
  EXPECT_EQ(renderURF(platform::Image{}, 203, true).error().message(), "empty image");
  EXPECT_FALSE(renderPNG(platform::Image{}));
  EXPECT_FALSE(renderJPEG(platform::Image{}));
}

TEST(Render, TransparentPixelsPrintWhiteInEveryFormat) {
  const platform::Image clear = solidImage(16, 8, 0, 0, 0, 0);
  for (const char* f : {"image/png", "image/jpeg"}) {
    auto doc = Render(f, clear, nullptr);
    ASSERT_TRUE(doc) << f;
    auto back = platform::decodeImage(*doc);
    ASSERT_TRUE(back) << f << ": " << back.error().message();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint16_t* p = back->image.at(x, y);
        // JPEG is lossy, so near-white above 0xFD00 is accepted, but alpha must come back fully
        // opaque.
        EXPECT_GE(p[0], 0xFD00) << f;
        EXPECT_GE(p[1], 0xFD00) << f;
        EXPECT_GE(p[2], 0xFD00) << f;
        EXPECT_EQ(p[3], 0xFFFF) << f;
      }
    }
  }
  auto urf = renderURF(clear, 203, true);
  ASSERT_TRUE(urf);
  // The bytes 7, 15 and 255 are one group of 8 identical rows and one run of 16 white pixels.
  EXPECT_EQ(urf->substr(44), bytes({7, 15, 255}));
  auto pdf = renderPDF(clear, 203);
  ASSERT_TRUE(pdf);
  // The first stream is the image (object 4), which precedes the content stream, and 7 skips
  // "stream" and its newline. The input runs to the end of the file, relying on uncompress
  // stopping at the end of the zlib stream.
  const size_t at = pdf->find("stream\n") + 7;
  std::string gray(16 * 8, '\0');
  uLongf n = gray.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(gray.data()), &n, reinterpret_cast<const Bytef*>(pdf->data() + at),
                       pdf->size() - at),
            Z_OK);
  EXPECT_EQ(gray, std::string(16 * 8, '\xFF'));
}

TEST(Render, PNGAndJPEGKeepTheLabel) {
  const platform::Image img = labelImage(203, 406);
  auto png = renderPNG(img);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  auto back = platform::decodeImage(*png);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->image.width, 203);
  ASSERT_EQ(back->image.height, 406);
  // PNG is lossless, so sampled pixels must match exactly; the JPEG below is checked only for its
  // FF D8 FF start, its format and its width.
  for (int y = 0; y < 406; y += 7) {
    for (int x = 0; x < 203; x += 3) EXPECT_EQ(back->image.at(x, y)[0], img.at(x, y)[0]) << x << "," << y;
  }
  auto jpeg = renderJPEG(img);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->substr(0, 3), "\xFF\xD8\xFF");
  auto jback = platform::decodeImage(*jpeg);
  ASSERT_TRUE(jback);
  EXPECT_EQ(jback->format, "jpeg");
  EXPECT_EQ(jback->image.width, 203);
}

}  // namespace
}  // namespace fenwa::ipp
