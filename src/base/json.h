// JSON out and in, with the conventions every answer and stored file shares.
//
// Out: compact text (or two-space indented for stored files), "<" ">" "&" written as \u003c \u003e
// \u0026, U+2028/U+2029 escaped, invalid UTF-8 replaced by U+FFFD, floats in the shortest form that reads
// back (exponent form only below 1e-6 or from 1e21 up). Records are built as Ordered (field order kept);
// ad-hoc maps as Value (keys sorted by bytes).
//
// In: decode() reads the first JSON value of a body onto a pre-filled record. Present keys replace,
// absent keys keep the record's value, unknown keys are ignored, null keeps the field, a wrong type or a
// fraction where a whole number is wanted fails. Keys match exactly, else ignoring case; when a body
// names a field twice, the later occurrence wins. A record takes part by providing
//     void decodeFields(fenwa::base::json::ObjectDecoder& d, T& record);
// that calls d.field("key", record.member) for each of its keys.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace fenwa::base::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Compact text, no trailing line feed.
std::string encode(const Ordered& v);
std::string encode(const Value& v);
// Two spaces per level, ": " after keys, no trailing line feed (the stored-file form).
std::string encodeIndented(const Ordered& v);
// A JSON string literal with the escapes above.
std::string quoteString(std::string_view s);

// Converts any JSON value into the other flavour (Value sorts keys, Ordered keeps them).
Ordered toOrdered(const Value& v);

// The first JSON value of text; nullopt when text is empty or only white space.
Result<std::optional<Ordered>> parseFirst(std::string_view text);

Error notAnObject(const Ordered& v, std::string_view typeName);
// The JSON kind of v as Go's decoder names it in errors: "string", "number", "bool", "array", "object".
std::string kindName(const Ordered& v);

class ObjectDecoder;

template <class T>
concept Decodable = requires(ObjectDecoder& d, T& t) { decodeFields(d, t); };

// Walks one JSON object on behalf of a record's decodeFields().
class ObjectDecoder {
 public:
  ObjectDecoder(const Ordered& object, std::string typeName, std::string path, Error* firstError);

  void field(std::string_view key, bool& out);
  void field(std::string_view key, int& out);
  void field(std::string_view key, int64_t& out);
  void field(std::string_view key, uint8_t& out);
  void field(std::string_view key, uint16_t& out);
  void field(std::string_view key, uint32_t& out);
  void field(std::string_view key, double& out);
  void field(std::string_view key, std::string& out);
  void field(std::string_view key, std::vector<std::string>& out);
  void field(std::string_view key, std::vector<int>& out);
  void field(std::string_view key, std::map<std::string, std::string>& out);
  void field(std::string_view key, Ordered& out);  // any value, kept as it is (null included)
  template <class T>
  void field(std::string_view key, std::optional<T>& out) {
    const Ordered* v = find(key);
    if (v == nullptr) return;
    if (v->is_null()) {
      out.reset();
      return;
    }
    T tmp = out.value_or(T{});
    Ordered single = Ordered::object();
    single[std::string(key)] = *v;
    ObjectDecoder inner(single, typeName_, path_, firstError_);
    inner.field(key, tmp);
    out = std::move(tmp);
  }
  template <Decodable T>
  void field(std::string_view key, T& out) {
    const Ordered* v = find(key);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_object()) {
      typeError(key, *v, "struct");
      return;
    }
    ObjectDecoder inner(*v, typeName_, joinPath(key), firstError_);
    decodeFields(inner, out);
  }

  // The value under key (exact match, else the last key equal ignoring case), or null.
  const Ordered* find(std::string_view key) const;

 private:
  std::string joinPath(std::string_view key) const;
  void typeError(std::string_view key, const Ordered& v, std::string_view goType);
  template <class I>
  void integer(std::string_view key, I& out, std::string_view goType);

  const Ordered& object_;
  std::string typeName_;
  std::string path_;
  Error* firstError_;
};

// Decodes the first JSON value of text onto record. Empty text or null leaves it unchanged.
template <Decodable T>
Status decode(std::string_view text, T& record, std::string_view typeName) {
  auto parsed = parseFirst(text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->has_value() || (*parsed)->is_null()) return ok();
  const Ordered& v = **parsed;
  if (!v.is_object()) return fail(notAnObject(v, typeName));
  Error sink;
  ObjectDecoder d(v, std::string(typeName), "", &sink);
  decodeFields(d, record);
  if (!sink.message().empty()) return fail(sink);
  return ok();
}


}  // namespace fenwa::base::json
