/*
 * Implements Go-style printf formatting over FmtArg values, plus Go-style text for floats,
 * durations and RFC 3339 times. walk splits a format string into literal text and verb specs
 * (flags, width, precision, verb) and numbers the verbs that consume arguments; vformat renders
 * each one through formatOne, which dispatches on the argument kind. Mistakes never fail: they
 * show up inline as "%!verb(...)" text. wrappedCause reuses walk to find the first %w error
 * argument, and the time helpers split a time point, turn seconds into a civil date and print it.
 */
#include "base/gofmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace fenwa::base {
namespace {

// A width or precision of -1 means none was given; verb keeps 'v' unless walk sets another.
struct Spec {
  bool plus = false, minus = false, sharp = false, zero = false, space = false;
  int width = -1;
  int prec = -1;
  char verb = 'v';
};

// Width counts runes, not bytes. With minus the text is left-aligned; zero padding only applies to
// numeric text and goes after a leading sign, so "-42" at width 6 becomes "-00042".
std::string pad(std::string s, const Spec& sp, bool numeric) {
  if (sp.width < 0) return s;
  const size_t runes = utf8::runeCount(s);
  if (runes >= static_cast<size_t>(sp.width)) return s;
  const size_t n = static_cast<size_t>(sp.width) - runes;
  if (sp.minus) return s + std::string(n, ' ');
  if (sp.zero && numeric) {
    size_t signLen = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    return s.substr(0, signLen) + std::string(n, '0') + s.substr(signLen);
  }
  return std::string(n, ' ') + s;
}

std::string unsignedText(uint64_t v, int base, bool upper) {
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upper) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

// Precision pads the digits with zeros and then turns off zero padding (numeric is prec < 0), so
// %08.3d of 5 gives "     005". The sign goes before the prefix: %#x of -255 gives "-0xff".
std::string integerText(bool negative, uint64_t magnitude, const Spec& sp) {
  int base = 10;
  bool upper = false;
  std::string prefix;
  switch (sp.verb) {
    case 'x': base = 16; if (sp.sharp) prefix = "0x"; break;
    case 'X': base = 16; upper = true; if (sp.sharp) prefix = "0X"; break;
    case 'o': base = 8; if (sp.sharp) prefix = "0"; break;
    case 'b': base = 2; break;
    default: break;
  }
  std::string digits = unsignedText(magnitude, base, upper);
  if (sp.prec >= 0 && static_cast<int>(digits.size()) < sp.prec) {
    digits.insert(0, static_cast<size_t>(sp.prec) - digits.size(), '0');
  }
  std::string sign = negative ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
  return pad(sign + prefix + digits, sp, sp.prec < 0);
}

std::string runeText(uint64_t v) {
  std::string out;
  // Values above the largest code point become U+FFFD.
  utf8::append(out, v > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(v));
  return out;
}

std::string badVerb(const Spec& sp, std::string_view type, std::string_view value) {
  return "%!" + std::string(1, sp.verb) + "(" + std::string(type) + "=" + std::string(value) + ")";
}

std::string formatInt(const FmtArg& a, const Spec& sp) {
  const bool isSigned = a.kind() == FmtArg::Kind::Int;
  const bool negative = isSigned && a.i() < 0;
  // The magnitude is negated in unsigned arithmetic, so the most negative int64 does not overflow.
  const uint64_t magnitude = isSigned ? (negative ? 0 - static_cast<uint64_t>(a.i()) : static_cast<uint64_t>(a.i())) : a.u();
  switch (sp.verb) {
    case 'v': case 'd': case 'x': case 'X': case 'o': case 'b':
      return integerText(negative, magnitude, sp);
    case 'c':
      return pad(runeText(magnitude), sp, false);
    case 'q':
      return pad("'" + runeText(magnitude) + "'", sp, false);
    default: {
      Spec plain;
      // An unsupported verb shows the plain value, e.g. %z of 5 gives "%!z(int=5)".
      return badVerb(sp, isSigned ? "int" : "uint", integerText(negative, magnitude, plain));
    }
  }
}

std::string formatFloatArg(double v, bool f32, const Spec& sp) {
  const int bits = f32 ? 32 : 64;
  std::string s;
  switch (sp.verb) {
    // %v and %g use the shortest form (precision -1), while %f and %e default to 6 digits.
    case 'v': case 'g': s = formatFloat(v, 'g', sp.prec, bits); break;
    case 'f': case 'F': s = formatFloat(v, 'f', sp.prec < 0 ? 6 : sp.prec, bits); break;
    case 'e': s = formatFloat(v, 'e', sp.prec < 0 ? 6 : sp.prec, bits); break;
    default: return badVerb(sp, f32 ? "float32" : "float64", formatFloat(v, 'g', -1, bits));
  }
  // formatFloat gives "+Inf"; the plus is dropped unless the plus flag is set, but %v puts it
  // back, so %f gives "Inf" and %v gives "+Inf".
  if (std::isinf(v)) {
    if (v > 0 && !sp.plus && s[0] == '+') s.erase(0, 1);
    if (sp.verb == 'v' && v > 0) s = "+Inf";
  } else if (sp.plus && s[0] != '-' && s[0] != '+') {
    s.insert(0, "+");
  } else if (sp.space && s[0] != '-') {
    s.insert(0, " ");
  }
  // Only finite values are zero padded; NaN and Inf get spaces.
  return pad(s, sp, std::isfinite(v));
}

std::string formatStr(std::string_view s, const Spec& sp) {
  switch (sp.verb) {
    case 'v': case 's': {
      // Precision cuts runes before padding or quoting, so %.2s of "héllo" gives "hé".
      if (sp.prec >= 0) s = utf8::truncateRunes(s, static_cast<size_t>(sp.prec));
      return pad(std::string(s), sp, false);
    }
    case 'q': {
      if (sp.prec >= 0) s = utf8::truncateRunes(s, static_cast<size_t>(sp.prec));
      return pad(quote(s), sp, false);
    }
    case 'x': case 'X': {
      static const char* lower = "0123456789abcdef";
      static const char* upperDigits = "0123456789ABCDEF";
      const char* d = sp.verb == 'x' ? lower : upperDigits;
      std::string out;
      for (unsigned char c : s) {
        // The space flag separates bytes: "% x" of "ab" gives "61 62". Precision has no effect
        // here.
        if (sp.space && !out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
      }
      return pad(out, sp, false);
    }
    default:
      return badVerb(sp, "string", s);
  }
}

// Items are joined by single spaces inside brackets, e.g. "[1 2 3]".
template <class List, class Fn>
std::string formatList(const List& list, const Spec& sp, Fn each) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ' ';
    first = false;
    out += each(item, sp);
  }
  out += ']';
  return out;
}

