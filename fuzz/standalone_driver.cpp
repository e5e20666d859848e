// A small random-mutation driver for the fuzz entry points, used where libFuzzer cannot build this code
// base (clang 14's support of the C++23 library falls short). Built with AddressSanitizer and
// UndefinedBehaviorSanitizer, it runs the entry point on mutations of the seed inputs for a while; when a
// sanitizer stops the run, the input that did it is written to "crash-input" in the current folder.
//   fuzz_NAME [SECONDS] [SEED-FILE...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)());

namespace {

std::string current;

void saveCurrent() {
  std::ofstream("crash-input", std::ios::binary) << current;
  std::fprintf(stderr, "input written to crash-input (%zu bytes)\n", current.size());
}

std::string mutate(std::string in, std::mt19937_64& rng) {
  static const uint8_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, 0x10, 0x40, '{', '"', ',', '\n', '\r', '\x02', '\x03'};
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int k = 0; k < edits; ++k) {
    const size_t at = in.empty() ? 0 : rng() % in.size();
    switch (rng() % 8) {
      case 0: if (!in.empty()) in[at] = static_cast<char>(in[at] ^ (1 << (rng() % 8))); break;
      case 1: if (!in.empty()) in[at] = static_cast<char>(rng()); break;
      case 2: if (!in.empty()) in[at] = static_cast<char>(interesting[rng() % sizeof interesting]); break;
      case 3: in.insert(at, 1, static_cast<char>(rng())); break;
      case 4: if (!in.empty()) in.erase(at, 1 + rng() % 4); break;
      case 5: if (!in.empty()) in.resize(at + 1); break;
      case 6: if (!in.empty()) { const size_t len = 1 + rng() % 16; if (at + len <= in.size()) in.insert(at, in.substr(at, len)); } break;
      case 7: in.insert(at, std::string(rng() % 64, static_cast<char>(interesting[rng() % sizeof interesting]))); break;
    }
  }
  if (in.size() > (1u << 20)) in.resize(1u << 20);
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::vector<std::string> seeds{""};
  for (int i = 2; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    seeds.push_back(ss.str());
  }
  __sanitizer_set_death_callback(saveCurrent);
  std::mt19937_64 rng(std::random_device{}());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string base = seeds[rng() % seeds.size()];
    // Keep growing from the previous input now and then, so that short seeds reach longer shapes.
    current = mutate(rng() % 4 == 0 ? current : base, rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(current.data()), current.size());
    ++runs;
  }
  std::printf("%s: %ld runs in %d s, no finding\n", argv[0], runs, seconds);
  return 0;
}
