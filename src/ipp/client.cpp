/*
 * Sends IPP requests as HTTP POSTs and turns the answers into PrinterAttributes or PrinterStatus.
 * Each call normalizes the Target, adds the charset, language and printer-uri operation
 * attributes, encodes the request and posts it through ippPost with the Client's HTTP client. It
 * then decodes the answer and treats an HTTP status other than 200, or an IPP status code above
 * 0x0007, as a failure. Probe asks for every attribute and also derives the firmware map, the
 * stack class and a document format. Status asks for four state attributes through exchange. When
 * a Client has no HTTP client or clock set, the process-wide defaults are used.
 */
#include "ipp/client.h"

#include <thread>

#include "base/strings.h"
#include "ipp/render.h"

namespace fenwa::ipp {

namespace {

// A Clock backed by steady_clock and real sleeping. A zero or negative duration returns at once.
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(Duration d) override {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
  }
};

template <class T>
void putList(base::json::Ordered& j, const char* key, const std::vector<T>& v) {
  // Empty lists and texts are left out of the JSON entirely.
  if (!v.empty()) j[key] = v;
}

void putText(base::json::Ordered& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

// Reads "major.minor" at the start of s the way a %d.%d scan does: leading blanks, an optional sign and
// digits for each number. Returns how many numbers were read (0, 1 or 2).
int scanVersion(std::string_view s, long long& major, long long& minor) {
  auto number = [](std::string_view& in, long long& out) {
    // Skips leading blanks, accepts one optional sign and reads at most 18 digits, so parseInt
    // stays within long long; any further digits stay in the input. For example, "2.4.7" gives 2
    // and 4 and returns 2, "3" returns 1, and "x" returns 0.
    size_t i = 0;
    while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\n' || in[i] == '\r')) ++i;
    const size_t start = i;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) ++i;
    const size_t digits = i;
    while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i - digits < 18) ++i;
    // A sign that has no digits after it counts as no number.
    if (i == digits) return false;
    if (!base::parseInt(in.substr(start, i - start), out)) return false;
    in.remove_prefix(i);
    return true;
  };
  if (!number(s, major)) return 0;
  // Only a "." directly after the major number leads on to a minor number, so "2 .4" returns 1.
  if (s.empty() || s.front() != '.') return 1;
  s.remove_prefix(1);
  if (!number(s, minor)) return 1;
  return 2;
}

}  // namespace

ClockPtr systemClock() {
  // A single shared instance is created on the first call, and function-local static
  // initialisation is thread-safe.
  static ClockPtr clock = std::make_shared<SystemClock>();
  return clock;
}

platform::HttpClient& Client::httpClient() const {
  // An unset http member falls back to the default client on each call instead of being stored.
  if (http) return *http;
  return *platform::defaultHttpClient();
}

Clock& Client::clockRef() const {
  if (clock) return *clock;
  return *systemClock();
}

Target normalize(Target t) {
  // A blank resource becomes "/ipp/print" and a leading slash is added when missing, so
  // "printers/q" becomes "/printers/q". Port 0 becomes 631.
  if (base::trimSpace(t.Resource).empty()) t.Resource = "/ipp/print";
  if (!base::hasPrefix(t.Resource, "/")) t.Resource = "/" + t.Resource;
  if (t.Port == 0) t.Port = 631;
  return t;
}

std::string ippURI(const Target& t) {
  return base::format("%s://%s:%d%s", t.TLS ? "ipps" : "ipp", t.Host, t.Port, t.Resource);
}

std::string httpURL(const Target& t) {
  return base::format("%s://%s:%d%s", t.TLS ? "https" : "http", t.Host, t.Port, t.Resource);
}

void addOperationAttrs(Message& m, const Target& t) {
  // The order matters, because IPP requires charset and natural language to lead the operation
  // group, ahead of printer-uri.
  m.add(GroupTag::Operation, "attributes-charset", Value::string(ValueTag::Charset, "utf-8"));
  m.add(GroupTag::Operation, "attributes-natural-language", Value::string(ValueTag::NaturalLanguage, "en-us"));
  m.add(GroupTag::Operation, "printer-uri", Value::string(ValueTag::URI, ippURI(t)));
}

