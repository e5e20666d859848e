// A small HTTP/1.1 server for the loopback listeners (the API, the Rain and the Dresko servers).
// Every connection is served on its own thread (at most maxConnections at once); the handler sees the
// whole request with its body read, and fills a Response. Request headers must arrive within
// headerTimeout; an idle keep-alive connection is closed after the same time.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fenwa::platform {

struct Header {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;
  std::string target;    // as sent: path and query
  std::string path;      // percent-decoded path, without the query
  std::string rawQuery;  // after "?", undecoded
  std::vector<Header> headers;
  std::string body;
  bool bodyTooLarge = false;  // the body went past the server's limit; body holds its first part
  std::string remoteAddr;     // "ip:port"

  // The first value of a header, compared ignoring case; "" when absent.
  std::string header(std::string_view name) const;
  // The first value of a query parameter (decoded); "" when absent.
  std::string query(std::string_view name) const;
  bool hasQuery(std::string_view name) const;
  // The body, or the error "http: request body too large" when it is longer than limit.
  base::Result<std::string_view> bodyWithin(size_t limit) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  bool headOnly = false;  // set by the server for HEAD requests: headers and length, no body

  // Replaces every header of that name.
  void set(std::string_view name, std::string value);
  // Adds a header line even when one of that name exists.
  void add(std::string_view name, std::string value);
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
};

using HttpHandler = std::function<void(HttpRequest&, HttpResponse&)>;

// A bound TCP listener for HttpServer. Binding is separate from serving so that start-up can report a taken port before
// anything else starts.
class HttpListener {
 public:
  ~HttpListener();
  HttpListener(HttpListener&&) noexcept;
  HttpListener& operator=(HttpListener&&) noexcept;

  // Binds host:port (port 0 picks a free one).
  static base::Result<HttpListener> bind(const std::string& host, uint16_t port);
  uint16_t port() const;
  std::string address() const;  // "127.0.0.1:9080"

  struct Impl;
  std::unique_ptr<Impl> impl;

 private:
  HttpListener();
};

struct HttpServerOptions {
  std::chrono::milliseconds headerTimeout{10000};
  size_t maxBodyBytes = 64u << 20;
  size_t maxConnections = 256;
};

class HttpServer {
 public:
  HttpServer(HttpHandler handler, HttpServerOptions options = {});
  ~HttpServer();
  // Serves the listener until close() or a fatal accept error; returns that error.
  base::Status serve(HttpListener listener);
  // Stops accepting; connections in progress finish on their own.
  void close();

  struct State;  // shared with the connection threads

 private:
  std::shared_ptr<State> state_;
};

// The standard reason phrase of a status code ("Not Found").
std::string_view statusText(int status);
// Decodes %XX escapes ("+" stays a plus); false on a malformed escape.
bool percentDecode(std::string_view in, std::string& out, bool plusIsSpace = false);

}  // namespace fenwa::platform