std::string formatOne(const FmtArg& a, const Spec& sp) {
  using K = FmtArg::Kind;
  switch (a.kind()) {
    case K::Str:
      return formatStr(a.str(), sp);
    case K::Err:
      // %w prints the error's text as %v does; other verbs format the text as a string.
      if (sp.verb == 'w') {
        Spec s = sp;
        s.verb = 'v';
        return formatStr(a.str(), s);
      }
      return formatStr(a.str(), sp);
    case K::Int:
    case K::Uint:
      return formatInt(a, sp);
    case K::Float:
      return formatFloatArg(a.f(), a.float32(), sp);
    case K::Bool:
      if (sp.verb == 'v' || sp.verb == 't') return pad(a.i() ? "true" : "false", sp, false);
      return badVerb(sp, "bool", a.i() ? "true" : "false");
    case K::Dur:
      if (sp.verb == 'v' || sp.verb == 's') return formatStr(formatDuration(Duration(a.i())), sp);
      // Verbs other than v and s see the nanosecond count, so %d of 1.5 s gives 1500000000.
      return formatInt(FmtArg(a.i()), sp);
    case K::StrList: {
      Spec inner = sp;
      // Width applies to the whole bracketed list, not to each item; precision and flags still
      // reach every item.
      inner.width = -1;
      return pad(formatList(*a.strs(), inner, [](const std::string& s, const Spec& x) { return formatStr(s, x); }), sp, false);
    }
    case K::IntList: {
      Spec inner = sp;
      inner.width = -1;
      return pad(formatList(*a.ints(), inner, [](int v, const Spec& x) { return formatInt(FmtArg(v), x); }), sp, false);
    }
    case K::FloatList: {
      Spec inner = sp;
      inner.width = -1;
      return pad(formatList(*a.floats(), inner, [](double v, const Spec& x) { return formatFloatArg(v, false, x); }), sp, false);
    }
    case K::None:
      return "%!" + std::string(1, sp.verb) + "(<nil>)";
  }
  return {};
}

