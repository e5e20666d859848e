// Method-and-path routing for the local API. Patterns are literal paths whose segments may be "{name}"
// (one path segment); a GET route also answers HEAD. A path that has routes but none for the method is
// answered 405 with an Allow header; a path with no route at all falls to the fallback (the static files).
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/http_server.h"

namespace fenwa::server {

// Path parameters of the matched route ("{id}" → value).
using PathParams = std::map<std::string, std::string>;
using RouteHandler = std::function<void(const platform::HttpRequest&, platform::HttpResponse&, const PathParams&)>;

class Router {
 public:
  void add(std::string method, std::string pattern, RouteHandler handler);
  // The handler for paths no route matches (any method). When unset such paths are 404.
  void fallback(std::vector<std::string> methods, RouteHandler handler);
  void serve(const platform::HttpRequest& r, platform::HttpResponse& w) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  static bool match(const Route& route, const std::vector<std::string>& segments, PathParams& params);
  std::vector<Route> routes_;
  std::vector<std::string> fallbackMethods_;
  RouteHandler fallback_;
};

void writeNotFound(platform::HttpResponse& w);
void writeMethodNotAllowed(platform::HttpResponse& w, const std::vector<std::string>& allowed);

}  // namespace fenwa::server
