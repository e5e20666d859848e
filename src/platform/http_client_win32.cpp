// Windows backend of HttpClient. WinHTTP comes with the Windows integration work; until then every
// request fails with a clear message instead of pretending to succeed.
#include "base/strings.h"
#include "platform/http_client.h"

namespace fenwa::platform {

namespace {
class UnavailableClient final : public HttpClient {
 public:
  base::Result<ClientResponse> send(const ClientRequest&) override {
    return base::fail("outbound HTTP is not available in this build");
  }
};
}  // namespace

HttpClientPtr defaultHttpClient() {
  static HttpClientPtr client = std::make_shared<UnavailableClient>();
  return client;
}

}  // namespace fenwa::platform
