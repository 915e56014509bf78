#include "ChannelKernel.h"

// Processors without the x86 vector kernels: their entry points exist for
// the callers' sake, but KernelSupported never offers them, so the decoder
// never selects them. Were one reached, the one-channel form still decodes
// by the portable kernel; the pair phases cannot be reached without a
// paired kernel.

namespace q7 {

void ProcessChannelAvx2(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  ProcessChannelPortable(block, buf, counts);
}

void PairFrontAvx512(const TChannelPair&, TFrames, TKernelCounts&) {}
void PairLoopsAvx512(const TChannelPair&, TFrames, TKernelCounts&) {}
void PairOutputAvx512(const TChannelPair&, TFrames, TKernelCounts&) {}
void PairFrontAvx2(const TChannelPair&, TFrames, TKernelCounts&) {}
void PairLoopsAvx2(const TChannelPair&, TFrames, TKernelCounts&) {}
void PairOutputAvx2(const TChannelPair&, TFrames, TKernelCounts&) {}

}  // namespace q7
