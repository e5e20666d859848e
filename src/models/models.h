// The built-in printer model library: 24 fixed profiles (resolution, stock and print widths, command
// language, usual stock sizes, cash-drawer and network facts, support notes) and the matcher that turns
// any text naming a printer into one of them. Nothing here changes at run time; every profile handed
// out is a copy the caller may change.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace fenwa::models {

// "label" or "receipt".
using Kind = std::string;
// What the printer must be sent: "zpl", "epl", "ezpl", "escpos", "ipp", "raster" or "driver".
using Language = std::string;

// One stock size. heightIn is 0 for a continuous roll; rainSize is the Rain label-template token.
struct Media {
  std::string name;
  double widthIn = 0;
  double heightIn = 0;
  std::string rainSize;

  base::json::Ordered toJson() const;
};

struct Profile {
  std::string key;
  std::string vendor;
  std::string model;
  Kind kind;
  Language language;
  int dpi = 0;
  std::vector<int> dpiOptions;
  double maxMediaWidthIn = 0;
  double printWidthIn = 0;
  int defaultDarkness = 0;
  std::vector<Media> media;
  bool drawer = false;
  std::string drawerMode;  // "escpos" or "star"
  bool network = false;
  int rawPort = 0;
  bool discontinued = false;
  std::vector<std::string> aliases;  // lower-case fragments that identify the model inside a name
  std::string notes;
  bool generic = false;  // used only when no specific profile matches

  base::json::Ordered toJson() const;
};

// A copy of the whole library, in library order.
std::vector<Profile> All();

// The best profile for a printer name (driver name, IPP make-and-model, ~HI reply...): specific
// profiles first, then the generic ones; the longest alias found in the name wins. A resolution named
// in the text ("300dpi") replaces the profile's default. None for a blank name or no match.
std::optional<Profile> Match(std::string_view name);

// The distinct vendors, in ascending byte order.
std::vector<std::string> Vendors();

// The best profile among those whose generic flag equals generic, for an already lower-cased name.
std::optional<Profile> matchIn(std::string_view lowerName, bool generic);

// 203, 300 or 600 when the lower-cased name states that resolution before its first "dpi"; else 0.
int dpiFromName(std::string_view lowerName);

// One operator-facing sentence about a profile, or the not-in-library text when there is none.
std::string modelSuggestion(const std::optional<Profile>& profile);

}  // namespace fenwa::models
