/*
 * String helpers over byte views: trimming, ASCII case changes, a Latin case-folding comparison,
 * search, splitting, joining, replacing and strict integer parsing. equalFold walks both strings
 * rune by rune through utf8::decode, and trimSpace also recognises two-byte UTF-8 spaces; the
 * other helpers treat text as plain bytes.
 */
#include "base/strings.h"

#include <charconv>

#include "base/utf8.h"

namespace fenwa::base {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  // ASCII white space plus U+0085 and U+00A0, as Go's unicode.IsSpace has them in these ranges.
  auto leading = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    // U+0085 and U+00A0 are encoded as C2 85 and C2 A0, so a look at two bytes is enough to spot
    // them.
    if (isSpace(t[0])) return 1;
    if (t.size() >= 2 && static_cast<unsigned char>(t[0]) == 0xC2 &&
        (static_cast<unsigned char>(t[1]) == 0x85 || static_cast<unsigned char>(t[1]) == 0xA0))
      return 2;
    return 0;
  };
  while (size_t n = leading(s)) s.remove_prefix(n);
  // The trailing side tests the last single byte first; a trailing 0x85 or 0xA0 counts as space
  // only when a C2 byte comes right before it.
  while (!s.empty()) {
    if (isSpace(s.back())) {
      s.remove_suffix(1);
    } else if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 &&
               (static_cast<unsigned char>(s.back()) == 0x85 || static_cast<unsigned char>(s.back()) == 0xA0)) {
      s.remove_suffix(2);
    } else {
      break;
    }
  }
  return s;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {
// Maps a rune to the representative both cases share: ASCII A–Z and Latin-1 U+00C0–U+00DE (except
// U+00D7) move up by 32, even code points in U+0100–U+017F (except U+0130) move to the next odd
// one, and everything else is returned as it is.
char32_t foldRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  // Kelvin sign and long s fold to plain k and s, so they also match K and S after those fold.
  if (r == 0x212A) return 'k';  // Kelvin sign
  if (r == 0x017F) return 's';  // long s
  if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
  if (r >= 0x100 && r <= 0x17F && (r % 2) == 0 && r != 0x130) return r + 1;
  return r;
}
}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ra, rb;
    size_t na = utf8::decode(a.substr(i), ra);
    size_t nb = utf8::decode(b.substr(j), rb);
    // An invalid byte counts as one rune of U+FFFD, so any two invalid bytes compare equal to each
    // other.
    if (na == 0) { ra = 0xFFFD; na = 1; }
    if (nb == 0) { rb = 0xFFFD; nb = 1; }
    if (foldRune(ra) != foldRune(rb)) return false;
    i += na;
    j += nb;
  }
  // Both strings must be used up: "ab" against "abc" stops with j short of the end and gives
  // false.
  return i == a.size() && j == b.size();
}

// substr clamps at the end, so a prefix longer than s yields a shorter string and the comparison
// fails.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool hasSuffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
// Only ASCII letters fold here, unlike equalFold: "ÉTÉ" does not contain "été".
bool containsFold(std::string_view s, std::string_view part) {
  return toLowerASCII(s).find(toLowerASCII(part)) != std::string::npos;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator splits into single bytes, not runes: "abc" gives "a", "b", "c"; empty s
  // then gives no parts.
  if (sep.empty()) {
    for (char c : s) out.emplace_back(1, c);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    // With a non-empty separator there is always at least one part: "a,,b" on "," gives "a", "",
    // "b", and "" gives one empty part.
    start = pos + sep.size();
  }
}

// Only the ASCII white space of isSpace separates here; leading and trailing runs produce no empty
// fields.
std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern leaves s unchanged instead of matching at every position.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    // Matches are taken left to right without overlap: "aaa" with "aa" replaced by "b" gives "ba".
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

bool parseInt(std::string_view s, long long& out) {
  if (s.empty()) return false;
  // from_chars accepts a leading '-' but not '+', so '+' is stripped first; a lone "+" fails at
  // the next check.
  if (s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // Out-of-range values set a non-zero ec, and trailing characters leave ptr short of the end:
  // "12x" fails.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace fenwa::base
