/*
 * Counts requests under a shared mutex. Record takes the lock exclusively to update the total, the
 * times and the per-origin and per-server counts. Snapshot copies them under a shared lock. The
 * free functions accept an empty pointer.
 */
#include "reach/reach.h"

#include <mutex>

#include "base/gofmt.h"

namespace fenwa::reach {

void Tracker::Record(const std::string& server, const std::string& origin) {
  const auto now = std::chrono::system_clock::now();
  std::unique_lock lock(mu_);
  ++total_;
  // A zero time point means nothing was recorded yet, so first_ is set only once.
  if (first_ == std::chrono::system_clock::time_point{}) first_ = now;
  last_ = now;
  const std::string key = origin.empty() ? "(none)" : origin;
  auto it = origins_.find(key);
  // An origin already counted keeps counting. A new key enters only while fewer than kMaxOrigins
  // are stored, so a 33rd distinct origin is dropped, while server keys have no cap.
  if (it != origins_.end() && it->second > 0) {
    ++it->second;
  } else if (origins_.size() < kMaxOrigins) {
    ++origins_[key];
  }
  ++byServer_[server];
}

Stats Tracker::Snapshot() const {
  std::shared_lock lock(mu_);
  Stats s;
  s.total = total_;
  s.firstAt = first_;
  s.lastAt = last_;
  s.origins = origins_;
  s.servers = byServer_;
  for (const auto& [key, count] : origins_) {
    // Every origin key except "(none)" adds to browserRequests.
    if (key != "(none)") s.browserRequests += count;
  }
  return s;
}

base::json::Ordered Stats::toJson() const {
  base::json::Ordered j;
  j["total"] = total;
  const std::chrono::system_clock::time_point zero{};
  if (firstAt != zero) j["firstAt"] = base::formatRFC3339(firstAt, true);
  if (lastAt != zero) j["lastAt"] = base::formatRFC3339(lastAt, true);
  if (!origins.empty()) {
    base::json::Ordered o = base::json::Ordered::object();
    for (const auto& [k, v] : origins) o[k] = v;
    j["origins"] = o;
  }
  if (!servers.empty()) {
    base::json::Ordered o = base::json::Ordered::object();
    for (const auto& [k, v] : servers) o[k] = v;
    j["servers"] = o;
  }
  j["browserRequests"] = browserRequests;
  return j;
}

void Record(const TrackerPtr& t, const std::string& server, const std::string& origin) {
  if (t) t->Record(server, origin);
}

Stats Snapshot(const TrackerPtr& t) { return t ? t->Snapshot() : Stats{}; }

}  // namespace fenwa::reach
