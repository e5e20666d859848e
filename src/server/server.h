// The API server object: the live configuration, the shared collaborators of the handlers, the reach
// tracker, the Rain outcome and the composed request handler (CORS → reach tracking → request logging →
// router). Endpoints register themselves in route groups (one file per group) from routes().
#pragma once
#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "base/json.h"
#include "base/log.h"
#include "config/config.h"
#include "discovery/cache.h"
#include "platform/embedded_files.h"
#include "platform/http_client.h"
#include "platform/http_server.h"
#include "reach/reach.h"
#include "server/router.h"

namespace fenwa::server {

// The Rain compatibility server's start-up outcome, kept for diagnostics.
struct RainCompat {
  bool enabled = false;
  int port = 0;
  bool bound = false;
  bool legacyProxyPresent = false;
  base::json::Ordered toJson() const;
};

// What the handlers need from the rest of the process; tests pass their own.
struct ServerDeps {
  base::LoggerPtr logger;
  const platform::EmbeddedFiles* web = nullptr;
  std::string apiDoc;
  config::Config config;
  platform::HttpClientPtr http;  // outbound HTTP; the platform's client when absent
  discovery::CachePtr cache;     // the network printers; an empty cache when absent
};

class Server {
 public:
  explicit Server(ServerDeps deps);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The composed request handler, for the HTTP server.
  platform::HttpHandler handler();
  void serveHTTP(platform::HttpRequest& r, platform::HttpResponse& w);

  void SetRainCompat(bool enabled, int port, bool bound, bool legacyProxyPresent);
  RainCompat rainCompat() const;
  config::Config currentConfig() const;
  void setConfig(config::Config c);

  // The driverless-printer memory of the network endpoints: host → (answered IPP, when).
  struct IPPSeen {
    bool ipp = false;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<IPPSeen> ippSeen(const std::string& host) const;
  void rememberIPP(const std::string& host, bool ipp);

  const reach::TrackerPtr& tracker() const { return reach_; }
  const base::LoggerPtr& logger() const { return logger_; }
  const platform::EmbeddedFiles& web() const { return *web_; }
  const std::string& apiDoc() const { return apiDoc_; }
  const platform::HttpClientPtr& http() const { return http_; }
  const discovery::CachePtr& cache() const { return cache_; }
  std::chrono::system_clock::time_point startTime() const { return startTime_; }

  // CORS: the Access-Control-Allow-Origin value for a request's Origin under the given list.
  static std::string allowedOrigin(const std::vector<std::string>& corsOrigins, const std::string& origin);

 private:
  void routes();

  mutable std::shared_mutex mu_;  // guards cfg_, ippSeen_, rain_
  config::Config cfg_;
  std::unordered_map<std::string, IPPSeen> ippSeen_;
  RainCompat rain_;

  base::LoggerPtr logger_;
  const platform::EmbeddedFiles* web_;
  std::string apiDoc_;
  platform::HttpClientPtr http_;
  discovery::CachePtr cache_;
  std::chrono::system_clock::time_point startTime_;
  reach::TrackerPtr reach_;
  Router router_;
};

// Route groups: each registers its endpoints on the router. The frame's own endpoints:
void registerFrameRoutes(Server& s, Router& r);

}  // namespace fenwa::server
