// The per-user application folder, the names of the files in it, and config.json: the Config record
// with its Scale section, defaults, normalisation, loading and atomic saving.
#pragma once
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace fenwa::config {

// The update manifest's default location; its host is the maker's download host.
inline constexpr const char* kDefaultUpdateURL = "https://downloads.fenwa.example/utility-latest.json";

struct Scale {
  std::string transport = "auto";
  std::string port;
  std::string path;
  int baud = 9600;
  int dataBits = 8;
  std::string parity = "none";
  std::string stopBits = "1";
  std::string protocol = "auto";
  std::string unit;
  bool requireStable = true;
  int timeoutMs = 3000;

  void normalize();
  base::json::Ordered toJson() const;
  bool operator==(const Scale&) const = default;
};

struct Config {
  int port = 9080;
  std::string defaultPrinter;
  std::vector<std::string> corsOrigins{"*"};
  bool dreskoCompat = true;
  int dreskoPort = 8080;
  bool firefoxPrintSetup = true;
  bool rainCompat = true;
  bool autoUpdate = true;
  std::string updateUrl = kDefaultUpdateURL;
  Scale scale;

  void normalize();
  base::json::Ordered toJson() const;
  bool operator==(const Config&) const = default;
};

void decodeFields(base::json::ObjectDecoder& d, Scale& s);
void decodeFields(base::json::ObjectDecoder& d, Config& c);

// The application folder: %LOCALAPPDATA%\FenwaWindowsPrinter, else the user's configuration folder,
// else the temporary folder, joined with "FenwaWindowsPrinter". Not created here.
std::string Dir();
base::Status EnsureDir();
std::string Path();            // config.json
std::string LogPath();         // fenwawindowsprinter.log
std::string InstallExePath();  // FenwaWindowsPrinter.exe

struct Loaded {
  Config config;
  base::Error error;  // empty message when the file loaded cleanly or was missing
  bool failed() const { return !error.message().empty(); }
};
// Always gives a usable, normalised record; a missing file is no error, an unreadable or malformed one
// gives the defaults and the error.
Loaded Load();
// Normalises a copy of record and replaces config.json atomically (".tmp" then rename), one save at a time.
base::Status Save(const Config& record);

}  // namespace fenwa::config
