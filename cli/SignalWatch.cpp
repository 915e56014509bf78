#include "SignalWatch.h"

#include <initializer_list>

namespace q7 {

namespace {

bool IsIgnored(const int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

TSignalWatch::TSignalWatch() {
  sigemptyset(&FWatched);
  for (const int sig : {SIGINT, SIGTERM})
    if (!IsIgnored(sig)) sigaddset(&FWatched, sig);
  sigprocmask(SIG_BLOCK, &FWatched, nullptr);
}

bool TSignalWatch::Pending() const {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (const int sig : {SIGINT, SIGTERM})
    if (sigismember(&FWatched, sig) && sigismember(&pending, sig)) return true;
  return false;
}

}  // namespace q7
