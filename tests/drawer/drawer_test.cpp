// Drawer kick sequences, hexadecimal input and output.
#include <gtest/gtest.h>

#include "drawer/drawer.h"

namespace fenwa::drawer {
namespace {

// The mode is matched regardless of letter case and surrounding spaces. "", "escpos", "esc/pos"
// and "Epson" pick the ESC/POS bytes, and "star", "StarLine" and "Star-Line" pick the Star bytes.
// Drawer 0 gives the same sequence as drawer 1 in both families.
TEST(Command, ChoosesTheSequence) {
  struct Case {
    std::string mode;
    int drawer;
    std::string hex;
  };
  const Case cases[] = {
      {"ESCPOS ", 0, "1B 70 30 37 79"},
      {"", 1, "1B 70 30 37 79"},
      {"esc/pos", 2, "1B 70 01 C8 C8 1B 1F 70 03 00"},
      {" Epson", 2, "1B 70 01 C8 C8 1B 1F 70 03 00"},
      {"star", 0, "1B 07 0B 37 07"},
      {"StarLine", 1, "1B 07 0B 37 07"},
      {"Star-Line", 2, "1A 1B 1F 70 03 00"},
  };
  for (const Case& c : cases) {
    auto bytes = Command(c.mode, c.drawer);
    ASSERT_TRUE(bytes) << c.mode << " " << bytes.error().message();
    EXPECT_EQ(Hex(*bytes), c.hex) << c.mode << " " << c.drawer;
  }
}

// Mode "zebra" with drawer 3 reports the drawer error rather than the unknown mode, so the drawer
// number is checked first. Together with the passing cases above, 0, 1 and 2 are accepted even
// though the message names only 1 and 2. The mode error quotes the text exactly as given, spaces
// included.
TEST(Command, ChecksTheDrawerBeforeTheMode) {
  struct Case {
    std::string mode;
    int drawer;
    std::string error;
  };
  const Case cases[] = {
      {"zebra", 3, "drawer must be 1 or 2, got 3"},
      {"escpos", -1, "drawer must be 1 or 2, got -1"},
      {" Zebra ", 1, "unknown drawer mode \" Zebra \" (use \"escpos\" or \"star\")"},
      {"star line", 2, "unknown drawer mode \"star line\" (use \"escpos\" or \"star\")"},
  };
  for (const Case& c : cases) {
    auto bytes = Command(c.mode, c.drawer);
    ASSERT_FALSE(bytes) << c.mode;
    EXPECT_EQ(bytes.error().message(), c.error);
  }
}

// Writing into the returned bytes and growing them must not change what a later call returns or
// the EscPosDrawer1 constant, so each call must hand back its own storage.
TEST(Command, EveryCallHandsOutAFreshCopy) {
  auto first = Command("escpos", 1);
  ASSERT_TRUE(first);
  (*first)[0] = 'X';
  first->push_back('Y');
  EXPECT_EQ(*Command("escpos", 1), std::string(EscPosDrawer1));
  EXPECT_EQ(Hex(EscPosDrawer1), "1B 70 30 37 79");
}

// The separators shown are comma, semicolon, space, tab, CR/LF and the UTF-8 no-break and em
// spaces. The prefix matches "0x" or "0X", and the digits may be in either case.
TEST(ParseHex, AcceptsPrefixesAndSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"0x1B,0x70;0x00 0x19\t0xFA", "1B 70 00 19 FA"},
      {"1b70", "1B 70"},
      {"0X1b\r\n0x70", "1B 70"},
      {"1b \xC2\xA0 70\xE2\x80\x83" "ff", "1B 70 FF"},  // pasted no-break and em spaces
      {"00x1", "01"},  // "0x" is removed wherever it stands
  };
  for (const auto& [text, want] : cases) {
    auto bytes = ParseHex(text);
    ASSERT_TRUE(bytes) << text << ": " << bytes.error().message();
    EXPECT_EQ(Hex(*bytes), want) << text;
  }
}

// The checks run in this order: nothing left after stripping, then an odd digit count, then
// per-byte decoding. "10x20" loses its "0x" and becomes "120", which has three digits and so is
// odd. A bad ASCII digit is reported lowercased with its code point, and a non-ASCII byte is
// reported in hex.
TEST(ParseHex, Failures) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "no hex bytes provided"},
      {" ,;, ;", "no hex bytes provided"},
      {"0x", "no hex bytes provided"},
      {"1B 7", "hex string has an odd number of digits"},
      {"10x20", "hex string has an odd number of digits"},
      {"1G", "invalid hex: invalid byte: U+0067 'g'"},
      {"zz11", "invalid hex: invalid byte: U+007A 'z'"},
      {"1b\xFF" "1", "invalid hex: invalid byte: 0xff"},
  };
  for (const auto& [text, want] : cases) {
    auto bytes = ParseHex(text);
    ASSERT_FALSE(bytes) << text;
    EXPECT_EQ(bytes.error().message(), want) << text;
  }
  // The "invalid hex: " message wraps the decoder's own error, which stays reachable as the cause.
  auto bad = ParseHex("1G");
  ASSERT_NE(bad.error().cause(), nullptr) << "the decoder's error stays attached";
}

// The output is uppercase two-digit pairs joined by single spaces, with no trailing space. Empty
// input gives an empty string. A NUL byte is kept, which is why the inputs are string_views with
// explicit lengths.
TEST(Hex, FormatsBytes) {
  EXPECT_EQ(Hex(std::string_view("\x1B\x70\x30\x37\x79", 5)), "1B 70 30 37 79");
  EXPECT_EQ(Hex(""), "");
  EXPECT_EQ(Hex(std::string_view("\x00\xff", 2)), "00 FF");
}

}  // namespace
}  // namespace fenwa::drawer
