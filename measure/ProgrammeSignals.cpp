/*
 * Builds synthetic test signals as one channel of doubles of round(Rate*Seconds) samples: pink
 * noise from a seeded generator, plus deterministic tone bursts, a square wave and plucked chords.
 * Each generator fills its vector and then scales all of it once. Noise is scaled to an RMS level.
 * The other signals are scaled so their largest magnitude meets the peak level.
 */
#include "ProgrammeSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace q7 {
namespace {

// Amplitude ratio for a level in dB, e.g. -6 dB gives about 0.501 and -20 dB gives 0.1.
double Gain(const double db) { return std::pow(10.0, db / 20.0); }

std::size_t Frames(const std::uint32_t rate, const double seconds) {
  // Rounded to the nearest frame, e.g. 48000 Hz and 0.15 s give 7200 frames.
  return static_cast<std::size_t>(std::llround(rate * seconds));
}

void ScalePeak(std::vector<double>& v, const double peakDb) {
  double peak = 0;
  for (const double s : v) peak = std::max(peak, std::fabs(s));
  // An all-zero signal stays zero rather than dividing by zero.
  if (peak == 0) return;
  const double k = Gain(peakDb) / peak;
  for (double& s : v) s *= k;
}

}  // namespace

std::vector<double> PinkNoise(const std::uint32_t Rate, const double Seconds, const double RmsDb,
                              const std::uint32_t Seed) {
  std::mt19937_64 random(Seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> v(Frames(Rate, Seconds));
  // Sum of first-order low-passes spaced an octave apart in corner: close to
  // -3 dB per octave over the audio band at any rate.
  constexpr int kStages = 12;
  double state[kStages] = {};
  for (double& s : v) {
    const double w = white(random);
    double sum = 0;
    for (int k = 0; k < kStages; ++k) {
      // Corners run 10, 20, 40 … 20480 Hz over the 12 stages.
      const double fc = 10.0 * std::pow(2.0, k);
      const double a = std::exp(-2 * std::numbers::pi * fc / Rate);
      // Weighting the input by sqrt(fc) lets each stage add equal energy per octave above its
      // corner, which gives the pink slope when the stages are summed.
      state[k] = a * state[k] + (1 - a) * w * std::sqrt(fc);
      sum += state[k];
    }
    s = sum;
  }
  double energy = 0;
  for (const double s : v) energy += s * s;
  // Scales by target amplitude over measured RMS, so a -20 dB request yields an RMS of exactly
  // 0.1.
  const double k = Gain(RmsDb) / std::sqrt(energy / static_cast<double>(v.size()));
  for (double& s : v) s *= k;
  return v;
}

std::vector<double> ToneBursts(const std::uint32_t Rate, const double Seconds, const double PeakDb) {
  std::vector<double> v(Frames(Rate, Seconds));
  constexpr double kFreq[] = {100, 1000, 3000, 8000, 440, 12000};
  constexpr double kDb[] = {0, -20, -6, -12, -40, -3};
  // At 48 kHz: 7200-frame bursts and 4800-frame gaps, the first burst starting after one gap.
  const std::size_t burst = Frames(Rate, 0.15), gap = Frames(Rate, 0.1);
  std::size_t at = gap;
  // A burst is written only if it fits wholly before the end, so a signal shorter than gap plus
  // burst stays silent.
  for (std::size_t k = 0; at + burst < v.size(); ++k, at += burst + gap) {
    const double f = kFreq[k % 6], a = Gain(kDb[k % 6]);
    for (std::size_t i = 0; i < burst; ++i)
      v[at + i] = a * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / Rate);
  }
  // The relative levels in kDb survive; the loudest burst placed is brought to PeakDb.
  ScalePeak(v, PeakDb);
  return v;
}

std::vector<double> Square(const std::uint32_t Rate, const double Seconds, const double PeakDb) {
  std::vector<double> v(Frames(Rate, Seconds));
  // At 48 kHz the period is 240 samples: 120 at +1, then 120 at -1.
  const double period = Rate / 200.0;
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = std::fmod(static_cast<double>(i), period) < period / 2 ? 1.0 : -1.0;
  ScalePeak(v, PeakDb);
  return v;
}

std::vector<double> PluckedChords(const std::uint32_t Rate, const double Seconds, const double PeakDb) {
  std::vector<double> v(Frames(Rate, Seconds));
  constexpr double kRoots[] = {220.0, 174.61, 261.63, 196.0};
  const std::size_t note = Frames(Rate, 0.5);
  for (std::size_t start = 0, k = 0; start < v.size(); start += note, ++k) {
    const double root = kRoots[k % 4];
    const double freqs[] = {root / 2, root, root * 1.2599, root * 1.4983, root * 2};
    for (std::size_t i = 0; i < note && start + i < v.size(); ++i) {
      const double t = static_cast<double>(i) / Rate;
      double s = 0;
      // Each note has five chord tones, each with four partials of amplitude 1/p. Partial p decays
      // at 3+2p per second, so higher partials die first.
      for (int h = 0; h < 5; ++h)
        for (int p = 1; p <= 4; ++p)
          s += std::exp(-t * (3.0 + 2.0 * p)) / p *
               std::sin(2 * std::numbers::pi * freqs[h] * p * t);
      v[start + i] += s;
    }
  }
  ScalePeak(v, PeakDb);
  return v;
}

}  // namespace q7
