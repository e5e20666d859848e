// Feeds arbitrary bytes to the multipart/form-data reader of the image uploads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The first line, when there is one, stands in for the Content-Type header.
  const size_t nl = body.find('\n');
  const std::string_view header = nl == std::string_view::npos ? "multipart/form-data; boundary=x" : body.substr(0, nl);
  const std::string_view rest = nl == std::string_view::npos ? body : body.substr(nl + 1);
  if (auto form = fenwa::server::parseMultipart(header, rest)) {
    (void)form->value("printer");
    (void)form->file("file");
  }
  return 0;
}
