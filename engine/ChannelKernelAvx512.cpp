// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined register, which its flow analysis reports as (maybe) uninitialised
// (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "ChannelKernel.h"
#include "LanesAvx2.h"
#include "LanesAvx512.h"

// Two channels in one AVX-512 register: the filters and the control loops
// of both run side by side in eight lanes, which costs about what one
// channel costs in four. Level normalisation and the band sum stay per
// channel, four samples at a time. The arithmetic is the AVX2 kernel's,
// compiled for the wider register, so the results are the same bit for bit.

namespace q7 {
namespace {

Q7_AVX512 avx512::TLaneChannels Lanes(const TChannelPair& pair) {
  return {{pair.Blocks[0], pair.Blocks[1]}, {pair.Buffers[0], pair.Buffers[1]}};
}

Q7_AVX512 void Front(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  for (std::size_t c = 0; c < 2; ++c)
    avx2::Normalise(*pair.Blocks[c], *pair.Buffers[c], frames.From, frames.To, n);
  avx512::FilterPass(Lanes(pair), frames.From, frames.To, n);
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

Q7_AVX512 void Loops(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  avx512::LoopPass(Lanes(pair), frames.From, frames.To, n);
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

Q7_AVX512 void Output(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  TLaneCounts n;
  for (std::size_t c = 0; c < 2; ++c)
    avx2::Output(*pair.Blocks[c], *pair.Buffers[c], frames.From, frames.To, n);
  counts.Lanes += n.lanes;
  counts.Fallbacks += n.fallbacks;
}

}  // namespace

void PairFrontAvx512(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  Front(pair, frames, counts);
}

void PairLoopsAvx512(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  Loops(pair, frames, counts);
}

void PairOutputAvx512(const TChannelPair& pair, const TFrames frames, TKernelCounts& counts) {
  Output(pair, frames, counts);
}

}  // namespace q7