// Walks fmt and calls onVerb(spec, argIndex) for every verb that takes an argument, onText for literal text.
template <class OnText, class OnVerb, class OnBad>
void walk(std::string_view fmt, OnText onText, OnVerb onVerb, OnBad onBad) {
  size_t argIndex = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    size_t j = fmt.find('%', i);
    if (j == std::string_view::npos) {
      onText(fmt.substr(i));
      return;
    }
    if (j > i) onText(fmt.substr(i, j - i));
    i = j + 1;
    // A "%" at the very end emits "%!(NOVERB)" and stops.
    if (i >= fmt.size()) {
      onBad("%!(NOVERB)");
      return;
    }
    Spec sp;
    // Flags may come in any order and may repeat.
    for (; i < fmt.size(); ++i) {
      const char c = fmt[i];
      if (c == '+') sp.plus = true;
      else if (c == '-') sp.minus = true;
      else if (c == '#') sp.sharp = true;
      else if (c == '0') sp.zero = true;
      else if (c == ' ') sp.space = true;
      else break;
    }
    auto readNumber = [&](int& out) {
      bool any = false;
      int v = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        v = v * 10 + (fmt[i] - '0');
        // Clamped at 1,000,000 so a long digit run cannot overflow int.
        if (v > 1000000) v = 1000000;
        ++i;
        any = true;
      }
      if (any) out = v;
      return any;
    };
    readNumber(sp.width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A "." without digits means precision 0, so "%.f" of 2.7 gives "3".
      sp.prec = 0;
      readNumber(sp.prec);
    }
    if (i >= fmt.size()) {
      onBad("%!(NOVERB)");
      return;
    }
    sp.verb = fmt[i++];
    // "%%" consumes no argument; flags or width before it are dropped, so "%5%" gives "%".
    if (sp.verb == '%') {
      onText("%");
      continue;
    }
    onVerb(sp, argIndex++);
  }
}

}  // namespace

std::string vformat(std::string_view fmt, std::span<const FmtArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t used = 0;
  walk(
      fmt, [&](std::string_view t) { out += t; },
      [&](const Spec& sp, size_t index) {
        // A verb beyond the last argument gives e.g. "%!d(MISSING)".
        if (index >= args.size()) {
          out += "%!";
          out += sp.verb;
          out += "(MISSING)";
          return;
        }
        // Verbs take indices 0, 1, 2… in order, so used ends as the count of arguments consumed.
        used = index + 1;
        out += formatOne(args[index], sp);
      },
      [&](std::string_view bad) { out += bad; });
  // Leftover arguments are listed with a default %v spec: "%d" with (1, "x") gives "1%!(EXTRA x)".
  if (used < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = used; k < args.size(); ++k) {
      if (k > used) out += ", ";
      Spec sp;
      out += formatOne(args[k], sp);
    }
    out += ")";
  }
  return out;
}

