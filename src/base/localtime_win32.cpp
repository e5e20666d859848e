/*
 * Turns Unix seconds into local calendar fields plus the zone offset in seconds east of UTC, found
 * by reading the local fields back as if they were UTC.
 */
#include <ctime>

#include "base/gofmt.h"

namespace fenwa::base {

LocalTime toLocalTime(std::int64_t unixSeconds) {
  __time64_t t = unixSeconds;
  std::tm tm{};
  _localtime64_s(&tm, &t);
  std::tm copy = tm;
  // Example: 12:00 UTC shown locally as 14:00 reads back as two hours later, so asUtc - t is 7200.
  const __time64_t asUtc = _mkgmtime64(&copy);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(asUtc - t)};
}

}  // namespace fenwa::base
