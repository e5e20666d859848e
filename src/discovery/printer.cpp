/*
 * Produces the JSON form of printers, applies the rules that read model text, and orders printers
 * by address. Printer::toJson leaves out zero and empty optional fields, and the list form maps
 * each printer through it. sortPrinters orders by number through ipToUint and breaks ties on the
 * address text.
 */
#include "discovery/printer.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"
#include "discovery/network.h"

namespace fenwa::discovery {

base::json::Ordered Printer::toJson() const {
  base::json::Ordered j;
  j["id"] = ID;
  j["name"] = Name;
  j["model"] = Model;
  j["ip"] = IP;
  j["port"] = Port;
  if (DPI != 0) j["dpi"] = DPI;
  j["online"] = Online;
  // A zero time point is written as the fixed year-one timestamp instead of being formatted.
  j["lastSeen"] = LastSeen == std::chrono::system_clock::time_point{} ? std::string("0001-01-01T00:00:00Z")
                                                                     : base::formatRFC3339(LastSeen, true);
  j["source"] = Source;
  if (!Kind.empty()) j["kind"] = Kind;
  if (!Vendor.empty()) j["vendor"] = Vendor;
  j["ipp"] = IPP;
  if (IPPPort != 0) j["ippPort"] = IPPPort;
  if (!IdentifiedBy.empty()) j["identifiedBy"] = IdentifiedBy;
  return j;
}

base::json::Ordered toJson(const std::vector<Printer>& printers) {
  base::json::Ordered list = base::json::Ordered::array();
  for (const auto& p : printers) list.push_back(p.toJson());
  return list;
}

bool SpeaksZPL(std::string_view model) {
  const std::string m = base::toLowerASCII(model);
  for (const char* word : {"zebra", "zdesigner", "ztc", "zpl"}) {
    if (m.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string vendorFromModel(std::string_view model) {
  const std::string m = base::toLowerASCII(model);
  auto has = [&](const char* w) { return m.find(w) != std::string::npos; };
  // The order of the checks matters: "rollo" is tested before the Zebra words, so a model text
  // that contains both is reported as Rollo.
  if (has("rollo")) return "Rollo";
  if (has("zebra") || has("zdesigner") || has("ztc")) return "Zebra";
  if (has("brother")) return "Brother";
  if (has("dymo")) return "Dymo";
  if (has("munbyn")) return "MUNBYN";
  // The trailing blank requires another word after "star", so "starline" on its own does not
  // match.
  if (has("star ")) return "Star";
  const auto words = base::fields(model);
  // Otherwise the first whitespace-separated word is returned in its original case; "Acme LP-2
  // Label" gives "Acme".
  return words.empty() ? std::string() : words.front();
}

uint32_t ipToUint(std::string_view ip) {
  auto v4 = parseIPv4(ip);
  return v4 ? *v4 : 0;
}

void sortPrinters(std::vector<Printer>& printers) {
  // Every address that is not IPv4 maps to 0, so those printers sort first and are ordered among
  // themselves by text. The stable sort keeps printers with identical IP text in their input
  // order.
  std::stable_sort(printers.begin(), printers.end(), [](const Printer& a, const Printer& b) {
    const uint32_t x = ipToUint(a.IP), y = ipToUint(b.IP);
    if (x != y) return x < y;
    return a.IP < b.IP;
  });
}

}  // namespace fenwa::discovery
