// Pictures (PNG, JPEG or GIF bytes) to ZPL: a complete label that prints the picture as one ^GFA
// graphic field. The picture is flattened onto white, optionally scaled to a width in dots, reduced to
// black and white by a threshold or by Floyd-Steinberg error diffusion, and encoded as hexadecimal
// rows, plain or in Zebra's compressed ASCII.
#pragma once
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "platform/image.h"

namespace fenwa::zplconv {

// Conversion options as clients send them; the member defaults are the request defaults.
struct Options {
  std::string encoding = "acs";  // "a", "ascii" or "plain" for plain hexadecimal, else compressed
  int threshold = 50;            // percent; higher turns more pixels black
  bool dither = false;           // Floyd-Steinberg instead of the threshold
  int widthDots = 0;             // target width; 0 or less keeps the picture's width
  int x = 0;                     // field origin
  int y = 0;
  int copies = 1;

  // Empty encoding -> "acs"; threshold 0 -> 50, then clamped to 1..100; copies below 1 -> 1.
  void normalize();
  base::json::Ordered toJson() const;
  bool operator==(const Options&) const = default;
};

void decodeFields(base::json::ObjectDecoder& d, Options& o);

// Decodes PNG, JPEG or GIF (first frame), recognised by content; errors read "decode image: ...".
base::Result<platform::DecodedImage> DecodeImage(std::string_view bytes);

// The ^GFA field (header line and data, without ^FO/^FS) for the picture in bytes.
base::Result<std::string> GraphicField(std::string_view bytes, std::string_view encoding, int threshold, bool dither,
                                       int widthDots);

// The whole label: ^XA, ^FO, the field, ^FS, ^PQ, ^XZ, each line ending in a line feed.
base::Result<std::string> Convert(std::string_view bytes, Options options);

}  // namespace fenwa::zplconv