base::Result<platform::ClientResponse> ippPost(const Client& c, const std::string& url, std::string_view body,
                                               Duration timeout) {
  // A zero or negative timeout becomes kDefaultTimeout.
  if (timeout < Duration(1)) timeout = kDefaultTimeout;
  platform::ClientRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/ipp"}, {"Accept", "application/ipp"}};
  req.body = std::string(body);
  // whole milliseconds, rounded up so that a short time-out never becomes "no time-out"
  req.timeout = std::chrono::ceil<std::chrono::milliseconds>(timeout);
  // Redirects are not followed, so the answer comes from the target's own URL.
  req.followRedirects = false;
  auto res = c.httpClient().send(req);
  // Only a transport failure is wrapped here, with the URL added. A response with an HTTP error
  // status is returned as it is and checked by the callers.
  if (!res) return base::fail(base::errorf("connect to printer %s: %w", url, res.error()));
  return res;
}

std::string printerStateString(int state) {
  // Maps the printer-state values 3, 4 and 5; any other value is shown as "state-N".
  switch (state) {
    case 3: return "idle";
    case 4: return "processing";
    case 5: return "stopped";
    default: return base::format("state-%d", state);
  }
}

// Returns the text of every value. A missing group or attribute gives an empty list; a null group
// is allowed.
std::vector<std::string> strList(const Group* g, std::string_view name) {
  std::vector<std::string> out;
  const Attribute* a = g == nullptr ? nullptr : g->find(name);
  if (a == nullptr) return out;
  out.reserve(a->values.size());
  for (const Value& v : a->values) out.push_back(v.text());
  return out;
}

std::optional<int> firstInt(const Group* g, std::string_view name) {
  const Attribute* a = g == nullptr ? nullptr : g->find(name);
  if (a == nullptr) return std::nullopt;
  for (const Value& v : a->values) {
    // Skips values that are not integers and returns the first one that is.
    if (v.isInteger()) return v.asInt();
  }
  return std::nullopt;
}

std::optional<bool> firstBool(const Group* g, std::string_view name) {
  const Attribute* a = g == nullptr ? nullptr : g->find(name);
  if (a == nullptr) return std::nullopt;
  for (const Value& v : a->values) {
    if (v.isBoolean()) return v.asBool();
  }
  return std::nullopt;
}

std::string firstStr(const Group* g, std::string_view name) {
  const Attribute* a = g == nullptr ? nullptr : g->find(name);
  if (a == nullptr || a->values.empty()) return {};
  // Takes the first value whatever its type, as text.
  return a->values.front().text();
}

std::string ippStatusName(int code) {
  switch (code) {
    case 0x0400: return "client-error-bad-request";
    case 0x0401: return "client-error-forbidden";
    case 0x0403: return "client-error-not-authorized";
    case 0x0404: return "client-error-not-possible";
    case 0x0405: return "client-error-timeout";
    case 0x0406: return "client-error-not-found";
    case 0x040A: return "client-error-document-format-not-supported";
    case 0x040B: return "client-error-attributes-or-values-not-supported";
    case 0x0500: return "server-error-internal-error";
    case 0x0501: return "server-error-operation-not-supported";
    case 0x0502: return "server-error-service-unavailable";
    case 0x0504: return "server-error-device-error";
    case 0x0505: return "server-error-temporary-error";
    case 0x0506: return "server-error-not-accepting-jobs";
    case 0x0507: return "server-error-busy";
    case 0x0508: return "server-error-job-canceled";
    // Codes not listed are shown in hex, so 0x0409 gives "IPP status 0x0409".
    default: return base::format("IPP status 0x%04x", code);
  }
}

base::Error statusError(std::string_view prefix, const Message& response) {
  const int code = response.code;
  const std::string message = firstStr(response.group(GroupTag::Operation), "status-message");
  // When the printer sent a status-message, it is appended after a dash, for example "get printer
  // status: server-error-busy (0x0507) — …".
  if (!message.empty())
    return base::Error(base::format("%s: %s (0x%04x) — %s", prefix, ippStatusName(code), code, message));
  return base::Error(base::format("%s: %s (0x%04x)", prefix, ippStatusName(code), code));
}

