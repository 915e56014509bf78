#include "platform/SignalWatch.h"

#include <signal.h>

#include <algorithm>
#include <array>

#include "platform/RemoveOnFatal.h"

namespace q7 {

namespace {

// Signals whose default action ends the process and that arrive from outside;
// the ones a fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) cannot be held and are handled by InstallRemoveOnFatal.
constexpr std::array kTerminatingSignals = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2,
                                           SIGALRM, SIGTERM,   SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGIO,   SIGSTKFLT, SIGPWR};

constexpr int kMaxSignal = 64;

constexpr std::uint64_t Bit(const int sig) { return std::uint64_t{1} << (sig - 1); }

bool IsIgnored(const int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Every signal the watch may hold; those ignored from the start it leaves be.
sigset_t Candidates() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kTerminatingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// Before the program's other initialisers and long before main, in one call:
// a signal that arrives while the program starts waits for the watch instead
// of ending the process without a word. Only the dynamic loader's work comes
// earlier.
__attribute__((constructor(101))) void HoldSignalsFromTheStart() {
  const sigset_t set = Candidates();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

TSignalWatch::TSignalWatch() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  const sigset_t candidates = Candidates();
  sigset_t ignored, watched;
  sigemptyset(&ignored);
  sigemptyset(&watched);
  for (int sig = 1; sig <= std::min(SIGRTMAX, kMaxSignal); ++sig) {
    if (sigismember(&candidates, sig) != 1) continue;
    if (IsIgnored(sig)) {
      sigaddset(&ignored, sig);
    } else {
      sigaddset(&watched, sig);
      FWatched |= Bit(sig);
    }
  }
  sigprocmask(SIG_BLOCK, &watched, nullptr);
  // Held from the start, an ignored one would wait instead of vanishing.
  sigprocmask(SIG_UNBLOCK, &ignored, nullptr);
  InstallRemoveOnFatal();
}

int TSignalWatch::Pending() const {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (int sig = 1; sig <= std::min(SIGRTMAX, kMaxSignal); ++sig)
    if ((FWatched & Bit(sig)) != 0 && sigismember(&pending, sig) == 1) return sig;
  return 0;
}

}  // namespace q7
