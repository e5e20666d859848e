// The process entry's work: command line, one-shot commands, logging set-up, single instance, bind,
// the API server and the background tasks, then the wait for a signal.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"

namespace fenwa::startup {

// Runs the program with the arguments after the program name; returns the process exit code.
int run(const std::vector<std::string>& args);

struct Logging {
  base::LoggerPtr logger;
  std::FILE* file = nullptr;  // the open log file, or null when logging to standard error only
};
// Makes sure the application folder exists, rotates the log above 5 MiB, opens it for appending and
// builds the process logger (standard error and the file in the foreground, the file alone otherwise).
Logging setupLogging(bool foreground);
// Moves path to path + ".1" (replacing it) when path is larger than limit bytes. Errors are ignored.
void rotateIfLarge(const std::string& path, std::uint64_t limit);
// True when 127.0.0.1:port cannot be bound.
bool portInUse(int port);

}  // namespace fenwa::startup
