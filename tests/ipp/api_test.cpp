// The /api/ipp endpoints and the driverless operations of the API server, run in process against our
// scriptable responder (and, where the network must not be touched at all, a scripted HttpClient).
#include <gtest/gtest.h>

#include "base/codec.h"
#include "base/json.h"
#include "helpers.h"
#include "ipp/jobs.h"
#include "ipp/render.h"
#include "server/ipp_handlers.h"
#include "server/server.h"
#include "support/test_env.h"

namespace fenwa::server {
namespace {

using namespace std::chrono_literals;
using ipp::testing::attrText;
using ipp::testing::enumeration;
using ipp::testing::integer;
using ipp::testing::kw;
using ipp::testing::okWith;
using ipp::testing::refusal;
using ipp::testing::Reply;
using ipp::testing::ScriptedHttp;
using fenwa::testing::IPPResponder;
using ipp::GroupTag;
using ipp::Message;
namespace op = ipp::op;

// Result of one in-process request through the server: the HTTP status code and the exact response
// body, which the tests compare byte for byte, including the trailing newline.
struct Answer {
  int status;
  std::string body;
};

class IPPApi : public ::testing::Test {
 protected:
  // Builds a server that logs to the fixture's memory log. A test passes a ScriptedHttp here when
  // outgoing IPP traffic must be scripted; the others pass nothing and talk to a real IPPResponder
  // on loopback.
  std::unique_ptr<Server> makeServer(platform::HttpClientPtr http = nullptr) {
    ServerDeps d;
    d.logger = log_.logger();
    d.http = std::move(http);
    return std::make_unique<Server>(std::move(d));
  }
  // Drives serveHTTP directly, with no socket, so each request runs synchronously. The target is
  // split at the first '?' into path and raw query. With no '?', find returns npos and substr
  // keeps the whole target as the path.
  Answer call(Server& s, const std::string& method, const std::string& target, const std::string& body = "") {
    platform::HttpRequest r;
    r.method = method;
    r.target = target;
    const size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.rawQuery = target.substr(q + 1);
    r.body = body;
    platform::HttpResponse w;
    s.serveHTTP(r, w);
    return {w.status, w.body};
  }
  // Renders a 40x30 test label to PNG and base64-encodes it, giving the imageBase64 field that the
  // print endpoint expects.
  static std::string pngBase64() {
    auto png = ipp::renderPNG(ipp::testing::labelImage(40, 30));
    return base::base64Encode(*png);
  }

  base::MemoryLog log_;
};

// Printer attributes for a 203 dpi label printer with 4x6 label media, no colour, and
// printer-state 3, which the probe reports as "idle". Only the advertised document formats vary
// between tests, and they decide which format the server picks.
std::vector<ipp::Attribute> labelPrinter(std::vector<std::string> formats) {
  ipp::Attribute f{"document-format-supported", {}};
  for (auto& x : formats) f.values.push_back(ipp::Value::string(ipp::ValueTag::MimeMediaType, x));
  return {f,
          {"printer-resolution-default", {ipp::Value{ipp::ValueTag::Resolution, ipp::Resolution{203, 203, 3}}}},
          kw("media-default", {"oe_4x6-label_4x6in"}),
          {"color-supported", {ipp::Value::boolean(false)}},
          kw("job-creation-attributes-supported", {"copies", "media", "print-color-mode"}),
          enumeration("printer-state", 3)};
}

// Stands in for a connection error. The %q quoting of the URL shows up escaped inside the JSON
// error bodies the tests expect.
base::Result<platform::ClientResponse> transportFailure(const platform::ClientRequest& r) {
  return base::fail(base::format("POST %q: boom", r.url));
}

// Every scripted request fails, so these tests only inspect what the server would have sent. Index
// 0 is the first probe, 1 to 3 are the later calls.
TEST_F(IPPApi, ProbeTargetFromQuery) {
  auto http = std::make_shared<ScriptedHttp>([](const platform::ClientRequest& r, int) { return transportFailure(r); });
  auto s = makeServer(http);
  // The %20-padded ip is trimmed, and the non-numeric port falls back to 631, as the expected URL
  // shows.
  auto a = call(*s, "GET", "/api/ipp/printer?ip=%2010.0.0.5%20&port=abc");
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body,
            "{\"error\":\"IPP probe failed: connect to printer http://10.0.0.5:631/ipp/print: POST "
            "\\\"http://10.0.0.5:631/ipp/print\\\": boom\"}\n");
  call(*s, "GET", "/api/ipp/printer?ip=10.0.0.5&tls=TRUE");
  call(*s, "GET", "/api/ipp/printer?ip=10.0.0.5&port=8631&resource=ipp/port1&tls=0");
  call(*s, "GET", "/api/ipp/jobs?ip=10.0.0.5&tls=1");
  const auto reqs = http->requests();
  ASSERT_EQ(reqs.size(), 4u);
  // tls=TRUE is read as true, so the probe goes over https.
  EXPECT_EQ(reqs[1].url, "https://10.0.0.5:631/ipp/print");
  EXPECT_EQ(reqs[2].url, "http://10.0.0.5:8631/ipp/port1");
  // The jobs endpoint builds its target the same way and also accepts tls=1.
  EXPECT_EQ(reqs[3].url, "https://10.0.0.5:631/ipp/print");
  EXPECT_EQ(reqs[0].method, "POST");
  bool ct = false, accept = false;
  for (const auto& h : reqs[0].headers) {
    ct |= h.name == "Content-Type" && h.value == "application/ipp";
    accept |= h.name == "Accept" && h.value == "application/ipp";
  }
  EXPECT_TRUE(ct && accept);
  // Probes use a 6 s transport timeout; prints use 45 s, as shown further down.
  EXPECT_EQ(reqs[0].timeout, 6000ms);

