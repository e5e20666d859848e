// The parts of the outbound HTTP client that every backend shares.
#include "platform/http_client.h"

#include "base/strings.h"

namespace fenwa::platform {

std::string ClientResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (base::equalFold(h.name, name)) return h.value;
  }
  return {};
}

}  // namespace fenwa::platform
