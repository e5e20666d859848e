// Our codec against libcups' own: what we write, libcups reads (and writes back the same), and what
// libcups writes, we read.
#ifdef FENWA_HAVE_LIBCUPS
#include <cups/cups.h>
#include <cups/ipp.h>

#include <cstring>

#include <gtest/gtest.h>

#include "ipp/codec.h"

namespace fenwa::ipp {
namespace {

// The byte source or sink behind libcups' IO callbacks; pos is the read offset and is used only by
// readCb.
struct Buffer {
  std::string bytes;
  size_t pos = 0;
};

// Copies at most n bytes from the current position and advances it. Once every byte has been
// consumed it copies nothing and returns 0.
ssize_t readCb(void* ctx, ipp_uchar_t* buf, size_t n) {
  auto* b = static_cast<Buffer*>(ctx);
  const size_t k = std::min(n, b->bytes.size() - b->pos);
  std::memcpy(buf, b->bytes.data() + b->pos, k);
  b->pos += k;
  return static_cast<ssize_t>(k);
}

// Appends every byte it is given and always reports the full count as written.
ssize_t writeCb(void* ctx, ipp_uchar_t* buf, size_t n) {
  static_cast<Buffer*>(ctx)->bytes.append(reinterpret_cast<const char*>(buf), n);
  return static_cast<ssize_t>(n);
}

// Uses blocking mode. IPP_STATE_DATA means libcups has read the whole attribute section, and any
// other state counts as failure. On success the caller owns the returned ipp_t and must call
// ippDelete on it.
ipp_t* cupsRead(const std::string& wire) {
  Buffer in{wire};
  ipp_t* ipp = ippNew();
  if (ippReadIO(&in, readCb, 1, nullptr, ipp) != IPP_STATE_DATA) {
    ippDelete(ipp);
    return nullptr;
  }
  return ipp;
}

std::string cupsWrite(ipp_t* ipp) {
  Buffer out;
  // After ippReadIO the message is left in the data state; resetting it to idle makes ippWriteIO
  // start again from the header.
  ippSetState(ipp, IPP_STATE_IDLE);
  EXPECT_EQ(ippWriteIO(&out, writeCb, 1, nullptr, ipp), IPP_STATE_DATA);
  return out.bytes;
}

std::string cupsString(ipp_attribute_t* a) {
  // libcups truncates any rendering longer than this 1024-byte buffer.
  char buf[1024];
  ippAttributeString(a, buf, sizeof buf);
  return buf;
}

// Covers the value kinds exchanged with libcups here. Unlike richMessage in codec_test, it has no
// raw-byte tags, no extension and no notSettable.
Message everything() {
  Message m;
  m.code = op::GetPrinterAttributes;
  m.requestId = 77;
  m.add(GroupTag::Operation, "attributes-charset", Value::string(ValueTag::Charset, "utf-8"));
  m.add(GroupTag::Operation, "attributes-natural-language", Value::string(ValueTag::NaturalLanguage, "en-us"));
  m.add(GroupTag::Operation, "printer-uri", Value::string(ValueTag::URI, "ipp://127.0.0.1:631/ipp/print"));
  m.add(GroupTag::Operation, "requested-attributes", {Value::keyword("printer-state"), Value::keyword("media-col-ready")});
  Collection size{{{"x-dimension", {Value::integer(10160)}}, {"y-dimension", {Value::integer(15240)}}}};
  Collection col{{{"media-size", {Value{ValueTag::BegCollection, size}}},
                  {"media-type", {Value::keyword("labels"), Value::keyword("continuous")}}}};
  m.add(GroupTag::Printer, "printer-state", Value::enumeration(5));
  m.add(GroupTag::Printer, "copies", Value::integer(-3));
  m.add(GroupTag::Printer, "color-supported", Value::boolean(true));
  m.add(GroupTag::Printer, "printer-resolution-supported",
        {Value{ValueTag::Resolution, Resolution{203, 203, 3}}, Value{ValueTag::Resolution, Resolution{118, 236, 4}}});
  m.add(GroupTag::Printer, "copies-supported", Value{ValueTag::RangeOfInteger, Range{1, 999}});
  m.add(GroupTag::Printer, "printer-current-time", Value{ValueTag::DateTime, DateTime{2023, 12, 31, 23, 59, 58, 9, '+', 1, 0}});
  m.add(GroupTag::Printer, "printer-info", Value{ValueTag::TextWithLanguage, LangString{"fr-ca", "Imprimante"}});
  m.add(GroupTag::Printer, "printer-name", Value{ValueTag::NameWithLanguage, LangString{"de", "Drucker"}});
  m.add(GroupTag::Printer, "printer-location", Value::string(ValueTag::Text, "Back office"));
  m.add(GroupTag::Printer, "printer-organization", Value::string(ValueTag::Name, "Shop"));
  m.add(GroupTag::Printer, "uri-authentication-supported", Value::string(ValueTag::URIScheme, "ipp"));
  m.add(GroupTag::Printer, "document-format-supported",
        {Value::string(ValueTag::MimeMediaType, "image/png"), Value::string(ValueTag::MimeMediaType, "image/urf")});
  m.add(GroupTag::Printer, "printer-alert", Value::string(ValueTag::OctetString, std::string("code=x\x01", 7)));
  // The two collection values have different member sets: a full media collection and a bare size.
  m.add(GroupTag::Printer, "media-col-ready", {Value{ValueTag::BegCollection, col}, Value{ValueTag::BegCollection, size}});
  m.add(GroupTag::Printer, "printer-geo-location", Value::outOfBand(ValueTag::Unknown));
  m.add(GroupTag::Printer, "printer-message-from-operator", Value::outOfBand(ValueTag::NoValue));
  m.add(GroupTag::Unsupported, "sides", Value::outOfBand(ValueTag::UnsupportedValue));
  m.add(GroupTag::Job, "job-id", Value::integer(12));
  return m;
}

TEST(CupsInterop, LibcupsReadsWhatWeWriteAndWritesItBackTheSame) {
  const Message m = everything();
  auto wire = encode(m);
  ASSERT_TRUE(wire);
  ipp_t* ipp = cupsRead(*wire);
  ASSERT_NE(ipp, nullptr);
  EXPECT_EQ(ippGetOperation(ipp), IPP_OP_GET_PRINTER_ATTRIBUTES);
  EXPECT_EQ(ippGetRequestId(ipp), 77);

  // Passing a value tag makes ippFindAttribute match only on that tag, so a null result would also
  // reveal a wrong tag.
  ipp_attribute_t* a = ippFindAttribute(ipp, "printer-state", IPP_TAG_ENUM);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ippGetInteger(a, 0), 5);
  EXPECT_EQ(ippGetInteger(ippFindAttribute(ipp, "copies", IPP_TAG_INTEGER), 0), -3);
  EXPECT_TRUE(ippGetBoolean(ippFindAttribute(ipp, "color-supported", IPP_TAG_BOOLEAN), 0));
  a = ippFindAttribute(ipp, "printer-resolution-supported", IPP_TAG_RESOLUTION);
  ASSERT_EQ(ippGetCount(a), 2);
  int y = 0;
  ipp_res_t units;
  // ippGetResolution returns the x value and fills in y and the units. Our unit 4 must arrive as
  // IPP_RES_PER_CM.
  EXPECT_EQ(ippGetResolution(a, 1, &y, &units), 118);
  EXPECT_EQ(y, 236);
  EXPECT_EQ(units, IPP_RES_PER_CM);
  int upper = 0;
  // ippGetRange returns the lower bound and writes the upper bound through the pointer.
  EXPECT_EQ(ippGetRange(ippFindAttribute(ipp, "copies-supported", IPP_TAG_RANGE), 0, &upper), 1);
  EXPECT_EQ(upper, 999);
  a = ippFindAttribute(ipp, "printer-info", IPP_TAG_TEXTLANG);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(ippGetString(a, 0, nullptr), "Imprimante");
  EXPECT_EQ(cupsString(ippFindAttribute(ipp, "printer-alert", IPP_TAG_STRING)).substr(0, 6), "code=x");
  a = ippFindAttribute(ipp, "media-col-ready", IPP_TAG_BEGIN_COLLECTION);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ippGetCount(a), 2);
  // libcups' rendering of two collection values matches the text form our own Value::text
  // produces, with values separated by commas.
  EXPECT_EQ(cupsString(a),
            "{media-size={x-dimension=10160 y-dimension=15240} media-type=labels,continuous},"
            "{x-dimension=10160 y-dimension=15240}");
  // The slash path makes libcups descend into collection members, reaching x-dimension inside the
  // first value's media-size.
  ipp_attribute_t* nested = ippFindAttribute(ipp, "media-col-ready/media-size/x-dimension", IPP_TAG_INTEGER);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(ippGetInteger(nested, 0), 10160);
  // IPP_TAG_ZERO matches any value tag, so the tag reported is the one that actually arrived.
  EXPECT_EQ(ippGetValueTag(ippFindAttribute(ipp, "printer-geo-location", IPP_TAG_ZERO)), IPP_TAG_UNKNOWN);
  EXPECT_EQ(ippGetValueTag(ippFindAttribute(ipp, "sides", IPP_TAG_ZERO)), IPP_TAG_UNSUPPORTED_VALUE);

