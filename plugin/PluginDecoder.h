#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "Q7calc.h"

// The decoder as an audio plug-in runs it: a fresh decoder per activation,
// host blocks of any length cut into engine calls, the reference level taken
// at the start of each block, and the meters' band gains after it. Nothing in
// Run allocates, locks, waits or throws.

namespace q7 {

class TPluginDecoder {
 public:
  static bool RateSupported(double SampleRate);

  // Allocates all working memory; Channels 1 or 2, a supported rate.
  TPluginDecoder(std::int32_t SampleRate, std::int32_t Channels);

  std::int32_t Channels() const { return FChannels; }

  // Back to the state of a new decoder; allocates, so never on the audio thread.
  void Reset();

  // In and Out hold Channels() pointers to Frames samples; an output may be
  // the same buffer as its input. LevelDb is taken to the nearest 0.1 dB
  // within -30..0 dB, as the window's level bar and q7dec's option give it.
  // Not Enabled (bypassed), the input passes to the output unchanged while
  // the decoder goes on with it, so enabling again carries on seamlessly.
  void Run(std::span<const float* const> In, std::span<float* const> Out, std::uint32_t Frames,
           float LevelDb, bool Enabled = true) noexcept;

  // Band b (0..3 for A..D) of channel c, in dB as the window's meter shows it.
  // Taken at the end of the last Run, already rounded to float in the
  // decoder's floating-point mode.
  float BandGainDb(int c, int b) const { return FBandGainDb[4 * c + b]; }

 private:
  void ApplyLevel(float LevelDb) noexcept;
  void ReadMeters() noexcept;
  void RunChunk(std::span<const float* const> In, std::span<float* const> Out,
                std::uint32_t Offset, std::uint32_t Frames, bool Enabled) noexcept;

  // Tenths of a dB that no level ever gets: the next Run sets the level.
  static constexpr std::int32_t kNoLevel = 1;

  std::int32_t FSampleRate;
  std::int32_t FChannels;
  std::int32_t FLevelTenths = kNoLevel;
  std::unique_ptr<TQ7Calc> FDecoder;
  std::array<float, 8> FBandGainDb{};
  struct TBlocks {
    std::array<std::array<double, TQ7Calc::kMaxBlockFrames>, 2> In;
    std::array<std::array<double, TQ7Calc::kMaxBlockFrames>, 2> Out;
  };
  std::unique_ptr<TBlocks> FBlocks;
};

}  // namespace q7
