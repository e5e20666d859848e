/*
 * Gives blocking TCP and UDP calls with deadlines, built on Boost.Asio without any threads. Each
 * connection, listener and UDP exchange owns its own io_context. Every operation starts one
 * asynchronous Asio call whose handler records the result in locals of the calling function.
 * runUntil then drives that context on the caller's thread until the handler ran or the deadline
 * passed, and on the deadline it cancels and drains. Failures carry a context text such as "dial
 * tcp host:port". Time-outs also carry the ErrTimeout sentinel, and socket errors carry the
 * numeric system code.
 */
#include "platform/tcp.h"

#include <boost/asio.hpp>
#include <cctype>

#include "base/gofmt.h"

namespace fenwa::platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using boost::system::error_code;

const base::Sentinel ErrTimeout{"i/o timeout"};
const base::Sentinel ErrEOF{"EOF"};

// io is declared before sock, so it is built first and destroyed last, after the socket that uses
// it.
struct TcpImpl {
  asio::io_context io;
  tcp::socket sock{io};
};

struct ListenerImpl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

namespace {

// A time-out of zero or less means no limit (max). Otherwise 5s gives now plus 5s.
NetDeadline deadlineAfter(std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) return NetDeadline::max();
  return NetClock::now() + std::chrono::duration_cast<NetClock::duration>(timeout);
}

// Runs io until the one started operation has completed or the deadline passed. On the deadline the
// object's pending operations are cancelled and their handlers run before this returns, so no handler
// outlives the call. Returns true when the deadline cut the operation short.
template <class Object>
bool runUntil(asio::io_context& io, Object& object, const bool& done, NetDeadline deadline) {
  // A context whose run returned is stopped and will not run again until restarted.
  io.restart();
  if (deadline == NetDeadline::max()) {
    io.run();
  } else {
    io.run_until(deadline);
  }
  if (done) return false;
  // Sockets and the acceptor get the error_code overload of cancel, and the resolver gets its
  // plain cancel().
  if constexpr (requires(error_code& ec) { object.cancel(ec); }) {
    error_code ignored;
    object.cancel(ignored);
  } else {
    object.cancel();
  }
  // This second run lets the cancelled handler run (with operation_aborted) before returning.
  // Without it, the handler would later write to locals of a function that has already returned.
  io.restart();
  io.run();
  return true;
}

// "Connection refused" -> "connection refused", as socket errors are usually quoted inside messages.
std::string errorText(const error_code& ec) {
  std::string s = ec.message();
  // The second-letter test keeps all-caps words such as "EOF" unchanged.
  if (!s.empty() && std::isupper(static_cast<unsigned char>(s[0])) &&
      !(s.size() > 1 && std::isupper(static_cast<unsigned char>(s[1])))) {
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  }
  return s;
}

template <class Endpoint>
std::string endpointText(const Endpoint& ep) {
  return joinHostPort(ep.address().to_string(), ep.port());
}

base::Error timeoutError(std::string_view context) {
  base::Error e(base::format("%s: %s", context, ErrTimeout.text));
  e.withSentinel(ErrTimeout);
  return e;
}

// The message keeps the context and the lower-cased text, and withCode keeps ec.value() for
// callers that test the code.
base::Error codeError(std::string_view context, const error_code& ec) {
  base::Error e(base::format("%s: %s", context, errorText(ec)));
  e.withCode(ec.value());
  return e;
}