  // libcups writes the same message; we read it back to the very same structure.
  const std::string theirs = cupsWrite(ipp);
  ippDelete(ipp);
  auto back = decode(theirs);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->groups, m.groups);
  // Beyond structural equality, the two encoders must produce identical bytes for this message.
  EXPECT_EQ(theirs, *wire);
}

TEST(CupsInterop, WeReadWhatLibcupsBuilds) {
  ipp_t* ipp = ippNewRequest(IPP_OP_PRINT_JOB);
  ippSetRequestId(ipp, 9);
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://127.0.0.1:8631/ipp/print");
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "cashier");
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/urf");
  ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2);
  ipp_t* size = ippNew();
  // Collection members are added with IPP_TAG_ZERO because they belong to no group.
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 5080);
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 2540);
  ipp_t* col = ippNew();
  ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
  const char* types[] = {"labels", "continuous"};
  ippAddStrings(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", 2, nullptr, types);
  ippAddCollection(ipp, IPP_TAG_JOB, "media-col", col);
  ippAddResolution(ipp, IPP_TAG_JOB, "printer-resolution", IPP_RES_PER_INCH, 300, 300);
  ippAddOutOfBand(ipp, IPP_TAG_JOB, IPP_TAG_NOVALUE, "job-hold-until");
  ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_TEXTLANG, "job-message-to-operator", "fr", "Bonjour");
  // The message is serialised before any of the ipp_t objects are freed.
  const std::string wire = cupsWrite(ipp);
  ippDelete(size);
  ippDelete(col);
  ippDelete(ipp);

  auto m = decode(wire);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->code, op::PrintJob);
  EXPECT_EQ(m->requestId, 9);
  EXPECT_EQ(m->find(GroupTag::Operation, "attributes-charset")->text(), "utf-8");
  EXPECT_EQ(m->find(GroupTag::Operation, "requesting-user-name")->values[0].tag, ValueTag::Name);
  EXPECT_EQ(m->find(GroupTag::Operation, "document-format")->text(), "image/urf");
  EXPECT_EQ(m->find(GroupTag::Job, "copies")->values[0].asInt(), 2);
  EXPECT_EQ(m->find(GroupTag::Job, "media-col")->text(),
            "{media-size={x-dimension=5080 y-dimension=2540} media-type=labels,continuous}");
  EXPECT_EQ(m->find(GroupTag::Job, "printer-resolution")->text(), "300x300dpi");
  EXPECT_EQ(m->find(GroupTag::Job, "job-hold-until")->values[0].tag, ValueTag::NoValue);
  // std::get throws unless the decoded data really holds a LangString, so this also checks the
  // variant decode chose.
  const auto& lang = std::get<LangString>(m->find(GroupTag::Job, "job-message-to-operator")->values[0].data);
  EXPECT_EQ(lang.language, "fr");
  EXPECT_EQ(lang.text, "Bonjour");
  auto again = encode(*m);
  ASSERT_TRUE(again);
  // Re-encoding our decoded form must reproduce libcups' bytes exactly.
  EXPECT_EQ(*again, wire);
}

}  // namespace
}  // namespace fenwa::ipp
#endif
