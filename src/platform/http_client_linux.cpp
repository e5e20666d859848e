// libcurl backend of HttpClient.
#include <curl/curl.h>

#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/http_client.h"

namespace fenwa::platform {

namespace {

// One Sink serves both callbacks of a single transfer. It points at the response being filled,
// holds the byte limit, and records in overflow that onBody stopped the transfer.
struct Sink {
  ClientResponse* response;
  size_t limit;
  bool overflow = false;
};

// Returning fewer bytes than were delivered makes libcurl abort with a write error. Example: with
// a limit of 10, a body of 8 and a chunk of 4, 12 > 10, so the chunk is dropped and overflow is
// set.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->response->body.size() + n > sink->limit) {
    sink->overflow = true;
    return 0;
  }
  sink->response->body.append(data, n);
  return n;
}

// libcurl delivers one header line per call. Lines without a colon, such as the blank line at the
// end of the headers, are skipped. Each status line clears the list, so only the final response's
// headers remain.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (base::hasPrefix(line, "HTTP/")) {
    sink->response->headers.clear();  // a new response (after a redirect or 100 Continue)
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    sink->response->headers.push_back({std::string(base::trimSpace(line.substr(0, colon))),
                                       std::string(base::trimSpace(line.substr(colon + 1)))});
  }
  return n;
}

class CurlClient final : public HttpClient {
 public:
  CurlClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  base::Result<ClientResponse> send(const ClientRequest& request) override {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return base::fail("http client: cannot initialise libcurl");
    ClientResponse response;
    Sink sink{&response, request.maxResponseBytes};
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, (h.name + ": " + h.value).c_str());
    // An empty "Expect:" header stops libcurl from adding "Expect: 100-continue" to requests with
    // a body, so it does not wait for an interim reply.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals to enforce timeouts; signals are process-wide and
    // unreliable when several threads send at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    // "*" bypasses every proxy, including any named in the environment, so LAN printers are
    // reached directly.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (request.insecureTLS) {
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (request.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      // libcurl reads the body from request.body without copying it, so the string must stay
      // unchanged until curl_easy_perform returns.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(curl);
    // Read before cleanup, while the handle still exists; it stays 0 when no response arrived.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Overflow is checked before rc because an aborted write also makes rc an error. Without this
    // order, the size limit would be reported as a generic write failure.
    if (sink.overflow) return base::fail(base::format("%s %q: response larger than %d bytes", request.method, request.url, request.maxResponseBytes));
    if (rc != CURLE_OK) {
      const std::string detail = errbuf[0] != 0 ? std::string(errbuf) : curl_easy_strerror(rc);
      base::Error e(base::format("%s %q: %s", request.method, request.url, detail));
      e.withCode(static_cast<int>(rc));
      return base::fail(e);
    }
    response.status = static_cast<int>(status);
    return response;
  }
};

}  // namespace

HttpClientPtr defaultHttpClient() {
  // A single shared client is created on the first call, and that is when curl_global_init runs in
  // its constructor.
  static HttpClientPtr client = std::make_shared<CurlClient>();
  return client;
}

}  // namespace fenwa::platform
