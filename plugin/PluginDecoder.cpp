/*
 * Wraps TQ7Calc for a plug-in host. Run sets the FPU mode, applies the level only when its rounded
 * tenths change, and cuts the host block into chunks of at most kMaxBlockFrames. Each chunk is
 * copied into the double buffers of FBlocks before the engine processes it, and ReadMeters then
 * stores the band gains as floats. Reset swaps in a freshly set-up engine and forgets the last
 * level, so the next Run sends it again.
 */
#include "PluginDecoder.h"

#include <algorithm>
#include <cmath>

#include "BandGainMeter.h"
#include "FpuMode.h"
#include "ProductRules.h"

namespace q7 {

// A rate matches only if it equals one of kSampleRates exactly, so a fractional host rate is
// refused.
bool TPluginDecoder::RateSupported(const double SampleRate) {
  return std::any_of(kSampleRates.begin(), kSampleRates.end(),
                     [SampleRate](std::uint32_t r) { return SampleRate == r; });
}

TPluginDecoder::TPluginDecoder(const std::int32_t SampleRate, const std::int32_t Channels)
    : FSampleRate(SampleRate), FChannels(Channels), FBlocks(std::make_unique<TBlocks>()) {
  Reset();
}

void TPluginDecoder::Reset() {
  // Made whole before it replaces the old one, so a failed allocation leaves
  // a working decoder behind.
  auto fresh = std::make_unique<TQ7Calc>();
  fresh->Setup(FSampleRate, FChannels, 0);
  FDecoder = std::move(fresh);
  // Forgetting the cached level makes the next ApplyLevel pass the level to the new engine, even
  // when the host's value has not moved.
  FLevelTenths = kNoLevel;
  // The meters are read under the guard, so their values match those that Run reports.
  const TFpuModeGuard fpuMode;
  ReadMeters();
}

void TPluginDecoder::ApplyLevel(const float LevelDb) noexcept {
  if (std::isnan(LevelDb)) return;
  // Example: -12.34 dB becomes -123.4 tenths, rounds to -123, and SetLevel receives -12.3. A value
  // beyond either limit is clamped first.
  const float bounded = std::clamp(LevelDb, kLevelMinTenths / 10.0F, kLevelMaxTenths / 10.0F);
  const auto tenths = static_cast<std::int32_t>(std::lround(bounded * 10.0F));
  // With unchanged tenths SetLevel is skipped, so a steady level costs nothing per block.
  if (tenths == FLevelTenths) return;
  FLevelTenths = tenths;
  FDecoder->SetLevel(tenths / 10.0);
}

void TPluginDecoder::Run(const std::span<const float* const> In, const std::span<float* const> Out,
                         const std::uint32_t Frames, const float LevelDb,
                         const bool Enabled) noexcept {
  const TFpuModeGuard fpuMode;
  ApplyLevel(LevelDb);
  // If kMaxBlockFrames were 256, 600 frames would run as 256, 256 and 88. Zero frames run no chunk
  // at all.
  for (std::uint32_t offset = 0; offset < Frames; offset += TQ7Calc::kMaxBlockFrames)
    RunChunk(In, Out, offset, std::min(Frames - offset, TQ7Calc::kMaxBlockFrames), Enabled);
  ReadMeters();
}

void TPluginDecoder::RunChunk(const std::span<const float* const> In,
                              const std::span<float* const> Out, const std::uint32_t Offset,
                              const std::uint32_t Frames, const bool Enabled) noexcept {
  // Every input is read before any output is written: hosts may process in place.
  for (int c = 0; c < FChannels; ++c)
    std::copy_n(In[c] + Offset, Frames, FBlocks->In[c].begin());

  // Mono passes empty right spans, and the engine receives the frame count separately.
  const std::span<const double> inL(FBlocks->In[0].data(), Frames);
  const std::span<double> outL(FBlocks->Out[0].data(), Frames);
  const bool stereo = FChannels == 2;
  const std::span<const double> inR = stereo ? std::span<const double>(FBlocks->In[1].data(), Frames)
                                             : std::span<const double>();
  const std::span<double> outR =
      stereo ? std::span<double>(FBlocks->Out[1].data(), Frames) : std::span<double>();
  FDecoder->Process(inL, inR, outL, outR, Frames);

  // Bypassed, the kept copy of the input goes out: floats survive the trip
  // through double exactly, and an in-place buffer was overwritten by nobody.
  const auto& source = Enabled ? FBlocks->Out : FBlocks->In;
  // Only the first Frames values of the chosen block belong to this chunk, and they are written at
  // Offset in the host's buffer.
  for (int c = 0; c < FChannels; ++c)
    std::transform(source[c].begin(), source[c].begin() + Frames, Out[c] + Offset,
                   [](double x) { return static_cast<float>(x); });
}

void TPluginDecoder::ReadMeters() noexcept {
  // All 8 slots are read whatever FChannels is, so for mono the second channel's four slots come
  // from Controls 4..7.
  for (std::size_t k = 0; k < FBandGainDb.size(); ++k)
    FBandGainDb[k] = static_cast<float>(MeterDb(FDecoder->Controls[k].GetControlVoltage()));
}

}  // namespace q7
