/*
 * Serves the HTTP endpoints that drive an IPP printer (probing its attributes, listing, cancelling
 * and printing jobs), plus the helpers other handlers use to size and print a label over IPP. Each
 * handler turns query keys or a JSON body into an ipp::Target, checks the required fields, calls
 * the ipp client built on the server's HTTP client with a fixed timeout, and writes JSON. Printing
 * probes the printer first: the probe supplies the document format and rendering attributes, and
 * in printImageIPP also the media, colour mode and job attributes. Bad input answers 400; printer
 * failures answer 502.
 */
#include "server/ipp_handlers.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "base/strings.h"
#include "ipp/jobs.h"
#include "ipp/render.h"
#include "server/respond.h"

namespace fenwa::server {

namespace {

using namespace std::chrono_literals;

bool blank(std::string_view s) { return base::trimSpace(s).empty(); }

std::string firstNonBlank(const std::string& a, const char* fallback) { return blank(a) ? fallback : a; }

ipp::Client clientFor(Server& s) { return ipp::Client{s.http(), nullptr}; }

// The target named by the query keys ip, port, resource and tls.
base::Result<ipp::Target> ippTargetFromQuery(const HttpRequest& r) {
  ipp::Target t;
  t.Host = std::string(base::trimSpace(r.query("ip")));
  if (t.Host.empty()) return base::fail("query parameter 'ip' is required");
  t.Resource = r.query("resource");
  long long port = 0;
  // The port is used only when it parses as an integer that fits an int; otherwise Target keeps
  // its default.
  if (base::parseInt(r.query("port"), port) && port >= INT_MIN && port <= INT_MAX) t.Port = static_cast<int>(port);
  const std::string tls = r.query("tls");
  // TLS is on for "1" or any casing of "true"; any other value, or none, leaves it off.
  t.TLS = tls == "1" || base::equalFold(tls, "true");
  return t;
}

struct CancelBody {
  std::string ip;
  int port = 0;
  std::string resource;
  bool tls = false;
  int jobId = 0;
};
void decodeFields(base::json::ObjectDecoder& d, CancelBody& b) {
  d.field("ip", b.ip);
  d.field("port", b.port);
  d.field("resource", b.resource);
  d.field("tls", b.tls);
  d.field("jobId", b.jobId);
}

struct PrintBody {
  std::string ip;
  int port = 0;
  std::string resource;
  bool tls = false;
  std::string imageBase64;
  std::string format;
  int copies = 0;
  std::string media;
  std::string jobName;
};
void decodeFields(base::json::ObjectDecoder& d, PrintBody& b) {
  d.field("ip", b.ip);
  d.field("port", b.port);
  d.field("resource", b.resource);
  d.field("tls", b.tls);
  d.field("imageBase64", b.imageBase64);
  d.field("format", b.format);
  d.field("copies", b.copies);
  d.field("media", b.media);
  d.field("jobName", b.jobName);
}

void handleIPPProbe(Server& s, const HttpRequest& r, HttpResponse& w) {
  auto t = ippTargetFromQuery(r);
  if (!t) {
    writeErrorText(w, 400, t.error().message());
    return;
  }
  auto pa = ipp::Probe(clientFor(s), *t, 6s);
  if (!pa) {
    writeError(w, 502, "IPP probe failed: %v", pa.error());
    return;
  }
  writeJSON(w, 200, pa->toJson());
}

void handleIPPJobs(Server& s, const HttpRequest& r, HttpResponse& w) {
  auto t = ippTargetFromQuery(r);
  if (!t) {
    writeErrorText(w, 400, t.error().message());
    return;
  }
  auto jobs = ipp::Jobs(clientFor(s), *t, r.query("which"), 6s);
  if (!jobs) {
    writeError(w, 502, "list jobs failed: %v", jobs.error());
    return;
  }
  base::json::Ordered out = base::json::Ordered::object();
  // An empty job list is written as null rather than as [].
  if (jobs->empty()) {
    out["jobs"] = nullptr;
  } else {
    base::json::Ordered list = base::json::Ordered::array();
    for (const auto& j : *jobs) list.push_back(j.toJson());
    out["jobs"] = std::move(list);
  }
  writeJSON(w, 200, out);
}

void handleIPPCancel(Server& s, const HttpRequest& r, HttpResponse& w) {
  CancelBody b;
  if (auto st = decodeJSON(r, b, "server.ippCancelRequest"); !st) {
    writeError(w, 400, "invalid JSON body: %v", st.error());
    return;
  }
  // Job ids start at 1, so 0, the struct default, is rejected.
  if (blank(b.ip) || b.jobId < 1) {
    writeErrorText(w, 400, "fields 'ip' and 'jobId' are required");
    return;
  }
  ipp::Target t{b.ip, b.port, b.resource, b.tls};
  if (auto st = ipp::CancelJob(clientFor(s), t, b.jobId, 8s); !st) {
    writeError(w, 502, "cancel failed: %v", st.error());
    return;
  }
  base::json::Ordered out = base::json::Ordered::object();
  out["jobId"] = b.jobId;
  out["ok"] = true;
  writeJSON(w, 200, out);
}

void handleIPPPrint(Server& s, const HttpRequest& r, HttpResponse& w) {
  PrintBody b;
  if (auto st = decodeJSON(r, b, "server.ippPrintRequest"); !st) {
    writeError(w, 400, "invalid JSON body: %v", st.error());
    return;
  }
  if (blank(b.ip)) {
    writeErrorText(w, 400, "field 'ip' is required");
    return;
  }
  if (blank(b.imageBase64)) {
    writeErrorText(w, 400, "field 'imageBase64' is required");
    return;
  }
  // The image is decoded before any network call, so a bad upload fails with 400 without
  // contacting the printer.
  auto bytes = decodeBase64Image(b.imageBase64);
  if (!bytes) {
    writeError(w, 400, "invalid base64 image: %v", bytes.error());
    return;
  }
  auto decoded = platform::decodeImage(*bytes);
  if (!decoded) {
    writeError(w, 400, "decode image: %v", decoded.error());
    return;
  }
  const ipp::Client c = clientFor(s);
  const ipp::Target t{b.ip, b.port, b.resource, b.tls};
  // A failed probe does not stop the print: an explicit format lets it go ahead, and Render then
  // gets a null probe.
  auto probe = ipp::Probe(c, t, 6s);
  std::string format(base::trimSpace(b.format));
  // An explicit format always takes precedence over the one the probe chose.
  if (format.empty() && probe) format = probe->ChosenFormat;
  if (format.empty()) {
    if (!probe) {
      writeError(w, 502, "could not determine a document format: probe failed (%v) and no 'format' was given",
                 probe.error());
    } else {
      writeError(w, 502, "printer advertises no format this app can generate (supported: %v)", probe->DocumentFormats);
    }
    return;
  }
  auto doc = ipp::Render(format, decoded->image, probe ? &*probe : nullptr);
  if (!doc) {
    writeError(w, 400, "render %s: %v", format, doc.error());
    return;
  }
  ipp::PrintOptions o;
  o.DocumentFormat = format;
  // copies and media pass through unchanged; a blank job name becomes "Fenwa label".
  o.JobName = firstNonBlank(b.jobName, "Fenwa label");
  o.Copies = b.copies;
  o.Media = b.media;
  o.Timeout = 45s;
  auto job = ipp::PrintJob(c, t, *doc, o);
  if (!job) {
    writeError(w, 502, "print failed: %v", job.error());
    return;
  }
  base::json::Ordered out = base::json::Ordered::object();  // keys in byte order
  out["format"] = format;
  out["job"] = job->toJson();
  out["ok"] = true;
  writeJSON(w, 200, out);
}

// A positive decimal number as a printer writes it in a media keyword ("4", "101.6").
std::optional<double> positiveNumber(std::string_view s) {
  // from_chars accepts no leading '+', so it is stripped first; the rest must be a finite number
  // above zero, so "4", "+4" and "101.6" pass while "4in", "0" and "-1" do not.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || !(v > 0)) return std::nullopt;
  return v;
}

}  // namespace

// Reads the size from the last '_'-separated part of a keyword that has at least three parts:
// "na_index-4x6_4x6in" gives 4 by 6 inches, and "iso_a4_210x297mm" gives 210 / 25.4 = 8.27 by 297
// / 25.4 = 11.69. Width is before the 'x' and height after it; a missing suffix, 'x' or number
// yields nothing.
std::optional<MediaSize> mediaInches(std::string_view keyword) {
  const std::string k = base::toLowerASCII(base::trimSpace(keyword));
  const auto parts = base::split(k, "_");
  if (parts.size() < 3) return std::nullopt;
  std::string_view size = parts.back();
  double scale = 1;
  if (base::hasSuffix(size, "in")) {
    scale = 1;
  } else if (base::hasSuffix(size, "mm")) {
    scale = 1 / 25.4;
  } else {
    return std::nullopt;
  }
  size.remove_suffix(2);
  const size_t x = size.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = positiveNumber(size.substr(0, x));
  const auto h = positiveNumber(size.substr(x + 1));
  if (!w || !h) return std::nullopt;
  if (scale == 1) return MediaSize{*w, *h};
  return MediaSize{*w / 25.4, *h / 25.4};
}

// True when any trimmed, lower-cased reason starts with any prefix; the prefixes are not
// lower-cased, so they match only if already lower case.
bool hasReason(const std::vector<std::string>& reasons, const std::vector<std::string>& prefixes) {
  for (const auto& r : reasons) {
    const std::string lower = base::toLowerASCII(base::trimSpace(r));
    for (const auto& p : prefixes) {
      if (base::hasPrefix(lower, p)) return true;
    }
  }
  return false;
}

// Probes the default resource without TLS with a 4 s timeout; if the probe fails, the geometry
// keeps LabelGeometry's own defaults.
LabelGeometry ippLabelGeometry(const ipp::Client& c, const std::string& host, int port) {
  LabelGeometry g;
  auto pa = ipp::Probe(c, ipp::Target{host, port, "", false}, 4s);
  if (!pa) return g;
  // A printer reporting no resolution is taken as 203 dpi, making the 2 x 1 in default 406 x 203
  // dots.
  g.dpi = pa->DefaultResolution >= 1 ? pa->DefaultResolution : 203;
  g.width = 2 * g.dpi;
  g.height = g.dpi;
  // A 4x6in default media at 203 dpi gives 812 x 1218 dots; the casts truncate any fraction.
  if (auto m = mediaInches(pa->MediaDefault)) {
    const double w = m->width * g.dpi;
    const double h = g.dpi * m->height;
    // a size no label can have (beyond the integer range) keeps the 2 x 1 in default
    if (w < static_cast<double>(INT_MAX) && h < static_cast<double>(INT_MAX)) {
      g.width = static_cast<int>(w);
      g.height = static_cast<int>(h);
    }
  }
  return g;
}

LabelGeometry ippLabelGeometry(Server& s, const std::string& host, int port) {
  return ippLabelGeometry(clientFor(s), host, port);
}

IPPPrintOutcome printImageIPP(const ipp::Client& c, const std::string& host, int port, const platform::Image& img,
                              int copies, const std::string& jobName) {
  // Each failure sets the HTTP status to answer with and an error; success leaves status untouched
  // and fills answer.
  IPPPrintOutcome out;
  auto pa = ipp::Probe(c, ipp::Target{host, port, "", false}, 6s);
  if (!pa) {
    out.status = 502;
    out.error = base::errorf("could not reach the printer over IPP at %s:%d: %w", host, port, pa.error());
    return out;
  }
  if (pa->ChosenFormat.empty()) {
    out.status = 502;
    out.error = base::errorf("printer advertises no image format this app can produce (it supports: %s)",
                             base::join(pa->DocumentFormats, ", "));
    return out;
  }
  auto doc = ipp::Render(pa->ChosenFormat, img, &*pa);
  if (!doc) {
    out.status = 400;
    out.error = base::errorf("render %s: %w", pa->ChosenFormat, doc.error());
    return out;
  }
  ipp::PrintOptions o;
  o.DocumentFormat = pa->ChosenFormat;
  o.JobName = firstNonBlank(jobName, "Fenwa label");
  o.Copies = copies;
  o.Media = pa->MediaDefault;
  // Monochrome is requested only when the printer explicitly reports no colour; an unreported
  // answer leaves the colour mode unset.
  if (pa->ColorSupported.has_value() && !*pa->ColorSupported) o.ColorMode = "monochrome";
  o.JobCreationAttrs = pa->JobCreationAttrs;
  o.Wait = 12s;
  o.Timeout = 60s;
  auto job = ipp::PrintJob(c, ipp::Target{host, port, "", false}, *doc, o);
  if (!job) {
    out.status = 502;
    out.error = job.error();
    return out;
  }
  // A confirmed print beats any state; aborted or canceled is failed; pending or pending-held is
  // queued; completed, processing or processing-stopped without a confirmed print is stalled; any
  // other state stays sent.
  std::string status = "sent";
  const std::string& st = job->jobState;
  if (job->printed) {
    status = "printed";
  } else if (st == "aborted" || st == "canceled") {
    status = "failed";
  } else if (st == "pending" || st == "pending-held") {
    status = "queued";
  } else if (st == "completed" || st == "processing" || st == "processing-stopped") {
    status = "stalled";
  }
  base::json::Ordered a = base::json::Ordered::object();  // keys in byte order
  a["bytes"] = job->bytes;
  a["detail"] = job->detail;
  a["format"] = pa->ChosenFormat;
  a["job"] = job->toJson();
  a["ok"] = true;
  a["printed"] = job->printed;
  a["printer"] = host;
  a["status"] = status;
  a["transport"] = "ipp";
  out.answer = std::move(a);
  return out;
}

IPPPrintOutcome printImageIPP(Server& s, const std::string& host, int port, const platform::Image& img, int copies,
                              const std::string& jobName) {
  return printImageIPP(clientFor(s), host, port, img, copies, jobName);
}

void registerIPPRoutes(Server& s, Router& r) {
  r.add("GET", "/api/ipp/printer", [&s](auto& req, auto& w, auto&) { handleIPPProbe(s, req, w); });
  r.add("POST", "/api/ipp/print", [&s](auto& req, auto& w, auto&) { handleIPPPrint(s, req, w); });
  r.add("GET", "/api/ipp/jobs", [&s](auto& req, auto& w, auto&) { handleIPPJobs(s, req, w); });
  r.add("POST", "/api/ipp/cancel", [&s](auto& req, auto& w, auto&) { handleIPPCancel(s, req, w); });
}

}  // namespace fenwa::server
