// Linux parts of the file facilities: the XDG configuration folder and /proc/self/exe.
#include <unistd.h>

#include <climits>

#include "platform/fs.h"

namespace fenwa::platform {

std::string userConfigDir() {
  std::string dir = getEnv("XDG_CONFIG_HOME");
  if (!dir.empty()) return dir;
  const std::string home = getEnv("HOME");
  if (home.empty()) return "";
  return home + "/.config";
}

base::Result<std::string> executablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return base::fail("readlink /proc/self/exe: cannot resolve the executable path");
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace fenwa::platform
