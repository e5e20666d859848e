// The ippeveprinter runner; kept apart from the responder so that programs which use only this one need
// no IPP codec.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/gofmt.h"
#include "support/ipp_responder.h"
#include "support/test_env.h"

// environ passes this process's environment to ippeveprinter.
extern char** environ;

namespace fenwa::testing {

bool ensureTestServices() {
  // The static runs the script once per process and caches a failure too, so a failure is not
  // retried; only exit status 0 counts.
  static const bool ok = [] {
    const std::string script = std::string(FENWA_SOURCE_DIR) + "/scripts/test-services.sh";
    return std::system(("sh " + script + " >/dev/null").c_str()) == 0;
  }();
  return ok;
}

EvePrinter::EvePrinter() : EvePrinter(Options{}) {}

EvePrinter::EvePrinter(Options options) {
  // Without the services nothing is started, and ok() stays false.
  if (!ensureTestServices()) return;
  spool_ = makeTempDir("eve");
  logPath_ = spool_ + ".log";
  port_ = options.port > 0 ? options.port : freePort();
  std::vector<std::string> args{"ippeveprinter", "-p", std::to_string(port_), "-n", "localhost", "-d", spool_, "-k",
                                "-r",            "off", "-f", options.formats};
  // extraArgs go before the trailing -v and the name, and the name includes the port, so two
  // printers get different names.
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  args.push_back("-v");
  args.push_back(base::format("Fenwa Test %d", port_));
  std::vector<char*> argv;
  // argv points into the strings in args, which must outlive the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard output goes to the log, standard error is duplicated onto it, and standard input
  // reads /dev/null.
  posix_spawn_file_actions_addopen(&fa, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const int rc = posix_spawnp(&pid_, "ippeveprinter", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  // Ready when it answers HTTP on the port.
  for (int i = 0; i < 100; ++i) {
    platform::ClientRequest req;
    req.url = base::format("http://127.0.0.1:%d/", port_);
    req.timeout = std::chrono::milliseconds(500);
    // This makes up to 100 tries, each with up to 500 ms of timeout plus a 100 ms pause; any HTTP
    // status counts as ready.
    if (auto res = platform::defaultHttpClient()->send(req); res && res->status > 0) {
      ok_ = true;
      return;
    }
    int status = 0;
    // A child that has exited is reaped here, and pid_ is cleared so that the destructor does not
    // signal it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Sends SIGTERM, then polls up to 50 times 20 ms apart, about one second, before SIGKILL and a
// blocking wait.
EvePrinter::~EvePrinter() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::string EvePrinter::log() const { return readText(logPath_); }

}  // namespace fenwa::testing
