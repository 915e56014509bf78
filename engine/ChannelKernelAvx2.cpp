#include "ChannelKernel.h"
#include "LanesAvx2.h"

// The channel kernel with AVX2 and FMA: one channel's four bands side by
// side in one register for the recursive filters and the control loops, or
// four consecutive samples for level normalisation, band sum and output
// level. Each value the extended-precision kernel rounds to double is formed
// as a double-double with a proven bound on its distance from the extended
// result before rounding; RoundsTo decides the double from it, and the rare
// lanes it cannot decide are recomputed with the extended expressions of
// Extended.h. The results are those of the portable kernel, bit for bit.

namespace q7 {
namespace {

Q7_AVX2 void Process(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  TLaneCounts n;
  const avx2::TLaneChannels channel{{&block}, {&buf}};
  avx2::Normalise(block, buf, 0, block.Count, n);
  avx2::FilterPass(channel, 0, block.Count, n);
  avx2::LoopPass(channel, 0, block.Count, n);
  avx2::Output(block, buf, 0, block.Count, n);
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

void Add(TKernelCounts& counts, const TLaneCounts& n) {
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

Q7_AVX2 avx2::TLaneChannels Channel(const TChannelPair& pair, const std::size_t c) {
  return {{pair.Blocks[c]}, {pair.Buffers[c]}};
}

Q7_AVX2 void Front(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  for (std::size_t c = 0; c < 2 && pair.Blocks[c]; ++c)
    avx2::Normalise(*pair.Blocks[c], *pair.Buffers[c], frames.From, frames.To, n);
  if (pair.Blocks[1])
    avx2::FilterPass(std::array{Channel(pair, 0), Channel(pair, 1)}, frames.From, frames.To, n);
  else
    avx2::FilterPass(Channel(pair, 0), frames.From, frames.To, n);
  Add(counts, n);
}

Q7_AVX2 void Loops(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  if (pair.Blocks[1])
    avx2::LoopPass(std::array{Channel(pair, 0), Channel(pair, 1)}, frames.From, frames.To, n);
  else
    avx2::LoopPass(Channel(pair, 0), frames.From, frames.To, n);
  Add(counts, n);
}

Q7_AVX2 void Output(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  for (std::size_t c = 0; c < 2 && pair.Blocks[c]; ++c)
    avx2::Output(*pair.Blocks[c], *pair.Buffers[c], frames.From, frames.To, n);
  Add(counts, n);
}

}  // namespace

// Plain calls into the vector code: baseline code never inlines them.
void ProcessChannelAvx2(const TChannelBlock& block, TChannelBuffers& buf, TKernelCounts& counts) {
  Process(block, buf, counts);
}

void PairFrontAvx2(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  Front(pair, frames, counts);
}

void PairLoopsAvx2(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  Loops(pair, frames, counts);
}

void PairOutputAvx2(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  Output(pair, frames, counts);
}

}  // namespace q7
