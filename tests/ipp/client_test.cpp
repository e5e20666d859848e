// The common client layer: targets, the standard attributes, Probe's mapping, Status and refusal texts,
// against our scriptable IPP responder on loopback through the real libcurl client.
#include <gtest/gtest.h>

#include "base/json.h"
#include "helpers.h"
#include "ipp/client.h"
#include "support/test_env.h"

namespace fenwa::ipp {
namespace {

using namespace testing;
using fenwa::testing::IPPResponder;

// Port 0 becomes 631. An empty or whitespace-only resource becomes /ipp/print, and a resource
// without a leading slash gets one. tls switches both schemes together, ipp to ipps and http to
// https.
TEST(Client, TargetsAndURIs) {
  struct Case {
    Target in;
    std::string ipp, http;
  };
  const Case cases[] = {
      {{"192.168.1.55", 0, "", false}, "ipp://192.168.1.55:631/ipp/print", "http://192.168.1.55:631/ipp/print"},
      {{"host", 0, "ipp/port1", false}, "ipp://host:631/ipp/port1", "http://host:631/ipp/port1"},
      {{"host", 8631, "  \t", true}, "ipps://host:8631/ipp/print", "https://host:8631/ipp/print"},
      {{"host", 443, "/printers/a", true}, "ipps://host:443/printers/a", "https://host:443/printers/a"},
  };
  for (const auto& c : cases) {
    const Target t = normalize(c.in);
    EXPECT_EQ(ippURI(t), c.ipp);
    EXPECT_EQ(httpURL(t), c.http);
  }
  // addOperationAttrs creates one operation group, in the order IPP requires: charset utf-8,
  // natural language en-us, then the printer-uri built from the normalized target.
  Message m;
  addOperationAttrs(m, normalize({"h", 0, "", false}));
  ASSERT_EQ(m.groups.size(), 1u);
  const auto& a = m.groups[0].attributes;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].name, "attributes-charset");
  EXPECT_EQ(a[0].values[0], Value::string(ValueTag::Charset, "utf-8"));
  EXPECT_EQ(a[1].values[0], Value::string(ValueTag::NaturalLanguage, "en-us"));
  EXPECT_EQ(a[2].name, "printer-uri");
  EXPECT_EQ(a[2].values[0], Value::string(ValueTag::URI, "ipp://h:631/ipp/print"));
}

TEST(Client, IPPStackFromFirmware) {
  struct Case {
    std::map<std::string, std::string> fw;
    std::string want;
  };
  // With both components, strict is the result here. libcups 2.4.7 alone is legacy, and 3.0b1 is
  // strict. PAPPL 1.4 or 2 is strict, 1.3.9 or 1 is legacy. An unparsable version (v2) or an
  // unknown component name gives "". An unparsable PAPPL version next to libcups 2.4 still gives
  // legacy.
  const Case cases[] = {
      {{{"libcups", "2.4.7"}, {"PAPPL", "1.4.2"}}, "strict"},
      {{{"libcups", "2.4.7"}}, "legacy"},
      {{}, ""},
      {{{"libcups", "3.0b1"}}, "strict"},
      {{{"PAPPL", "1.3.9"}}, "legacy"},
      {{{"PAPPL", "1.4"}}, "strict"},
      {{{"PAPPL", "2"}}, "strict"},
      {{{"PAPPL", "1"}}, "legacy"},
      {{{"libcups", "v2"}}, ""},
      {{{"libcups", "2.4"}, {"PAPPL", "junk"}}, "legacy"},
      {{{"Firmware", "9.9"}}, ""},
  };
  // The firmware map is printed as JSON so a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(ippStack(c.fw), c.want) << base::json::encode(base::json::Value(c.fw));
}

TEST(Client, StatusNamesAndRefusalTexts) {
  // Known codes map to their IPP keyword names; unknown ones fall back to "IPP status 0x" with
  // four hex digits.
  EXPECT_EQ(ippStatusName(0x040A), "client-error-document-format-not-supported");
  EXPECT_EQ(ippStatusName(0x0507), "server-error-busy");
  EXPECT_EQ(ippStatusName(0x0402), "IPP status 0x0402");
  Message busy = IPPResponder::answer(Message{}, 0x0507, "Printer busy");
  // The format is "context: name (0xNNNN)", followed by " — message" when the response carries a
  // status message, and without it when there is none.
  EXPECT_EQ(statusError("printer refused Get-Printer-Attributes", busy).message(),
            "printer refused Get-Printer-Attributes: server-error-busy (0x0507) — Printer busy");
  Message bare = IPPResponder::answer(Message{}, 0x0406);
  EXPECT_EQ(statusError("cancel job", bare).message(), "cancel job: client-error-not-found (0x0406)");
}

