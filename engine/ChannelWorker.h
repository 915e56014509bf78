#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore>
#include <thread>

// A thread that runs a job beside the caller: one channel's block, or the
// phases of a pair's block that run beside the caller's. It lives as long as
// this object; each job is handed over with Start and collected with Wait.
// While idle it sleeps on a semaphore. Job and caller may hand each other
// parts of the work as they go: each side counts what it has handed over
// since Start (Step from the job, Reply from the caller), and the other side
// looks at the count or sleeps until it reaches a number. Handing over costs
// a system call only when the other side sleeps.

namespace q7 {

class TChannelWorker {
 public:
  using TJob = void (*)(void* context);

  TChannelWorker();
  ~TChannelWorker();
  TChannelWorker(const TChannelWorker&) = delete;
  TChannelWorker& operator=(const TChannelWorker&) = delete;

  // What the job touches must stay untouched by the caller until Wait
  // returns, except what Step and Reply hand over. Every Start is followed by
  // exactly one Wait.
  void Start(TJob job, void* context);
  void Wait() { FDone.acquire(); }

  void Step() { Advance(FSteps); }
  void AwaitSteps(const std::uint32_t n) { AwaitCount(FSteps, n); }
  void Reply() { Advance(FReplies); }
  std::uint32_t Replies() const { return FReplies.load(std::memory_order_acquire); }

 private:
  void Run();
  static void Advance(std::atomic<std::uint32_t>& count) {
    count.fetch_add(1, std::memory_order_release);
    count.notify_one();
  }
  static void AwaitCount(std::atomic<std::uint32_t>& count, const std::uint32_t n) {
    for (std::uint32_t c = count.load(std::memory_order_acquire); c < n;
         c = count.load(std::memory_order_acquire))
      count.wait(c, std::memory_order_acquire);
  }

  std::binary_semaphore FStart{0};
  std::binary_semaphore FDone{0};
  std::atomic<std::uint32_t> FSteps{0};
  std::atomic<std::uint32_t> FReplies{0};
  TJob FJob = nullptr;  // nullptr ends the thread
  void* FContext = nullptr;
  std::thread FThread;  // last: it starts once the rest is built
};

}  // namespace q7
