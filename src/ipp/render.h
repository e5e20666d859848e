// Documents for driverless printers: the choice of format among those a printer accepts, and one-page
// documents made from a decoded picture in PNG, JPEG, PDF (8-bit gray image at its physical size) and
// Apple raster (URF). Pure computation. Every renderer composites the picture over white.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/image.h"

namespace fenwa::ipp {

struct PrinterAttributes;

// The first of image/png, image/urf, application/pdf, image/jpeg that the list holds (entries compared
// trimmed and lower-cased); empty when none.
std::string ChooseFormat(const std::vector<std::string>& supported);

// The document in format for the picture. The printer's default resolution (203 dpi when unknown) sizes
// PDF and URF pages; its urf-supported list picks gray or colour URF. attrs may be null.
base::Result<std::string> Render(std::string_view format, const platform::Image& img, const PrinterAttributes* attrs);

base::Result<std::string> renderPNG(const platform::Image& img);
base::Result<std::string> renderJPEG(const platform::Image& img);
base::Result<std::string> renderPDF(const platform::Image& img, int dpi);
base::Result<std::string> renderURF(const platform::Image& img, int dpi, bool gray);

// True when any urf-supported value, trimmed and upper-cased, begins with "W8".
bool urfHasGray(const std::vector<std::string>& urfSupported);
// Appends one row of pixels (bytesPerPixel bytes each) in URF's run encoding: a count byte (run length
// minus one, runs of at most 128 equal pixels) followed by the pixel.
void encodeURFLine(std::string& out, std::string_view row, int bytesPerPixel);

// The pixel composited over white, 8 bits per channel.
std::array<uint8_t, 3> rgbAt(const platform::Image& img, int x, int y);
// The same as one gray byte: (54 R + 183 G + 19 B) >> 8.
uint8_t grayAt(const platform::Image& img, int x, int y);

}  // namespace fenwa::ipp
