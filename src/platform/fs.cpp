/*
 * Wraps C stdio and std::filesystem calls so that each failure becomes a base::Error carrying the
 * operation, the path, the system's message and its error code. Errors equivalent to "no such
 * file" also carry ErrNotExist, so callers can test for absence without parsing text. readFile
 * loads a whole file into one string, while writeFile writes all the data and then applies
 * permission bits.
 */
#include "platform/fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/gofmt.h"

namespace fenwa::platform {

const base::Sentinel ErrNotExist{"file does not exist"};

namespace {

// Produces messages like "open /x/y: No such file or directory". The sentinel is attached only
// when the code compares equal to the portable no-such-file condition.
base::Error pathError(std::string_view op, const std::string& path, const std::error_code& ec) {
  base::Error e(base::format("%s %s: %s", op, path, ec.message()));
  e.withCode(ec.value());
  if (ec == std::errc::no_such_file_or_directory) e.withSentinel(ErrNotExist);
  return e;
}

}  // namespace

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

base::Result<std::string> readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // errno is read immediately after fopen fails, before any other call can change it.
  if (f == nullptr) return base::fail(pathError("open", path, std::error_code(errno, std::generic_category())));
  std::string data;
  char buf[65536];
  while (true) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    data.append(buf, n);
    // A short read ends the loop, whether it comes from end of file or an error; ferror below
    // tells which. A file that is an exact multiple of 64 KiB needs one extra read that returns 0
    // bytes.
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // ferror gives only a flag and no cause, so a read failure is always reported as EIO.
  if (failed) return base::fail(pathError("read", path, std::error_code(EIO, std::generic_category())));
  return data;
}

base::Status writeFile(const std::string& path, std::string_view data, unsigned mode) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return base::fail(pathError("open", path, std::error_code(errno, std::generic_category())));
  const size_t n = std::fwrite(data.data(), 1, data.size(), f);
  // errno is saved before fclose can overwrite it. A failed close counts as a write failure even
  // when every byte was accepted, and EIO stands in when errno is 0.
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (n != data.size() || !closed) {
    return base::fail(pathError("write", path, std::error_code(err ? err : EIO, std::generic_category())));
  }
  std::error_code ec;
  // The result of setting permission bits is not checked, so the returned status reflects only the
  // write and the close.
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode), ec);
  return base::ok();
}

base::Status renameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return base::fail(base::Error(base::format("rename %s %s: %s", from, to, ec.message())).withCode(ec.value()));
  return base::ok();
}

base::Status removeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::remove(path, ec)) {
    // remove returns false without an error when nothing was at the path. Mapping that case to
    // no_such_file_or_directory makes it carry ErrNotExist.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return base::fail(pathError("remove", path, ec));
  }
  return base::ok();
}

base::Status makeDirs(const std::string& path, unsigned mode) {
  std::error_code ec;
  // An existing directory returns at once, and its permission bits are left untouched.
  if (std::filesystem::is_directory(path, ec)) return base::ok();
  std::filesystem::create_directories(path, ec);
  if (ec) return base::fail(pathError("mkdir", path, ec));
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode), ec);
  return base::ok();
}

base::Result<std::uint64_t> fileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return base::fail(pathError("stat", path, ec));
  return static_cast<std::uint64_t>(size);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return (std::filesystem::path(std::string(dir)) / std::string(name)).string();
}

std::string tempDir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  // When the system cannot name a temporary folder, "/tmp" is returned whatever the platform.
  if (ec) return "/tmp";
  std::string s = p.string();
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

}  // namespace fenwa::platform
