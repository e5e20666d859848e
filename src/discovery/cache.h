// The in-memory list of network printers (keyed by IP, never persisted) and the subnet scan that fills
// it. A scan connects to ports 9100 and 631 on every host of the local subnet and identifies the hosts
// that answer safest first: IPP, then SNMP, and the ZPL "~HI" query only for hosts already named as ZPL
// printers (or every host in a deep scan), because a printer that does not speak ZPL may print the bytes.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "discovery/printer.h"

namespace fenwa::discovery {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The identification steps, injectable so tests can script hosts; defaultProbes() talks to real ones.
struct Probes {
  struct IPPAnswer {
    std::string makeAndModel;
    int dpi = 0;
  };
  struct HIAnswer {
    std::string model;
    int dpi = 0;
  };
  std::function<bool(const std::string& host, int port, nanoseconds timeout)> portOpen;
  std::function<base::Result<IPPAnswer>(const std::string& host, nanoseconds timeout)> ipp;
  std::function<base::Result<std::string>(const std::string& host, nanoseconds timeout)> snmp;
  std::function<base::Result<HIAnswer>(const std::string& host, nanoseconds timeout)> identify;
};
Probes defaultProbes();

// Cancellation of a scan: an overall deadline and an optional stop request.
struct ScanContext {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::stop_token stop;
  bool cancelled() const { return stop.stop_requested() || std::chrono::steady_clock::now() >= deadline; }
  static ScanContext withTimeout(std::chrono::steady_clock::duration d) {
    return {std::chrono::steady_clock::now() + d, {}};
  }
};

// Identifies one host; responded is false when neither port answered.
struct Classified {
  Printer printer;
  bool responded = false;
};
Classified classify(const Probes& probes, const std::string& host, nanoseconds timeout, bool deep);

// Scans the subnet of activeIPv4(); the local address is skipped. At most 256 hosts are probed at once.
base::Result<std::vector<Printer>> Scan(const Probes& probes, const ScanContext& ctx, nanoseconds timeout, bool deep);

class Cache {
 public:
  explicit Cache(Probes probes = defaultProbes());

  std::vector<Printer> List() const;
  std::optional<Printer> Get(const std::string& id) const;
  void Upsert(Printer p);
  base::Result<Printer> AddManual(const std::string& ip, const std::string& name, nanoseconds timeout);
  base::Result<std::vector<Printer>> Rescan(const ScanContext& ctx, nanoseconds timeout, bool deep);
  const Probes& probes() const { return probes_; }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Printer> printers_;
  Probes probes_;
};

using CachePtr = std::shared_ptr<Cache>;

}  // namespace fenwa::discovery
