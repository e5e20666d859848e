/*
 * Writes nlohmann JSON values in the form Go's encoding/json marshals them, parses the first JSON
 * value in a text, and decodes object fields into C++ fields with Go's unmarshal rules and error
 * texts. The private write() walks a value recursively, sending strings and keys through
 * appendQuoted and floats through appendFloat; encode and encodeIndented only choose the indent.
 * parseFirst tries a parse that throws nothing first, and parses again with exceptions only when
 * that fails, to find the offending byte. ObjectDecoder looks keys up case-insensitively, leaves a
 * field untouched when its key is absent, and stores only the first type error into a caller-owned
 * Error whose message must start empty.
 */
#include "base/json.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace fenwa::base::json {
namespace {

void appendQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<': case '>': case '&':
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t r;
    const size_t n = utf8::decode(s.substr(i), r);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (r == 0x2028) out += "\\u2028";
    else if (r == 0x2029) out += "\\u2029";
    else out.append(s.substr(i, n));
    i += n;
  }
  out += '"';
}

// Non-finite values have no JSON form and become null. Magnitudes below 1e-6 or from 1e21 up use
// exponent form, all others plain decimals, each with the shortest text that reads back; zero
// takes the plain branch and prints "0".
void appendFloat(std::string& out, double f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  const double a = std::fabs(f);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = formatFloat(f, 'e', -1);
    const size_t n = s.size();
    // Drops the padding zero of a two-digit negative exponent: "1e-07" has n=5, s[1]='e',
    // s[2]='-', s[3]='0', so erasing at 3 gives "1e-7". Positive exponents such as "1e+21" fail
    // the '-' test and stay as they are.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    out += s;
  } else {
    out += formatFloat(f, 'f', -1);
  }
}