  // An ip that is missing, or blank after decoding and trimming, is rejected with 400 before any
  // IPP traffic.
  for (const char* path : {"/api/ipp/printer", "/api/ipp/jobs?ip=%20"}) {
    auto missing = call(*s, "GET", path);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, "{\"error\":\"query parameter 'ip' is required\"}\n");
  }
}

TEST_F(IPPApi, ProbeAndJobsAgainstAPrinter) {
  IPPResponder printer([](const Message& req, int) {
    // Get-Jobs answers with status 0 and no job group; every other operation gets the full printer
    // attribute set.
    if (req.code == op::GetJobs) return refusal(req, 0);
    return okWith(req, GroupTag::Printer, labelPrinter({"image/pwg-raster", "image/urf"}));
  });
  auto s = makeServer();
  const std::string q = "?ip=127.0.0.1&port=" + std::to_string(printer.port());
  auto a = call(*s, "GET", "/api/ipp/printer" + q);
  EXPECT_EQ(a.status, 200);
  // The printer offers both pwg-raster and urf; chosenFormat is image/urf, so pwg-raster is not
  // picked here.
  EXPECT_EQ(a.body, "{\"uri\":\"ipp://127.0.0.1:" + std::to_string(printer.port()) +
                        "/ipp/print\",\"state\":\"idle\",\"documentFormats\":[\"image/pwg-raster\",\"image/urf\"],"
                        "\"defaultResolutionDpi\":203,\"mediaDefault\":\"oe_4x6-label_4x6in\",\"colorSupported\":false,"
                        "\"queuedJobCount\":0,\"jobCreationAttributes\":[\"copies\",\"media\",\"print-color-mode\"],"
                        "\"chosenFormat\":\"image/urf\"}\n");
  auto jobs = call(*s, "GET", "/api/ipp/jobs" + q + "&which=all");
  EXPECT_EQ(jobs.status, 200);
  // With no jobs returned, the list serialises as null, not as an empty array.
  EXPECT_EQ(jobs.body, "{\"jobs\":null}\n");
  // The which=all query parameter is passed through as the which-jobs operation attribute.
  EXPECT_EQ(attrText(printer.received(op::GetJobs)[0].message, GroupTag::Operation, "which-jobs"), "all");
}

