// Feeds arbitrary bytes to the JSON body decoder used by every handler.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"

namespace {
// Covers an int, a string, a string list, a bool and a double, so each of these field decoders is
// reached.
struct Body {
  int port = 0;
  std::string name;
  std::vector<std::string> list;
  bool flag = false;
  double number = 0;
};
void decodeFields(fenwa::base::json::ObjectDecoder& d, Body& b) {
  d.field("port", b.port);
  d.field("name", b.name);
  d.field("list", b.list);
  d.field("flag", b.flag);
  d.field("number", b.number);
}
}  // namespace

// The decode result is ignored; name is then encoded whatever decoding left in it, default or
// partly filled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Body b;
  (void)fenwa::base::json::decode(std::string_view(reinterpret_cast<const char*>(data), size), b, "Body");
  (void)fenwa::base::json::encode(fenwa::base::json::Ordered(b.name));
  return 0;
}
