#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/version.h"
#include "config/config.h"
#include "discovery/cache.h"
#include "install/instance.h"
#include "platform/embedded_files.h"
#include "platform/fs.h"
#include "platform/http_server.h"
#include "platform/process.h"
#include "server/server.h"

namespace fenwa::startup {

namespace {

struct Flags {
  bool install = false;
  bool uninstall = false;
  bool deleteDir = false;
  bool foreground = false;
  bool noAutostart = false;
  bool noTray = false;
  bool show = false;
  bool firstRun = false;
  int port = 0;
  bool version = false;
};

void declareFlags(base::FlagSet& fs, Flags& f) {
  fs.boolFlag("install", &f.install, "install to %LOCALAPPDATA% and register autostart, then exit");
  fs.boolFlag("uninstall", &f.uninstall, "remove the autostart entry (and optionally the install dir), then exit");
  fs.boolFlag("delete-dir", &f.deleteDir, "with --uninstall, also delete the install directory");
  fs.boolFlag("foreground", &f.foreground, "run in the foreground with console + verbose logging (debug)");
  fs.boolFlag("no-autostart", &f.noAutostart, "with install/first-run, do not register autostart");
  fs.boolFlag("no-tray", &f.noTray, "do not show a system tray icon");
  fs.boolFlag("show", &f.show, "open the web UI in the browser once the server is listening");
  fs.boolFlag("first-run", &f.firstRun, "internal: this copy was just self-installed; confirm it to the user");
  fs.intFlag("port", &f.port, "localhost port to bind (overrides config; 0 = use config)");
  fs.boolFlag("version", &f.version, "print version and exit");
}

void openConsole(const std::string& url) { (void)platform::openBrowser(url); }

// Runs fn on its own detached task; the process may end while it still runs.
template <class Fn>
void startTask(Fn fn) {
  std::thread(std::move(fn)).detach();
}

}  // namespace

void rotateIfLarge(const std::string& path, std::uint64_t limit) {
  auto size = platform::fileSize(path);
  if (!size || *size <= limit) return;
  (void)platform::removeFile(path + ".1");
  (void)platform::renameFile(path, path + ".1");
}

Logging setupLogging(bool foreground) {
  (void)config::EnsureDir();
  const std::string path = config::LogPath();
  rotateIfLarge(path, 5242880);
  Logging out;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) {
    const std::string reason = std::string("open ") + path + ": " + std::strerror(errno);
    out.logger = base::stderrLogger();
    out.logger->logf("could not open log file %s: %v (logging to stderr)", path, reason);
    return out;
  }
  out.file = f;
  if (foreground) {
    auto toStderr = base::streamWriter(stderr);
    auto toFile = base::streamWriter(f);
    out.logger = std::make_shared<base::Logger>([toStderr, toFile](std::string_view line) {
      toStderr(line);
      toFile(line);
    });
  } else {
    out.logger = std::make_shared<base::Logger>(base::streamWriter(f));
  }
  return out;
}

bool portInUse(int port) {
  return !platform::HttpListener::bind("127.0.0.1", static_cast<uint16_t>(port)).has_value();
}

