// The IPP message codec (RFC 8010 wire format): requests and responses, attribute groups, every value
// tag of the standard (out-of-band values, integers, booleans, enums, octet strings, dates,
// resolutions, ranges, collections with member names, texts and names with or without a language,
// keywords, URIs, charsets, languages, MIME types) and the text form of values for display.
//
// Decoding is strictly bounded: it reads only inside the given bytes, nests collections at most
// kMaxCollectionDepth deep, and any byte string yields either a message or an error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace fenwa::ipp {

// Delimiter (group) tags.
enum class GroupTag : uint8_t {
  Operation = 0x01,
  Job = 0x02,
  End = 0x03,
  Printer = 0x04,
  Unsupported = 0x05,
  Subscription = 0x06,
  EventNotification = 0x07,
  Resource = 0x08,
  Document = 0x09,
  System = 0x0A,
};

// Value tags.
enum class ValueTag : uint8_t {
  // out-of-band
  UnsupportedValue = 0x10,
  Default = 0x11,
  Unknown = 0x12,
  NoValue = 0x13,
  NotSettable = 0x15,
  DeleteAttribute = 0x16,
  AdminDefine = 0x17,
  // integer types
  Integer = 0x21,
  Boolean = 0x22,
  Enum = 0x23,
  // octet-string types
  OctetString = 0x30,
  DateTime = 0x31,
  Resolution = 0x32,
  RangeOfInteger = 0x33,
  BegCollection = 0x34,
  TextWithLanguage = 0x35,
  NameWithLanguage = 0x36,
  EndCollection = 0x37,
  // character-string types
  Text = 0x41,
  Name = 0x42,
  Keyword = 0x44,
  URI = 0x45,
  URIScheme = 0x46,
  Charset = 0x47,
  NaturalLanguage = 0x48,
  MimeMediaType = 0x49,
  MemberAttrName = 0x4A,
  // the extension tag: the value's first four bytes carry the real tag
  Extension = 0x7F,
};

// Operation codes used by this service.
namespace op {
inline constexpr uint16_t PrintJob = 0x0002;
inline constexpr uint16_t CancelJob = 0x0008;
inline constexpr uint16_t GetJobAttributes = 0x0009;
inline constexpr uint16_t GetJobs = 0x000A;
inline constexpr uint16_t GetPrinterAttributes = 0x000B;
}  // namespace op

inline constexpr int kMaxCollectionDepth = 32;

struct Resolution {
  int32_t cross = 0;  // cross-feed direction
  int32_t feed = 0;   // feed direction
  int8_t units = 3;   // 3 dots per inch, 4 dots per centimetre
  bool operator==(const Resolution&) const = default;
};

struct Range {
  int32_t lower = 0;
  int32_t upper = 0;
  bool operator==(const Range&) const = default;
};

// RFC 2579 DateAndTime, 11 bytes on the wire.
struct DateTime {
  uint16_t year = 0;
  uint8_t month = 1, day = 1, hour = 0, minutes = 0, seconds = 0, deciSeconds = 0;
  char utcDirection = '+';
  uint8_t utcHours = 0, utcMinutes = 0;
  bool operator==(const DateTime&) const = default;
};

struct LangString {
  std::string language;
  std::string text;
  bool operator==(const LangString&) const = default;
};

struct Attribute;

// The member attributes of one collection value, in order. Its special members are defined after
// Attribute so that the recursive type is complete wherever they are instantiated.
struct Collection {
  std::vector<Attribute> members;

  Collection();
  Collection(std::vector<Attribute> m);  // NOLINT(google-explicit-constructor)
  Collection(const Collection&);
  Collection(Collection&&) noexcept;
  Collection& operator=(const Collection&);
  Collection& operator=(Collection&&) noexcept;
  ~Collection();
  bool operator==(const Collection&) const;
};

// Bytes of a tag the codec does not interpret (reserved tags, extension tags); kept as they came.
struct RawBytes {
  std::string bytes;
  bool operator==(const RawBytes&) const = default;
};

