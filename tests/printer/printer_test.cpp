// The raw printer connection and the ZPL host queries, against the fake ZPL printer on loopback.
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "printer/printer.h"
#include "support/test_env.h"
#include "support/zpl_printer.h"

namespace fenwa::printer {
namespace {

using std::chrono::milliseconds;
using testing::ZplPrinter;

// Short enough to keep silent-printer cases quick, long enough for a loopback answer.
constexpr milliseconds kQueryTimeout{250};

// Starts a fake printer with the given options. A failed start is recorded as a non-fatal failure
// carrying the start error's message, and nullptr is returned, so each caller must ASSERT_TRUE on
// the result before using it.
std::unique_ptr<ZplPrinter> startPrinter(ZplPrinter::Options o = {}) {
  auto p = ZplPrinter::start(std::move(o));
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
  return p ? std::move(*p) : nullptr;
}

// The cases show that parseHI strips STX/ETX framing and CR/LF, trims blanks, and splits at commas
// into model, firmware and resolution. The third field maps 8 to 203, 12 to 305, 24 to 610 and 6
// to 152. When that field is 0 or absent, the dpi comes from digits before "dpi" in the model
// text, in any case and with blanks allowed. Otherwise it stays 0.
TEST(ParseHI, ModelFirmwareAndResolution) {
  struct Case {
    const char* answer;
    const char* model;
    const char* firmware;
    int dpi;
  } cases[] = {
      {"\x02ZTC ZT230-200dpi,V72.20.07Z,8,8192KB\x03\r\n", "ZTC ZT230-200dpi", "V72.20.07Z", 203},
      {"ZT410,V75,12,4096KB", "ZT410", "V75", 305},
      {"ZT610-600,V1, 24 ,x", "ZT610-600", "V1", 610},
      {"GK420,V61,6", "GK420", "V61", 152},
      {"ZTC ZT230-200dpi,V72,0,8192KB", "ZTC ZT230-200dpi", "V72", 200},  // 0: from the text
      {"ZD421-300DPI,V84", "ZD421-300DPI", "V84", 300},                   // missing: from the text
      {"Label 300 \t dpi,V1,x", "Label 300 \t dpi", "V1", 300},
      {"X12345dpi", "X12345dpi", "", 2345},  // leftmost match, four digits first
      {"ZD420,V84,,8192KB", "ZD420", "V84", 0},
      {"  ZT230  ", "ZT230", "", 0},
      {"", "", "", 0},
      {"M,F,99999999999999999999", "M", "F", 0},  // not a number
      {"M,F,999999999999", "M", "F", 0},          // no resolution fits
  };
  // Each expectation streams the raw answer, so a failure names the case that broke.
  for (const auto& c : cases) {
    const HostIdentity id = parseHI(c.answer);
    EXPECT_EQ(id.model, c.model) << c.answer;
    EXPECT_EQ(id.firmware, c.firmware) << c.answer;
    EXPECT_EQ(id.dpi, c.dpi) << c.answer;
  }
}

// The cases show that only the first non-blank line counts. Its second comma field sets paperOut
// and its third sets paused. A field that is present yields true only when its trimmed text is "1"
// ("01" and "true" give false), and a missing field leaves the optional empty.
TEST(ParseHS, FirstLineFlags) {
  struct Case {
    const char* answer;
    std::optional<bool> paperOut, paused;
  } cases[] = {
      {"\x02" "030,0,1,1024,000,0,0,0,000,0,0,0\x03\r\n\x02" "000,0,0,0\x03\r\n", false, true},
      {"030,1,0,1024", true, false},
      {"\r\n\r\n030,1, 1 ,1024", true, true},
      {"030,0,01", false, false},
      {"030,true,true", false, false},
      {"030", std::nullopt, std::nullopt},
      {"030,1", true, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"\x02\x03", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Status s;
    parseHS(c.answer, s);
    EXPECT_EQ(s.paperOut, c.paperOut) << c.answer;
    EXPECT_EQ(s.paused, c.paused) << c.answer;
    EXPECT_FALSE(s.headOpen.has_value());
  }
}

// Control bytes become blanks, while tab, CR and LF survive inside the text. The result is then
// trimmed at both ends, so framing bytes at the edges vanish entirely.
TEST(Sanitize, ControlCharactersBecomeBlanks) {
  EXPECT_EQ(sanitize("\x02ZT230,V72\x03\r\n"), "ZT230,V72");
  EXPECT_EQ(sanitize("a\x01" "b\tc\x1f" "d\r\ne"), "a b\tc d\r\ne");
  // The explicit length of 4 keeps the NUL byte, which a C string literal alone would end on.
  EXPECT_EQ(sanitize(std::string_view("\x02\x03 \x00", 4)), "");
}

TEST(Status, JsonLeavesOutWhatWasNotReported) {
  Status s;
  s.ip = "10.0.0.9";
  s.port = 9100;
  EXPECT_EQ(base::json::encode(s.toJson()), R"({"ip":"10.0.0.9","port":9100,"online":false})");
  s.online = true;
  s.model = "ZT230";
  s.firmware = "V72";
  s.dpi = 203;
  s.paused = false;
  s.paperOut = true;
  s.headOpen = false;
  s.hostInfo = "a<b";
  s.hostStatus = "c";
  EXPECT_EQ(base::json::encode(s.toJson()),
            R"({"ip":"10.0.0.9","port":9100,"online":true,"model":"ZT230","firmware":"V72","dpi":203,)"
            R"("paused":false,"paperOut":true,"headOpen":false,"hostInfo":"a\u003cb","hostStatus":"c"})");
}

TEST(QueryStatus, ZebraAnswers) {
  auto printer = startPrinter();
  ASSERT_TRUE(printer);
  Status s;
  // The timeout is multiplied by 8 to leave room on a loaded machine, since this printer does
  // answer.
  ASSERT_TRUE(QueryStatus("127.0.0.1", printer->port(), kQueryTimeout * 8, s));
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.ip, "127.0.0.1");
  EXPECT_EQ(s.port, printer->port());
  EXPECT_EQ(s.model, "ZTC ZT230-200dpi");
  EXPECT_EQ(s.firmware, "V72.20.07Z");
  EXPECT_EQ(s.dpi, 203);
  EXPECT_EQ(s.paperOut, false);
  EXPECT_EQ(s.paused, true);
  EXPECT_FALSE(s.headOpen.has_value());
  // hostInfo is the sanitized ~HI answer, with the framing bytes removed.
  EXPECT_EQ(s.hostInfo, "ZTC ZT230-200dpi,V72.20.07Z,8,8192KB");
  // Only the prefix is compared, because the fake sends a second ~HS line. The STX check shows
  // that the framing inside the answer is blanked too.
  EXPECT_TRUE(s.hostStatus.starts_with("030,0,1,1024,000,0,0,0,000,0,0,0")) << s.hostStatus;
  EXPECT_EQ(s.hostStatus.find('\x02'), std::string::npos);
  const std::string json = base::json::encode(s.toJson());
  // Only the keys up to hostInfo are compared, and paused is written before paperOut.
  EXPECT_TRUE(json.starts_with(base::format(
      R"({"ip":"127.0.0.1","port":%d,"online":true,"model":"ZTC ZT230-200dpi","firmware":"V72.20.07Z","dpi":203,"paused":true,"paperOut":false,"hostInfo":)",
      printer->port())))
      << json;

  // Two connections, one query each.
  ASSERT_TRUE(printer->waitForJobs(2, milliseconds(2000)));
  // Each query opens its own connection and sends the command followed by CR LF, ~HI first.
  EXPECT_EQ(printer->jobs(), (std::vector<std::string>{"~HI\r\n", "~HS\r\n"}));
}

// A printer that never answers makes each query wait out its full timeout. The two connections
// show that ~HS is still tried after ~HI times out, so the call takes at least twice the timeout.
TEST(QueryStatus, SilentPrinterCostsTwoTimeOuts) {
  auto printer = startPrinter({.mode = ZplPrinter::Mode::Silent});
  ASSERT_TRUE(printer);
  Status s;
  const auto start = std::chrono::steady_clock::now();
  auto r = QueryStatus("127.0.0.1", printer->port(), kQueryTimeout, s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "printer 127.0.0.1 did not respond to ~HI/~HS");
  EXPECT_FALSE(s.online);
  // A failed query leaves the Status offline, with only ip and port set.
  EXPECT_EQ(base::json::encode(s.toJson()), base::format(R"({"ip":"127.0.0.1","port":%d,"online":false})", printer->port()));
  EXPECT_GE(elapsed, 2 * kQueryTimeout);
  EXPECT_EQ(printer->connections(), 2);

  // Identify reports the same failure through its ok flag rather than an error.
  EXPECT_FALSE(Identify("127.0.0.1", printer->port(), kQueryTimeout).ok);
}

// A connection closed without an answer is treated like silence and gives the same message.
TEST(QueryStatus, PrinterThatHangsUpAtOnce) {
  auto printer = startPrinter({.mode = ZplPrinter::Mode::CloseAtOnce});
  ASSERT_TRUE(printer);
  Status s;
  auto r = QueryStatus("127.0.0.1", printer->port(), kQueryTimeout * 8, s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "printer 127.0.0.1 did not respond to ~HI/~HS");
}

TEST(QueryStatus, OnlyOneQueryAnswered) {
  // A printer whose ~HI answer is blank still counts as online through ~HS, and one with a single
  // ~HS field reports no flags.
  auto printer = startPrinter({.hiReply = "", .hsLines = {"030"}});
  ASSERT_TRUE(printer);
  Status s;
  // One answered query is enough for success. Here ~HI comes back blank and only ~HS carries text.
  ASSERT_TRUE(QueryStatus("127.0.0.1", printer->port(), kQueryTimeout * 8, s));
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.model, "");
  EXPECT_EQ(s.hostInfo, "");
  EXPECT_EQ(s.hostStatus, "030");
  EXPECT_FALSE(s.paperOut.has_value());
  EXPECT_FALSE(s.paused.has_value());
}

TEST(Connection, ClosedPortFailsWithTheAddress) {
  // A free port is expected to have no listener, so the connection is refused.
  const int port = testing::freePort();
  auto sent = Send("127.0.0.1", port, "^XA^XZ", milliseconds(2000));
  ASSERT_FALSE(sent.has_value());
  // Send wraps the error as "connect host:port: " and keeps the underlying error as its cause.
  EXPECT_TRUE(sent.error().message().starts_with(base::format("connect 127.0.0.1:%d: ", port))) << sent.error().message();
  ASSERT_NE(sent.error().cause(), nullptr);

  // The query reports the bare connection error.
  Status s;
  auto r = QueryStatus("127.0.0.1", port, milliseconds(2000), s);
  ASSERT_FALSE(r.has_value());
  // QueryStatus passes the connection error through unwrapped, so its text starts "dial tcp"
  // instead.
  EXPECT_TRUE(r.error().message().starts_with(base::format("dial tcp 127.0.0.1:%d: ", port))) << r.error().message();
  EXPECT_FALSE(s.online);
  EXPECT_FALSE(Identify("127.0.0.1", port, milliseconds(500)).ok);
}

TEST(Send, DeliversTheJobAndReturnsWhatCameBack) {
  auto printer = startPrinter();
  ASSERT_TRUE(printer);
  const std::string job = "^XA^FO10,10^FDhello^FS^XZ\n";
  // Send returns whatever the printer wrote back before closing. A plain print job gets nothing
  // back.
  auto back = Send("127.0.0.1", printer->port(), job, milliseconds(2000));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, "");
  ASSERT_TRUE(printer->waitForJobs(1, milliseconds(2000)));
  // The printer receives the job byte for byte, trailing newline included.
  EXPECT_EQ(printer->jobs().front(), job);