int run(const std::vector<std::string>& args) {
  // 1. Flags.
  Flags f;
  base::FlagSet fs("FenwaWindowsPrinter");
  declareFlags(fs, f);
  if (auto outcome = fs.parse(args); !outcome.ok) {
    std::fputs(outcome.message.c_str(), stderr);
    return outcome.exitCode;
  }

  // 2. Version: nothing else happens (no configuration, no log).
  if (f.version) {
    std::printf("%s %s\n", base::kProductName, base::kVersion);
    return 0;
  }

  platform::prepareSignals();

  // 3. Configuration and logging. A broken config.json gives the defaults, silently.
  const config::Config cfg = config::Load().config;
  const int port = f.port > 0 ? f.port : cfg.port;
  const std::string consoleURL = base::format("http://127.0.0.1:%d/", port);
  Logging logging = setupLogging(f.foreground);
  base::LoggerPtr logger = logging.logger;
  logger->logf("%s %s starting (pid %d)", base::kProductName, base::kVersion, platform::processId());

  // 4. and 5. One-shot install and uninstall. Self-install arrives with the installation work; until then
  // both report that plainly instead of pretending.
  if (f.install) {
    const base::Error err("self-install is not available in this build");
    logger->logf("install failed: %v", err);
    std::fprintf(stderr, "install failed: %s\n", err.message().c_str());
    return 1;
  }
  if (f.uninstall) {
    if (f.deleteDir && logging.file != nullptr) {
      // The folder is about to be deleted: stop writing into it.
      logger->setWriter(base::streamWriter(stderr));
      std::fclose(logging.file);
      logging.file = nullptr;
    }
    const base::Error err("uninstall is not available in this build");
    logger->logf("uninstall failed: %v", err);
    std::fprintf(stderr, "uninstall failed: %s\n", err.message().c_str());
    return 1;
  }

  // 6. Single instance: a second start opens the browser on the running one.
  if (!f.foreground && install::InstanceResponding(port)) {
    logger->logf("an instance is already running on port %d; opening browser", port);
    openConsole(consoleURL);
    return 0;
  }

  // 7. Relocation to the installed copy (self-install) takes its place here once installation exists.

  // 8. Bind the API listener on loopback before any slow work starts.
  const std::string bindAddr = base::format("127.0.0.1:%d", port);
  auto listener = platform::HttpListener::bind("127.0.0.1", static_cast<uint16_t>(port));
  if (!listener) {
    if (!f.foreground && install::InstanceResponding(port)) {
      logger->logf("port %d held by our instance; opening browser", port);
      openConsole(consoleURL);
      return 0;
    }
    logger->logf("cannot bind %s: %v", bindAddr, listener.error());
    std::fprintf(stderr, "Cannot bind %s: %s\nIs another application using port %d?\n", bindAddr.c_str(),
                 listener.error().message().c_str(), port);
    return 1;
  }

  // 9. The discovery cache and the API server.
  auto cache = std::make_shared<discovery::Cache>();
  const platform::EmbeddedFiles& web = fenwa::web::files();
  auto apiDoc = web.read("API.md");
  if (!web.read("index.html") || !apiDoc) {
    std::fputs("embedded web files are missing from this build\n", stderr);
    return 1;
  }
  server::ServerDeps deps;
  deps.logger = logger;
  deps.web = &web;
  deps.apiDoc = std::string(*apiDoc);
  deps.config = cfg;
  deps.cache = cache;
  auto api = std::make_shared<server::Server>(std::move(deps));

  // 10. Background tasks, in order, none awaited.
  const std::string boundAddr = listener->address();
  auto http = std::make_shared<platform::HttpServer>(api->handler());
  startTask([http, api, logger, l = std::move(*listener)]() mutable {
    auto st = http->serve(std::move(l));
    logger->logf("http server stopped: %v", st ? base::Error("http: Server closed") : st.error());
  });
  logger->logf("listening on http://%s/ (UI) and /docs (API reference)", boundAddr);
  startTask([cache, logger] {
    using namespace std::chrono_literals;
    auto found = cache->Rescan(discovery::ScanContext::withTimeout(60s), 300ms, false);
    if (!found) logger->logf("initial discovery: %v", found.error());
  });
  // Install maintenance and self-update, the Rain server, the Firefox print preferences and the Dresko
  // server start here, in that order, as their subsystems arrive.
  if (f.show) openConsole(consoleURL);
  // 10.9 the start-up announcement starts here with installation.

  // 11. Wait for a signal (the tray loop takes this place with the tray).
  logger->log("running (press Ctrl+C to stop)");
  const std::string sig = platform::waitForSignal();
  logger->logf("received signal %v; shutting down", sig);
  if (logging.file != nullptr) std::fclose(logging.file);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace fenwa::startup
