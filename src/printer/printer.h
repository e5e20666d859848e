// Raw TCP connections to network label printers: the fire-and-forget job sender and the two ZPL host
// queries (~HI identification, ~HS status) with their answer parsers. Every call opens its own
// connection and closes it on every way out; nothing is kept between calls.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace fenwa::printer {

using Duration = std::chrono::nanoseconds;

inline constexpr int kDefaultPort = 9100;
// How long Send waits for bytes the printer may send back after a job.
inline constexpr std::chrono::milliseconds kSendReadWindow{300};
// The quiet gap that ends a query answer once its first bytes arrived.
inline constexpr std::chrono::milliseconds kAnswerQuietGap{200};
// A query answer stops growing after the read that passes this many bytes.
inline constexpr size_t kMaxAnswerBytes = 16384;
inline constexpr size_t kReadChunk = 4096;

// A ZPL printer's status from ~HI and ~HS. The three flags are tri-state: unset when not reported.
struct Status {
  std::string ip;
  int port = 0;
  bool online = false;
  std::string model;
  std::string firmware;
  int dpi = 0;
  std::optional<bool> paused;
  std::optional<bool> paperOut;
  std::optional<bool> headOpen;
  std::string hostInfo;
  std::string hostStatus;

  base::json::Ordered toJson() const;
};

// What ~HI tells: model, firmware and resolution (0 when unknown).
struct HostIdentity {
  std::string model;
  std::string firmware;
  int dpi = 0;
};

// What Identify found; ok is false when the printer did not answer ~HI.
struct Identification {
  std::string model;
  int dpi = 0;
  bool ok = false;
};

// "host:port" (brackets around IPv6 literals) with ports of 0 or less meaning 9100.
std::string printerAddress(std::string_view host, int port);

// Delivers a job: connects within timeout, writes everything within timeout, then returns whatever
// the printer sends back within 300 ms (usually nothing). Errors: "connect %s: %w", "write %s: %w".
base::Result<std::string> Send(std::string_view host, int port, std::string_view data, Duration timeout);

// Sends one query and collects the answer: the first bytes may take up to timeout, the answer ends
// after a 200 ms quiet gap, a closed connection or past 16 KiB. Connection and write errors are
// returned as they are; an empty answer is no error.
base::Result<std::string> command(std::string_view host, int port, std::string_view text, Duration timeout);

// Asks ~HI; ok only when a non-blank answer came.
Identification Identify(std::string_view host, int port, Duration timeout);

// Asks ~HI then ~HS (each on its own connection) and fills out as far as the printer answered, also
// when an error is returned.
base::Status QueryStatus(std::string_view host, int port, Duration timeout, Status& out);

// Model, firmware and dpi from a ~HI answer ("model,firmware,dots per mm,memory").
HostIdentity parseHI(std::string_view answer);
// Sets paperOut and paused from the first line of a ~HS answer.
void parseHS(std::string_view answer, Status& status);
// STX, ETX and other control characters (tab, LF and CR kept) become blanks; then trimmed.
std::string sanitize(std::string_view text);

}  // namespace fenwa::printer