// With indent 0 the newline lambda does nothing and output is compact. Otherwise every element
// sits on its own line at indent*(depth+1) spaces and the closing bracket at indent*depth. For
// example, indent 2 turns {"a":[1]} into "{\n  \"a\": [\n    1\n  ]\n}". Empty containers stay
// "[]" or "{}" on one line.
template <class J>
void write(std::string& out, const J& v, int indent, int depth) {
  auto newline = [&](int d) {
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      appendFloat(out, v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      appendQuoted(out, v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::binary:
      out += "null";
      break;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      // Keys come out in the value's own iteration order, so Ordered keeps insertion order.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        appendQuoted(out, it.key());
        out += indent > 0 ? ": " : ":";
        write(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

// Compact form of either value type; both overloads share the template writer.
std::string encode(const Ordered& v) {
  std::string out;
  write(out, v, 0, 0);
  return out;
}

std::string encode(const Value& v) {
  std::string out;
  write(out, v, 0, 0);
  return out;
}

// Two spaces per nesting level.
std::string encodeIndented(const Ordered& v) {
  std::string out;
  write(out, v, 2, 0);
  return out;
}

std::string quoteString(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

// Deep copy, inserting object keys in the source's iteration order. Any type not listed (null,
// binary, discarded) becomes a null Ordered.
Ordered toOrdered(const Value& v) {
  if (v.is_object()) {
    Ordered o = Ordered::object();
    for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = toOrdered(it.value());
    return o;
  }
  if (v.is_array()) {
    Ordered a = Ordered::array();
    for (const auto& item : v) a.push_back(toOrdered(item));
    return a;
  }
  switch (v.type()) {
    case Value::value_t::boolean: return Ordered(v.get<bool>());
    case Value::value_t::number_integer: return Ordered(v.get<int64_t>());
    case Value::value_t::number_unsigned: return Ordered(v.get<uint64_t>());
    case Value::value_t::number_float: return Ordered(v.get<double>());
    case Value::value_t::string: return Ordered(v.get<std::string>());
    default: return Ordered();
  }
}

Result<std::optional<Ordered>> parseFirst(std::string_view text) {
  // Empty or whitespace-only text is not an error: it yields an empty optional.
  if (trimSpace(text).empty()) return std::optional<Ordered>();
  Ordered result;
  nlohmann::detail::json_sax_dom_parser<Ordered> sax(result, false);
  bool okParse = false;
  try {
    // The final false makes the parse non-strict, so text after the first complete value is
    // ignored rather than rejected.
    okParse = Ordered::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, false);
  } catch (...) {
    okParse = false;
  }
  if (okParse && !sax.is_errored()) return std::optional<Ordered>(std::move(result));
  // Describe the failure as an early end or as the first byte that does not fit. The SAX parser above
  // reports no position, so a failed body (the rare case) is parsed once more with exceptions on.
  try {
    const Ordered reparsed = Ordered::parse(text.begin(), text.end(), nullptr, true, false);
    (void)reparsed;
  } catch (const nlohmann::json::parse_error& e) {
    const size_t pos = e.byte;  // 1-based position of the last byte read
    // A position outside the text cannot name a byte, so the input is taken to have ended early.
    if (pos == 0 || pos > text.size()) return fail("unexpected EOF");
    const unsigned char c = static_cast<unsigned char>(text[pos - 1]);
    // Failing on the last byte with the library's end-of-input message means the value was cut
    // short, not that the byte was wrong.
    if (pos == text.size() && std::string_view(e.what()).find("unexpected end of input") != std::string_view::npos) {
      return fail("unexpected EOF");
    }
    // Printable bytes are shown as they are, others as \x escapes. For "[1,x]" the position is 4,
    // giving "invalid character 'x' at offset 4"; the offset is the 1-based position.
    std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : format("\\x%02x", c);
    return fail(format("invalid character '%s' at offset %d", shown, pos));
  } catch (...) {
  }
  // Reached when the second parse throws something else or does not fail.
  return fail("unexpected EOF");
}

// Numbers carry their compact text, so 3.5 gives "number 3.5"; null and unlisted types give
// "null".
std::string kindName(const Ordered& v) {
  switch (v.type()) {
    case Ordered::value_t::string: return "string";
    case Ordered::value_t::boolean: return "bool";
    case Ordered::value_t::array: return "array";
    case Ordered::value_t::object: return "object";
    case Ordered::value_t::number_float: return "number " + encode(v);
    case Ordered::value_t::number_integer:
    case Ordered::value_t::number_unsigned: return "number " + encode(v);
    default: return "null";
  }
}

Error notAnObject(const Ordered& v, std::string_view typeName) {
  // Whole-value errors print typeName in full, package included.
  return Error(format("json: cannot unmarshal %s into Go value of type %s", kindName(v), typeName));
}

ObjectDecoder::ObjectDecoder(const Ordered& object, std::string typeName, std::string path, Error* firstError)
    : object_(object), typeName_(std::move(typeName)), path_(std::move(path)), firstError_(firstError) {}

// Matches keys exactly or through equalFold and keeps scanning, so when two keys match (say "Port"
// and "port") the later one wins. A non-object never matches, so every field keeps its value.
const Ordered* ObjectDecoder::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  const Ordered* found = nullptr;
  for (auto it = object_.begin(); it != object_.end(); ++it) {
    if (it.key() == key || equalFold(it.key(), key)) found = &it.value();
  }
  return found;
}

// A nested decoder with path "server" and key "port" reports "server.port".
std::string ObjectDecoder::joinPath(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void ObjectDecoder::typeError(std::string_view key, const Ordered& v, std::string_view goType) {
  // The first error wins: nothing is recorded when there is no Error or it already has a message.
  if (firstError_ == nullptr || !firstError_->message().empty()) return;
  // Field errors name the struct without its package ("Config.port"); whole-value errors keep it.
  const std::string structName = typeName_.substr(typeName_.rfind('.') + 1);
  *firstError_ = Error(format("json: cannot unmarshal %s into Go struct field %s.%s of type %s", kindName(v),
                              structName, joinPath(key), goType));
}

template <class I>
void ObjectDecoder::integer(std::string_view key, I& out, std::string_view goType) {
  const Ordered* v = find(key);
  if (v == nullptr || v->is_null()) return;
  // The library reports unsigned numbers as integers too, so this branch takes only values stored
  // as signed.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    const int64_t x = v->get<int64_t>();
    if constexpr (std::is_signed_v<I>) {
      // Go's int is 64 bits wide; a value beyond this field's range is pinned to its ends so that the
      // record's range normalisation treats it like any other out-of-range value.
      if (x < static_cast<int64_t>(std::numeric_limits<I>::min())) out = std::numeric_limits<I>::min();
      else if (x > static_cast<int64_t>(std::numeric_limits<I>::max())) out = std::numeric_limits<I>::max();
      else out = static_cast<I>(x);
    } else {
      if (x < 0 || static_cast<uint64_t>(x) > std::numeric_limits<I>::max()) typeError(key, *v, goType);
      else out = static_cast<I>(x);
    }
    return;
  }
  if (v->is_number_unsigned()) {
    const uint64_t x = v->get<uint64_t>();
    // For int64_t, 2^63 exceeds the maximum and is pinned to it.
    if (x > static_cast<uint64_t>(std::numeric_limits<I>::max())) {
      if constexpr (std::is_signed_v<I>) out = std::numeric_limits<I>::max();
      else typeError(key, *v, goType);
    } else {
      out = static_cast<I>(x);
    }
    return;
  }
  typeError(key, *v, goType);
}

void ObjectDecoder::field(std::string_view key, int& out) { integer(key, out, "int"); }
void ObjectDecoder::field(std::string_view key, int64_t& out) { integer(key, out, "int64"); }
void ObjectDecoder::field(std::string_view key, uint8_t& out) { integer(key, out, "uint8"); }
void ObjectDecoder::field(std::string_view key, uint16_t& out) { integer(key, out, "uint16"); }
void ObjectDecoder::field(std::string_view key, uint32_t& out) { integer(key, out, "uint32"); }

void ObjectDecoder::field(std::string_view key, bool& out) {
  const Ordered* v = find(key);
  if (v == nullptr || v->is_null()) return;
  if (v->is_boolean()) out = v->get<bool>();
  else typeError(key, *v, "bool");
}

void ObjectDecoder::field(std::string_view key, double& out) {
  const Ordered* v = find(key);
  if (v == nullptr || v->is_null()) return;
  // Any number is accepted, integers included.
  if (v->is_number()) out = v->get<double>();
  else typeError(key, *v, "float64");
}

void ObjectDecoder::field(std::string_view key, std::string& out) {
  const Ordered* v = find(key);
  if (v == nullptr || v->is_null()) return;
  if (v->is_string()) out = v->get<std::string>();
  else typeError(key, *v, "string");
}

void ObjectDecoder::field(std::string_view key, std::vector<std::string>& out) {
  // Null clears the list and a non-array leaves it unchanged. A null element becomes an empty
  // string and a wrong-typed one records an error but still takes a slot, so positions match; out
  // is replaced only once the loop ends.
  const Ordered* v = find(key);
  if (v == nullptr) return;
  if (v->is_null()) {
    out.clear();  // null sets a list to nil in Go
    return;
  }
  if (!v->is_array()) {
    typeError(key, *v, "[]string");
    return;
  }
  std::vector<std::string> result;
  for (const auto& item : *v) {
    if (item.is_string()) result.push_back(item.get<std::string>());
    else if (item.is_null()) result.emplace_back();
    else {
      typeError(key, item, "string");
      result.emplace_back();
    }
  }
  out = std::move(result);
}

void ObjectDecoder::field(std::string_view key, std::vector<int>& out) {
  const Ordered* v = find(key);
  if (v == nullptr) return;
  if (v->is_null()) {
    out.clear();
    return;
  }
  if (!v->is_array()) {
    typeError(key, *v, "[]int");
    return;
  }
  std::vector<int> result;
  for (const auto& item : *v) {
    // Only integers count; 1.5 is a type error and stores 0.
    if (item.is_number_integer()) result.push_back(static_cast<int>(item.get<int64_t>()));
    else if (item.is_null()) result.push_back(0);
    else {
      typeError(key, item, "int");
      result.push_back(0);
    }
  }
  out = std::move(result);
}

void ObjectDecoder::field(std::string_view key, std::map<std::string, std::string>& out) {
  const Ordered* v = find(key);
  if (v == nullptr) return;
  if (v->is_null()) {
    out.clear();
    return;
  }
  if (!v->is_object()) {
    typeError(key, *v, "map[string]string");
    return;
  }
  // Entries are merged into out rather than replacing it: existing keys are overwritten, others
  // kept, and null values skipped.
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
    else if (!it.value().is_null()) typeError(key, it.value(), "string");
  }
}

void ObjectDecoder::field(std::string_view key, Ordered& out) {
  // Unlike the typed fields, null is copied in as a value too.
  const Ordered* v = find(key);
  if (v != nullptr) out = *v;
}

}  // namespace fenwa::base::json
