// Interface enumeration on Windows arrives with the Windows integration work; until then scans fail
// plainly rather than scanning nothing silently.
#include "discovery/network.h"

namespace fenwa::discovery {

base::Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  return base::fail("network interface enumeration is not available in this build");
}

}  // namespace fenwa::discovery
