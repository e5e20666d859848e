/*
 * Dispatches requests by splitting the path into segments and trying the registered patterns in
 * the order add was called. The first route that matches both path and method handles the request,
 * and a GET route also answers HEAD. Routes that matched the path under other methods build an
 * Allow list for a 405. Only a path that no route matches reaches the fallback, and without a
 * fallback the answer is 404.
 */
#include "server/router.h"

#include <algorithm>

#include "base/strings.h"

namespace fenwa::server {

namespace {
std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> parts = base::split(path, "/");
  // Drops the empty piece before a leading slash, so "/printers/7" and "printers/7" give the same
  // segments.
  if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());
  return parts;
}

// Adds a method only once, and adds HEAD with each GET because serve lets GET routes answer HEAD;
// GET and POST routes on one path give "GET, HEAD, POST".
void addAllowed(std::vector<std::string>& allowed, const std::string& method) {
  auto addOne = [&](const std::string& m) {
    if (std::find(allowed.begin(), allowed.end(), m) == allowed.end()) allowed.push_back(m);
  };
  addOne(method);
  if (method == "GET") addOne("HEAD");
}
}  // namespace

void Router::add(std::string method, std::string pattern, RouteHandler handler) {
  routes_.push_back({std::move(method), segmentsOf(pattern), std::move(handler)});
}

void Router::fallback(std::vector<std::string> methods, RouteHandler handler) {
  fallbackMethods_ = std::move(methods);
  fallback_ = std::move(handler);
}

bool Router::match(const Route& route, const std::vector<std::string>& segments, PathParams& params) {
  if (route.segments.size() != segments.size()) return false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& want = route.segments[i];
    if (want.size() >= 2 && want.front() == '{' && want.back() == '}') {
      // A placeholder refuses an empty segment; captures made before a failure stay in params, so
      // serve passes each route a fresh map.
      if (segments[i].empty()) return false;
      params[want.substr(1, want.size() - 2)] = segments[i];
    } else if (want != segments[i]) {
      return false;
    }
  }
  return true;
}

void Router::serve(const platform::HttpRequest& r, platform::HttpResponse& w) const {
  const std::vector<std::string> segments = segmentsOf(r.path);
  std::vector<std::string> allowed;
  for (const Route& route : routes_) {
    PathParams params;
    if (!match(route, segments, params)) continue;
    if (route.method == r.method || (route.method == "GET" && r.method == "HEAD")) {
      route.handler(r, w, params);
      return;
    }
    // The path matched but the method did not, so the method is recorded for Allow and the search
    // goes on, since a later route may take this method.
    addAllowed(allowed, route.method);
  }
  if (!allowed.empty()) {
    writeMethodNotAllowed(w, allowed);
    return;
  }
  // Reached only when no route matched the path at all; a method outside fallbackMethods gets a
  // 405 listing those methods.
  if (fallback_) {
    for (const std::string& m : fallbackMethods_) {
      if (m == r.method || (m == "GET" && r.method == "HEAD")) {
        fallback_(r, w, {});
        return;
      }
    }
    std::vector<std::string> fallbackAllowed;
    for (const std::string& m : fallbackMethods_) addAllowed(fallbackAllowed, m);
    writeMethodNotAllowed(w, fallbackAllowed);
    return;
  }
  writeNotFound(w);
}

void writeNotFound(platform::HttpResponse& w) {
  w.status = 404;
  w.set("Content-Type", "text/plain; charset=utf-8");
  w.set("X-Content-Type-Options", "nosniff");
  w.body = "404 page not found\n";
}

void writeMethodNotAllowed(platform::HttpResponse& w, const std::vector<std::string>& allowed) {
  w.status = 405;
  w.set("Allow", base::join(allowed, ", "));
  w.set("Content-Type", "text/plain; charset=utf-8");
  w.set("X-Content-Type-Options", "nosniff");
  w.body = "Method Not Allowed\n";
}

}  // namespace fenwa::server
