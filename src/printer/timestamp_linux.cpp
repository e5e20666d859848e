/*
 * Formats the label time as local time with localtime_r and strftime, taking the zone abbreviation
 * from %Z.
 */
#include <ctime>

#include "printer/testlabel.h"

namespace fenwa::printer {

std::string labelTimestamp(base::TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[96];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return std::string(buf, n);
}

}  // namespace fenwa::printer
