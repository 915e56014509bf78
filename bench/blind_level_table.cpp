// How well the reference level is estimated from programme alone: each
// programme encoded by the matching encoder at random levels in -30..0 dB,
// clean and with a 0.5 dB playback gain error plus a little hiss, then given
// to the blind estimator. Synthetic programme is built here; speech and music
// come as WAV files (scripts/blind-level-table.sh makes them). Prints
// Markdown: one row per case, then the error distribution.
//
//   q7blindleveltable [--cases-per-programme N] [--files-only] [--curve LEVEL] [FILE.wav ...]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BlindLevel.h"
#include "EofHook.h"
#include "ProgrammeSignals.h"
#include "RoundTrip.h"
#include "SampleConversion.h"
#include "ProgrammeWav.h"
#include "WavFileIn.h"
#include "WavFormat.h"

namespace {

using q7::bench::ReadWav;
using q7::bench::TProgramme;

std::vector<TProgramme> Synthetic() {
  std::vector<TProgramme> p;
  p.push_back({"pink noise -20 dBFS rms", 44100, {q7::PinkNoise(44100, 4.0, -20.0, 3)}});
  p.push_back({"tone bursts, silence", 48000, {q7::ToneBursts(48000, 5.0, -6.0)}});
  p.push_back({"tone bursts / pink", 96000, {q7::ToneBursts(96000, 4.0, -3.0), q7::PinkNoise(96000, 4.0, -24.0, 5)}});
  p.push_back({"square 200 Hz -6 dBFS", 44100, {q7::Square(44100, 4.0, -6.0)}});
  p.push_back({"plucked chords", 48000, {q7::PluckedChords(48000, 5.0, -3.0), q7::PluckedChords(48000, 5.0, -5.0)}});
  p.push_back({"plucked chords", 192000, {q7::PluckedChords(192000, 4.0, -3.0)}});
  return p;
}

// Encoded at LevelDb, played back GainDb louder, with hiss at HissDb rms (none below -200).
std::vector<std::vector<double>> Encode(const TProgramme& p, const double levelDb, const double gainDb,
                                        const double hissDb, std::mt19937& rng) {
  q7::TRoundTripSettings s;
  s.SampleRate = static_cast<std::int32_t>(p.Rate);
  s.EncodeDb = s.DecodeDb = levelDb;
  q7::TRoundTripSignals sig;
  q7::TEncoderCounts counts;
  q7::RunRoundTrip(p.Channels, s, sig, counts);
  const double gain = std::pow(10.0, gainDb / 20.0);
  const double hiss = std::pow(10.0, hissDb / 20.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (auto& ch : sig.Encoded)
    for (double& v : ch) v = v * gain + (hissDb > -200.0 ? hiss * noise(rng) : 0.0);
  return sig.Encoded;
}

}  // namespace

int main(int argc, char** argv) {
  int perProgramme = 4;
  double curveAt = 1.0;  // none
  std::vector<TProgramme> programmes = Synthetic();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cases-per-programme") == 0 && i + 1 < argc) {
      perProgramme = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--files-only") == 0) {
      programmes.clear();
    } else if (std::strcmp(argv[i], "--curve") == 0 && i + 1 < argc) {
      curveAt = std::atof(argv[++i]);
    } else {
      TProgramme p;
      if (!ReadWav(argv[i], p)) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      programmes.push_back(std::move(p));
    }
  }
  std::mt19937 rng(31);

  if (curveAt <= 0.0) {
    // The criterion over the range for each programme encoded at one level.
    for (const auto& p : programmes) {
      const auto encoded = Encode(p, curveAt, 0.0, -300.0, rng);
      const q7::TBlindLevel blind(p.Rate);
      const auto [first, count] = blind.Excerpt(encoded);
      const auto use = blind.Onsets(encoded, first, count);
      std::printf("(%zu onsets) ", use.size());
      std::printf("%s %u:", p.Name.c_str(), p.Rate);
      for (double db = -30.0; db <= 0.01; db += 2.0)
        std::printf(" %.0f:%.5g", db, blind.Criterion(encoded, first, count, db, use));
      std::printf("\n");
    }
    return 0;
  }

  std::printf("| programme | rate | ch | encoded at | playback | estimate | error | confidence |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  std::uniform_real_distribution<double> level(-30.0, 0.0);
  std::bernoulli_distribution sign(0.5);
  std::vector<double> errors;
  int refused = 0, cases = 0;
  for (const auto& p : programmes)
    for (int k = 0; k < perProgramme; ++k)
      for (const bool impaired : {false, true}) {
        const double at = std::nearbyint(level(rng) * 10.0) / 10.0;
        const double gain = impaired ? (sign(rng) ? 0.5 : -0.5) : 0.0;
        const auto encoded = Encode(p, at, gain, impaired ? -70.0 : -300.0, rng);
        // A louder playback is undone by a higher level: the level that decodes it right.
        const double truth = at + gain;
        const auto r = q7::TBlindLevel(p.Rate).Estimate(encoded);
        ++cases;
        char playback[48];
        std::snprintf(playback, sizeof playback, "%s", impaired ? (gain > 0 ? "+0.5 dB, hiss" : "-0.5 dB, hiss") : "as encoded");
        if (!r.Estimate) {
          ++refused;
          std::printf("| %s | %u | %zu | %.1f | %s | refused: %s | | |\n", p.Name.c_str(), p.Rate,
                      p.Channels.size(), at, playback, q7::BlindMissText(r.Miss).c_str());
          continue;
        }
        const double err = r.Estimate->LevelDb - truth;
        errors.push_back(std::fabs(err));
        std::printf("| %s | %u | %zu | %.1f | %s | %.1f | %+.1f | %.2f |\n", p.Name.c_str(), p.Rate,
                    p.Channels.size(), at, playback, r.Estimate->LevelDb, err, r.Estimate->Confidence);
        std::fflush(stdout);
      }
  std::sort(errors.begin(), errors.end());
  const auto at = [&](const double q) -> double {
    if (errors.empty()) return NAN;
    return errors[std::min(errors.size() - 1, static_cast<std::size_t>(std::ceil(q * static_cast<double>(errors.size()))) - (q > 0 ? 1 : 0))];
  };
  const auto within = std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 1.0 + 1e-9; });
  std::printf("\n%d cases, %d refused; of the %zu estimated: |error| median %.1f dB, 90th percentile %.1f dB, worst %.1f dB; within 1 dB: %ld (%.0f %% of all cases)\n",
              cases, refused, errors.size(), at(0.5), at(0.9), errors.empty() ? NAN : errors.back(), static_cast<long>(within),
              100.0 * static_cast<double>(within) / cases);
  return 0;
}
