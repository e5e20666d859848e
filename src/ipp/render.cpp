/*
 * Turns a 16-bit RGBA platform::Image into a printer document: PNG, JPEG, a one-page grayscale PDF
 * or a URF raster stream. ChooseFormat picks the most preferred format the printer lists, and
 * Render dispatches on it, taking the resolution and URF grayscale support from the printer
 * attributes when given. Every path reads pixels through rgbAt or grayAt, which blend transparency
 * onto white, so no output carries alpha.
 */
#include "ipp/render.h"

#include <zlib.h>

#include <cstdio>

#include "base/gofmt.h"
#include "base/strings.h"
#include "ipp/client.h"
#include "platform/image_encode.h"

namespace fenwa::ipp {

namespace {

// Used when no printer resolution of at least 1 is known.
constexpr int kDefaultDPI = 203;

platform::RGBA8 opaque(const platform::Image& img) {
  platform::RGBA8 out;
  out.width = img.width;
  out.height = img.height;
  out.pix.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
  size_t i = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const auto c = rgbAt(img, x, y);
      out.pix[i++] = c[0];
      out.pix[i++] = c[1];
      out.pix[i++] = c[2];
      // Alpha is fixed at 255 because rgbAt has already blended the pixel onto white.
      out.pix[i++] = 255;
    }
  }
  return out;
}

std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void putBE32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

}  // namespace

std::array<uint8_t, 3> rgbAt(const platform::Image& img, int x, int y) {
  const uint16_t* p = img.at(x, y);
  const uint32_t a = p[3];
  std::array<uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i) {
    // premultiply as the 16-bit colour model does, then composite over white
    const uint32_t c = static_cast<uint32_t>(p[i]) * a / 0xFFFF;
    // Adding 0xFFFF - a mixes in white by the transparency; c never exceeds a, so the sum fits 16
    // bits. a=0 gives 255; an opaque 0x8000 gives 128.
    out[i] = static_cast<uint8_t>((c - a + 0xFFFF) >> 8);
  }
  return out;
}

uint8_t grayAt(const platform::Image& img, int x, int y) {
  const auto c = rgbAt(img, x, y);
  // The weights sum to 256, so white 255 stays 255.
  return static_cast<uint8_t>((54u * c[0] + 183u * c[1] + 19u * c[2]) >> 8);
}

std::string ChooseFormat(const std::vector<std::string>& supported) {
  static const char* const preference[] = {"image/png", "image/urf", "application/pdf", "image/jpeg"};
  std::vector<std::string> have;
  have.reserve(supported.size());
  for (const auto& s : supported) have.push_back(base::toLowerASCII(base::trimSpace(s)));
  // The preference order decides, not the printer's; no match gives an empty string.
  for (const char* want : preference) {
    for (const auto& h : have) {
      if (h == want) return want;
    }
  }
  return {};
}

bool urfHasGray(const std::vector<std::string>& urfSupported) {
  for (const auto& v : urfSupported) {
    // An entry starting with W8, in any case, marks 8-bit grayscale support.
    if (base::hasPrefix(base::toUpperASCII(base::trimSpace(v)), "W8")) return true;
  }
  return false;
}

base::Result<std::string> Render(std::string_view format, const platform::Image& img, const PrinterAttributes* attrs) {
  int dpi = kDefaultDPI;
  if (attrs != nullptr && attrs->DefaultResolution >= 1) dpi = attrs->DefaultResolution;
  const std::string f = base::toLowerASCII(base::trimSpace(format));
  if (f == "image/png") return renderPNG(img);
  // Grayscale only when attributes are given and advertise W8; otherwise 24-bit colour.
  if (f == "image/urf") return renderURF(img, dpi, attrs != nullptr && urfHasGray(attrs->URFSupported));
  if (f == "image/jpeg") return renderJPEG(img);
  if (f == "application/pdf") return renderPDF(img, dpi);
  return base::fail(base::format("cannot generate document format %q", format));
}

base::Result<std::string> renderPNG(const platform::Image& img) { return platform::encodePNG(opaque(img)); }

base::Result<std::string> renderJPEG(const platform::Image& img) { return platform::encodeJPEG(opaque(img), 92); }

