// Feeds arbitrary bytes to the SNMP response reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "snmp/snmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fenwa::snmp::parseSysDescr(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
