/*
 * Writes handler answers as one line of compact JSON with the shared content type, wraps error
 * text in the envelope, and tidies base64 image text before decoding it.
 */
#include "server/respond.h"

#include "base/codec.h"
#include "base/strings.h"

namespace fenwa::server {

namespace {
void writeBody(HttpResponse& w, int status, std::string body) {
  w.set("Content-Type", kJSONContentType);
  w.status = status;
  w.body = std::move(body);
  w.body += '\n';
}
}  // namespace

void writeJSON(HttpResponse& w, int status, const base::json::Ordered& value) {
  writeBody(w, status, base::json::encode(value));
}

void writeJSON(HttpResponse& w, int status, const base::json::Value& value) {
  writeBody(w, status, base::json::encode(value));
}

void writeErrorText(HttpResponse& w, int status, std::string_view message) {
  base::json::Ordered j;
  j["error"] = std::string(message);
  writeJSON(w, status, j);
}

base::Result<std::string> decodeBase64Image(std::string_view text) {
  std::string_view s = base::trimSpace(text);
  if (base::hasPrefix(s, "data:")) {
    const size_t at = s.find("base64,");
    // Only the text after "base64," is kept; a data: prefix without that marker is passed to the
    // decoder whole.
    if (at != std::string_view::npos) s.remove_prefix(at + 7);
  }
  std::string compact;
  compact.reserve(s.size());
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  }
  return base::base64Decode(compact);
}

}  // namespace fenwa::server