TEST_F(IPPApi, PrintWithAGivenFormatWhenTheProbeFails) {
  // The probe fails; the print request itself reaches the "printer".
  auto http = std::make_shared<ScriptedHttp>([](const platform::ClientRequest& r, int i) -> base::Result<platform::ClientResponse> {
    // Call index 0 is the probe and fails. Every later call is answered with job-id 5 and
    // job-state 5, which the API reports as "processing".
    if (i == 0) return transportFailure(r);
    auto req = ipp::decode(r.body);
    platform::ClientResponse res;
    res.status = 200;
    res.body = *ipp::encode(okWith(*req, GroupTag::Job, {integer("job-id", 5), enumeration("job-state", 5)}).message);
    return res;
  });
  auto s = makeServer(http);
  const std::string body = R"({"ip":"192.0.2.9","imageBase64":"data:image/png;base64,)" + pngBase64() +
                           R"(","format":" image/jpeg ","copies":1,"jobName":"   "})";
  auto a = call(*s, "POST", "/api/ipp/print", body);
  ASSERT_EQ(a.status, 200) << a.body;
  const auto reqs = http->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The print submission uses the longer 45 s timeout.
  EXPECT_EQ(reqs[1].timeout, 45000ms);
  auto sent = ipp::decode(reqs[1].body);
  ASSERT_TRUE(sent);
  // The requested format is trimmed of spaces and used even though the probe failed.
  EXPECT_EQ(attrText(*sent, GroupTag::Operation, "document-format"), "image/jpeg");
  // A job name that is only whitespace is replaced by the default "Fenwa label".
  EXPECT_EQ(attrText(*sent, GroupTag::Operation, "job-name"), "Fenwa label");
  // With copies equal to 1, no copies attribute is added, so no Job group is created at all.
  EXPECT_EQ(sent->group(GroupTag::Job), nullptr);  // copies 1 is not sent
  // Checks that the PNG was re-rendered as JPEG to match the requested format.
  EXPECT_TRUE(sent->data.starts_with("\xFF\xD8\xFF"));
  // The reported bytes field equals the size of the document data actually sent. The printer URI
  // is built with the default port 631.
  EXPECT_EQ(a.body, "{\"format\":\"image/jpeg\",\"job\":{\"jobId\":5,\"jobState\":\"processing\",\"documentFormat\":"
                    "\"image/jpeg\",\"bytes\":" + std::to_string(sent->data.size()) +
                        ",\"printerUri\":\"ipp://192.0.2.9:631/ipp/print\",\"attempts\":1,\"detail\":\"Sent to the "
                        "printer.\",\"printed\":false},\"ok\":true}\n");

  // Without a format there is nothing to render.
  auto http2 = std::make_shared<ScriptedHttp>([](const platform::ClientRequest& r, int) { return transportFailure(r); });
  // Second case: the probe fails and the body has no format field, so the server has nothing to
  // render to and answers 502 without submitting a job.
  auto s2 = makeServer(http2);
  auto b = call(*s2, "POST", "/api/ipp/print", R"({"ip":"192.0.2.9","imageBase64":")" + pngBase64() + "\"}");
  EXPECT_EQ(b.status, 502);
  EXPECT_EQ(b.body,
            "{\"error\":\"could not determine a document format: probe failed (connect to printer "
            "http://192.0.2.9:631/ipp/print: POST \\\"http://192.0.2.9:631/ipp/print\\\": boom) and no 'format' was "
            "given\"}\n");
}

TEST_F(IPPApi, PrintInputErrorsAndUnusableFormats) {
  IPPResponder printer([](const Message& req, int) {
    return okWith(req, GroupTag::Printer, labelPrinter({"application/octet-stream", "image/pwg-raster"}));
  });
  auto s = makeServer();
  // JSON fragment with ip and port that the cases below splice into their bodies.
  const std::string target = R"("ip":"127.0.0.1","port":)" + std::to_string(printer.port());
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // Ordered roughly as the handler checks them: JSON syntax, field types, required fields, base64,
  // image decoding, format choice, rendering.
  const Case cases[] = {
      {"{\"ip\":", 400, "invalid JSON body: "},
      {R"({"ip":5})", 400, "invalid JSON body: "},
      {R"({"ip":"  ","imageBase64":"AAAA"})", 400, "field 'ip' is required"},
      {"{" + target + "}", 400, "field 'imageBase64' is required"},
      {"{" + target + R"(,"imageBase64":"%%%"})", 400, "invalid base64 image: "},
      {"{" + target + R"(,"imageBase64":"aGVsbG8gd29ybGQ="})", 400, "decode image: "},
      {"{" + target + R"(,"imageBase64":")" + pngBase64() + "\"}", 502,
       "printer advertises no format this app can generate (supported: [application/octet-stream image/pwg-raster])"},
      {"{" + target + R"(,"format":"image/pwg-raster","imageBase64":")" + pngBase64() + "\"}", 400,
       "render image/pwg-raster: cannot generate document format \\\"image/pwg-raster\\\""},
  };
  // Only the prefix of each error is compared, because some messages end with detail from the
  // JSON, base64 or image decoder.
  for (const auto& c : cases) {
    auto a = call(*s, "POST", "/api/ipp/print", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_TRUE(a.body.starts_with("{\"error\":\"" + c.error)) << a.body;
  }
  // None of these failures may reach Print-Job; each is caught before submission.
  EXPECT_TRUE(printer.received(op::PrintJob).empty());
}

