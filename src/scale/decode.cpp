#include "scale/decode.h"

#include <charconv>
#include <cmath>

#include "base/codec.h"
#include "base/gofmt.h"
#include "base/strings.h"

namespace fenwa::scale {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;

// Parses a finite decimal number (optional sign, digits with an optional fraction and exponent). The
// whole text must be the number.
std::optional<double> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;  // no "inf", "nan"
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small to represent reads as zero; too large is no number.
    const size_t firstNonZero = s.find_first_not_of("0.");
    const size_t point = s.find('.');
    const bool atLeastOne = firstNonZero != std::string_view::npos && (point == std::string_view::npos || firstNonZero < point) &&
                            s[firstNonZero] >= '1' && s[firstNonZero] <= '9';
    if (atLeastOne) return std::nullopt;
    v = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

// ---- The text-line weight pattern --------------------------------------------------------------------
//
// weightPairs finds the matches of the case-insensitive pattern
//     ([-+])?\s*(\d+(?:\.\d+)?|\.\d+)\s*(POUNDS?|LBS?|KILOGRAMS?|KGS?|OUNCES?|OZS?|GRAMS?|GMS?|G)?\b
// with leftmost-first (backtracking) semantics, \s being [\t\n\f\r ], \d ASCII digits, \b an ASCII word
// boundary, and case folding as Unicode simple folding has it (so "K" also matches the Kelvin sign and
// "S" the long s). It is hand-written rather than a regex engine so that it runs in linear time without
// recursion on lines of any length. The comments say which backtracking alternatives cannot succeed and
// are therefore not tried.

bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool boundaryAt(std::string_view s, size_t i) {
  const bool before = i > 0 && isWordByte(static_cast<unsigned char>(s[i - 1]));
  const bool after = i < s.size() && isWordByte(static_cast<unsigned char>(s[i]));
  return before != after;
}

size_t runOf(std::string_view s, size_t i, bool (*pred)(char)) {
  size_t j = i;
  while (j < s.size() && pred(s[j])) ++j;
  return j - i;
}

// The byte length of one case-insensitive occurrence of the upper-case ASCII letter at s[i], or 0.
size_t letterAt(std::string_view s, size_t i, char letter) {
  if (i >= s.size()) return 0;
  char c = s[i];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == letter) return 1;
  if (letter == 'K' && s.substr(i, 3) == "\xE2\x84\xAA") return 3;  // KELVIN SIGN
  if (letter == 'S' && s.substr(i, 2) == "\xC5\xBF") return 2;      // LATIN SMALL LETTER LONG S
  return 0;
}

// The end of the word at s[i] (matched case-insensitively), or npos.
size_t wordAt(std::string_view s, size_t i, std::string_view word) {
  for (char letter : word) {
    const size_t n = letterAt(s, i, letter);
    if (n == 0) return std::string_view::npos;
    i += n;
  }
  return i;
}

// The unit group at u followed by \b: the unit's end, u itself when the group is skipped, or npos.
size_t unitThenBoundary(std::string_view s, size_t u) {
  struct Alt {
    std::string_view word;
    bool optionalS;
  };
  static constexpr Alt alts[] = {{"POUND", true}, {"LB", true},    {"KILOGRAM", true}, {"KG", true}, {"OUNCE", true},
                                 {"OZ", true},    {"GRAM", true},  {"GM", true},       {"G", false}};
  for (const Alt& alt : alts) {
    const size_t e = wordAt(s, u, alt.word);
    if (e == std::string_view::npos) continue;
    if (alt.optionalS) {
      if (const size_t n = letterAt(s, e, 'S'); n != 0 && boundaryAt(s, e + n)) return e + n;
    }
    if (boundaryAt(s, e)) return e;
  }
  return boundaryAt(s, u) ? u : std::string_view::npos;
}

struct Tail {
  size_t end = std::string_view::npos;  // end of the whole match
  size_t unitStart = 0, unitEnd = 0;
};

// \s* (unit)? \b after a number ending at e.
Tail tailAfter(std::string_view s, size_t e) {
  const size_t u = e + runOf(s, e, isPatternSpace);
  if (const size_t end = unitThenBoundary(s, u); end != std::string_view::npos) return {end, u, end};
  // Shorter runs of white space: a unit cannot start on a blank, and a boundary between two blanks does
  // not exist, so only the empty run can match, and it always does (a digit then a blank).
  if (u > e) return {e, e, e};
  return {};
}

