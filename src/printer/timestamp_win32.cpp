// Windows names its zones in full ("W. Europe Standard Time"); the label shows the capitals of that
// name, which is how such a zone is abbreviated when no abbreviation is known.
#include <ctime>

#include "printer/testlabel.h"

namespace fenwa::printer {

std::string labelTimestamp(base::TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_s(&tm, &secs);
  char buf[96];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char zone[128];
  const size_t zn = std::strftime(zone, sizeof zone, "%Z", &tm);
  std::string abbrev;
  for (size_t i = 0; i < zn; ++i) {
    if (zone[i] >= 'A' && zone[i] <= 'Z') abbrev += zone[i];
  }
  return std::string(buf, n) + " " + abbrev;
}

}  // namespace fenwa::printer
