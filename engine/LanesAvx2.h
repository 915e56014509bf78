#pragma once

#include <cstdint>

#include "ChannelKernel.h"
#include "LaneOps.h"

// The vector kernels' arithmetic compiled for AVX2 + FMA, in q7::avx2: one
// channel's four bands in four lanes for the filters and the feedback loops
// (ChannelLanes-inl.h and what it brings), and the passes that work on four
// consecutive samples of one channel (level normalisation, band sum), which
// the AVX-512 kernel runs too.

#define Q7_TARGET avx2
#include "ChannelLanes-inl.h"
#undef Q7_TARGET

namespace q7::avx2 {

// Sample k's four bands divided by their gains.
Q7_AVX2 inline TLanes Expanded(const TChannelBuffers& buf, const std::uint32_t k, TLaneCounts& n) {
  return Quotient(Load(&buf.Band[4 * k]), Load(&buf.Control[4 * k]), n);
}

// 4x4 transpose: rows are samples (bands side by side), columns bands.
Q7_AVX2 inline void Transpose(TLanes& r0, TLanes& r1, TLanes& r2, TLanes& r3) {
  const TLanes t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const TLanes t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Level normalisation of frames [from, to), four samples at a time.
Q7_AVX2 inline void Normalise(const TChannelBlock& block, TChannelBuffers& buf, const std::uint32_t from,
                              const std::uint32_t to, TLaneCounts& n) {
  const TLanes level = Splat(block.Level);
  std::uint32_t i = from;
  for (; i + 4 <= to; i += 4) StoreU(&buf.Sum[i], Quotient(LoadU(block.In + i), level, n));
  for (; i < to; ++i) buf.Sum[i] = ExtendedQuotient(block.In[i], block.Level);
}

// Expansion, band sum and output level of frames [from, to), four samples
// at a time.
Q7_AVX2 inline void Output(const TChannelBlock& block, const TChannelBuffers& buf, const std::uint32_t from,
                           const std::uint32_t to, TLaneCounts& n) {
  const TLanes level = Splat(block.Level);
  std::uint32_t i = from;
  for (; i + 4 <= to; i += 4) {
    TLanes a = Expanded(buf, i, n), b = Expanded(buf, i + 1, n), c = Expanded(buf, i + 2, n),
           d = Expanded(buf, i + 3, n);
    Transpose(a, b, c, d);
    StoreU(block.Out + i, Product(SumOfFour(a, b, c, d, n), level, n));
  }
  for (; i < to; ++i) {
    alignas(32) double band[4];
    Store(band, Expanded(buf, i, n));
    block.Out[i] = ExtendedProduct(ExtendedSumOfFour(band[0], band[1], band[2], band[3]), block.Level);
  }
}

}  // namespace q7::avx2
