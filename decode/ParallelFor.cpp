#include "ParallelFor.h"

#include <algorithm>

#include "X87Precision.h"

namespace q7 {

TParallelFor::TParallelFor(const unsigned threads)
    : FThreads(std::max(threads, 1U)), FStart(FThreads), FDone(FThreads) {
  for (unsigned t = 1; t < FThreads; ++t)
    FWorkers.emplace_back([this, t] {
      PinX87Precision();
      for (;;) {
        // The barrier orders the job fields written before it.
        FStart.arrive_and_wait();
        if (FQuit) return;
        Share(t);
        FDone.arrive_and_wait();
      }
    });
}

TParallelFor::~TParallelFor() {
  FQuit = true;
  FStart.arrive_and_wait();
}

void TParallelFor::Share(const unsigned thread) const {
  for (std::size_t i = thread; i < FCount; i += FThreads) (*FJob)(i);
}

void TParallelFor::Run(const std::size_t count, const TJob& job) {
  if (FThreads == 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  FJob = &job;
  FCount = count;
  FStart.arrive_and_wait();
  Share(0);
  FDone.arrive_and_wait();
}

}  // namespace q7
