/*
 * Finds printers on the local IPv4 subnet and keeps them in a cache keyed by ID. classify tests a
 * host's raw port 9100 and IPP port 631 and names the printer from IPP, then SNMP, then a ZPL
 * query; Scan runs classify on one detached thread per subnet host, at most kMaxInFlight at once,
 * and waits for them all. Cache merges results through Upsert so manual entries and known details
 * survive, and Rescan marks discovered printers a scan missed as offline.
 */
#include "discovery/cache.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/gofmt.h"
#include "discovery/network.h"

namespace fenwa::discovery {

namespace {
constexpr nanoseconds kDefaultTimeout = milliseconds(300);
constexpr size_t kMaxInFlight = 256;

// Zero or negative timeouts become 300 ms.
nanoseconds withDefault(nanoseconds t) { return t < nanoseconds(1) ? kDefaultTimeout : t; }
}  // namespace

Classified classify(const Probes& probes, const std::string& host, nanoseconds timeout, bool deep) {
  timeout = withDefault(timeout);
  const bool raw = probes.portOpen(host, 9100, timeout);
  const bool ipp = probes.portOpen(host, 631, timeout);
  // A host with neither port open gives a default Classified whose responded flag is false.
  if (!raw && !ipp) return {};
  Printer p;
  p.ID = host;
  p.IP = host;
  p.Online = true;
  p.Source = "discovered";
  p.LastSeen = std::chrono::system_clock::now();
  if (ipp) {
    p.IPP = true;
    p.IPPPort = 631;
    p.Kind = "ipp";
    // The IPP query has its own fixed 3-second limit, independent of timeout.
    auto answer = probes.ipp(host, std::chrono::seconds(3));
    if (answer && !answer->makeAndModel.empty()) {
      p.Model = p.Name = answer->makeAndModel;
      p.Vendor = vendorFromModel(p.Model);
      p.IdentifiedBy = "ipp";
      if (answer->dpi > 0) p.DPI = answer->dpi;
    }
  }
  if (raw) {
    p.Port = 9100;
    // SNMP is asked only when IPP gave no model.
    if (p.Model.empty()) {
      auto descr = probes.snmp(host, milliseconds(700));
      if (descr && !descr->empty()) {
        p.Model = p.Name = *descr;
        p.Vendor = vendorFromModel(p.Model);
        p.IdentifiedBy = "snmp";
      }
    }
    // The ZPL query runs on every raw-port host in a deep scan, otherwise only when the model so
    // far looks like a ZPL printer.
    if (deep || SpeaksZPL(p.Model)) {
      auto hi = probes.identify(host, timeout);
      if (hi && !hi->model.empty()) {
        // A name from IPP is kept, but a ZPL answer still marks the printer as zebra and fills DPI
        // if IPP gave none.
        if (p.IdentifiedBy != "ipp") {
          p.Model = p.Name = hi->model;
          p.Vendor = vendorFromModel(p.Model);
          p.IdentifiedBy = "zpl";
        }
        p.Kind = "zebra";
        if (p.DPI == 0) p.DPI = hi->dpi;
      }
    }
    if (p.Kind.empty() && SpeaksZPL(p.Model)) p.Kind = "zebra";
  }
  // Hosts that answered no identification query still get a readable model and name based on which
  // port was open.
  if (p.Model.empty()) {
    if (p.IPP) {
      p.Model = "IPP/AirPrint printer";
      p.Name = "IPP printer @ " + host;
    } else {
      p.Model = "Unknown network printer";
      p.Name = "Printer @ " + host;
    }
  }
  if (p.Kind.empty()) p.Kind = p.IPP ? "ipp" : "unknown";
  return {std::move(p), true};
}

base::Result<std::vector<Printer>> Scan(const Probes& probes, const ScanContext& ctx, nanoseconds timeout, bool deep) {
  timeout = withDefault(timeout);
  auto active = activeIPv4();
  if (!active) return base::fail(active.error());
  // The machine's own address is skipped so it is never listed as a printer.
  const std::string self = ipv4Text(active->ip);

  // The threads are detached, so the state they touch lives in a shared_ptr each one holds a copy
  // of.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    size_t inFlight = 0;
    std::vector<Printer> found;
  };
  auto shared = std::make_shared<Shared>();
  for (const std::string& host : subnetHosts(active->ip, active->mask)) {
    if (host == self) continue;
    // Cancellation stops new hosts from starting; hosts already started are still waited for
    // below.
    if (ctx.cancelled()) break;
    {
      std::unique_lock lock(shared->mu);
      // Blocks until fewer than 256 probes are outstanding, then reserves a slot before the thread
      // starts.
      shared->cv.wait(lock, [&] { return shared->inFlight < kMaxInFlight; });
      ++shared->inFlight;
    }
    // probes is captured by reference; Scan does not return until every thread has released its
    // slot after its last use of it.
    std::thread([shared, &probes, ctx, host, timeout, deep] {
      if (!ctx.cancelled()) {
        Classified c = classify(probes, host, timeout, deep);
        if (c.responded) {
          std::lock_guard lock(shared->mu);
          shared->found.push_back(std::move(c.printer));
        }
      }
      // The slot is released on every path, cancelled ones included, so the final wait always
      // ends.
      std::lock_guard lock(shared->mu);
      --shared->inFlight;
      shared->cv.notify_all();
    }).detach();
  }
  std::unique_lock lock(shared->mu);
  shared->cv.wait(lock, [&] { return shared->inFlight == 0; });
  std::vector<Printer> out = std::move(shared->found);
  sortPrinters(out);
  return out;
}

