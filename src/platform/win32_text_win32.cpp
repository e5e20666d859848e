/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls and turns system error codes
 * into UTF-8 message text. Each conversion first asks for the length, then fills a string of
 * exactly that size.
 */
#include <windows.h>

#include "platform/win32_text.h"

namespace fenwa::platform {

std::wstring toWide(std::string_view s) {
  if (s.empty()) return {};
  // With a null buffer and a size of 0, this call returns only the number of UTF-16 units needed;
  // the second call writes them.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string fromWide(std::wstring_view s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string systemMessage(unsigned long code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // FormatMessageW allocates buf itself, which is why the address of buf is passed. When there is
  // no text for code 1234, n is 0 and the text becomes "error 1234".
  std::string text = n > 0 ? fromWide(std::wstring_view(buf, n)) : "error " + std::to_string(code);
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace fenwa::platform
