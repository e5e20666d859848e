/*
 * Tests printer discovery against a scripted network: classify's order of identification steps for
 * one host, the Cache's manual add, merge and sorted listing, full subnet rescans with offline
 * marking, subnet host enumeration and interface choice, vendor detection and the printer JSON.
 * ScriptedNet builds a Probes whose callbacks answer from its host map and log every host and step
 * asked, which is how the tests assert what was or was not probed.
 */
#include "discovery/cache.h"

#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "discovery/network.h"

namespace fenwa::discovery {
namespace {

// A scripted network: what each host answers to each identification step, and what was asked.
struct ScriptedHost {
  // Open raw printing port.
  bool raw = false;
  // Any port other than 9100 is answered from this flag.
  bool ipp = false;
  // An empty model makes the IPP probe fail; likewise an empty snmp string times out and an empty
  // hiModel stays silent.
  std::string ippModel;
  int ippDpi = 0;
  std::string snmp;
  std::string hiModel;
  int hiDpi = 0;
};

class ScriptedNet {
 public:
  std::map<std::string, ScriptedHost> hosts;
  // The callbacks capture this, so the ScriptedNet must outlive the Probes it returns; each
  // records its call before answering.
  Probes probes() {
    Probes p;
    p.portOpen = [this](const std::string& h, int port, nanoseconds) {
      record(h, "port" + std::to_string(port));
      auto it = hosts.find(h);
      // 9100 reports the raw flag and any other port the ipp flag; hosts not in the map look
      // closed.
      return it != hosts.end() && (port == 9100 ? it->second.raw : it->second.ipp);
    };
    p.ipp = [this](const std::string& h, nanoseconds) -> base::Result<Probes::IPPAnswer> {
      record(h, "ipp");
      const auto& s = hosts.at(h);
      if (s.ippModel.empty()) return base::fail("no IPP answer");
      return Probes::IPPAnswer{s.ippModel, s.ippDpi};
    };
    p.snmp = [this](const std::string& h, nanoseconds) -> base::Result<std::string> {
      record(h, "snmp");
      const auto& s = hosts.at(h);
      if (s.snmp.empty()) return base::fail("timeout");
      return s.snmp;
    };
    p.identify = [this](const std::string& h, nanoseconds) -> base::Result<Probes::HIAnswer> {
      record(h, "hi");
      const auto& s = hosts.at(h);
      if (s.hiModel.empty()) return base::fail("silent");
      return Probes::HIAnswer{s.hiModel, s.hiDpi};
    };
    return p;
  }
  bool asked(const std::string& h, const std::string& step) {
    std::lock_guard lock(mu_);
    return asked_.count(h + " " + step) > 0;
  }
  std::set<std::string> askedHosts() {
    std::lock_guard lock(mu_);
    std::set<std::string> out;
    // Keeps the part before the first space, giving each distinct host asked for any step.
    for (const auto& a : asked_) out.insert(a.substr(0, a.find(' ')));
    return out;
  }

