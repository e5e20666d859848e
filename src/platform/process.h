// Starting other programs without waiting for them, opening a URL in the user's browser, and waiting
// for the interrupt or termination signal.
#pragma once
#include <string>
#include <vector>

#include "base/error.h"

namespace fenwa::platform {

// Starts program with args as a new, independent process and returns without waiting.
base::Status startDetached(const std::string& program, const std::vector<std::string>& args);
// Opens url in the default browser: "rundll32 url.dll,FileProtocolHandler URL" on Windows, "xdg-open URL"
// here. The caller ignores failures.
base::Status openBrowser(const std::string& url);
// Makes standard output and error write bytes as given (no CR added before LF on Windows).
void binaryStdio();
// Keeps the interrupt and termination signals from ending the process abruptly so that waitForSignal()
// receives them; call before starting any thread.
void prepareSignals();
// Blocks until an interrupt or termination signal arrives; returns its name as Go prints it
// ("interrupt", "terminated").
std::string waitForSignal();
// The current process id.
int processId();

}  // namespace fenwa::platform
