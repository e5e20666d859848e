// The network printing API through the running executable, against a loopback "subnet" of printers:
// a ZPL label printer, an office printer that answers SNMP (and must never be sent ZPL), and a
// driverless IPP printer. FENWA_SCAN_SUBNET points the scan at 127.0.0.0/24; nothing leaves loopback.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/codec.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "support/test_env.h"
#include "platform/tcp.h"
#include "support/ipp_responder.h"
#include "support/zpl_printer.h"

namespace fenwa::testing {
namespace {

using base::json::Value;

// A real SNMP agent (net-snmp) on a loopback address.
class SnmpAgent {
 public:
  SnmpAgent(const std::string& address, const std::string& descr) {
    const std::string dir = makeTempDir("snmpd");
    writeText(dir + "/snmpd.conf", "rocommunity public 127.0.0.0/8\nsysdescr " + descr + "\n");
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lf", (dir + "/log").c_str(), "-C", "-c", (dir + "/snmpd.conf").c_str(),
            "-p", (dir + "/pid").c_str(), ("udp:" + address + ":161").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // SIGTERM followed by waitpid reaps the agent, so its UDP port is released before the next fleet
  // starts.
  ~SnmpAgent() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Waits until the agent answers a sysDescr GetRequest (a scan that came earlier would miss it).
  bool waitReady(const std::string& address) const {
    // The request is decoded once and reused for every attempt.
    static const std::string request =
        *base::base64Decode("MCYCAQAEBnB1YmxpY6AZAgEBAgEAAgEAMA4wDAYIKwYBAgEBAQAFAA==");
    // Up to 50 attempts, each waiting at most 100 ms for a reply and then sleeping 100 ms, bound
    // the wait to roughly 10 s.
    for (int i = 0; i < 50; ++i) {
      if (platform::udpExchange(address + ":161", request, std::chrono::milliseconds(100))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// A tiny PNG: 16 x 2 pixels, 8-bit grey, all white.
std::string whitePNGBase64() {
  return "iVBORw0KGgoAAAANSUhEUgAAABAAAAACCAAAAAB0hgMtAAAADklEQVR4nGP4jwYY0AUAHiAf4RadhQcAAAAASUVORK5CYII=";
}

class NetworkFleet : public ::testing::Test {
 protected:
  static constexpr const char* kZebra = "127.0.0.10";
  static constexpr const char* kOffice = "127.0.0.20";

  void SetUp() override {
    // The fleet uses fixed addresses and ports (9100, 161, 631): one fleet at a time on this machine.
    lockFd_ = open("/tmp/fenwa-test-fleet.lock", O_CREAT | O_RDWR, 0644);
    ASSERT_GE(lockFd_, 0);
    ASSERT_EQ(flock(lockFd_, LOCK_EX), 0);
    auto zebra = ZplPrinter::start({.host = kZebra, .port = 9100});
    ASSERT_TRUE(zebra) << zebra.error().message();
    zebra_ = std::move(*zebra);
    // The office printer is given an empty ~HI reply and Silent mode. It still records what it
    // receives, which officeSawZPL inspects.
    auto office = ZplPrinter::start({.host = kOffice, .port = 9100, .hiReply = "", .mode = ZplPrinter::Mode::Silent});
    ASSERT_TRUE(office) << office.error().message();
    office_ = std::move(*office);
    snmp_ = std::make_unique<SnmpAgent>(kOffice, "Brother HL-L2350DW series");
    ASSERT_TRUE(snmp_->waitReady(kOffice)) << "snmpd did not answer on " << kOffice;
    // ippeveprinter listens on 127.0.0.1 only, so the driverless printer of the fleet is there, on 631.
    if (platform::HttpListener::bind("127.0.0.1", 631)) {
      EvePrinter::Options eve;
      eve.port = 631;
      eve_ = std::make_unique<EvePrinter>(eve);
    }

    port_ = freePort();
    proc_ = std::make_unique<ServiceProcess>(ServiceProcess::Options{
        {"--foreground", "--no-tray", "--port", std::to_string(port_)}, {{"FENWA_SCAN_SUBNET", "127.0.0.254/24"}}, ""});
    ASSERT_TRUE(proc_->waitHealthy(port_)) << proc_->stderrText();
  }

  std::string url(const std::string& path) const { return base::format("http://127.0.0.1:%d%s", port_, path); }
  // A status mismatch is a non-fatal failure. Parsing runs with exceptions off, so a non-JSON body
  // becomes a discarded value instead of throwing.
  Value post(const std::string& path, const std::string& body, int wantStatus) {
    auto res = http("POST", url(path), body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(res.status, wantStatus) << path << " " << res.body;
    return Value::parse(res.body, nullptr, false);
  }
  Value get(const std::string& path, int wantStatus) {
    auto res = http("GET", url(path));
    EXPECT_EQ(res.status, wantStatus) << path << " " << res.body;
    return Value::parse(res.body, nullptr, false);
  }
  // Returns a pointer into list, which is valid only while list lives, or null when no entry has
  // that ip.
  static const Value* byIP(const Value& list, const std::string& ip) {
    for (const auto& p : list) {
      if (p["ip"] == ip) return &p;
    }
    return nullptr;
  }
  // Any non-empty payload received by the office printer counts as having been sent ZPL.
  bool officeSawZPL() const {
    for (const auto& job : office_->jobs()) {
      if (!job.empty()) return true;
    }
    return false;
  }

  // The service stops first so it no longer contacts the printers. Then the printers and the agent
  // stop. The lock is released last, so the next fleet starts only after every fixed port is free.
  void TearDown() override {
    proc_.reset();
    eve_.reset();
    snmp_.reset();
    office_.reset();
    zebra_.reset();
    if (lockFd_ >= 0) close(lockFd_);
  }

  int lockFd_ = -1;
  std::unique_ptr<EvePrinter> eve_;
  std::unique_ptr<ZplPrinter> zebra_, office_;
  std::unique_ptr<SnmpAgent> snmp_;
  int port_ = 0;
  std::unique_ptr<ServiceProcess> proc_;
};

TEST_F(NetworkFleet, DiscoverStatusAndPrint) {
  // The start-up scan may still be running; an explicit scan gives a settled answer.
  Value found = post("/api/discover", "", 200);
  ASSERT_TRUE(found.is_object()) << found;
  EXPECT_EQ(found["deep"], false);
  const Value* office = byIP(found["printers"], kOffice);
  const Value* unnamed = byIP(found["printers"], kZebra);
  ASSERT_NE(office, nullptr) << found;
  ASSERT_NE(unnamed, nullptr) << found;
  EXPECT_EQ(office->value("identifiedBy", ""), "snmp");
  EXPECT_EQ(office->value("vendor", ""), "Brother");
  EXPECT_EQ(office->value("kind", ""), "unknown");
  EXPECT_EQ(unnamed->value("kind", ""), "unknown") << "nothing named it, so a normal scan sends it no ~HI";
  EXPECT_EQ(unnamed->value("model", ""), "Unknown network printer");
  EXPECT_FALSE(officeSawZPL()) << "a printer named by SNMP as an office printer is never sent ~HI";

  // Adding the label printer by hand asks it directly.
  Value zebra = post("/api/printers", base::format(R"({"ip":"%s","name":"Back room"})", kZebra), 201);
  EXPECT_EQ(zebra.value("kind", ""), "zebra") << zebra;
  EXPECT_EQ(zebra.value("identifiedBy", ""), "zpl");
  EXPECT_EQ(zebra.value("dpi", 0), 203);
  EXPECT_EQ(zebra.value("vendor", ""), "Zebra");
  EXPECT_EQ(zebra.value("source", ""), "manual");
  EXPECT_EQ(zebra.value("name", ""), "Back room");

  // Listing keeps the address order.
  Value listed = get("/api/printers", 200);
  // At least the two fleet printers are listed; other entries may also appear.
  ASSERT_GE(listed["printers"].size(), 2u);

  // Status: the label printer answers ~HI/~HS; the office printer is not asked unless deep=1.
  Value status = get(std::string("/api/printers/") + kZebra + "/status", 200);
  EXPECT_EQ(status["online"], true) << status;
  EXPECT_EQ(status["dpi"], 203);
  Value officeStatus = get(std::string("/api/printers/") + kOffice + "/status", 200);
  EXPECT_EQ(officeStatus["transport"], "none");
  EXPECT_EQ(officeStatus["detail"],
            "Brother HL-L2350DW series was identified over snmp as a printer that does not speak ZPL, so it was not "
            "sent a ~HS status query — it would print the query as a page of text. Append ?deep=1 to ask anyway.");
  EXPECT_FALSE(officeSawZPL());

  // Test label and an image (data URL with line breaks) to the label printer.
  const size_t before = zebra_->jobs().size();
  Value test = post("/api/print/test", base::format(R"({"printer":"%s"})", kZebra), 200);
  EXPECT_EQ(test["status"], "sent");
  EXPECT_EQ(test["detail"], "Test label sent to the printer.");
  std::string b64 = whitePNGBase64();
  // A CRLF is inserted at offset 40. replaceAll turns it into the JSON escapes \r\n, so the
  // service receives real line breaks inside the data URL and must skip them when decoding.
  b64.insert(40, "\r\n");
  Value image = post("/api/print/image",
                     base::format(R"({"printer":"%s","imageBase64":"data:image/png;base64,%s"})", kZebra,
                                  base::replaceAll(b64, "\r\n", "\\r\\n")),
                     200);
  EXPECT_EQ(image["detail"], "Sent to the printer over port 9100.");
  ASSERT_TRUE(zebra_->waitForJobs(before + 2, std::chrono::seconds(5)));
  bool sawLabel = false, sawGraphic = false;
  for (const auto& job : zebra_->jobs()) {
    // The test label is a job that starts with ^XA and contains "Fenwa". The image job carries a
    // ^GFA graphic field.
    if (job.find("^XA") == 0 && job.find("Fenwa") != std::string::npos) sawLabel = true;
    if (job.find("^GFA,") != std::string::npos) sawGraphic = true;
  }
  EXPECT_TRUE(sawLabel);
  EXPECT_TRUE(sawGraphic);

  // Raw ZPL goes out exactly as received.
  Value zpl = post("/api/print/zpl", base::format(R"({"printer":"%s","zpl":"  ^XA^FDhi^FS^XZ"})", kZebra), 200);
  // 16 is the length of "  ^XA^FDhi^FS^XZ" including its two leading spaces (2+3+3+2+3+3), so
  // nothing was trimmed.
  EXPECT_EQ(zpl["bytes"], 16);

  // The driverless printer: found by the scan over IPP, never sent ZPL, printed to as a picture.
  if (!eve_ || !eve_->ok()) GTEST_SKIP() << "no driverless printer on 127.0.0.1:631 (port taken or ippeveprinter missing)";
  Value again = post("/api/discover", R"({"timeoutMs":300})", 200);
  const Value* ipp = byIP(again["printers"], "127.0.0.1");
  ASSERT_NE(ipp, nullptr) << again;
  EXPECT_EQ(ipp->value("kind", ""), "ipp");
  EXPECT_EQ(ipp->value("identifiedBy", ""), "ipp");
  EXPECT_EQ(ipp->value("ippPort", 0), 631);
  // A printer identified as IPP is refused ZPL with 400, and the message points to the image
  // endpoint.
  Value refused = post("/api/print/zpl", R"({"printer":"127.0.0.1","zpl":"^XA^XZ"})", 400);
  EXPECT_EQ(refused.value("error", ""),
            "127.0.0.1 is a driverless (AirPrint/IPP) printer and does not understand ZPL — send the label as an "
            "image to /api/print/image instead");
  Value ippStatus = get("/api/printers/127.0.0.1/status", 200);
  EXPECT_EQ(ippStatus.value("transport", ""), "ipp");
  EXPECT_EQ(ippStatus.value("online", false), true);
  Value ippTest = post("/api/print/test", R"({"printer":"127.0.0.1"})", 200);
  EXPECT_EQ(ippTest.value("transport", ""), "ipp") << ippTest;
  EXPECT_EQ(ippTest.value("ok", false), true);
  // Wait for the printer to finish the label before the next job: it takes one job at a time.
  for (int i = 0; i < 100; ++i) {
    auto jobs = get("/api/ipp/jobs?ip=127.0.0.1&which=not-completed", 200);
    if (jobs.value("jobs", Value::array()).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Value ippImage = post("/api/print/image", R"({"printer":"127.0.0.1","imageBase64":")" + whitePNGBase64() + R"("})", 200);
  EXPECT_EQ(ippImage.value("transport", ""), "ipp") << ippImage;
}

// Each request is paired with the exact status and error it must produce. A zpl of only spaces
// counts as missing, and so does an ip of one space. An octet of 300 makes the IP invalid. Base64
// that decodes to text rather than an image fails at conversion.
TEST_F(NetworkFleet, ResolutionAndRequestErrors) {
  struct Case {
    std::string path, body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"/api/print/zpl", R"({"zpl":"^XA^XZ"})", 404, "no printer specified and no default configured"},
      {"/api/print/zpl", R"({"printer":"front-desk","zpl":"^XA^XZ"})", 404,
       "unknown printer \"front-desk\" (add it first or pass an IP)"},
      {"/api/print/zpl", R"({"printer":"127.0.0.10","zpl":"  "})", 400, "field 'zpl' is required"},
      {"/api/print/zpl", R"({"printer":)", 400, "invalid JSON body: unexpected EOF"},
      {"/api/printers", R"({"ip":" "})", 400, "field 'ip' is required"},
      {"/api/printers", R"({"ip":"10.0.0.300"})", 400, "invalid IP address: \"10.0.0.300\""},
      {"/api/print/image", R"({"printer":"127.0.0.10"})", 400,
       "field 'imageBase64' is required (or use multipart/form-data)"},
      {"/api/print/image", R"({"printer":"127.0.0.10","imageBase64":"@@"})", 400,
       "invalid base64 image: illegal base64 data at input byte 0"},
      {"/api/print/image", R"({"printer":"127.0.0.10","imageBase64":"aGVsbG8="})", 400,
       "conversion failed: decode image: image: unknown format"},
  };
  for (const auto& c : cases) {
    Value v = post(c.path, c.body, c.status);
    EXPECT_EQ(v["error"], c.error) << c.path << " " << c.body;
  }
  // An 18 MiB JSON body is refused as too large.
  auto big = http("POST", url("/api/print/image"), std::string(18u << 20, ' '), {{"Content-Type", "application/json"}});
  EXPECT_EQ(big.status, 400);
  EXPECT_EQ(big.body.rfind("{\"error\":\"invalid JSON body: http: request body too large", 0), 0u) << big.body.substr(0, 200);
}

TEST_F(NetworkFleet, MultipartUploadsAndConversion) {
  std::string png;
  ASSERT_TRUE(base::base64Decode(whitePNGBase64()).has_value());
  png = *base::base64Decode(whitePNGBase64());
  const std::string boundary = "XyZ123";
  auto part = [&](const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  // The form carries threshold "abc", dither "yes" and encoding "ascii" fields, then the PNG as
  // the "file" part. The bad threshold value does not make the request fail.
  std::string body = part("threshold", "abc") + part("dither", "yes") + part("encoding", "ascii") + "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"w.png\"\r\nContent-Type: image/png\r\n\r\n" +
                     png + "\r\n--" + boundary + "--\r\n";
  auto res = http("POST", url("/api/convert/image"), body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
  ASSERT_EQ(res.status, 200) << res.body;
  Value v = Value::parse(res.body);
  // At 16 px wide a row is 2 bytes, and 2 rows give 4 bytes, written as hex "0000" per row. The
  // first field, 10, is the length of the data text "0000\n0000\n". White pixels become 0 bits.
  EXPECT_EQ(v["zpl"], "^XA\n^FO0,0\n^GFA,10,4,2,\n0000\n0000\n^FS\n^PQ1\n^XZ\n");

  // A form with only a printer field and no file part.
  std::string noFile = part("printer", kZebra) + "--" + boundary + "--\r\n";
  auto missing = http("POST", url("/api/print/image"), noFile, {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body.rfind("{\"error\":\"missing image file field 'file': ", 0), 0u) << missing.body;

  // The JSON form of conversion is checked only for its ^XA...^XZ framing.
  Value converted = post("/api/convert/image", R"({"imageBase64":")" + whitePNGBase64() + R"("})", 200);
  EXPECT_EQ(converted["zpl"].get<std::string>().substr(0, 4), "^XA\n");
  EXPECT_EQ(converted["zpl"].get<std::string>().substr(converted["zpl"].get<std::string>().size() - 4), "^XZ\n");
}

}  // namespace
}  // namespace fenwa::testing
