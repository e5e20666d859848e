/*
 * Runs a blocking HTTP/1.1 server on Boost.Beast, with helpers for headers, query strings and
 * percent-decoding. HttpListener binds and listens. HttpServer::serve runs the accept loop on the
 * listener's io_context in the caller's thread, and gives each accepted socket its own io_context
 * and a detached thread running serveConnection. serveConnection loops over keep-alive requests on
 * that socket: it parses the head under a deadline, reads the body up to a limit, fills an
 * HttpRequest, calls the handler and serializes the HttpResponse. The shared State (mutex,
 * condition variable, active count, closed flag, listener pointer) ties serve, close and the
 * connection threads together, and close ends serve by closing the acceptor inside the listener's
 * context.
 */
#include "platform/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/gofmt.h"
#include "base/strings.h"

namespace fenwa::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// ---- request and response helpers ----

std::string HttpRequest::header(std::string_view name) const {
  // Linear scan in arrival order, so with a repeated header the earliest line wins.
  for (const auto& h : headers) {
    if (base::equalFold(h.name, name)) return h.value;
  }
  return {};
}

namespace {

// Calls fn(key, value) for each decoded pair of a query string; pairs that do not decode are skipped.
template <class Fn>
void eachQueryPair(std::string_view raw, Fn fn) {
  // The loop runs while start <= size so that a trailing or empty segment is still visited. For
  // "a=1&b&c=%zz" it calls fn("a","1") and fn("b",""), and skips c because its value fails to
  // decode.
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('&', start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view part = raw.substr(start, end - start);
    // Empty segments and segments holding ';' are dropped whole.
    if (!part.empty() && part.find(';') == std::string_view::npos) {
      const size_t eq = part.find('=');
      std::string key, value;
      const bool okKey = percentDecode(part.substr(0, eq), key, true);
      // A segment without '=' decodes its whole text as the key, because substr(0, npos) takes
      // everything, and the value stays empty.
      const bool okValue = eq == std::string_view::npos || percentDecode(part.substr(eq + 1), value, true);
      // fn returning true ends the walk, which lets callers stop at the first match.
      if (okKey && okValue && fn(key, value)) return;
    }
    start = end + 1;
  }
}

}  // namespace

std::string HttpRequest::query(std::string_view name) const {
  std::string found;
  eachQueryPair(rawQuery, [&](const std::string& k, const std::string& v) {
    // Returning false keeps the walk going, so found is set from the first pair whose decoded key
    // matches.
    if (k != name) return false;
    found = v;
    return true;
  });
  return found;
}

bool HttpRequest::hasQuery(std::string_view name) const {
  bool found = false;
  // The assignment doubles as the stop signal, so found is true only after a match has ended the
  // walk.
  eachQueryPair(rawQuery, [&](const std::string& k, const std::string&) { return found = (k == name); });
  return found;
}

base::Result<std::string_view> HttpRequest::bodyWithin(size_t limit) const {
  // bodyTooLarge is checked first because the body was then cut short, and a small stored size
  // would otherwise pass the limit check.
  if (bodyTooLarge || body.size() > limit) return base::fail("http: request body too large");
  return std::string_view(body);
}

