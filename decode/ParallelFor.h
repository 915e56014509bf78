#pragma once

#include <barrier>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// A fixed set of threads that runs one job over indexes 0..count-1, index i
// on thread i mod threads, the calling thread taking part. Run returns when
// every index is done; nothing is allocated per run.

namespace q7 {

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
  std::barrier<> FStart;
  std::barrier<> FDone;
  const TJob* FJob = nullptr;
  std::size_t FCount = 0;
  bool FQuit = false;
  std::vector<std::jthread> FWorkers;
};

}  // namespace q7
