// Cash-drawer kick sequences: the four fixed byte strings a receipt printer turns into a pulse on its
// drawer port, the choice among them by command set and drawer number, and hexadecimal text in and out
// for callers that send their own bytes. Bytes travel as std::string.
#pragma once
#include <string>
#include <string_view>

#include "base/error.h"

namespace fenwa::drawer {

// ESC p, pin 2 (selector '0'), 55 × 2 ms on, 121 × 2 ms off.
inline constexpr std::string_view EscPosDrawer1{"\x1B\x70\x30\x37\x79", 5};
// ESC p, pin 5 (selector 1), 200 units on and off, then 1B 1F 70 03 00.
inline constexpr std::string_view EscPosDrawer2{"\x1B\x70\x01\xC8\xC8\x1B\x1F\x70\x03\x00", 10};
// Star line mode kicks, sent as they stand.
inline constexpr std::string_view StarDrawer1{"\x1B\x07\x0B\x37\x07", 5};
inline constexpr std::string_view StarDrawer2{"\x1A\x1B\x1F\x70\x03\x00", 6};

// A fresh copy of the sequence for a command set ("", "escpos", "esc/pos", "epson"; "star", "starline",
// "star-line"; any case, surrounding blanks ignored) and drawer (0 counts as 1). The drawer number is
// checked before the mode.
base::Result<std::string> Command(std::string_view mode, int drawer);

// Bytes from hexadecimal text: "0x" prefixes, commas, semicolons and white space are ignored.
base::Result<std::string> ParseHex(std::string_view text);

// "1B 70 30": two upper-case digits a byte, single blanks between; empty for no bytes.
std::string Hex(std::string_view bytes);

}  // namespace fenwa::drawer
