// A bounded multipart/form-data reader for uploads from web pages: text fields and files, all held in
// memory (the request body itself is already bounded by the caller).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fenwa::server {

struct FormPart {
  std::string name;
  std::string filename;
  bool isFile = false;  // the part carried a filename
  std::string data;
};

struct Form {
  std::vector<FormPart> parts;
  // The first text field of that name; found is false when there is none.
  std::string value(std::string_view name, bool* found = nullptr) const;
  const FormPart* file(std::string_view name) const;
};

// Parses body under the Content-Type header's boundary. At most maxParts parts are accepted.
base::Result<Form> parseMultipart(std::string_view contentType, std::string_view body, size_t maxParts = 1000);

}  // namespace fenwa::server
