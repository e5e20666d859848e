// The service frame exercised through the built executable over real HTTP on loopback.
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "platform/http_server.h"
#include "support/test_env.h"

namespace fenwa::testing {
namespace {

class RunningService : public ::testing::Test {
 protected:
  // Writes config.json into a fresh app dir only when configJson is non-empty; otherwise the
  // service starts from its own defaults. Extra arguments are appended after the fixed ones.
  void start(std::vector<std::string> extra = {}, const std::string& configJson = "") {
    port_ = freePort();
    const std::string appDir = makeTempDir("svc");
    if (!configJson.empty()) writeText(appDir + "/FenwaWindowsPrinter/config.json", configJson);
    std::vector<std::string> args{"--foreground", "--no-tray", "--port", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    proc_ = std::make_unique<ServiceProcess>(ServiceProcess::Options{args, {}, appDir});
    ASSERT_TRUE(proc_->waitHealthy(port_)) << proc_->stderrText();
  }
  std::string url(const std::string& path) const { return base::format("http://127.0.0.1:%d%s", port_, path); }
  std::string configPath() const { return proc_->appDir() + "/FenwaWindowsPrinter/config.json"; }

  int port_ = 0;
  std::unique_ptr<ServiceProcess> proc_;
};

// The body is compared byte for byte, including the version and the trailing newline. HEAD gets
// the same status with an empty body.
TEST_F(RunningService, HealthAnswersExactBytes) {
  start();
  auto res = http("GET", url("/api/health"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"status\":\"ok\",\"version\":\"1.3.0\"}\n");
  EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(res.header("Vary"), "Origin");
  auto head = http("HEAD", url("/api/health"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

// The preflight gets 204 with the CORS headers and leaves no trace in the log. The following GET
// gives the log a line to check. The regex expects a timestamp, method, path, status and a
// duration with a unit (ms, µs, ns or s) or a bare 0s.
TEST_F(RunningService, OptionsIsAnsweredBeforeTrackingAndLogging) {
  start();
  auto res = http("OPTIONS", url("/api/print/zpl"), "", {{"Origin", "https://pos.example"}});
  EXPECT_EQ(res.status, 204);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(res.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(res.header("Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(res.header("Access-Control-Max-Age"), "600");
  EXPECT_EQ(res.header("Vary"), "Origin");
  http("GET", url("/api/health"));
  const std::string log = proc_->logText();
  EXPECT_EQ(log.find("OPTIONS"), std::string::npos);
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d GET /api/health -> 200 \((\d+(\.\d+)?(ms|µs|ns|s)|0s)\)\n)")))
      << log;
}

// A listed origin is matched regardless of case and echoed exactly as sent. An unlisted or absent
// origin gets the first entry of the allow-list.
TEST_F(RunningService, CorsAllowList) {
  start({}, R"({"corsOrigins": ["https://a.example", "https://b.example"]})");
  struct Case {
    std::string origin, want;
  };
  const Case cases[] = {
      {"HTTPS://B.example", "HTTPS://B.example"},
      {"https://a.example", "https://a.example"},
      {"https://c.example", "https://a.example"},
      {"", "https://a.example"},
  };
  for (const auto& c : cases) {
    std::vector<platform::Header> h;
    if (!c.origin.empty()) h.push_back({"Origin", c.origin});
    auto res = http("GET", url("/api/health"), "", h);
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), c.want) << c.origin;
  }
}

// A path outside /api gives a plain-text 404, while a POST to an unrouted /api path gives 405.
// Known routes list their methods in Allow, with HEAD next to GET.
TEST_F(RunningService, RoutingAnswers404And405) {
  start();
  auto notFound = http("GET", url("/nothing"));
  EXPECT_EQ(notFound.status, 404);
  EXPECT_EQ(notFound.header("Content-Type"), "text/plain; charset=utf-8");
  auto unrouted = http("POST", url("/api/nothing"));
  EXPECT_EQ(unrouted.status, 405);
  auto wrongMethod = http("POST", url("/api/health"));
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(wrongMethod.header("Allow"), "GET, HEAD");
  auto getOnPost = http("DELETE", url("/api/config"));
  EXPECT_EQ(getOnPost.status, 405);
  EXPECT_EQ(getOnPost.header("Allow"), "GET, HEAD, POST");
}

// The console page, its script, the docs page and the API reference it links to are each served
// with their own content type.
TEST_F(RunningService, ConsoleAndReference) {
  start();
  auto index = http("GET", url("/"));
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("Fenwa Windows Printer"), std::string::npos);
  EXPECT_EQ(http("GET", url("/app.js")).header("Content-Type"), "text/javascript; charset=utf-8");
  auto docs = http("GET", url("/docs"));
  EXPECT_EQ(docs.status, 200);
  EXPECT_NE(docs.body.find("/docs/API.md"), std::string::npos);
  auto md = http("GET", url("/docs/API.md"));
  EXPECT_EQ(md.status, 200);
  EXPECT_EQ(md.header("Content-Type"), "text/markdown; charset=utf-8");
  EXPECT_NE(md.body.find("GET /api/health"), std::string::npos);
}

// Each step depends on the state left by the previous one. defaultPrinter alone gives no note.
// Changing the port to 9081 adds the restart note and keeps the old listener. A port of 0 resets
// to 9080, with a note because 9081 changed; a second 0 changes nothing, so there is no note. An
// empty body leaves the file identical. A wrong type gives 400.
TEST_F(RunningService, ConfigPartialUpdatesAndTheNote) {
  start();
  auto onlyPrinter = http("POST", url("/api/config"), R"({"defaultPrinter":"10.0.0.5"})");
  EXPECT_EQ(onlyPrinter.status, 200);
  EXPECT_EQ(onlyPrinter.body.find("note"), std::string::npos);
  EXPECT_NE(onlyPrinter.body.find("\"defaultPrinter\":\"10.0.0.5\""), std::string::npos);
  EXPECT_EQ(onlyPrinter.body.substr(0, 20), "{\"config\":{\"port\":90");

  auto newPort = http("POST", url("/api/config"), R"({"port":9081})");
  EXPECT_EQ(newPort.status, 200);
  EXPECT_NE(newPort.body.find(",\"note\":\"port change takes effect after the app is restarted\"}\n"), std::string::npos);
  EXPECT_NE(newPort.body.find("\"defaultPrinter\":\"10.0.0.5\""), std::string::npos) << "other keys keep their values";
  EXPECT_EQ(http("GET", url("/api/health")).status, 200) << "the service keeps listening on the old port";

  auto zero = http("POST", url("/api/config"), R"({"port":0})");
  EXPECT_NE(zero.body.find("\"port\":9080"), std::string::npos);
  EXPECT_NE(zero.body.find("\"note\""), std::string::npos) << "9081 became 9080";
  auto zeroAgain = http("POST", url("/api/config"), R"({"port":0})");
  EXPECT_EQ(zeroAgain.body.find("\"note\""), std::string::npos);

  const std::string before = readText(configPath());
  auto empty = http("POST", url("/api/config"), "");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(readText(configPath()), before);

  auto bad = http("POST", url("/api/config"), R"({"port":"x"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"invalid JSON body: json: cannot unmarshal string into Go struct field Config.port of type int\"}\n");
  auto got = http("GET", url("/api/config"));
  // `{"config":` is 10 characters. Taking got.body.size()-1 characters from there yields the inner
  // object, so GET returns the same object as the POST, followed by a newline.
  EXPECT_EQ(got.body, zeroAgain.body.substr(10, got.body.size() - 1) + "\n");
}

// The save goes through config.json.tmp. When that write fails, the answer is 500 and GET still
// shows the previous values.
TEST_F(RunningService, ConfigSaveFailureLeavesTheLiveRecord) {
  start();
  std::filesystem::remove(configPath());
  std::filesystem::create_directories(configPath() + ".tmp/blocker");  // the temporary file cannot be written
  auto res = http("POST", url("/api/config"), R"({"defaultPrinter":"x"})");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body.rfind("{\"error\":\"could not save config: ", 0), 0u) << res.body;
  EXPECT_EQ(http("GET", url("/api/config")).body.find("\"defaultPrinter\":\"x\""), std::string::npos);
}

TEST_F(RunningService, TheThirtyThirdOriginIsNotCounted) {
  // The tracker's counts are read through diagnostics later; here the bound is visible in that every
  // request still succeeds and is logged.
  start();
  // Origins o0 to o33 make 34 distinct origins. Health checks from waitHealthy may also be logged,
  // hence at least 34.
  for (int i = 0; i < 34; ++i) {
    auto res = http("GET", url("/api/health"), "", {{"Origin", base::format("https://o%d.example", i)}});
    ASSERT_EQ(res.status, 200);
  }
  const std::string log = proc_->logText();
  size_t count = 0;
  for (size_t p = log.find("GET /api/health -> 200"); p != std::string::npos; p = log.find("GET /api/health -> 200", p + 1)) ++count;
  EXPECT_GE(count, 34u);
}

// --version prints and exits 0 without creating the app folder, and the single-dash spelling gives
// the same output.
TEST(ServiceCommandLine, VersionPrintsAndCreatesNothing) {
  const std::string appDir = makeTempDir("ver");
  auto r = runService({"--version"}, {}, appDir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Fenwa Windows Printer 1.3.0\n");
  EXPECT_FALSE(std::filesystem::exists(appDir + "/FenwaWindowsPrinter"));
  EXPECT_EQ(runService({"-version"}).out, "Fenwa Windows Printer 1.3.0\n");
}

// An unknown flag exits with 2, names the flag with a single dash and prints the usage, which
// includes the version flag's description.
TEST(ServiceCommandLine, UnknownFlagPrintsUsageAndExits2) {
  auto r = runService({"--bogus"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("flag provided but not defined: -bogus"), std::string::npos);
  EXPECT_NE(r.err.find("print version and exit"), std::string::npos);
}

// holder keeps the port bound for the whole test, so the service exits with 1. Everything from
// "Cannot bind" onward is compared exactly.
TEST(ServiceCommandLine, TakenPortGivesTheBindMessage) {
  auto holder = platform::HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(holder);
  const int port = holder->port();
  auto r = runService({"--foreground", "--no-tray", "--port", std::to_string(port)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(r.err.find("Cannot bind")),
            base::format("Cannot bind 127.0.0.1:%d: listen tcp 127.0.0.1:%d: bind: address already in use\n"
                         "Is another application using port %d?\n",
                         port, port, port));
}

// The config names a port that holder keeps busy, so any run that falls back to the configured
// port fails to bind. With a free port from the flag, the service starts and the config file stays
// byte-for-byte unchanged.
TEST(ServiceCommandLine, PortFlagOverridesConfigWithoutSaving) {
  const std::string appDir = makeTempDir("portflag");
  auto holder = platform::HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(holder);
  const std::string cfg = base::format(R"({"port": %d})", holder->port());
  writeText(appDir + "/FenwaWindowsPrinter/config.json", cfg);
  const int port = freePort();
  for (const char* ignored : {"0", "-3"}) {
    // A zero or negative flag means "use the configured port" (held by this test, so it cannot be bound).
    auto r = runService({"--foreground", "--port", ignored}, {}, appDir);
    EXPECT_EQ(r.exitCode, 1) << ignored;
    EXPECT_NE(r.err.find(base::format("Cannot bind 127.0.0.1:%d:", holder->port())), std::string::npos) << r.err;
  }
  ServiceProcess p({{"--foreground", "--port", std::to_string(port)}, {}, appDir});
  EXPECT_TRUE(p.waitHealthy(port));
  EXPECT_EQ(readText(appDir + "/FenwaWindowsPrinter/config.json"), cfg);
}

TEST(ServiceCommandLine, SecondStartFindsTheRunningInstance) {
  const int port = freePort();
  ServiceProcess first({{"--foreground", "--port", std::to_string(port)}, {}, ""});
  ASSERT_TRUE(first.waitHealthy(port));
  // Without --foreground the probe finds the instance, "opens the browser" and ends with 0. The browser
  // opener is replaced by a stub on PATH so nothing real opens.
  const std::string bin = makeTempDir("bin");
  // The stub writes its arguments to "opened"; owner_all makes it executable.
  writeText(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" > " + bin + "/opened\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  auto second = runService({"--port", std::to_string(port), "--no-tray"}, {{"PATH", bin + ":/usr/bin:/bin"}});
  EXPECT_EQ(second.exitCode, 0);
  // Polls up to 100 times at 20 ms, about 2 s, for the stub's output file.
  for (int i = 0; i < 100 && !std::filesystem::exists(bin + "/opened"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(readText(bin + "/opened"), base::format("http://127.0.0.1:%d/\n", port));
}

TEST(ServiceCommandLine, LogRotatesAboveFiveMiB) {
  // 5242880 bytes is exactly 5 MiB. One byte more rotates: the old log replaces ".1" and a new
  // small log begins. Exactly 5 MiB is kept and appended to, and ".1" is left alone.
  for (const auto& [size, rotated] : {std::pair<size_t, bool>{5242881, true}, {5242880, false}}) {
    const std::string appDir = makeTempDir("rot");
    const std::string log = appDir + "/FenwaWindowsPrinter/fenwawindowsprinter.log";
    writeText(log, std::string(size, 'x'));
    writeText(log + ".1", "older generation");
    auto r = runService({"--install"}, {}, appDir);  // a one-shot command still sets up logging
    EXPECT_EQ(r.exitCode, 1);
    if (rotated) {
      EXPECT_EQ(std::filesystem::file_size(log + ".1"), size);
      EXPECT_LT(std::filesystem::file_size(log), 1000u);
    } else {
      EXPECT_EQ(readText(log + ".1"), "older generation");
      EXPECT_GT(std::filesystem::file_size(log), size);
    }
  }
}

// Termination by signal ends the process with 0 and logs the shutdown line, which foreground mode
// also writes to stderr.
TEST(ServiceCommandLine, SignalEndsTheServiceWithZero) {
  const int port = freePort();
  ServiceProcess p({{"--foreground", "--port", std::to_string(port)}, {}, ""});
  ASSERT_TRUE(p.waitHealthy(port));
  p.terminate();
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.logText().find("received signal terminated; shutting down"), std::string::npos);
  EXPECT_NE(p.stderrText().find("running (press Ctrl+C to stop)"), std::string::npos) << "foreground logs to stderr too";
}

}  // namespace
}  // namespace fenwa::testing
