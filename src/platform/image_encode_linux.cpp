// libpng and libjpeg-turbo encoders. Both libraries report fatal errors through longjmp, so the calls
// live in functions that hold no C++ objects with destructors between setjmp and the library calls.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include "base/gofmt.h"
#include "platform/image_encode.h"

namespace fenwa::platform {

namespace {

// The buffer size must equal width * height * 4, for example 24 bytes for a 2x3 image.
base::Status checkImage(const RGBA8& img, const char* what) {
  if (img.width <= 0 || img.height <= 0) return base::fail(base::format("%s: empty image", what));
  if (img.pix.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4)
    return base::fail(base::format("%s: pixel buffer does not match %dx%d", what, img.width, img.height));
  return base::ok();
}

// ---- PNG ----

struct PngState {
  // out points at the caller's string. message is filled by pngError, cut to 199 characters plus
  // the terminator.
  std::string* out;
  char message[200];
};

// libpng calls this for each chunk of encoded bytes, which are appended to the caller's string.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  st->out->append(reinterpret_cast<const char*>(data), length);
}
// Nothing to flush, since output goes to memory.
void pngFlush(png_structp) {}
// Must not return to libpng. It saves the text and jumps back to the setjmp in pngEncode.
void pngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg);
  png_longjmp(png, 1);
}
// Warnings are dropped, and encoding goes on.
void pngWarning(png_structp, png_const_charp) {}

// Returns false with st.message set on failure. rows points at height row pointers.
bool pngEncode(PngState& st, int width, int height, bool alpha, png_bytep* rows) {
  // &st is the error pointer, which is how pngError finds the message buffer.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, pngError, pngWarning);
  if (png == nullptr) {
    std::snprintf(st.message, sizeof st.message, "cannot create the PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(st.message, sizeof st.message, "cannot create the PNG writer");
    return false;
  }
  // Reached again with a nonzero value after pngError's longjmp. The structures are freed and
  // st.message holds the reason.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &st, pngWrite, pngFlush);
  // Eight bits per channel, three or four channels, no interlace.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Reads height row pointers from rows.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG ----

struct JpegError {
  // mgr must stay the first member, since jpegErrorExit casts cinfo->err back to JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Formats libjpeg's message into err.message, then jumps to the setjmp in jpegEncode instead of
// returning.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Suppresses warning and trace output.
void jpegOutput(j_common_ptr) {}

// On success *buf/*size hold a malloc'ed file the caller frees. rows points at height RGB rows.
bool jpegEncode(JpegError& err, int width, int height, int quality, JSAMPROW* rows, unsigned char** buf,
                unsigned long* size) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegOutput;
  // Set before jpeg_create_compress so that a failure at any later step lands here and frees the
  // compressor.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates and grows *buf itself, and the caller releases it with free.
  jpeg_mem_dest(&cinfo, buf, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantization tables to baseline values.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines may take fewer rows than offered, so the loop resumes at next_scanline
  // until all rows are written.
  while (cinfo.next_scanline < cinfo.image_height) {
    jpeg_write_scanlines(&cinfo, &rows[cinfo.next_scanline], cinfo.image_height - cinfo.next_scanline);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

base::Result<std::string> encodePNG(const RGBA8& img) {
  if (auto st = checkImage(img, "png"); !st) return base::fail(st.error());
  bool alpha = false;
  // Starts at index 3, the alpha of the first pixel, and steps one pixel at a time. A single value
  // below 255 selects RGBA output.
  for (size_t i = 3; i < img.pix.size(); i += 4) {
    if (img.pix[i] != 255) {
      alpha = true;
      break;
    }
  }
  const size_t w = static_cast<size_t>(img.width);
  std::vector<uint8_t> rgb;
  const uint8_t* base = img.pix.data();
  size_t stride = w * 4;
  // Opaque images are packed to three bytes per pixel, so a 2-pixel row of 8 bytes becomes 6.
  if (!alpha) {
    rgb.resize(w * img.height * 3);
    for (size_t i = 0, j = 0; i < img.pix.size(); i += 4, j += 3) {
      rgb[j] = img.pix[i];
      rgb[j + 1] = img.pix[i + 1];
      rgb[j + 2] = img.pix[i + 2];
    }
    base = rgb.data();
    stride = w * 3;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(img.height));
  // libpng takes non-const row pointers. They point into pix or rgb, which both outlive pngEncode.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(base + y * stride);
  std::string out;
  // The message buffer starts zeroed, so it is an empty string until pngError writes it.
  PngState st{&out, {0}};
  if (!pngEncode(st, img.width, img.height, alpha, rows.data())) return base::fail(base::format("png: %s", st.message));
  return out;
}

base::Result<std::string> encodeJPEG(const RGBA8& img, int quality) {
  if (auto st = checkImage(img, "jpeg"); !st) return base::fail(st.error());
  // libjpeg accepts no dimension above 65500, so larger images are refused before it runs.
  if (img.width > 65500 || img.height > 65500) return base::fail("jpeg: image is too large for JPEG");
  const size_t w = static_cast<size_t>(img.width);
  std::vector<uint8_t> rgb(w * img.height * 3);
  // Alpha is dropped. Each 4-byte pixel becomes 3 RGB bytes.
  for (size_t i = 0, j = 0; i < img.pix.size(); i += 4, j += 3) {
    rgb[j] = img.pix[i];
    rgb[j + 1] = img.pix[i + 1];
    rgb[j + 2] = img.pix[i + 2];
  }
  std::vector<JSAMPROW> rows(static_cast<size_t>(img.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = rgb.data() + y * w * 3;
  JpegError err{};
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (!jpegEncode(err, img.width, img.height, quality, rows.data(), &buf, &size)) {
    // buf may already be allocated when compression fails part way, so it is freed on this path
    // too.
    std::free(buf);
    return base::fail(base::format("jpeg: %s", err.message));
  }
  // The bytes are copied into the string before the libjpeg buffer is freed.
  std::string out(reinterpret_cast<const char*>(buf), size);
  std::free(buf);
  return out;
}

}  // namespace fenwa::platform
