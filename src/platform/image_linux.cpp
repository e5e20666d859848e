// Picture decoding with libpng, libjpeg-turbo and giflib. Every decoder works on the bytes in memory,
// checks the size before allocating, and turns every library failure into an error: libpng and libjpeg
// report errors by longjmp, so the functions that call setjmp hold no object with a destructor, and
// whatever they fill belongs to their caller.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/gofmt.h"
#include "platform/image.h"

namespace fenwa::platform {

namespace {

// Both sides must be 1 to 2^24 and the pixel count at most kMaxImagePixels (67108864). 8192x8192
// passes and 8193x8192 fails. The side cap keeps w * h far from overflowing 64 bits.
bool sizeAllowed(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= (1u << 24) && h <= (1u << 24) && w * h <= kMaxImagePixels; }

base::Error tooLarge(std::string_view kind, uint64_t w, uint64_t h) {
  return base::Error(base::format("%s: image of %dx%d pixels is too large or empty", kind, w, h));
}

// Zero-fills 4 values per pixel and may throw bad_alloc; callers catch it.
void allocate(Image& out, uint32_t w, uint32_t h) {
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.pix.assign(static_cast<size_t>(w) * h * 4, 0);
}

// ---- PNG ----

struct PngState {
  const unsigned char* data;
  size_t size;
  size_t pos;
  char message[256];
  uint32_t width, height;
  // Marks a size rejection, so the error reports the dimensions rather than a libpng message.
  bool sizeRejected;
};

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  // Comparing the remaining byte count avoids overflow in pos + n. png_error ends in pngError's
  // longjmp.
  if (st->size - st->pos < n) png_error(png, "unexpected EOF");
  std::memcpy(out, st->data + st->pos, n);
  st->pos += n;
}

void pngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Reads the header; on success the picture's size is in st.
bool pngReadHeader(png_structp png, png_infop info, PngState& st) {
  // Each phase has its own setjmp in a frame without destructors, because the jump buffer is
  // reused and a longjmp must never cross live C++ objects.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  st.width = png_get_image_width(png, info);
  st.height = png_get_image_height(png, info);
  // Checked again on the parsed header, since the early check in decodePNG only runs when IHDR
  // sits at its usual offset.
  if (!sizeAllowed(st.width, st.height)) {
    st.sizeRejected = true;
    return false;
  }
  // Everything becomes 16-bit RGBA: palettes and low bit depths expand, a transparency chunk becomes an
  // alpha channel, grey is copied into the three colours, and opaque pictures get alpha 0xFFFF. Stored
  // values are kept (no gamma handling); 8-bit values v become v * 257.
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  // libpng emits 16-bit samples big-endian, so they are swapped on little-endian hosts to be read
  // as native uint16_t.
  if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
  (void)png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Four 16-bit channels make 8 bytes per pixel, so a width of 100 must give 800 row bytes.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(st.width) * 8) {
    std::snprintf(st.message, sizeof st.message, "unsupported pixel layout");
    return false;
  }
  return true;
}

bool pngReadRows(png_structp png, PngState& st, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  (void)st;
  return true;
}

base::Result<Image> decodePNG(std::string_view bytes) {
  // The header chunk comes first; its size is checked before libpng reads any further.
  if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    auto be32 = [&](size_t at) {
      uint32_t v = 0;
      for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    const uint32_t w = be32(16), h = be32(20);
    if (!sizeAllowed(w, h)) return base::fail(tooLarge("png", w, h));
  }
  // Zero-initialised, so message is empty and sizeRejected is false.
  PngState st{};
  st.data = reinterpret_cast<const unsigned char*>(bytes.data());
  st.size = bytes.size();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, pngError, pngWarning);
  if (png == nullptr) return base::fail("png: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return base::fail("png: out of memory");
  }
  png_set_read_fn(png, &st, pngRead);
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);

  Image out;
  std::vector<png_bytep> rows;
  // The header is read before anything is allocated, so an oversized picture is refused without
  // allocating.
  bool ok = pngReadHeader(png, info, st);
  if (ok) {
    try {
      allocate(out, st.width, st.height);
      rows.resize(st.height);
      for (uint32_t y = 0; y < st.height; ++y) {
        // Row pointers point straight into out.pix, so libpng writes the decoded samples in place.
        rows[y] = reinterpret_cast<png_bytep>(out.at(0, static_cast<int>(y)));
      }
    } catch (const std::bad_alloc&) {
      std::snprintf(st.message, sizeof st.message, "out of memory");
      ok = false;
    }
  }
  if (ok) ok = pngReadRows(png, st, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  // Checked before ok, so a size rejection reports the dimensions.
  if (st.sizeRejected) return base::fail(tooLarge("png", st.width, st.height));
  if (!ok) return base::fail(base::format("png: %s", st.message));
  return out;
}