struct NumberMatch {
  size_t numEnd = 0;
  Tail tail;
};

// The number alternatives at a, then the tail.
std::optional<NumberMatch> numberAt(std::string_view s, size_t a) {
  const size_t digits = runOf(s, a, isDigit);
  if (digits > 0) {
    const size_t i = a + digits;
    // A shorter integer part or fraction leaves a digit next, where no unit starts and no boundary
    // follows a digit: only the longest runs can match.
    if (i < s.size() && s[i] == '.') {
      if (const size_t frac = runOf(s, i + 1, isDigit); frac > 0) {
        const size_t e = i + 1 + frac;
        if (Tail t = tailAfter(s, e); t.end != std::string_view::npos) return NumberMatch{e, t};
      }
    }
    if (Tail t = tailAfter(s, i); t.end != std::string_view::npos) return NumberMatch{i, t};
    return std::nullopt;
  }
  if (a < s.size() && s[a] == '.') {
    if (const size_t frac = runOf(s, a + 1, isDigit); frac > 0) {
      const size_t e = a + 1 + frac;
      if (Tail t = tailAfter(s, e); t.end != std::string_view::npos) return NumberMatch{e, t};
    }
  }
  return std::nullopt;
}

// ---- Line status words -------------------------------------------------------------------------------

// Upper-cases the text for the status words; the two non-ASCII letters whose upper case is ASCII (the
// long s and the dotless i) become S and I.
std::string upperForTokens(std::string_view s) {
  std::string out = base::toUpperASCII(s);
  out = base::replaceAll(out, "\xC5\xBF", "S");
  out = base::replaceAll(out, "\xC4\xB1", "I");
  return out;
}

bool isTokenSeparator(char c) {
  return c == '\t' || c == ' ' || c == ',' || c == ':' || c == ';' || c == '=' || c == '|';
}

bool oneOf(std::string_view tok, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (tok == w) return true;
  }
  return false;
}

}  // namespace

std::vector<weightPair> weightPairs(std::string_view line) {
  std::vector<weightPair> out;
  size_t p = 0;
  while (p < line.size()) {
    const bool signed_ = line[p] == '+' || line[p] == '-';
    const size_t afterSign = signed_ ? p + 1 : p;
    const size_t a = afterSign + runOf(line, afterSign, isPatternSpace);
    // Without the sign a match at a sign character cannot start (the sign is neither blank nor digit),
    // and a shorter run of blanks leaves a blank where the number must start.
    const std::optional<NumberMatch> m = numberAt(line, a);
    if (!m) {
      if (signed_) {
        ++p;
      } else {
        // Every start inside the same run of blanks and integer digits meets the same number end and
        // the same tail, so fails the same way.
        // (The first non-blank may be a sign, which starts an attempt of its own.)
        const size_t digits = runOf(line, a, isDigit);
        p = digits > 0 ? a + digits : (a > p ? a : p + 1);
      }
      continue;
    }
    weightPair pair;
    pair.start = p;
    pair.end = m->tail.end;
    if (const std::optional<double> v = parseDecimal(line.substr(a, m->numEnd - a))) {
      pair.value = line[p] == '-' ? -*v : *v;
      if (m->tail.unitEnd > m->tail.unitStart) {
        pair.unit = NormalizeUnit(line.substr(m->tail.unitStart, m->tail.unitEnd - m->tail.unitStart));
      }
      out.push_back(std::move(pair));
    }
    p = m->tail.end;
  }
  Unit first;
  for (const weightPair& w : out) {
    if (!w.unit.empty()) {
      first = w.unit;
      break;
    }
  }
  for (weightPair& w : out) {
    if (w.unit.empty()) w.unit = first;
  }
  return out;
}

