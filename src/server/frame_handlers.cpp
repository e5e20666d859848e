// The frame's own endpoints: health, configuration, the API reference and the static console files.
#include "base/strings.h"
#include "base/version.h"
#include "server/respond.h"
#include "server/server.h"

namespace fenwa::server {

namespace {

// Answers 200 with a fixed status and the built-in version, reading no server state.
void handleHealth(const HttpRequest&, HttpResponse& w) {
  base::json::Value j;
  j["status"] = "ok";
  j["version"] = base::kVersion;
  writeJSON(w, 200, j);
}

void handleGetConfig(Server& s, const HttpRequest&, HttpResponse& w) { writeJSON(w, 200, s.currentConfig().toJson()); }

// Starts from the current config and decodes the body onto that copy, saves it, then reloads from
// storage and installs the loaded copy, so the server and the response hold what Load returned. A
// failed decode or save leaves the running config unchanged.
void handleSetConfig(Server& s, const HttpRequest& r, HttpResponse& w) {
  config::Config next = s.currentConfig();
  const int previousPort = next.port;
  if (auto st = decodeJSON(r, next, "config.Config"); !st) {
    writeError(w, 400, "invalid JSON body: %v", st.error());
    return;
  }
  if (auto st = config::Save(next); !st) {
    writeError(w, 500, "could not save config: %v", st.error());
    return;
  }
  config::Config loaded = config::Load().config;
  s.setConfig(loaded);
  // Keys in byte order ("config" < "note"); the record keeps its own field order.
  base::json::Ordered out;
  out["config"] = loaded.toJson();
  // The note is added only when the stored port differs from the one in force before the request.
  if (loaded.port != previousPort) out["note"] = "port change takes effect after the app is restarted";
  writeJSON(w, 200, out);
}

// The first matching suffix wins and matching is case-sensitive, so "LOGO.PNG" is sent as
// application/octet-stream.
std::string_view contentTypeFor(std::string_view name) {
  struct Entry {
    const char* ext;
    const char* type;
  };
  static const Entry table[] = {
      {".html", "text/html; charset=utf-8"},       {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},         {".md", "text/markdown; charset=utf-8"},
      {".json", "application/json"},               {".svg", "image/svg+xml"},
      {".png", "image/png"},                       {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Entry& e : table) {
    if (base::hasSuffix(name, e.ext)) return e.type;
  }
  return "application/octet-stream";
}

// A missing docs.html answers 500, not 404, because the route itself exists.
void handleDocs(Server& s, const HttpRequest&, HttpResponse& w) {
  auto page = s.web().read("docs.html");
  if (!page) {
    writeError(w, 500, "docs page unavailable: %v", "open docs.html: file does not exist");
    return;
  }
  w.set("Content-Type", "text/html; charset=utf-8");
  w.status = 200;
  w.body = std::string(*page);
}

void handleDocsRaw(Server& s, const HttpRequest&, HttpResponse& w) {
  w.set("Content-Type", "text/markdown; charset=utf-8");
  w.status = 200;
  w.body = s.apiDoc();
}

// Maps "/" to index.html, answers 404 for any path with a ".." segment in the middle or at the
// end, drops the leading slash and serves the file with a type chosen by its extension; a file
// that cannot be read is also 404.
void serveStatic(Server& s, const HttpRequest& r, HttpResponse& w) {
  std::string name = r.path;
  if (name.empty() || name == "/") name = "/index.html";
  if (name.find("/../") != std::string::npos || base::hasSuffix(name, "/..")) {
    writeNotFound(w);
    return;
  }
  name.erase(0, 1);
  auto file = s.web().read(name);
  if (!file) {
    writeNotFound(w);
    return;
  }
  w.set("Content-Type", std::string(contentTypeFor(name)));
  w.status = 200;
  w.body = std::string(*file);
}

}  // namespace

void registerFrameRoutes(Server& s, Router& r) {
  r.add("GET", "/api/health", [](auto& req, auto& w, auto&) { handleHealth(req, w); });
  r.add("GET", "/api/config", [&s](auto& req, auto& w, auto&) { handleGetConfig(s, req, w); });
  r.add("POST", "/api/config", [&s](auto& req, auto& w, auto&) { handleSetConfig(s, req, w); });
  r.add("GET", "/docs", [&s](auto& req, auto& w, auto&) { handleDocs(s, req, w); });
  r.add("GET", "/docs/API.md", [&s](auto& req, auto& w, auto&) { handleDocsRaw(s, req, w); });
  // Every GET that matches none of the routes above falls through to the static files.
  r.fallback({"GET"}, [&s](auto& req, auto& w, auto&) { serveStatic(s, req, w); });
}

}  // namespace fenwa::server
