#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that runs one job over indexes 0..count-1, index i
// on thread i mod threads, the calling thread taking part. Run returns when
// every index is done; nothing is allocated per run.

namespace q7 {

// Where a fixed number of threads wait for each other, again and again, on
// a mutex and condition variable: the library's barrier (atomic waits) hung
// now and then under wine.
class TMeetingPoint {
 public:
  explicit TMeetingPoint(const unsigned count) : FCount(count) {}

  // Returns once count threads have arrived; orders what each wrote before.
  void ArriveAndWait() {
    std::unique_lock lock(FLock);
    const std::uint64_t round = FRound;
    if (++FArrived == FCount) {
      FArrived = 0;
      ++FRound;
      lock.unlock();
      FWake.notify_all();
      return;
    }
    FWake.wait(lock, [&] { return FRound != round; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  const unsigned FCount;
  unsigned FArrived = 0;
  std::uint64_t FRound = 0;
};

class TParallelFor {
 public:
  using TJob = std::function<void(std::size_t)>;

  explicit TParallelFor(unsigned threads);
  ~TParallelFor();
  TParallelFor(const TParallelFor&) = delete;
  TParallelFor& operator=(const TParallelFor&) = delete;

  // job must not throw.
  void Run(std::size_t count, const TJob& job);

 private:
  void Share(unsigned thread) const;

  unsigned FThreads;
  TMeetingPoint FStart;
  TMeetingPoint FDone;
  const TJob* FJob = nullptr;
  std::size_t FCount = 0;
  bool FQuit = false;
  std::vector<std::jthread> FWorkers;
};

}  // namespace q7