// ---- JPEG ----

// Progressive files may hold any number of scans; a file with this many is no photo but a way to keep
// the decoder busy.
constexpr int kMaxJpegScans = 1000;

// err must be the first member, since jpegState casts the error-manager pointer back to JpegState.
struct JpegState {
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 32];
  bool sizeRejected;
};

JpegState* jpegState(j_common_ptr c) { return reinterpret_cast<JpegState*>(c->err); }

[[noreturn]] void jpegFail(j_common_ptr c, const char* text) {
  JpegState* st = jpegState(c);
  std::snprintf(st->message, sizeof st->message, "%s", text);
  std::longjmp(st->jump, 1);
}

void jpegErrorExit(j_common_ptr c) {
  JpegState* st = jpegState(c);
  char buf[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, buf);
  jpegFail(c, buf);
}

void jpegOutputMessage(j_common_ptr) {}

void jpegInitSource(j_decompress_ptr) {}
// The whole file is supplied at once, so a request to refill the buffer means the data ran out.
boolean jpegFill(j_decompress_ptr c) { jpegFail(reinterpret_cast<j_common_ptr>(c), "unexpected EOF"); }
void jpegSkip(j_decompress_ptr c, long n) {
  if (n <= 0) return;
  // Skips past the end fail as truncated data. Zero or negative counts do nothing.
  if (static_cast<size_t>(n) > c->src->bytes_in_buffer) jpegFail(reinterpret_cast<j_common_ptr>(c), "unexpected EOF");
  c->src->next_input_byte += n;
  c->src->bytes_in_buffer -= static_cast<size_t>(n);
}
void jpegTermSource(j_decompress_ptr) {}

void jpegProgress(j_common_ptr c) {
  // libjpeg calls this while it works. A file reaching scan 1001 is stopped as too many
  // progressive scans.
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans) {
    jpegFail(c, "too many progressive scans");
  }
}