  // A job that makes the printer talk gets the answer back.
  back = Send("127.0.0.1", printer->port(), "~HI\r\n", milliseconds(2000));
  ASSERT_TRUE(back.has_value());
  // Send returns the answer still framed, unlike Status.hostInfo, which is sanitized.
  EXPECT_EQ(*back, testing::frameZplAnswer("ZTC ZT230-200dpi,V72.20.07Z,8,8192KB"));
}

TEST(Send, PortZeroMeansTheRawPrintingPort) {
  auto p = ZplPrinter::start({.host = "127.0.21.3", .port = 9100});
  if (!p) GTEST_SKIP() << "127.0.21.3:9100 is taken: " << p.error().message();
  // Port 0 here, -1 for Identify and 0 for QueryStatus all resolve to 9100, and QueryStatus
  // records the resolved port.
  ASSERT_TRUE(Send("127.0.21.3", 0, "job", milliseconds(2000)));
  ASSERT_TRUE((*p)->waitForJobs(1, milliseconds(2000)));
  EXPECT_EQ((*p)->jobs().front(), "job");
  const Identification id = Identify("127.0.21.3", -1, milliseconds(2000));
  EXPECT_TRUE(id.ok);
  EXPECT_EQ(id.model, "ZTC ZT230-200dpi");
  EXPECT_EQ(id.dpi, 203);
  Status s;
  ASSERT_TRUE(QueryStatus("127.0.21.3", 0, milliseconds(2000), s));
  EXPECT_EQ(s.port, 9100);
}

