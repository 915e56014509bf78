/*
 * The calling thread and threads-1 workers meet at FStart, each runs its stride of indexes through
 * Share, and all meet again at FDone before Run returns. With one thread, Run loops by itself and
 * no workers exist.
 */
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
        // The meeting point orders the job fields written before it.
        FStart.ArriveAndWait();
        // Set by the destructor before it arrives at FStart; the jthreads then join as FWorkers is
        // destroyed.
        if (FQuit) return;
        Share(t);
        FDone.ArriveAndWait();
      }
    });
}

TParallelFor::~TParallelFor() {
  FQuit = true;
  FStart.ArriveAndWait();
}

void TParallelFor::Share(const unsigned thread) const {
  // Thread t takes t, t+threads and so on: with 3 threads and 7 indexes, thread 1 runs 1 and 4.
  for (std::size_t i = thread; i < FCount; i += FThreads) (*FJob)(i);
}

void TParallelFor::Run(const std::size_t count, const TJob& job) {
  if (FThreads == 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  FJob = &job;
  FCount = count;
  FStart.ArriveAndWait();
  Share(0);
  FDone.ArriveAndWait();
}

}  // namespace q7
