// Feeds arbitrary printer answers to the ~HI and ~HS parsers and the status record's JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "printer/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  fenwa::printer::Status status;
  const fenwa::printer::HostIdentity id = fenwa::printer::parseHI(answer);
  status.model = id.model;
  status.firmware = id.firmware;
  status.dpi = id.dpi;
  status.hostInfo = fenwa::printer::sanitize(answer);
  fenwa::printer::parseHS(answer, status);
  (void)fenwa::base::json::encode(status.toJson());
  return 0;
}
