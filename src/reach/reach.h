// Request-reach counters: how many requests reached the service, from which browser origins (at most 32
// distinct origin keys, "(none)" for requests without an Origin) and through which server ("api",
// "rain"). Diagnostics read a snapshot to tell whether a POS page can reach the service at all.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "base/json.h"

namespace fenwa::reach {

struct Stats {
  int64_t total = 0;
  std::chrono::system_clock::time_point firstAt{};  // zero when nothing was recorded
  std::chrono::system_clock::time_point lastAt{};
  std::map<std::string, int64_t> origins;
  std::map<std::string, int64_t> servers;
  int64_t browserRequests = 0;

  base::json::Ordered toJson() const;
};

class Tracker {
 public:
  static constexpr size_t kMaxOrigins = 32;
  void Record(const std::string& server, const std::string& origin);
  Stats Snapshot() const;

 private:
  mutable std::shared_mutex mu_;
  int64_t total_ = 0;
  std::chrono::system_clock::time_point first_{};
  std::chrono::system_clock::time_point last_{};
  std::map<std::string, int64_t> origins_;
  std::map<std::string, int64_t> byServer_;
};

using TrackerPtr = std::shared_ptr<Tracker>;

// Record and Snapshot on a tracker that may be absent: nothing happens, and the snapshot is empty.
void Record(const TrackerPtr& t, const std::string& server, const std::string& origin);
Stats Snapshot(const TrackerPtr& t);

}  // namespace fenwa::reach
