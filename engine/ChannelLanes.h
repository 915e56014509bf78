#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ChannelKernel.h"
#include "ExtendedLanes.h"

// The vector kernels' passes over frames of a block: the filters and the
// feedback loops (ChannelLanes.inc) for each register width, one channel in
// four lanes or two channels in eight, and the passes that work on four
// consecutive samples of one channel (level normalisation, band sum).

namespace q7 {

namespace lanes {

// Sample layout: one channel, bands A to D.
Q7_AVX2 inline TLanes SplatEach(const std::array<double, 1>& x) { return Splat(x[0]); }
Q7_AVX2 inline TLanes LoadQuads(const std::array<double*, 1>& p) { return Load(p[0]); }
Q7_AVX2 inline void StoreQuads(const std::array<double*, 1>& p, const TLanes v) { Store(p[0], v); }

#define Q7_TARGET Q7_AVX2
#include "ChannelLanes.inc"
#undef Q7_TARGET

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

}  // namespace lanes

namespace lanes512 {

// Sample layout: two channels, bands A to D of the first in the low half.
Q7_AVX512 inline TLanes SplatEach(const std::array<double, 2>& x) {
  return _mm512_insertf64x4(_mm512_set1_pd(x[0]), _mm256_set1_pd(x[1]), 1);
}
Q7_AVX512 inline TLanes LoadQuads(const std::array<double*, 2>& p) {
  return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(p[0])), _mm256_load_pd(p[1]), 1);
}
Q7_AVX512 inline void StoreQuads(const std::array<double*, 2>& p, const TLanes v) {
  _mm256_store_pd(p[0], _mm512_castpd512_pd256(v));
  _mm256_store_pd(p[1], _mm512_extractf64x4_pd(v, 1));
}

#define Q7_TARGET Q7_AVX512
#include "ChannelLanes.inc"
#undef Q7_TARGET

}  // namespace lanes512

}  // namespace q7
