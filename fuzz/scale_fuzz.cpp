// Feeds arbitrary bytes to every scale frame decoder, completes what they find and writes it as JSON.
// Short ASCII lines are also matched against the weight pattern as a regular expression, which the
// hand-written matcher must agree with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "base/json.h"
#include "scale/decode.h"

namespace {

using namespace fenwa::scale;

void check(const Decoded& d) {
  if (!d.reading) return;
  Reading r = *d.reading;
  (void)fenwa::base::json::encode(r.toJson());
  r.fill("lb");
  (void)fenwa::base::json::encode(r.toJson());
}

void compareWithRegex(std::string_view line) {
  static const std::regex re(
      R"(([-+])?[ \t\n\f\r]*(\d+(?:\.\d+)?|\.\d+)[ \t\n\f\r]*(POUNDS?|LBS?|KILOGRAMS?|KGS?|OUNCES?|OZS?|GRAMS?|GMS?|G)?\b)",
      std::regex::ECMAScript | std::regex::icase);
  const std::string s(line);
  const auto pairs = weightPairs(s);
  size_t i = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it, ++i) {
    if (i >= pairs.size()) std::abort();
    const auto& m = *it;
    if (pairs[i].start != static_cast<size_t>(m.position(0))) std::abort();
    if (pairs[i].end != static_cast<size_t>(m.position(0) + m.length(0))) std::abort();
  }
  if (i != pairs.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(decodeASCII(bytes));
  check(decodeNCI(bytes));
  check(decodeToledo(bytes));
  check(decodeHIDReport(bytes));
  for (const decoder& d : serialDecoders()) check(d.decode(bytes));

  size_t previousEnd = 0;
  for (const weightPair& p : weightPairs(bytes)) {
    if (p.start < previousEnd || p.end <= p.start || p.end > bytes.size()) std::abort();
    previousEnd = p.end;
  }
  bool ascii = size <= 64;
  for (size_t i = 0; ascii && i < size; ++i) ascii = data[i] < 0x80;
  if (ascii) compareWithRegex(bytes);
  return 0;
}
