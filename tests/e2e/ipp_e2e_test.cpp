// Driverless printing through the built service: the /api/ipp endpoints against ippeveprinter on
// loopback. Probe, print a label in each of the four document formats and follow the jobs until the
// printer lists them completed, list jobs and cancel one.
#include <thread>

#include <gtest/gtest.h>

#include "base/codec.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "platform/image_encode.h"
#include "support/ipp_responder.h"
#include "support/test_env.h"

namespace fenwa::testing {
namespace {

using base::json::Ordered;

// Builds a 203x102 white image with vertical black lines in every other column from x=20 to 178 on
// rows 20 to 79. It PNG-encodes the image and returns it as base64; this is the label sent in
// every print request.
std::string labelPNGBase64() {
  platform::RGBA8 img;
  img.width = 203;
  img.height = 102;
  // Four bytes per pixel all start at 255, so every pixel is opaque white. The loop below zeros
  // only R, G and B, which leaves alpha at 255.
  img.pix.assign(static_cast<size_t>(img.width) * img.height * 4, 255);
  for (int y = 20; y < 80; ++y) {
    for (int x = 20; x < 180; x += 2) {
      uint8_t* p = &img.pix[(static_cast<size_t>(y) * img.width + x) * 4];
      p[0] = p[1] = p[2] = 0;
    }
  }
  return base::base64Encode(*platform::encodePNG(img));
}

// A body that does not parse records a non-fatal failure showing that body and yields an empty
// Ordered, so the caller's own assertions still run and fail.
Ordered parse(const std::string& body) {
  auto v = base::json::parseFirst(body);
  EXPECT_TRUE(v && v->has_value()) << body;
  return v && v->has_value() ? **v : Ordered();
}

// Each test starts its own ippeveprinter and then the service on a free port. SetUp stops the test
// if either does not come up, printing that process's output.
class IPPService : public ::testing::Test {
 protected:
  void SetUp() override {
    eve_ = std::make_unique<EvePrinter>();
    ASSERT_TRUE(eve_->ok()) << "ippeveprinter did not start:\n" << eve_->log();
    port_ = freePort();
    proc_ = std::make_unique<ServiceProcess>(
        ServiceProcess::Options{{"--foreground", "--no-tray", "--port", std::to_string(port_)}, {}, ""});
    ASSERT_TRUE(proc_->waitHealthy(port_)) << proc_->stderrText();
  }
  // url addresses the service under test, while printerQuery names the ippeveprinter by ip, port
  // and resource for every /api/ipp call.
  std::string url(const std::string& path) const { return base::format("http://127.0.0.1:%d%s", port_, path); }
  std::string printerQuery() const { return base::format("?ip=127.0.0.1&port=%d&resource=/ipp/print", eve_->port()); }
  // The JSON is assembled by format with no escaping, so format and name must not contain quotes
  // or backslashes. The base64 alphabet has neither.
  std::string printBody(const std::string& format, const std::string& name) const {
    return base::format(R"({"ip":"127.0.0.1","port":%d,"imageBase64":"%s","format":"%s","jobName":"%s"})", eve_->port(),
                        labelPNGBase64(), format, name);
  }

