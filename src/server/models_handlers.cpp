#include "server/models_handlers.h"

#include "base/strings.h"
#include "models/models.h"
#include "server/respond.h"
#include "server/server.h"

namespace fenwa::server {

namespace {

// Without a name: the whole library and its vendors. With one: the match (resolution adjusted to the
// name), whether there was one, and a sentence for the operator. An unknown printer is not an error.
// Keys are written in byte order, as every ad-hoc answer is.
void handleModels(const HttpRequest& r, HttpResponse& w) {
  const std::string name(base::trimSpace(r.query("name")));
  base::json::Ordered out;
  if (name.empty()) {
    base::json::Ordered list = base::json::Ordered::array();
    for (const models::Profile& p : models::All()) list.push_back(p.toJson());
    out["models"] = std::move(list);
    out["vendors"] = models::Vendors();
    writeJSON(w, 200, out);
    return;
  }
  const std::optional<models::Profile> match = models::Match(name);
  out["matched"] = match.has_value();
  out["model"] = match ? match->toJson() : base::json::Ordered(nullptr);
  out["query"] = name;
  out["suggestion"] = models::modelSuggestion(match);
  writeJSON(w, 200, out);
}

}  // namespace

void registerModelRoutes(Server&, Router& r) {
  r.add("GET", "/api/models", [](auto& req, auto& w, auto&) { handleModels(req, w); });
}

}  // namespace fenwa::server
