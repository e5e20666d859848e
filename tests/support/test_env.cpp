/*
 * Shared runtime for the test programs. main registers an environment whose SetUp makes a private
 * temporary root, points HOME and the per-user app-data variables into it, and sets
 * FENWA_SCAN_SUBNET to off before any test runs; TearDown deletes the root. The helpers make
 * numbered folders under that root, read and write files, send HTTP requests and find free ports.
 * ServiceProcess starts the service executable with its own app folder and captured output, and
 * polls, waits for or stops it. makeTempDir relies on SetUp having run, since the root is empty
 * before that.
 */
#include "support/test_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "platform/http_server.h"

extern char** environ;

namespace fenwa::testing {

namespace fs = std::filesystem;

namespace {
std::string& rootDir() {
  static std::string root;
  return root;
}

class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/fenwa-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    ASSERT_NE(made, nullptr);
    rootDir() = made;
    const std::string home = rootDir() + "/home";
    fs::create_directories(home + "/AppData/Local");
    fs::create_directories(home + "/AppData/Roaming");
    fs::create_directories(home + "/.config");
    // Overwriting these variables points code in this process at the private folders, and children
    // spawned with environ inherit them.
    setenv("HOME", home.c_str(), 1);
    setenv("LOCALAPPDATA", (home + "/AppData/Local").c_str(), 1);
    setenv("APPDATA", (home + "/AppData/Roaming").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("FENWA_SCAN_SUBNET", "off", 1);
  }
  void TearDown() override {
    std::error_code ec;
    // Removal errors go into ec and are ignored.
    if (!rootDir().empty()) fs::remove_all(rootDir(), ec);
  }
};
}  // namespace

const std::string& privateHome() { return rootDir(); }

std::string makeTempDir(const std::string& prefix) {
  // One counter serves every prefix, so calls with "app", "eve" and "app" give app1, eve2 and
  // app3.
  static int counter = 0;
  const std::string dir = rootDir() + "/" + prefix + std::to_string(++counter);
  fs::create_directories(dir);
  return dir;
}

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

platform::ClientResponse http(const std::string& method, const std::string& url, const std::string& body,
                              std::vector<platform::Header> headers) {
  platform::ClientRequest req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.headers = std::move(headers);
  // Redirects are not followed, so a test sees a 3xx itself; a transport error adds a non-fatal
  // failure and returns a default response.
  req.timeout = std::chrono::seconds(30);
  req.followRedirects = false;
  auto res = platform::defaultHttpClient()->send(req);
  if (!res) {
    ADD_FAILURE() << method << " " << url << ": " << res.error().message();
    return {};
  }
  return *res;
}

int freePort() {
  auto l = platform::HttpListener::bind("127.0.0.1", 0);
  // The listener closes on return, which frees the port it was given; 0 means the bind failed.
  return l ? l->port() : 0;
}

ServiceProcess::ServiceProcess(Options options) {
  appDir_ = options.appDir.empty() ? makeTempDir("app") : options.appDir;
  outPath_ = appDir_ + "/.stdout";
  errPath_ = appDir_ + "/.stderr";
  // The child's environment starts as a copy of this one, and entries without '=' are dropped.
  // LOCALAPPDATA and FENWA_SCAN_SUBNET are set next, and options.env is applied last, so a test
  // can override even these.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["LOCALAPPDATA"] = appDir_;
  env["FENWA_SCAN_SUBNET"] = "off";
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{FENWA_EXE_PATH};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The test's own sockets (fixture printers, servers) must not live on in the service.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // A failed spawn leaves pid_ at -1, which terminate treats as nothing to stop.
  if (posix_spawn(&pid, FENWA_EXE_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  pid_ = pid;
}

ServiceProcess::~ServiceProcess() { terminate(); }

// Each round first reaps a child that has exited, saving its code and returning false at once.
// Otherwise it asks /api/health with a 500 ms timeout, and only status 200 succeeds; rounds are 50
// ms apart.
bool ServiceProcess::waitHealthy(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (!done_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      // Death by a signal is reported as 128 plus the signal number, so SIGKILL gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done_) return false;
    platform::ClientRequest req;
    req.url = base::format("http://127.0.0.1:%d/api/health", port);
    req.timeout = std::chrono::milliseconds(500);
    auto res = platform::defaultHttpClient()->send(req);
    if (res && res->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Returns the exit code, or -1 if the child is still running at the deadline; once the child is
// reaped, the saved code comes back without waiting.
int ServiceProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done_ && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done_ ? exitCode_ : -1;
}

void ServiceProcess::terminate() {
  if (pid_ <= 0 || done_) return;
  kill(pid_, SIGTERM);
  // SIGTERM gets up to 5 s; if the child is still running, SIGKILL gets up to 5 s more.
  if (wait(std::chrono::seconds(5)) < 0) {
    kill(pid_, SIGKILL);
    wait(std::chrono::seconds(5));
  }
}

std::string ServiceProcess::stdoutText() const { return readText(outPath_); }
std::string ServiceProcess::stderrText() const { return readText(errPath_); }
std::string ServiceProcess::logText() const { return readText(appDir_ + "/FenwaWindowsPrinter/fenwawindowsprinter.log"); }

RunResult runService(std::vector<std::string> args, std::map<std::string, std::string> env, std::string appDir) {
  ServiceProcess p({std::move(args), std::move(env), std::move(appDir)});
  // A code of -1 means the service was still running after 20 s, and p's destructor then stops it.
  const int code = p.wait(std::chrono::seconds(20));
  return {code, p.stdoutText(), p.stderrText()};
}

}  // namespace fenwa::testing

// The environment is registered before RUN_ALL_TESTS, so the private home exists before any test
// runs; gtest takes ownership of it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fenwa::testing::PrivateHomeEnvironment);
  return RUN_ALL_TESTS();
}