void applyLineStatus(Reading& r, std::string_view line, const std::vector<weightPair>& used) {
  std::string copy(line);
  for (const weightPair& w : used) {
    for (size_t i = w.start; i < w.end && i < copy.size(); ++i) copy[i] = ' ';
  }
  const std::string upper = upperForTokens(copy);
  bool reported = false;
  size_t i = 0;
  while (i < upper.size()) {
    while (i < upper.size() && isTokenSeparator(upper[i])) ++i;
    size_t j = i;
    while (j < upper.size() && !isTokenSeparator(upper[j])) ++j;
    const std::string_view tok = std::string_view(upper).substr(i, j - i);
    i = j;
    if (tok.empty() || tok.size() > 12) continue;
    if (oneOf(tok, {"S", "ST", "QT", "STABLE"})) {
      r.status = StatusStable;
      r.stable = true;
      reported = true;
    } else if (oneOf(tok, {"M", "MO", "US", "MOV", "MOTION", "UNSTABLE"})) {
      r.status = StatusMotion;
      r.stable = false;
      reported = true;
    } else if (oneOf(tok, {"E", "ERR", "ERROR"})) {
      r.status = StatusFault;
      r.stable = false;
      reported = true;
    } else if (oneOf(tok, {"O", "OL", "OVER", "OVERLOAD", "OVERCAPACITY"})) {
      r.status = StatusOverload;
      r.stable = false;
      reported = true;
    } else if (oneOf(tok, {"UL", "UNDER", "UNDERLOAD"})) {
      r.status = StatusUnderZero;
      r.stable = false;
      reported = true;
    } else if (oneOf(tok, {"N", "NT", "NET"})) {
      r.net = true;
    } else if (oneOf(tok, {"GS", "GROSS"})) {
      r.net = false;
    }
  }
  r.stableReported = reported;
  if (!reported) {
    // Formats without a stability flag answer only once settled.
    r.status = StatusUnknown;
    r.stable = true;
  }
}

std::vector<std::string> completeLines(std::string_view bytes) {
  std::vector<std::string> out;
  const size_t last = bytes.find_last_of(std::string_view("\r\n\x03", 3));
  if (last == std::string_view::npos) return out;
  const std::string_view done = bytes.substr(0, last + 1);
  size_t start = 0;
  for (size_t i = 0; i <= done.size(); ++i) {
    if (i == done.size() || done[i] == CR || done[i] == LF || done[i] == STX || done[i] == ETX) {
      const std::string_view piece = base::trimSpace(done.substr(start, i - start));
      if (!piece.empty()) out.emplace_back(piece);
      start = i + 1;
    }
  }
  return out;
}

Decoded parseASCIILine(std::string_view line) {
  line = base::trimSpace(line);
  if (line.empty() || line[0] == '?') return {};
  const std::vector<weightPair> pairs = weightPairs(line);
  Reading r;
  r.raw = std::string(line);
  r.protocol = "ascii";
  if (pairs.empty()) {
    applyLineStatus(r, line, {});
    if (r.stableReported && r.status != StatusStable && r.status != StatusUnknown) return {std::move(r), false};
    return {};
  }
  std::vector<weightPair> used{pairs[0]};
  r.weight = pairs[0].value;
  r.unit = pairs[0].unit;
  if (pairs.size() >= 2) {
    const weightPair& a = pairs[0];
    const weightPair& b = pairs[1];
    if ((a.unit == UnitPound && b.unit == UnitOunce) || (a.unit == UnitKilogram && b.unit == UnitGram)) {
      const double first = *gramsPer(a.unit);
      const double second = *gramsPer(b.unit);
      const double part = std::fabs(b.value) * second;
      const double grams = a.value * first + (a.value < 0 ? -part : part);
      r.weight = grams / first;
      used.push_back(b);
    }
  }
  applyLineStatus(r, line, used);
  return {std::move(r), true};
}

Decoded decodeASCII(std::string_view bytes) {
  std::vector<std::string> lines = completeLines(bytes);
  if (lines.empty()) {
    const std::string_view whole = base::trimSpace(bytes);
    if (!whole.empty()) lines.emplace_back(whole);  // a scale that sends no terminator
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    Decoded d = parseASCIILine(*it);
    if (d.reading) return d;
  }
  return {};
}

Decoded decodeNCI(std::string_view bytes) {
  const size_t q = bytes.rfind('?');
  if (q == std::string_view::npos || q + 1 >= bytes.size()) return {};
  if (q > 0 && bytes[q - 1] != STX && bytes[q - 1] != LF && bytes[q - 1] != CR) return {};
  const auto s = static_cast<unsigned char>(bytes[q + 1]);
  if ((s & 0x20) == 0) return {};
  if (q + 2 < bytes.size() && bytes[q + 2] != ETX && bytes[q + 2] != LF && bytes[q + 2] != CR) return {};
  const std::string_view frame = bytes.substr(q, 4);
  Reading r;
  r.protocol = "nci";
  r.stableReported = true;
  r.raw = printable(frame);
  r.rawHex = base::hexEncode(frame);
  if (s & 0x01) {
    r.status = StatusMotion;
  } else if (s & 0x08) {
    r.status = StatusOverload;
  } else if (s & 0x04) {
    r.status = StatusUnderZero;
  } else if (s & 0x02) {
    r.status = StatusZero;
    r.stable = true;
  } else {
    r.status = StatusFault;
  }
  r.detail = base::format("the scale answered with a status byte (%#02x) instead of a weight: %s", unsigned{s},
                          describeReading(r));
  const bool ok = r.status == StatusZero;
  return {std::move(r), ok};
}

