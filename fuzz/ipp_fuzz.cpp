// Decodes arbitrary bytes as an IPP message (what a printer or anything on port 631 may answer); what
// decodes is encoded and decoded again and must come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipp/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = fenwa::ipp::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  for (const auto& g : m->groups) {
    for (const auto& a : g.attributes) (void)a.text();
  }
  auto wire = fenwa::ipp::encode(*m);
  if (!wire) std::abort();  // whatever decodes must encode again
  auto again = fenwa::ipp::decode(*wire);
  if (!again || again->groups != m->groups) std::abort();
  return 0;
}
