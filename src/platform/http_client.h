// Outbound HTTP(S): one interface, with libcurl here and WinHTTP on Windows behind it. Used for IPP
// (HTTP POST of application/ipp), the single-instance probe, the update manifest and download, and the
// diagnostics callback and internet probes. TLS verifies certificates against the platform's store.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/http_server.h"

namespace fenwa::platform {

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // The whole exchange must finish within this time (connect, send, receive).
  std::chrono::milliseconds timeout{30000};
  // Stop reading the answer after this many bytes and fail.
  size_t maxResponseBytes = 256u << 20;
  bool followRedirects = true;
  // Accept any TLS certificate (driverless printers on the LAN carry self-signed ones).
  bool insecureTLS = false;
};

struct ClientResponse {
  int status = 0;
  std::vector<Header> headers;
  std::string body;
  std::string header(std::string_view name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Fails on transport problems only; any HTTP status is a response.
  virtual base::Result<ClientResponse> send(const ClientRequest& request) = 0;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;

// The platform's client.
HttpClientPtr defaultHttpClient();

}  // namespace fenwa::platform
