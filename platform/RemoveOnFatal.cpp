#include "platform/RemoveOnFatal.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/RemoveOnFatalSlots.h"

namespace q7 {

namespace {

// As many as q7dec can have files under way (-j's limit).
constexpr int kSlots = 4096;

// The one state a signal or fault handler can reach; lock-free atomics only.
std::array<std::atomic<const char*>, kSlots> Registered{};
std::atomic<bool> Ending{false};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RemoveRegistered(void (*const remove)(const char* path)) {
  // Before any path is read: an unregistering thread then waits for the end.
  Ending.store(true);
  for (const std::atomic<const char*>& slot : Registered)
    if (const char* const path = slot.load()) remove(path);
}

int RegisterForRemoval(const char* const path) {
  for (int i = 0; i < kSlots; ++i) {
    const char* expected = nullptr;
    if (Registered[static_cast<std::size_t>(i)].compare_exchange_strong(expected, path)) return i;
  }
  return -1;
}

void UnregisterForRemoval(const int slot) {
  if (slot < 0 || slot >= kSlots) return;
  Registered[static_cast<std::size_t>(slot)].store(nullptr);
  // A handler that began before the store may still read the path: keep it
  // alive, the handler ends the process.
  if (Ending.load()) WaitForTheEnd();
}

}  // namespace q7
