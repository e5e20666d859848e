// Blocking TCP and UDP sockets with deadlines: connect with a time-out, write and read with deadlines,
// accept with a deadline, and a one-datagram UDP exchange. Every call returns by its deadline; nothing
// here blocks forever. Boost.Asio is compiled in tcp.cpp only, so callers see no Asio headers.
//
// Error texts follow the usual socket wording: "dial tcp 127.0.0.1:9100: connect: connection refused",
// "read tcp 127.0.0.1:40000->127.0.0.1:9100: i/o timeout", "EOF" when the peer closed.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fenwa::platform {

using NetClock = std::chrono::steady_clock;
using NetDeadline = NetClock::time_point;

// The error of an operation whose deadline passed ("i/o timeout") and of a read on a closed stream.
extern const base::Sentinel ErrTimeout;
extern const base::Sentinel ErrEOF;

// "host:port", or "[host]:port" when host holds a colon (an IPv6 literal).
std::string joinHostPort(std::string_view host, int port);
// Splits "host:port" or "[host]:port"; false when the text has no port.
bool splitHostPort(std::string_view address, std::string& host, int& port);

struct TcpImpl;

class TcpConn {
 public:
  TcpConn();
  ~TcpConn();
  TcpConn(TcpConn&&) noexcept;
  TcpConn& operator=(TcpConn&&) noexcept;
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  // Connects to "host:port" (an IP literal or a name); the whole attempt, name lookup included, ends
  // within timeout (a time-out of zero or less means no limit).
  static base::Result<TcpConn> dial(std::string_view address, std::chrono::nanoseconds timeout);

  // Writes all of data before the deadline.
  base::Status writeAll(std::string_view data, NetDeadline deadline);
  // Reads what is available (at most max bytes, at least one) before the deadline. A closed stream
  // fails with ErrEOF, a passed deadline with ErrTimeout.
  base::Result<size_t> readSome(char* buffer, size_t max, NetDeadline deadline);
  // Reads until the text read so far contains delimiter (returned with everything read), the peer
  // closes, max bytes were read, or the deadline passes; the last three fail (with what was read lost).
  base::Result<std::string> readUntil(std::string_view delimiter, size_t max, NetDeadline deadline);
  void close();
  bool isOpen() const;

  std::string localAddress() const;
  std::string remoteAddress() const;

 private:
  friend class TcpListener;
  std::unique_ptr<TcpImpl> impl_;
};

struct ListenerImpl;

class TcpListener {
 public:
  TcpListener();
  ~TcpListener();
  TcpListener(TcpListener&&) noexcept;
  TcpListener& operator=(TcpListener&&) noexcept;

  // Listens on host:port (port 0 picks a free one).
  static base::Result<TcpListener> listen(std::string_view host, int port);
  // Waits for the next connection until the deadline (ErrTimeout when none came).
  base::Result<TcpConn> accept(NetDeadline deadline);
  int port() const;
  std::string address() const;
  void close();

 private:
  std::unique_ptr<ListenerImpl> impl_;
};

// Sends one datagram to "host:port" and waits for one answer until timeout passes; the answer is cut at
// maxAnswer bytes.
base::Result<std::string> udpExchange(std::string_view address, std::string_view payload,
                                      std::chrono::nanoseconds timeout, size_t maxAnswer = 65536);

}  // namespace fenwa::platform
