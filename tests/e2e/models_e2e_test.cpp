// GET /api/models through the built executable: matching a name, and the whole library without one.
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "support/test_env.h"

namespace fenwa::testing {
namespace {

// Starts the built service on a free port before each test and waits for its health check; get
// sends a GET to that instance.
class ModelsEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    proc_ = std::make_unique<ServiceProcess>(
        ServiceProcess::Options{{"--foreground", "--no-tray", "--port", std::to_string(port_)}, {}, ""});
    ASSERT_TRUE(proc_->waitHealthy(port_)) << proc_->stderrText();
  }
  platform::ClientResponse get(const std::string& pathAndQuery) {
    return http("GET", base::format("http://127.0.0.1:%d%s", port_, pathAndQuery));
  }

  int port_ = 0;
  std::unique_ptr<ServiceProcess> proc_;
};

// "ZT230-200dpi" falls to the generic ZPL entry. Its 203 dpi is kept rather than 200 being taken
// from the name.
TEST_F(ModelsEndpoint, MatchesANameAndKeepsTheDefaultResolution) {
  auto res = get("/api/models?name=Zebra%20ZT230-200dpi");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
  // Every JSON answer ends with a newline.
  ASSERT_EQ(res.body.back(), '\n');
  EXPECT_EQ(res.body.rfind("{\"matched\":true,\"model\":{\"key\":\"generic-zpl\",", 0), 0u) << res.body;
  const auto j = base::json::Ordered::parse(res.body);
  EXPECT_EQ(j["model"]["dpi"], 203) << "200 dpi is not a recognised resolution";
  EXPECT_EQ(j["model"]["generic"], true);
  EXPECT_EQ(j["query"], "Zebra ZT230-200dpi");
  EXPECT_EQ(j["suggestion"],
            "Generic ZPL-compatible label printer: 203 dpi, prints up to 4.09 in wide, speaks zpl. Fallback for a "
            "printer that answers ZPL but is not a model we recognise.");
  // Ordered iterates keys in the order they appear in the body, so this pins the alphabetical key
  // order of the response.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"matched", "model", "query", "suggestion"}));
}

TEST_F(ModelsEndpoint, UnknownNameIsNotAnError) {
  // Leading and trailing spaces (%20) are trimmed before matching and echoed back trimmed. No
  // match is still a 200 with model set to null.
  auto res = get("/api/models?name=%20HP%20LaserJet%20");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.body,
            "{\"matched\":false,\"model\":null,\"query\":\"HP LaserJet\",\"suggestion\":\"This printer is not in the "
            "model library. Set the label size and resolution by hand, then print the alignment test.\"}\n");
}

TEST_F(ModelsEndpoint, WithoutANameListsTheLibrary) {
  // A name made only of spaces counts as no name and lists the whole library.
  for (const std::string path : {"/api/models", "/api/models?name=%20%20"}) {
    auto res = get(path);
    ASSERT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.body.rfind("{\"models\":[{\"key\":\"zebra-zd410\",", 0), 0u) << path;
    const auto j = base::json::Ordered::parse(res.body);
    // The library has 24 entries, starting with zebra-zd410 and ending with the generic ZPL
    // fallback.
    ASSERT_EQ(j["models"].size(), 24u);
    EXPECT_EQ(j["models"][23]["key"], "generic-zpl");
    EXPECT_EQ(j["vendors"], base::json::Ordered::parse(R"j(["Bixolon","Brother","Citizen","Dymo","Epson","Generic",
                                                          "Godex","Rollo","Star Micronics","Zebra"])j"));
    EXPECT_NE(res.body.find("Sold in 203 and 300 dpi \xE2\x80\x94 the driver name"), std::string::npos)
        << "em dashes arrive as UTF-8";
  }
  // The route answers only GET, so POST gets 405.
  EXPECT_EQ(http("POST", base::format("http://127.0.0.1:%d/api/models", port_)).status, 405);
}

}  // namespace
}  // namespace fenwa::testing
