/*
 * Implements the fake printer as one accept thread plus one worker thread per connection. `start`
 * binds the listener, records the actual port and launches `acceptLoop`. Each accepted connection
 * is handed to `serve`, which reads until the peer closes or `stop` is requested. In `Answer` mode
 * it replies to each `~HI`/`~HS` as it arrives, then appends everything received to `jobs_` and
 * wakes `waitForJobs`. `mu_` guards `jobs_` and `workers_`. `stop` joins the acceptor before
 * collecting the workers, so no worker can be added after the swap.
 */
#include "support/zpl_printer.h"

namespace fenwa::testing {

namespace {
// Read and accept time-outs, so every loop rechecks `stopping_` at least this often and `stop`
// returns within about 25 ms plus the time to finish pending writes.
constexpr auto kPoll = std::chrono::milliseconds(25);
}

std::string frameZplAnswer(std::string_view text) {
  std::string s = "\x02";
  s += text;
  s += "\x03\r\n";
  return s;
}

base::Result<std::unique_ptr<ZplPrinter>> ZplPrinter::start(Options options) {
  std::unique_ptr<ZplPrinter> p(new ZplPrinter(std::move(options)));
  auto listener = platform::TcpListener::listen(p->options_.host, p->options_.port);
  if (!listener) return base::fail(listener.error());
  p->listener_ = std::move(*listener);
  p->port_ = p->listener_.port();
  // The thread holds a raw pointer, which is valid because the destructor calls `stop`, joining
  // this thread before any member is destroyed.
  p->acceptor_ = std::thread([raw = p.get()] { raw->acceptLoop(); });
  return p;
}

ZplPrinter::~ZplPrinter() { stop(); }

void ZplPrinter::stop() {
  // `exchange` makes only the first call do the work; a destructor after an explicit `stop`
  // returns at once.
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  listener_.close();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

void ZplPrinter::acceptLoop() {
  while (!stopping_) {
    auto conn = listener_.accept(platform::NetClock::now() + kPoll);
    if (!conn) continue;
    ++accepted_;
    std::lock_guard lock(mu_);
    // The connection is moved into a `shared_ptr` so the lambda owns it, and `serve` then receives
    // it by value.
    workers_.emplace_back([this, c = std::make_shared<platform::TcpConn>(std::move(*conn))]() mutable {
      serve(std::move(*c));
    });
  }
}

void ZplPrinter::serve(platform::TcpConn conn) {
  std::string received;
  if (options_.mode != Mode::CloseAtOnce) {
    size_t scanned = 0;  // commands before this offset have been answered
    char buffer[4096];
    while (!stopping_) {
      auto n = conn.readSome(buffer, sizeof buffer, platform::NetClock::now() + kPoll);
      if (!n) {
        if (n.error().is(platform::ErrTimeout)) continue;
        break;  // closed by the peer, or broken
      }
      received.append(buffer, *n);
      if (options_.mode != Mode::Answer) continue;
      while (true) {
        // Both commands are searched from `scanned`; `npos` is the largest `size_t`, so `min`
        // picks whichever occurs first. For "~HS~HI" with `scanned` 0: `hs` is 0 and `hi` is 3, so
        // `~HS` is answered first and `~HI` on the next pass.
        const size_t hi = received.find("~HI", scanned);
        const size_t hs = received.find("~HS", scanned);
        const size_t at = std::min(hi, hs);
        if (at == std::string::npos) break;
        std::string answer;
        if (at == hi) {
          answer = frameZplAnswer(options_.hiReply);
        } else {
          for (const auto& line : options_.hsLines) answer += frameZplAnswer(line);
        }
        // Skipping the three command characters prevents a second answer. A command split across
        // reads is still found, because each search covers the whole buffer from `scanned` on.
        scanned = at + 3;
        if (!conn.writeAll(answer, platform::NetClock::now() + std::chrono::seconds(2))) break;
      }
    }
  }
  conn.close();
  std::lock_guard lock(mu_);
  // A job is recorded for every connection, including `CloseAtOnce` and `Silent` ones; for
  // `CloseAtOnce` it is always an empty string.
  jobs_.push_back(std::move(received));
  changed_.notify_all();
}

std::vector<std::string> ZplPrinter::jobs() const {
  std::lock_guard lock(mu_);
  return jobs_;
}

bool ZplPrinter::waitForJobs(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // The predicate is checked under the lock before and after each wake-up, so jobs that ended
  // before the call count immediately.
  return changed_.wait_for(lock, limit, [&] { return jobs_.size() >= n; });
}

}  // namespace fenwa::testing
