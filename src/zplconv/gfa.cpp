/*
 * Writes a picture as a ZPL ^GFA field. Each row is packed eight pixels per byte, with the
 * leftmost pixel in the high bit, and spelled out in hex. Plain mode puts each hex row on its own
 * line. Otherwise each row is run-length compressed, and a row identical to the one before becomes
 * a single colon.
 */
#include "zplconv/gfa.h"

#include "base/gofmt.h"
#include "base/strings.h"

namespace fenwa::zplconv {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Repeat counts: multiples of 20 (g = 20 ... z = 400) and 1 to 19 (G ... Y).
constexpr std::string_view kTwenties = " ghijklmnopqrstuvwxyz";
constexpr std::string_view kUnits = " GHIJKLMNOPQRSTUVWXY";
constexpr int kMaxRun = 419;  // "zY"

void appendRun(std::string& out, char digit, int n) {
  // Runs under 5 are written out in full. Longer runs get a count prefix, so 45 "F"s give 'h' (40)
  // + 'K' (5) + "F", and runs over 419 are first cut into "zY" chunks.
  if (n < 5) {
    out.append(static_cast<size_t>(n), digit);
    return;
  }
  while (n > kMaxRun) {
    out += "zY";
    out += digit;
    n -= kMaxRun;
  }
  if (n / 20 > 0) out += kTwenties[n / 20];
  if (n % 20 > 0) out += kUnits[n % 20];
  out += digit;
}

// Packs and writes the picture row by row; isBlack(x, y) decides each pixel.
template <class IsBlack>
std::string encode(int width, int height, Encoding enc, IsBlack isBlack) {
  const int bytesPerRow = width <= 0 ? 0 : (width + 7) / 8;
  const long long total = static_cast<long long>(bytesPerRow) * (height > 0 ? height : 0);
  std::string data;
  std::string hex(static_cast<size_t>(bytesPerRow) * 2, '0');
  std::string row, previous;
  bool havePrevious = false;
  for (int y = 0; y < height && bytesPerRow > 0; ++y) {
    for (int b = 0; b < bytesPerRow; ++b) {
      unsigned byte = 0;
      const int x0 = b * 8;
      // A width not divisible by 8 leaves the last byte's low bits clear (white); a width of 10
      // gives 2 bytes per row.
      const int x1 = std::min(x0 + 8, width);
      for (int x = x0; x < x1; ++x) {
        if (isBlack(x, y)) byte |= 0x80u >> (x - x0);
      }
      hex[2 * b] = kHex[byte >> 4];
      hex[2 * b + 1] = kHex[byte & 15];
    }
    if (enc == Encoding::Plain) {
      data += hex;
      data += '\n';
      continue;
    }
    row = compressRow(hex);
    if (havePrevious && row == previous) {
      data += ':';
    } else {
      data += row;
    }
    std::swap(previous, row);
    havePrevious = true;
  }
  // The header gives the encoded character count, the uncompressed byte total and the bytes per
  // row.
  std::string field = base::format("^GFA,%d,%d,%d,\n", data.size(), total, bytesPerRow);
  field += data;
  return field;
}

}  // namespace

Encoding encodingFor(std::string_view encoding) {
  const std::string e = base::toLowerASCII(base::trimSpace(encoding));
  // Any other value, including an empty one, selects the compressed form.
  if (e == "a" || e == "ascii" || e == "plain") return Encoding::Plain;
  return Encoding::CompressedASCII;
}

std::string compressRow(std::string_view hex) {
  std::string out;
  out.reserve(hex.size());
  size_t i = 0;
  while (i < hex.size()) {
    size_t j = i + 1;
    while (j < hex.size() && hex[j] == hex[i]) ++j;
    appendRun(out, hex[i], static_cast<int>(j - i));
    i = j;
  }
  return out;
}

std::string encodeGraphicField(const NRGBA& img, Encoding enc) {
  return encode(img.width, img.height, enc, [&](int x, int y) {
    const uint8_t* p = img.at(x, y);
    // The channels are widened to 16 bits and weighted into one grey level, and anything below
    // half scale is black.
    const uint32_t grey = (19595u * (p[0] * 257u) + 38470u * (p[1] * 257u) + 7471u * (p[2] * 257u) + 32768u) >> 16;
    return grey < 0x7FFF;
  });
}

std::string encodeGraphicField(const Gray& img, Encoding enc) {
  // 8-bit grey is widened to 16 bits: 127 gives 32639, which is black, and 128 gives 32896, which
  // is white.
  return encode(img.width, img.height, enc, [&](int x, int y) { return img.at(x, y) * 257u < 0x7FFF; });
}

}  // namespace fenwa::zplconv
