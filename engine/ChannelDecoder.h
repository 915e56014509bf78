#pragma once

#include <cassert>
#include <memory>

#include "ChannelKernel.h"
#include "X87Precision.h"

// One channel's share of the decoder: its working memory, the kernel it runs
// and the count of the kernel's decisions. The channel's filter and loop
// state stays with the owner, which hands it over with each block, so a
// decoder of N channels holds N of these.

namespace q7 {

class TChannelDecoder {
 public:
  explicit TChannelDecoder(const TKernel kernel = BestKernel()) : FKernel(KernelFunction(kernel)) {}

  // Allocates the working memory on the first call; false if that failed.
  bool Prepare();
  bool Prepared() const { return FBuffers != nullptr; }

  // The kernel must be supported by this processor (KernelSupported).
  void SetKernel(const TKernel kernel) { FKernel = KernelFunction(kernel); }

  // Requires Prepared(), on a thread whose x87 unit is pinned (a worker's too).
  void Process(const TChannelBlock& block) {
    assert(X87PrecisionPinned());
    FKernel(block, *FBuffers, FCounts);
  }

  // For a kernel that decodes this channel beside another one.
  TChannelBuffers& Buffers() { return *FBuffers; }
  TKernelCounts& Counts() { return FCounts; }
  const TKernelCounts& Counts() const { return FCounts; }

 private:
  std::unique_ptr<TChannelBuffers> FBuffers;
  TKernelFunction FKernel;
  TKernelCounts FCounts;
};

}  // namespace q7
