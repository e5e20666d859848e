/*
 * Calls binaryStdio first, then passes every argument after the program name to startup::run and
 * exits with its result.
 */
#include <string>
#include <vector>

#include "platform/process.h"
#include "startup.h"

int main(int argc, char** argv) {
  fenwa::platform::binaryStdio();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return fenwa::startup::run(args);
}
