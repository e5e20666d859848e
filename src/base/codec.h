// Base64 (RFC 4648 standard alphabet, "=" padding required) and hexadecimal codecs.
#pragma once
#include <string>
#include <string_view>

#include "base/error.h"

namespace fenwa::base {

std::string base64Encode(std::string_view data);
// Strict decoding: the standard alphabet, padding required, no white space; the error names the offset
// of the first bad byte ("illegal base64 data at input byte 4").
Result<std::string> base64Decode(std::string_view text);
std::string hexEncode(std::string_view data, bool upper = false);

}  // namespace fenwa::base
