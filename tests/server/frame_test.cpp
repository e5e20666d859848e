/*
 * Checks the server's CORS origin choice, base64 image decoding and per-origin request counting,
 * then the install probe that asks a running instance for its health. The probe cases run against
 * HealthStub, a real HTTP server on a free loopback port, and each case sets its reply status,
 * body and delay.
 */
#include <thread>

#include <gtest/gtest.h>

#include "install/instance.h"
#include "server/respond.h"
#include "server/server.h"
#include "support/test_env.h"

namespace fenwa::server {
namespace {

// An origin that matches an entry, ignoring case, is echoed as sent. Otherwise "*" wins if it is
// listed, and failing that the first entry is used. An empty list acts as "*".
TEST(Cors, AllowedOriginWalk) {
  struct Case {
    std::vector<std::string> list;
    std::string origin, want;
  };
  const Case cases[] = {
      {{"*"}, "https://x", "*"},
      {{"*"}, "", "*"},
      {{"https://a", "https://b"}, "HTTPS://B", "HTTPS://B"},
      {{"https://a", "https://b"}, "https://c", "https://a"},
      {{"https://a", "*"}, "https://a", "https://a"},
      {{"https://a", "*"}, "https://c", "*"},
      {{"https://a"}, "", "https://a"},
      {{}, "https://a", "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(Server::allowedOrigin(c.list, c.origin), c.want) << c.origin;
}

// The data: prefix must match exactly, surrounding and inner whitespace is dropped, and input
// without its "=" padding is refused.
TEST(Base64Image, DataURLsAndLineBreaks) {
  EXPECT_EQ(decodeBase64Image("  data:image/png;base64,aGVs\r\nbG8=\n").value(), "hello");
  EXPECT_EQ(decodeBase64Image("aGVs bG8=").value(), "hello");
  EXPECT_FALSE(decodeBase64Image("Data:image/png;base64,aGVsbG8=").has_value()) << "the prefix is matched exactly";
  EXPECT_FALSE(decodeBase64Image("aGVsbG8").has_value());
}

TEST(Tracker, CountsAtMost32Origins) {
  reach::Tracker t;
  for (int i = 0; i < 31; ++i) t.Record("api", "https://o" + std::to_string(i));
  t.Record("api", "");
  t.Record("rain", "https://late");  // the 33rd key
  t.Record("api", "https://o0");
  const reach::Stats s = t.Snapshot();
  EXPECT_EQ(s.total, 34);
  EXPECT_EQ(s.origins.size(), 32u);
  EXPECT_EQ(s.origins.count("https://late"), 0u);
  EXPECT_EQ(s.origins.at("https://o0"), 2);
  EXPECT_EQ(s.origins.at("(none)"), 1);
  EXPECT_EQ(s.browserRequests, 32);
  EXPECT_EQ(s.servers.at("api"), 33);
  EXPECT_EQ(s.servers.at("rain"), 1);
  const std::string json = base::json::encode(s.toJson());
  // firstAt is a timestamp, so only the prefix is compared; a null snapshot leaves it and the maps
  // out.
  EXPECT_EQ(json.rfind("{\"total\":34,\"firstAt\":\"", 0), 0u);
  EXPECT_EQ(base::json::encode(reach::Snapshot(nullptr).toJson()), "{\"total\":0,\"browserRequests\":0}");
}

// A loopback server whose health answer each test chooses.
class HealthStub {
 public:
  explicit HealthStub(std::function<void(platform::HttpResponse&)> answer)
      : server_([answer](platform::HttpRequest&, platform::HttpResponse& w) { answer(w); }) {
    // Binding port 0 lets the system choose; the port is read before the listener moves into the
    // serving thread.
    auto l = platform::HttpListener::bind("127.0.0.1", 0);
    port_ = l->port();
    thread_ = std::thread([this, l = std::move(*l)]() mutable { (void)server_.serve(std::move(l)); });
  }
  // close comes before join so that serve can return and the thread can end.
  ~HealthStub() {
    server_.close();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  platform::HttpServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Only HTTP 200 with status exactly "ok" and a non-empty version counts; a reply delayed 1200 ms
// fails, so the probe gives up sooner than that.
TEST(InstanceResponding, OnlyAHealthyAnswerWithinTheProbeCounts) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    int delayMs;
    bool want;
  };
  const Case cases[] = {
      {"healthy", 200, R"({"status":"ok","version":"1.3.0"})", 0, true},
      {"empty version", 200, R"({"status":"ok","version":""})", 0, false},
      {"other status", 200, R"({"status":"OK","version":"1"})", 0, false},
      {"not json", 200, "hello", 0, false},
      {"http error", 500, R"({"status":"ok","version":"1"})", 0, false},
      {"too slow", 200, R"({"status":"ok","version":"1"})", 1200, false},
  };
  for (const auto& c : cases) {
    // The stub captures the case by reference and is destroyed at the end of each iteration,
    // before the next case starts.
    HealthStub stub([&](platform::HttpResponse& w) {
      if (c.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      w.status = c.status;
      w.body = c.body;
    });
    EXPECT_EQ(install::InstanceResponding(stub.port()), c.want) << c.name;
  }
  EXPECT_FALSE(install::InstanceResponding(fenwa::testing::freePort())) << "nothing listening";
}

}  // namespace
}  // namespace fenwa::server
