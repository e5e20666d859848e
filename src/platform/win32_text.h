// UTF-8 <-> UTF-16 conversion for Windows API calls. Windows builds only.
#pragma once
#include <string>
#include <string_view>

namespace fenwa::platform {
std::wstring toWide(std::string_view s);
std::string fromWide(std::wstring_view s);
// The system's message text for an error code, without the trailing line break.
std::string systemMessage(unsigned long code);
}  // namespace fenwa::platform
