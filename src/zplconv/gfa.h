// The ZPL ^GFA graphic-field encoder: 1 bit per pixel (1 = black), rows packed most significant bit
// first, written as upper-case hexadecimal, plain (one line per row) or in Zebra's compressed ASCII
// (repeat counts for runs of a digit, ":" for a row equal to the one before).
#pragma once
#include <string>
#include <string_view>

#include "zplconv/raster.h"

namespace fenwa::zplconv {

enum class Encoding { Plain, CompressedASCII };

// "a", "ascii" and "plain" (any letter case, blanks trimmed) select plain data; anything else
// compressed.
Encoding encodingFor(std::string_view encoding);

// A colour pixel is black when its 16-bit grey value is below 0x7FFF.
std::string encodeGraphicField(const NRGBA& img, Encoding enc);
std::string encodeGraphicField(const Gray& img, Encoding enc);

// The compressed-ASCII form of one row of hexadecimal digits.
std::string compressRow(std::string_view hex);

}  // namespace fenwa::zplconv
