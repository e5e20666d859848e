// Windows parts of the file facilities: %APPDATA% and the module file name.
#include <windows.h>

#include "platform/fs.h"
#include "platform/win32_text.h"

namespace fenwa::platform {

std::string userConfigDir() { return getEnv("APPDATA"); }

base::Result<std::string> executablePath() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0) return base::fail(base::Error("GetModuleFileName failed").withCode(static_cast<int>(GetLastError())));
  buf.resize(n);
  return fromWide(buf);
}

}  // namespace fenwa::platform