std::string ippStack(const std::map<std::string, std::string>& firmware) {
  // libcups is checked first, and a major version above 2 returns "strict" straight away.
  // Otherwise a readable libcups version marks the stack "legacy", but a PAPPL version above 1.3
  // can still return "strict". With neither entry readable, the result is empty.
  bool legacy = false;
  long long major = 0, minor = 0;
  if (auto it = firmware.find("libcups"); it != firmware.end()) {
    major = minor = 0;
    const int n = scanVersion(it->second, major, minor);
    if (n >= 1 && major > 2) return "strict";
    if (n >= 1) legacy = true;
  }
  if (auto it = firmware.find("PAPPL"); it != firmware.end()) {
    // Both numbers are reset before each scan, so a missing minor counts as 0: PAPPL "2" is
    // strict, while "1" and "1.3" are legacy.
    major = minor = 0;
    const int n = scanVersion(it->second, major, minor);
    if (n >= 1) {
      if (major > 1 || (major == 1 && minor > 3)) return "strict";
      legacy = true;
    }
  }
  return legacy ? "legacy" : "";
}

base::json::Ordered PrinterAttributes::toJson() const {
  base::json::Ordered j = base::json::Ordered::object();
  // uri and queuedJobCount are always written; the other fields appear only when they are set or
  // non-empty.
  j["uri"] = URI;
  putText(j, "makeAndModel", MakeAndModel);
  putText(j, "state", State);
  putList(j, "stateReasons", StateReasons);
  putList(j, "documentFormats", DocumentFormats);
  putList(j, "ippVersions", IPPVersions);
  putList(j, "resolutionsDpi", ResolutionsDPI);
  if (DefaultResolution != 0) j["defaultResolutionDpi"] = DefaultResolution;
  putList(j, "mediaSupported", MediaSupported);
  putText(j, "mediaDefault", MediaDefault);
  putList(j, "sidesSupported", SidesSupported);
  putList(j, "urfSupported", URFSupported);
  if (ColorSupported) j["colorSupported"] = *ColorSupported;
  j["queuedJobCount"] = QueuedJobCount;
  putList(j, "jobCreationAttributes", JobCreationAttrs);
  if (AcceptingJobs) j["acceptingJobs"] = *AcceptingJobs;
  putText(j, "stateMessage", StateMessage);
  putText(j, "chosenFormat", ChosenFormat);
  putText(j, "server", Server);
  if (!Firmware.empty()) {
    base::json::Ordered fw = base::json::Ordered::object();
    for (const auto& [k, v] : Firmware) fw[k] = v;  // std::map: byte-wise key order
    j["firmware"] = fw;
  }
  putText(j, "ippStack", IPPStack);
  return j;
}

base::json::Ordered PrinterStatus::toJson() const {
  base::json::Ordered j = base::json::Ordered::object();
  putText(j, "state", State);
  putList(j, "stateReasons", StateReasons);
  putText(j, "message", Message);
  if (AcceptingJobs) j["acceptingJobs"] = *AcceptingJobs;
  return j;
}