// Resolves host (an IP literal without any lookup, otherwise through the system resolver). A lookup
// that blocks inside the system resolver can outlast the deadline; printer hosts are IP literals.
template <class Protocol>
base::Result<std::vector<typename Protocol::endpoint>> resolve(asio::io_context& io, const std::string& host,
                                                              int port, NetDeadline deadline,
                                                              std::string_view context) {
  std::vector<typename Protocol::endpoint> out;
  error_code ec;
  // make_address accepts IPv4 and IPv6 literals and needs no resolver.
  const auto ip = asio::ip::make_address(host, ec);
  if (!ec) {
    out.emplace_back(ip, static_cast<unsigned short>(port));
    return out;
  }
  typename Protocol::resolver resolver(io);
  bool done = false;
  error_code result;
  resolver.async_resolve(host, std::to_string(port),
                         [&](const error_code& e, typename Protocol::resolver::results_type results) {
                           done = true;
                           result = e;
                           for (const auto& r : results) out.push_back(r.endpoint());
                         });
  if (runUntil(io, resolver, done, deadline)) {
    return base::fail(timeoutError(base::format("%s: lookup %s", context, host)));
  }
  if (result) return base::fail(codeError(base::format("%s: lookup %s", context, host), result));
  // The lookup succeeded but gave no addresses.
  if (out.empty()) return base::fail(base::format("%s: lookup %s: no such host", context, host));
  return out;
}

}  // namespace

std::string joinHostPort(std::string_view host, int port) {
  // "::1" with 9100 gives "[::1]:9100".
  if (host.find(':') != std::string_view::npos) return base::format("[%s]:%d", host, port);
  return base::format("%s:%d", host, port);
}

bool splitHostPort(std::string_view address, std::string& host, int& port) {
  // The last colon separates the port, so "[::1]:9100" gives h "[::1]" and p "9100".
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = address.substr(0, colon);
  std::string_view p = address.substr(colon + 1);
  if (!h.empty() && h.front() == '[') {
    if (h.back() != ']') return false;
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string_view::npos) {
    return false;  // an IPv6 literal needs brackets
  }
  // Five digits at most keeps value within int before the 65535 check, so "99999" is rejected
  // rather than overflowing. An empty host, as in ":9100", is accepted.
  if (p.empty() || p.size() > 5) return false;
  int value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  // host and port are written only on success.
  host = std::string(h);
  port = value;
  return true;
}

// ---- TcpConn ----