// A printer group that exercises every field of Probe's JSON, including awkward values. Default
// resolution is 300x600; color-supported starts with a keyword value before its boolean. There are
// four firmware names but only three versions, one name is empty and "extra" has no version.
std::vector<Attribute> fullPrinter() {
  return {
      text("printer-make-and-model", "Fenwa LP-4 Label"),
      enumeration("printer-state", 5),
      kw("printer-state-reasons", {"media-empty-error", "cover-open-report"}),
      {"document-format-supported",
       {Value::string(ValueTag::MimeMediaType, "application/octet-stream"), Value::string(ValueTag::MimeMediaType, "image/urf"),
        Value::string(ValueTag::MimeMediaType, "application/pdf")}},
      kw("ipp-versions-supported", {"1.1", "2.0"}),
      {"printer-resolution-supported",
       {Value{ValueTag::Resolution, Resolution{203, 203, 3}}, Value{ValueTag::Resolution, Resolution{300, 300, 3}}}},
      {"printer-resolution-default", {Value{ValueTag::Resolution, Resolution{300, 600, 3}}}},
      kw("media-supported", {"oe_4x6-label_4x6in", "na_index-4x6_4x6in"}),
      kw("media-default", {"oe_4x6-label_4x6in"}),
      kw("sides-supported", {"one-sided"}),
      kw("urf-supported", {"V1.4", "W8", "RS203-300"}),
      {"color-supported", {Value::string(ValueTag::Keyword, "x"), Value::boolean(false)}},
      integer("queued-job-count", 2),
      kw("job-creation-attributes-supported", {"copies", "media"}),
      {"printer-is-accepting-jobs", {Value::boolean(false)}},
      text("printer-state-message", "Out of labels"),
      {"printer-firmware-name", {Value::name("libcups"), Value::name("PAPPL"), Value::name(""), Value::name("extra")}},
      {"printer-firmware-string-version", {Value::string(ValueTag::Text, "2.4.7"), Value::string(ValueTag::Text, "1.4.2"),
                                           Value::string(ValueTag::Text, "9")}},
  };
}

TEST(Client, ProbeMapsThePrinterGroup) {
  IPPResponder printer([](const Message& req, int) {
    Reply r = okWith(req, GroupTag::Printer, fullPrinter());
    // An HTTP Server header that the probe is expected to report as the server field.
    r.headers.push_back({"Server", "Fenwa-Test/1.0 IPP/2.0"});
    return r;
  });
  auto pa = Probe(Client{}, loopback(printer.port()), std::chrono::seconds(5));
  ASSERT_TRUE(pa) << pa.error().message();
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print";
  // Only the 300 of the 300x600 default is reported, and colorSupported reads the boolean, not the
  // leading keyword. Only PAPPL and libcups, the names with both a name and a version, appear in
  // firmware. image/urf is chosen among the offered formats, and the pair of versions yields a
  // strict stack.
  EXPECT_EQ(base::json::encode(pa->toJson()),
            "{\"uri\":\"" + uri +
                "\",\"makeAndModel\":\"Fenwa LP-4 Label\",\"state\":\"stopped\","
                "\"stateReasons\":[\"media-empty-error\",\"cover-open-report\"],"
                "\"documentFormats\":[\"application/octet-stream\",\"image/urf\",\"application/pdf\"],"
                "\"ippVersions\":[\"1.1\",\"2.0\"],\"resolutionsDpi\":[203,300],\"defaultResolutionDpi\":300,"
                "\"mediaSupported\":[\"oe_4x6-label_4x6in\",\"na_index-4x6_4x6in\"],\"mediaDefault\":\"oe_4x6-label_4x6in\","
                "\"sidesSupported\":[\"one-sided\"],\"urfSupported\":[\"V1.4\",\"W8\",\"RS203-300\"],"
                "\"colorSupported\":false,\"queuedJobCount\":2,\"jobCreationAttributes\":[\"copies\",\"media\"],"
                "\"acceptingJobs\":false,\"stateMessage\":\"Out of labels\",\"chosenFormat\":\"image/urf\","
                "\"server\":\"Fenwa-Test/1.0 IPP/2.0\",\"firmware\":{\"PAPPL\":\"1.4.2\",\"libcups\":\"2.4.7\"},"
                "\"ippStack\":\"strict\"}");

  // The probe is one Get-Printer-Attributes request: request id 1, IPP 2.0, posted to /ipp/print.
  const auto got = printer.received();
  ASSERT_EQ(got.size(), 1u);
  const Message& req = got[0].message;
  EXPECT_EQ(got[0].path, "/ipp/print");
  EXPECT_EQ(req.code, op::GetPrinterAttributes);
  EXPECT_EQ(req.requestId, 1);
  EXPECT_EQ(req.versionMajor, 2);
  EXPECT_EQ(req.versionMinor, 0);
  ASSERT_EQ(req.groups.size(), 1u);
  // The four operation attributes are the three standard ones plus requested-attributes set to
  // all.
  ASSERT_EQ(req.groups[0].attributes.size(), 4u);
  EXPECT_EQ(req.groups[0].attributes[2].text(), uri);
  EXPECT_EQ(req.groups[0].attributes[3].name, "requested-attributes");
  EXPECT_EQ(req.groups[0].attributes[3].values[0], Value::keyword("all"));
}

