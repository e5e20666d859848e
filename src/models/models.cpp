/*
 * Holds a fixed table of printer profiles, built once on first use, and hands out copies of its
 * rows. Match trims and lower-cases a name, then searches the table in two passes: specific
 * profiles first, then generic ones. Each pass picks the profile with the longest alias found
 * anywhere in the name. A resolution written in the name then replaces the copy's dpi. toJson
 * writes optional keys only when they differ from their defaults, Vendors lists the distinct
 * vendor strings, and modelSuggestion turns a possible match into one sentence for the operator.
 */
#include "models/models.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"

namespace fenwa::models {
namespace {

// Stock sizes shared by several profiles.
const Media k225x125{"2.25 x 1.25 in", 2.25, 1.25, "2.25x1.25"};
const Media k225x075{"2.25 x 0.75 in", 2.25, 0.75, "2.25x0.75"};
const Media k1x1{"1 x 1 in", 1, 1, "1x1"};
// An empty fourth field means the stock has no template token, so Media::toJson leaves rainSize
// out.
const Media k4x6{"4 x 6 in (shipping)", 4, 6, ""};
const Media k4x2{"4 x 2 in", 4, 2, ""};
const Media kBarbellTag{"Jewellery dumbbell / barbell tag", 2.2, 0.47, "dumbxbellD1up"};
const Media kDymoAddress{"30252 Address (1.125 x 3.5 in)", 1.125, 3.5, ""};
const Media kDymoMultipurpose{"30334 Multipurpose (2.25 x 1.25 in)", 2.25, 1.25, "2.25x1.25"};
const Media kDymoBarbell{"30299 Jewellery barbell (0.5 x 2.19 in)", 0.5, 2.19, "dumbxbellD1up"};
// A height of 0 marks continuous stock, and the width is the roll width in inches: 80 / 25.4 ≈
// 3.15 and 58 / 25.4 ≈ 2.28.
const Media kRoll80{"80 mm roll", 3.15, 0, ""};
const Media kRoll58{"58 mm roll", 2.28, 0, ""};

// Builds a profile row; drawerMode implies drawer, a port implies network.
Profile row(std::string key, std::string vendor, std::string model, Kind kind, Language language, int dpi,
            std::vector<int> dpiOptions, double maxMediaWidthIn, double printWidthIn, int defaultDarkness,
            std::string drawerMode, int rawPort, bool discontinued, bool generic, std::vector<std::string> aliases,
            std::vector<Media> media, std::string notes) {
  Profile p;
  p.key = std::move(key);
  p.vendor = std::move(vendor);
  p.model = std::move(model);
  p.kind = std::move(kind);
  p.language = std::move(language);
  p.dpi = dpi;
  p.dpiOptions = std::move(dpiOptions);
  p.maxMediaWidthIn = maxMediaWidthIn;
  p.printWidthIn = printWidthIn;
  p.defaultDarkness = defaultDarkness;
  p.media = std::move(media);
  // drawer is read before drawerMode is moved from, because the moved-from parameter no longer
  // reliably holds the text.
  p.drawer = !drawerMode.empty();
  p.drawerMode = std::move(drawerMode);
  // network depends only on the port: a row given 9100 or 631 is networked, and a row given 0 is
  // not and writes no rawPort key.
  p.network = rawPort != 0;
  p.rawPort = rawPort;
  p.discontinued = discontinued;
  p.aliases = std::move(aliases);
  p.notes = std::move(notes);
  p.generic = generic;
  return p;
}

// The function-local static is built on the first call and never changed afterwards. Its rows
// therefore keep their addresses for the life of the program, which lets matchIn keep a pointer to
// its best row across the loop.
const std::vector<Profile>& library() {
  static const std::vector<Profile> profiles = {
      row("zebra-zd410", "Zebra", "ZD410", "label", "zpl", 203, {203, 300}, 2.36, 2.2, 15, "", 9100, false, false,
          {"zd410", "zd 410"}, {k225x125, k225x075, k1x1, kBarbellTag},
          "2-inch head: artwork wider than 2.2in is clipped. Sold in 203 and 300 dpi \u2014 the driver name usually "
          "says which, and the wrong one halves or doubles every label."),
      row("zebra-zd420", "Zebra", "ZD420 / ZD421", "label", "zpl", 203, {203, 300}, 4.65, 4.09, 15, "", 9100, false,
          false, {"zd420", "zd421", "zd 420", "zd 421"}, {k225x125, k4x6, k4x2, k225x075},
          "4-inch head. Media is centred under it, so a 2.25in label needs a left offset or it prints off the edge."),
      row("zebra-zd620", "Zebra", "ZD620 / ZD621", "label", "zpl", 203, {203, 300}, 4.65, 4.09, 15, "", 9100, false,
          false, {"zd620", "zd621", "zd 620", "zd 621"}, {k225x125, k4x6, k4x2}, ""),
      row("zebra-gk420", "Zebra", "GK420d / GX420", "label", "zpl", 203, {}, 4.25, 4.09, 10, "", 9100, true, false,
          {"gk420", "gx420"}, {k225x125, k4x6, k225x075},
          "Discontinued but still common on tills. 203 dpi only. Older firmware ignores ~SD above 20."),
      row("zebra-gc420", "Zebra", "GC420", "label", "zpl", 203, {}, 4.25, 4.09, 10, "", 9100, true, false, {"gc420"},
          {k225x125, k225x075}, ""),
      row("zebra-lp2844", "Zebra", "LP2844 / TLP2844", "label", "epl", 203, {}, 4.4, 4.09, 0, "", 0, true, false,
          {"lp2844", "tlp2844", "lp 2844"}, {k225x125, k4x6},
          "Speaks EPL, not ZPL \u2014 a ZPL job prints as literal text or nothing at all. Over twenty years old; "
          "replacement is the honest fix."),
      row("dymo-labelwriter-450", "Dymo", "LabelWriter 450 / 450 Turbo", "label", "driver", 300, {}, 2.44, 2.25, 0, "",
          0, false, false, {"labelwriter 450", "lw450"},
          {kDymoAddress, {"30336 Multipurpose (1 x 2.125 in)", 1, 2.125, ""}, kDymoMultipurpose, kDymoBarbell},
          "No command language worth using \u2014 print a rendered page through the Dymo driver. The driver's own "
          "paper size must match the loaded roll or every label shifts."),
      row("dymo-labelwriter-550", "Dymo", "LabelWriter 550 / 550 Turbo", "label", "driver", 300, {}, 2.44, 2.25, 0, "",
          0, false, false, {"labelwriter 550", "lw550"}, {kDymoAddress, kDymoMultipurpose, kDymoBarbell},
          "Only accepts genuine Dymo rolls \u2014 a third-party roll reports as no media at all, which looks exactly "
          "like a broken printer."),
      row("dymo-labelwriter-4xl", "Dymo", "LabelWriter 4XL / 5XL", "label", "driver", 300, {}, 4.53, 4.16, 0, "", 0,
          false, false, {"labelwriter 4xl", "labelwriter 5xl", "lw4xl", "lw5xl"}, {k4x6, k4x2},
          "Wide-format Dymo, normally shipping labels."),
      row("godex-g500", "Godex", "G500", "label", "ezpl", 203, {203, 300}, 4.64, 4.25, 10, "", 9100, false, false,
          {"godex", "g500", "ez dt", "ezpl"},
          {kBarbellTag, {"Jewellery dumbbell, 2-up", 2.2, 0.47, "dumbxbellD"},
           {"Jewellery long-tail tag", 2.2, 0.5, "longxtail"}, k225x075, k1x1},
          "Speaks EZPL, which takes most of the ZPL a price label needs. Overwhelmingly a jewellery printer: expect "
          "barbell and long-tail tags, not 4x6 stock."),
      row("rollo-wireless", "Rollo", "Wireless (X1040 / Wireless Go)", "label", "ipp", 203, {}, 4.33, 4.1, 0, "", 631,
          false, false, {"rollo"}, {k4x6, k4x2, k225x125},
          "AirPrint/IPP, not ZPL \u2014 raw ZPL on 9100 is accepted and silently discarded. It scales artwork UP to "
          "the full 4.1in head and centres it, so a narrower label must be padded with white margins to print at "
          "its true size."),
      row("rollo-usb", "Rollo", "USB (X1038)", "label", "driver", 203, {}, 4.33, 4.1, 0, "", 0, false, false,
          {"rollo x1038", "rollo usb"}, {k4x6, k4x2},
          "Driver-rendered over USB. Set the driver's paper size to the loaded stock."),
      row("brother-ql", "Brother", "QL series (QL-700 / 800 / 810W / 1110NWB)", "label", "raster", 300, {}, 2.44,
          2.28, 0, "", 9100, false, false, {"brother ql", "ql-700", "ql-800", "ql-810", "ql-1110"},
          {{"DK-1201 Address (1.14 x 3.5 in)", 1.14, 3.5, ""},
           {"DK-1204 Multipurpose (0.66 x 2.1 in)", 0.66, 2.1, ""},
           {"DK-2205 Continuous (2.4 in wide)", 2.4, 0, ""}},
          "Vendor raster protocol; the printer reports its loaded media and refuses anything else, so the media in "
          "the job must match the cassette exactly."),
      row("star-tsp100", "Star Micronics", "TSP100 / TSP143 (III, IIILAN, IIIU, IIIBI)", "receipt", "driver", 203, {},
          3.15, 2.83, 0, "star", 9100, false, false, {"tsp100", "tsp143", "tsp 100", "tsp 143", "futureprnt"},
          {kRoll80, kRoll58},
          "The most support-expensive device in the estate. It is a driver printer, not a command-language one: "
          "print a rendered page. The III ships in USB, LAN and Bluetooth variants that each configure "
          "differently, and the drawer takes the Star kick signal rather than ESC/POS."),
      row("star-tsp650", "Star Micronics", "TSP650II / TSP700II / TSP800II", "receipt", "escpos", 203, {}, 3.15, 2.83,
          0, "star", 9100, false, false, {"tsp650", "tsp654", "tsp700", "tsp800"}, {kRoll80}, ""),
      row("star-mpop", "Star Micronics", "mPOP / mC-Print2 / mC-Print3", "receipt", "escpos", 203, {}, 2.28, 2.05, 0,
          "star", 9100, false, false, {"mpop", "mc-print", "mcprint"}, {kRoll58},
          "The mPOP has the drawer built into the printer body rather than on a kick port."),
      row("epson-tm-t88", "Epson", "TM-T88 series", "receipt", "escpos", 203, {}, 3.15, 2.83, 0, "escpos", 9100, false,
          false, {"tm-t88", "tmt88"}, {kRoll80}, ""),
      row("epson-tm-t20", "Epson", "TM-T20 / TM-T82", "receipt", "escpos", 203, {}, 3.15, 2.83, 0, "escpos", 9100,
          false, false, {"tm-t20", "tm-t82", "tmt20"}, {kRoll80, kRoll58}, ""),
      row("epson-tm-m30", "Epson", "TM-m30 / TM-m10", "receipt", "escpos", 203, {}, 3.15, 2.83, 0, "escpos", 9100,
          false, false, {"tm-m30", "tm-m10", "tmm30"}, {kRoll80}, ""),
      row("epson-tm-l90", "Epson", "TM-L90", "label", "escpos", 203, {}, 4.09, 3.11, 0, "", 9100, false, false,
          {"tm-l90"}, {k225x125}, "A receipt engine sold as a label printer \u2014 it takes ESC/POS, not ZPL."),
      row("bixolon-srp", "Bixolon", "SRP series", "receipt", "escpos", 203, {}, 3.15, 2.83, 0, "escpos", 9100, false,
          false, {"bixolon", "srp-3", "srp-2"}, {kRoll80}, ""),
      row("citizen-ct-s", "Citizen", "CT-S series", "receipt", "escpos", 203, {}, 3.15, 2.83, 0, "escpos", 9100, false,
          false, {"citizen", "ct-s"}, {kRoll80}, ""),
      row("generic-escpos", "Generic", "ESC/POS receipt printer", "receipt", "escpos", 203, {}, 3.15, 2.83, 0,
          "escpos", 9100, false, true, {"rongta", "munbyn", "pos-80", "pos80", "xprinter"}, {kRoll80, kRoll58},
          "Unbranded thermal receipt printers almost always take ESC/POS on port 9100 with the standard drawer "
          "kick."),
      row("generic-zpl", "Generic", "ZPL-compatible label printer", "label", "zpl", 203, {203, 300, 600}, 4.65, 4.09,
          15, "", 9100, false, true, {"tsc ", "zebra", "zdesigner", "zpl"}, {k225x125, k4x6},
          "Fallback for a printer that answers ZPL but is not a model we recognise."),
  };
  // Returns a reference, so nothing is copied here; All and matchIn decide when to copy.
  return profiles;
}

}  // namespace

// The name and both dimensions are always written, including a 0 height for a roll; rainSize is
// written only when a token is set.
base::json::Ordered Media::toJson() const {
  base::json::Ordered j;
  j["name"] = name;
  j["widthIn"] = widthIn;
  j["heightIn"] = heightIn;
  if (!rainSize.empty()) j["rainSize"] = rainSize;
  return j;
}

// Writes key, vendor, model, kind, language, dpi and both widths every time. Every other key
// appears only when it is not empty, zero or false, so a reader must treat a missing key as that
// default.
base::json::Ordered Profile::toJson() const {
  base::json::Ordered j;
  j["key"] = key;
  j["vendor"] = vendor;
  j["model"] = model;
  j["kind"] = kind;
  j["language"] = language;
  j["dpi"] = dpi;
  if (!dpiOptions.empty()) j["dpiOptions"] = dpiOptions;
  j["maxMediaWidthIn"] = maxMediaWidthIn;
  j["printWidthIn"] = printWidthIn;
  if (defaultDarkness != 0) j["defaultDarkness"] = defaultDarkness;
  if (!media.empty()) {
    // Built as an explicit JSON array so that each Media goes through its own toJson and keeps the
    // same optional-key rules.
    base::json::Ordered list = base::json::Ordered::array();
    for (const Media& m : media) list.push_back(m.toJson());
    j["media"] = std::move(list);
  }
  if (drawer) j["drawer"] = true;
  if (!drawerMode.empty()) j["drawerMode"] = drawerMode;
  if (network) j["network"] = true;
  if (rawPort != 0) j["rawPort"] = rawPort;
  if (discontinued) j["discontinued"] = true;
  if (!aliases.empty()) j["aliases"] = aliases;
  if (!notes.empty()) j["notes"] = notes;
  if (generic) j["generic"] = true;
  return j;
}

// Returns by value, so each call copies every profile together with its media lists, aliases and
// notes.
std::vector<Profile> All() { return library(); }

// Aliases are plain substrings of the lower-cased name, so they can match inside longer words. The
// trailing space in an alias such as "tsc " means it matches only where a space follows. For
// example, "zdesigner gk420d" gives "gk420" (length 5) in the specific pass.
std::optional<Profile> matchIn(std::string_view lowerName, bool generic) {
  const Profile* best = nullptr;
  size_t bestLen = 0;
  for (const Profile& p : library()) {
    // Profiles in the other group are skipped entirely, so one pass never mixes specific and
    // generic rows.
    if (p.generic != generic) continue;
    for (const std::string& alias : p.aliases) {
      // Only a strictly longer alias replaces the current best, so ties go to library order.
      if (alias.size() > bestLen && lowerName.find(alias) != std::string_view::npos) {
        best = &p;
        bestLen = alias.size();
      }
    }
  }
  if (best == nullptr) return std::nullopt;
  // Returns a copy of the row, so the caller may overwrite fields such as dpi without changing the
  // shared table.
  return *best;
}

std::optional<Profile> Match(std::string_view name) {
  // Aliases are stored in lower case, so the name is lower-cased before any substring search.
  const std::string lower = base::toLowerASCII(base::trimSpace(name));
  // A blank name stops here before either pass runs.
  if (lower.empty()) return std::nullopt;
  std::optional<Profile> found = matchIn(lower, false);
  // The generic group is tried only after the specific pass fails. A broad alias such as "zebra"
  // therefore decides only when no model alias appears in the name.
  if (!found) found = matchIn(lower, true);
  if (!found) return std::nullopt;
  // Only 203, 300 or 600 replaces the default; 0 leaves it as it is. dpiOptions is not consulted.
  // For example, "ZDesigner ZD420-300dpi" matches alias "zd420", and its dpi becomes 300 instead
  // of 203.
  if (const int dpi = dpiFromName(lower); dpi != 0) found->dpi = dpi;
  return found;
}

// Reads only the first "dpi". It steps back over spaces before it, then reads the run of digits
// that ends there. Examples: "zd420 300 dpi" gives 300, "gk420 203dpi" gives 203, "dpi 300" gives
// 0, "x-dpi" gives 0, and "1200dpi" gives 0 because 1200 is not an accepted value.
int dpiFromName(std::string_view lowerName) {
  const size_t at = lowerName.find("dpi");
  // A "dpi" at position 0 has no text before it that could hold a number.
  if (at == std::string_view::npos || at == 0) return 0;
  size_t end = at;
  while (end > 0 && lowerName[end - 1] == ' ') --end;
  size_t start = end;
  while (start > 0 && lowerName[start - 1] >= '0' && lowerName[start - 1] <= '9') --start;
  // No digit sits directly before the spaces, so the name states no resolution.
  if (start == end) return 0;
  int value = 0;
  for (size_t i = start; i < end; ++i) {
    value = value * 10 + (lowerName[i] - '0');
    // The check stops a long digit run before it can overflow int. Any value past 2400 would be
    // rejected by the final test anyway.
    if (value > 2400) return 0;
  }
  return (value == 203 || value == 300 || value == 600) ? value : 0;
}

// Duplicates are removed with a linear search while keeping table order. The sort that follows is
// byte-wise, so upper-case letters sort before lower-case ones.
std::vector<std::string> Vendors() {
  std::vector<std::string> out;
  for (const Profile& p : library()) {
    if (std::find(out.begin(), out.end(), p.vendor) == out.end()) out.push_back(p.vendor);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string modelSuggestion(const std::optional<Profile>& profile) {
  if (!profile) {
    return "This printer is not in the model library. Set the label size and resolution by hand, then print the "
           "alignment test.";
  }
  const Profile& p = *profile;
  // Uses p.dpi, which after Match may be the resolution read from the name. Example: a 300 dpi row
  // with printWidthIn 2.25 and language "driver" gives ": 300 dpi, prints up to 2.25 in wide,
  // speaks driver.".
  std::string s = base::format("%s %s: %d dpi, prints up to %.2f in wide, speaks %s.", p.vendor, p.model, p.dpi,
                               p.printWidthIn, p.language);
  if (p.discontinued) s += " This model is discontinued but still supported.";
  // The notes are appended after a single space, so a row with empty notes yields only the summary
  // sentence.
  if (!p.notes.empty()) {
    s += ' ';
    s += p.notes;
  }
  return s;
}

}  // namespace fenwa::models
