#include "BlindLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "BandResponse.h"
#include "ProductRules.h"
#include "Q7calc.h"

namespace q7 {
namespace {

constexpr double kFrameSeconds = 0.005;
// A stretch decoded from the middle of a file starts with the loops at their
// floor, where the tape's were not: that start is left out.
constexpr double kWarmUpSeconds = 0.5;
// Frames whose encoded signal is quieter than this (mean square) are silence:
// their envelope is the floor of the arithmetic, not the programme's.
constexpr double kSilentFrame = 1e-9;
// Frames after an onset: the early stretch (10 to 40 ms) where a wrong
// level's loop is still catching up, the late one (40 to 140 ms) where it
// has.
constexpr std::size_t kEarlyStart = 2, kEarlyEnd = 8, kLateEnd = 28;
// Onsets whose programme moves faster than this after them (dB per frame,
// at the highest level) say more about the programme than about the level.
constexpr double kSteadyLateSlope = 0.25;
// A loop counts as resting on its floor only on the floor itself. (Counting
// one within 0.2 V, about 2 dB, as resting let hiss that holds the loops
// just off the floor make onsets of its own, and the estimate followed them
// tens of dB astray with fair confidence: better refused.)
constexpr double kNearFloor = 1e-9;
constexpr double kCoarseStepDb = 3.0;
constexpr double kSideDb = 2.0;
constexpr double kEdgeDb = 0.2;
// The rise of the criterion at which the confidence is one half.
constexpr double kHalfConfidence = 0.2;

bool Supported(const std::uint32_t rate, const std::size_t channels) {
  return channels >= 1 && channels <= 2 &&
         std::find(kSampleRates.begin(), kSampleRates.end(), rate) != kSampleRates.end();
}

std::size_t FrameLength(const std::uint32_t rate) {
  return static_cast<std::size_t>(std::lround(kFrameSeconds * rate));
}

// Which frames of the stretch hold programme in any channel.
std::vector<bool> ProgrammeFrames(std::span<const std::vector<double>> channels, const std::size_t first,
                                  const std::size_t count, const std::size_t frame) {
  std::vector<bool> on(count / frame, false);
  for (const auto& ch : channels)
    for (std::size_t f = 0; f < on.size(); ++f) {
      double e = 0.0;
      for (std::size_t i = 0; i < frame; ++i) {
        const double v = ch[first + f * frame + i];
        e += v * v;
      }
      if (e / static_cast<double>(frame) > kSilentFrame) on[f] = true;
    }
  return on;
}

double Round10(const double db) { return std::nearbyint(db * 10.0) / 10.0; }

std::string Clock(const double seconds) {
  const auto s = static_cast<long>(std::floor(seconds + 0.5));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

TBlindLevel::TBlindLevel(const std::uint32_t SampleRate, const TBlindSettings Settings)
    : FRate(SampleRate), FSettings(Settings) {}

namespace {

// One channel decoded at a level, frame by frame: each band's energy in dB
// (the decoded signal split by the band filters) and its loop's control
// voltage at the frame's end.
struct TFrameTrace {
  std::vector<std::array<double, 4>> LogEnergy;
  std::vector<std::array<double, 4>> Voltage;
};

void DecodeFrames(const std::vector<double>& channel, const std::uint32_t rate, const std::size_t first,
                  const std::size_t frames, const std::size_t frame, const double levelDb,
                  std::vector<double>& decoded, TFrameTrace& trace) {
  trace.LogEnergy.resize(frames);
  trace.Voltage.resize(frames);
  TQ7Calc calc;
  if (!calc.Setup(static_cast<std::int32_t>(rate), 1, 0)) return;
  calc.SetLevel(levelDb);
  TBandResponse split;
  split.Setup(rate);
  std::array<double, 4> bands{};
  decoded.resize(frame);
  const auto n = static_cast<std::uint32_t>(frame);
  for (std::size_t f = 0; f < frames; ++f) {
    calc.Process(std::span<const double>(channel).subspan(first + f * frame, frame), {},
                 std::span<double>(decoded), {}, n);
    std::array<double, 4> e{};
    for (std::size_t i = 0; i < frame; ++i) {
      split.Step(decoded[i], bands);
      for (std::size_t b = 0; b < 4; ++b) e[b] += bands[b] * bands[b];
    }
    for (std::size_t b = 0; b < 4; ++b) {
      trace.LogEnergy[f][b] = 10.0 * std::log10(e[b] / static_cast<double>(frame) + 1e-300);
      trace.Voltage[f][b] = calc.Controls[b].ControlVoltage;
    }
  }
}

}  // namespace

namespace {

// Least-squares slope of y over [from, to), in dB per frame.
double Slope(const std::vector<std::array<double, 4>>& l, const std::size_t band, const std::size_t from,
             const std::size_t to) {
  const double n = static_cast<double>(to - from);
  const double mid = (n - 1.0) / 2.0;
  double sy = 0.0, sxy = 0.0, sxx = 0.0;
  for (std::size_t f = from; f < to; ++f) sy += l[f][band];
  const double mean = sy / n;
  for (std::size_t f = from; f < to; ++f) {
    const double x = static_cast<double>(f - from) - mid;
    sxy += x * (l[f][band] - mean);
    sxx += x * x;
  }
  return sxy / sxx;
}

}  // namespace

std::vector<TBlindOnset> TBlindLevel::Onsets(std::span<const std::vector<double>> Channels,
                                             const std::size_t First, const std::size_t Count,
                                             const bool MidFile) const {
  const std::size_t frame = FrameLength(FRate);
  const std::vector<bool> on = ProgrammeFrames(Channels, First, Count, frame);
  const std::size_t warm =
      !MidFile && First == 0 ? 0 : static_cast<std::size_t>(std::ceil(kWarmUpSeconds / kFrameSeconds));
  std::vector<double> scratch;
  TFrameTrace trace;
  std::vector<TBlindOnset> onsets;
  for (std::uint32_t c = 0; c < Channels.size(); ++c) {
    // At the highest level the normalised input is quietest: the floor holds
    // a loop longest, so every level's onsets from the floor are among these.
    DecodeFrames(Channels[c], FRate, First, on.size(), frame, kLevelMaxDb, scratch, trace);
    for (std::size_t f = std::max<std::size_t>(warm, 1); f + kLateEnd <= on.size(); ++f) {
      bool programme = true;
      for (std::size_t g = f; g < f + kLateEnd && programme; ++g) programme = on[g];
      if (!programme) continue;
      // The bands that carry the onset: within 30 dB of the strongest.
      double strongest = -1e300;
      for (std::size_t b = 0; b < 4; ++b) strongest = std::max(strongest, trace.LogEnergy[f + kEarlyStart][b]);
      for (std::uint32_t b = 0; b < 4; ++b)
        if (trace.Voltage[f - 1][b] <= MinControlVoltage + kNearFloor &&
            trace.Voltage[f][b] > MinControlVoltage + kNearFloor &&
            trace.LogEnergy[f + kEarlyStart][b] > strongest - 30.0 &&
            std::fabs(Slope(trace.LogEnergy, b, f + kEarlyEnd, f + kLateEnd)) < kSteadyLateSlope)
          onsets.push_back({c, b, f});
    }
  }
  return onsets;
}

double TBlindLevel::Criterion(std::span<const std::vector<double>> Channels, const std::size_t First,
                              const std::size_t Count, const double LevelDb,
                              const std::vector<TBlindOnset>& Onsets) const {
  const std::size_t frame = FrameLength(FRate);
  const std::size_t frames = Count / frame;
  std::vector<double> scratch;
  TFrameTrace trace;
  double sum = 0.0;
  std::size_t terms = 0;
  for (std::uint32_t c = 0; c < Channels.size(); ++c) {
    bool decoded = false;
    for (const TBlindOnset& o : Onsets) {
      if (o.Channel != c || o.Frame + kLateEnd > frames) continue;
      if (!decoded) {
        DecodeFrames(Channels[c], FRate, First, frames, frame, LevelDb, scratch, trace);
        decoded = true;
      }
      // A wrong level leaves the loop to catch up after the onset: the band's
      // envelope relaxes, bending between the early and the late stretch,
      // where the programme's own rise or decay keeps one slope.
      const double early = Slope(trace.LogEnergy, o.Band, o.Frame + kEarlyStart, o.Frame + kEarlyEnd);
      const double late = Slope(trace.LogEnergy, o.Band, o.Frame + kEarlyEnd, o.Frame + kLateEnd);
      sum += (early - late) * (early - late);
      ++terms;
    }
  }
  return terms == 0 ? 0.0 : sum / static_cast<double>(terms);
}

std::pair<std::size_t, std::size_t> TBlindLevel::Excerpt(
    std::span<const std::vector<double>> Channels) const {
  const std::size_t total = Channels.empty() ? 0 : Channels[0].size();
  const auto span = static_cast<std::size_t>(FSettings.ExcerptSeconds * FRate);
  if (total <= span) return {0, total};
  // Envelope in tenths of a second; how far it moves, in dB, per second.
  const std::size_t tenth = FRate / 10;
  std::vector<double> level(total / tenth);
  for (std::size_t t = 0; t < level.size(); ++t) {
    double e = 0.0;
    for (const auto& ch : Channels)
      for (std::size_t i = 0; i < tenth; ++i) e += ch[t * tenth + i] * ch[t * tenth + i];
    level[t] = TenthLevelDb(e, tenth);
  }
  return {BusiestTenth(level, span / tenth) * tenth, span};
}

double TenthLevelDb(const double Energy, const std::size_t Frames) {
  return 10.0 * std::log10(Energy / static_cast<double>(Frames) + 1e-14);
}

std::size_t BusiestTenth(const std::vector<double>& level, const std::size_t width) {
  if (level.size() <= width) return 0;
  std::vector<double> moved(level.size(), 0.0);  // prefix sums
  for (std::size_t t = 1; t < level.size(); ++t)
    moved[t] = moved[t - 1] + std::min(30.0, std::fabs(level[t] - level[t - 1]));
  std::size_t best = 0;
  double bestMoved = -1.0;
  for (std::size_t start = 0; start + width < level.size(); start += 10) {
    const double m = moved[start + width] - moved[start];
    if (m > bestMoved) {
      bestMoved = m;
      best = start;
    }
  }
  return best;
}

TBlindResult TBlindLevel::Estimate(std::span<const std::vector<double>> Channels,
                                   const std::size_t StartFrame) const {
  TBlindResult r;
  if (!Supported(FRate, Channels.size())) {
    r.Miss.Kind = TBlindMissKind::Unsupported;
    return r;
  }
  const double seconds = static_cast<double>(Channels[0].size()) / FRate;
  if (seconds < FSettings.MinSeconds) {
    r.Miss = {TBlindMissKind::TooShort, seconds, 0.0};
    return r;
  }
  // Plain names, not a structured binding: the criterion's lambda captures them.
  const std::pair<std::size_t, std::size_t> excerpt = Excerpt(Channels);
  const std::size_t first = excerpt.first, count = excerpt.second;
  // A stretch from inside a file starts with the loops where the tape's were
  // not: its start is no evidence.
  const std::size_t offset = StartFrame + first;
  const std::vector<bool> on = ProgrammeFrames(Channels, first, count, FrameLength(FRate));
  if (std::count(on.begin(), on.end(), true) < 3) {
    r.Miss.Kind = TBlindMissKind::Silent;
    return r;
  }
  const std::vector<TBlindOnset> use = Onsets(Channels, first, count, offset != 0);
  if (use.empty()) {
    r.Miss.Kind = TBlindMissKind::NoEvidence;
    return r;
  }

  TBlindEstimate e;
  e.Decodes = 2;
  const auto criterion = [&](const double db) {
    ++e.Decodes;
    return Criterion(Channels, first, count, db, use);
  };
  // Coarse steps over the whole range, then a golden-section search around
  // the least of them.
  double bestDb = kLevelMinDb, best = 0.0, worst = 0.0;
  for (double db = kLevelMinDb; db <= kLevelMaxDb + 1e-9; db += kCoarseStepDb) {
    const double c = criterion(db);
    if (db == kLevelMinDb || c < best) {
      best = c;
      bestDb = db;
    }
    worst = std::max(worst, c);
  }
  if (!(worst > best * (1.0 + FSettings.MinContrast))) {
    r.Miss = {TBlindMissKind::NoEvidence, 0.0, best > 0.0 ? worst / best - 1.0 : 0.0};
    return r;
  }
  constexpr double kInvPhi = 0.6180339887498949;
  double lo = std::max(kLevelMinDb, bestDb - kCoarseStepDb);
  double hi = std::min(kLevelMaxDb, bestDb + kCoarseStepDb);
  double a = hi - kInvPhi * (hi - lo), b = lo + kInvPhi * (hi - lo);
  double ca = criterion(a), cb = criterion(b);
  while (hi - lo > 0.1) {
    if (ca < cb) {
      hi = b;
      b = a;
      cb = ca;
      a = hi - kInvPhi * (hi - lo);
      ca = criterion(a);
    } else {
      lo = a;
      a = b;
      ca = cb;
      b = lo + kInvPhi * (hi - lo);
      cb = criterion(b);
    }
  }
  double found = ca < cb ? a : b;
  double foundC = std::min(ca, cb);
  if (best < foundC) {
    found = bestDb;
    foundC = best;
  }
  e.LevelDb = std::clamp(Round10(found), kLevelMinDb, kLevelMaxDb);
  // A least value at the end of the range is where the criterion was still
  // falling, not a level it stands behind; in the measurements most such
  // answers were far off.
  if (e.LevelDb <= kLevelMinDb + kEdgeDb || e.LevelDb >= kLevelMaxDb - kEdgeDb) {
    r.Miss = {TBlindMissKind::AtEdge, 0.0, 0.0};
    r.Miss.LevelDb = e.LevelDb;
    return r;
  }

  // How sharply it rises either side; a side past the range counts as the other.
  double sides = 0.0;
  int n = 0;
  for (const double side : {e.LevelDb - kSideDb, e.LevelDb + kSideDb})
    if (side >= kLevelMinDb - 1e-9 && side <= kLevelMaxDb + 1e-9) {
      sides += criterion(side);
      ++n;
    }
  e.Contrast = foundC > 0.0 ? sides / n / foundC - 1.0 : 0.0;
  if (!(e.Contrast >= FSettings.MinContrast)) {
    r.Miss = {TBlindMissKind::Ambiguous, 0.0, e.Contrast};
    return r;
  }
  e.Confidence = e.Contrast / (e.Contrast + kHalfConfidence);
  e.StartSeconds = static_cast<double>(offset) / FRate;
  e.EndSeconds = static_cast<double>(offset + count) / FRate;
  r.Estimate = e;
  return r;
}

std::string BlindSummary(const TBlindEstimate& Estimate) {
  char text[160];
  std::snprintf(text, sizeof text,
                "reference level %.1f dB (estimated from the programme, confidence %.2f, %s–%s)",
                Estimate.LevelDb, Estimate.Confidence, Clock(Estimate.StartSeconds).c_str(),
                Clock(Estimate.EndSeconds).c_str());
  return text;
}

std::string BlindMissText(const TBlindMiss& Miss) {
  char text[160];
  switch (Miss.Kind) {
    case TBlindMissKind::Unsupported:
      return "only one or two channels at 44100, 48000, 96000 or 192000 Hz can be estimated";
    case TBlindMissKind::TooShort:
      std::snprintf(text, sizeof text, "too short: %.1f s, 2 s needed", Miss.Seconds);
      return text;
    case TBlindMissKind::Silent:
      return "silent: no programme to estimate from";
    case TBlindMissKind::NoEvidence:
      return "every level decodes alike: the programme never takes the control loops to their limits";
    case TBlindMissKind::Ambiguous:
      std::snprintf(text, sizeof text, "no level stands out (contrast %.3f, 0.020 needed)",
                    Miss.Contrast);
      return text;
    case TBlindMissKind::AtEdge:
      std::snprintf(text, sizeof text,
                    "the best level found, %.1f dB, is at the end of the range: no level stands out",
                    Miss.LevelDb);
      return text;
  }
  return {};
}

}  // namespace q7