TEST_F(IPPApi, BusyPrinterIsTriedThreeTimesWithRealBackOff) {
  IPPResponder printer([](const Message& req, int) {
    // Print-Job is always refused as busy, while the probe succeeds with a PNG-capable printer.
    if (req.code == op::PrintJob) return refusal(req, 0x0507, "Printer busy");
    return okWith(req, GroupTag::Printer, labelPrinter({"image/png"}));
  });
  auto s = makeServer();
  auto a = call(*s, "POST", "/api/ipp/print",
                R"({"ip":"127.0.0.1","port":)" + std::to_string(printer.port()) + R"(,"imageBase64":")" + pngBase64() +
                    R"(","copies":2,"media":"na_index-4x6_4x6in"})");
  // After the retries run out, the busy refusal is reported as 502. The message carries the status
  // name, the printer's own message and a readable explanation.
  EXPECT_EQ(a.status, 502);
  EXPECT_TRUE(a.body.starts_with("{\"error\":\"print failed: print rejected: server-error-busy (0x0507) — Printer busy — "
                                 "The printer says it is busy."))
      << a.body;
  const auto subs = printer.received(op::PrintJob);
  // Exactly three attempts. The gaps double, from at least 1.2 s to at least 2.4 s, using the real
  // clock.
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_GE(subs[1].at - subs[0].at, 1200ms);
  EXPECT_GE(subs[2].at - subs[1].at, 2400ms);
  // copies 2 and an explicit media are sent as Job attributes on every attempt; the first one is
  // checked.
  EXPECT_EQ(attrText(subs[0].message, GroupTag::Job, "copies"), "2");
  EXPECT_EQ(attrText(subs[0].message, GroupTag::Job, "media"), "na_index-4x6_4x6in");
}

TEST_F(IPPApi, Cancel) {
  IPPResponder printer([](const Message& req, int) {
    // job-id 6 is refused as not found (0x0406); any other job id is accepted.
    if (attrText(req, GroupTag::Operation, "job-id") == "6") return refusal(req, 0x0406);
    return refusal(req, 0);
  });
  auto s = makeServer();
  const std::string t = R"({"ip":"127.0.0.1","port":)" + std::to_string(printer.port());
  // A jobId of 0 counts as missing.
  auto zero = call(*s, "POST", "/api/ipp/cancel", t + R"(,"jobId":0})");
  EXPECT_EQ(zero.status, 400);
  EXPECT_EQ(zero.body, "{\"error\":\"fields 'ip' and 'jobId' are required\"}\n");
  // A JSON array body is rejected as invalid JSON, not as missing fields.
  auto bad = call(*s, "POST", "/api/ipp/cancel", "[1]");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("{\"error\":\"invalid JSON body: ")) << bad.body;
  auto ok = call(*s, "POST", "/api/ipp/cancel", t + R"(,"jobId":5})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"jobId\":5,\"ok\":true}\n");
  // The key is spelled JOBID and is still accepted, so field names match regardless of case.
  auto refused = call(*s, "POST", "/api/ipp/cancel", t + R"(,"JOBID":6})");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.body, "{\"error\":\"cancel failed: cancel job: client-error-not-found (0x0406)\"}\n");
  // Only the two well-formed requests (jobId 5 and 6) reach the printer.
  EXPECT_EQ(printer.received(op::CancelJob).size(), 2u);
}

