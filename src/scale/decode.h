// Scale frame decoders: bytes in, a Reading out. Text lines ("ascii"), the NCI/SCP status reply
// ("nci"), the Mettler Toledo continuous frame ("toledo") and the USB HID POS scale data report ("hid").
// Each is a pure function that accepts any bytes; it either finds a usable weight, recognises its format
// but finds only a state (ok false, the reading says which), or says the bytes are not its format.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scale/scale.h"

namespace fenwa::scale {

struct Decoded {
  std::optional<Reading> reading;  // none: not this format
  bool ok = false;                 // true: a usable weight
};

using DecodeFunc = Decoded (*)(std::string_view bytes);

// A serial decoder registered under its protocol name.
struct decoder {
  std::string_view name;
  DecodeFunc decode;
};

// The serial decoders in the order they are tried: "toledo", "nci", "ascii".
const std::vector<decoder>& serialDecoders();

Decoded decodeASCII(std::string_view bytes);
Decoded decodeNCI(std::string_view bytes);
Decoded decodeToledo(std::string_view bytes);
// One Toledo frame; bytes begin with STX.
Decoded decodeToledoFrame(std::string_view bytes);
Decoded decodeHIDReport(std::string_view report);

// The terminated lines of bytes (up to the last CR, LF or ETX), split at CR, LF, STX and ETX, trimmed,
// empty ones dropped.
std::vector<std::string> completeLines(std::string_view bytes);

// One text line: its weight (a "2 lb 3.2 oz" or "1 kg 250 g" split weight added up), or a state word
// without a number.
Decoded parseASCIILine(std::string_view line);

// One number found in a text line, with its sign and unit, and the byte range of the whole match.
struct weightPair {
  double value = 0;
  Unit unit;
  size_t start = 0;
  size_t end = 0;
};

// Every signed number with an optional unit word in a line, left to right, case-insensitive; pairs
// without a unit take the unit of the first pair that has one.
std::vector<weightPair> weightPairs(std::string_view line);

// Reads the status words of a line (ignoring the used pairs' text): status, stability and net.
void applyLineStatus(Reading& r, std::string_view line, const std::vector<weightPair>& used);

}  // namespace fenwa::scale
