// The local IPv4 network the subnet scan covers: the machine's interfaces, the choice of the active
// address, and the hosts of its subnet. FENWA_SCAN_SUBNET replaces the interface choice: "ADDR/PREFIX"
// scans that subnet as if ADDR were this machine's address, "off" turns scanning off.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fenwa::discovery {

// One address of an interface as the operating system lists it.
struct InterfaceAddress {
  std::string interfaceName;
  bool up = false;
  bool loopback = false;
  std::vector<uint8_t> ip;    // 4 or 16 bytes
  std::vector<uint8_t> mask;  // empty when the address carries no mask
};

// The machine's interface addresses, in the system's order.
base::Result<std::vector<InterfaceAddress>> interfaceAddresses();

struct ActiveAddress {
  uint32_t ip = 0;
  std::vector<uint8_t> mask;
};

// Picks the scan address from a list: up, non-loopback, IPv4 (or IPv4-mapped), not link-local; the first
// private one wins, else the first public one.
base::Result<ActiveAddress> chooseIPv4(const std::vector<InterfaceAddress>& addresses);
// The scan address: FENWA_SCAN_SUBNET when set, else the choice among the machine's interfaces.
base::Result<ActiveAddress> activeIPv4();
// Hosts of the subnet in ascending order (network and broadcast excluded); /24 when the mask is unusable
// or larger than 4096 addresses.
std::vector<std::string> subnetHosts(uint32_t ip, const std::vector<uint8_t>& mask);

struct LocalNet {
  std::string address;
  std::string subnet;  // "192.168.1.0/24"
  bool ok = false;
};
LocalNet LocalNetwork();

// Parses a dotted-decimal IPv4 address (or an IPv4-mapped IPv6 one) into a big-endian number.
std::optional<uint32_t> parseIPv4(std::string_view text);
std::string ipv4Text(uint32_t ip);
// The canonical text of an IPv4 or IPv6 address, or nullopt when text is not one.
std::optional<std::string> canonicalIP(std::string_view text);

inline constexpr const char* kNoInterface = "no active non-loopback IPv4 interface found";
inline constexpr const char* kScanOff = "subnet scanning is turned off (FENWA_SCAN_SUBNET=off)";

}  // namespace fenwa::discovery
