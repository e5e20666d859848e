/*
 * Converts IPP messages between the in-memory Message tree (groups of attributes, each holding
 * tagged Values) and the binary wire form, and renders values as text. Encoding goes encode →
 * writeValue → writeNameAndValue or writeCollection, appending big-endian fields to a Writer
 * buffer. Decoding goes decode → readField → readValue, with readCollection recursing, over a
 * Reader cursor. Collections recurse in both directions up to kMaxCollectionDepth. A value whose
 * variant does not suit its tag, a field over 0xFFFF bytes, or malformed input yields an error,
 * never partial output. Unknown tags are carried as RawBytes and out-of-band tags as
 * std::monostate, so both can be written back.
 */
#include "ipp/codec.h"

#include <cstdio>

#include "base/gofmt.h"

namespace fenwa::ipp {

// Equality covers only the member list, compared in order, so equal members in a different order
// are unequal.
bool Collection::operator==(const Collection& o) const { return members == o.members; }

namespace {

// Tags in 0x10–0x1F carry no value of their own: decoding ignores their bytes and encoding writes
// an empty value.
bool isOutOfBand(uint8_t tag) { return tag >= 0x10 && tag <= 0x1F; }

// The tags whose bytes decoding keeps as a plain std::string: 0x30, 0x41–0x49 except 0x43, and
// 0x4A.
bool isStringTag(uint8_t tag) {
  return tag == 0x30 || (tag >= 0x41 && tag <= 0x49 && tag != 0x43) || tag == 0x4A;
}

// Tags readValue decodes by syntax; any other byte, ValueTag::Extension included, is kept as
// RawBytes.
bool isKnownTag(uint8_t tag) {
  switch (static_cast<ValueTag>(tag)) {
    case ValueTag::UnsupportedValue:
    case ValueTag::Default:
    case ValueTag::Unknown:
    case ValueTag::NoValue:
    case ValueTag::NotSettable:
    case ValueTag::DeleteAttribute:
    case ValueTag::AdminDefine:
    case ValueTag::Integer:
    case ValueTag::Boolean:
    case ValueTag::Enum:
    case ValueTag::OctetString:
    case ValueTag::DateTime:
    case ValueTag::Resolution:
    case ValueTag::RangeOfInteger:
    case ValueTag::BegCollection:
    case ValueTag::TextWithLanguage:
    case ValueTag::NameWithLanguage:
    case ValueTag::EndCollection:
    case ValueTag::Text:
    case ValueTag::Name:
    case ValueTag::Keyword:
    case ValueTag::URI:
    case ValueTag::URIScheme:
    case ValueTag::Charset:
    case ValueTag::NaturalLanguage:
    case ValueTag::MimeMediaType:
    case ValueTag::MemberAttrName:
      return true;
    default:
      return false;
  }
}

// Names a tag for error text, falling back to hex for tags valueTagName does not know, e.g. 0x7F
// gives "tag 0x7f".
std::string tagText(uint8_t tag) {
  std::string_view name = valueTagName(static_cast<ValueTag>(tag));
  if (!name.empty()) return std::string(name);
  return base::format("tag 0x%02x", static_cast<unsigned>(tag));
}

// ---- encoding ----

class Writer {
 public:
  void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  // Big-endian, as every IPP integer and length field is: 0x1234 is appended as 0x12 then 0x34.
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  void bytes(std::string_view s) { out.append(s); }

