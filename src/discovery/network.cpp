/*
 * Converts IPv4 addresses between raw bytes, text and 32-bit big-endian numbers, and works out
 * which hosts a scan covers. activeIPv4 takes FENWA_SCAN_SUBNET when it is set; otherwise it asks
 * interfaceAddresses for the machine's addresses and lets chooseIPv4 pick one. subnetHosts and
 * LocalNetwork turn that address and mask into a host list or a summary text, and both use a /24
 * mask when the mask cannot be read. Keeping every address and mask as a uint32_t makes a network
 * address a plain bitwise AND.
 */
#include "discovery/network.h"

#include <boost/asio/ip/address.hpp>

#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/fs.h"

namespace fenwa::discovery {

namespace {

std::optional<uint32_t> asIPv4(const std::vector<uint8_t>& ip) {
  if (ip.size() == 4) return (uint32_t(ip[0]) << 24) | (uint32_t(ip[1]) << 16) | (uint32_t(ip[2]) << 8) | ip[3];
  if (ip.size() == 16) {
    for (int i = 0; i < 10; ++i) {
      if (ip[i] != 0) return std::nullopt;
    }
    if (ip[10] != 0xFF || ip[11] != 0xFF) return std::nullopt;
    return (uint32_t(ip[12]) << 24) | (uint32_t(ip[13]) << 16) | (uint32_t(ip[14]) << 8) | ip[15];
  }
  return std::nullopt;
}

bool isPrivate(uint32_t ip) {
  return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1u) || (ip >> 16) == ((192u << 8) | 168u);
}

// Leading one bits of a 4-byte mask, or -1 when the mask is not a contiguous prefix.
int prefixLength(uint32_t mask) {
  int ones = 0;
  while (ones < 32 && (mask & (0x80000000u >> ones))) ++ones;
  const uint32_t expected = ones == 0 ? 0 : (0xFFFFFFFFu << (32 - ones));
  return mask == expected ? ones : -1;
}

std::optional<uint32_t> maskBits(const std::vector<uint8_t>& mask) {
  if (mask.size() == 4) return asIPv4(mask);
  // For a 16-byte mask only the last four bytes are used, which are the bits that cover the IPv4
  // part of a mapped address.
  if (mask.size() == 16) return (uint32_t(mask[12]) << 24) | (uint32_t(mask[13]) << 16) | (uint32_t(mask[14]) << 8) | mask[15];
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> parseIPv4(std::string_view text) {
  boost::system::error_code ec;
  const auto addr = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  // Plain IPv6 addresses, other than IPv4-mapped ones, give nullopt.
  if (addr.is_v4()) return addr.to_v4().to_uint();
  if (addr.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6()).to_uint();
  }
  return std::nullopt;
}

std::string ipv4Text(uint32_t ip) {
  return base::format("%d.%d.%d.%d", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

std::optional<std::string> canonicalIP(std::string_view text) {
  boost::system::error_code ec;
  const auto addr = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6()).to_string();
  }
  if (addr.is_v6() && addr.to_v6().scope_id() != 0) return std::nullopt;
  return addr.to_string();
}

base::Result<ActiveAddress> chooseIPv4(const std::vector<InterfaceAddress>& addresses) {
  std::optional<ActiveAddress> publicOne;
  // Returns as soon as it meets a private address. A public address is only remembered, so a
  // private address later in the list still wins over it. Entries with no mask, 127/8 addresses
  // and 169.254/16 addresses are skipped.
  for (const auto& a : addresses) {
    if (!a.up || a.loopback || a.mask.empty()) continue;
    auto ip = asIPv4(a.ip);
    if (!ip) continue;
    if ((*ip >> 24) == 127) continue;
    if ((*ip >> 16) == ((169u << 8) | 254u)) continue;
    if (isPrivate(*ip)) return ActiveAddress{*ip, a.mask};
    if (!publicOne) publicOne = ActiveAddress{*ip, a.mask};
  }
  if (publicOne) return *publicOne;
  return base::fail(kNoInterface);
}

base::Result<ActiveAddress> activeIPv4() {
  const std::string override = platform::getEnv("FENWA_SCAN_SUBNET");
  if (!override.empty()) {
    if (override == "off") return base::fail(kScanOff);
    const size_t slash = override.find('/');
    long long prefix = -1;
    // With no slash, substr(0, npos) takes the whole text, and the slash == npos test below
    // rejects it.
    auto ip = parseIPv4(override.substr(0, slash));
    if (slash == std::string::npos || !ip || !base::parseInt(override.substr(slash + 1), prefix) || prefix < 0 ||
        prefix > 32) {
      return base::fail(base::format("FENWA_SCAN_SUBNET=%q is not ADDR/PREFIX or off", override));
    }
    // Prefix 0 is handled on its own because a shift by 32 is undefined. /23 gives 0xFFFFFE00.
    const uint32_t mask = prefix == 0 ? 0 : (0xFFFFFFFFu << (32 - prefix));
    return ActiveAddress{*ip, {uint8_t(mask >> 24), uint8_t(mask >> 16), uint8_t(mask >> 8), uint8_t(mask)}};
  }
  auto list = interfaceAddresses();
  if (!list) return base::fail(list.error());
  return chooseIPv4(*list);
}

std::vector<std::string> subnetHosts(uint32_t ip, const std::vector<uint8_t>& mask) {
  // A missing or unreadable mask is treated as /24.
  uint32_t m = 0xFFFFFF00u;
  if (auto bits = maskBits(mask)) m = *bits;
  const int prefix = prefixLength(m);
  int hostBits = prefix < 0 ? 0 : 32 - prefix;
  if (hostBits <= 1 || hostBits > 12) {
    hostBits = 8;
    m = 0xFFFFFF00u;
  }
  const uint32_t network = ip & m;
  const uint32_t count = 1u << hostBits;
  std::vector<std::string> hosts;
  hosts.reserve(count - 2);
  // Leaves out offset 0 (the network address) and count - 1 (the broadcast address). A /22 gives
  // count 1024 and 1022 hosts.
  for (uint32_t i = 1; i + 1 < count; ++i) hosts.push_back(ipv4Text(network + i));
  return hosts;
}

LocalNet LocalNetwork() {
  auto a = activeIPv4();
  // If no address can be chosen, the default LocalNet is returned with ok false.
  if (!a) return {};
  const uint32_t m = maskBits(a->mask).value_or(0xFFFFFF00u);
  const int prefix = prefixLength(m);
  // Reports the mask's own prefix, without the /24 fallback that subnetHosts applies to large
  // ranges. A mask with a gap is shown as /0.
  return {ipv4Text(a->ip), base::format("%s/%d", ipv4Text(a->ip & m), prefix < 0 ? 0 : prefix), true};
}

}  // namespace fenwa::discovery
