// The built-in test label: a ZPL document for printers that speak ZPL and a black-and-white picture
// for driverless printers, both showing the product name with "OK", the time of printing and the
// version.
#pragma once
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "platform/image.h"
#include "printer/font7x13.h"

namespace fenwa::printer {

// The local time as "2006-01-02 15:04:05 MST" (date, time and the zone's abbreviation).
std::string labelTimestamp(base::TimePoint t);

// The ZPL test label for the time t.
std::string TestLabel(base::TimePoint t);

// The test picture: dpi (203 when 0 or less), widthDots (2 x dpi when 0 or less) and heightDots (dpi
// when 0 or less). Every pixel is opaque black or opaque white.
platform::Image TestLabelImage(base::TimePoint t, int dpi, int widthDots, int heightDots);

// Draws lines with the 7x13 font enlarged scale times into picture (width x height), starting at a
// left margin of max(4, width/20) and a top margin of height/5; pixels outside the picture are dropped.
void drawScaledText(GrayPicture& picture, const std::vector<std::string>& lines, int width, int height,
                    int scale);

}  // namespace fenwa::printer