 private:
  // Every read and write of asked_ goes through mu_.
  void record(const std::string& h, const std::string& step) {
    std::lock_guard lock(mu_);
    asked_.insert(h + " " + step);
  }
  std::mutex mu_;
  std::set<std::string> asked_;
};

// One scripted host per path through classify, checked by what it reports and by which probes it
// skipped.
TEST(Classify, SafestFirstIdentification) {
  ScriptedNet net;
  net.hosts["10.0.0.2"] = {.raw = true, .snmp = "Brother HL-L2350DW series", .hiModel = "should not be asked"};
  net.hosts["10.0.0.3"] = {.raw = true, .ipp = true, .ippModel = "Zebra ZD421", .ippDpi = 203, .hiModel = "ZD421-203dpi", .hiDpi = 300};
  net.hosts["10.0.0.5"] = {.ipp = true};
  net.hosts["10.0.0.6"] = {.raw = true, .snmp = "ZTC ZT230", .hiModel = "ZT230-200dpi", .hiDpi = 203};
  net.hosts["10.0.0.7"] = {.raw = true};
  const Probes probes = net.probes();

  // SNMP names a vendor not known to speak ZPL, so a normal scan sends no ~HI; only the deep scan
  // does, and then ZPL identification wins.
  Classified brother = classify(probes, "10.0.0.2", milliseconds(300), false);
  ASSERT_TRUE(brother.responded);
  EXPECT_FALSE(net.asked("10.0.0.2", "hi")) << "no ~HI to a printer not known to speak ZPL";
  EXPECT_EQ(brother.printer.Kind, "unknown");
  EXPECT_EQ(brother.printer.Vendor, "Brother");
  EXPECT_EQ(brother.printer.IdentifiedBy, "snmp");
  EXPECT_EQ(brother.printer.Port, 9100);
  EXPECT_EQ(classify(probes, "10.0.0.2", milliseconds(300), true).printer.IdentifiedBy, "zpl")
      << "a deep scan asks ~HI";

  // An IPP answer settles identification: SNMP is never asked, and the IPP resolution is kept
  // although the ~HI answer reports another.
  Classified zebra = classify(probes, "10.0.0.3", milliseconds(300), false);
  EXPECT_EQ(zebra.printer.IdentifiedBy, "ipp");
  EXPECT_EQ(zebra.printer.Model, "Zebra ZD421");
  EXPECT_EQ(zebra.printer.Kind, "zebra");
  EXPECT_EQ(zebra.printer.DPI, 203) << "the IPP resolution stays";
  EXPECT_FALSE(net.asked("10.0.0.3", "snmp"));
  EXPECT_TRUE(zebra.printer.IPP);
  EXPECT_EQ(zebra.printer.IPPPort, 631);

  // IPP port open but no answer: generic model and name, and Port 0 because the raw port is
  // closed.
  Classified silentIPP = classify(probes, "10.0.0.5", milliseconds(300), false);
  EXPECT_EQ(silentIPP.printer.Model, "IPP/AirPrint printer");
  EXPECT_EQ(silentIPP.printer.Name, "IPP printer @ 10.0.0.5");
  EXPECT_EQ(silentIPP.printer.Kind, "ipp");
  EXPECT_EQ(silentIPP.printer.Port, 0);

  // SNMP names a ZPL model, so ~HI follows and its model and resolution replace the SNMP ones.
  Classified zt = classify(probes, "10.0.0.6", milliseconds(300), false);
  EXPECT_EQ(zt.printer.IdentifiedBy, "zpl") << "a ZPL answer replaces an SNMP identification";
  EXPECT_EQ(zt.printer.Model, "ZT230-200dpi");
  EXPECT_EQ(zt.printer.DPI, 203);
  EXPECT_EQ(zt.printer.Kind, "zebra");

  Classified unknown = classify(probes, "10.0.0.7", milliseconds(300), false);
  EXPECT_EQ(unknown.printer.Model, "Unknown network printer");
  EXPECT_EQ(unknown.printer.Name, "Printer @ 10.0.0.7");
  EXPECT_EQ(unknown.printer.Kind, "unknown");

  // A host missing from the map has no open port and counts as not responding.
  EXPECT_FALSE(classify(probes, "10.0.0.99", milliseconds(300), false).responded);
}

TEST(Cache, ManualAddMergeAndOfflineMarking) {
  ScriptedNet net;
  Cache cache(net.probes());
  // No host is scripted, so the raw port probe fails; the printer is still stored, offline, with
  // placeholder model and name.
  auto added = cache.AddManual("10.0.0.7", "", milliseconds(300));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->Model, "Unknown");
  EXPECT_EQ(added->Port, 9100);
  EXPECT_FALSE(added->Online);
  EXPECT_EQ(added->Kind, "unknown");
  EXPECT_EQ(added->Source, "manual");
  EXPECT_EQ(added->Name, "Printer @ 10.0.0.7");
  EXPECT_TRUE(net.asked("10.0.0.7", "port9100"));

  // An octet above 255 is rejected, with the input quoted in the message.
  auto bad = cache.AddManual("10.0.0.300", "", milliseconds(300));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid IP address: \"10.0.0.300\"");