base::Result<PrinterAttributes> Probe(const Client& c, Target t, Duration timeout) {
  t = normalize(t);
  Message req;
  req.code = op::GetPrinterAttributes;
  req.requestId = 1;
  addOperationAttrs(req, t);
  // The keyword "all" asks the printer for every attribute it supports.
  req.add(GroupTag::Operation, "requested-attributes", Value::keyword("all"));
  auto body = encode(req);
  if (!body) return base::fail(base::errorf("encode IPP request: %w", body.error()));
  auto res = ippPost(c, httpURL(t), *body, timeout);
  if (!res) return base::fail(res.error());
  if (res->status != 200) return base::fail(base::format("printer returned HTTP %d", res->status));
  auto msg = decode(res->body);
  if (!msg) return base::fail(base::errorf("decode IPP response: %w", msg.error()));
  // Any status code above 0x0007 is treated as a refusal, and statusError includes the printer's
  // status-message in the error.
  if (msg->code > 0x0007) return base::fail(statusError("printer refused Get-Printer-Attributes", *msg));

  // If the answer has no printer group, g is null and each helper returns an empty value. pa then
  // holds only the URI and the values derived from empty inputs.
  const Group* g = msg->group(GroupTag::Printer);
  PrinterAttributes pa;
  pa.URI = ippURI(t);
  pa.MakeAndModel = firstStr(g, "printer-make-and-model");
  if (auto s = firstInt(g, "printer-state")) pa.State = printerStateString(*s);
  pa.StateReasons = strList(g, "printer-state-reasons");
  pa.DocumentFormats = strList(g, "document-format-supported");
  pa.IPPVersions = strList(g, "ipp-versions-supported");
  if (const Attribute* a = g == nullptr ? nullptr : g->find("printer-resolution-supported")) {
    for (const Value& v : a->values) {
      // Keeps the cross-feed number of each resolution value and skips values of any other type.
      if (const auto* r = std::get_if<Resolution>(&v.data)) pa.ResolutionsDPI.push_back(r->cross);
    }
  }
  if (const Attribute* a = g == nullptr ? nullptr : g->find("printer-resolution-default")) {
    for (const Value& v : a->values) {
      if (const auto* r = std::get_if<Resolution>(&v.data)) {
        // Only the first resolution value is used as the default.
        pa.DefaultResolution = r->cross;
        break;
      }
    }
  }
  pa.MediaSupported = strList(g, "media-supported");
  pa.MediaDefault = firstStr(g, "media-default");
  pa.SidesSupported = strList(g, "sides-supported");
  pa.URFSupported = strList(g, "urf-supported");
  pa.ColorSupported = firstBool(g, "color-supported");
  // A missing queued-job-count becomes 0, whereas ColorSupported and AcceptingJobs stay unset when
  // absent.
  pa.QueuedJobCount = firstInt(g, "queued-job-count").value_or(0);
  pa.JobCreationAttrs = strList(g, "job-creation-attributes-supported");
  pa.AcceptingJobs = firstBool(g, "printer-is-accepting-jobs");
  pa.StateMessage = firstStr(g, "printer-state-message");
  const auto names = strList(g, "printer-firmware-name");
  const auto versions = strList(g, "printer-firmware-string-version");
  // Pairs names with versions by position and drops the extra entries of the longer list. Empty
  // names are skipped, and when a name repeats, the last version wins.
  for (size_t i = 0; i < names.size() && i < versions.size(); ++i) {
    if (!names[i].empty()) pa.Firmware[names[i]] = versions[i];
  }
  pa.IPPStack = ippStack(pa.Firmware);
  pa.ChosenFormat = ChooseFormat(pa.DocumentFormats);
  // Copied from the HTTP response header, not from any IPP attribute.
  pa.Server = res->header("Server");
  return pa;
}

base::Result<Message> exchange(const Client& c, const Target& t, const Message& req, Duration timeout,
                               std::string_view refusalPrefix) {
  // Runs the same send-and-check steps as Probe but passes encode and decode errors on without a
  // prefix. The caller must pass a target that is already normalized.
  auto body = encode(req);
  if (!body) return base::fail(body.error());
  auto res = ippPost(c, httpURL(t), *body, timeout);
  if (!res) return base::fail(res.error());
  if (res->status != 200) return base::fail(base::format("printer returned HTTP %d", res->status));
  auto msg = decode(res->body);
  if (!msg) return base::fail(msg.error());
  if (msg->code > 0x0007) return base::fail(statusError(refusalPrefix, *msg));
  return msg;
}

base::Result<PrinterStatus> Status(const Client& c, Target t, Duration timeout) {
  t = normalize(t);
  Message req;
  req.code = op::GetPrinterAttributes;
  req.requestId = 1;
  addOperationAttrs(req, t);
  // A single requested-attributes attribute carrying four keyword values, so only the state fields
  // come back.
  req.add(GroupTag::Operation, "requested-attributes",
          std::vector<Value>{Value::keyword("printer-state"), Value::keyword("printer-state-reasons"),
                             Value::keyword("printer-state-message"), Value::keyword("printer-is-accepting-jobs")});
  auto msg = exchange(c, t, req, timeout, "get printer status");
  if (!msg) return base::fail(msg.error());
  const Group* g = msg->group(GroupTag::Printer);
  PrinterStatus ps;
  ps.StateReasons = strList(g, "printer-state-reasons");
  ps.Message = firstStr(g, "printer-state-message");
  // State stays empty when the printer leaves out printer-state; it is not set to a default.
  if (auto s = firstInt(g, "printer-state")) ps.State = printerStateString(*s);
  ps.AcceptingJobs = firstBool(g, "printer-is-accepting-jobs");
  return ps;
}

}  // namespace fenwa::ipp
