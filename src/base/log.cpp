/*
 * Logger stamps each message with the local time, ends it with exactly one line feed and passes
 * the whole line to its writer while holding the mutex, so setWriter and log never overlap.
 * MemoryLog and its writer lambda share one State through a shared_ptr, so the buffer lives as
 * long as either the MemoryLog or any copy of its logger.
 */
#include "base/log.h"

#include <cstdio>

namespace fenwa::base {

Logger::Logger() : writer_(streamWriter(stderr)) {}
Logger::Logger(Writer writer) : writer_(std::move(writer)) {}

void Logger::setWriter(Writer writer) {
  std::lock_guard lock(mu_);
  writer_ = std::move(writer);
}

void Logger::log(std::string_view message) {
  // The line is built before the lock is taken, so the mutex is held only for the write.
  std::string line = formatLogTimestamp(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  // The timestamp and space come first, so line is never empty here; a message already ending in a
  // line feed gets no second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mu_);
  if (writer_) writer_(line);
}

Logger::Writer streamWriter(std::FILE* stream) {
  return [stream](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
  };
}

LoggerPtr stderrLogger() { return std::make_shared<Logger>(); }

MemoryLog::MemoryLog() : state_(std::make_shared<State>()) {
  auto state = state_;
  // The lambda holds its own reference to state and has its own mutex, so text() and writes from
  // any logger copy meet on the same lock.
  logger_ = std::make_shared<Logger>([state](std::string_view line) {
    std::lock_guard lock(state->mu);
    state->text.append(line);
  });
}

std::string MemoryLog::text() const {
  std::lock_guard lock(state_->mu);
  return state_->text;
}

bool MemoryLog::contains(std::string_view part) const { return text().find(part) != std::string::npos; }

}  // namespace fenwa::base
