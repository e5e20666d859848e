// Driverless-printer peers for the tests, both on loopback:
//  - IPPResponder: our own scriptable IPP server on platform::HttpServer, for the answers a real printer
//    will not give on demand (busy, refusals, HTTP errors, jobs that never finish). The script sees every
//    decoded request and returns the reply.
//  - EvePrinter: CUPS' ippeveprinter, a real IPP Everywhere printer, started on a free port with
//    "-n localhost" (after scripts/test-services.sh has started D-Bus and Avahi) and stopped again.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipp/codec.h"
#include "platform/http_server.h"

namespace fenwa::testing {

class IPPResponder {
 public:
  struct Reply {
    int httpStatus = 200;
    ipp::Message message;             // encoded as the body unless rawBody is set
    std::optional<std::string> rawBody;
    std::vector<platform::Header> headers;
  };
  struct Received {
    ipp::Message message;  // the decoded request; the document is in message.data
    std::string path;
    std::chrono::steady_clock::time_point at;
  };
  // index counts requests from 0.
  using Script = std::function<Reply(const ipp::Message& request, int index)>;

  explicit IPPResponder(Script script, const std::string& host = "127.0.0.1");
  ~IPPResponder();
  IPPResponder(const IPPResponder&) = delete;

  int port() const { return port_; }
  std::vector<Received> received() const;
  // Requests with this operation code.
  std::vector<Received> received(uint16_t operation) const;

  // A response to request with the standard operation attributes (charset, language) and an optional
  // status-message.
  static ipp::Message answer(const ipp::Message& request, uint16_t status, const std::string& statusMessage = "");

 private:
  Script script_;
  std::unique_ptr<platform::HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<Received> received_;
};

// ippeveprinter on 127.0.0.1:<free port>, resource /ipp/print, keeping its spool in a temporary folder.
class EvePrinter {
 public:
  struct Options {
    std::string formats = "image/png,image/urf,application/pdf,image/jpeg";
    int port = 0;  // 0 picks a free port
    std::vector<std::string> extraArgs;
  };
  EvePrinter();
  explicit EvePrinter(Options options);
  ~EvePrinter();
  EvePrinter(const EvePrinter&) = delete;

  // False when the program could not be started or did not answer in time (see log()).
  bool ok() const { return ok_; }
  int port() const { return port_; }
  const std::string& spoolDir() const { return spool_; }
  std::string log() const;

 private:
  int pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::string spool_;
  std::string logPath_;
};

// Runs scripts/test-services.sh once per process (D-Bus and Avahi for ippeveprinter).
bool ensureTestServices();

}  // namespace fenwa::testing