Cache::Cache(Probes probes) : probes_(std::move(probes)) {}

// Records are copied under the shared lock and sorted after it is released.
std::vector<Printer> Cache::List() const {
  std::vector<Printer> out;
  {
    std::shared_lock lock(mu_);
    out.reserve(printers_.size());
    for (const auto& [id, p] : printers_) out.push_back(p);
  }
  sortPrinters(out);
  return out;
}

std::optional<Printer> Cache::Get(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = printers_.find(id);
  if (it == printers_.end()) return std::nullopt;
  return it->second;
}

// Merging keeps Source "manual" sticky and lets empty text fields and zero DPI or IPP port in the
// new record take the old values, while Online, LastSeen, IP and Port always come from the new
// one; e.g. a rescan that finds no model keeps the model found earlier.
void Cache::Upsert(Printer p) {
  std::unique_lock lock(mu_);
  auto it = printers_.find(p.ID);
  if (it != printers_.end()) {
    const Printer& old = it->second;
    if (old.Source == "manual") p.Source = "manual";
    if (p.Name.empty()) p.Name = old.Name;
    if (p.Model.empty()) p.Model = old.Model;
    if (p.Kind.empty()) p.Kind = old.Kind;
    if (p.Vendor.empty()) p.Vendor = old.Vendor;
    if (p.IdentifiedBy.empty()) p.IdentifiedBy = old.IdentifiedBy;
    if (p.DPI == 0) p.DPI = old.DPI;
    if (p.IPPPort == 0) p.IPPPort = old.IPPPort;
  }
  // The key is copied first because p is moved into the map on the next line.
  const std::string id = p.ID;
  printers_[id] = std::move(p);
}

base::Result<Printer> Cache::AddManual(const std::string& ip, const std::string& name, nanoseconds timeout) {
  auto canonical = canonicalIP(ip);
  if (!canonical) return base::fail(base::format("invalid IP address: %q", ip));
  // Manual adds always probe deeply, so the ZPL query runs even when nothing named the model.
  Classified c = classify(probes_, *canonical, timeout, true);
  Printer p = std::move(c.printer);
  // A host that answered nothing is still stored, as an offline placeholder under its canonical
  // address.
  if (!c.responded) {
    p = Printer{};
    p.Model = "Unknown";
    p.Port = 9100;
    p.Online = false;
    p.Kind = "unknown";
    p.ID = p.IP = *canonical;
  }
  p.Source = "manual";
  p.LastSeen = std::chrono::system_clock::now();
  // A caller-given name wins over any probed name.
  if (!name.empty()) p.Name = name;
  if (p.Name.empty()) p.Name = "Printer @ " + *canonical;
  Upsert(p);
  // Reads back the stored record, which may carry details merged from an earlier entry.
  auto stored = Get(*canonical);
  if (!stored) return base::fail(base::format("printer %s vanished from the cache", *canonical));
  return *stored;
}

base::Result<std::vector<Printer>> Cache::Rescan(const ScanContext& ctx, nanoseconds timeout, bool deep) {
  auto found = Scan(probes_, ctx, timeout, deep);
  if (!found) return base::fail(found.error());
  std::set<std::string> seen;
  for (Printer& p : *found) {
    seen.insert(p.ID);
    Upsert(std::move(p));
  }
  {
    std::unique_lock lock(mu_);
    for (auto& [id, p] : printers_) {
      // Only discovered printers go offline when a scan misses them; manual ones keep their state.
      if (p.Source == "discovered" && !seen.count(id)) p.Online = false;
    }
  }
  return List();
}

}  // namespace fenwa::discovery
