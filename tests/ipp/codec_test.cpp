// The IPP wire codec: exact bytes, round trips of every value tag, display texts, and bounded decoding of
// malformed and truncated input.
#include <random>

#include <gtest/gtest.h>

#include "ipp/codec.h"

namespace fenwa::ipp {
namespace {

// Builds a byte string from int values, each cast to char, so 0xFF becomes the single byte 0xFF.
// Expected wire images can then hold embedded zero bytes, which a plain string literal would cut
// off at the first NUL.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Shorthand for a string-carrying Value whose tag must be given, because many different tags share
// the string form.
Value str(ValueTag t, std::string s) { return Value::string(t, std::move(s)); }

// A message that carries every kind of value, additional values and nested collections.
Message richMessage() {
  Message m;
  m.versionMajor = 2;
  m.versionMinor = 0;
  m.code = 0x0000;
  // Four distinct bytes in the request id make any byte-order slip visible after a round trip.
  m.requestId = 0x01020304;
  m.add(GroupTag::Operation, "attributes-charset", str(ValueTag::Charset, "utf-8"));
  m.add(GroupTag::Operation, "attributes-natural-language", str(ValueTag::NaturalLanguage, "en-us"));
  m.add(GroupTag::Operation, "status-message", str(ValueTag::Text, "successful-ok"));
  // This collection becomes the value of media-size inside mediaCol, so media-col-default nests
  // collections two levels deep.
  Collection size{{{"x-dimension", {Value::integer(10160)}}, {"y-dimension", {Value::integer(15240)}}}};
  Collection mediaCol{{{"media-size", {Value{ValueTag::BegCollection, size}}},
                       {"media-source", {Value::keyword("main")}},
                       {"media-type", {Value::keyword("labels"), Value::keyword("stationery")}}}};
  m.add(GroupTag::Printer, "printer-state", Value::enumeration(3));
  // Two values under one name are written as one attribute followed by an additional value with an
  // empty name.
  m.add(GroupTag::Printer, "printer-state-reasons", {Value::keyword("none"), Value::keyword("media-low-report")});
  // A negative integer checks that the sign survives the four-byte two's-complement field.
  m.add(GroupTag::Printer, "queued-job-count", Value::integer(-7));
  m.add(GroupTag::Printer, "color-supported", Value::boolean(false));
  m.add(GroupTag::Printer, "printer-is-accepting-jobs", Value::boolean(true));
  // Units 3 and 4 are the two unit codes; TextForms shows 3 rendered as dpi and 4 as dpcm.
  m.add(GroupTag::Printer, "printer-resolution-supported",
        {Value{ValueTag::Resolution, Resolution{203, 203, 3}}, Value{ValueTag::Resolution, Resolution{300, 600, 4}}});
  m.add(GroupTag::Printer, "copies-supported", Value{ValueTag::RangeOfInteger, Range{1, 999}});
  // The fields, as TextForms renders them: year, month, day, hour, minute, second, deci-second,
  // UTC direction, UTC hours, UTC minutes.
  m.add(GroupTag::Printer, "printer-current-time",
        Value{ValueTag::DateTime, DateTime{2024, 5, 1, 12, 30, 45, 7, '-', 5, 30}});
  m.add(GroupTag::Printer, "printer-info", Value{ValueTag::TextWithLanguage, LangString{"fr-ca", "Imprimante"}});
  m.add(GroupTag::Printer, "printer-name", Value{ValueTag::NameWithLanguage, LangString{"de", "Drucker"}});
  m.add(GroupTag::Printer, "printer-organization", str(ValueTag::Name, "Shop"));
  m.add(GroupTag::Printer, "printer-uri-supported", str(ValueTag::URI, "ipp://127.0.0.1:631/ipp/print"));
  m.add(GroupTag::Printer, "uri-authentication-supported", str(ValueTag::URIScheme, "ipp"));
  m.add(GroupTag::Printer, "document-format-supported",
        {str(ValueTag::MimeMediaType, "image/png"), str(ValueTag::MimeMediaType, "image/urf")});
  // The length is passed explicitly because the literal holds a NUL, which would otherwise end the
  // string after zero bytes.
  m.add(GroupTag::Printer, "printer-alert", str(ValueTag::OctetString, std::string("\x00\x01\xFFz", 4)));
  m.add(GroupTag::Printer, "media-col-default", Value{ValueTag::BegCollection, mediaCol});
  // The second collection has different members, so decode must keep each value's own member list.
  m.add(GroupTag::Printer, "media-col-ready", {Value{ValueTag::BegCollection, mediaCol}, Value{ValueTag::BegCollection, Collection{{{"media-source", {Value::keyword("tray-2")}}}}}});
  m.add(GroupTag::Printer, "printer-geo-location", Value::outOfBand(ValueTag::Unknown));
  m.add(GroupTag::Printer, "printer-message-from-operator", Value::outOfBand(ValueTag::NoValue));
  m.add(GroupTag::Printer, "job-account-id-default", Value::outOfBand(ValueTag::NotSettable));
  // A tag with no named enumerator is kept as RawBytes, so the round trip must pass its payload
  // through untouched.
  m.add(GroupTag::Printer, "vendor-thing", Value{ValueTag(0x20), RawBytes{"\x01\x02"}});
  // The payload starts with four tag bytes followed by two data bytes; a two-byte extension value
  // is rejected in MalformedInputIsAnError as shorter than its tag.
  m.add(GroupTag::Printer, "vendor-ext", Value{ValueTag::Extension, RawBytes{std::string("\x40\x00\x00\x01zz", 6)}});
  m.add(GroupTag::Unsupported, "sides", Value::outOfBand(ValueTag::UnsupportedValue));
  m.add(GroupTag::Job, "job-id", Value::integer(42));
  m.add(GroupTag::Job, "job-state", Value::enumeration(9));
  // For the groups to compare equal after decoding, encode must write a group tag even when the
  // group has no attributes, and decode must keep two consecutive Job groups apart.
  m.groups.push_back({GroupTag::Job, {}});  // an empty group, then another job
  m.groups.push_back({GroupTag::Job, {{"job-id", {Value::integer(43)}}}});
  return m;
}

TEST(Codec, RoundTripsEveryValueTag) {
  const Message m = richMessage();
  auto wire = encode(m);
  ASSERT_TRUE(wire) << wire.error().message();
  // Bytes after the end tag are appended; decode must stop at the end tag and hand the rest back
  // in data rather than parse it.
  auto back = decode(*wire + "document bytes");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->groups, m.groups);
  EXPECT_EQ(back->requestId, 0x01020304);
  EXPECT_EQ(back->data, "document bytes");
  // Decoding and then encoding again must reproduce the first encoding exactly, not just an
  // equivalent message.
  auto again = encode(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *wire);
}

TEST(Codec, WireLayoutOfRequestAdditionalValuesAndCollections) {
  Message m;
  m.code = 0x000B;
  m.requestId = 1;
  m.add(GroupTag::Operation, "a", {Value::keyword("x"), Value::keyword("yz")});
  m.add(GroupTag::Job, "c", Value{ValueTag::BegCollection, Collection{{{"m", {Value::integer(1), Value::boolean(true)}}}}});
  auto wire = encode(m);
  ASSERT_TRUE(wire);
  // Each attribute is a value tag, a two-byte name length, the name, a two-byte value length and
  // the value. An additional value has name length 0. A collection opens with begCollection, whose
  // value is empty. Each member then appears as memberAttrName with an empty name and the member
  // name as its value, followed by the member's values with empty names. The collection closes
  // with endCollection, whose name and value are both empty. The final 0x03 is the
  // end-of-attributes tag.
  EXPECT_EQ(*wire, bytes({0x02, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01,  // version, operation, request id
                          0x01,                                            // operation group
                          0x44, 0x00, 0x01, 'a', 0x00, 0x01, 'x',          // keyword a = x
                          0x44, 0x00, 0x00, 0x00, 0x02, 'y', 'z',          // additional value yz
                          0x02,                                            // job group
                          0x34, 0x00, 0x01, 'c', 0x00, 0x00,               // begCollection c
                          0x4A, 0x00, 0x00, 0x00, 0x01, 'm',               // memberAttrName m
                          0x21, 0x00, 0x00, 0x00, 0x04, 0, 0, 0, 1,        // integer 1
                          0x22, 0x00, 0x00, 0x00, 0x01, 1,                 // additional boolean true
                          0x37, 0x00, 0x00, 0x00, 0x00,                    // endCollection
                          0x03}));
}

TEST(Codec, TextForms) {
  struct Case {
    Value v;
    std::string want;
  };
  // Rendering rules exercised here: unit 3 gives dpi and unit 4 gives dpcm. A collection renders
  // as braces holding name=value members separated by spaces, with several values joined by
  // commas. Printable octet strings appear as is, and others as upper-case hex in angle brackets.
  // Language strings show only their text.
  const Case cases[] = {
      {Value::integer(-12), "-12"},
      {Value::enumeration(4), "4"},
      {Value::boolean(true), "true"},
      {Value::keyword("one-sided"), "one-sided"},
      {str(ValueTag::MimeMediaType, "image/urf"), "image/urf"},
      {Value{ValueTag::Resolution, Resolution{203, 406, 3}}, "203x406dpi"},
      {Value{ValueTag::Resolution, Resolution{80, 80, 4}}, "80x80dpcm"},
      {Value{ValueTag::RangeOfInteger, Range{1, 999}}, "1-999"},
      {Value{ValueTag::DateTime, DateTime{2024, 5, 1, 12, 30, 45, 7, '-', 5, 30}}, "2024-05-01T12:30:45.7-05:30"},
      {Value{ValueTag::TextWithLanguage, LangString{"fr", "Bonjour"}}, "Bonjour"},
      {Value{ValueTag::BegCollection,
             Collection{{{"media-size", {Value{ValueTag::BegCollection,
                                               Collection{{{"x-dimension", {Value::integer(10160)}}}}}}},
                         {"media-type", {Value::keyword("labels"), Value::keyword("continuous")}}}}},
       "{media-size={x-dimension=10160} media-type=labels,continuous}"},
      {str(ValueTag::OctetString, "abc"), "abc"},
      {str(ValueTag::OctetString, std::string("\x00\xAB", 2)), "<00AB>"},
      {Value::outOfBand(ValueTag::NoValue), "no-value"},
      {Value::outOfBand(ValueTag::Unknown), "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.text(), c.want);
  Attribute a{"x", {Value::keyword("a"), Value::integer(2)}};
  // An attribute's text joins its values with commas even when their tags differ.
  EXPECT_EQ(a.text(), "a,2");
}

TEST(Codec, EncodeRefusesWhatTheWireCannotCarry) {
  // Wraps one attribute in an otherwise empty Operation group, so encode's failure can only come
  // from that attribute.
  auto bad = [](Attribute a) {
    Message m;
    m.add(GroupTag::Operation, std::move(a));
    return encode(m);
  };
  // 70000 exceeds the 65535 that the two-byte name length can express.
  EXPECT_FALSE(bad({std::string(70000, 'n'), {Value::integer(1)}}));
  // The two-byte value length has the same 65535 ceiling.
  EXPECT_FALSE(bad({"long", {Value::keyword(std::string(70000, 'v'))}}));
  // An attribute with no values has no first value to carry its name.
  EXPECT_FALSE(bad({"empty", {}}));
  // On the wire, an empty name is what marks an additional value, so a first value cannot have
  // one.
  EXPECT_FALSE(bad({"", {Value::integer(1)}}));
  // An Integer tag whose data holds a string does not match the form that tag requires.
  EXPECT_FALSE(bad({"mismatch", {Value{ValueTag::Integer, std::string("x")}}}));
  // Out-of-band tags carry no data, so an integer payload is refused.
  EXPECT_FALSE(bad({"oob", {Value{ValueTag::NoValue, 5}}}));
  // MemberAttrName is written only by the encoder inside collections and is refused as an ordinary
  // value.
  EXPECT_FALSE(bad({"member", {Value{ValueTag::MemberAttrName, std::string("x")}}}));
  Collection deep{{{"leaf", {Value::integer(1)}}}};
  // deep starts as one collection and is wrapped kMaxCollectionDepth+1 more times; the value on
  // the next line adds one more level, so the total nesting is kMaxCollectionDepth+3.
  for (int i = 0; i < kMaxCollectionDepth + 1; ++i) deep = Collection{{{"c", {Value{ValueTag::BegCollection, deep}}}}};
  EXPECT_FALSE(bad({"deep", {Value{ValueTag::BegCollection, deep}}}));
}

TEST(Codec, MalformedInputIsAnError) {
  // A valid header: version 2.0, code 0, request id 1. Each case appends a body to it.
  const std::string head = bytes({2, 0, 0, 0, 0, 0, 0, 1});
  struct Case {
    const char* what;
    std::string body;
  };
  // Most bodies end with the end tag 3, so the only fault is the one named. Fixed sizes checked:
  // integer 4 bytes, boolean 1, resolution 9, dateTime 11. A with-language value holds a two-byte
  // language length, the language, a two-byte text length and the text, so it must be at least 4
  // bytes and must not overrun its own length. Tag 0x7F marks an extension.
  const Case cases[] = {
      {"too short", bytes({2, 0, 0})},
      {"no end tag", head + bytes({0x01})},
      {"value before group", head + bytes({0x21, 0, 1, 'a', 0, 4, 0, 0, 0, 1, 3})},
      {"additional value first", head + bytes({0x01, 0x21, 0, 0, 0, 4, 0, 0, 0, 1, 3})},
      {"integer of 3 bytes", head + bytes({0x01, 0x21, 0, 1, 'a', 0, 3, 0, 0, 1, 3})},
      {"boolean of 2 bytes", head + bytes({0x01, 0x22, 0, 1, 'a', 0, 2, 0, 1, 3})},
      {"resolution of 8 bytes", head + bytes({0x01, 0x32, 0, 1, 'a', 0, 8, 0, 0, 0, 1, 0, 0, 0, 1, 3})},
      {"dateTime of 10 bytes", head + bytes({0x01, 0x31, 0, 1, 'a', 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3})},
      {"text with language overruns", head + bytes({0x01, 0x35, 0, 1, 'a', 0, 5, 0, 2, 'e', 'n', 0, 3})},
      {"text with language too short", head + bytes({0x01, 0x35, 0, 1, 'a', 0, 3, 0, 0, 0, 3})},
      {"name longer than message", head + bytes({0x01, 0x44, 0x7F, 0xFF, 'a'})},
      {"value longer than message", head + bytes({0x01, 0x44, 0, 1, 'a', 0xFF, 0xFF, 'x', 3})},
      {"group tag zero", head + bytes({0x00, 3})},
      {"collection not closed", head + bytes({0x01, 0x34, 0, 1, 'c', 0, 0, 0x4A, 0, 0, 0, 1, 'm', 0x21, 0, 0, 0, 4, 0, 0, 0, 1, 3})},
      {"member without value", head + bytes({0x01, 0x34, 0, 1, 'c', 0, 0, 0x4A, 0, 0, 0, 1, 'm', 0x37, 0, 0, 0, 0, 3})},
      {"value before member name", head + bytes({0x01, 0x34, 0, 1, 'c', 0, 0, 0x21, 0, 0, 0, 4, 0, 0, 0, 1, 0x37, 0, 0, 0, 0, 3})},
      {"memberAttrName outside collection", head + bytes({0x01, 0x4A, 0, 1, 'a', 0, 1, 'm', 3})},
      {"endCollection outside collection", head + bytes({0x01, 0x37, 0, 1, 'a', 0, 0, 3})},
      {"extension shorter than its tag", head + bytes({0x01, 0x7F, 0, 1, 'a', 0, 2, 1, 2, 3})},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(c.body)) << c.what;

  // Collections nested deeper than the limit.
  std::string deep = head + bytes({0x01, 0x34, 0, 1, 'c', 0, 0});
  // Each round adds a member named m whose value opens another collection, and nothing is ever
  // closed. The nesting limit must trigger before the input runs out.
  for (int i = 0; i < kMaxCollectionDepth + 5; ++i) deep += bytes({0x4A, 0, 0, 0, 1, 'm', 0x34, 0, 0, 0, 0});
  auto r = decode(deep);
  ASSERT_FALSE(r);
  // The error text must mention nesting, which shows the depth check fired rather than a
  // truncation error.
  EXPECT_NE(r.error().message().find("nest"), std::string::npos) << r.error().message();
}

TEST(Codec, EveryTruncationAndMutationIsBounded) {
  auto wire = encode(richMessage());
  ASSERT_TRUE(wire);
  // Covers every proper prefix, from the empty string up to one byte short of the full wire.
  for (size_t n = 0; n < wire->size(); ++n) {
    // Each prefix lacks the end tag (or cuts a value), so each must fail; copied so that ASan sees
    // any read past the end.
    const std::string prefix = wire->substr(0, n);
    EXPECT_FALSE(decode(prefix)) << "prefix " << n;
  }
  // A fixed seed makes the 3000 mutations the same on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    std::string m = *wire;
    // Between 1 and 4 random bytes are overwritten with random values.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) m[rng() % m.size()] = static_cast<char>(rng());
    // In about a third of the rounds the message is also truncated to a random length below its
    // size, which can be zero.
    if (rng() % 3 == 0) m.resize(rng() % m.size());
    auto d = decode(m);
    // The result is ignored. The test only requires that anything decode accepts can go through
    // encode without crashing or reading out of bounds.
    if (d) (void)encode(*d);  // what decodes must encode again without trouble
  }
}

}  // namespace
}  // namespace fenwa::ipp
