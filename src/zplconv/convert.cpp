/*
 * Turns an encoded image into a one-label ZPL program. Options are normalised and the image is
 * decoded and flattened, then optionally scaled to a dot width. It is made black and white by
 * dithering or a threshold and written as a ^GFA graphic field. Convert wraps that field in label
 * start, field origin, print quantity and label end commands.
 */
#include <algorithm>

#include "base/gofmt.h"
#include "zplconv/gfa.h"
#include "zplconv/raster.h"
#include "zplconv/zplconv.h"

namespace fenwa::zplconv {

void Options::normalize() {
  if (encoding.empty()) encoding = "acs";
  // Zero means unset and becomes the middle value 50; anything else is clamped, so 150 becomes
  // 100.
  if (threshold == 0) threshold = 50;
  threshold = std::clamp(threshold, 1, 100);
  if (copies < 1) copies = 1;
}

base::json::Ordered Options::toJson() const {
  base::json::Ordered j;
  j["encoding"] = encoding;
  j["threshold"] = threshold;
  j["dither"] = dither;
  j["widthDots"] = widthDots;
  j["x"] = x;
  j["y"] = y;
  j["copies"] = copies;
  return j;
}

void decodeFields(base::json::ObjectDecoder& d, Options& o) {
  d.field("encoding", o.encoding);
  d.field("threshold", o.threshold);
  d.field("dither", o.dither);
  d.field("widthDots", o.widthDots);
  d.field("x", o.x);
  d.field("y", o.y);
  d.field("copies", o.copies);
}

base::Result<platform::DecodedImage> DecodeImage(std::string_view bytes) {
  auto decoded = platform::decodeImage(bytes);
  if (!decoded) return base::fail(base::errorf("decode image: %w", decoded.error()));
  return decoded;
}

base::Result<std::string> GraphicField(std::string_view bytes, std::string_view encoding, int threshold, bool dither,
                                       int widthDots) {
  // Repeats normalize's threshold rule because GraphicField may be called without Options.
  if (threshold == 0) threshold = 50;
  threshold = std::clamp(threshold, 1, 100);

  auto decoded = DecodeImage(bytes);
  if (!decoded) return base::fail(decoded.error());
  NRGBA picture = flatten(decoded->image);
  decoded->image = {};  // the 16-bit picture is no longer needed

  if (widthDots > 0 && widthDots != picture.width && !picture.empty()) {
    // A width far beyond any printer would make a picture that cannot be held in memory.
    const int height = scaledHeight(picture.width, picture.height, widthDots);
    // Computed in 64 bits, so a huge widthDots cannot overflow before the size check.
    if (static_cast<uint64_t>(widthDots) * static_cast<uint64_t>(height) > platform::kMaxImagePixels) {
      return base::fail(base::errorf("scaled picture of %dx%d dots is too large", widthDots, height));
    }
    picture = resizeNRGBA(picture, widthDots);
  }

  const Encoding enc = encodingFor(encoding.empty() ? std::string_view("acs") : encoding);
  // Dithering takes precedence over threshold; a threshold of 50 skips thresholdImage because
  // encodeGraphicField already cuts at half scale.
  if (dither) return encodeGraphicField(ditherFloydSteinberg(picture), enc);
  if (threshold == 50) return encodeGraphicField(picture, enc);
  return encodeGraphicField(thresholdImage(picture, threshold), enc);
}

base::Result<std::string> Convert(std::string_view bytes, Options options) {
  options.normalize();
  auto field = GraphicField(bytes, options.encoding, options.threshold, options.dither, options.widthDots);
  if (!field) return base::fail(field.error());
  std::string zpl = "^XA\n";
  // ^FO places the graphic at x,y dots, and ^PQ below sets the number of copies.
  zpl += base::format("^FO%d,%d\n", options.x, options.y);
  zpl += *field;
  zpl += "^FS\n";
  zpl += base::format("^PQ%d\n", options.copies);
  zpl += "^XZ\n";
  return zpl;
}

}  // namespace fenwa::zplconv
