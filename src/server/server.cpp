/*
 * Holds the live configuration, the per-host IPP memory and the Rain outcome behind one
 * reader-writer lock. It wraps the router with CORS headers, reach recording and a timed log line
 * for each request. The constructor fills absent dependencies with defaults, then registers every
 * route group. Readers take the shared lock and return copies, while SetRainCompat, setConfig and
 * rememberIPP take it exclusively.
 */
#include "server/server.h"

#include <mutex>

#include "base/strings.h"
#include "server/network_handlers.h"
#include "server/ipp_handlers.h"
#include "server/models_handlers.h"

namespace fenwa::server {

base::json::Ordered RainCompat::toJson() const {
  base::json::Ordered j;
  j["enabled"] = enabled;
  if (port != 0) j["port"] = port;
  j["bound"] = bound;
  j["legacyProxyPresent"] = legacyProxyPresent;
  return j;
}

Server::Server(ServerDeps deps)
    : cfg_(std::move(deps.config)),
      logger_(deps.logger ? deps.logger : base::stderrLogger()),
      web_(deps.web),
      apiDoc_(std::move(deps.apiDoc)),
      http_(deps.http ? deps.http : platform::defaultHttpClient()),
      cache_(deps.cache ? deps.cache : std::make_shared<discovery::Cache>()),
      startTime_(std::chrono::system_clock::now()),
      reach_(std::make_shared<reach::Tracker>()) {
  static const platform::EmbeddedFiles empty;
  if (web_ == nullptr) web_ = &empty;
  // Runs in the body, after all members are initialised; the group order here is the order in
  // which Router tries their routes.
  routes();
}

void Server::routes() {
  registerFrameRoutes(*this, router_);
  registerModelRoutes(*this, router_);
  registerIPPRoutes(*this, router_);
  registerNetworkRoutes(*this, router_);
}

platform::HttpHandler Server::handler() {
  // Captures this, so the Server must outlive whatever calls the returned handler.
  return [this](platform::HttpRequest& r, platform::HttpResponse& w) { serveHTTP(r, w); };
}

std::string Server::allowedOrigin(const std::vector<std::string>& corsOrigins, const std::string& origin) {
  for (const std::string& entry : corsOrigins) {
    if (entry == "*") return "*";
    if (!origin.empty() && base::equalFold(entry, origin)) return origin;
  }
  // With no match the result is the first entry, and an empty list allows any origin.
  return corsOrigins.empty() ? "*" : corsOrigins.front();
}

void Server::serveHTTP(platform::HttpRequest& r, platform::HttpResponse& w) {
  // CORS, on every answer.
  const std::string origin = r.header("Origin");
  std::vector<std::string> origins;
  {
    std::shared_lock lock(mu_);
    // Copied under the shared lock so setConfig may run while this request is served.
    origins = cfg_.corsOrigins;
  }
  w.set("Access-Control-Allow-Origin", allowedOrigin(origins, origin));
  w.add("Vary", "Origin");
  w.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  w.set("Access-Control-Allow-Headers", "Content-Type");
  w.set("Access-Control-Max-Age", "600");
  // A preflight is answered 204 with the CORS headers alone, without routing, a reach record or a
  // log line.
  if (r.method == "OPTIONS") {
    w.status = 204;
    return;
  }
  reach_->Record("api", origin);
  const auto started = std::chrono::steady_clock::now();
  router_.serve(r, w);
  const auto elapsed = base::roundDuration(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1));
  logger_->logf("%s %s -> %d (%s)", r.method, r.path, w.status, base::formatDuration(elapsed));
}

void Server::SetRainCompat(bool enabled, int port, bool bound, bool legacyProxyPresent) {
  std::unique_lock lock(mu_);
  rain_ = {enabled, port, bound, legacyProxyPresent};
}

RainCompat Server::rainCompat() const {
  std::shared_lock lock(mu_);
  return rain_;
}

config::Config Server::currentConfig() const {
  std::shared_lock lock(mu_);
  return cfg_;
}

void Server::setConfig(config::Config c) {
  std::unique_lock lock(mu_);
  cfg_ = std::move(c);
}

std::optional<Server::IPPSeen> Server::ippSeen(const std::string& host) const {
  std::shared_lock lock(mu_);
  auto it = ippSeen_.find(host);
  if (it == ippSeen_.end()) return std::nullopt;
  return it->second;
}

void Server::rememberIPP(const std::string& host, bool ipp) {
  std::unique_lock lock(mu_);
  ippSeen_[host] = {ipp, std::chrono::steady_clock::now()};
}

}  // namespace fenwa::server
