/*
 * Implements FlagSet: each registration stores a name, a kind, an untyped target pointer and help
 * text, and parse walks the arguments left to right, looks each name up and writes the converted
 * value straight through the target. Parsing stops at the first non-flag argument or after "--",
 * leaving the remainder in rest_; a bad argument returns an Outcome with exit code 2 and the usage
 * appended. usage sorts flags by name and names a value type only for int and string flags.
 */
#include "base/flags.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"

namespace fenwa::base {

// The target is kept as void* and cast back by kind in set(), so it must point to the matching
// type and outlive parse().
void FlagSet::boolFlag(std::string name, bool* target, std::string help) {
  flags_.push_back({std::move(name), Kind::Bool, target, std::move(help)});
}
void FlagSet::intFlag(std::string name, int* target, std::string help) {
  flags_.push_back({std::move(name), Kind::Int, target, std::move(help)});
}
void FlagSet::stringFlag(std::string name, std::string* target, std::string help) {
  flags_.push_back({std::move(name), Kind::String, target, std::move(help)});
}

// Linear search; when a name is registered twice, the first registration wins.
const FlagSet::Flag* FlagSet::lookup(const std::string& name) const {
  for (const Flag& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool FlagSet::set(const Flag& f, const std::string& value, std::string& error) {
  switch (f.kind) {
    case Kind::Bool: {
      // Only these six spellings count each way, so "yes" or "on" is a parse error.
      static const char* truths[] = {"1", "t", "T", "true", "TRUE", "True"};
      static const char* falses[] = {"0", "f", "F", "false", "FALSE", "False"};
      for (const char* t : truths) {
        if (value == t) {
          *static_cast<bool*>(f.target) = true;
          return true;
        }
      }
      for (const char* t : falses) {
        if (value == t) {
          *static_cast<bool*>(f.target) = false;
          return true;
        }
      }
      error = format("invalid boolean value %q for -%s: parse error", value, f.name);
      return false;
    }
    case Kind::Int: {
      long long v;
      // Values outside the 32-bit range fail, e.g. "3000000000".
      if (!parseInt(value, v) || v < INT32_MIN || v > INT32_MAX) {
        error = format("invalid value %q for flag -%s: parse error", value, f.name);
        return false;
      }
      *static_cast<int*>(f.target) = static_cast<int>(v);
      return true;
    }
    case Kind::String:
      *static_cast<std::string*>(f.target) = value;
      return true;
  }
  return false;
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& args) {
  // Cleared first so a second parse keeps no leftovers from the first.
  rest_.clear();
  auto usageError = [&](const std::string& text) { return Outcome{false, 2, text + "\n" + usage()}; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" or any argument not starting with "-" ends the flags and stays in rest_ with
    // everything after it.
    if (a.size() < 2 || a[0] != '-') {
      rest_.assign(args.begin() + static_cast<long>(i), args.end());
      return {};
    }
    size_t dashes = 1;
    if (a[1] == '-') {
      dashes = 2;
      if (a.size() == 2) {  // "--" ends the flags
        rest_.assign(args.begin() + static_cast<long>(i) + 1, args.end());
        return {};
      }
    }
    std::string name = a.substr(dashes);
    // Rejects "---x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') return usageError(format("bad flag syntax: %s", a));
    std::optional<std::string> value;
    // Splits at the first "=", so "-name=a=b" gives the value "a=b".
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* f = lookup(name);
    if (f == nullptr) {
      // help and h are only special when not registered; a registered "h" is parsed like any other
      // flag.
      if (name == "help" || name == "h") return {false, 0, usage()};
      return usageError(format("flag provided but not defined: -%s", name));
    }
    std::string error;
    // A bool flag never takes the next argument: "-v false" sets v to true and "false" becomes the
    // first remaining argument.
    if (f->kind == Kind::Bool) {
      if (!set(*f, value.value_or("true"), error)) return usageError(error);
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return usageError(format("flag needs an argument: -%s", name));
      // The next argument is taken even when it starts with a dash, so "-n -1" sets n to -1.
      value = args[++i];
    }
    if (!set(*f, *value, error)) return usageError(error);
  }
  return {};
}

std::string FlagSet::usage() const {
  std::string out = format("Usage of %s:\n", program_);
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    out += "  -" + f->name;
    if (f->kind == Kind::Int) out += " int";
    if (f->kind == Kind::String) out += " string";
    out += "\n    \t" + f->help + "\n";
  }
  return out;
}

}  // namespace fenwa::base
