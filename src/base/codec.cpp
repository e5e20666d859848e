/*
 * Encodes and decodes base64 with the standard alphabet and required "=" padding, and writes bytes
 * as hexadecimal. base64Encode packs each three input bytes into a 24-bit value and emits four
 * 6-bit indices into kAlphabet, padding a one- or two-byte tail. base64Decode reads four
 * characters at a time through value(), rejects any character outside the alphabet and any padding
 * that is not at the very end, and reports the offset of the first bad byte through illegal().
 */
#include "base/codec.h"

#include "base/gofmt.h"

namespace fenwa::base {

namespace {
// A character's position in this string is its 6-bit value, so value() below must stay its exact
// inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for "=", white space and every other byte; callers treat a negative value as illegal
// input.
int value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error illegal(size_t at) { return Error(format("illegal base64 data at input byte %d", at)); }
}  // namespace

std::string base64Encode(std::string_view data) {
  std::string out;
  // Four characters per started group of three bytes, e.g. 4 bytes reserve (6 / 3) * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  // One leftover byte gives two characters plus "==": "M" (0x4D) makes v = 0x4D0000, indices 19
  // and 16, so "TQ==".
  if (rest == 1) {
    const uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t i = 0;
  while (i < text.size()) {
    int quad[4];
    size_t got = 0;
    size_t pad = 0;
    for (; got < 4; ++got) {
      if (i >= text.size()) {
        // Input ending exactly on a quantum boundary ends decoding; empty text gives an empty
        // result.
        if (got == 0) return out;
        // A partial quantum without padding fails at the end offset, e.g. "QUI" fails at byte 3.
        return fail(illegal(i));
      }
      const char c = text[i];
      if (c == '=') {
        // Padding: only in the last two places of the final quantum.
        if (got < 2) return fail(illegal(i));
        // Two data characters need "==" and three need "=", so pad is 2 or 1.
        pad = 4 - got;
        for (size_t k = 0; k < pad; ++k) {
          if (i + k >= text.size() || text[i + k] != '=') return fail(illegal(i + k >= text.size() ? text.size() : i + k));
        }
        i += pad;
        // Anything after the padding fails, e.g. "TQ==TQ==" fails at byte 4.
        if (i != text.size()) return fail(illegal(i));
        break;
      }
      const int v = value(c);
      if (v < 0) return fail(illegal(i));
      quad[got] = v;
      ++i;
    }
    if (pad == 0) {
      const uint32_t v = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out += static_cast<char>((v >> 16) & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
      out += static_cast<char>(v & 0xFF);
    } else if (got == 2) {
      const uint32_t v = (quad[0] << 18) | (quad[1] << 12);
      out += static_cast<char>((v >> 16) & 0xFF);
    } else {
      const uint32_t v = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6);
      out += static_cast<char>((v >> 16) & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return out;
}

std::string hexEncode(std::string_view data, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    // High nibble first, so byte 0x4D becomes "4d" (or "4D" when upper).
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace fenwa::base