base::Result<std::string> renderPDF(const platform::Image& img, int dpi) {
  if (dpi < 1) dpi = kDefaultDPI;
  if (img.width <= 0 || img.height <= 0) return base::fail("empty image");
  // One byte per pixel, row by row, with no padding, as the image object declares.
  std::string gray(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), '\0');
  size_t i = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) gray[i++] = static_cast<char>(grayAt(img, x, y));
  }
  // compressBound sizes for the worst case; compress2 writes back the real length used to trim.
  uLongf packedLen = compressBound(static_cast<uLong>(gray.size()));
  std::string packed(packedLen, '\0');
  const int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLen,
                           reinterpret_cast<const Bytef*>(gray.data()), static_cast<uLong>(gray.size()),
                           Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return base::fail(base::format("zlib: compression failed (%d)", rc));
  packed.resize(packedLen);

  // Pixels to points: 812 px at 203 dpi is 4 inches, "288.00".
  const std::string W = fixed2(static_cast<double>(img.width) / dpi * 72);
  const std::string H = fixed2(static_cast<double>(img.height) / dpi * 72);
  std::string out = "%PDF-1.4\n";
  // Byte positions of objects 1 to 5, for the xref table.
  size_t offsets[5];
  offsets[0] = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  offsets[1] = out.size();
  out += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  offsets[2] = out.size();
  out += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + W + " " + H +
         "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n";
  offsets[3] = out.size();
  out += base::format(
      "4 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode /Length %d >>\nstream\n",
      img.width, img.height, packed.size());
  out += packed;
  out += "\nendstream\nendobj\n";
  offsets[4] = out.size();
  // Scales the unit-square image to fill the page.
  const std::string content = "q " + W + " 0 0 " + H + " 0 0 cm /Im0 Do Q\n";
  out += base::format("5 0 obj\n<< /Length %d >>\nstream\n", content.size());
  out += content;
  out += "endstream\nendobj\n";
  const size_t xref = out.size();
  // Six entries, free object 0 then five; each entry is exactly 20 bytes.
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t off : offsets) out += base::format("%010d 00000 n \n", off);
  out += base::format("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n", xref);
  return out;
}

void encodeURFLine(std::string& out, std::string_view row, int bytesPerPixel) {
  const size_t p = static_cast<size_t>(bytesPerPixel);
  if (p == 0) return;
  // Trailing bytes short of a whole pixel are ignored.
  const size_t n = row.size() / p;
  size_t x = 0;
  while (x < n) {
    const std::string_view pixel = row.substr(x * p, p);
    size_t run = 1;
    while (run < 128 && x + run < n && row.substr((x + run) * p, p) == pixel) ++run;
    // Only repeat runs are written: a byte holding the count minus one (up to 128), then one
    // pixel. A gray row AAAB becomes 0x02 A 0x00 B.
    out.push_back(static_cast<char>(run - 1));
    out.append(pixel);
    x += run;
  }
}

base::Result<std::string> renderURF(const platform::Image& img, int dpi, bool gray) {
  if (dpi < 1) dpi = kDefaultDPI;
  if (img.width <= 0 || img.height <= 0) return base::fail("empty image");
  const int bpp = gray ? 1 : 3;
  // An 8-byte magic with its NUL, then a page count of 1.
  std::string out("UNIRAST\0", 8);
  putBE32(out, 1);
  // page header
  out.push_back(static_cast<char>(gray ? 8 : 24));
  out.push_back(static_cast<char>(gray ? 0 : 1));
  out.push_back(0);  // duplex off
  out.push_back(4);  // normal quality
  out.append(8, '\0');
  putBE32(out, static_cast<uint32_t>(img.width));
  putBE32(out, static_cast<uint32_t>(img.height));
  putBE32(out, static_cast<uint32_t>(dpi));
  out.append(8, '\0');

  const size_t rowBytes = static_cast<size_t>(img.width) * bpp;
  auto rowAt = [&](int y, std::string& row) {
    row.resize(rowBytes);
    size_t i = 0;
    for (int x = 0; x < img.width; ++x) {
      if (gray) {
        row[i++] = static_cast<char>(grayAt(img, x, y));
      } else {
        const auto c = rgbAt(img, x, y);
        row[i++] = static_cast<char>(c[0]);
        row[i++] = static_cast<char>(c[1]);
        row[i++] = static_cast<char>(c[2]);
      }
    }
  };
  // Rows are grouped with the identical rows that follow them (at most 256 per group).
  std::string row, next;
  rowAt(0, row);
  int y = 0;
  while (y < img.height) {
    int repeat = 1;
    bool differs = false;
    while (repeat < 256 && y + repeat < img.height) {
      rowAt(y + repeat, next);
      if (next != row) {
        differs = true;
        break;
      }
      ++repeat;
    }
    // 300 identical rows give a group of 256 (byte 255), then one of 44 (byte 43).
    out.push_back(static_cast<char>(repeat - 1));
    encodeURFLine(out, row, bpp);
    y += repeat;
    if (y < img.height) {
      // After a mismatch next already holds row y; after the 256 cap row y must be built.
      if (differs) {
        row.swap(next);
      } else {
        rowAt(y, row);
      }
    }
  }
  return out;
}

}  // namespace fenwa::ipp
