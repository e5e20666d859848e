// A network printer as the service knows it (found by a scan or added by hand), and the small rules
// about printer names: which vendor a model text names, whether it speaks ZPL, and the address order.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace fenwa::discovery {

struct Printer {
  std::string ID;  // always equal to IP: the cache key
  std::string Name;
  std::string Model;
  std::string IP;
  int Port = 0;  // 9100 when that port answered
  int DPI = 0;
  bool Online = false;
  std::chrono::system_clock::time_point LastSeen{};
  std::string Source;  // "discovered" or "manual"
  std::string Kind;    // "zebra", "ipp" or "unknown"
  std::string Vendor;
  bool IPP = false;
  int IPPPort = 0;
  std::string IdentifiedBy;  // "ipp", "snmp" or "zpl"

  base::json::Ordered toJson() const;
};

base::json::Ordered toJson(const std::vector<Printer>& printers);

// True when the lower-cased model text contains "zebra", "zdesigner", "ztc" or "zpl".
bool SpeaksZPL(std::string_view model);
std::string vendorFromModel(std::string_view model);
// The IPv4 address (or the IPv4 part of an IPv4-mapped IPv6 address) as a big-endian number; 0 otherwise.
uint32_t ipToUint(std::string_view ip);
// Ascending by address number, then by the address text.
void sortPrinters(std::vector<Printer>& printers);

}  // namespace fenwa::discovery
