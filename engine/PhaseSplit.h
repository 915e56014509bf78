#pragma once

#include <cstddef>

#include "ChannelKernel.h"
#include "ChannelWorker.h"

// How a decoder shares a block with its worker thread: each channel whole on
// one of the two threads, or the block's phases split between them, the
// filters running ahead on the worker while the caller runs the loops, the
// one part that must go sample by sample. Either way gives the same doubles.

namespace q7 {

enum class TWorkSplit {
  Default,    // the faster of the two for the kernel and the channels
  ByChannel,  // a mono block on one thread
  ByPhase,    // where the kernel has phases for the channels; else by channel
};

// The split Default stands for with this kernel, for one or two channels.
TWorkSplit DefaultSplit(TKernel kernel, std::size_t channels);

// A block's phases over all its frames: on the caller's thread alone when
// worker is null or the block is too short to share, else split with the
// worker. Each thread's kernel decisions go to its own counts.
void RunPhases(const TKernelPhases& phases, const TChannelPair& pair, TKernelCounts& callerCounts,
               TKernelCounts& workerCounts, TChannelWorker* worker);

}  // namespace q7