  std::unique_ptr<EvePrinter> eve_;
  std::unique_ptr<ServiceProcess> proc_;
  int port_ = 0;
};

TEST_F(IPPService, ProbePrintFollowListAndCancel) {
  auto probe = http("GET", url("/api/ipp/printer" + printerQuery()));
  ASSERT_EQ(probe.status, 200) << probe.body;
  EXPECT_EQ(probe.header("Content-Type"), "application/json; charset=utf-8");
  const Ordered attrs = parse(probe.body);
  EXPECT_EQ(attrs["uri"], base::format("ipp://127.0.0.1:%d/ipp/print", eve_->port()));
  EXPECT_EQ(attrs["state"], "idle");
  EXPECT_EQ(attrs["chosenFormat"], "image/png");
  EXPECT_TRUE(attrs.contains("resolutionsDpi"));

  // One label in each format. The printer refuses new jobs as busy while it prints one, so each job is
  // followed until the printer lists it completed before the next is sent.
  auto completed = [&](int id) {
    // Polls the completed-jobs list every 500 ms for up to 60 s and returns the matching job's
    // state. On timeout it returns a sentinel string, which fails the "completed" comparison at
    // the call site.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      auto res = http("GET", url("/api/ipp/jobs" + printerQuery() + "&which=completed"));
      EXPECT_EQ(res.status, 200) << res.body;
      const Ordered j = parse(res.body);
      if (j["jobs"].is_array()) {
        for (const auto& job : j["jobs"]) {
          if (job["id"] == id) return job["state"].get<std::string>();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return std::string("not completed in time");
  };
  // Each format is sent and then followed to completion before the next one, because the printer
  // refuses new jobs as busy while it prints.
  for (const char* format : {"image/png", "image/urf", "application/pdf", "image/jpeg"}) {
    auto res = http("POST", url("/api/ipp/print"), printBody(format, std::string("e2e ") + format));
    ASSERT_EQ(res.status, 200) << format << ": " << res.body;
    const Ordered a = parse(res.body);
    EXPECT_EQ(a["ok"], true);
    EXPECT_EQ(a["format"], format);
    EXPECT_EQ(a["job"]["documentFormat"], format);
    // A successful submission reports one attempt and printed=false. Completion is checked
    // separately through the jobs list.
    EXPECT_EQ(a["job"]["attempts"], 1);
    EXPECT_EQ(a["job"]["detail"], "Sent to the printer.");
    EXPECT_EQ(a["job"]["printed"], false);
    ASSERT_TRUE(a["job"].contains("jobId"));
    EXPECT_EQ(completed(a["job"]["jobId"].get<int>()), "completed") << format;
  }

  // A fresh job is listed while in progress, and can be cancelled.
  auto res = http("POST", url("/api/ipp/print"), printBody("image/png", "to cancel"));
  ASSERT_EQ(res.status, 200) << res.body;
  const int id = parse(res.body)["job"]["jobId"].get<int>();
  auto listed = http("GET", url("/api/ipp/jobs" + printerQuery()));
  ASSERT_EQ(listed.status, 200);
  const Ordered jobs = parse(listed.body)["jobs"];
  ASSERT_TRUE(jobs.is_array()) << listed.body;
  bool found = false;
  for (const auto& job : jobs) {
    if (job["id"] == id) {
      found = true;
      EXPECT_EQ(job["name"], "to cancel");
      // The job is submitted under a fixed user name, not a per-request one.
      EXPECT_EQ(job["user"], "FenwaWindowsPrinter");
    }
  }
  EXPECT_TRUE(found) << listed.body;
  auto cancel = http("POST", url("/api/ipp/cancel"),
                     base::format(R"({"ip":"127.0.0.1","port":%d,"jobId":%d})", eve_->port(), id));
  EXPECT_EQ(cancel.status, 200) << cancel.body;
  // The cancel body is compared byte for byte, so key order and the trailing newline are part of
  // the answer.
  EXPECT_EQ(cancel.body, base::format("{\"jobId\":%d,\"ok\":true}\n", id));
}

// freePort gives a port with no listener, so the connect fails. The message shows that /ipp/print
// is used when no resource is given.
TEST_F(IPPService, UnreachablePrinterIsA502) {
  const int closed = freePort();
  auto probe = http("GET", url(base::format("/api/ipp/printer?ip=127.0.0.1&port=%d", closed)));
  EXPECT_EQ(probe.status, 502);
  EXPECT_TRUE(probe.body.starts_with(
      base::format("{\"error\":\"IPP probe failed: connect to printer http://127.0.0.1:%d/ipp/print: ", closed)))
      << probe.body;
  // A missing ip is rejected with 400 before any printer is contacted, unlike the 502 for an
  // unreachable printer.
  auto missing = http("GET", url("/api/ipp/jobs"));
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "{\"error\":\"query parameter 'ip' is required\"}\n");
}

}  // namespace
}  // namespace fenwa::testing
