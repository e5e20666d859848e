/*
 * Serves the network-printer endpoints. Each print or status handler resolves the request's
 * printer text to a Target, then goes through IPP (printImageIPP, ippLabelGeometry, ipp::Probe) or
 * sends ZPL to the raw port with printer::Send. The image endpoints share decodeImageRequest,
 * which takes a multipart upload or JSON with base64, and printImageTo, whose Outcome answer()
 * writes as JSON or as the error envelope. isIPP keeps its probe results per host on the Server,
 * and resolveTarget consults it for bare IPs that are not in the discovery cache.
 */
#include "server/network_handlers.h"

#include "base/strings.h"
#include "discovery/cache.h"
#include "discovery/network.h"
#include "ipp/client.h"
#include "printer/printer.h"
#include "printer/testlabel.h"
#include "server/ipp_handlers.h"
#include "server/multipart.h"
#include "server/respond.h"
#include "zplconv/zplconv.h"

namespace fenwa::server {

namespace {

using namespace std::chrono_literals;
using base::json::Ordered;
using base::json::Value;

// Upload bytes past this limit are cut off rather than refused.
constexpr size_t kMaxUpload = 16777216;  // 16 MiB
// How long isIPP reuses a remembered probe result, positive or negative, before it probes again.
constexpr auto kIPPMemory = std::chrono::minutes(5);
constexpr auto kPrintTimeout = 8s;

discovery::Cache& cacheOf(Server& s) { return *s.cache(); }

base::Error noPrinter() { return base::Error("no printer specified and no default configured"); }

// Steps shared by both resolvers: the text, else the default printer; then the cache.
base::Result<std::pair<std::string, std::optional<discovery::Printer>>> lookUp(Server& s, const std::string& text) {
  // Blank or all-space text falls back to the configured default printer, and an empty default
  // then fails with noPrinter. The cache answer may be empty; each resolver handles that its own
  // way.
  std::string name(base::trimSpace(text));
  if (name.empty()) name = s.currentConfig().defaultPrinter;
  if (name.empty()) return base::fail(noPrinter());
  return std::make_pair(name, cacheOf(s).Get(name));
}

base::Error unknownPrinter(const std::string& name) {
  return base::errorf("unknown printer %q (add it first or pass an IP)", name);
}

ipp::Target ippTarget(const std::string& host, int port) {
  ipp::Target t;
  t.Host = host;
  t.Port = port;
  return t;
}

// ---- image requests ----

struct ImageJSON {
  std::string printer;
  std::string imageBase64;
  zplconv::Options options;
};
void decodeFields(base::json::ObjectDecoder& d, ImageJSON& r) {
  d.field("printer", r.printer);
  d.field("imageBase64", r.imageBase64);
  d.field("options", r.options);
}

struct ImageRequest {
  std::string printer;
  std::string image;
  zplconv::Options options;
};

// A form field wins when present, even if blank, and only an absent field falls back to the query
// string. For text that is not an integer, or is outside int range, out is left unchanged and
// false is returned, so threshold=abc keeps the incoming threshold.
bool formInt(const Form& form, const HttpRequest& r, const std::string& name, int& out) {
  bool found = false;
  std::string v = form.value(name, &found);
  if (!found) v = r.query(name);
  long long n;
  if (!base::parseInt(base::trimSpace(v), n) || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<int>(n);
  return true;
}

std::string formValue(const Form& form, const HttpRequest& r, const std::string& name) {
  bool found = false;
  std::string v = form.value(name, &found);
  return found ? v : r.query(name);
}

// Starts from the caller's options, and a blank encoding or dither, or any unparsable number,
// leaves the incoming value. dither becomes true for 1, true or on (the words in any case) and
// false for any other non-empty text.
zplconv::Options optionsFromForm(const Form& form, const HttpRequest& r, zplconv::Options o) {
  if (auto e = formValue(form, r, "encoding"); !e.empty()) o.encoding = e;
  formInt(form, r, "threshold", o.threshold);
  formInt(form, r, "widthDots", o.widthDots);
  formInt(form, r, "x", o.x);
  formInt(form, r, "y", o.y);
  formInt(form, r, "copies", o.copies);
  if (auto d = formValue(form, r, "dither"); !d.empty()) {
    o.dither = d == "1" || base::equalFold(d, "true") || base::equalFold(d, "on");
  }
  return o;
}

base::Result<ImageRequest> decodeImageRequest(const HttpRequest& r) {
  ImageRequest out;
  // The multipart branch is chosen by a prefix match on Content-Type, and every other request is
  // decoded as JSON.
  if (base::hasPrefix(r.header("Content-Type"), "multipart/form-data")) {
    auto body = r.bodyWithin(kMaxJSONBody);
    if (!body) return base::fail(base::errorf("could not parse upload: %v", body.error()));
    auto form = parseMultipart(r.header("Content-Type"), *body);
    if (!form) return base::fail(base::errorf("could not parse upload: %v", form.error()));
    // In this branch the printer and every option may also come from the query string.
    out.printer = formValue(*form, r, "printer");
    out.options = optionsFromForm(*form, r, out.options);
    const FormPart* file = form->file("file");
    if (file == nullptr) return base::fail(base::Error("missing image file field 'file': http: no such file"));
    out.image = file->data.substr(0, kMaxUpload);
    if (out.image.empty()) return base::fail(base::Error("uploaded file is empty"));
    return out;
  }
  ImageJSON req;
  if (auto st = decodeJSON(r, req, "server.imageRequest"); !st) {
    return base::fail(base::errorf("invalid JSON body: %v", st.error()));
  }
  if (base::trimSpace(req.imageBase64).empty()) {
    return base::fail(base::Error("field 'imageBase64' is required (or use multipart/form-data)"));
  }
  auto bytes = decodeBase64Image(req.imageBase64);
  if (!bytes) return base::fail(base::errorf("invalid base64 image: %v", bytes.error()));
  if (bytes->empty()) return base::fail(base::Error("decoded image is empty"));
  return ImageRequest{req.printer, std::move(*bytes), req.options};
}

// ---- printing ----

struct Outcome {
  int status = 200;
  Ordered answer;
  std::string error;
};

// Keeps the IPP status and flattens the error to its message.
Outcome fromIPP(IPPPrintOutcome o) {
  if (o.error) return {o.status, {}, o.error->message()};
  return {o.status, std::move(o.answer), {}};
}

Ordered zplSent(const Target& t, size_t bytes, const std::string& detail) {
  Ordered j;  // keys in byte order, as every ad-hoc answer
  j["bytes"] = bytes;
  j["detail"] = detail;
  j["ok"] = true;
  j["printer"] = t.address;
  j["status"] = "sent";
  j["transport"] = "zpl";
  return j;
}

Outcome printImageTo(Server& s, const Target& t, const std::string& image, const zplconv::Options& options,
                     const std::string& jobName, int copies) {
  // IPP printers get the decoded picture itself, so the ZPL conversion options are not applied on
  // this path and copies is passed separately. Bytes that do not decode give a 400.
  if (t.ipp) {
    auto decoded = zplconv::DecodeImage(image);
    if (!decoded) return {400, {}, decoded.error().message()};
    return fromIPP(printImageIPP(s, t.address, t.ippPort, decoded->image, copies, jobName));
  }
  // Raw printers get the converted ZPL. A conversion error gives 400 and a send failure gives 502,
  // and the success answer reports the ZPL byte count and the raw port.
  auto zpl = zplconv::Convert(image, options);
  if (!zpl) return {400, {}, base::errorf("conversion failed: %w", zpl.error()).message()};
  auto sent = printer::Send(t.address, t.rawPort, *zpl, kPrintTimeout);
  if (!sent) return {502, {}, base::errorf("print failed: %w", sent.error()).message()};
  return {200, zplSent(t, zpl->size(), base::format("Sent to the printer over port %d.", t.rawPort)), {}};
}

void answer(HttpResponse& w, const Outcome& o) {
  if (!o.error.empty()) {
    writeErrorText(w, o.status, o.error);
    return;
  }
  writeJSON(w, o.status, o.answer);
}

// ---- handlers ----

void handleListPrinters(Server& s, const HttpRequest&, HttpResponse& w) {
  Ordered j;
  j["printers"] = discovery::toJson(cacheOf(s).List());
  writeJSON(w, 200, j);
}

struct AddRequest {
  std::string ip;
  std::string name;
};
void decodeFields(base::json::ObjectDecoder& d, AddRequest& r) {
  d.field("ip", r.ip);
  d.field("name", r.name);
}

void handleAddPrinter(Server& s, const HttpRequest& r, HttpResponse& w) {
  AddRequest req;
  if (auto st = decodeJSON(r, req, "server.addRequest"); !st) {
    writeError(w, 400, "invalid JSON body: %v", st.error());
    return;
  }
  // Only ip is required, and name is passed to AddManual as given. Its errors come back as 400,
  // and the added record comes back with 201.
  const std::string ip(base::trimSpace(req.ip));
  if (ip.empty()) {
    writeErrorText(w, 400, "field 'ip' is required");
    return;
  }
  auto added = cacheOf(s).AddManual(ip, req.name, 1s);
  if (!added) {
    writeErrorText(w, 400, added.error().message());
    return;
  }
  writeJSON(w, 201, added->toJson());
}

struct DiscoverRequest {
  int timeoutMs = 0;
  bool deep = false;
};
void decodeFields(base::json::ObjectDecoder& d, DiscoverRequest& r) {
  d.field("timeoutMs", r.timeoutMs);
  d.field("deep", r.deep);
}

void handleDiscover(Server& s, const HttpRequest& r, HttpResponse& w) {
  DiscoverRequest req;
  // A missing or malformed body is not an error: the request falls back to a shallow scan with a
  // zero timeout.
  if (!decodeJSON(r, req, "server.discoverRequest")) req = {};
  if (req.deep) s.logger()->log("deep scan requested: sending ZPL identification to every host with port 9100 open");
  // A timeoutMs below 1 becomes a zero duration, leaving the scan length to Rescan. The whole
  // rescan runs under a 90 s context.
  const auto timeout = req.timeoutMs < 1 ? std::chrono::nanoseconds(0) : std::chrono::milliseconds(req.timeoutMs);
  auto found = cacheOf(s).Rescan(discovery::ScanContext::withTimeout(90s), timeout, req.deep);
  if (!found) {
    writeError(w, 500, "discovery failed: %v", found.error());
    return;
  }
  Ordered j;
  j["deep"] = req.deep;
  j["printers"] = discovery::toJson(*found);
  writeJSON(w, 200, j);
}

void handlePrinterStatus(Server& s, const HttpRequest& r, HttpResponse& w, const std::string& id) {
  auto t = resolveTarget(s, id);
  if (!t) {
    writeErrorText(w, 404, t.error().message());
    return;
  }
  // IPP printers are probed for up to 6 s, and a failed probe answers 502 with an offline status
  // object rather than a bare error.
  if (t->ipp) {
    auto attrs = ipp::Probe(ipp::Client{s.http(), nullptr}, ippTarget(t->address, t->ippPort), 6s);
    if (!attrs) {
      Value j;
      j["error"] = base::format("IPP status failed: %v", attrs.error());
      j["status"] = {{"ip", t->address}, {"port", t->ippPort}, {"online", false}};
      writeJSON(w, 502, j);
      return;
    }
    Value j;
    j["ip"] = t->address;
    j["port"] = t->ippPort;
    j["online"] = true;
    j["transport"] = "ipp";
    j["model"] = attrs->MakeAndModel;
    j["dpi"] = attrs->DefaultResolution;
    // An IPP printer in state stopped is reported as paused. Paper-out and head-open come from
    // reason prefixes, so a reason such as media-empty-error counts.
    j["paused"] = attrs->State == "stopped";
    j["paperOut"] = hasReason(attrs->StateReasons, {"media-empty", "media-needed"});
    j["headOpen"] = hasReason(attrs->StateReasons, {"cover-open", "door-open"});
    j["state"] = attrs->State;
    j["stateMessage"] = attrs->StateMessage;
    j["stateReasons"] = attrs->StateReasons;
    // acceptingJobs is null when the printer did not report it.
    j["acceptingJobs"] = attrs->AcceptingJobs ? Value(*attrs->AcceptingJobs) : Value();
    j["queuedJobs"] = attrs->QueuedJobCount;
    j["mediaDefault"] = attrs->MediaDefault;
    j["chosenFormat"] = attrs->ChosenFormat;
    writeJSON(w, 200, j);
    return;
  }
  // A cached printer identified as not speaking ZPL is not sent the ~HS query unless the request
  // carries ?deep=1. In that case the answer is 200 with transport none, and no network contact is
  // made.
  if (auto cached = cacheOf(s).Get(id); cached && !cached->IdentifiedBy.empty() &&
                                        !discovery::SpeaksZPL(cached->Model) && r.query("deep") != "1") {
    Value j;
    j["ip"] = t->address;
    j["port"] = t->rawPort;
    j["online"] = cached->Online;
    j["transport"] = "none";
    j["model"] = cached->Model;
    j["detail"] = base::format(
        "%s was identified over %s as a printer that does not speak ZPL, so it was not sent a ~HS status query — "
        "it would print the query as a page of text. Append ?deep=1 to ask anyway.",
        cached->Model, cached->IdentifiedBy);
    writeJSON(w, 200, j);
    return;
  }
  printer::Status status;
  // On failure, whatever status QueryStatus left is returned beside the error, with 502.
  if (auto st = printer::QueryStatus(t->address, t->rawPort, 3s, status); !st) {
    Ordered j;
    j["error"] = st.error().message();
    j["status"] = status.toJson();
    writeJSON(w, 502, j);
    return;
  }
  writeJSON(w, 200, status.toJson());
}

struct ZPLRequest {
  std::string printer;
  std::string zpl;
};
void decodeFields(base::json::ObjectDecoder& d, ZPLRequest& r) {
  d.field("printer", r.printer);
  d.field("zpl", r.zpl);
}

void handlePrintZPL(Server& s, const HttpRequest& r, HttpResponse& w) {
  ZPLRequest req;
  if (auto st = decodeJSON(r, req, "server.zplRequest"); !st) {
    writeError(w, 400, "invalid JSON body: %v", st.error());
    return;
  }
  // The check trims, but the ZPL is sent exactly as received.
  if (base::trimSpace(req.zpl).empty()) {
    writeErrorText(w, 400, "field 'zpl' is required");
    return;
  }
  auto t = resolveTarget(s, req.printer);
  if (!t) {
    writeErrorText(w, 404, t.error().message());
    return;
  }
  // IPP targets are refused with 400 before anything is sent.
  if (t->ipp) {
    writeError(w, 400,
               "%s is a driverless (AirPrint/IPP) printer and does not understand ZPL — send the label as an image "
               "to /api/print/image instead",
               t->address);
    return;
  }
  if (auto sent = printer::Send(t->address, t->rawPort, req.zpl, kPrintTimeout); !sent) {
    writeError(w, 502, "print failed: %v", sent.error());
    return;
  }
  Ordered j;
  j["bytes"] = req.zpl.size();
  j["ok"] = true;
  j["printer"] = t->address;
  j["transport"] = "zpl";
  writeJSON(w, 200, j);
}

struct TestRequest {
  std::string printer;
};
void decodeFields(base::json::ObjectDecoder& d, TestRequest& r) { d.field("printer", r.printer); }

void handlePrintTest(Server& s, const HttpRequest& r, HttpResponse& w) {
  TestRequest req;
  // The body is optional; without one, or with a bad one, the default printer is used.
  if (!decodeJSON(r, req, "server.testRequest")) req = {};
  auto t = resolveTarget(s, req.printer);
  if (!t) {
    writeErrorText(w, 404, t.error().message());
    return;
  }
  const auto now = std::chrono::system_clock::now();
  if (t->ipp) {
    // The label is drawn at the size of the printer's loaded media and printed as a single copy.
    const LabelGeometry g = ippLabelGeometry(s, t->address, t->ippPort);
    const platform::Image label = printer::TestLabelImage(now, g.dpi, g.width, g.height);
    answer(w, fromIPP(printImageIPP(s, t->address, t->ippPort, label, 1, "Fenwa test label")));
    return;
  }
  const std::string zpl = printer::TestLabel(now);
  if (auto sent = printer::Send(t->address, t->rawPort, zpl, kPrintTimeout); !sent) {
    writeError(w, 502, "print failed: %v", sent.error());
    return;
  }
  writeJSON(w, 200, zplSent(*t, zpl.size(), "Test label sent to the printer."));
}

void handlePrintImage(Server& s, const HttpRequest& r, HttpResponse& w) {
  auto req = decodeImageRequest(r);
  if (!req) {
    writeErrorText(w, 400, req.error().message());
    return;
  }
  auto t = resolveTarget(s, req->printer);
  if (!t) {
    writeErrorText(w, 404, t.error().message());
    return;
  }
  // Both paths take the copy count from options.copies.
  answer(w, printImageTo(s, *t, req->image, req->options, "Fenwa label", req->options.copies));
}

// Converts only: the printer field is read, but no printer is resolved or contacted.
void handleConvertImage(Server&, const HttpRequest& r, HttpResponse& w) {
  auto req = decodeImageRequest(r);
  if (!req) {
    writeErrorText(w, 400, req.error().message());
    return;
  }
  auto zpl = zplconv::Convert(req->image, req->options);
  if (!zpl) {
    writeError(w, 400, "conversion failed: %v", zpl.error());
    return;
  }
  Ordered j;
  j["zpl"] = *zpl;
  writeJSON(w, 200, j);
}

}  // namespace

bool isIPP(Server& s, const std::string& host) {
  // A result younger than five minutes is reused without network traffic. Otherwise port 631 is
  // probed for up to 2 s and the answer, true or false, is stored, so a host missed once is
  // treated as raw until that memory expires.
  if (auto seen = s.ippSeen(host); seen && std::chrono::steady_clock::now() - seen->at < kIPPMemory) return seen->ipp;
  const bool answered = ipp::Probe(ipp::Client{s.http(), nullptr}, ippTarget(host, 631), 2s).has_value();
  s.rememberIPP(host, answered);
  return answered;
}

base::Result<Target> resolveTarget(Server& s, const std::string& text) {
  auto found = lookUp(s, text);
  if (!found) return base::fail(found.error());
  const auto& [name, cached] = *found;
  if (cached) {
    // A cached raw port of 0 means 9100, and an IPP entry without a port means 631.
    Target t{cached->IP, cached->Port == 0 ? 9100 : cached->Port, cached->IPP, cached->IPPPort};
    if (t.ipp && t.ippPort == 0) t.ippPort = 631;
    return t;
  }
  // An uncached bare IP gets raw port 9100, and also becomes an IPP target on port 631 when it
  // answers IPP. Any other uncached name is unknown.
  if (discovery::canonicalIP(name)) {
    Target t{name, 9100, false, 0};
    if (isIPP(s, name)) {
      t.ipp = true;
      t.ippPort = 631;
    }
    return t;
  }
  return base::fail(unknownPrinter(name));
}

base::Result<Target> resolvePrinter(Server& s, const std::string& text) {
  auto found = lookUp(s, text);
  if (!found) return base::fail(found.error());
  const auto& [name, cached] = *found;
  // Ignores the cache's IPP flag and never probes, so the answer always names the raw port.
  if (cached) return Target{cached->IP, cached->Port == 0 ? 9100 : cached->Port, false, 0};
  if (discovery::canonicalIP(name)) return Target{name, 9100, false, 0};
  return base::fail(unknownPrinter(name));
}

void registerNetworkRoutes(Server& s, Router& r) {
  // The handlers capture the server by reference, so it must outlive the router.
  r.add("GET", "/api/printers", [&s](auto& req, auto& w, auto&) { handleListPrinters(s, req, w); });
  r.add("POST", "/api/printers", [&s](auto& req, auto& w, auto&) { handleAddPrinter(s, req, w); });
  r.add("POST", "/api/discover", [&s](auto& req, auto& w, auto&) { handleDiscover(s, req, w); });
  r.add("GET", "/api/printers/{id}/status",
        [&s](auto& req, auto& w, const PathParams& p) { handlePrinterStatus(s, req, w, p.at("id")); });
  r.add("POST", "/api/print/zpl", [&s](auto& req, auto& w, auto&) { handlePrintZPL(s, req, w); });
  r.add("POST", "/api/print/test", [&s](auto& req, auto& w, auto&) { handlePrintTest(s, req, w); });
  r.add("POST", "/api/print/image", [&s](auto& req, auto& w, auto&) { handlePrintImage(s, req, w); });
  r.add("POST", "/api/convert/image", [&s](auto& req, auto& w, auto&) { handleConvertImage(s, req, w); });
}

}  // namespace fenwa::server
