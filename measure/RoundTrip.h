#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Q7Encoder.h"

// How far decoding an encoded signal lands from the band filters' linear
// response H of the original: the measure of an encoder and of a wrong
// decoding level.

namespace q7 {

// Error energy over the energy of H(x), in dB (-inf when exact); per band,
// the error and H(x) each through that band's filters.
struct TRoundTripError {
  double Total = 0.0;
  std::array<double, 4> Bands{};
  double Worst() const;  // the largest of Total and Bands
};

struct TRoundTripSettings {
  std::int32_t SampleRate = 48000;
  double EncodeDb = -10.0;
  double DecodeDb = -10.0;
  // Where the encoded samples are stored; none keeps doubles.
  TQ7Encoder::TSampleGrid Grid = nullptr;
  const void* GridContext = nullptr;
};

struct TRoundTripResult {
  bool Done = false;  // false: a rate or channel count the decoder refuses
  TRoundTripError Error;
  TEncoderCounts Counts;
  double EncodedPeak = 0.0;  // largest encoded magnitude, full scale 1
};

// One or two channels of equal length.
TRoundTripResult MeasureRoundTrip(std::span<const std::vector<double>> Channels,
                                  const TRoundTripSettings& Settings);

// Decodes as above but the whole of each channel, for a caller that wants the
// signals: encoded, decoded and H(x) per channel.
struct TRoundTripSignals {
  std::vector<std::vector<double>> Encoded, Decoded, Reference;
};
bool RunRoundTrip(std::span<const std::vector<double>> Channels, const TRoundTripSettings& Settings,
                  TRoundTripSignals& Signals, TEncoderCounts& Counts);

}  // namespace q7
