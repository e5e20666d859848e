/*
 * Picks a cash-drawer kick sequence and converts bytes to and from hexadecimal text. ParseHex
 * turns separators into blanks, removes every white space character that spaceAt recognises,
 * including Unicode spaces, and then pairs the remaining digits from left to right. Hex writes the
 * opposite format, with upper-case digits and single blanks. Command validates the drawer number
 * and then matches the mode text.
 */
#include "drawer/drawer.h"

#include "base/gofmt.h"
#include "base/strings.h"

namespace fenwa::drawer {

base::Result<std::string> Command(std::string_view mode, int drawer) {
  // The drawer number is checked before the mode, so a bad number is reported even when the mode
  // is also unknown.
  if (drawer == 0) drawer = 1;
  if (drawer != 1 && drawer != 2) return base::fail(base::errorf("drawer must be 1 or 2, got %d", drawer));
  const std::string set = base::toLowerASCII(base::trimSpace(mode));
  if (set.empty() || set == "escpos" || set == "esc/pos" || set == "epson") {
    return std::string(drawer == 1 ? EscPosDrawer1 : EscPosDrawer2);
  }
  if (set == "star" || set == "starline" || set == "star-line") {
    return std::string(drawer == 1 ? StarDrawer1 : StarDrawer2);
  }
  return base::fail(base::errorf("unknown drawer mode %q (use \"escpos\" or \"star\")", mode));
}

namespace {

// The length of the white space character at the start of s (0 when there is none): ASCII white space,
// NEL, NBSP and the other Unicode space separators, which callers' editors and spreadsheets put between
// pasted bytes.
size_t spaceAt(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // s[0] is read without a size check, so callers must pass a non-empty view. ParseHex calls this
  // only while i < size.
  if (base::isSpace(s[0])) return 1;
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    // Decodes a three-byte UTF-8 sequence (1110xxxx 10xxxxxx 10xxxxxx) into its code point before
    // checking the bytes. For example, E3 80 80 gives 0x3000.
    const unsigned cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if ((b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80 &&
        (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000)) {
      return 3;
    }
  }
  return 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Error invalidByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return base::errorf("invalid byte: U+%04X '%s'", unsigned{u}, std::string(1, c));
  return base::errorf("invalid byte: %#02x", unsigned{u});
}

}  // namespace

base::Result<std::string> ParseHex(std::string_view text) {
  // "0x" is removed after lower-casing, so "0X1B" works as well. Because every blank is stripped
  // afterwards, digits are paired from left to right whatever the grouping: "1 B 7 0" parses as 1B
  // 70.
  std::string s = base::replaceAll(base::toLowerASCII(text), "0x", " ");
  for (char& c : s) {
    if (c == ',' || c == '\t' || c == '\n' || c == '\r' || c == ';') c = ' ';
  }
  std::string digits;
  digits.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (const size_t n = spaceAt(std::string_view(s).substr(i)); n != 0) {
      i += n;
    } else {
      digits += s[i++];
    }
  }
  // The odd-count check runs before any digit is validated, so "1g3" reports an odd number of
  // digits rather than the invalid g.
  if (digits.empty()) return base::fail("no hex bytes provided");
  if (digits.size() % 2 != 0) return base::fail("hex string has an odd number of digits");
  std::string out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hexValue(digits[i]);
    // The first non-hex character is reported. A printable one is shown as itself; any other byte,
    // such as the first byte of a multibyte UTF-8 character that is not a space, is shown as hex.
    if (hi < 0) return base::fail(base::errorf("invalid hex: %w", invalidByte(digits[i])));
    const int lo = hexValue(digits[i + 1]);
    if (lo < 0) return base::fail(base::errorf("invalid hex: %w", invalidByte(digits[i + 1])));
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  if (bytes.empty()) return out;
  // n bytes need 2n digits plus n - 1 blanks. The empty check above keeps size * 3 - 1 from
  // wrapping around.
  out.reserve(bytes.size() * 3 - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace fenwa::drawer
