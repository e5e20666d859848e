// A read-only tree of files compiled into the executable (the web console and its documents).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::platform {

class EmbeddedFiles {
 public:
  EmbeddedFiles(std::initializer_list<std::pair<const std::string, std::string_view>> files) : files_(files) {}
  EmbeddedFiles() = default;
  std::optional<std::string_view> read(std::string_view name) const {
    auto it = files_.find(std::string(name));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  const std::map<std::string, std::string_view>& all() const { return files_; }

 private:
  std::map<std::string, std::string_view> files_;
};

}  // namespace fenwa::platform

namespace fenwa::web {
// The embedded "web" folder; defined by the generated file of the build.
const platform::EmbeddedFiles& files();
}  // namespace fenwa::web