// Maps the polled job-state and impression count to the reported status. On each of these outcomes
// the call itself succeeds with 200 and ok true.
TEST_F(IPPApi, PrintImageIPPClassifiesTheOutcome) {
  struct Case {
    int jobState;
    int impressions;
    std::string status;
  };
  // Job-state 9 counts as printed only with at least one impression completed; with none it is
  // stalled. 7 and 8 fail, 3 and 4 are queued, 5 and 6 are stalled. A 0 here means no job-state
  // attribute is returned, which gives "sent".
  const Case cases[] = {
      {9, 1, "printed"}, {8, 0, "failed"}, {7, 0, "failed"}, {3, 0, "queued"}, {4, 0, "queued"},
      {9, 0, "stalled"}, {5, 0, "stalled"}, {6, 0, "stalled"}, {0, 0, "sent"},
  };
  const platform::Image img = ipp::testing::labelImage(50, 20);
  for (const auto& c : cases) {
    // A fresh responder per case, capturing the case by reference. Get-Job-Attributes returns the
    // case's state, and other operations get a label printer offering urf and pdf.
    IPPResponder printer([&](const Message& req, int) {
      if (req.code == op::PrintJob) return okWith(req, GroupTag::Job, {integer("job-id", 12)});
      if (req.code == op::GetJobAttributes) {
        std::vector<ipp::Attribute> attrs{integer("job-id", 12), integer("job-impressions-completed", c.impressions)};
        if (c.jobState != 0) attrs.push_back(enumeration("job-state", c.jobState));
        return okWith(req, GroupTag::Job, attrs);
      }
      return okWith(req, GroupTag::Printer, labelPrinter({"image/urf", "application/pdf"}));
    });
    // The fake clock goes into the client, so the waits in the job status polling do not take real
    // time.
    auto clock = std::make_shared<ipp::testing::FakeClock>();
    auto out = printImageIPP(ipp::Client{nullptr, clock}, "127.0.0.1", printer.port(), img, 2, "");
    ASSERT_FALSE(out.error) << out.error->message();
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.answer["status"], c.status) << c.jobState;
    EXPECT_EQ(out.answer["ok"], true);
    EXPECT_EQ(out.answer["printed"], c.status == "printed");
    std::vector<std::string> keys;
    for (auto it = out.answer.begin(); it != out.answer.end(); ++it) keys.push_back(it.key());
    // The answer has exactly these keys, in sorted order.
    EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "detail", "format", "job", "ok", "printed", "printer", "status",
                                               "transport"}));
    EXPECT_EQ(out.answer["format"], "image/urf");
    EXPECT_EQ(out.answer["transport"], "ipp");
    EXPECT_EQ(out.answer["printer"], "127.0.0.1");
    // The top-level detail repeats the detail of the nested job object.
    EXPECT_EQ(out.answer["detail"], out.answer["job"]["detail"]);
    const Message sent = printer.received(op::PrintJob).at(0).message;
    EXPECT_EQ(attrText(sent, GroupTag::Operation, "job-name"), "Fenwa label");
    // With no media given, the printer's media-default is sent. Colour mode is always monochrome,
    // and copies 2 is passed through.
    EXPECT_EQ(attrText(sent, GroupTag::Job, "media"), "oe_4x6-label_4x6in");
    EXPECT_EQ(attrText(sent, GroupTag::Job, "print-color-mode"), "monochrome");
    EXPECT_EQ(attrText(sent, GroupTag::Job, "copies"), "2");
    // image/urf is chosen over application/pdf, and the document starts with the UNIRAST header.
    EXPECT_EQ(sent.data.substr(0, 7), "UNIRAST");
    EXPECT_EQ(static_cast<unsigned char>(sent.data[12]), 24);  // colour URF: no W8 advertised
  }
}

TEST_F(IPPApi, PrintImageIPPFailures) {
  const platform::Image img = ipp::testing::labelImage(10, 10);
  // A port that nothing listens on, so the connection attempt fails.
  const int closed = fenwa::testing::freePort();
  auto unreachable = printImageIPP(ipp::Client{}, "127.0.0.1", closed, img, 1, "x");
  EXPECT_EQ(unreachable.status, 502);
  ASSERT_TRUE(unreachable.error);
  EXPECT_TRUE(unreachable.error->message().starts_with(
      "could not reach the printer over IPP at 127.0.0.1:" + std::to_string(closed) + ": connect to printer "))
      << unreachable.error->message();
  IPPResponder printer([](const Message& req, int) {
    if (req.code == op::PrintJob) return refusal(req, 0x040A);
    return okWith(req, GroupTag::Printer, labelPrinter({"application/octet-stream", "image/pwg-raster"}));
  });
  // The printer offers only formats this code cannot produce, so the call stops with 502 before
  // Print-Job.
  auto noFormat = printImageIPP(ipp::Client{}, "127.0.0.1", printer.port(), img, 1, "x");
  EXPECT_EQ(noFormat.status, 502);
  EXPECT_EQ(noFormat.error->message(),
            "printer advertises no image format this app can produce (it supports: application/octet-stream, "
            "image/pwg-raster)");
  // PNG is offered, but Print-Job is refused with 0x040A. That refusal is reported once, with the
  // explanation text about the label image format.
  IPPResponder refusing([](const Message& req, int) {
    if (req.code == op::PrintJob) return refusal(req, 0x040A);
    return okWith(req, GroupTag::Printer, labelPrinter({"image/png"}));
  });
  auto refused = printImageIPP(ipp::Client{}, "127.0.0.1", refusing.port(), img, 1, "x");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.error->message(),
            "print rejected: client-error-document-format-not-supported (0x040a) — The printer rejected the label image "
            "format.");
}

