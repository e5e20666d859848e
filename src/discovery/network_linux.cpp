// Interface enumeration through getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "base/gofmt.h"
#include "discovery/network.h"

namespace fenwa::discovery {

namespace {
// Copies the address bytes in the network order they hold in the sockaddr, which matches the
// most-significant-first packing in asIPv4. A null pointer or any other address family gives an
// empty vector.
std::vector<uint8_t> bytesOf(const sockaddr* sa) {
  if (sa == nullptr) return {};
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    return {b, b + 4};
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(sa);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin6_addr);
    return {b, b + 16};
  }
  return {};
}
}  // namespace

base::Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return base::fail(base::format("route ip+net: %s", std::strerror(errno)));
  std::vector<InterfaceAddress> out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    auto ip = bytesOf(i->ifa_addr);
    // Entries with no address or a non-IP family, such as link-layer entries, are dropped.
    if (ip.empty()) continue;
    out.push_back({i->ifa_name, (i->ifa_flags & IFF_UP) != 0, (i->ifa_flags & IFF_LOOPBACK) != 0, std::move(ip),
                   bytesOf(i->ifa_netmask)});
  }
  // Each name and address has already been copied into out, so nothing in out refers to the list
  // after it is freed.
  freeifaddrs(list);
  return out;
}

}  // namespace fenwa::discovery
