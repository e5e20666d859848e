// Command-line flags with the usual rules of the service's command line: one or two leading dashes,
// "-name=value" or "-name value" for valued flags, boolean flags as switches ("-name=false" also works),
// parsing stops at the first argument that is not a flag or after "--". An unknown flag or a bad value
// yields an error text followed by the usage built from the help texts, and exit code 2; "-h"/"-help"
// yields the usage and exit code 0.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace fenwa::base {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void boolFlag(std::string name, bool* target, std::string help);
  void intFlag(std::string name, int* target, std::string help);
  void stringFlag(std::string name, std::string* target, std::string help);

  struct Outcome {
    bool ok = true;
    int exitCode = 0;     // when !ok: 2 for a usage error, 0 for help
    std::string message;  // when !ok: what to print on standard error
  };
  Outcome parse(const std::vector<std::string>& args);

  // Arguments left after the flags.
  const std::vector<std::string>& rest() const { return rest_; }
  std::string usage() const;

 private:
  enum class Kind { Bool, Int, String };
  struct Flag {
    std::string name;
    Kind kind;
    void* target;
    std::string help;
  };
  const Flag* lookup(const std::string& name) const;
  bool set(const Flag& f, const std::string& value, std::string& error);

  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace fenwa::base
