// Linux process facilities: posix_spawn with a double fork so the child is never our zombie, and
// sigwait for the termination signals.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "base/gofmt.h"
#include "platform/process.h"

extern char** environ;

namespace fenwa::platform {

base::Status startDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv0{program};
  argv0.insert(argv0.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A pipe reports the exec failure of the grandchild back to us.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::fail(base::format("pipe: %s", std::strerror(errno)));
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return base::fail(base::format("fork: %s", std::strerror(errno)));
  }
  if (child == 0) {
    close(fds[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    // Hand the new program nothing but the standard streams (and the exec-error pipe, closed on exec):
    // our listening sockets and files must not live on in it.
    if (fds[1] > 3) close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
    close_range(static_cast<unsigned>(fds[1]) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(program.c_str(), argv.data());
    const int err = errno;
    (void)!write(fds[1], &err, sizeof err);
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  int err = 0;
  const ssize_t n = read(fds[0], &err, sizeof err);
  close(fds[0]);
  if (n == sizeof err) return base::fail(base::format("exec: %q: %s", program, std::strerror(err)));
  return base::ok();
}

base::Status openBrowser(const std::string& url) { return startDetached("xdg-open", {url}); }

namespace {
sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void binaryStdio() {}

void prepareSignals() {
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

std::string waitForSignal() {
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  return sig == SIGINT ? "interrupt" : "terminated";
}

int processId() { return static_cast<int>(getpid()); }

}  // namespace fenwa::platform