TEST(Client, ProbeOfASparsePrinter) {
  // Only printer-state 7 is returned.
  IPPResponder printer([](const Message& req, int) { return okWith(req, GroupTag::Printer, {enumeration("printer-state", 7)}); });
  auto pa = Probe(Client{}, loopback(printer.port()), {});
  ASSERT_TRUE(pa);
  // State 7 is shown as "state-7". Absent attributes are left out of the JSON, except
  // queuedJobCount, which still appears as 0.
  EXPECT_EQ(base::json::encode(pa->toJson()),
            "{\"uri\":\"ipp://127.0.0.1:" + std::to_string(printer.port()) +
                "/ipp/print\",\"state\":\"state-7\",\"queuedJobCount\":0}");
}

TEST(Client, ProbeFailures) {
  // A 404 carrying a non-IPP body. The HTTP status is checked first, so the body is never decoded.
  IPPResponder notFound([](const Message& req, int) {
    Reply r = refusal(req, 0);
    r.httpStatus = 404;
    r.rawBody = "no such page";
    return r;
  });
  IPPResponder busy([](const Message& req, int) { return refusal(req, 0x0507, "Printer busy"); });
  IPPResponder garbage([](const Message& req, int) {
    Reply r = refusal(req, 0);
    r.rawBody = "<html>hello</html>";
    return r;
  });
  // Each of the four kinds of failure produces its own message: HTTP status, IPP refusal,
  // undecodable body, and connection error.
  auto e404 = Probe(Client{}, loopback(notFound.port()), {});
  ASSERT_FALSE(e404);
  EXPECT_EQ(e404.error().message(), "printer returned HTTP 404");
  auto eBusy = Probe(Client{}, loopback(busy.port()), {});
  ASSERT_FALSE(eBusy);
  EXPECT_EQ(eBusy.error().message(), "printer refused Get-Printer-Attributes: server-error-busy (0x0507) — Printer busy");
  auto eGarbage = Probe(Client{}, loopback(garbage.port()), {});
  ASSERT_FALSE(eGarbage);
  EXPECT_TRUE(eGarbage.error().message().starts_with("decode IPP response: ")) << eGarbage.error().message();
  // With nothing listening, the connect error names the http URL and keeps the transport error as
  // its cause.
  const int closed = fenwa::testing::freePort();
  auto eConnect = Probe(Client{}, loopback(closed), std::chrono::seconds(2));
  ASSERT_FALSE(eConnect);
  const std::string prefix = "connect to printer http://127.0.0.1:" + std::to_string(closed) + "/ipp/print: ";
  EXPECT_TRUE(eConnect.error().message().starts_with(prefix)) << eConnect.error().message();
  ASSERT_NE(eConnect.error().cause(), nullptr);
}

TEST(Client, StatusAsksForFourAttributes) {
  // The second request (index 1) is refused with 0x0501; the first gets the four status
  // attributes.
  IPPResponder printer([](const Message& req, int i) {
    if (i == 1) return refusal(req, 0x0501);
    return okWith(req, GroupTag::Printer,
                  {enumeration("printer-state", 4), kw("printer-state-reasons", {"none"}),
                   text("printer-state-message", "Printing"), {"printer-is-accepting-jobs", {Value::boolean(true)}}});
  });
  auto st = Status(Client{}, loopback(printer.port()), {});
  ASSERT_TRUE(st);
  // printer-state 4 is reported as "processing".
  EXPECT_EQ(base::json::encode(st->toJson()),
            R"({"state":"processing","stateReasons":["none"],"message":"Printing","acceptingJobs":true})");
  // The four requested-attributes values are joined with commas.
  EXPECT_EQ(attrText(printer.received()[0].message, GroupTag::Operation, "requested-attributes"),
            "printer-state,printer-state-reasons,printer-state-message,printer-is-accepting-jobs");
  // The second Status call gets the refusal, prefixed with "get printer status".
  auto refused = Status(Client{}, loopback(printer.port()), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "get printer status: server-error-operation-not-supported (0x0501)");
}

}  // namespace
}  // namespace fenwa::ipp
