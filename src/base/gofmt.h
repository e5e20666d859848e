// Go-compatible text formatting. The service's messages are written with printf verbs as Go prints them
// (%v, %s, %q, %d, %+d, %x, %f, %g, %t, %w): a list prints as [a b c], a duration as 1.204s, a text under
// %q in double quotes with escapes. errorf() builds an Error whose %w argument stays attached as the cause.
#pragma once
#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace fenwa::base {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

// One argument of format(): a tagged value that keeps what the verbs need.
class FmtArg {
 public:
  enum class Kind { None, Str, Int, Uint, Float, Bool, Err, StrList, IntList, FloatList, Dur };

  FmtArg() = default;
  FmtArg(std::string_view s) : kind_(Kind::Str), str_(s) {}  // NOLINT
  FmtArg(const std::string& s) : kind_(Kind::Str), str_(s) {}  // NOLINT
  FmtArg(const char* s) : kind_(Kind::Str), str_(s) {}  // NOLINT
  FmtArg(bool b) : kind_(Kind::Bool), i_(b ? 1 : 0) {}  // NOLINT
  FmtArg(char c) : kind_(Kind::Int), i_(static_cast<unsigned char>(c)) {}  // NOLINT
  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FmtArg(T v) : kind_(Kind::Int), i_(v) {}  // NOLINT
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FmtArg(T v) : kind_(Kind::Uint), u_(v) {}  // NOLINT
  FmtArg(double d) : kind_(Kind::Float), f_(d) {}  // NOLINT
  FmtArg(float d) : kind_(Kind::Float), f_(d), float32_(true) {}  // NOLINT
  FmtArg(const Error& e) : kind_(Kind::Err), str_(e.message()), err_(&e) {}  // NOLINT
  FmtArg(const std::vector<std::string>& v) : kind_(Kind::StrList), strs_(&v) {}  // NOLINT
  FmtArg(const std::vector<int>& v) : kind_(Kind::IntList), ints_(&v) {}  // NOLINT
  FmtArg(const std::vector<double>& v) : kind_(Kind::FloatList), floats_(&v) {}  // NOLINT
  template <class Rep, class Period>
  FmtArg(std::chrono::duration<Rep, Period> d)  // NOLINT
      : kind_(Kind::Dur), i_(std::chrono::duration_cast<Duration>(d).count()) {}

  Kind kind() const { return kind_; }
  std::string_view str() const { return str_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  bool float32() const { return float32_; }
  const Error* err() const { return err_; }
  const std::vector<std::string>* strs() const { return strs_; }
  const std::vector<int>* ints() const { return ints_; }
  const std::vector<double>* floats() const { return floats_; }

 private:
  Kind kind_ = Kind::None;
  std::string_view str_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool float32_ = false;
  const Error* err_ = nullptr;
  const std::vector<std::string>* strs_ = nullptr;
  const std::vector<int>* ints_ = nullptr;
  const std::vector<double>* floats_ = nullptr;
};

std::string vformat(std::string_view fmt, std::span<const FmtArg> args);

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return vformat(fmt, {});
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return vformat(fmt, list);
  }
}

// The first Error argument formatted with %w (if any), to attach as the cause.
const Error* wrappedCause(std::string_view fmt, std::span<const FmtArg> args);

template <class... A>
Error errorf(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Error(vformat(fmt, {}));
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    Error e(vformat(fmt, list));
    if (const Error* cause = wrappedCause(fmt, list)) e.withCause(*cause);
    return e;
  }
}

// strconv.Quote: double quotes, Go escapes, invalid UTF-8 bytes as \x.
std::string quote(std::string_view s);
// strconv.FormatFloat(v, fmt, prec, 64): fmt is 'f', 'e' or 'g'; prec -1 means the shortest text that
// reads back.
std::string formatFloat(double v, char fmt, int prec, int bitSize = 64);
// time.Duration.String: "0s", "15ms", "1.204s", "2m3.5s", "1h0m0s".
std::string formatDuration(Duration d);
// Rounds d to the nearest multiple of m (halves away from zero), like time.Duration.Round.
Duration roundDuration(Duration d, Duration m);
// RFC 3339 in the local zone ("Z" when the offset is zero); with fractional seconds (trailing zeros
// dropped) when fractional is true.
std::string formatRFC3339(TimePoint t, bool fractional);
// The same in UTC.
std::string formatRFC3339UTC(TimePoint t, bool fractional);
// "2006/01/02 15:04:05" in the local zone: the log line prefix.
std::string formatLogTimestamp(TimePoint t);

// Broken-down local time and the zone's offset from UTC in seconds at that instant.
struct LocalTime {
  int year, month, day, hour, minute, second;
  int offsetSeconds;
};
LocalTime toLocalTime(std::int64_t unixSeconds);

}  // namespace fenwa::base