  // A later scan result keeps "manual" but brings its own name and model.
  Printer scanned;
  scanned.ID = scanned.IP = "10.0.0.7";
  scanned.Name = scanned.Model = "ZTC ZT230";
  scanned.Source = "discovered";
  scanned.Online = true;
  scanned.Port = 9100;
  // Upsert merges into the stored record: Source stays manual, non-empty incoming fields replace
  // stored ones, and empty ones keep the stored values.
  cache.Upsert(scanned);
  auto got = cache.Get("10.0.0.7");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Source, "manual");
  EXPECT_EQ(got->Name, "ZTC ZT230");
  EXPECT_TRUE(got->Online);
  EXPECT_EQ(got->Kind, "unknown") << "empty fields are kept from the stored record";

  // Manual add of an IPv6 literal stores its canonical text.
  auto v6 = cache.AddManual("::FFFF:10.0.0.8", "Back office", milliseconds(300));
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->IP, "10.0.0.8");
  EXPECT_EQ(v6->Name, "Back office");
}

TEST(Cache, ListIsSortedByAddressAndEmptyIsAnArray) {
  // No probes are needed: the test only upserts and lists.
  Cache cache(Probes{});
  // An empty cache encodes as [] rather than null.
  EXPECT_EQ(base::json::encode(toJson(cache.List())), "[]");
  for (const char* ip : {"10.0.0.10", "10.0.0.9", "9.1.1.1"}) {
    Printer p;
    p.ID = p.IP = ip;
    cache.Upsert(p);
  }
  const auto list = cache.List();
  // Order is numeric by address: as plain text the .10 address would sort before .9 and the one
  // starting with 9 would come last.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].IP, "9.1.1.1");
  EXPECT_EQ(list[1].IP, "10.0.0.9");
  EXPECT_EQ(list[2].IP, "10.0.0.10");
}

TEST(Scan, RescanSkipsTheLocalAddressAndMarksVanishedPrintersOffline) {
  ScriptedNet net;
  net.hosts["10.9.8.20"] = {.raw = true, .snmp = "ZTC ZT411", .hiModel = "ZT411-300dpi", .hiDpi = 300};
  net.hosts["10.9.8.21"] = {.raw = true};
  // FENWA_SCAN_SUBNET gives the local address with its prefix, so the scan covers that /24 and
  // skips the given address itself.
  setenv("FENWA_SCAN_SUBNET", "10.9.8.7/24", 1);
  Cache cache(net.probes());
  auto first = cache.Rescan(ScanContext{}, milliseconds(300), false);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].IP, "10.9.8.20");
  EXPECT_EQ((*first)[0].Kind, "zebra");
  const auto asked = net.askedHosts();
  // The network and broadcast addresses are not probed either.
  EXPECT_EQ(asked.size(), 253u) << "254 hosts less the local address";
  EXPECT_EQ(asked.count("10.9.8.7"), 0u);
  EXPECT_EQ(asked.count("10.9.8.0"), 0u);
  EXPECT_EQ(asked.count("10.9.8.255"), 0u);

  net.hosts.erase("10.9.8.21");
  auto second = cache.Rescan(ScanContext{}, milliseconds(300), false);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 2u);
  EXPECT_TRUE((*second)[0].Online);
  // The vanished host keeps its place in the list, marked offline.
  EXPECT_FALSE((*second)[1].Online) << "a printer missing from a later scan stays, offline";

  // "off" disables scanning: Rescan fails with kScanOff and the cache is untouched.
  setenv("FENWA_SCAN_SUBNET", "off", 1);
  auto off = cache.Rescan(ScanContext{}, milliseconds(300), false);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), kScanOff);
  EXPECT_EQ(cache.List().size(), 2u) << "a failed scan changes nothing";
}

