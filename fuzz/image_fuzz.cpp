// Feeds arbitrary bytes to the picture decoders and, for what decodes, the whole graphic-field
// conversion. The first byte picks the options (scaling stays small so that inputs, not options, make
// the work).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/image.h"
#include "zplconv/zplconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t knobs = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto decoded = fenwa::platform::decodeImage(bytes);
  if (!decoded) return 0;
  // Large pictures are legitimate but slow to convert; the decoders are what the fuzzer is after.
  if (static_cast<uint64_t>(decoded->image.width) * decoded->image.height > 1u << 20) return 0;
  const int widthDots = (knobs & 0x80) ? (knobs & 0x3F) : 0;
  const bool dither = knobs & 0x40;
  const int threshold = (knobs & 0x0F) * 8;
  (void)fenwa::zplconv::GraphicField(bytes, (knobs & 1) ? "plain" : "acs", threshold, dither, widthDots);
  return 0;
}
