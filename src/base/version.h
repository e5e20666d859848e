// The product's name and version: build constants shown by --version, the health answer, the test label
// and the dialogs.
#pragma once

namespace fenwa::base {
inline constexpr const char* kProductName = "Fenwa Windows Printer";
inline constexpr const char* kVersion = "1.3.0";
}  // namespace fenwa::base