TEST(Network, SubnetHostsAndInterfaceChoice) {
  const uint32_t local = *parseIPv4("192.168.5.77");
  auto mask = [](int prefix) {
    // Prefix 0 is special-cased because shifting a 32-bit value by 32 is undefined.
    const uint32_t m = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    return std::vector<uint8_t>{uint8_t(m >> 24), uint8_t(m >> 16), uint8_t(m >> 8), uint8_t(m)};
  };
  // A /16 is narrowed to the local /24 (254 hosts), while a /20 yields every one of its 4094 hosts
  // from the bottom of its range.
  auto hosts16 = subnetHosts(local, mask(16));
  EXPECT_EQ(hosts16.size(), 254u);
  EXPECT_EQ(hosts16.front(), "192.168.5.1");
  EXPECT_EQ(hosts16.back(), "192.168.5.254");
  auto hosts20 = subnetHosts(local, mask(20));
  EXPECT_EQ(hosts20.size(), 4094u);
  EXPECT_EQ(hosts20.front(), "192.168.0.1");
  // Prefixes 31 and 32, with no room for hosts, also fall back to the local /24; a /30 gives its 2
  // usable hosts.
  EXPECT_EQ(subnetHosts(local, mask(31)).size(), 254u);
  EXPECT_EQ(subnetHosts(local, mask(32)).size(), 254u);
  EXPECT_EQ(subnetHosts(local, {255, 0, 255, 0}).size(), 254u) << "a mask with holes counts as no host bits";
  EXPECT_EQ(subnetHosts(local, mask(30)).size(), 2u);

  // Each entry holds name, up flag, loopback flag, address and mask; the loopback, the down
  // interface and the link-local address are all passed over.
  std::vector<InterfaceAddress> list = {
      {"lo", true, true, {127, 0, 0, 1}, {255, 0, 0, 0}},
      {"eth9", false, false, {10, 1, 1, 1}, {255, 255, 255, 0}},
      {"wlan", true, false, {169, 254, 3, 4}, {255, 255, 0, 0}},
      {"wan", true, false, {8, 8, 4, 4}, {255, 255, 255, 0}},
      {"eth0", true, false, {192, 168, 1, 20}, {255, 255, 255, 0}},
  };
  auto chosen = chooseIPv4(list);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(ipv4Text(chosen->ip), "192.168.1.20") << "a private address wins over an earlier public one";
  // Without the private address the remaining public one is taken; with neither, the error below
  // comes back.
  list.pop_back();
  EXPECT_EQ(ipv4Text(chooseIPv4(list)->ip), "8.8.4.4");
  list.pop_back();
  EXPECT_EQ(chooseIPv4(list).error().message(), "no active non-loopback IPv4 interface found");
}

TEST(Names, VendorsAndZPL) {
  const std::pair<const char*, const char*> vendors[] = {
      {"Rollo X1040", "Rollo"},      {"ZDesigner GK420d", "Zebra"}, {"ZTC ZT230", "Zebra"},
      {"Brother QL-820NWB", "Brother"}, {"DYMO LabelWriter", "Dymo"}, {"MUNBYN ITPP941", "MUNBYN"},
      {"Star TSP143", "Star"},      {"StarPRNT", "StarPRNT"},      {"HP LaserJet Pro", "HP"},
      {"   ", ""},
  };
  // A more specific name beats a shorter one it begins with, and a blank model gives no vendor.
  for (const auto& [model, vendor] : vendors) EXPECT_EQ(vendorFromModel(model), vendor) << model;
  // A model mentioning ZPL counts as speaking it.
  EXPECT_TRUE(SpeaksZPL("Generic ZPL emulation"));
  EXPECT_FALSE(SpeaksZPL("Brother HL-L2350DW"));
}

TEST(Names, PrinterJson) {
  Printer p;
  p.ID = p.IP = "10.0.0.9";
  p.Name = "Zebra";
  p.Model = "ZT230";
  p.Port = 9100;
  p.Source = "discovered";
  p.LastSeen = std::chrono::system_clock::from_time_t(1782302400);
  // TZ is forced to UTC so lastSeen prints with Z; it is cleared afterwards.
  setenv("TZ", "UTC", 1);
  tzset();
  // Keys come out in a fixed order, and false booleans are written, not left out.
  EXPECT_EQ(base::json::encode(p.toJson()),
            R"({"id":"10.0.0.9","name":"Zebra","model":"ZT230","ip":"10.0.0.9","port":9100,"online":false,)"
            R"("lastSeen":"2026-06-24T12:00:00Z","source":"discovered","ipp":false})");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace fenwa::discovery
