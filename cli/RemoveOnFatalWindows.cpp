#include <windows.h>

#include <array>
#include <atomic>
#include <csignal>

#include "RemoveOnFatal.h"

namespace q7 {

namespace {

// As many as q7dec can have files under way (-j's limit).
constexpr int Slots = 4096;

// The one state a fault handler can reach; lock-free atomics only.
std::array<std::atomic<const char*>, Slots> Registered{};
std::atomic<bool> Ending{false};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void RemoveRegistered() {
  // Before any path is read: an unregistering thread then waits for the end.
  Ending.store(true);
  for (const std::atomic<const char*>& slot : Registered) {
    const char* const path = slot.load();
    if (path == nullptr) continue;
    // No allocation here: the heap may be what failed.
    wchar_t wide[MAX_PATH * 4];
    if (::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(std::size(wide))) > 0)
      ::DeleteFileW(wide);
  }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  RemoveRegistered();
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void OnAbort(const int sig) {
  RemoveRegistered();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

// A fault ends in the unhandled-exception filter, abort() in SIGABRT.
void InstallRemoveOnFatal() {
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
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
    for (;;) ::Sleep(INFINITE);
}

}  // namespace q7
