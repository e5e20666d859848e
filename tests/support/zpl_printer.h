// A scriptable ZPL label printer on a loopback TCP address: it answers ~HI and ~HS with configured
// replies (each line framed STX ... ETX CR LF, as Zebra printers do), or stays silent, or closes every
// connection at once; and it records the bytes of every connection it served, in the order they ended.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/tcp.h"

namespace fenwa::testing {

// STX text ETX CR LF.
std::string frameZplAnswer(std::string_view text);

class ZplPrinter {
 public:
  enum class Mode {
    Answer,      // answer ~HI and ~HS
    Silent,      // accept and read, never answer
    CloseAtOnce  // accept and close straight away
  };
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    std::string hiReply = "ZTC ZT230-200dpi,V72.20.07Z,8,8192KB";
    std::vector<std::string> hsLines = {"030,0,1,1024,000,0,0,0,000,0,0,0", "000,0,0,0,0,2,4,0,00000000,1,000",
                                        "1234,0"};
    Mode mode = Mode::Answer;
  };

  static base::Result<std::unique_ptr<ZplPrinter>> start(Options options);
  ~ZplPrinter();
  ZplPrinter(const ZplPrinter&) = delete;

  void stop();
  int port() const { return port_; }
  const std::string& host() const { return options_.host; }
  // The bytes each finished connection sent, in the order the connections ended.
  std::vector<std::string> jobs() const;
  // Waits until at least n connections have ended; false when limit passed first.
  bool waitForJobs(size_t n, std::chrono::milliseconds limit) const;
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }

 private:
  explicit ZplPrinter(Options options) : options_(std::move(options)) {}
  void acceptLoop();
  void serve(platform::TcpConn conn);

  Options options_;
  platform::TcpListener listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<std::string> jobs_;
  std::vector<std::thread> workers_;
};

}  // namespace fenwa::testing
