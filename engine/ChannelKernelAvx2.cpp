#include "ChannelKernel.h"
#include "ChannelLanes.h"

// The channel kernel with AVX2 and FMA: one channel's four bands side by
// side in one register for the recursive filters and the control loops, or
// four consecutive samples for level normalisation, band sum and output
// level. Each value the extended-precision kernel rounds to double is formed
// as a double-double with a proven bound on its distance from the extended
// result before rounding; RoundsTo decides the double from it, and the rare
// lanes it cannot decide are recomputed with the extended expressions of
// Extended.h. The results are those of the portable kernel, bit for bit.
//
namespace q7 {
namespace {

Q7_AVX2 void Process(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  TLaneCounts n;
  const lanes::TLaneChannels channel{{&block}, {&buf}};
  lanes::Normalise(block, buf, 0, block.Count, n);
  lanes::FilterPass(channel, 0, block.Count, n);
  lanes::LoopPass(channel, 0, block.Count, n);
  lanes::Output(block, buf, 0, block.Count, n);
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

}  // namespace

// A plain call into the vector code: baseline code never inlines it.
void ProcessChannelAvx2(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  Process(block, buf, counts);
}

}  // namespace q7
