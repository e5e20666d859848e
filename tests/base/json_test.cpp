/*
 * Tests the JSON layer: the encoder's Go conventions for escaping and number text, key order of
 * Ordered against Value, indented output, and the decoder that applies a body onto a pre-filled
 * record through decodeFields overloads. Failures are checked by their exact Go-style messages.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace fenwa::base::json {
namespace {

TEST(JsonWriter, GoConventions) {
  Ordered j;
  j["b"] = "<a href='x'>&amp;</a>";
  j["a"] = 2.7205;
  j["n"] = 1234.0;
  j["i"] = -3;
  j["tiny"] = 1e-7;
  j["big"] = 1e21;
  j["sep"] = "\xE2\x80\xA8|\xE2\x80\xA9";
  j["bad"] = std::string("ok\xff");
  j["ctl"] = std::string("\x01\t\b\f");
  j["list"] = Ordered::array();
  EXPECT_EQ(encode(j),
            R"({"b":"\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e","a":2.7205,"n":1234,"i":-3,"tiny":1e-7,)"
            R"("big":1e+21,"sep":"\u2028|\u2029","bad":"ok\ufffd","ctl":"\u0001\t\b\f","list":[]})");
}

TEST(JsonWriter, SortedMapsAndIndentedRecords) {
  Value m;
  m["zeta"] = 1;
  m["alpha"] = true;
  // Value sorts its keys, while Ordered keeps insertion order.
  EXPECT_EQ(encode(m), R"({"alpha":true,"zeta":1})");
  Ordered rec;
  rec["port"] = 9080;
  rec["list"] = {"*"};
  rec["empty"] = Ordered::object();
  EXPECT_EQ(encodeIndented(rec), "{\n  \"port\": 9080,\n  \"list\": [\n    \"*\"\n  ],\n  \"empty\": {}\n}");
}

struct Inner {
  int baud = 9600;
};
// Found by overload when Record's decoder reaches the "inner" key, so nested objects decode field
// by field too.
void decodeFields(ObjectDecoder& d, Inner& r) { d.field("baud", r.baud); }

struct Record {
  int port = 1;
  std::string name = "keep";
  bool flag = true;
  std::vector<std::string> list{"x"};
  std::optional<int> maybe;
  Inner inner;
};
void decodeFields(ObjectDecoder& d, Record& r) {
  d.field("port", r.port);
  d.field("name", r.name);
  d.field("flag", r.flag);
  d.field("list", r.list);
  d.field("maybe", r.maybe);
  d.field("inner", r.inner);
}

TEST(JsonDecoder, AppliesPresentKeysOntoThePrefilledRecord) {
  Record r;
  // Keys match ignoring case, null leaves the member as it was, unknown keys are skipped, and text
  // after the first value is ignored.
  ASSERT_TRUE(decode(R"({"PORT": 7, "name": null, "unknown": [1], "inner": {"Baud": 19200}, "maybe": 3} trailing)", r, "T"));
  EXPECT_EQ(r.port, 7);
  EXPECT_EQ(r.name, "keep");
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.inner.baud, 19200);
  EXPECT_EQ(r.maybe, 3);
  // A blank body and a literal null both succeed and change nothing.
  ASSERT_TRUE(decode("  ", r, "T"));
  ASSERT_TRUE(decode("null", r, "T"));
  EXPECT_EQ(r.port, 7);
  // The later of two keys that differ only in case wins, as the body is read in order.
  ASSERT_TRUE(decode(R"({"port": 1, "Port": 2})", r, "T"));
  EXPECT_EQ(r.port, 2);
  // An exact key wins over a case-folded one that comes earlier... and a later folded one wins again.
  ASSERT_TRUE(decode(R"({"Port": 5, "port": 6})", r, "T"));
  EXPECT_EQ(r.port, 6);
}

TEST(JsonDecoder, Failures) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Messages give the dotted path from the type name passed to decode, here T, down to the member.
  const Case cases[] = {
      {R"({"port": "abc"})", "json: cannot unmarshal string into Go struct field T.port of type int"},
      {R"({"port": 1.5})", "json: cannot unmarshal number 1.5 into Go struct field T.port of type int"},
      {R"({"inner": {"baud": true}})", "json: cannot unmarshal bool into Go struct field T.inner.baud of type int"},
      {R"({"list": "x"})", "json: cannot unmarshal string into Go struct field T.list of type []string"},
      {R"([1,2])", "json: cannot unmarshal array into Go value of type T"},
      {R"({"port": 1)", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    Record r;
    auto st = decode(c.body, r, "T");
    ASSERT_FALSE(st) << c.body;
    EXPECT_EQ(st.error().message(), c.message) << c.body;
  }
  Record r;
  // Syntax errors are checked only by their leading text.
  auto st = decode("{x}", r, "T");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("invalid character"), std::string::npos);
}

}  // namespace
}  // namespace fenwa::base::json
