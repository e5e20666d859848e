// Feeds arbitrary text to the drawer's hexadecimal reader; what it accepts must come back unchanged
// through Hex and ParseHex again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drawer/drawer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = fenwa::drawer::ParseHex(text);
  if (!bytes) return 0;
  auto again = fenwa::drawer::ParseHex(fenwa::drawer::Hex(*bytes));
  if (!again || *again != *bytes) std::abort();
  return 0;
}
