#include <windows.h>

#include <csignal>
#include <iterator>

#include "platform/RemoveOnFatal.h"
#include "platform/RemoveOnFatalSlots.h"

namespace q7 {

namespace {

void Delete(const char* const path) {
  // No allocation here: the heap may be what failed.
  wchar_t wide[MAX_PATH * 4];
  if (::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(std::size(wide))) > 0)
    ::DeleteFileW(wide);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  RemoveRegistered(Delete);
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void OnAbort(const int sig) {
  RemoveRegistered(Delete);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

// A fault ends in the unhandled-exception filter, abort() in SIGABRT.
void InstallRemoveOnFatal() {
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
}

void WaitForTheEnd() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace q7
