#include "platform/RemoveOnFatal.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include "platform/RemoveOnFatalSlots.h"

namespace q7 {

namespace {

constexpr std::array kFatalSignals = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

void Unlink(const char* const path) { ::unlink(path); }

extern "C" void OnFatalSignal(const int sig) {
  RemoveRegistered(Unlink);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  // Not blocked in here (SA_NODEFER): the default action follows at once.
  ::raise(sig);
}

}  // namespace

void InstallRemoveOnFatal() {
  for (const int sig : kFatalSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    // Nothing else runs its handler while the files go.
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, sig);
    action.sa_flags = SA_NODEFER;
    ::sigaction(sig, &action, nullptr);
  }
}

void WaitForTheEnd() {
  for (;;) ::pause();
}

}  // namespace q7
