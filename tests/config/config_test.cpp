/*
 * Tests the configuration store against a temporary LOCALAPPDATA: how folder and file paths are
 * derived, that a missing file yields defaults without creating one, that a byte-order mark is
 * skipped and partial files merge onto defaults, the normalisation rules and their idempotence,
 * that a malformed file falls back to all defaults along with the error, and that Save writes a
 * normalised copy through a temporary file.
 */
#include "config/config.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace fenwa::config {
namespace {

using fenwa::testing::readText;
using fenwa::testing::writeText;

class ConfigStore : public ::testing::Test {
 protected:
  // Each test gets its own fresh folder, and LOCALAPPDATA points there so every path below
  // resolves inside it.
  void SetUp() override {
    dir_ = fenwa::testing::makeTempDir("cfg");
    setenv("LOCALAPPDATA", dir_.c_str(), 1);
  }
  // Writes straight to the configuration file's path.
  void write(const std::string& text) { writeText(Path(), text); }
  std::string dir_;
};

TEST_F(ConfigStore, PathsFollowTheApplicationFolderOrder) {
  EXPECT_EQ(Dir(), dir_ + "/FenwaWindowsPrinter");
  EXPECT_EQ(Path(), dir_ + "/FenwaWindowsPrinter/config.json");
  EXPECT_EQ(LogPath(), dir_ + "/FenwaWindowsPrinter/fenwawindowsprinter.log");
  EXPECT_EQ(InstallExePath(), dir_ + "/FenwaWindowsPrinter/FenwaWindowsPrinter.exe");
  // An empty LOCALAPPDATA counts as unset, so the folder moves under XDG_CONFIG_HOME.
  setenv("LOCALAPPDATA", "", 1);
  EXPECT_EQ(Dir(), std::string(getenv("XDG_CONFIG_HOME")) + "/FenwaWindowsPrinter");
}

TEST_F(ConfigStore, MissingFileGivesDefaultsAndNoError) {
  const Loaded l = Load();
  EXPECT_FALSE(l.failed());
  EXPECT_EQ(l.config, Config{});
  EXPECT_EQ(l.config.port, 9080);
  EXPECT_EQ(l.config.corsOrigins, std::vector<std::string>{"*"});
  EXPECT_EQ(l.config.updateUrl, "https://downloads.fenwa.example/utility-latest.json");
  EXPECT_EQ(l.config.scale.timeoutMs, 3000);
  // Loading never creates the file.
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(ConfigStore, ByteOrderMarkAndPartialFiles) {
  write("\xEF\xBB\xBF{\"port\": 9555}");
  Loaded l = Load();
  EXPECT_FALSE(l.failed());
  EXPECT_EQ(l.config.port, 9555);
  Config expected;
  expected.port = 9555;
  // Keys absent from the file keep their defaults, so the whole record equals the defaults except
  // the port.
  EXPECT_EQ(l.config, expected);
}

TEST_F(ConfigStore, Normalisation) {
  struct Case {
    const char* json;
    std::function<bool(const Config&)> check;
  };
  // Out-of-range values fall back to their defaults instead of being clamped and still load
  // without error, even a port too large for an int; blank strings get defaults, and the scale
  // port and path are trimmed, with the port upper-cased.
  const Case cases[] = {
      {R"({"port": 0})", [](const Config& c) { return c.port == 9080; }},
      {R"({"port": -5})", [](const Config& c) { return c.port == 9080; }},
      {R"({"port": 65536})", [](const Config& c) { return c.port == 9080; }},
      {R"({"port": 65535})", [](const Config& c) { return c.port == 65535; }},
      {R"({"port": 50000000000})", [](const Config& c) { return c.port == 9080; }},
      {R"({"dreskoPort": 0})", [](const Config& c) { return c.dreskoPort == 8080; }},
      {R"({"corsOrigins": []})", [](const Config& c) { return c.corsOrigins == std::vector<std::string>{"*"}; }},
      {R"({"corsOrigins": null})", [](const Config& c) { return c.corsOrigins == std::vector<std::string>{"*"}; }},
      {R"({"corsOrigins": ["https://b", "https://a"]})",
       [](const Config& c) { return c.corsOrigins == std::vector<std::string>{"https://b", "https://a"}; }},
      {R"({"updateUrl": "   "})", [](const Config& c) { return c.updateUrl == kDefaultUpdateURL; }},
      {R"({"scale": {"baud": 0}})", [](const Config& c) { return c.scale.baud == 9600; }},
      {R"({"scale": {"baud": 921601}})", [](const Config& c) { return c.scale.baud == 9600; }},
      {R"({"scale": {"baud": 921600}})", [](const Config& c) { return c.scale.baud == 921600; }},
      {R"({"scale": {"dataBits": 4}})", [](const Config& c) { return c.scale.dataBits == 8; }},
      {R"({"scale": {"dataBits": 9}})", [](const Config& c) { return c.scale.dataBits == 8; }},
      {R"({"scale": {"dataBits": 5}})", [](const Config& c) { return c.scale.dataBits == 5; }},
      {R"({"scale": {"timeoutMs": 199}})", [](const Config& c) { return c.scale.timeoutMs == 3000; }},
      {R"({"scale": {"timeoutMs": 20001}})", [](const Config& c) { return c.scale.timeoutMs == 3000; }},
      {R"({"scale": {"timeoutMs": 200}})", [](const Config& c) { return c.scale.timeoutMs == 200; }},
      {R"({"scale": {"timeoutMs": 20000}})", [](const Config& c) { return c.scale.timeoutMs == 20000; }},
      {R"({"scale": {"port": " com3 ", "path": "  \\\\?\\hid#1  "}})",
       [](const Config& c) { return c.scale.port == "COM3" && c.scale.path == "\\\\?\\hid#1"; }},
      {R"({"scale": {"transport": "", "parity": "", "stopBits": "", "protocol": ""}})",
       [](const Config& c) {
         return c.scale.transport == "auto" && c.scale.parity == "none" && c.scale.stopBits == "1" &&
                c.scale.protocol == "auto";
       }},
  };
  for (const auto& c : cases) {
    write(c.json);
    const Loaded l = Load();
    EXPECT_FALSE(l.failed()) << c.json;
    EXPECT_TRUE(c.check(l.config)) << c.json;
    // Normalising an already normalised record must change nothing.
    Config again = l.config;
    again.normalize();
    EXPECT_EQ(again, l.config) << "normalisation is idempotent: " << c.json;
  }
}

TEST_F(ConfigStore, MalformedFilesLoadAllDefaultsWithTheError) {
  // The first body fails on a wrong type after a valid key, yet that valid defaultPrinter is
  // dropped too: a failed load keeps no partial values.
  for (const char* text : {R"({"defaultPrinter": "x", "port": "abc"})", R"({"defaultPrinter": "x",)", "[1]"}) {
    write(text);
    const Loaded l = Load();
    EXPECT_TRUE(l.failed()) << text;
    EXPECT_EQ(l.config, Config{}) << text;
  }
}

TEST_F(ConfigStore, SaveWritesTheNormalisedRecordAtomically) {
  Config c;
  c.port = 0;
  c.defaultPrinter = "<Zebra & Co>";
  c.updateUrl = "";
  c.scale.port = " com4";
  ASSERT_TRUE(Save(c));
  // Save normalises a copy, not the caller's record.
  EXPECT_EQ(c.port, 0) << "the caller's record is left as it was";
  const std::string text = readText(Path());
  // port is written first, already normalised from 0 to its default.
  EXPECT_EQ(text.substr(0, 22), "{\n  \"port\": 9080,\n  \"d");
  // The saved text uses the same HTML escaping as the encoder.
  EXPECT_NE(text.find("\"defaultPrinter\": \"\\u003cZebra \\u0026 Co\\u003e\""), std::string::npos);
  EXPECT_NE(text.find("\"updateUrl\": \"https://downloads.fenwa.example/utility-latest.json\""), std::string::npos);
  EXPECT_NE(text.find("\n  \"scale\": {\n    \"transport\": \"auto\",\n    \"port\": \"COM4\","), std::string::npos);
  // The file ends with the closing brace, without a line feed.
  EXPECT_NE(text.back(), '\n');
  // The temporary file used for the atomic write is gone after success.
  EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  const Loaded l = Load();
  EXPECT_FALSE(l.failed());
  Config expected = c;
  expected.normalize();
  EXPECT_EQ(l.config, expected);
}

TEST_F(ConfigStore, SaveFailureIsReturned) {
  // The application folder's place is taken by a file, so the folder cannot be made.
  writeText(dir_ + "/FenwaWindowsPrinter", "not a folder");
  EXPECT_FALSE(Save(Config{}));
}

}  // namespace
}  // namespace fenwa::config
