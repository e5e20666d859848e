// Image-to-ZPL conversion speed on realistic inputs: a 4 x 6 inch shipping label at 203 dpi (812 x 1218
// PNG) on the direct path, with a threshold and dithered, and a 1200 x 1800 photo JPEG dithered for a
// 300 dpi printer. Each benchmark also reports the process's peak resident memory; run one benchmark
// per process (--benchmark_filter) to read a conversion's own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "zplconv/image_files.h"
#include "zplconv/zplconv.h"

namespace {

namespace img = fenwa::testing::images;

// A label: white stock, a frame, blocks of "text" strokes, a barcode and a grey logo with soft edges.
const std::string& labelPNG() {
  static const std::string png = [] {
    std::mt19937 rng(7);
    std::vector<int> bars;
    for (int x = 0; x < 700;) {
      const int w = 2 + static_cast<int>(rng() % 6);
      bars.push_back(x);
      x += w + 2 + static_cast<int>(rng() % 6);
    }
    return img::rgbaPNG(812, 1218, [&](int x, int y) -> img::Rgba8 {
      const img::Rgba8 white{255, 255, 255, 255}, black{0, 0, 0, 255};
      if (x < 8 || x >= 804 || y < 8 || y >= 1210) return black;
      if (y >= 100 && y < 400 && ((y - 100) % 40) < 22 && x >= 40 && x < 760) {
        return ((x / 6) * 31 + (y / 40) * 17) % 7 < 4 ? black : white;  // lines of text strokes
      }
      if (y >= 500 && y < 800 && x >= 56 && x < 756) {  // barcode
        const int bx = x - 56;
        auto it = std::upper_bound(bars.begin(), bars.end(), bx);
        return (it - bars.begin()) % 2 ? black : white;
      }
      if (y >= 900 && y < 1150 && x >= 500 && x < 750) {  // logo with soft edges
        const double d = std::hypot(x - 625.0, y - 1025.0);
        const auto a = static_cast<uint8_t>(std::clamp(255.0 - (d - 100) * 10, 0.0, 255.0));
        return {90, 90, 90, a};
      }
      return white;
    });
  }();
  return png;
}

// A photo-like picture: smooth gradients, a few shapes and sensor-like noise, as JPEG quality 90.
const std::string& photoJPEG() {
  static const std::string jpeg = [] {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 6);
    return img::makeJPEG(1200, 1800, 3, 90, [&](int x, int y) -> std::array<uint8_t, 3> {
      double r = 120 + 100 * std::sin(x / 150.0) * std::cos(y / 210.0);
      double g = 110 + 90 * std::sin((x + y) / 260.0);
      double b = 100 + 80 * std::cos(x / 90.0 - y / 310.0);
      if (std::hypot(x - 600.0, y - 700.0) < 300) r = g = b = 230;
      const double n = noise(rng);
      auto c = [&](double v) { return static_cast<uint8_t>(std::clamp(v + n, 0.0, 255.0)); };
      return {c(r), c(g), c(b)};
    });
  }();
  return jpeg;
}

void reportPeak(benchmark::State& state, size_t outputBytes) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peakRSS_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["zplBytes"] = static_cast<double>(outputBytes);
}

void run(benchmark::State& state, const std::string& bytes, fenwa::zplconv::Options o) {
  size_t size = 0;
  for (auto _ : state) {
    auto zpl = fenwa::zplconv::Convert(bytes, o);
    if (!zpl) {
      state.SkipWithError(zpl.error().message().c_str());
      return;
    }
    size = zpl->size();
    benchmark::DoNotOptimize(zpl);
  }
  reportPeak(state, size);
}

void BM_Inputs(benchmark::State& state) {  // the baseline: making the two inputs
  for (auto _ : state) benchmark::DoNotOptimize(labelPNG().size() + photoJPEG().size());
  reportPeak(state, 0);
}
BENCHMARK(BM_Inputs)->Iterations(1);

void BM_Label203Direct(benchmark::State& state) { run(state, labelPNG(), {}); }
BENCHMARK(BM_Label203Direct)->Unit(benchmark::kMillisecond);

void BM_Label203Threshold60(benchmark::State& state) {
  fenwa::zplconv::Options o;
  o.threshold = 60;
  run(state, labelPNG(), o);
}
BENCHMARK(BM_Label203Threshold60)->Unit(benchmark::kMillisecond);

void BM_Label203Dither(benchmark::State& state) {
  fenwa::zplconv::Options o;
  o.dither = true;
  run(state, labelPNG(), o);
}
BENCHMARK(BM_Label203Dither)->Unit(benchmark::kMillisecond);

void BM_Photo300Dither(benchmark::State& state) {
  fenwa::zplconv::Options o;
  o.dither = true;
  run(state, photoJPEG(), o);
}
BENCHMARK(BM_Photo300Dither)->Unit(benchmark::kMillisecond);

void BM_DecodeLabelPNG(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fenwa::zplconv::DecodeImage(labelPNG()));
}
BENCHMARK(BM_DecodeLabelPNG)->Unit(benchmark::kMillisecond);

void BM_DecodePhotoJPEG(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fenwa::zplconv::DecodeImage(photoJPEG()));
}
BENCHMARK(BM_DecodePhotoJPEG)->Unit(benchmark::kMillisecond);

}  // namespace