// Decodes into out (owned by the caller, which also owns cinfo and st).
bool jpegRun(jpeg_decompress_struct& cinfo, JpegState& st, Image& out) {
  if (setjmp(st.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.src = &st.src;
  cinfo.progress = &st.progress;
  jpeg_read_header(&cinfo, TRUE);
  // Checked again because this pass reads the header afresh.
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) {
    st.sizeRejected = true;
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // CMYK and YCCK are decoded to CMYK and converted below. Greyscale stays one channel, and
  // everything else is decoded to RGB.
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.do_fancy_upsampling = FALSE;  // chroma is replicated, not interpolated
  jpeg_start_decompress(&cinfo);
  const int comps = cinfo.output_components;
  const uint32_t w = cinfo.output_width;
  // A one-row buffer from libjpeg's image pool, freed with cinfo.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               w * static_cast<JDIMENSION>(comps), 1);
  // Adobe files store CMYK inverted.
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    // Fewer than one row read means the data ended early.
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo), "unexpected EOF");
    const JSAMPLE* s = row[0];
    uint16_t* d = out.at(0, y);
    for (uint32_t x = 0; x < w; ++x, s += comps, d += 4) {
      if (comps == 1) {
        // Greyscale is copied into all three colours.
        d[0] = d[1] = d[2] = static_cast<uint16_t>(s[0] * 257);
      } else if (comps == 3) {
        d[0] = static_cast<uint16_t>(s[0] * 257);
        d[1] = static_cast<uint16_t>(s[1] * 257);
        d[2] = static_cast<uint16_t>(s[2] * 257);
      } else {
        // Each ink is scaled to 16 bits, and each colour is (white minus ink) scaled by the white
        // left after black. With K = 128 and C = 0 (not inverted), ink(3) = 32896, white = 32639
        // and red = 65535 * 32639 / 65535 = 32639. The product stays below 2^32.
        auto ink = [&](int i) { return static_cast<uint32_t>(inverted ? 255 - s[i] : s[i]) * 257u; };
        const uint32_t white = 0xFFFF - ink(3);
        d[0] = static_cast<uint16_t>((0xFFFF - ink(0)) * white / 0xFFFF);
        d[1] = static_cast<uint16_t>((0xFFFF - ink(1)) * white / 0xFFFF);
        d[2] = static_cast<uint16_t>((0xFFFF - ink(2)) * white / 0xFFFF);
      }
      d[3] = 0xFFFF;
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// Reads the header only, to size the picture before decoding.
bool jpegHeader(jpeg_decompress_struct& cinfo, JpegState& st) {
  if (setjmp(st.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.src = &st.src;
  jpeg_read_header(&cinfo, TRUE);
  return true;
}

// The source points at the caller's bytes, which must stay alive until decoding ends.
void initJpegState(JpegState& st, std::string_view bytes) {
  jpeg_std_error(&st.err);
  st.err.error_exit = jpegErrorExit;
  st.err.output_message = jpegOutputMessage;
  st.src.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
  st.src.bytes_in_buffer = bytes.size();
  st.src.init_source = jpegInitSource;
  st.src.fill_input_buffer = jpegFill;
  st.src.skip_input_data = jpegSkip;
  st.src.resync_to_restart = jpeg_resync_to_restart;
  st.src.term_source = jpegTermSource;
  st.progress.progress_monitor = jpegProgress;
}

// The header is parsed in a first pass so that allocation, which may throw, happens outside any
// setjmp frame. The second pass then decodes into the ready image.
base::Result<Image> decodeJPEG(std::string_view bytes) {
  // First pass: the header, for the size.
  uint32_t w = 0, h = 0;
  {
    JpegState st{};
    initJpegState(st, bytes);
    // Zero-initialised so that the width and height read back are 0 when the header fails early.
    jpeg_decompress_struct cinfo{};
    cinfo.err = &st.err;
    const bool ok = jpegHeader(cinfo, st);
    w = cinfo.image_width;
    h = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    if (!ok) return base::fail(base::format("jpeg: %s", st.message));
    if (!sizeAllowed(w, h)) return base::fail(tooLarge("jpeg", w, h));
  }
  Image out;
  try {
    allocate(out, w, h);
  } catch (const std::bad_alloc&) {
    return base::fail("jpeg: out of memory");
  }
  JpegState st{};
  initJpegState(st, bytes);
  jpeg_decompress_struct cinfo{};
  cinfo.err = &st.err;
  const bool ok = jpegRun(cinfo, st, out);
  jpeg_destroy_decompress(&cinfo);
  // Checked before ok, so a size rejection reports the size from the first pass.
  if (st.sizeRejected) return base::fail(tooLarge("jpeg", w, h));
  if (!ok) return base::fail(base::format("jpeg: %s", st.message));
  return out;
}

// ---- GIF (first frame) ----

struct GifSource {
  std::string_view data;
  size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (n <= 0) return 0;
  // Copies at most what remains and returns the count, 0 at the end of the data.
  const size_t k = std::min(static_cast<size_t>(n), src->data.size() - src->pos);
  std::memcpy(out, src->data.data() + src->pos, k);
  src->pos += k;
  return static_cast<int>(k);
}

base::Error gifError(int code) {
  // GifErrorString may return null for codes it does not know, hence the fallback text.
  const char* text = GifErrorString(code);
  return base::Error(base::format("gif: %s", text != nullptr ? text : "damaged file"));
}

base::Result<Image> readFirstFrame(GifFileType* gif) {
  int transparent = -1;
  // Walks records until the first image descriptor, so a transparency index set before that frame
  // applies to it.
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return base::fail(gifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return base::fail("gif: missing image data");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return base::fail(gifError(gif->Error));
      // In a graphics-control block ext[0] is its length, bit 0 of ext[1] flags transparency and
      // ext[4] is the transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // The remaining sub-blocks must be read so that the next record type is read from the right
      // place.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return base::fail(gifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return base::fail(gifError(gif->Error));
    const GifImageDesc& desc = gif->Image;
    const long left = desc.Left, top = desc.Top, w = desc.Width, h = desc.Height;
    // The frame must fit inside the logical screen. The output has the frame's own size, and its
    // offsets are used only for this check.
    if (w < 0 || h < 0 || left + w > gif->SWidth || top + h > gif->SHeight) {
      return base::fail("gif: frame bounds larger than image bounds");
    }
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return base::fail("gif: no color table");
    Image out;
    // A zero-width or zero-height frame returns an empty Image rather than an error.
    if (w == 0 || h == 0) return out;
    if (!sizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return base::fail(tooLarge("gif", w, h));
    std::vector<GifByteType> line;
    try {
      allocate(out, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
      line.resize(static_cast<size_t>(w));
    } catch (const std::bad_alloc&) {
      return base::fail("gif: out of memory");
    }
    auto putRow = [&](int y) -> bool {
      if (DGifGetLine(gif, line.data(), static_cast<int>(w)) == GIF_ERROR) return false;
      uint16_t* d = out.at(0, y);
      for (long x = 0; x < w; ++x, d += 4) {
        const int index = line[static_cast<size_t>(x)];
        // An index beyond the colour table fails the row.
        if (index >= map->ColorCount) return false;
        const GifColorType& c = map->Colors[index];
        d[0] = static_cast<uint16_t>(c.Red * 257);
        d[1] = static_cast<uint16_t>(c.Green * 257);
        d[2] = static_cast<uint16_t>(c.Blue * 257);
        d[3] = index == transparent ? 0 : 0xFFFF;
      }
      return true;
    };
    bool ok = true;
    if (desc.Interlace) {
      // The four interlace passes take rows 0,8,16…, 4,12…, 2,6,… and 1,3,5…. For h = 5 the order
      // is 0, 4, 2, 1, 3.
      constexpr int kStart[] = {0, 4, 2, 1};
      constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && ok; ++pass) {
        for (long y = kStart[pass]; y < h && ok; y += kStep[pass]) ok = putRow(static_cast<int>(y));
      }
    } else {
      for (long y = 0; y < h && ok; ++y) ok = putRow(static_cast<int>(y));
    }
    if (!ok) {
      // A giflib error code means the read failed; otherwise the row failed on a colour index.
      if (gif->Error != 0) return base::fail(gifError(gif->Error));
      return base::fail("gif: invalid pixel value");
    }
    return out;
  }
}

base::Result<Image> decodeGIF(std::string_view bytes) {
  GifSource src{bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, gifRead, &err);
  if (gif == nullptr) return base::fail(gifError(err));
  auto result = readFirstFrame(gif);
  // The file is closed whatever the result, since the image owns its own pixels.
  DGifCloseFile(gif, &err);
  return result;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

base::Result<DecodedImage> decodeImage(std::string_view bytes) {
  DecodedImage out;
  base::Result<Image> img;
  // Chooses the decoder by leading bytes only: the 8-byte PNG signature, the JPEG start marker FF
  // D8, or "GIF8" with 'a' at index 5.
  if (hasPrefix(bytes, std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    out.format = "png";
    img = decodePNG(bytes);
  } else if (hasPrefix(bytes, "\xff\xd8")) {
    out.format = "jpeg";
    img = decodeJPEG(bytes);
  } else if (bytes.size() >= 6 && hasPrefix(bytes, "GIF8") && bytes[5] == 'a') {
    out.format = "gif";
    img = decodeGIF(bytes);
  } else {
    return base::fail("image: unknown format");
  }
  // The decoder's error is passed on unchanged, so its message keeps the format prefix.
  if (!img) return base::fail(img.error());
  out.image = std::move(*img);
  return out;
}

}  // namespace fenwa::platform
