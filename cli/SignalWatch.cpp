#include "SignalWatch.h"

#include <array>

#include "RemoveOnFatal.h"

namespace q7 {

namespace {

// Signals whose default action ends the process and that arrive from outside;
// the ones a fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) cannot be held and are handled by InstallRemoveOnFatal.
constexpr std::array TerminatingSignals = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2,
                                           SIGALRM, SIGTERM,   SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGIO,   SIGSTKFLT, SIGPWR};

bool IsIgnored(const int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void Watch(sigset_t& set, const int sig) {
  if (!IsIgnored(sig)) sigaddset(&set, sig);
}

}  // namespace

TSignalWatch::TSignalWatch() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&FWatched);
  for (const int sig : TerminatingSignals) Watch(FWatched, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Watch(FWatched, sig);
  sigprocmask(SIG_BLOCK, &FWatched, nullptr);
  InstallRemoveOnFatal();
}

int TSignalWatch::Pending() const {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (int sig = 1; sig <= SIGRTMAX; ++sig)
    if (sigismember(&FWatched, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
  return 0;
}

}  // namespace q7
