// What every test program shares: a private application folder and home for the whole process (set up
// before the first test, removed after the last), temporary folders, HTTP calls to loopback servers and
// running the built executable.
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace fenwa::testing {

// A fresh empty folder under the process's private temporary root.
std::string makeTempDir(const std::string& prefix = "t");
// The process's private home (LOCALAPPDATA, APPDATA, HOME and XDG_CONFIG_HOME point inside it).
const std::string& privateHome();
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

// A plain HTTP exchange with a loopback server.
platform::ClientResponse http(const std::string& method, const std::string& url, const std::string& body = "",
                              std::vector<platform::Header> headers = {});

// A free TCP port on 127.0.0.1 at the moment of the call.
int freePort();

// The service executable, started with its own application folder and FENWA_SCAN_SUBNET=off; stopped
// (SIGTERM, then SIGKILL) when the object goes away.
class ServiceProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing in) the child's environment
    std::string appDir;                      // LOCALAPPDATA of the child; a fresh folder when empty
  };
  explicit ServiceProcess(Options options);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;

  // Waits until GET /api/health answers on port (true) or the process ended / time ran out (false).
  bool waitHealthy(int port, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for the process to end; returns its exit code (-1 on time-out).
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void terminate();
  std::string stdoutText() const;
  std::string stderrText() const;
  const std::string& appDir() const { return appDir_; }
  std::string logText() const;

 private:
  int pid_ = -1;
  int exitCode_ = -1;
  bool done_ = false;
  std::string appDir_;
  std::string outPath_, errPath_;
};

// Runs the executable to completion with args (same environment rules); returns exit code and output.
struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};
RunResult runService(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                     std::string appDir = "");

}  // namespace fenwa::testing
