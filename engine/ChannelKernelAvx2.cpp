#include "ChannelKernel.h"
#include "LanesAvx2.h"
#include "LanesAvx2Pair.h"

// The channel kernel with AVX2 and FMA: one channel's four bands side by
// side in one register for the recursive filters and the control loops (two
// channels' loops in two registers, operation by operation), or four
// consecutive samples for level normalisation, band sum and output level. Each value the extended-precision kernel rounds to double is formed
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

Q7_AVX2 avx2pair::TLaneChannels Both(const TChannelPair& pair) {
  return {{pair.Blocks[0], pair.Blocks[1]}, {pair.Buffers[0], pair.Buffers[1]}};
}

Q7_AVX2 void Front(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  // The filters' pipeline keeps the core busy with one channel; two side by
  // side only crowd its registers.
  for (std::size_t c = 0; c < 2 && pair.Blocks[c]; ++c) {
    avx2::Normalise(*pair.Blocks[c], *pair.Buffers[c], frames.From, frames.To, n);
    avx2::FilterPass(Channel(pair, c), frames.From, frames.To, n);
  }
  Add(counts, n);
}

Q7_AVX2 void Loops(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  // The loops are one chain from sample to sample: two channels' chains,
  // operation by operation, fill the time each leaves idle.
  if (pair.Blocks[1])
    avx2pair::LoopPass(Both(pair), frames.From, frames.To, n);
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