Decoded decodeToledoFrame(std::string_view bytes) {
  if (bytes.size() < 11 || bytes[0] != STX) return {};
  const auto a = static_cast<unsigned char>(bytes[1]);
  const auto b = static_cast<unsigned char>(bytes[2]);
  const auto c = static_cast<unsigned char>(bytes[3]);
  for (unsigned char w : {a, b, c}) {
    if ((w & 0x20) == 0 || (w & 0x40) != 0) return {};
  }
  size_t length = 0;
  if (bytes.size() > 16 && bytes[16] == CR) {
    length = 17;
  } else if (bytes[10] == CR) {
    length = 11;
  } else {
    return {};
  }
  const std::string_view digits = base::trimSpace(bytes.substr(4, 6));
  if (digits.empty()) return {};
  const std::optional<double> n = parseDecimal(digits);
  if (!n) return {};
  double weight = *n * pow10(2 - static_cast<int>(a & 0x07));
  if (b & 0x02) weight = -weight;
  const std::string_view frame = bytes.substr(0, length);
  Reading r;
  r.weight = roundTo(6, weight);
  r.unit = Unit((b & 0x10) ? UnitPound : UnitKilogram);
  r.net = (b & 0x01) != 0;
  r.stableReported = true;
  r.protocol = "toledo";
  r.raw = printable(frame);
  r.rawHex = base::hexEncode(frame);
  if (b & 0x04) {
    r.status = StatusOverload;
  } else if (b & 0x08) {
    r.status = StatusMotion;
  } else {
    r.status = StatusStable;
    r.stable = true;
  }
  const bool ok = r.status != StatusOverload;
  return {std::move(r), ok};
}

Decoded decodeToledo(std::string_view bytes) {
  for (size_t i = bytes.rfind(STX); i != std::string_view::npos; i = i == 0 ? std::string_view::npos : bytes.rfind(STX, i - 1)) {
    Decoded d = decodeToledoFrame(bytes.substr(i));
    if (d.reading) return d;
  }
  return {};
}

Decoded decodeHIDReport(std::string_view report) {
  if (report.size() < 6) return {};
  const auto status = static_cast<unsigned char>(report[1]);
  const auto unitCode = static_cast<unsigned char>(report[2]);
  const auto exponent = static_cast<int8_t>(static_cast<unsigned char>(report[3]));
  const unsigned raw = static_cast<unsigned char>(report[4]) | (static_cast<unsigned>(static_cast<unsigned char>(report[5])) << 8);
  if (status < 1 || status > 8) return {};
  static constexpr std::string_view units[] = {"", UnitMilligram, UnitGram, UnitKilogram, UnitCarat, "",
                                               UnitGrain, UnitPennyweight, UnitTonne, UnitShortTon,
                                               UnitTroyOunce, UnitOunce, UnitPound};
  if (unitCode >= std::size(units) || units[unitCode].empty()) return {};
  double weight = static_cast<double>(raw) * pow10(exponent);
  if (status == 5) weight = -weight;  // under zero: the report carries the magnitude
  Reading r;
  r.weight = roundTo(6, weight);
  r.unit = Unit(units[unitCode]);
  r.protocol = "hid";
  r.stableReported = true;
  r.rawHex = base::hexEncode(report);
  bool ok = false;
  switch (status) {
    case 1: r.status = StatusFault; break;
    case 2: r.status = StatusZero; r.stable = true; ok = true; break;
    case 3: r.status = StatusMotion; ok = true; break;
    case 4: r.status = StatusStable; r.stable = true; ok = true; break;
    case 5: r.status = StatusUnderZero; break;
    case 6: r.status = StatusOverload; break;
    case 7: r.status = StatusNeedsCalibration; break;
    default: r.status = StatusNeedsRezero; break;
  }
  return {std::move(r), ok};
}

const std::vector<decoder>& serialDecoders() {
  static const std::vector<decoder> list = {{"toledo", decodeToledo}, {"nci", decodeNCI}, {"ascii", decodeASCII}};
  return list;
}

}  // namespace fenwa::scale
