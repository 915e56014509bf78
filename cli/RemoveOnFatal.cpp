#include "RemoveOnFatal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace q7 {

namespace {

// As many as q7dec can have files under way (-j's limit).
constexpr int Slots = 4096;

// The one state a signal handler can reach; lock-free atomics only.
std::array<std::atomic<const char*>, Slots> Registered{};
std::atomic<bool> Ending{false};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr std::array FatalSignals = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

extern "C" void OnFatalSignal(const int sig) {
  // Before any path is read: an unregistering thread then waits for the end.
  Ending.store(true);
  for (const std::atomic<const char*>& slot : Registered)
    if (const char* path = slot.load()) ::unlink(path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  // Not blocked in here (SA_NODEFER): the default action follows at once.
  ::raise(sig);
}

}  // namespace

void InstallRemoveOnFatal() {
  for (const int sig : FatalSignals) {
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

int RegisterForRemoval(const char* const path) {
  for (int i = 0; i < Slots; ++i) {
    const char* expected = nullptr;
    if (Registered[static_cast<std::size_t>(i)].compare_exchange_strong(expected, path)) return i;
  }
  return -1;
}

void UnregisterForRemoval(const int slot) {
  if (slot < 0 || slot >= Slots) return;
  Registered[static_cast<std::size_t>(slot)].store(nullptr);
  // A handler that began before the store may still read the path: keep it
  // alive, the handler ends the process.
  if (Ending.load())
    for (;;) ::pause();
}

}  // namespace q7
