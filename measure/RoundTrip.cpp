/*
 * Encodes one or two channels block by block, decodes each block straight away, and compares the
 * decoded signal with the band filters' response to the original. RunRoundTrip produces the three
 * signals per channel. MeasureRoundTrip calls it and then reduces the signals to error energy over
 * reference energy, in dB. It also gives the same ratio for each of the four bands and the largest
 * encoded magnitude.
 */
#include "RoundTrip.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BandResponse.h"
#include "Q7calc.h"

namespace q7 {
namespace {

// Energy ratio in dB. An error energy of a millionth of the reference gives -60. No error gives
// -inf, even on silence. Error against a silent reference gives +inf.
double Db(const long double error, const long double reference) {
  if (error == 0) return -std::numeric_limits<double>::infinity();
  if (reference == 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(10 * std::log10(error / reference));
}

}  // namespace

double TRoundTripError::Worst() const {
  // std::max handles the infinities from Db, so an exact result with all values -inf still has a
  // defined Worst.
  return std::max(Total, *std::max_element(Bands.begin(), Bands.end()));
}

bool RunRoundTrip(const std::span<const std::vector<double>> Channels,
                  const TRoundTripSettings& Settings, TRoundTripSignals& Signals,
                  TEncoderCounts& Counts) {
  const std::size_t channels = Channels.size();
  // Only a second channel is length-checked; it must match the first.
  if (channels < 1 || channels > 2) return false;
  const std::size_t n = Channels[0].size();
  if (channels == 2 && Channels[1].size() != n) return false;
  const auto count = static_cast<std::int32_t>(channels);

  TQ7Encoder encoder;
  TQ7Calc decoder;
  // Either side refusing the rate or channel count ends the run before any signal is sized.
  if (!encoder.Setup(Settings.SampleRate, count) ||
      !decoder.Setup(Settings.SampleRate, count, 0))
    return false;
  encoder.SetLevel(Settings.EncodeDb);
  encoder.SetSampleGrid(Settings.Grid, Settings.GridContext);
  decoder.SetLevel(Settings.DecodeDb);

  Signals.Encoded.assign(channels, std::vector<double>(n));
  Signals.Decoded.assign(channels, std::vector<double>(n));
  Signals.Reference.assign(channels, std::vector<double>(n));
  const auto part = [](const std::vector<double>& v, std::size_t from, std::size_t len) {
    return std::span<const double>(v.data() + from, len);
  };
  const auto out = [](std::vector<double>& v, std::size_t from, std::size_t len) {
    return std::span<double>(v.data() + from, len);
  };
  // Each encoded block is decoded before the next block is encoded, so both keep their state
  // across blocks in order. The last block may be shorter than kMaxBlockFrames.
  for (std::size_t from = 0; from < n; from += TQ7Encoder::kMaxBlockFrames) {
    const std::size_t len = std::min<std::size_t>(TQ7Encoder::kMaxBlockFrames, n - from);
    const auto frames = static_cast<std::uint32_t>(len);
    const bool stereo = channels == 2;
    // Mono passes empty spans for the second input and output.
    encoder.Process(part(Channels[0], from, len), stereo ? part(Channels[1], from, len) : std::span<const double>{},
                    out(Signals.Encoded[0], from, len),
                    stereo ? out(Signals.Encoded[1], from, len) : std::span<double>{}, frames);
    decoder.Process(part(Signals.Encoded[0], from, len),
                    stereo ? part(Signals.Encoded[1], from, len) : std::span<const double>{},
                    out(Signals.Decoded[0], from, len),
                    stereo ? out(Signals.Decoded[1], from, len) : std::span<double>{}, frames);
  }
  for (std::size_t c = 0; c < channels; ++c) {
    // A fresh filter per channel, so the reference of channel 2 carries no state from channel 1.
    TBandResponse h;
    h.Setup(static_cast<std::uint32_t>(Settings.SampleRate));
    for (std::size_t i = 0; i < n; ++i) Signals.Reference[c][i] = h.Step(Channels[c][i]);
  }
  Counts = encoder.Counts();
  return true;
}

TRoundTripResult MeasureRoundTrip(const std::span<const std::vector<double>> Channels,
                                  const TRoundTripSettings& Settings) {
  TRoundTripResult result;
  TRoundTripSignals s;
  // On refusal the default result is returned with Done still false.
  if (!RunRoundTrip(Channels, Settings, s, result.Counts)) return result;
  long double error = 0, reference = 0;
  // Energies are summed over every sample of every channel in long double, so long files keep
  // small error terms.
  std::array<long double, 4> bandError{}, bandReference{};
  for (std::size_t c = 0; c < Channels.size(); ++c) {
    // The error and the reference each get their own filter bank so their state stays separate.
    // The band energies then compare like with like.
    TBandResponse errorBands, referenceBands;
    errorBands.Setup(static_cast<std::uint32_t>(Settings.SampleRate));
    referenceBands.Setup(static_cast<std::uint32_t>(Settings.SampleRate));
    std::array<double, 4> eb, rb;
    for (std::size_t i = 0; i < s.Decoded[c].size(); ++i) {
      const double d = s.Decoded[c][i] - s.Reference[c][i];
      error += static_cast<long double>(d) * d;
      reference += static_cast<long double>(s.Reference[c][i]) * s.Reference[c][i];
      errorBands.Step(d, eb);
      referenceBands.Step(s.Reference[c][i], rb);
      for (std::size_t b = 0; b < 4; ++b) {
        bandError[b] += static_cast<long double>(eb[b]) * eb[b];
        bandReference[b] += static_cast<long double>(rb[b]) * rb[b];
      }
      result.EncodedPeak = std::max(result.EncodedPeak, std::fabs(s.Encoded[c][i]));
    }
  }
  result.Error.Total = Db(error, reference);
  for (std::size_t b = 0; b < 4; ++b) result.Error.Bands[b] = Db(bandError[b], bandReference[b]);
  result.Done = true;
  return result;
}

}  // namespace q7
