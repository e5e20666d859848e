/*
 * Decodes and encodes UTF-8 by hand, and builds on decode to count runes, truncate, validate and
 * repair text, plus a printability test over code points. decode returns 0 for every bad sequence;
 * runeCount, truncateRunes and toValid turn that 0 into a one-byte step, while valid stops at the
 * first one.
 */
#include "base/utf8.h"

namespace fenwa::base::utf8 {

size_t decode(std::string_view s, char32_t& r) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) {
    r = c0;
    return 1;
  }
  size_t n;
  char32_t min;
  // The lead byte patterns 110xxxxx, 1110xxxx and 11110xxx set the sequence length, keep the
  // payload bits, and fix the smallest code point that length may carry.
  if ((c0 & 0xE0) == 0xC0) {
    n = 2;
    r = c0 & 0x1F;
    min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    n = 3;
    r = c0 & 0x0F;
    min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    n = 4;
    r = c0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of s is invalid.
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(i) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF (F4 90 80 80
  // gives 0x110000) and surrogates (ED A0 80 gives U+D800).
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  return n;
}

void append(std::string& out, char32_t r) {
  // Code points UTF-8 cannot carry are written as U+FFFD (EF BF BD).
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t runeCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    char32_t r;
    const size_t n = decode(s.substr(i), r);
    // An invalid byte advances one and still counts as a rune.
    i += n == 0 ? 1 : n;
  }
  return count;
}

std::string_view truncateRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    char32_t r;
    const size_t len = decode(s.substr(i), r);
    // Steps whole valid runes, so the cut never splits one; n larger than the rune count returns
    // all of s.
    i += len == 0 ? 1 : len;
  }
  return s.substr(0, i);
}

bool valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    const size_t n = decode(s.substr(i), r);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toValid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    const size_t n = decode(s.substr(i), r);
    // Replacement goes byte by byte: a truncated E2 82 at the end becomes two U+FFFD, not one.
    if (n == 0) {
      append(out, 0xFFFD);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool isPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;
  if (r == 0xAD) return false;  // soft hyphen
  if (r >= 0x2028 && r <= 0x202E) return false;
  if (r >= 0x200B && r <= 0x200F) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  // Masking the low bit catches U+FFFE and U+FFFF in every plane, such as U+1FFFE.
  if ((r & 0xFFFE) == 0xFFFE) return false;  // non-characters
  // Planes 15 and 16 are rejected as a whole.
  if (r >= 0xF0000) return false;
  if (r >= 0x2000 && r <= 0x200A) return false;  // spaces other than U+0020 are not printable in Go
  if (r == 0xA0 || r == 0x1680 || r == 0x202F || r == 0x205F || r == 0x3000) return false;
  return true;
}

}  // namespace fenwa::base::utf8
