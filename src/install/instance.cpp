/*
 * Checks whether a running instance of this service is listening on a local port by calling its
 * health endpoint over loopback. decodeFields names the two fields that base::json::decode reads
 * into Health. The body has to parse as a JSON object first, and only then is it decoded.
 */
#include "install/instance.h"

#include "base/gofmt.h"
#include "base/json.h"

namespace fenwa::install {

namespace {
struct Health {
  std::string status;
  std::string version;
};
void decodeFields(base::json::ObjectDecoder& d, Health& h) {
  d.field("status", h.status);
  d.field("version", h.version);
}
}  // namespace

bool InstanceResponding(int port, const platform::HttpClientPtr& client) {
  platform::ClientRequest req;
  req.url = base::format("http://127.0.0.1:%d/api/health", port);
  req.timeout = std::chrono::milliseconds(900);
  req.maxResponseBytes = 1 << 20;
  // Any redirect counts as a failure, because the answer must come from the health URL itself.
  req.followRedirects = false;
  auto res = client->send(req);
  // A transport error and any non-200 status both mean that no instance is there.
  if (!res || res->status != 200) return false;
  Health h;
  auto parsed = base::json::parseFirst(res->body);
  // The first JSON value in the body must exist and be an object before the full decode runs, so
  // an array, a scalar or an empty body returns false.
  if (!parsed || !parsed->has_value() || !(*parsed)->is_object()) return false;
  if (!base::json::decode(res->body, h, "install.health")) return false;
  return h.status == "ok" && !h.version.empty();
}

}  // namespace fenwa::install
