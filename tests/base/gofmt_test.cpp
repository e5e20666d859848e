/*
 * Checks the Go-style helpers: printf-like format verbs, duration text and rounding, errorf
 * wrapping with %w, RFC 3339 and log timestamps, strict base64, command-line flags and string
 * trimming. Each test compares the produced text with an exact expected string, so the cases fix
 * the output byte for byte.
 */
#include "base/gofmt.h"

#include <gtest/gtest.h>

#include "base/codec.h"
#include "base/flags.h"
#include "base/strings.h"

namespace fenwa::base {
namespace {

using namespace std::chrono_literals;

TEST(GoFormat, Verbs) {
  struct Case {
    std::string got, want;
  };
  const std::vector<std::string> list{"a", "b", "c"};
  const std::vector<int> ints{1, 2};
  // Points the cases pin down: %q escapes quotes, newline and control bytes yet passes valid
  // multi-byte UTF-8 through, and a lone invalid byte shows as \xff; %x on a string prints each
  // byte; zero padding puts the sign first (-0042); %.1f of 2.25 gives 2.2; %v switches floats to
  // exponent form for large or tiny magnitudes; a missing argument or a type mismatch is reported
  // inline in the output instead of failing.
  const Case cases[] = {
      {format("%s %v %d", "x", 5, -3), "x 5 -3"},
      {format("%q", "a\"b\n\x01"), "\"a\\\"b\\n\\x01\""},
      {format("%q", "caf\xC3\xA9 \xE2\x80\x94"), "\"caf\xC3\xA9 \xE2\x80\x94\""},
      {format("%q", std::string("\xff")), "\"\\xff\""},
      {format("%v", list), "[a b c]"},
      {format("%q", list), "[\"a\" \"b\" \"c\"]"},
      {format("%v", ints), "[1 2]"},
      {format("%+d %+d", 5, -5), "+5 -5"},
      {format("%02x %X %x", 10, 255, std::string("\x01\xab")), "0a FF 01ab"},
      {format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {format("%.1f %.2f %f", 2.25, 1.0, 0.5), "2.2 1.00 0.500000"},
      {format("%v %v %v %v", 2.7205, 1234.0, 0.5, 1e21), "2.7205 1234 0.5 1e+21"},
      {format("%v %v", 123456789.0, 0.00001), "1.23456789e+08 1e-05"},
      {format("%t %v", true, false), "true false"},
      {format("%v", 1500ms), "1.5s"},
      {format("%d%%", 50), "50%"},
      {format("%d"), "%!d(MISSING)"},
      {format("%s", 3), "%!s(int=3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GoFormat, Durations) {
  // From a second up, hours and minutes appear once reached and keep zero units (1h0m0s), with
  // trailing fraction zeros dropped; below a second one unit is used, microseconds with the micro
  // sign, and zero prints as 0s.
  const std::pair<Duration, std::string> cases[] = {
      {0ns, "0s"},        {15ms, "15ms"},         {1204ms, "1.204s"}, {123500ms, "2m3.5s"},
      {1h, "1h0m0s"},     {1500us, "1.5ms"},      {999ns, "999ns"},   {2us, "2\xC2\xB5s"},
      {-1500ms, "-1.5s"}, {3723s + 1ms, "1h2m3.001s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(formatDuration(d), want);
  // Rounding is to the nearest multiple, with an exact half going up: 1499us gives 1ms, 1500us
  // gives 2ms.
  EXPECT_EQ(roundDuration(1499us, 1ms), 1ms);
  EXPECT_EQ(roundDuration(1500us, 1ms), 2ms);
}

TEST(GoFormat, ErrorfKeepsTheWrappedCause) {
  static const Sentinel ErrGone{"gone"};
  const Error inner(ErrGone);
  // %w both formats the cause's message and keeps it as the cause, so is() finds the sentinel; %v
  // copies only the text.
  const Error outer = errorf("connect %s: %w", "10.0.0.1:9100", inner);
  EXPECT_EQ(outer.message(), "connect 10.0.0.1:9100: gone");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_TRUE(outer.is(ErrGone));
  EXPECT_FALSE(errorf("plain %v", inner).is(ErrGone));
}

TEST(GoFormat, RFC3339InUTC) {
  const TimePoint t = std::chrono::system_clock::from_time_t(1782302400) + 120ms;  // 2026-06-24 12:00:00.12 UTC
  // With fractions requested, trailing zeros are trimmed (.120 becomes .12) and a zero fraction is
  // left out entirely.
  EXPECT_EQ(formatRFC3339UTC(t, true), "2026-06-24T12:00:00.12Z");
  EXPECT_EQ(formatRFC3339UTC(t, false), "2026-06-24T12:00:00Z");
  EXPECT_EQ(formatRFC3339UTC(std::chrono::system_clock::from_time_t(1782302400), true), "2026-06-24T12:00:00Z");
}

TEST(GoFormat, RFC3339LocalOffset) {
  // TZ is set and tzset called so the local-time formatters see the zone; it is then switched to
  // UTC, where the offset prints as Z, and cleared at the end so later tests get the default zone.
  setenv("TZ", "America/New_York", 1);
  tzset();
  const TimePoint t = std::chrono::system_clock::from_time_t(1782302400) + 500ms;
  EXPECT_EQ(formatRFC3339(t, true), "2026-06-24T08:00:00.5-04:00");
  EXPECT_EQ(formatLogTimestamp(t), "2026/06/24 08:00:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(formatRFC3339(t, false), "2026-06-24T12:00:00Z");
  unsetenv("TZ");
  tzset();
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64Decode("aGVsbG8=").value(), "hello");
  EXPECT_EQ(base64Decode("").value(), "");
  EXPECT_EQ(base64Encode("hello"), "aGVsbG8=");
  // Strict decoding: missing padding, embedded blanks, excess padding, data after the padding and
  // characters outside the alphabet each fail.
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "a===", "aGVsbG8=x", "@@@@"}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
  // The offset names the first illegal byte, here the '$' at index 2.
  EXPECT_EQ(base64Decode("ab$d").error().message(), "illegal base64 data at input byte 2");
}

TEST(Flags, GoCommandLineRules) {
  bool version = false, tray = false;
  int port = 0;
  FlagSet fs("prog");
  fs.boolFlag("version", &version, "print version and exit");
  fs.boolFlag("no-tray", &tray, "do not show a system tray icon");
  fs.intFlag("port", &port, "localhost port to bind");
  // Single and double dashes are both accepted, and a value can follow as the next argument or
  // after '='.
  EXPECT_TRUE(fs.parse({"--version", "-no-tray", "--port", "9555"}).ok);
  EXPECT_TRUE(version && tray);
  EXPECT_EQ(port, 9555);
  // A boolean flag takes an explicit =false.
  EXPECT_TRUE(fs.parse({"-port=7", "--version=false"}).ok);
  EXPECT_EQ(port, 7);
  EXPECT_FALSE(version);

  auto unknown = fs.parse({"--bogus"});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.exitCode, 2);
  // An unknown flag fails with exit code 2 and a message that includes the usage listing of the
  // defined flags.
  EXPECT_NE(unknown.message.find("flag provided but not defined: -bogus"), std::string::npos);
  EXPECT_NE(unknown.message.find("  -port int\n    \tlocalhost port to bind\n"), std::string::npos);
  EXPECT_EQ(fs.parse({"--port", "x"}).exitCode, 2);
  EXPECT_EQ(fs.parse({"--port"}).exitCode, 2);
  // -h is a help request, so it ends with exit code 0.
  EXPECT_EQ(fs.parse({"-h"}).exitCode, 0);
}

TEST(Strings, TrimAndFold) {
  // trimSpace strips tabs, carriage returns and line feeds as well as spaces.
  EXPECT_EQ(trimSpace(" \t com3 \r\n"), "com3");
  EXPECT_TRUE(equalFold("HTTPS://Pos.Example", "https://pos.example"));
  EXPECT_FALSE(equalFold("a", "ab"));
}

}  // namespace
}  // namespace fenwa::base
