// Small PNG, JPEG and GIF files made on the spot with the codec libraries, so the suites need no binary
// fixtures.
#pragma once
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fenwa::testing::images {

// Eight-bit channels; alpha 255 means opaque.
struct Rgba8 {
  uint8_t r, g, b, a;
};

// Describes one PNG to write; the fields map directly onto the header, palette and `tRNS` calls in
// `makePNG`.
struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  bool interlace = false;
  std::vector<uint8_t> rows;          // packed rows as the file stores them (16-bit values big-endian)
  std::vector<png_color> palette;     // for palette pictures
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture
  bool hasTrnsColor = false;          // tRNS of a grey or colour picture
  png_color_16 trnsColor{};
};

// Encodes `spec` into a string through a custom write callback, with no file involved.
inline std::string makePNG(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The callback appends each block to `out` through the I/O pointer; no flush function is given.
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  }
  // The cast is needed because `png_set_tRNS` takes a non-const pointer.
  if (spec.hasTrnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&spec.trnsColor));
  png_write_info(png, info);
  // The row length is derived as total bytes divided by height, so `rows` must hold `height` rows
  // of equal length: for example, 81 bytes for a 9×9 grey picture gives a stride of 9. When
  // interlacing, `png_write_image` takes full rows and performs the passes itself.
  const size_t stride = spec.rows.size() / spec.height;
  std::vector<png_bytep> rows(spec.height);
  for (int y = 0; y < spec.height; ++y) rows[y] = const_cast<png_bytep>(spec.rows.data() + y * stride);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit RGBA PNG whose pixels come from f(x, y).
inline std::string rgbaPNG(int w, int h, const std::function<Rgba8(int, int)>& f) {
  PngSpec s;
  s.width = w;
  s.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba8 p = f(x, y);
      s.rows.insert(s.rows.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return makePNG(s);
}

inline std::string solidPNG(int w, int h, Rgba8 colour) {
  return rgbaPNG(w, h, [&](int, int) { return colour; });
}

// An 8-bit grey PNG with the given values, one row.
inline std::string greyRowPNG(const std::vector<uint8_t>& values) {
  PngSpec s;
  s.width = static_cast<int>(values.size());
  s.height = 1;
  s.colorType = PNG_COLOR_TYPE_GRAY;
  s.rows = values;
  return makePNG(s);
}

// A baseline JPEG (components 1 or 3) whose pixels come from f(x, y) as RGB (grey uses r).
inline std::string makeJPEG(int w, int h, int components, int quality,
                            const std::function<std::array<uint8_t, 3>(int, int)>& f) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg allocates `buf` and reports its size at `finish`; it is released with `free` once
  // copied.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // `jpeg_set_defaults` reads `in_color_space`, so the colour space must be set first.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      const auto p = f(x, y);
      // With one component only `p[0]` is used.
      for (int k = 0; k < components; ++k) row[static_cast<size_t>(x) * components + k] = p[k];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buf), size);
  std::free(buf);
  return out;
}

// The position and size are within the logical screen. `transparent` is -1 when the frame has no
// transparent index; `indices` holds `width*height` bytes.
struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlace = false;
  int transparent = -1;
  std::vector<uint8_t> indices;  // rows top to bottom
};

// A GIF with a global colour table and the given frames (interlaced frames are written in pass order).
inline std::string makeGIF(int screenW, int screenH, const std::vector<std::array<uint8_t, 3>>& colours,
                           const std::vector<GifFrame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }, &err);
  // The table size is the smallest power of two that is at least 2 and holds every colour; 3
  // colours give 4. Padding entries are zero, that is, black.
  int mapSize = 2;
  while (mapSize < static_cast<int>(colours.size())) mapSize *= 2;
  std::vector<GifColorType> cols(mapSize);
  for (size_t i = 0; i < colours.size(); ++i) cols[i] = {colours[i][0], colours[i][1], colours[i][2]};
  ColorMapObject* map = GifMakeMapObject(mapSize, cols.data());
  // A graphics control extension requires GIF89.
  EGifSetGifVersion(gif, true);
  // Colour resolution 8, background index 0, with the global table.
  EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map);
  for (const auto& f : frames) {
    if (f.transparent >= 0) {
      // The graphics control block is: flags 1 (transparent index present), a delay of 0 in two
      // bytes, then the index.
      const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    // A null local map makes the frame use the global table.
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr);
    std::vector<int> order;
    if (f.interlace) {
      // These are the four GIF interlace passes. For height 10 the rows go out as 0, 8, 4, 2, 6,
      // 1, 3, 5, 7, 9.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int y = start[p]; y < f.height; y += step[p]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + static_cast<size_t>(y) * f.width), f.width);
    }
  }
  // Closing writes the trailer through the callback before `out` is returned.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace fenwa::testing::images
