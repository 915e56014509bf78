#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A count one thread raises and another waits on. Raising costs a lock and a
// wake only while the other side sleeps; waiting spins a moment first, as a
// hand-off is usually near. Built on a mutex and a condition variable rather
// than on the library's atomic wait and semaphores, which lost wake-ups (the
// two-thread decode hung) under qemu-aarch64 and the Windows build.
namespace q7 {

class TWakeCount {
 public:
  std::uint32_t Load() const { return FCount.load(std::memory_order_acquire); }
  // Only while nobody waits on the count.
  void Reset() { FCount.store(0, std::memory_order_relaxed); }

  void Advance() {
    FCount.fetch_add(1, std::memory_order_seq_cst);
    // Seen after the raise: a sleeper registered before we looked waits
    // under the mutex, so taking it orders our wake after its sleep.
    if (FSleepers.load(std::memory_order_seq_cst) != 0) {
      { const std::lock_guard<std::mutex> lock(FMutex); }
      FWake.notify_all();
    }
  }

  // Until the count reaches n; the counts may wrap, as long as the waiter is
  // less than 2^31 behind.
  void Await(const std::uint32_t n) {
    for (int spin = 0; spin < kSpinRounds; ++spin) {
      if (Reached(n)) return;
      Relax();
    }
    std::unique_lock<std::mutex> lock(FMutex);
    FSleepers.fetch_add(1, std::memory_order_seq_cst);
    FWake.wait(lock, [&] { return Reached(n); });
    FSleepers.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  static constexpr int kSpinRounds = 256;

  bool Reached(const std::uint32_t n) const {
    return static_cast<std::int32_t>(FCount.load(std::memory_order_seq_cst) - n) >= 0;
  }
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::atomic<std::uint32_t> FCount{0};
  std::atomic<std::uint32_t> FSleepers{0};
  std::mutex FMutex;
  std::condition_variable FWake;
};

}  // namespace q7
