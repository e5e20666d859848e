// The process logger: every line starts with the local date and time ("2006/01/02 15:04:05 ") and ends
// with a line feed; a line is written whole under a lock, so tasks may log concurrently.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/gofmt.h"

namespace fenwa::base {

class Logger {
 public:
  // Receives each finished line (prefix and line feed included).
  using Writer = std::function<void(std::string_view line)>;

  Logger();  // writes to standard error
  explicit Logger(Writer writer);

  void setWriter(Writer writer);
  void log(std::string_view message);
  template <class... A>
  void logf(std::string_view fmt, const A&... args) {
    log(format(fmt, args...));
  }

 private:
  std::mutex mu_;
  Writer writer_;
};

using LoggerPtr = std::shared_ptr<Logger>;

// A writer that appends to a C stream and flushes after each line.
Logger::Writer streamWriter(std::FILE* stream);
// A logger that writes to standard error.
LoggerPtr stderrLogger();
// A logger that keeps its lines in memory (tests read them back through lines()).
class MemoryLog {
 public:
  MemoryLog();
  LoggerPtr logger() const { return logger_; }
  std::string text() const;
  bool contains(std::string_view part) const;

 private:
  struct State {
    std::mutex mu;
    std::string text;
  };
  std::shared_ptr<State> state_;
  LoggerPtr logger_;
};

}  // namespace fenwa::base
