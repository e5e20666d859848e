// Files and environment: small wrappers that return errors in the service's form (with the
// operating system's message and the path, like "open C:\x\config.json: Access is denied.").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fenwa::platform {

// Marks "the file does not exist" whatever the path and the system's words.
extern const base::Sentinel ErrNotExist;

// The value of an environment variable, or "" when unset.
std::string getEnv(const char* name);
base::Result<std::string> readFile(const std::string& path);
// Creates or truncates path with the given permission bits and writes data.
base::Status writeFile(const std::string& path, std::string_view data, unsigned mode = 0644);
base::Status renameFile(const std::string& from, const std::string& to);
base::Status removeFile(const std::string& path);
base::Status makeDirs(const std::string& path, unsigned mode = 0755);
// Size of a regular file, or an error (ErrNotExist when missing).
base::Result<std::uint64_t> fileSize(const std::string& path);
bool exists(const std::string& path);
std::string joinPath(std::string_view dir, std::string_view name);
// The user's configuration folder (XDG_CONFIG_HOME or ~/.config here, the roaming application data
// folder on Windows), or "" when the platform cannot name one.
std::string userConfigDir();
std::string tempDir();
// The running executable's full path.
base::Result<std::string> executablePath();

}  // namespace fenwa::platform
