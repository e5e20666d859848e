// The common layer of the IPP client: where a printer's IPP service is (Target), the standard operation
// attributes, the HTTP exchange over the injected HttpClient, the capability query (Probe → the
// PrinterAttributes record), the short status query and the texts of refused requests.
//
// Operations take a Client: the outbound HTTP client and the clock used for back-off and polling, so that
// tests can pass loopback peers and a clock that does not really sleep. All calls are stateless and safe
// to run from many threads.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "ipp/codec.h"
#include "platform/http_client.h"

namespace fenwa::ipp {

using base::Duration;

// Time for back-off and job following.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(Duration d) = 0;
};
using ClockPtr = std::shared_ptr<Clock>;
// The real monotonic clock and thread sleep.
ClockPtr systemClock();

struct Client {
  platform::HttpClientPtr http;  // the platform's client when null
  ClockPtr clock;                // systemClock() when null

  platform::HttpClient& httpClient() const;
  Clock& clockRef() const;
};

// Where a printer's IPP service is.
struct Target {
  std::string Host;
  int Port = 0;           // 0 means 631
  std::string Resource;   // empty means /ipp/print
  bool TLS = false;       // ipps / https
};

// Blank resource → /ipp/print, a leading "/" added when missing, port 0 → 631.
Target normalize(Target t);
// ipp://host:port/resource (ipps with TLS).
std::string ippURI(const Target& t);
// http://host:port/resource (https with TLS).
std::string httpURL(const Target& t);

// Appends attributes-charset utf-8, attributes-natural-language en-us and printer-uri to the operation
// group: the start of every request.
void addOperationAttrs(Message& m, const Target& t);

// POSTs an encoded IPP message (Content-Type and Accept application/ipp) with an overall time-out (8 s
// when below 1 ns). Any HTTP answer is returned; transport failures are "connect to printer URL: cause".
base::Result<platform::ClientResponse> ippPost(const Client& c, const std::string& url, std::string_view body,
                                               Duration timeout);

// The capability record of a printer.
struct PrinterAttributes {
  std::string URI;
  std::string MakeAndModel;
  std::string State;
  std::vector<std::string> StateReasons;
  std::vector<std::string> DocumentFormats;
  std::vector<std::string> IPPVersions;
  std::vector<int> ResolutionsDPI;
  int DefaultResolution = 0;
  std::vector<std::string> MediaSupported;
  std::string MediaDefault;
  std::vector<std::string> SidesSupported;
  std::vector<std::string> URFSupported;
  std::optional<bool> ColorSupported;
  int QueuedJobCount = 0;
  std::vector<std::string> JobCreationAttrs;
  std::optional<bool> AcceptingJobs;
  std::string StateMessage;
  std::string ChosenFormat;
  std::string Server;
  std::map<std::string, std::string> Firmware;
  std::string IPPStack;

  base::json::Ordered toJson() const;
};

struct PrinterStatus {
  std::string State;
  std::vector<std::string> StateReasons;
  std::string Message;
  std::optional<bool> AcceptingJobs;

  base::json::Ordered toJson() const;
};

// Get-Printer-Attributes for "all", mapped into PrinterAttributes.
base::Result<PrinterAttributes> Probe(const Client& c, Target t, Duration timeout);
// Get-Printer-Attributes for the state, its reasons and message, and whether jobs are accepted.
base::Result<PrinterStatus> Status(const Client& c, Target t, Duration timeout);

// Posts a request and checks the HTTP status (200) and the IPP status (successful-ok to 0x0007); a refusal
// becomes statusError(refusalPrefix, response).
base::Result<Message> exchange(const Client& c, const Target& t, const Message& req, Duration timeout,
                               std::string_view refusalPrefix);
// The error of a refused request: "prefix: keyword (0xCODE)" and " — status-message" when one was sent.
base::Error statusError(std::string_view prefix, const Message& response);
// The keyword of an IPP status code, or "IPP status 0x%04x".
std::string ippStatusName(int code);
// Printer state names: 3 idle, 4 processing, 5 stopped, else "state-N".
std::string printerStateString(int state);

// The text forms of the values of the first attribute of that name (empty when absent).
std::vector<std::string> strList(const Group* g, std::string_view name);
// The first integer (integer or enum) value of the first attribute of that name.
std::optional<int> firstInt(const Group* g, std::string_view name);
std::optional<bool> firstBool(const Group* g, std::string_view name);
// The text form of the first value, or "".
std::string firstStr(const Group* g, std::string_view name);

// "strict" for libcups 3+ or PAPPL 1.4+, "legacy" for older ones, "" when neither stack is named.
std::string ippStack(const std::map<std::string, std::string>& firmware);

// The request time-out used when the caller's is below 1 ns.
inline constexpr Duration kDefaultTimeout = std::chrono::seconds(8);

}  // namespace fenwa::ipp
