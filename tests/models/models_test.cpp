// The model library: its order, the JSON form of a profile, the matcher and the suggestion text.
#include <gtest/gtest.h>

#include "base/json.h"
#include "models/models.h"

namespace fenwa::models {
namespace {

// All() fixes the library order, which also settles ties in Match; Vendors() is the sorted list of
// distinct vendor names.
TEST(Library, HoldsTheTwentyFourProfilesInOrder) {
  std::vector<std::string> keys;
  for (const Profile& p : All()) keys.push_back(p.key);
  const std::vector<std::string> want = {
      "zebra-zd410",  "zebra-zd420",    "zebra-zd620",     "zebra-gk420",      "zebra-gc420",
      "zebra-lp2844", "dymo-labelwriter-450", "dymo-labelwriter-550", "dymo-labelwriter-4xl", "godex-g500",
      "rollo-wireless", "rollo-usb",    "brother-ql",      "star-tsp100",      "star-tsp650",
      "star-mpop",    "epson-tm-t88",   "epson-tm-t20",    "epson-tm-m30",     "epson-tm-l90",
      "bixolon-srp",  "citizen-ct-s",   "generic-escpos",  "generic-zpl"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(Vendors(), (std::vector<std::string>{"Bixolon", "Brother", "Citizen", "Dymo", "Epson", "Generic", "Godex",
                                                 "Rollo", "Star Micronics", "Zebra"}));
}

// Throws when a key is missing, so a renamed or removed profile fails the test loudly.
const Profile& byKey(const std::vector<Profile>& all, std::string_view key) {
  for (const Profile& p : all) {
    if (p.key == key) return p;
  }
  throw std::runtime_error("no profile " + std::string(key));
}

TEST(Library, ProfileJSONKeepsFieldOrderAndOmitsEmptyFields) {
  // Kept in a local, because byKey returns a reference into this vector.
  const auto all = All();
  EXPECT_EQ(base::json::encode(byKey(all, "zebra-zd410").toJson()),
            R"j({"key":"zebra-zd410","vendor":"Zebra","model":"ZD410","kind":"label","language":"zpl","dpi":203,)j"
            R"j("dpiOptions":[203,300],"maxMediaWidthIn":2.36,"printWidthIn":2.2,"defaultDarkness":15,"media":[)j"
            R"j({"name":"2.25 x 1.25 in","widthIn":2.25,"heightIn":1.25,"rainSize":"2.25x1.25"},)j"
            R"j({"name":"2.25 x 0.75 in","widthIn":2.25,"heightIn":0.75,"rainSize":"2.25x0.75"},)j"
            R"j({"name":"1 x 1 in","widthIn":1,"heightIn":1,"rainSize":"1x1"},)j"
            R"j({"name":"Jewellery dumbbell / barbell tag","widthIn":2.2,"heightIn":0.47,"rainSize":"dumbxbellD1up"}],)j"
            R"j("network":true,"rawPort":9100,"aliases":["zd410","zd 410"],)j"
            "\"notes\":\"2-inch head: artwork wider than 2.2in is clipped. Sold in 203 and 300 dpi \xE2\x80\x94 the "
            "driver name usually says which, and the wrong one halves or doubles every label.\"}");
  // No darkness, drawer, network or port; discontinued; a stock size without a Rain token.
  EXPECT_EQ(base::json::encode(byKey(all, "zebra-lp2844").toJson()),
            R"j({"key":"zebra-lp2844","vendor":"Zebra","model":"LP2844 / TLP2844","kind":"label","language":"epl",)j"
            R"j("dpi":203,"maxMediaWidthIn":4.4,"printWidthIn":4.09,"media":[)j"
            R"j({"name":"2.25 x 1.25 in","widthIn":2.25,"heightIn":1.25,"rainSize":"2.25x1.25"},)j"
            R"j({"name":"4 x 6 in (shipping)","widthIn":4,"heightIn":6}],"discontinued":true,)j"
            R"j("aliases":["lp2844","tlp2844","lp 2844"],)j"
            "\"notes\":\"Speaks EPL, not ZPL \xE2\x80\x94 a ZPL job prints as literal text or nothing at all. Over "
            "twenty years old; replacement is the honest fix.\"}");
  // A drawer and a generic flag; no notes.
  const std::string escpos = base::json::encode(byKey(all, "generic-escpos").toJson());
  // The drawer fields come before network and rawPort in the JSON.
  EXPECT_NE(escpos.find(R"j("drawer":true,"drawerMode":"escpos","network":true,"rawPort":9100,)j"), std::string::npos);
  EXPECT_NE(escpos.find(R"j(,"generic":true})j"), std::string::npos);
  // Empty notes are left out rather than written as "".
  EXPECT_EQ(base::json::encode(byKey(all, "epson-tm-t88").toJson()).find("notes"), std::string::npos);
  // This model listens on 631, not on the 9100 seen elsewhere.
  EXPECT_EQ(byKey(all, "rollo-wireless").rawPort, 631);
}

// Names are trimmed, and the longest alias found wins. A resolution in the name replaces the
// profile's dpi only when it is 203, 300 or 600; otherwise the profile's own 203 stays.
TEST(Match, NamesGiveProfilesAndResolutions) {
  struct Case {
    std::string name;
    std::string key;  // "" for no match
    int dpi = 0;
  };
  const Case cases[] = {
      {"ZDesigner ZD410-300dpi ZPL", "zebra-zd410", 300},
      {"Rollo X1038", "rollo-usb", 203},            // "rollo x1038" is longer than "rollo"
      {"Rollo Wireless Printer", "rollo-wireless", 203},
      {"MUNBYN ITPP047", "generic-escpos", 203},
      {"ZDesigner GK420d", "zebra-gk420", 203},     // specific before the generic "zdesigner"
      {"HP LaserJet", "", 0},
      {"TSC TE200", "generic-zpl", 203},            // the alias "tsc " carries its blank
      {"TSC", "", 0},
      {"  TSC  ", "", 0},                           // trimmed before matching
      {"Brother QL-810W 600dpi", "brother-ql", 600},  // not among dpiOptions, still taken
      {"Brother QL-810W 300 dpi", "brother-ql", 300},
      {"Zebra ZT230-200dpi", "generic-zpl", 203},   // 200 is no recognised resolution
      {"Star TSP143IIIU", "star-tsp100", 203},
      {"EPSON TM-m30II", "epson-tm-m30", 203},
      {"Generic / Text Only zpl", "generic-zpl", 203},
      {"", "", 0},
      {" \t ", "", 0},
  };
  for (const Case& c : cases) {
    const std::optional<Profile> p = Match(c.name);
    if (c.key.empty()) {
      EXPECT_FALSE(p.has_value()) << c.name << " matched " << p->key;
      continue;
    }
    ASSERT_TRUE(p.has_value()) << c.name;
    EXPECT_EQ(p->key, c.key) << c.name;
    EXPECT_EQ(p->dpi, c.dpi) << c.name;
  }
  EXPECT_EQ(Match("Star TSP143IIIU")->drawerMode, "star");
}

TEST(Match, TiesGoToLibraryOrderAndLongerAliasesWin) {
  // "zd410" and "zd420" are the same length; the first met in library order stays.
  EXPECT_EQ(matchIn("zd420 zd410", false)->key, "zebra-zd410");
  // "labelwriter 450" (15) beats "lw550" (5) whatever their order in the name.
  EXPECT_EQ(matchIn("lw550 labelwriter 450", false)->key, "dymo-labelwriter-450");
  // The second argument lets generic profiles match; without it, a bare vendor name finds nothing.
  EXPECT_FALSE(matchIn("zebra", false).has_value()) << "only generic profiles carry \"zebra\"";
  EXPECT_EQ(matchIn("zebra", true)->key, "generic-zpl");
}

TEST(Match, HandsOutCopies) {
  // Match hands out a copy: changing the first result, even after its override to 300 dpi, leaves
  // the library's profile at 203 dpi with its four media sizes.
  std::optional<Profile> first = Match("ZD410-300dpi");
  ASSERT_TRUE(first);
  first->notes = "changed";
  first->media.clear();
  const std::optional<Profile> again = Match("ZD410");
  EXPECT_EQ(again->dpi, 203) << "the 300 dpi override stayed in the copy";
  EXPECT_EQ(again->media.size(), 4u);
  EXPECT_NE(again->notes, "changed");
}

// A number counts only if it sits in the digits directly before the first "dpi", with spaces but
// not tabs allowed between, and only 203, 300 or 600 are accepted. Leading zeros are fine, and a
// digit run too long to fit gives 0.
TEST(DpiFromName, OnlyTheFirstDpiAndOnlyKnownValues) {
  const std::pair<std::string, int> cases[] = {
      {"zd410-203dpi", 203}, {"x 300 dpi", 300},   {"600dpi", 600},     {"x 300   dpi", 300},
      {"200dpi", 0},         {"dpi300", 0},        {"1200 dpi", 0},     {"x 300\tdpi", 0},
      {"300dpi 600dpi", 300}, {"abc dpi 300dpi", 0}, {"99999999999999999999300dpi", 0}, {"dpi", 0},
      {"0300dpi", 300},      {"", 0},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(dpiFromName(name), want) << name;
}

TEST(Suggestion, SentencesForProfilesAndForNone) {
  const auto all = All();
  // The sentence gives model, dpi, print width and language; gc420 then adds the discontinued
  // sentence.
  EXPECT_EQ(modelSuggestion(byKey(all, "zebra-gc420")),
            "Zebra GC420: 203 dpi, prints up to 4.09 in wide, speaks zpl. This model is discontinued but still "
            "supported.");
  EXPECT_EQ(modelSuggestion(Match("Zebra ZT230-200dpi")),
            "Generic ZPL-compatible label printer: 203 dpi, prints up to 4.09 in wide, speaks zpl. Fallback for a "
            "printer that answers ZPL but is not a model we recognise.");
  // The 300 dpi comes from the name, and the 2.2 in print width is written with two decimals.
  EXPECT_EQ(modelSuggestion(Match("ZD410 300dpi")).substr(0, 58),
            "Zebra ZD410: 300 dpi, prints up to 2.20 in wide, speaks zp");
  // With no profile, a fixed sentence tells the operator to set the size and resolution by hand.
  EXPECT_EQ(modelSuggestion(std::nullopt),
            "This printer is not in the model library. Set the label size and resolution by hand, then print the "
            "alignment test.");
}

}  // namespace
}  // namespace fenwa::models