  // The encoded bytes so far; encode moves them out once the end tag is written.
  std::string out;
};

// 0xFFFF is the largest length a 16-bit field can carry; anything longer cannot be framed.
base::Status checkLength(std::string_view what, size_t n) {
  if (n > 0xFFFF) return base::fail(base::format("%s is %d bytes long, more than an IPP field holds", what, n));
  return base::ok();
}

base::Status writeValue(Writer& w, std::string_view name, const Value& v, int depth);

// Frames one field as tag, name length, name, value length, value. For example, name "copies" with
// a 4-byte integer gives 1+2+6+2+4 = 15 bytes. An empty name marks an additional value of the
// preceding attribute or collection member.
base::Status writeNameAndValue(Writer& w, uint8_t tag, std::string_view name, std::string_view value) {
  if (auto st = checkLength(base::format("attribute name %q", name), name.size()); !st) return st;
  if (auto st = checkLength(base::format("a value of %q", name), value.size()); !st) return st;
  w.u8(tag);
  w.u16(static_cast<uint16_t>(name.size()));
  w.bytes(name);
  w.u16(static_cast<uint16_t>(value.size()));
  w.bytes(value);
  return base::ok();
}

// Writes begCollection under the attribute's name with an empty value. Each member follows as a
// memberAttrName field, whose name is empty and whose value is the member's name, then the
// member's values with empty names, and endCollection closes it. depth counts enclosing
// collections and starts at 0 from encode.
base::Status writeCollection(Writer& w, std::string_view name, const Collection& c, int depth) {
  if (depth >= kMaxCollectionDepth) return base::fail(base::format("collection %q nests too deep", name));
  if (auto st = writeNameAndValue(w, static_cast<uint8_t>(ValueTag::BegCollection), name, ""); !st) return st;
  // A member without a name or without values would produce bytes that readCollection rejects, so
  // both are refused here before anything is written.
  for (const Attribute& m : c.members) {
    if (m.name.empty()) return base::fail(base::format("collection %q has a member without a name", name));
    if (m.values.empty()) return base::fail(base::format("collection member %q has no values", m.name));
    if (auto st = writeNameAndValue(w, static_cast<uint8_t>(ValueTag::MemberAttrName), "", m.name); !st) return st;
    for (const Value& mv : m.values) {
      if (auto st = writeValue(w, "", mv, depth + 1); !st) return st;
    }
  }
  return writeNameAndValue(w, static_cast<uint8_t>(ValueTag::EndCollection), "", "");
}

// Shared error for a Value whose variant alternative does not match the syntax its tag demands.
base::Error mismatch(std::string_view name, uint8_t tag) {
  return base::Error(base::format("a value of %q does not suit its tag %s", name, tagText(tag)));
}

// Encodes one value as a single field, or as a whole collection for begCollection. It first builds
// the value bytes in a separate Writer so their length is known before writeNameAndValue frames
// them.
base::Status writeValue(Writer& w, std::string_view name, const Value& v, int depth) {
  const uint8_t tag = static_cast<uint8_t>(v.tag);
  // Bytes below 0x10 are delimiter (group) tags; as a value tag they would make a reader start a
  // new group.
  if (tag < 0x10) return base::fail(base::format("a value of %q carries the group tag 0x%02x", name, unsigned(tag)));
  // RawBytes are written verbatim under whatever tag they carry. Collection delimiters are refused
  // because their framing comes from writeCollection.
  if (const auto* raw = std::get_if<RawBytes>(&v.data)) {
    if (v.tag == ValueTag::BegCollection || v.tag == ValueTag::EndCollection) return base::fail(mismatch(name, tag));
    return writeNameAndValue(w, tag, name, raw->bytes);
  }
  Writer body;
  switch (v.tag) {
    case ValueTag::Integer:
    case ValueTag::Enum: {
      const auto* i = std::get_if<int32_t>(&v.data);
      if (i == nullptr) return base::fail(mismatch(name, tag));
      // The signed value is reinterpreted as unsigned, so -1 is written as FF FF FF FF and read
      // back as -1.
      body.u32(static_cast<uint32_t>(*i));
      break;
    }
    case ValueTag::Boolean: {
      const auto* b = std::get_if<bool>(&v.data);
      if (b == nullptr) return base::fail(mismatch(name, tag));
      body.u8(*b ? 1 : 0);
      break;
    }
    case ValueTag::DateTime: {
      const auto* d = std::get_if<DateTime>(&v.data);
      if (d == nullptr) return base::fail(mismatch(name, tag));
      // 11 bytes in all: a 2-byte year, then nine single bytes. readValue demands exactly this
      // length.
      body.u16(d->year);
      body.u8(d->month);
      body.u8(d->day);
      body.u8(d->hour);
      body.u8(d->minutes);
      body.u8(d->seconds);
      body.u8(d->deciSeconds);
      body.u8(static_cast<uint8_t>(d->utcDirection));
      body.u8(d->utcHours);
      body.u8(d->utcMinutes);
      break;
    }
    case ValueTag::Resolution: {
      const auto* r = std::get_if<Resolution>(&v.data);
      if (r == nullptr) return base::fail(mismatch(name, tag));
      // Resolution is 9 bytes: cross-feed, feed, then one units byte.
      body.u32(static_cast<uint32_t>(r->cross));
      body.u32(static_cast<uint32_t>(r->feed));
      body.u8(static_cast<uint8_t>(r->units));
      break;
    }
    case ValueTag::RangeOfInteger: {
      const auto* r = std::get_if<Range>(&v.data);
      if (r == nullptr) return base::fail(mismatch(name, tag));
      body.u32(static_cast<uint32_t>(r->lower));
      body.u32(static_cast<uint32_t>(r->upper));
      break;
    }
    case ValueTag::TextWithLanguage:
    case ValueTag::NameWithLanguage: {
      const auto* l = std::get_if<LangString>(&v.data);
      if (l == nullptr) return base::fail(mismatch(name, tag));
      // Each half has its own 16-bit length inside the value, so each is checked apart from the
      // whole.
      if (auto st = checkLength("a language tag", l->language.size()); !st) return st;
      if (auto st = checkLength("a text", l->text.size()); !st) return st;
      body.u16(static_cast<uint16_t>(l->language.size()));
      body.bytes(l->language);
      body.u16(static_cast<uint16_t>(l->text.size()));
      body.bytes(l->text);
      break;
    }
    case ValueTag::BegCollection: {
      const auto* c = std::get_if<Collection>(&v.data);
      if (c == nullptr) return base::fail(mismatch(name, tag));
      // Returns directly: the collection writes its own fields into w, and nothing is framed from
      // body.
      return writeCollection(w, name, *c, depth);
    }
    // These tags only appear as framing that writeCollection produces, never as a stand-alone
    // value.
    case ValueTag::EndCollection:
    case ValueTag::MemberAttrName:
      return base::fail(base::format("a value of %q carries the collection syntax tag %s", name, tagText(tag)));
    default:
      // Out-of-band values must hold monostate and are written with an empty value. Every other
      // remaining tag needs a std::string, which is written as its raw bytes.
      if (isOutOfBand(tag)) {
        if (!std::holds_alternative<std::monostate>(v.data)) return base::fail(mismatch(name, tag));
      } else if (const auto* s = std::get_if<std::string>(&v.data)) {
        body.bytes(*s);
      } else {
        return base::fail(mismatch(name, tag));
      }
  }
  return writeNameAndValue(w, tag, name, body.out);
}

// ---- decoding ----

class Reader {
 public:
  // Cursor over a view of the caller's bytes; the views it hands out point into that buffer, so
  // the buffer must outlive them.
  explicit Reader(std::string_view b) : b_(b) {}
  bool u8(uint8_t& v) {
    if (pos_ + 1 > b_.size()) return false;
    v = static_cast<uint8_t>(b_[pos_++]);
    return true;
  }
  bool u16(uint16_t& v) {
    // pos_ never passes b_.size(), so the subtraction cannot wrap, and a short tail returns false
    // without moving.
    if (b_.size() - pos_ < 2) return false;
    v = static_cast<uint16_t>((static_cast<uint8_t>(b_[pos_]) << 8) | static_cast<uint8_t>(b_[pos_ + 1]));
    pos_ += 2;
    return true;
  }
  bool bytes(size_t n, std::string_view& out) {
    if (b_.size() - pos_ < n) return false;
    out = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  size_t pos() const { return pos_; }
  std::string_view rest() const { return b_.substr(pos_); }

 private:
  std::string_view b_;
  size_t pos_ = 0;
};

// No bounds check: callers first confirm the length with wantLength or an explicit size test.
uint32_t be32(std::string_view s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}
uint16_t be16(std::string_view s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}

base::Error truncated(size_t at) { return base::Error(base::format("IPP message truncated at byte %d", at)); }

// Reads "name-length name value-length value" after a tag byte.
base::Status readField(Reader& r, std::string_view& name, std::string_view& value) {
  // The same variable holds both lengths. A failure on either read reports the cursor position at
  // which reading stopped.
  uint16_t n = 0;
  if (!r.u16(n) || !r.bytes(n, name)) return base::fail(truncated(r.pos()));
  if (!r.u16(n) || !r.bytes(n, value)) return base::fail(truncated(r.pos()));
  return base::ok();
}

// Forward declaration, because readValue and readCollection call each other for nested
// collections.
base::Result<Value> readValue(Reader& r, uint8_t tag, std::string_view raw, int depth);

// Reads fields after a begCollection until endCollection, which readValue calls with the cursor
// just past the begCollection field. A memberAttrName field opens a new member and later value
// fields append to it. An empty collection, begCollection followed at once by endCollection, is
// accepted.
base::Result<Collection> readCollection(Reader& r, int depth) {
  // Limits recursion on hostile nesting; with a limit of 2, a collection inside a collection
  // inside an attribute fails here.
  if (depth >= kMaxCollectionDepth) return base::fail(base::format("IPP collections nest deeper than %d", kMaxCollectionDepth));
  Collection c;
  for (;;) {
    const size_t at = r.pos();
    uint8_t tag = 0;
    if (!r.u8(tag)) return base::fail(truncated(at));
    // A delimiter byte means a group or the end of the message began before endCollection.
    if (tag < 0x10) return base::fail(base::format("IPP collection not closed before byte %d", at));
    std::string_view name, value;
    if (auto st = readField(r, name, value); !st) return base::fail(st.error());
    // Inside a collection every field has an empty name, because the member name travels in the
    // memberAttrName value.
    if (!name.empty()) return base::fail(base::format("IPP collection member value with a name at byte %d", at));
    if (tag == static_cast<uint8_t>(ValueTag::EndCollection)) {
      // A member that got no value before the collection ended is refused, mirroring
      // writeCollection's rule.
      if (!c.members.empty() && c.members.back().values.empty())
        return base::fail(base::format("IPP collection member %q has no value", c.members.back().name));
      return c;
    }
    if (tag == static_cast<uint8_t>(ValueTag::MemberAttrName)) {
      if (value.empty()) return base::fail(base::format("IPP collection member without a name at byte %d", at));
      // Checked again when the next member starts, so no member is left empty midway either.
      if (!c.members.empty() && c.members.back().values.empty())
        return base::fail(base::format("IPP collection member %q has no value", c.members.back().name));
      c.members.push_back({std::string(value), {}});
      continue;
    }
    if (c.members.empty()) return base::fail(base::format("IPP collection value before a member name at byte %d", at));
    // Any value syntax may appear, including a nested begCollection, which raises depth by one.
    auto v = readValue(r, tag, value, depth + 1);
    if (!v) return base::fail(v.error());
    c.members.back().values.push_back(std::move(*v));
  }
}

// Turns one field's raw bytes into a Value according to its tag. Out-of-band and unknown tags are
// handled before the syntax switch. Only begCollection reads further from r; every other case uses
// raw alone.
base::Result<Value> readValue(Reader& r, uint8_t tag, std::string_view raw, int depth) {
  Value v;
  v.tag = static_cast<ValueTag>(tag);
  // Fixed-size syntaxes must match exactly; a 3-byte integer is refused rather than padded.
  auto wantLength = [&](size_t n) -> base::Status {
    if (raw.size() != n)
      return base::fail(base::format("IPP %s value is %d bytes long, want %d", tagText(tag), raw.size(), n));
    return base::ok();
  };
  if (isOutOfBand(tag)) {
    v.data = std::monostate{};
    return v;
  }
  // Unknown tags keep their bytes untouched. An extension value must hold at least its 4-byte tag.
  if (!isKnownTag(tag)) {
    if (tag == static_cast<uint8_t>(ValueTag::Extension) && raw.size() < 4)
      return base::fail("IPP extension value shorter than its 4-byte tag");
    v.data = RawBytes{std::string(raw)};
    return v;
  }
  switch (v.tag) {
    case ValueTag::Integer:
    case ValueTag::Enum:
      if (auto st = wantLength(4); !st) return base::fail(st.error());
      v.data = static_cast<int32_t>(be32(raw, 0));
      return v;
    case ValueTag::Boolean:
      if (auto st = wantLength(1); !st) return base::fail(st.error());
      // Any non-zero byte counts as true.
      v.data = raw[0] != 0;
      return v;
    case ValueTag::DateTime: {
      if (auto st = wantLength(11); !st) return base::fail(st.error());
      DateTime d;
      d.year = be16(raw, 0);
      d.month = static_cast<uint8_t>(raw[2]);
      d.day = static_cast<uint8_t>(raw[3]);
      d.hour = static_cast<uint8_t>(raw[4]);
      d.minutes = static_cast<uint8_t>(raw[5]);
      d.seconds = static_cast<uint8_t>(raw[6]);
      d.deciSeconds = static_cast<uint8_t>(raw[7]);
      // Kept as a char; appendText prints '-' only for that byte and '+' for anything else.
      d.utcDirection = raw[8];
      d.utcHours = static_cast<uint8_t>(raw[9]);
      d.utcMinutes = static_cast<uint8_t>(raw[10]);
      v.data = d;
      return v;
    }
    case ValueTag::Resolution:
      if (auto st = wantLength(9); !st) return base::fail(st.error());
      v.data = Resolution{static_cast<int32_t>(be32(raw, 0)), static_cast<int32_t>(be32(raw, 4)), static_cast<int8_t>(raw[8])};
      return v;
    case ValueTag::RangeOfInteger:
      if (auto st = wantLength(8); !st) return base::fail(st.error());
      v.data = Range{static_cast<int32_t>(be32(raw, 0)), static_cast<int32_t>(be32(raw, 4))};
      return v;
    case ValueTag::TextWithLanguage:
    case ValueTag::NameWithLanguage: {
      // Layout is a language length, the language, a text length and the text. For example, 00 02
      // "en" 00 03 "abc" is 9 bytes, and 9 == 2+2+2+3 passes.
      const auto bad = base::format("IPP %s value is malformed", tagText(tag));
      if (raw.size() < 4) return base::fail(bad);
      const size_t langLen = be16(raw, 0);
      // Checked before reading the text length at offset 2+langLen, so that read stays within raw.
      if (raw.size() < 2 + langLen + 2) return base::fail(bad);
      const size_t textLen = be16(raw, 2 + langLen);
      // Must be exact, so trailing bytes after the text make the value malformed.
      if (raw.size() != 2 + langLen + 2 + textLen) return base::fail(bad);
      v.data = LangString{std::string(raw.substr(2, langLen)), std::string(raw.substr(4 + langLen, textLen))};
      return v;
    }
    // The raw value of begCollection is not used; the members are the following fields.
    case ValueTag::BegCollection: {
      auto c = readCollection(r, depth);
      if (!c) return base::fail(c.error());
      v.data = std::move(*c);
      return v;
    }
    case ValueTag::EndCollection:
    case ValueTag::MemberAttrName:
      return base::fail(base::format("IPP %s outside a collection", tagText(tag)));
    default:
      // Known tags without a decoding of their own are refused unless their bytes are plain
      // strings.
      if (!isStringTag(tag)) return base::fail(base::format("IPP %s cannot be read", tagText(tag)));
      v.data = std::string(raw);
      return v;
  }
}

// ---- text form ----

void appendText(std::string& out, const Value& v);

// Formats as {name=v1,v2 other=v}: members are separated by spaces, values by commas, and nested
// collections recurse.
void appendCollection(std::string& out, const Collection& c) {
  out += '{';
  bool first = true;
  for (const Attribute& m : c.members) {
    if (!first) out += ' ';
    first = false;
    out += m.name;
    out += '=';
    for (size_t i = 0; i < m.values.size(); ++i) {
      if (i > 0) out += ',';
      appendText(out, m.values[i]);
    }
  }
  out += '}';
}

// Only control bytes, below 0x20 and 0x7F, count as unprintable; bytes above 0x7F pass, so UTF-8
// text stays readable.
bool printable(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// Appends one value's text form, chosen by which variant alternative the value holds. Out-of-band
// values print their tag name, e.g. "no-value".
void appendText(std::string& out, const Value& v) {
  struct Visitor {
    std::string& out;
    const Value& v;
    void operator()(std::monostate) const { out += valueTagName(v.tag); }
    void operator()(int32_t i) const { out += std::to_string(i); }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(const std::string& s) const {
      // Only octetString values with control bytes switch to hex, e.g. bytes 01 AB print as
      // "<01AB>"; other string tags are copied as they are.
      if (v.tag == ValueTag::OctetString && !printable(s)) {
        out += '<';
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : s) {
          out += hex[c >> 4];
          out += hex[c & 15];
        }
        out += '>';
      } else {
        out += s;
      }
    }
    void operator()(const DateTime& d) const {
      out += base::format("%04d-%02d-%02dT%02d:%02d:%02d.%d%s%02d:%02d", int(d.year), int(d.month), int(d.day), int(d.hour),
                          int(d.minutes), int(d.seconds), int(d.deciSeconds), d.utcDirection == '-' ? "-" : "+",
                          int(d.utcHours), int(d.utcMinutes));
    }
    void operator()(const Resolution& r) const {
      // Units 3 print "dpi" and 4 "dpcm". Any other unit prints its number, e.g. 300x300 with
      // units 5 gives "300x300(units 5)".
      const char* unit = r.units == 3 ? "dpi" : r.units == 4 ? "dpcm" : "";
      out += base::format("%dx%d%s", r.cross, r.feed, unit);
      if (*unit == 0) out += base::format("(units %d)", int(r.units));
    }
    void operator()(const Range& r) const { out += base::format("%d-%d", r.lower, r.upper); }
    void operator()(const LangString& l) const { out += l.text; }
    void operator()(const Collection& c) const { appendCollection(out, c); }
    // Bytes of unknown tags are always shown as hex, whatever they contain.
    void operator()(const RawBytes& b) const {
      out += '<';
      static const char* hex = "0123456789ABCDEF";
      for (unsigned char c : b.bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      out += '>';
    }
  };
  std::visit(Visitor{out, v}, v.data);
}

}  // namespace

std::string Value::text() const {
  std::string out;
  appendText(out, *this);
  return out;
}

// Values are joined with commas, and an attribute with no values gives "".
std::string Attribute::text() const {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    appendText(out, values[i]);
  }
  return out;
}

// Linear scan; with duplicate names only the first attribute is found.
const Attribute* Group::find(std::string_view name) const {
  for (const Attribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Returns the first group with that tag; a message that repeats a tag keeps the later groups out
// of reach here.
const Group* Message::group(GroupTag tag) const {
  for (const Group& g : groups) {
    if (g.tag == tag) return &g;
  }
  return nullptr;
}

const Attribute* Message::find(GroupTag tag, std::string_view name) const {
  const Group* g = group(tag);
  return g == nullptr ? nullptr : g->find(name);
}

Message& Message::add(GroupTag tag, Attribute attribute) {
  // Consecutive adds with the same tag share one group. Adding Operation, Job, Operation makes
  // three groups, and group(Operation) finds only the first.
  if (groups.empty() || groups.back().tag != tag) groups.push_back({tag, {}});
  groups.back().attributes.push_back(std::move(attribute));
  return *this;
}

Message& Message::add(GroupTag tag, std::string name, Value value) {
  return add(tag, Attribute{std::move(name), {std::move(value)}});
}

Message& Message::add(GroupTag tag, std::string name, std::vector<Value> values) {
  return add(tag, Attribute{std::move(name), std::move(values)});
}

// Writes the 8-byte header (version, operation or status code, request id) and then each group.
// For each attribute, the first value carries the name and the rest carry empty names. The single
// end tag comes last. A group with no attributes is still written as a bare tag.
base::Result<std::string> encode(const Message& m) {
  Writer w;
  w.u8(m.versionMajor);
  w.u8(m.versionMinor);
  w.u16(m.code);
  w.u32(static_cast<uint32_t>(m.requestId));
  for (const Group& g : m.groups) {
    const auto tag = static_cast<uint8_t>(g.tag);
    // End is refused inside groups because it would end the message early; encode writes it once
    // itself.
    if (tag == 0 || tag >= 0x10 || g.tag == GroupTag::End)
      return base::fail(base::format("invalid IPP group tag 0x%02x", unsigned(tag)));
    w.u8(tag);
    for (const Attribute& a : g.attributes) {
      if (a.name.empty()) return base::fail("IPP attribute without a name");
      if (a.values.empty()) return base::fail(base::format("IPP attribute %q has no values", a.name));
      for (size_t i = 0; i < a.values.size(); ++i) {
        if (auto st = writeValue(w, i == 0 ? std::string_view(a.name) : std::string_view(), a.values[i], 0); !st)
          return base::fail(st.error());
      }
    }
  }
  w.u8(static_cast<uint8_t>(GroupTag::End));
  return std::move(w.out);
}

// Parses the header, then reads tags until the end tag. A delimiter byte opens a group, and a
// field with a name starts an attribute in the latest group. A field with an empty name adds a
// value to the last attribute.
base::Result<Message> decode(std::string_view bytes) {
  // 9 bytes is the smallest message: the 8-byte header plus the end tag.
  if (bytes.size() < 9) return base::fail(base::format("IPP message too short (%d bytes)", bytes.size()));
  Message m;
  m.versionMajor = static_cast<uint8_t>(bytes[0]);
  m.versionMinor = static_cast<uint8_t>(bytes[1]);
  m.code = be16(bytes, 2);
  m.requestId = static_cast<int32_t>(be32(bytes, 4));
  // The reader starts after the header, so positions it reports are relative to byte 8.
  Reader r(bytes.substr(8));
  Attribute* current = nullptr;
  for (;;) {
    const size_t at = r.pos() + 8;
    uint8_t tag = 0;
    if (!r.u8(tag)) return base::fail(base::format("IPP message ends at byte %d without the end-of-attributes tag", at));
    // Everything after the end tag is document data and is kept unparsed in m.data.
    if (tag == static_cast<uint8_t>(GroupTag::End)) {
      m.data = std::string(r.rest());
      return m;
    }
    if (tag < 0x10) {
      if (tag == 0) return base::fail(base::format("invalid IPP group tag 0x00 at byte %d", at));
      m.groups.push_back({static_cast<GroupTag>(tag), {}});
      // Cleared so that an additional value cannot attach to an attribute of the previous group.
      current = nullptr;
      continue;
    }
    if (m.groups.empty()) return base::fail(base::format("IPP attribute before any group at byte %d", at));
    std::string_view name, raw;
    if (auto st = readField(r, name, raw); !st) return base::fail(st.error());
    // The nameless-value check comes before readValue, so a misplaced value is reported before its
    // bytes are read.
    if (name.empty() && current == nullptr)
      return base::fail(base::format("IPP additional value without an attribute at byte %d", at));
    auto v = readValue(r, tag, raw, 0);
    if (!v) return base::fail(v.error());
    // current points into the latest group's vector, which is only extended through attrs, and
    // current is reset to the new back after every push.
    if (name.empty()) {
      current->values.push_back(std::move(*v));
    } else {
      auto& attrs = m.groups.back().attributes;
      attrs.push_back({std::string(name), {}});
      attrs.back().values.push_back(std::move(*v));
      current = &attrs.back();
    }
  }
}

// Names for ValueTag; any value outside the enum's listed cases gives an empty view, which tagText
// replaces with hex.
std::string_view valueTagName(ValueTag tag) {
  switch (tag) {
    case ValueTag::UnsupportedValue: return "unsupported";
    case ValueTag::Default: return "default";
    case ValueTag::Unknown: return "unknown";
    case ValueTag::NoValue: return "no-value";
    case ValueTag::NotSettable: return "not-settable";
    case ValueTag::DeleteAttribute: return "delete-attribute";
    case ValueTag::AdminDefine: return "admin-define";
    case ValueTag::Integer: return "integer";
    case ValueTag::Boolean: return "boolean";
    case ValueTag::Enum: return "enum";
    case ValueTag::OctetString: return "octetString";
    case ValueTag::DateTime: return "dateTime";
    case ValueTag::Resolution: return "resolution";
    case ValueTag::RangeOfInteger: return "rangeOfInteger";
    case ValueTag::BegCollection: return "collection";
    case ValueTag::TextWithLanguage: return "textWithLanguage";
    case ValueTag::NameWithLanguage: return "nameWithLanguage";
    case ValueTag::EndCollection: return "endCollection";
    case ValueTag::Text: return "textWithoutLanguage";
    case ValueTag::Name: return "nameWithoutLanguage";
    case ValueTag::Keyword: return "keyword";
    case ValueTag::URI: return "uri";
    case ValueTag::URIScheme: return "uriScheme";
    case ValueTag::Charset: return "charset";
    case ValueTag::NaturalLanguage: return "naturalLanguage";
    case ValueTag::MimeMediaType: return "mimeMediaType";
    case ValueTag::MemberAttrName: return "memberAttrName";
    case ValueTag::Extension: return "extension";
  }
  return {};
}

// The same fallback applies here: a group tag not listed gives an empty view.
std::string_view groupTagName(GroupTag tag) {
  switch (tag) {
    case GroupTag::Operation: return "operation-attributes-tag";
    case GroupTag::Job: return "job-attributes-tag";
    case GroupTag::End: return "end-of-attributes-tag";
    case GroupTag::Printer: return "printer-attributes-tag";
    case GroupTag::Unsupported: return "unsupported-attributes-tag";
    case GroupTag::Subscription: return "subscription-attributes-tag";
    case GroupTag::EventNotification: return "event-notification-attributes-tag";
    case GroupTag::Resource: return "resource-attributes-tag";
    case GroupTag::Document: return "document-attributes-tag";
    case GroupTag::System: return "system-attributes-tag";
  }
  return {};
}

}  // namespace fenwa::ipp
