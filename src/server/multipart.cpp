/*
 * Parses multipart/form-data bodies into a Form held in memory. parseMultipart walks the delimiter
 * lines, reads each part's headers up to the blank line, and takes the name and filename from
 * Content-Disposition through headerParam. It copies each part's body up to the next delimiter
 * line. Form::value and Form::file return the first matching part in body order.
 */
#include "server/multipart.h"

#include <algorithm>

#include "base/strings.h"

namespace fenwa::server {

namespace {

// The value of a parameter of a header such as `form-data; name="file"; filename="a.png"`: the
// parameters after the first ';', each key=value or key="quoted value" (backslash escapes).
bool headerParam(std::string_view header, std::string_view param, std::string& out) {
  // Parameters begin after the first ';', so the leading disposition or media type is never read
  // as a key.
  size_t i = header.find(';');
  while (i != std::string_view::npos && i < header.size()) {
    ++i;
    while (i < header.size() && base::isSpace(header[i])) ++i;
    const size_t eq = header.find('=', i);
    if (eq == std::string_view::npos) return false;
    const std::string key = base::toLowerASCII(base::trimSpace(header.substr(i, eq - i)));
    size_t k = eq + 1;
    std::string value;
    if (k < header.size() && header[k] == '"') {
      // The quoted value runs to the next unescaped quote, and a backslash makes the next
      // character literal, so name="a\"b" yields a"b.
      for (++k; k < header.size() && header[k] != '"'; ++k) {
        if (header[k] == '\\' && k + 1 < header.size()) ++k;
        value += header[k];
      }
      ++k;  // past the closing quote
    } else {
      const size_t end = std::min(header.find(';', k), header.size());
      value = std::string(base::trimSpace(header.substr(k, end - k)));
      k = end;
    }
    if (key == param) {
      out = std::move(value);
      return true;
    }
    // The search starts past the closing quote, so a ';' inside a quoted value does not start a
    // new parameter. min keeps k in range when an unterminated quote ran it past the end.
    i = header.find(';', std::min(k, header.size()));
  }
  return false;
}

}  // namespace

std::string Form::value(std::string_view name, bool* found) const {
  for (const auto& p : parts) {
    if (!p.isFile && p.name == name) {
      if (found) *found = true;
      return p.data;
    }
  }
  if (found) *found = false;
  return {};
}

const FormPart* Form::file(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.isFile && p.name == name) return &p;
  }
  return nullptr;
}

base::Result<Form> parseMultipart(std::string_view contentType, std::string_view body, size_t maxParts) {
  std::string boundary;
  if (!headerParam(contentType, "boundary", boundary) || boundary.empty() || boundary.size() > 70) {
    return base::fail("no multipart boundary param in Content-Type");
  }
  const std::string delimiter = "--" + boundary;
  Form form;
  size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return base::fail("multipart: NextPart: EOF");
  while (true) {
    pos += delimiter.size();
    // Example: with boundary XYZ, pos stops on the "--" of the final "--XYZ--", and the parts
    // gathered so far are returned; anything after it is ignored.
    if (body.substr(pos, 2) == "--") return form;  // the closing delimiter
    // The rest of the delimiter line.
    const size_t lineEnd = body.find('\n', pos);
    if (lineEnd == std::string_view::npos) return base::fail("multipart: NextPart: EOF");
    pos = lineEnd + 1;
    // The limit is checked before each part's headers against the parts already kept, so dropped
    // parts (no disposition or no name) do not count.
    if (form.parts.size() >= maxParts) return base::fail("multipart: too many parts");
    // Part headers up to an empty line.
    FormPart part;
    bool disposition = false;
    while (true) {
      const size_t end = body.find('\n', pos);
      if (end == std::string_view::npos) return base::fail("multipart: NextPart: EOF");
      std::string_view line = body.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = end + 1;
      if (line.empty()) break;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) return base::fail("malformed MIME header line: " + std::string(line));
      if (base::equalFold(base::trimSpace(line.substr(0, colon)), "Content-Disposition")) {
        const std::string_view value = base::trimSpace(line.substr(colon + 1));
        disposition = true;
        headerParam(value, "name", part.name);
        // A filename parameter, even an empty one, marks the part as a file, so Form::value skips
        // it.
        part.isFile = headerParam(value, "filename", part.filename);
      }
    }
    // The body runs to the next delimiter, which starts on its own line.
    const std::string marker = "\n" + delimiter;
    const size_t next = body.find(marker, pos);
    if (next == std::string_view::npos) return base::fail("multipart: NextPart: unexpected EOF");
    size_t dataEnd = next;
    // The CR of a CRLF before the delimiter line belongs to the delimiter, not to the data.
    if (dataEnd > pos && body[dataEnd - 1] == '\r') --dataEnd;
    part.data = std::string(body.substr(pos, dataEnd - pos));
    if (disposition && !part.name.empty()) form.parts.push_back(std::move(part));
    pos = next + 1;
  }
}

}  // namespace fenwa::server
