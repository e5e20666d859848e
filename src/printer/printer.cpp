/*
 * Talks to network label printers over raw TCP. Send delivers a job and keeps any brief reply, and
 * command sends one ZPL query and gathers the answer until a quiet gap. Identify and QueryStatus
 * build on command with the ~HI and ~HS queries. Their answers pass through sanitize before
 * parseHI and parseHS pick fields out of them. parseHI falls back to scanning the text for digits
 * before "dpi" when the third field gives no resolution.
 */
#include "printer/printer.h"

#include <cmath>
#include <limits>

#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/tcp.h"

namespace fenwa::printer {

namespace {

bool isBlank(std::string_view s) { return base::trimSpace(s).empty(); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// White space as the resolution pattern counts it: tab, LF, FF, CR and blank.
bool isPatternSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The digits of the first match of "(\d{3,4})\s*dpi" in text (leftmost match, four digits preferred
// over three at the same start), or 0. Written out by hand: linear in the answer and no recursion,
// whatever a printer sends back.
int dpiFromText(std::string_view text) {
  // A match needs at least three digits, so starts in the last two bytes are not tried. In "print
  // 300 dpi" the four-digit try fails on the blank, and the three-digit try then skips the blank
  // and reads 300.
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    if (!isDigit(text[i])) continue;
    for (size_t len : {size_t{4}, size_t{3}}) {
      if (i + len > text.size()) continue;
      bool digits = true;
      for (size_t k = i; k < i + len; ++k) digits = digits && isDigit(text[k]);
      if (!digits) continue;
      size_t j = i + len;
      while (j < text.size() && isPatternSpace(text[j])) ++j;
      // Here j is at most text.size(), so substr never throws. A text that ends early compares a
      // shorter string and fails.
      if (text.substr(j, 3) == "dpi") {
        int value = 0;
        for (size_t k = i; k < i + len; ++k) value = value * 10 + (text[k] - '0');
        return value;
      }
    }
  }
  return 0;
}

}  // namespace

// Fields appear only when known: empty strings, a zero dpi and unset flags are left out, so a
// reader can tell unknown apart from false.
base::json::Ordered Status::toJson() const {
  base::json::Ordered j;
  j["ip"] = ip;
  j["port"] = port;
  j["online"] = online;
  if (!model.empty()) j["model"] = model;
  if (!firmware.empty()) j["firmware"] = firmware;
  if (dpi != 0) j["dpi"] = dpi;
  if (paused) j["paused"] = *paused;
  if (paperOut) j["paperOut"] = *paperOut;
  if (headOpen) j["headOpen"] = *headOpen;
  if (!hostInfo.empty()) j["hostInfo"] = hostInfo;
  if (!hostStatus.empty()) j["hostStatus"] = hostStatus;
  return j;
}

std::string printerAddress(std::string_view host, int port) {
  return platform::joinHostPort(host, port <= 0 ? kDefaultPort : port);
}

base::Result<std::string> Send(std::string_view host, int port, std::string_view data, Duration timeout) {
  const std::string addr = printerAddress(host, port);
  auto conn = platform::TcpConn::dial(addr, timeout);
  if (!conn) return base::fail(base::errorf("connect %s: %w", addr, conn.error()));
  auto written = conn->writeAll(data, platform::NetClock::now() + timeout);
  if (!written) return base::fail(base::errorf("write %s: %w", addr, written.error()));
  // Some printers say something back on the job port; most say nothing. Either way the job is handed
  // over, so a read error or an expired window is no failure.
  std::string back(kReadChunk, '\0');
  // This window is fixed at kSendReadWindow, whatever timeout is. A failed read leaves n empty,
  // and back is then resized to zero.
  auto n = conn->readSome(back.data(), back.size(), platform::NetClock::now() + kSendReadWindow);
  back.resize(n ? *n : 0);
  return back;
}

base::Result<std::string> command(std::string_view host, int port, std::string_view text, Duration timeout) {
  auto conn = platform::TcpConn::dial(printerAddress(host, port), timeout);
  if (!conn) return base::fail(conn.error());
  auto written = conn->writeAll(text, platform::NetClock::now() + timeout);
  if (!written) return base::fail(written.error());
  std::string answer;
  char buffer[kReadChunk];
  // The first read may wait the whole timeout. After bytes arrive the deadline slides to
  // kAnswerQuietGap from now, so a steady stream keeps the loop going until it passes
  // kMaxAnswerBytes.
  platform::NetDeadline deadline = platform::NetClock::now() + timeout;
  while (true) {
    auto n = conn->readSome(buffer, sizeof buffer, deadline);
    // Any failed read, including the expired deadline, ends the answer; whatever was gathered is
    // still returned as success.
    if (!n) break;
    answer.append(buffer, *n);
    deadline = platform::NetClock::now() + kAnswerQuietGap;
    // The check follows the append, so the answer can overrun by up to one chunk: at 16384 bytes
    // one more read gives 20480.
    if (answer.size() > kMaxAnswerBytes) break;
  }
  return answer;
}

Identification Identify(std::string_view host, int port, Duration timeout) {
  auto answer = command(host, port, "~HI\r\n", timeout);
  // A failed query and a blank answer both give the default Identification, with ok false.
  if (!answer || isBlank(*answer)) return {};
  HostIdentity id = parseHI(*answer);
  return {id.model, id.dpi, true};
}

base::Status QueryStatus(std::string_view host, int port, Duration timeout, Status& out) {
  // out is reset first so nothing from an earlier call survives. ip and port are set even when
  // nothing answers, and ports of 0 or less are stored as 9100.
  out = Status{};
  out.ip = std::string(host);
  out.port = port <= 0 ? kDefaultPort : port;

  auto hi = command(host, port, "~HI\r\n", timeout);
  if (hi && !isBlank(*hi)) {
    out.online = true;
    out.hostInfo = sanitize(*hi);
    HostIdentity id = parseHI(*hi);
    out.model = id.model;
    out.firmware = id.firmware;
    out.dpi = id.dpi;
  }
  auto hs = command(host, port, "~HS\r\n", timeout);
  if (hs && !isBlank(*hs)) {
    out.online = true;
    out.hostStatus = sanitize(*hs);
    parseHS(*hs, out);
  }

  // One non-blank answer to either query counts as online and success. Otherwise the ~HI error is
  // preferred over the ~HS one, and two empty answers give the did-not-respond error.
  if (out.online) return base::ok();
  if (!hi) return base::fail(hi.error());
  if (!hs) return base::fail(hs.error());
  return base::fail(base::errorf("printer %s did not respond to ~HI/~HS", host));
}

std::string sanitize(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Only bytes below 32 change. DEL and bytes of 128 and above, including UTF-8 sequences, pass
    // through.
    if (u < 32 && u != '\t' && u != '\n' && u != '\r') c = ' ';
  }
  return std::string(base::trimSpace(out));
}

HostIdentity parseHI(std::string_view answer) {
  HostIdentity id;
  const std::string clean = sanitize(answer);
  const std::vector<std::string> parts = base::split(clean, ",");
  id.model = std::string(base::trimSpace(parts[0]));
  if (parts.size() > 1) id.firmware = std::string(base::trimSpace(parts[1]));
  if (parts.size() > 2) {
    long long dotsPerMm = 0;
    // Dots per mm times 25.4, rounded: 8 gives 203.2, so 203, and 12 gives 304.8, so 305.
    if (base::parseInt(base::trimSpace(parts[2]), dotsPerMm) && dotsPerMm >= 1) {
      const double dpi = std::round(static_cast<double>(dotsPerMm) * 25.4);
      // A resolution that does not fit the field is no resolution at all; fall back to the text.
      if (dpi <= static_cast<double>(std::numeric_limits<int>::max())) id.dpi = static_cast<int>(dpi);
    }
  }
  // The scan runs on the lower-cased text, so "DPI" matches too. It is used when the third field
  // is missing, not a number, below 1 or too large for int.
  if (id.dpi == 0) id.dpi = dpiFromText(base::toLowerASCII(clean));
  return id;
}

void parseHS(std::string_view answer, Status& status) {
  const std::string clean = sanitize(answer);
  std::string_view first;
  size_t start = 0;
  // Lines end at CR or LF, so a CRLF pair leaves an empty piece that is skipped on the way to the
  // first line with text.
  while (start < clean.size()) {
    size_t end = clean.find_first_of("\r\n", start);
    if (end == std::string::npos) end = clean.size();
    if (end > start) {
      first = std::string_view(clean).substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  if (first.empty()) return;
  // Only fields 1 and 2, counting from 0, are read. "1" sets a flag true and any other text sets
  // it false; with fewer fields the flags stay unset.
  const std::vector<std::string> fields = base::split(first, ",");
  if (fields.size() >= 2) status.paperOut = base::trimSpace(fields[1]) == "1";
  if (fields.size() >= 3) status.paused = base::trimSpace(fields[2]) == "1";
}

}  // namespace fenwa::printer
