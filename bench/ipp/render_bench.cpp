// Rendering a 4 × 6 in label at 203 dpi (812 × 1218 pixels) in each document format a driverless printer
// may take; the "bytes" counter is the document size.
#include <benchmark/benchmark.h>

#include "ipp/client.h"
#include "ipp/codec.h"
#include "ipp/render.h"

namespace {

using fenwa::platform::Image;

// White label with black text-like blocks, a barcode and a frame: mostly blank, like real labels.
Image label() {
  Image img;
  img.width = 812;
  img.height = 1218;
  // Every sample starts at 0xFFFF, four 16-bit samples per pixel: 812 × 1218 × 4 = 3,956,064
  // values of white.
  img.pix.assign(static_cast<size_t>(img.width) * img.height * 4, 0xFFFF);
  auto ink = [&](int x, int y) {
    uint16_t* p = img.at(x, y);
    // Only the first three samples are cleared; the fourth stays at 0xFFFF.
    p[0] = p[1] = p[2] = 0;
  };
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const bool frame = x < 8 || y < 8 || x >= img.width - 8 || y >= img.height - 8;
      // Bands 30 rows tall between rows 61 and 419, every other band inked; within each 42-pixel
      // run the last 14 columns stay blank, e.g. x = 28…41 gives x / 14 = 2.
      const bool text = y > 60 && y < 420 && (y / 30) % 2 == 0 && (x / 14) % 3 != 2 && x > 40 && x < 770;
      // Column x is inked when ((x × 7) / 11) % 3 is 0: x = 61 gives 38 % 3 = 2 (blank), x = 62
      // gives 39 % 3 = 0 (ink).
      const bool barcode = y > 600 && y < 900 && x > 60 && x < 750 && ((x * 7) / 11) % 3 == 0;
      if (frame || text || barcode) ink(x, y);
    }
  }
  return img;
}

void renderFormat(benchmark::State& state, const char* format, bool gray) {
  const Image img = label();
  fenwa::ipp::PrinterAttributes attrs;
  attrs.DefaultResolution = 203;
  // Only this list separates the grey URF run from the colour one; Render sees it through attrs.
  if (gray) attrs.URFSupported = {"V1.4", "W8", "RS203"};
  size_t bytes = 0;
  for (auto _ : state) {
    auto doc = fenwa::ipp::Render(format, img, &attrs);
    if (!doc) {
      // After SkipWithError the loop must be left at once, hence the return.
      state.SkipWithError(doc.error().message().c_str());
      return;
    }
    // Overwritten on each pass, so the counter reports the size from the last render.
    bytes = doc->size();
    benchmark::DoNotOptimize(doc->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RenderPNG(benchmark::State& s) { renderFormat(s, "image/png", false); }
void BM_RenderURFGray(benchmark::State& s) { renderFormat(s, "image/urf", true); }
void BM_RenderURFColour(benchmark::State& s) { renderFormat(s, "image/urf", false); }
void BM_RenderPDF(benchmark::State& s) { renderFormat(s, "application/pdf", false); }
void BM_RenderJPEG(benchmark::State& s) { renderFormat(s, "image/jpeg", false); }
BENCHMARK(BM_RenderPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderURFGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderURFColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPDF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderJPEG)->Unit(benchmark::kMillisecond);

// Decoding a printer's capability answer of typical size.
void BM_DecodePrinterAttributes(benchmark::State& state) {
  using namespace fenwa::ipp;
  Message m;
  m.add(GroupTag::Operation, "attributes-charset", Value::string(ValueTag::Charset, "utf-8"));
  for (int i = 0; i < 120; ++i) {
    // Each of the 120 attributes carries two keywords and a collection that nests another
    // collection, so decoding walks nested structure.
    Collection size{{{"x-dimension", {Value::integer(10160 + i)}}, {"y-dimension", {Value::integer(15240)}}}};
    m.add(GroupTag::Printer, "attr-" + std::to_string(i),
          {Value::keyword("value-one"), Value::keyword("value-two"), Value{ValueTag::BegCollection, Collection{{{"media-size", {Value{ValueTag::BegCollection, size}}}}}}});
  }
  // Encoded once outside the loop so only decode is timed; the dereference assumes encoding
  // succeeds.
  const std::string wire = *encode(m);
  for (auto _ : state) {
    auto d = decode(wire);
    benchmark::DoNotOptimize(d);
  }
  state.counters["bytes"] = static_cast<double>(wire.size());
}
BENCHMARK(BM_DecodePrinterAttributes)->Unit(benchmark::kMicrosecond);

}  // namespace