TEST_F(IPPApi, LabelGeometryFromMedia) {
  struct Case {
    int dpi;
    std::string media;
    LabelGeometry want;
  };
  // 4x6 in at 203 dpi gives 812x1218. An unparsable media keyword falls back to 2x1 in (406x203).
  // A dpi of 0 is treated as 203. 100x150 mm at 300 dpi is 1181.1x1771.7, truncated to 1181x1771.
  // An absurdly large size falls back to 2x1 in at the printer's dpi (600x300).
  const Case cases[] = {
      {203, "oe_4x6-label_4x6in", {203, 812, 1218}},
      {203, "nonsense", {203, 406, 203}},
      {0, "na_index-4x6_4x6in", {203, 812, 1218}},
      {300, "om_small-photo_100x150mm", {300, 1181, 1771}},
      {300, "custom_huge_99999999999x1in", {300, 600, 300}},
  };
  for (const auto& c : cases) {
    IPPResponder printer([&](const Message& req, int) {
      return okWith(req, GroupTag::Printer,
                    {{"printer-resolution-default", {ipp::Value{ipp::ValueTag::Resolution, ipp::Resolution{c.dpi, c.dpi, 3}}}},
                     kw("media-default", {c.media})});
    });
    const LabelGeometry g = ippLabelGeometry(ipp::Client{}, "127.0.0.1", printer.port());
    EXPECT_EQ(g.dpi, c.want.dpi) << c.media;
    EXPECT_EQ(g.width, c.want.width) << c.media;
    EXPECT_EQ(g.height, c.want.height) << c.media;
  }
  // If the printer cannot be reached, the same 203 dpi, 2x1 in default is used.
  const LabelGeometry none = ippLabelGeometry(ipp::Client{}, "127.0.0.1", fenwa::testing::freePort());
  EXPECT_EQ(none.dpi, 203);
  EXPECT_EQ(none.width, 406);
  EXPECT_EQ(none.height, 203);
}

TEST(IPPHelpers, MediaInchesAndReasons) {
  struct Case {
    const char* keyword;
    bool found;
    double w, h;
  };
  // Keywords are trimmed and case-insensitive, and mm sizes are converted at 25.4 mm per inch. A
  // size is rejected if it has no unit, only two underscore-separated parts, a zero dimension,
  // three dimensions, a single dimension, or a non-numeric value such as inf.
  const Case cases[] = {
      {"na_index-4x6_4x6in", true, 4, 6},
      {" OE_4X6-LABEL_4X6IN ", true, 4, 6},
      {"om_small-photo_100x150mm", true, 100 / 25.4, 150 / 25.4},
      {"na_letter_8.5x11in", true, 8.5, 11},
      {"iso_a4_210x297", false, 0, 0},
      {"a4_210x297mm", false, 0, 0},
      {"x_y_0x6in", false, 0, 0},
      {"x_y_4x6x7in", false, 0, 0},
      {"x_y_4in", false, 0, 0},
      {"x_y_infx6in", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto m = mediaInches(c.keyword);
    EXPECT_EQ(m.has_value(), c.found) << c.keyword;
    // The m && c.found guard keeps the test from dereferencing an empty result when the found flag
    // disagrees.
    if (m && c.found) {
      EXPECT_NEAR(m->width, c.w, 1e-9) << c.keyword;
      EXPECT_NEAR(m->height, c.h, 1e-9) << c.keyword;
    }
  }
  // Reasons match despite surrounding spaces, mixed case and a trailing -error or -report, as the
  // first two checks show. An empty reason list never matches.
  EXPECT_TRUE(hasReason({"none", " Media-Empty-Error "}, {"media-empty", "media-needed"}));
  EXPECT_TRUE(hasReason({"door-open-report"}, {"cover-open", "door-open"}));
  EXPECT_FALSE(hasReason({"none", "toner-low"}, {"media-empty", "media-needed"}));
  EXPECT_FALSE(hasReason({}, {"media-empty"}));
}

}  // namespace
}  // namespace fenwa::server
