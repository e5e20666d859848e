// A stand-alone fake ZPL printer for demonstrations and manual checks:
//   fake_zpl_printer ADDRESS PORT [~HI-REPLY [~HS-LINE ...]]
// Listens on ADDRESS:PORT (a loopback address), answers ~HI and ~HS, and prints a line for every job
// it receives until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/zpl_printer.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT [~HI-REPLY [~HS-LINE ...]]\n", argv[0]);
    return 2;
  }
  fenwa::testing::ZplPrinter::Options options;
  options.host = argv[1];
  options.port = std::atoi(argv[2]);
  if (argc > 3) options.hiReply = argv[3];
  if (argc > 4) options.hsLines.assign(argv + 4, argv + argc);

  auto printer = fenwa::testing::ZplPrinter::start(options);
  if (!printer) {
    std::fprintf(stderr, "%s\n", printer.error().message().c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("fake ZPL printer listening on %s\n",
              fenwa::platform::joinHostPort((*printer)->host(), (*printer)->port()).c_str());
  std::fflush(stdout);
  size_t reported = 0;
  while (!stopRequested) {
    (*printer)->waitForJobs(reported + 1, std::chrono::milliseconds(200));
    const auto jobs = (*printer)->jobs();
    for (; reported < jobs.size(); ++reported) {
      std::printf("job %zu: %zu bytes\n", reported + 1, jobs[reported].size());
    }
    std::fflush(stdout);
  }
  (*printer)->stop();
  return 0;
}