TEST(Send, IPv6LiteralsGoInBrackets) {
  // IPv6 literals get brackets and port 0 becomes 9100, while IPv4 is joined as is.
  EXPECT_EQ(printerAddress("fe80::1", 0), "[fe80::1]:9100");
  EXPECT_EQ(printerAddress("10.0.0.9", 9101), "10.0.0.9:9101");
  auto p = ZplPrinter::start({.host = "::1"});
  if (!p) GTEST_SKIP() << "no IPv6 loopback: " << p.error().message();
  ASSERT_TRUE(Send("::1", (*p)->port(), "six", milliseconds(2000)));
  ASSERT_TRUE((*p)->waitForJobs(1, milliseconds(2000)));
  EXPECT_EQ((*p)->jobs().front(), "six");
  const int port = (*p)->port();
  (*p)->stop();
  // After stop nothing listens, and the connect error uses the bracketed address form.
  auto sent = Send("::1", port, "x", milliseconds(2000));
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().message().starts_with(base::format("connect [::1]:%d: ", port))) << sent.error().message();
}

TEST(Command, LongAnswersAreCut) {
  auto printer = startPrinter({.hiReply = std::string(100000, 'x')});
  ASSERT_TRUE(printer);
  // The fake answers with 100000 bytes, which these bounds assume is above kMaxAnswerBytes.
  auto answer = command("127.0.0.1", printer->port(), "~HI\r\n", milliseconds(2000));
  ASSERT_TRUE(answer.has_value());
  // Reading stops once more than kMaxAnswerBytes are held. The last read adds at most one
  // kReadChunk, which gives both bounds.
  EXPECT_GT(answer->size(), kMaxAnswerBytes);
  EXPECT_LE(answer->size(), kMaxAnswerBytes + kReadChunk);
}

}  // namespace
}  // namespace fenwa::printer
