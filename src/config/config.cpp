/*
 * Defaults live in the member initialisers; normalize sends out-of-range numbers back to a default
 * and fills empty strings, toJson writes keys in a fixed order, and decodeFields names the keys
 * read back. Load decodes the stored file onto a default Config and then normalises it; Save
 * normalises a copy, writes it to a ".tmp" file and renames that over config.json, with saveMu
 * letting one save at a time run in this process.
 */
#include "config/config.h"

#include <mutex>

#include "base/strings.h"
#include "platform/fs.h"

namespace fenwa::config {

namespace {
constexpr const char* kFolderName = "FenwaWindowsPrinter";
std::mutex saveMu;

// A value outside [lo, hi] becomes the fallback rather than the nearest bound: baud 0 or 921601
// both become 9600.
void inRange(int& v, int lo, int hi, int fallback) {
  if (v < lo || v > hi) v = fallback;
}
}  // namespace

void Scale::normalize() {
  if (transport.empty()) transport = "auto";
  // Serial port names are trimmed and uppercased: " com3 " becomes "COM3".
  port = base::toUpperASCII(base::trimSpace(port));
  path = std::string(base::trimSpace(path));
  inRange(baud, 1, 921600, 9600);
  inRange(dataBits, 5, 8, 8);
  if (parity.empty()) parity = "none";
  if (stopBits.empty()) stopBits = "1";
  if (protocol.empty()) protocol = "auto";
  // A timeout of 100 becomes 3000, not 200, because inRange replaces instead of clamping.
  inRange(timeoutMs, 200, 20000, 3000);
}

void Config::normalize() {
  inRange(port, 1, 65535, 9080);
  // An emptied origin list falls back to allowing every origin.
  if (corsOrigins.empty()) corsOrigins = {"*"};
  inRange(dreskoPort, 1, 65535, 8080);
  // A blank or all-space update address is replaced by the default one.
  if (base::trimSpace(updateUrl).empty()) updateUrl = kDefaultUpdateURL;
  scale.normalize();
}

base::json::Ordered Scale::toJson() const {
  base::json::Ordered j;
  j["transport"] = transport;
  j["port"] = port;
  j["path"] = path;
  j["baud"] = baud;
  j["dataBits"] = dataBits;
  j["parity"] = parity;
  j["stopBits"] = stopBits;
  j["protocol"] = protocol;
  j["unit"] = unit;
  j["requireStable"] = requireStable;
  j["timeoutMs"] = timeoutMs;
  return j;
}

base::json::Ordered Config::toJson() const {
  base::json::Ordered j;
  j["port"] = port;
  j["defaultPrinter"] = defaultPrinter;
  // A nil list is written as null, as the stored files of earlier versions have it.
  j["corsOrigins"] = corsOrigins.empty() ? base::json::Ordered() : base::json::Ordered(corsOrigins);
  j["dreskoCompat"] = dreskoCompat;
  j["dreskoPort"] = dreskoPort;
  j["firefoxPrintSetup"] = firefoxPrintSetup;
  j["rainCompat"] = rainCompat;
  j["autoUpdate"] = autoUpdate;
  // An empty updateUrl is left out of the file entirely; after normalize it is never empty.
  if (!updateUrl.empty()) j["updateUrl"] = updateUrl;
  j["scale"] = scale.toJson();
  return j;
}

void decodeFields(base::json::ObjectDecoder& d, Scale& s) {
  d.field("transport", s.transport);
  d.field("port", s.port);
  d.field("path", s.path);
  d.field("baud", s.baud);
  d.field("dataBits", s.dataBits);
  d.field("parity", s.parity);
  d.field("stopBits", s.stopBits);
  d.field("protocol", s.protocol);
  d.field("unit", s.unit);
  d.field("requireStable", s.requireStable);
  d.field("timeoutMs", s.timeoutMs);
}

void decodeFields(base::json::ObjectDecoder& d, Config& c) {
  d.field("port", c.port);
  d.field("defaultPrinter", c.defaultPrinter);
  d.field("corsOrigins", c.corsOrigins);
  d.field("dreskoCompat", c.dreskoCompat);
  d.field("dreskoPort", c.dreskoPort);
  d.field("firefoxPrintSetup", c.firefoxPrintSetup);
  d.field("rainCompat", c.rainCompat);
  d.field("autoUpdate", c.autoUpdate);
  d.field("updateUrl", c.updateUrl);
  // scale goes through the Decodable overload, so a null or absent "scale" keeps the current
  // section and a non-object fails.
  d.field("scale", c.scale);
}

// Each candidate is used only when its lookup is non-empty; the temporary folder is the last
// resort.
std::string Dir() {
  const std::string local = platform::getEnv("LOCALAPPDATA");
  if (!local.empty()) return platform::joinPath(local, kFolderName);
  const std::string conf = platform::userConfigDir();
  if (!conf.empty()) return platform::joinPath(conf, kFolderName);
  return platform::joinPath(platform::tempDir(), kFolderName);
}

base::Status EnsureDir() { return platform::makeDirs(Dir(), 0755); }
std::string Path() { return platform::joinPath(Dir(), "config.json"); }
std::string LogPath() { return platform::joinPath(Dir(), "fenwawindowsprinter.log"); }
std::string InstallExePath() { return platform::joinPath(Dir(), "FenwaWindowsPrinter.exe"); }

Loaded Load() {
  Loaded out;
  auto data = platform::readFile(Path());
  if (!data) {
    // A missing file leaves the defaults with an empty error; any other read failure is reported
    // alongside the defaults.
    if (!data.error().is(platform::ErrNotExist)) out.error = data.error();
    return out;
  }
  std::string_view text = *data;
  // A leading UTF-8 byte order mark is dropped; the size check makes sure three bytes are there to
  // compare.
  if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Decoding onto a fresh default record lets keys missing from the file keep their defaults.
  Config decoded;
  if (auto st = base::json::decode(text, decoded, "config.Config"); !st) {
    out.error = st.error();
    return out;  // nothing of a malformed file survives
  }
  decoded.normalize();
  out.config = std::move(decoded);
  return out;
}

base::Status Save(const Config& record) {
  std::lock_guard lock(saveMu);
  // Normalising a copy leaves the caller's record untouched.
  Config copy = record;
  copy.normalize();
  if (auto st = EnsureDir(); !st) return st;
  const std::string bytes = base::json::encodeIndented(copy.toJson());
  const std::string tmp = Path() + ".tmp";
  // The file is written under a temporary name first, so a failed write leaves the existing
  // config.json in place.
  if (auto st = platform::writeFile(tmp, bytes, 0644); !st) return st;
  return platform::renameFile(tmp, Path());
}

}  // namespace fenwa::config