void HttpResponse::set(std::string_view name, std::string value) {
  // Every header of that name is removed, compared ignoring case, and the new one is appended at
  // the end.
  std::erase_if(headers, [&](const Header& h) { return base::equalFold(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

void HttpResponse::add(std::string_view name, std::string value) { headers.push_back({std::string(name), std::move(value)}); }

std::string HttpResponse::get(std::string_view name) const {
  for (const auto& h : headers) {
    if (base::equalFold(h.name, name)) return h.value;
  }
  return {};
}

bool HttpResponse::has(std::string_view name) const {
  for (const auto& h : headers) {
    if (base::equalFold(h.name, name)) return true;
  }
  return false;
}

// out is cleared first, so on a false return it holds only the bytes decoded before the bad
// escape.
bool percentDecode(std::string_view in, std::string& out, bool plusIsSpace) {
  out.clear();
  out.reserve(in.size());
  auto hexVal = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // A '%' needs two more characters; "%4" at the end of the input fails.
      if (i + 2 >= in.size()) return false;
      const int hi = hexVal(in[i + 1]);
      const int lo = hexVal(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // Two hex digits form one byte, for example "%2F" gives 2*16+15 = 47, which is '/'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

std::string_view statusText(int status) {
  // Casts the integer to Beast's status enum and asks Beast for the reason phrase.
  return http::obsolete_reason(static_cast<http::status>(status));
}

// ---- listener ----

struct HttpListener::Impl {
  // The accept loop in serve runs on this context, and close posts work into it.
  asio::io_context ctx;
  tcp::acceptor acceptor{ctx};
};

HttpListener::HttpListener() : impl(std::make_unique<Impl>()) {}
HttpListener::~HttpListener() = default;
HttpListener::HttpListener(HttpListener&&) noexcept = default;
HttpListener& HttpListener::operator=(HttpListener&&) noexcept = default;

namespace {
std::string systemText(const boost::system::error_code& ec) {
  std::string text = ec.message();
#ifndef _WIN32
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
#endif
  return text;
}
}  // namespace

// The steps run in order parse, open, set option, bind, listen, and each failure returns an error
// naming its step and carrying the system code.
base::Result<HttpListener> HttpListener::bind(const std::string& host, uint16_t port) {
  HttpListener l;
  boost::system::error_code ec;
  const std::string addrText = base::format("%s:%d", host, port);
  // make_address only parses a literal IPv4 or IPv6 address and does not resolve host names.
  const auto addr = asio::ip::make_address(host, ec);
  if (ec) return base::fail(base::format("listen tcp %s: %s", addrText, systemText(ec)));
  const tcp::endpoint ep(addr, port);
  l.impl->acceptor.open(ep.protocol(), ec);
  if (ec) return base::fail(base::Error(base::format("listen tcp %s: socket: %s", addrText, systemText(ec))).withCode(ec.value()));
#ifndef _WIN32
  // Lets a restarted service bind again while old connections linger in TIME_WAIT. Windows would let
  // another program steal the port with this option, so it is left off there.
  l.impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  l.impl->acceptor.bind(ep, ec);
  if (ec) return base::fail(base::Error(base::format("listen tcp %s: bind: %s", addrText, systemText(ec))).withCode(ec.value()));
  // max_listen_connections asks for the system's largest backlog.
  l.impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::fail(base::Error(base::format("listen tcp %s: listen: %s", addrText, systemText(ec))).withCode(ec.value()));
  return l;
}

// Reads the port back from the bound socket, so after binding port 0 it reports the port the
// system chose.
uint16_t HttpListener::port() const {
  boost::system::error_code ec;
  return impl->acceptor.local_endpoint(ec).port();
}

std::string HttpListener::address() const {
  boost::system::error_code ec;
  const auto ep = impl->acceptor.local_endpoint(ec);
  // IPv6 addresses are bracketed so that the port stays separable, for example "[::1]:9080".
  if (ep.address().is_v6()) return base::format("[%s]:%d", ep.address().to_string(), ep.port());
  return base::format("%s:%d", ep.address().to_string(), ep.port());
}

// ---- server ----

struct HttpServer::State {
  HttpHandler handler;
  HttpServerOptions options;
  std::mutex mu;
  std::condition_variable cv;
  // Counts the connection threads currently running; serve waits on cv while this is at
  // maxConnections.
  size_t active = 0;
  bool closed = false;
  // Non-null only while serve runs, and it is read by close under mu.
  HttpListener::Impl* listener = nullptr;
};

namespace {

// Formats the current UTC time in the fixed form used by the Date header, for example "Sun, 06 Nov
// 1994 08:49:37 GMT". The gmtime_r and gmtime_s variants are used because many connection threads
// call this at once.
std::string httpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// Runs the pending operations of ctx to completion (the connection's thread drives its own context).
void drive(asio::io_context& ctx) {
  // run() leaves the context stopped once it runs out of work, so without restart the next run()
  // on the same context would return without doing anything.
  ctx.restart();
  ctx.run();
}

void writeRaw(beast::tcp_stream& stream, asio::io_context& ctx, std::string_view text) {
  // The write gets a 30-second deadline, and its result is ignored.
  stream.expires_after(std::chrono::seconds(30));
  asio::async_write(stream, asio::buffer(text.data(), text.size()), [](boost::system::error_code, size_t) {});
  drive(ctx);
}

void serveConnection(std::unique_ptr<asio::io_context> ctx, tcp::socket socket, const HttpServer::State& state) {
  // buffer lives across loop iterations, so bytes of a pipelined request read after one message
  // stay there for the next parser.
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  std::string remote;
  {
    boost::system::error_code ec;
    const auto ep = stream.socket().remote_endpoint(ec);
    if (!ec) remote = base::format("%s:%d", ep.address().to_string(), ep.port());
  }
  while (true) {
    // A fresh parser is built for each request, because a request_parser handles only one message.
    http::request_parser<http::string_body> parser;
    // Header bytes are capped at 1 MiB (1 << 20 = 1048576).
    parser.header_limit(1 << 20);
    parser.body_limit(state.options.maxBodyBytes);
    boost::system::error_code ec;
    // This deadline also covers the wait for the next request on an idle keep-alive connection.
    stream.expires_after(state.options.headerTimeout);
    http::async_read_header(stream, buffer, parser, [&](boost::system::error_code e, size_t) { ec = e; });
    drive(*ctx);
    if (ec) {
      if (ec != http::error::end_of_stream && ec != beast::error::timeout && ec != asio::error::eof &&
          ec != asio::error::connection_reset && buffer.size() > 0) {
        writeRaw(stream, *ctx,
                 "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 "
                 "Bad Request");
      }
      break;
    }
    const auto& head = parser.get();
    // Answers Expect: 100-continue before the body is read, because such clients hold the body
    // back until they see the interim reply.
    if (base::equalFold(std::string(head[http::field::expect]), "100-continue")) {
      writeRaw(stream, *ctx, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    bool tooLarge = false;
    // The parser is already done after the head when the request carries no body.
    if (!parser.is_done()) {
      stream.expires_after(std::chrono::minutes(2));
      http::async_read(stream, buffer, parser, [&](boost::system::error_code e, size_t) { ec = e; });
      drive(*ctx);
      // A body over maxBodyBytes does not end the connection at once. The request still reaches
      // the handler with bodyTooLarge set.
      if (ec == http::error::body_limit) {
        tooLarge = true;
      } else if (ec) {
        break;
      }
    }
    HttpRequest req;
    const auto& msg = parser.get();
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    // The target is split at the first '?', so "/a?b=1" gives rawPath "/a" and rawQuery "b=1".
    const size_t q = req.target.find('?');
    const std::string rawPath = req.target.substr(0, q);
    if (q != std::string::npos) req.rawQuery = req.target.substr(q + 1);
    // The path is decoded without plus-as-space. On a bad escape the raw path is kept, so "/a%2"
    // stays "/a%2".
    if (!percentDecode(rawPath, req.path)) req.path = rawPath;
    if (base::hasPrefix(req.path, "http://") || base::hasPrefix(req.path, "https://")) {
      // An absolute-form target: keep only its path.
      const size_t slash = req.path.find('/', req.path.find("//") + 2);
      req.path = slash == std::string::npos ? "/" : req.path.substr(slash);
    }
    for (const auto& field : msg) req.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    req.body = msg.body();
    req.bodyTooLarge = tooLarge;
    req.remoteAddr = remote;

    HttpResponse res;
    res.headOnly = req.method == "HEAD";
    try {
      state.handler(req, res);
    } catch (const std::exception&) {
      // The handler's partial response, headers included, is discarded and replaced by a plain
      // 500.
      res = HttpResponse{};
      res.status = 500;
      res.set("Content-Type", "text/plain; charset=utf-8");
      res.body = "Internal Server Error\n";
    }
    // An oversized body is left partly unread on the socket, so the connection cannot be reused
    // and is closed after this response.
    const bool keepAlive = msg.keep_alive() && !tooLarge;

    // The reply uses the request's HTTP version, so an HTTP/1.0 client gets a 1.0 status line.
    http::response<http::string_body> out{static_cast<http::status>(res.status), msg.version()};
    for (const auto& h : res.headers) out.insert(h.name, h.value);
    if (!out.count(http::field::date)) out.set(http::field::date, httpDate());
    // 1xx, 204 and 304 responses carry no body, so for them Content-Length is removed and only the
    // head is written.
    const bool bodyAllowed = res.status >= 200 && res.status != 204 && res.status != 304;
    if (bodyAllowed && !res.body.empty() && !out.count(http::field::content_type)) {
      out.set(http::field::content_type, "text/plain; charset=utf-8");
    }
    out.keep_alive(keepAlive);
    if (!bodyAllowed) {
      out.erase(http::field::content_length);
    } else if (res.headOnly) {
      // HEAD reports the length the GET body would have while sending no bytes of it.
      out.set(http::field::content_length, std::to_string(res.body.size()));
    } else {
      out.body() = std::move(res.body);
      out.prepare_payload();
    }
    stream.expires_after(std::chrono::minutes(1));
    if (res.headOnly || !bodyAllowed) {
      http::response_serializer<http::string_body> sr{out};
      // split(true) makes the serializer stop after the header, so async_write_header sends only
      // the head.
      sr.split(true);
      http::async_write_header(stream, sr, [&](boost::system::error_code e, size_t) { ec = e; });
      drive(*ctx);
    } else {
      http::async_write(stream, out, [&](boost::system::error_code e, size_t) { ec = e; });
      drive(*ctx);
    }
    // A write error or a non-keep-alive exchange ends the loop. Otherwise the next request is read
    // from the same stream.
    if (ec || !keepAlive) break;
  }
  boost::system::error_code ignored;
  // Shutting down the send side before close lets the peer see an orderly end of data.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

}  // namespace

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->options = options;
}

HttpServer::~HttpServer() { close(); }

base::Status HttpServer::serve(HttpListener listener) {
  // This local copy is what the connection threads capture by value, which keeps State alive for
  // detached threads even after the HttpServer is gone.
  auto state = state_;
  HttpListener::Impl& l = *listener.impl;
  {
    std::lock_guard lock(state->mu);
    // serve after close() fails at once without touching the listener.
    if (state->closed) return base::fail("http: Server closed");
    state->listener = &l;
  }
  base::Status result = base::ok();
  std::function<void()> acceptNext;
  // The accept handler calls acceptNext again, so exactly one accept is pending at any time, and
  // the loop ends when an accept reports closure.
  acceptNext = [&]() {
    // Each connection gets its own io_context for the accepted socket. It is held through a
    // shared_ptr so the copyable handler can carry it, and it is moved out into the thread.
    auto connCtx = std::make_shared<std::unique_ptr<asio::io_context>>(std::make_unique<asio::io_context>());
    l.acceptor.async_accept(**connCtx, [&, connCtx](boost::system::error_code ec, tcp::socket socket) {
      if (ec) {
        // operation_aborted is what a pending accept gets when close() closes the acceptor, and
        // that ends serve with "http: Server closed".
        if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) {
          result = base::fail("http: Server closed");
          return;
        }
        // Out of descriptors and similar: wait a little and go on accepting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Accept errors other than closure are retried after the pause rather than ending serve.
        acceptNext();
        return;
      }
      {
        std::unique_lock lock(state->mu);
        // Blocks the accept loop while maxConnections threads are busy, so further clients queue
        // in the listen backlog. close() also wakes this wait.
        state->cv.wait(lock, [&] { return state->active < state->options.maxConnections || state->closed; });
        ++state->active;
      }
      // The thread is detached, and serve neither joins it nor waits for it; it decrements active
      // and notifies when its connection ends.
      std::thread([state, ctx = std::move(*connCtx), s = std::move(socket)]() mutable {
        serveConnection(std::move(ctx), std::move(s), *state);
        std::lock_guard lock(state->mu);
        --state->active;
        state->cv.notify_all();
      }).detach();
      acceptNext();
    });
  };
  acceptNext();
  // Runs the accept loop on the calling thread until the pending accept finishes with closure and
  // no work is left.
  l.ctx.run();
  {
    std::lock_guard lock(state->mu);
    // Cleared so that a later close() does not post into a listener context that may no longer
    // exist.
    state->listener = nullptr;
  }
  return result;
}

void HttpServer::close() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  if (state_->listener != nullptr) {
    HttpListener::Impl* l = state_->listener;
    // The acceptor is closed on the context's own thread, so the close does not race with the
    // accept loop touching it.
    asio::post(l->ctx, [l] {
      boost::system::error_code ignored;
      l->acceptor.close(ignored);
    });
  }
  // Wakes a serve blocked on the connection limit so it can go on and see the closed acceptor.
  state_->cv.notify_all();
}

}  // namespace fenwa::platform
