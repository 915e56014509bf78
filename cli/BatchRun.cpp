#include "BatchRun.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace q7 {

void RunBatch(const std::size_t count, unsigned threads, const unsigned maxPerFile,
              const TBatchJob& job) {
  threads = std::max(threads, 1U);
  std::mutex lock;
  std::size_t next = 0;
  unsigned free = threads;
  bool stopped = false;

  const auto runner = [&] {
    for (;;) {
      std::size_t index = 0;
      unsigned mine = 1;
      {
        const std::scoped_lock hold(lock);
        if (stopped || next == count) return;
        index = next++;
        // Until the files still to start are no more than the free threads,
        // each takes one. From then on free >= files to start stays true (a
        // share leaves at least one for each of the others), so no file
        // ever finds the budget spent.
        const std::size_t toStart = count - index;
        if (toStart <= free)
          mine = static_cast<unsigned>(
              std::clamp<std::size_t>(free / toStart, 1, std::max(maxPerFile, 1U)));
        free -= mine;
      }
      const bool goOn = job(index, mine);
      const std::scoped_lock hold(lock);
      free += mine;
      stopped = stopped || !goOn;
    }
  };

  const std::size_t runners = std::min<std::size_t>(threads, count);
  std::vector<std::jthread> others;
  others.reserve(runners > 0 ? runners - 1 : 0);
  for (std::size_t r = 1; r < runners; ++r) {
    try {
      others.emplace_back(runner);
    } catch (const std::system_error&) {  // no thread: the batch runs on fewer
      break;
    }
  }
  runner();
}

}  // namespace q7