TcpConn::TcpConn() = default;
TcpConn::~TcpConn() { close(); }
TcpConn::TcpConn(TcpConn&&) noexcept = default;
// The current socket is shut down before the other connection's state is taken over. A moved-from
// connection holds no impl, so its close() does nothing.
TcpConn& TcpConn::operator=(TcpConn&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

base::Result<TcpConn> TcpConn::dial(std::string_view address, std::chrono::nanoseconds timeout) {
  const std::string context = base::format("dial tcp %s", address);
  std::string host;
  int port = 0;
  if (!splitHostPort(address, host, port)) return base::fail(context + ": missing port in address");
  // One deadline is shared by the lookup and the connect.
  const NetDeadline deadline = deadlineAfter(timeout);
  TcpConn conn;
  conn.impl_ = std::make_unique<TcpImpl>();
  try {
    auto endpoints = resolve<tcp>(conn.impl_->io, host, port, deadline, context);
    if (!endpoints) return base::fail(endpoints.error());
    bool done = false;
    error_code result;
    // async_connect tries the resolved endpoints in order and reports the last error if none
    // connects.
    asio::async_connect(conn.impl_->sock, *endpoints, [&](const error_code& e, const tcp::endpoint&) {
      done = true;
      result = e;
    });
    // On a time-out, conn is destroyed on return, which closes the half-open socket.
    if (runUntil(conn.impl_->io, conn.impl_->sock, done, deadline)) {
      return base::fail(timeoutError(context));
    }
    if (result) return base::fail(codeError(context + ": connect", result));
  } catch (const std::exception& e) {
    return base::fail(base::format("%s: %s", context, e.what()));
  }
  return conn;
}

base::Status TcpConn::writeAll(std::string_view data, NetDeadline deadline) {
  if (!isOpen()) return base::fail("write tcp: use of closed network connection");
  const std::string context = base::format("write tcp %s->%s", localAddress(), remoteAddress());
  bool done = false;
  error_code result;
  // async_write keeps sending until all bytes are gone or an error occurs. The caller's data is no
  // longer used once runUntil returns.
  asio::async_write(impl_->sock, asio::buffer(data.data(), data.size()), [&](const error_code& e, size_t) {
    done = true;
    result = e;
  });
  if (runUntil(impl_->io, impl_->sock, done, deadline)) return base::fail(timeoutError(context));
  if (result) return base::fail(codeError(context, result));
  return base::ok();
}

base::Result<size_t> TcpConn::readSome(char* buffer, size_t max, NetDeadline deadline) {
  if (!isOpen()) return base::fail("read tcp: use of closed network connection");
  // Zero-sized reads return 0 without touching the socket.
  if (max == 0) return size_t{0};
  bool done = false;
  error_code result;
  size_t got = 0;
  impl_->sock.async_read_some(asio::buffer(buffer, max), [&](const error_code& e, size_t n) {
    done = true;
    result = e;
    got = n;
  });
  const bool expired = runUntil(impl_->io, impl_->sock, done, deadline);
  if (got > 0) return got;  // data that arrived just before the cut still counts
  // The peer's close is reported as bare "EOF", with no context.
  if (result == asio::error::eof) return base::fail(base::Error(ErrEOF));
  const std::string context = base::format("read tcp %s->%s", localAddress(), remoteAddress());
  if (expired) return base::fail(timeoutError(context));
  if (result) return base::fail(codeError(context, result));
  return got;
}

base::Result<std::string> TcpConn::readUntil(std::string_view delimiter, size_t max, NetDeadline deadline) {
  std::string text;
  char buffer[4096];
  // The whole text is searched each time, so a delimiter split across two reads is still found.
  // Bytes after the delimiter from the same read are returned too.
  while (delimiter.empty() || text.find(delimiter) == std::string::npos) {
    // Each read asks for at most max minus what is held, so text never grows past max. With max 10
    // and 10 bytes held, this fails.
    if (text.size() >= max) return base::fail(base::format("read: more than %d bytes without %q", max, delimiter));
    auto n = readSome(buffer, std::min(sizeof buffer, max - text.size()), deadline);
    if (!n) return base::fail(n.error());
    text.append(buffer, *n);
    if (delimiter.empty()) break;
  }
  return text;
}

void TcpConn::close() {
  if (!impl_) return;
  error_code ignored;
  // Errors are ignored because the peer may already have gone.
  impl_->sock.shutdown(tcp::socket::shutdown_both, ignored);
  impl_->sock.close(ignored);
  impl_.reset();
}

bool TcpConn::isOpen() const { return impl_ && impl_->sock.is_open(); }

std::string TcpConn::localAddress() const {
  if (!isOpen()) return "";
  error_code ec;
  const auto ep = impl_->sock.local_endpoint(ec);
  return ec ? std::string() : endpointText(ep);
}

std::string TcpConn::remoteAddress() const {
  if (!isOpen()) return "";
  error_code ec;
  const auto ep = impl_->sock.remote_endpoint(ec);
  return ec ? std::string() : endpointText(ep);
}

// ---- TcpListener ----

TcpListener::TcpListener() = default;
TcpListener::~TcpListener() { close(); }
TcpListener::TcpListener(TcpListener&&) noexcept = default;
TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

base::Result<TcpListener> TcpListener::listen(std::string_view host, int port) {
  const std::string context = base::format("listen tcp %s", joinHostPort(host, port));
  error_code ec;
  // Only IP literals are accepted; no name lookup is done.
  const auto ip = asio::ip::make_address(std::string(host), ec);
  if (ec) return base::fail(context + ": not an IP address");
  TcpListener l;
  l.impl_ = std::make_unique<ListenerImpl>();
  auto& acc = l.impl_->acceptor;
  const tcp::endpoint ep(ip, static_cast<unsigned short>(port));
  acc.open(ep.protocol(), ec);
  // Each step runs only if the previous one succeeded, so ec holds the first failure.
  if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acc.bind(ep, ec);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::fail(codeError(context, ec));
  return l;
}

base::Result<TcpConn> TcpListener::accept(NetDeadline deadline) {
  if (!impl_ || !impl_->acceptor.is_open()) return base::fail("accept: listener closed");
  TcpConn conn;
  // The accepted socket belongs to the connection's own io_context, so later reads and writes do
  // not use the listener's context.
  conn.impl_ = std::make_unique<TcpImpl>();
  bool done = false;
  error_code result;
  impl_->acceptor.async_accept(conn.impl_->sock, [&](const error_code& e) {
    done = true;
    result = e;
  });
  const bool expired = runUntil(impl_->io, impl_->acceptor, done, deadline);
  // The result is checked before expired, so a connection accepted right at the deadline is kept.
  if (!result && conn.impl_->sock.is_open()) return conn;
  if (expired) return base::fail(timeoutError("accept tcp " + address()));
  return base::fail(codeError("accept tcp " + address(), result));
}

int TcpListener::port() const {
  if (!impl_) return 0;
  error_code ec;
  const auto ep = impl_->acceptor.local_endpoint(ec);
  // After listen with port 0, this reports the port that was picked; it gives 0 on error.
  return ec ? 0 : ep.port();
}

std::string TcpListener::address() const {
  if (!impl_) return "";
  error_code ec;
  const auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? std::string() : endpointText(ep);
}

void TcpListener::close() {
  if (!impl_) return;
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_.reset();
}

// ---- UDP ----

base::Result<std::string> udpExchange(std::string_view address, std::string_view payload,
                                      std::chrono::nanoseconds timeout, size_t maxAnswer) {
  // One deadline covers the lookup, the send and the wait for the answer.
  const NetDeadline deadline = deadlineAfter(timeout);
  std::string host;
  int port = 0;
  if (!splitHostPort(address, host, port)) {
    return base::fail(base::format("dial udp %s: missing port in address", address));
  }
  try {
    asio::io_context io;
    auto endpoints = resolve<udp>(io, host, port, deadline, base::format("dial udp %s", address));
    if (!endpoints) return base::fail(endpoints.error());
    // Only the first resolved address is used.
    const udp::endpoint peer = endpoints->front();
    udp::socket sock(io);
    error_code ec;
    sock.open(peer.protocol(), ec);
    if (!ec) sock.connect(peer, ec);  // a connected socket only takes answers from the peer
    if (ec) return base::fail(codeError(base::format("dial udp %s", address), ec));
    const std::string context = base::format("%s->%s", endpointText(sock.local_endpoint(ec)), endpointText(peer));

    bool done = false;
    error_code result;
    sock.async_send(asio::buffer(payload.data(), payload.size()), [&](const error_code& e, size_t) {
      done = true;
      result = e;
    });
    if (runUntil(io, sock, done, deadline)) return base::fail(timeoutError("write udp " + context));
    if (result) return base::fail(codeError("write udp " + context, result));

    std::string answer(std::max<size_t>(maxAnswer, 1), '\0');
    done = false;
    size_t got = 0;
    sock.async_receive(asio::buffer(answer.data(), answer.size()), [&](const error_code& e, size_t n) {
      done = true;
      result = e;
      got = n;
    });
    const bool expired = runUntil(io, sock, done, deadline);
    // done is checked because a cancelled receive leaves result unset only if its handler never
    // ran.
    if (!result && done) {
      answer.resize(std::min(got, maxAnswer));
      return answer;
    }
    if (expired) return base::fail(timeoutError("read udp " + context));
    return base::fail(codeError("read udp " + context, result));
  } catch (const std::exception& e) {
    return base::fail(base::format("udp %s: %s", address, e.what()));
  }
}

}  // namespace fenwa::platform