const Error* wrappedCause(std::string_view fmt, std::span<const FmtArg> args) {
  const Error* found = nullptr;
  walk(
      fmt, [](std::string_view) {},
      [&](const Spec& sp, size_t index) {
        // Only the first %w whose argument carries an error counts; later ones are ignored.
        if (found == nullptr && sp.verb == 'w' && index < args.size() && args[index].err() != nullptr) {
          found = args[index].err();
        }
      },
      [](std::string_view) {});
  return found;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t r;
    const size_t n = utf8::decode(s.substr(i), r);
    // Zero length means the bytes at i are not valid UTF-8, so only one byte is escaped and
    // decoding resumes at the next byte.
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    if (utf8::isPrint(r)) {
      out.append(s.substr(i, n));
    } else {
      char buf[16];
      if (r < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
      else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
      out += buf;
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string formatFloat(double v, char fmt, int prec, int bitSize) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[400];
  std::to_chars_result r{};
  const bool f32 = bitSize == 32;
  const float fv = static_cast<float>(v);
  auto conv = [&](std::chars_format cf, int p) {
    if (p < 0) {
      r = f32 ? std::to_chars(buf, buf + sizeof buf, fv, cf) : std::to_chars(buf, buf + sizeof buf, v, cf);
    } else {
      r = f32 ? std::to_chars(buf, buf + sizeof buf, fv, cf, p) : std::to_chars(buf, buf + sizeof buf, v, cf, p);
    }
    return std::string(buf, r.ptr);
  };
  if (fmt == 'f') return conv(std::chars_format::fixed, prec);
  if (fmt == 'e') return conv(std::chars_format::scientific, prec);
  // 'g': Go picks %e when the exponent is below -4 or at least the precision (6 for the shortest form).
  std::string sci = conv(std::chars_format::scientific, prec < 0 ? -1 : (prec == 0 ? 0 : prec - 1));
  const size_t epos = sci.find('e');
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string mantissa = sci.substr(0, epos);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (prec >= 0) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  }
  const int nd = static_cast<int>(digits.size());
  const int dp = exp + 1;
  int eprec = prec < 0 ? 6 : (prec == 0 ? 1 : prec);
  // Example: %.3g of 100 gives sci "1.00e+02", digits "1", nd 1, dp 3; nd < dp keeps eprec 3, exp
  // 2 < 3, so fixed "100". Shortest form of 1234567 has exp 6 ≥ 6, giving "1.234567e+06".
  if (prec >= 0 && eprec > nd && nd >= dp) eprec = nd;
  if (prec < 0) eprec = 6;
  if (exp < -4 || exp >= eprec) {
    std::string m = digits.substr(0, 1);
    if (nd > 1) m += "." + digits.substr(1);
    char ebuf[16];
    // The exponent has a sign and at least two digits: 0.00001 gives "1e-05".
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return (negative ? "-" : "") + m + ebuf;
  }
  std::string out;
  if (dp <= 0) {
    // Leading zeros for small values: 0.00012 has digits "12", exp -4, dp -3, giving "0." + "000"
    // + "12".
    out = "0." + std::string(static_cast<size_t>(-dp), '0') + digits;
  } else if (dp >= nd) {
    out = digits + std::string(static_cast<size_t>(dp - nd), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(dp)) + "." + digits.substr(static_cast<size_t>(dp));
  }
  return (negative ? "-" : "") + out;
}

// Below one second, a single unit (ns, µs or ms) with a trimmed fraction is used; from one second
// up, hours, minutes and fractional seconds are used, with zero minutes kept once hours appear.
// For example, 1500 ns gives "1.5µs", 90 s gives "1m30s" and 3600 s gives "1h0m0s".
std::string formatDuration(Duration d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  // Splits v by 10^prec and puts the fractional digits, zero-filled on the left and trimmed on the
  // right, in front of tail: 1001000 ns in ms gives f = 1000, "001000", "001", so "1.001ms".
  auto frac = [](uint64_t v, int prec, std::string& tail) -> uint64_t {
    uint64_t pow = 1;
    for (int k = 0; k < prec; ++k) pow *= 10;
    uint64_t f = v % pow;
    std::string digits;
    if (f != 0) {
      digits = std::to_string(f);
      digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      tail = "." + digits + tail;
    }
    return v / pow;
  };
  std::string out;
  if (u < 1000000000ULL) {
    std::string unit;
    int prec;
    if (u < 1000ULL) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string tail = unit;
    const uint64_t whole = frac(u, prec, tail);
    out = std::to_string(whole) + tail;
  } else {
    std::string tail = "s";
    uint64_t secs = frac(u, 9, tail);
    out = std::to_string(secs % 60) + tail;
    uint64_t mins = secs / 60;
    if (mins > 0) {
      out = std::to_string(mins % 60) + "m" + out;
      const uint64_t hours = mins / 60;
      if (hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

// Rounds to the nearest multiple of m with halves away from zero; m ≤ 0 returns d unchanged.
// Examples: 1.5 s by 1 s gives 2 s, and -1.5 s gives -2 s.
Duration roundDuration(Duration d, Duration m) {
  if (m.count() <= 0) return d;
  int64_t r = d.count() % m.count();
  if (d.count() < 0) {
    r = -r;
    if (r + r < m.count()) return d + Duration(r);
    return d - m + Duration(r);
  }
  if (r + r < m.count()) return d - Duration(r);
  return d + m - Duration(r);
}

namespace {

// The fraction is left out when nanos is 0 and trimmed of trailing zeros otherwise. Offset 0
// prints "Z"; other offsets print ±hh:mm, e.g. -18000 gives "-05:00".
std::string rfc3339(int64_t secs, int64_t nanos, int offset, const LocalTime& lt, bool fractional) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                lt.second);
  std::string out = buf;
  (void)secs;
  if (fractional && nanos != 0) {
    std::snprintf(buf, sizeof buf, "%09lld", static_cast<long long>(nanos));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  if (offset == 0) {
    out += "Z";
  } else {
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    out += buf;
  }
  return out;
}

// Floors toward negative infinity so nanos stays in [0, 1e9): -0.5 s splits into secs -1, nanos
// 500000000.
void split(TimePoint t, int64_t& secs, int64_t& nanos) {
  const int64_t total = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  secs = total / 1000000000LL;
  nanos = total % 1000000000LL;
  if (nanos < 0) {
    nanos += 1000000000LL;
    secs -= 1;
  }
}

// Splits seconds into whole days and seconds of the day with floor division, then moves the day
// count so years start on 1 March and the leap day falls at the end of a year. Example: secs 0
// gives days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so month 1, day 1, and y 1969 + 1
// = 1970.
LocalTime civilFromUnix(int64_t secs) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  // Howard Hinnant's days-to-civil.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y += 1;
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(rem / 3600),
          static_cast<int>((rem / 60) % 60), static_cast<int>(rem % 60), 0};
}

}  // namespace

std::string formatRFC3339(TimePoint t, bool fractional) {
  int64_t secs, nanos;
  split(t, secs, nanos);
  // The local date and offset come from toLocalTime; the UTC variant below uses civilFromUnix with
  // offset 0 instead.
  const LocalTime lt = toLocalTime(secs);
  return rfc3339(secs, nanos, lt.offsetSeconds, lt, fractional);
}

std::string formatRFC3339UTC(TimePoint t, bool fractional) {
  int64_t secs, nanos;
  split(t, secs, nanos);
  return rfc3339(secs, nanos, 0, civilFromUnix(secs), fractional);
}

std::string formatLogTimestamp(TimePoint t) {
  int64_t secs, nanos;
  split(t, secs, nanos);
  const LocalTime lt = toLocalTime(secs);
  // Local time as year/month/day hour:minute:second, with no fraction and no offset.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                lt.second);
  return buf;
}

}  // namespace fenwa::base
