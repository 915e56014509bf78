#pragma once

#include <cstddef>
#include <functional>

// Runs the files of a batch side by side within a budget of threads: at
// most that many files at once, each on one thread, the caller's among
// them; once every remaining file has started, each may take a share of the
// threads nobody waits for (a stereo file its decoder's worker), so that the
// threads in use never exceed the budget.

namespace q7 {

// Decodes file `index` with up to `threads` threads in all; false stops the
// batch: no further file starts, those under way finish.
using TBatchJob = std::function<bool(std::size_t index, unsigned threads)>;

// maxPerFile: the most threads one file can keep busy. The job must not throw.
void RunBatch(std::size_t count, unsigned threads, unsigned maxPerFile, const TBatchJob& job);

}  // namespace q7