// One value: out-of-band tags carry std::monostate; integers and enums int32_t; booleans bool; the
// character-string types and octetString std::string.
using ValueData = std::variant<std::monostate, int32_t, bool, std::string, DateTime, Resolution, Range, LangString,
                               Collection, RawBytes>;

struct Value {
  ValueTag tag = ValueTag::NoValue;
  ValueData data;

  bool operator==(const Value&) const = default;

  // Integer and enum values carry an integer; boolean values a boolean.
  bool isInteger() const { return std::holds_alternative<int32_t>(data); }
  bool isBoolean() const { return std::holds_alternative<bool>(data); }
  int32_t asInt() const { return isInteger() ? std::get<int32_t>(data) : 0; }
  bool asBool() const { return isBoolean() && std::get<bool>(data); }
  // The value as display text: strings as they are (the text of a text/name with language), integers
  // in decimal, booleans true/false, resolutions 300x300dpi, ranges 1-100, dates 2024-05-01T12:00:00Z
  // style, collections {name=value ...}, octet strings as text when printable
  // and as <hex> otherwise, out-of-band values by their keyword (no-value, unknown...).
  std::string text() const;

  static Value integer(int32_t v) { return {ValueTag::Integer, v}; }
  static Value enumeration(int32_t v) { return {ValueTag::Enum, v}; }
  static Value boolean(bool v) { return {ValueTag::Boolean, v}; }
  static Value string(ValueTag tag, std::string s) { return {tag, std::move(s)}; }
  static Value keyword(std::string s) { return {ValueTag::Keyword, std::move(s)}; }
  static Value name(std::string s) { return {ValueTag::Name, std::move(s)}; }
  static Value outOfBand(ValueTag tag) { return {tag, std::monostate{}}; }
};

struct Attribute {
  std::string name;
  std::vector<Value> values;

  bool operator==(const Attribute&) const = default;
  // All values' text forms joined with ",".
  std::string text() const;
};

inline Collection::Collection() = default;
inline Collection::Collection(std::vector<Attribute> m) : members(std::move(m)) {}
inline Collection::Collection(const Collection&) = default;
inline Collection::Collection(Collection&&) noexcept = default;
inline Collection& Collection::operator=(const Collection&) = default;
inline Collection& Collection::operator=(Collection&&) noexcept = default;
inline Collection::~Collection() = default;

struct Group {
  GroupTag tag = GroupTag::Operation;
  std::vector<Attribute> attributes;

  bool operator==(const Group&) const = default;
  // The first attribute of that name, or null.
  const Attribute* find(std::string_view name) const;
};

struct Message {
  uint8_t versionMajor = 2;
  uint8_t versionMinor = 0;
  uint16_t code = 0;  // operation id of a request, status code of a response
  int32_t requestId = 1;
  std::vector<Group> groups;
  // Bytes after the end-of-attributes tag (a request's document); not written by encode().
  std::string data;

  // The first group with that tag, or null.
  const Group* group(GroupTag tag) const;
  // The first attribute of that name in the first group with that tag, or null.
  const Attribute* find(GroupTag tag, std::string_view name) const;
  // Appends an attribute to the last group when it carries that tag, else to a new group.
  Message& add(GroupTag tag, Attribute attribute);
  Message& add(GroupTag tag, std::string name, Value value);
  Message& add(GroupTag tag, std::string name, std::vector<Value> values);
};

// The message as bytes, up to and including the end-of-attributes tag. Fails when a name or value does
// not fit its 16-bit length field, a value does not suit its tag, or collections nest too deep.
base::Result<std::string> encode(const Message& m);

// Reads a whole message; the bytes after the end-of-attributes tag become Message::data.
base::Result<Message> decode(std::string_view bytes);

// The keyword of a value tag ("keyword", "no-value", ...) and of a group tag ("operation-attributes-tag").
std::string_view valueTagName(ValueTag tag);
std::string_view groupTagName(GroupTag tag);

}  // namespace fenwa::ipp
