// The JSON conventions every handler of the local API shares: answers, the error envelope
// {"error": message}, body decoding onto a pre-filled record within 17 MiB, and the base64 image reader.
#pragma once
#include <string>
#include <string_view>

#include "base/gofmt.h"
#include "base/json.h"
#include "platform/http_server.h"

namespace fenwa::server {

using platform::HttpRequest;
using platform::HttpResponse;

inline constexpr size_t kMaxJSONBody = 17825792;  // 17 MiB
inline constexpr const char* kJSONContentType = "application/json; charset=utf-8";

// Writes value as compact JSON and a line feed with the JSON content type.
void writeJSON(HttpResponse& w, int status, const base::json::Ordered& value);
void writeJSON(HttpResponse& w, int status, const base::json::Value& value);
// Writes {"error": message}.
void writeErrorText(HttpResponse& w, int status, std::string_view message);
template <class... A>
void writeError(HttpResponse& w, int status, std::string_view fmt, const A&... args) {
  writeErrorText(w, status, base::format(fmt, args...));
}

// Reads the body (at most 17 MiB) and decodes its first JSON value onto record; an empty body is success.
template <base::json::Decodable T>
base::Status decodeJSON(const HttpRequest& r, T& record, std::string_view typeName = "request") {
  auto body = r.bodyWithin(kMaxJSONBody);
  if (!body) return base::fail(body.error());
  return base::json::decode(*body, record, typeName);
}

// Reads a base64 image: trims white space, drops a "data:...base64," prefix, removes blanks, tabs and
// line breaks, then decodes the standard alphabet with padding.
base::Result<std::string> decodeBase64Image(std::string_view text);

}  // namespace fenwa::server
