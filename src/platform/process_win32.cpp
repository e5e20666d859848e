// Windows process facilities: CreateProcessW without waiting, rundll32 for URLs, and the console
// control handler standing in for the interrupt and termination signals.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <condition_variable>
#include <mutex>

#include "base/gofmt.h"
#include "platform/process.h"
#include "platform/win32_text.h"

namespace fenwa::platform {
namespace {

// Quotes one argument so the Windows command-line parser gives it back unchanged. Text with no
// space, tab or quote is passed as is. Everything else is wrapped in quotes. Backslashes are
// counted and doubled only where they come before a quote. For example a\"b becomes "a\\\"b". An
// empty argument becomes "" so that it is not dropped.
std::wstring quoteArg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::mutex signalMu;
std::condition_variable signalCv;
// -1 means no event yet. 2 marks Ctrl+C and 15 any other console event; waitForSignal turns these
// into names.
int signalSeen = -1;

BOOL WINAPI onConsoleEvent(DWORD type) {
  std::lock_guard lock(signalMu);
  signalSeen = type == CTRL_C_EVENT ? 2 : 15;
  signalCv.notify_all();
  // TRUE marks the event as handled, so the default handler, which ends the process, does not run.
  return TRUE;
}

}  // namespace

base::Status startDetached(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd = quoteArg(toWide(program));
  for (const auto& a : args) cmd += L" " + quoteArg(toWide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The command buffer must be writable because CreateProcessW may change it. Handles are not
  // inherited, the child gets no console, and the child sits in its own process group.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi)) {
    const DWORD err = GetLastError();
    return base::fail(base::Error(base::format("exec: %q: %s", program, systemMessage(err))).withCode(static_cast<int>(err)));
  }
  // Closing the handles does not stop the child; we just never wait for it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return base::ok();
}

base::Status openBrowser(const std::string& url) {
  return startDetached("rundll32", {"url.dll,FileProtocolHandler", url});
}

void binaryStdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The console handler is installed in waitForSignal instead.
void prepareSignals() {}

std::string waitForSignal() {
  // Console events that arrive before this call get the default handling.
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  std::unique_lock lock(signalMu);
  signalCv.wait(lock, [] { return signalSeen >= 0; });
  return signalSeen == 2 ? "interrupt" : "terminated";
}

int processId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace fenwa::platform
