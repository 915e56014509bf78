#include "ToneFinder.h"

#include <algorithm>
#include <charconv>
#include <numbers>

namespace q7 {

namespace {

double Db(const double Amplitude) { return 20.0 * std::log10(std::max(Amplitude, 1e-12)); }

// Frequency from the rising crossings of +Threshold, re-armed below
// -Threshold so that noise near the threshold counts once.
double CrossingFrequency(const std::span<const double> x, const double Mean, const double Threshold,
                         const double SampleRate) {
  bool armed = false;
  double first = -1.0;
  double last = -1.0;
  int count = 0;
  for (std::size_t n = 1; n < x.size(); ++n) {
    const double a = x[n - 1] - Mean;
    const double b = x[n] - Mean;
    if (b < -Threshold) armed = true;
    if (armed && a < Threshold && b >= Threshold) {
      const double at = static_cast<double>(n - 1) + (Threshold - a) / (b - a);
      if (first < 0.0) first = at;
      last = at;
      ++count;
      armed = false;
    }
  }
  if (count < 2 || last <= first) return 0.0;
  return (count - 1) * SampleRate / (last - first);
}

struct TSineFit {
  double Amplitude = 0.0;
  double Phase = 0.0;  // of the cosine at the first sample
  double Purity = 0.0;
};

// Least squares fit of c*cos + s*sin + d at angular step w per sample;
// returns the sine's amplitude, phase and the share of the AC energy it
// explains.
TSineFit FitSine(const std::span<const double> x, const double Mean, const double w) {
  // Normal equations of the three columns, the oscillator turned by
  // rotation instead of a sine and cosine per sample.
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, xc = 0, xs = 0, x1 = 0, xx = 0;
  const double cw = std::cos(w), sw = std::sin(w);
  double c = 1.0, s = 0.0;
  for (const double v0 : x) {
    const double v = v0 - Mean;
    cc += c * c;
    ss += s * s;
    cs += c * s;
    c1 += c;
    s1 += s;
    xc += v * c;
    xs += v * s;
    x1 += v;
    xx += v * v;
    const double cn = c * cw - s * sw;
    s = s * cw + c * sw;
    c = cn;
  }
  const double n = static_cast<double>(x.size());
  // Solve [[cc cs c1][cs ss s1][c1 s1 n]] p = [xc xs x1] by Cramer's rule.
  const auto det3 = [](double a, double b, double c_, double d, double e, double f, double g,
                       double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c_ * (d * h - e * g);
  };
  const double det = det3(cc, cs, c1, cs, ss, s1, c1, s1, n);
  TSineFit r;
  if (std::abs(det) < 1e-12 || xx <= 0.0) return r;
  const double pc = det3(xc, cs, c1, xs, ss, s1, x1, s1, n) / det;
  const double ps = det3(cc, xc, c1, cs, xs, s1, c1, x1, n) / det;
  const double pd = det3(cc, cs, xc, cs, ss, xs, c1, s1, x1) / det;
  r.Amplitude = std::hypot(pc, ps);
  r.Phase = -std::atan2(ps, pc);
  // Explained energy of a least squares fit: p . X'x.
  const double explained = pc * xc + ps * xs + pd * x1;
  r.Purity = std::clamp(explained / xx, 0.0, 1.0);
  return r;
}

}  // namespace

TToneWindow AnalyseWindow(const std::span<const double> Samples, const double SampleRate) {
  TToneWindow r;
  if (Samples.size() < 4 || SampleRate <= 0.0) return r;
  double mean = 0.0;
  for (const double v : Samples) mean += v;
  mean /= static_cast<double>(Samples.size());
  double energy = 0.0;
  for (const double v : Samples) energy += (v - mean) * (v - mean);
  const double rms = std::sqrt(energy / static_cast<double>(Samples.size()));
  if (rms <= 0.0) return r;
  // Coarse frequency: from threshold crossings (at half the amplitude a sine
  // of this RMS has) while there are enough samples per cycle, else from the
  // neighbour correlation, which near the Nyquist frequency is the sharper.
  double w = 2.0 * std::numbers::pi *
             CrossingFrequency(Samples, mean, 0.5 * std::numbers::sqrt2 * rms, SampleRate) /
             SampleRate;
  if (w <= 0.0 || w > 2.0 * std::numbers::pi / 6.0) {
    double r1 = 0.0;
    for (std::size_t n = 1; n < Samples.size(); ++n)
      r1 += (Samples[n] - mean) * (Samples[n - 1] - mean);
    w = std::acos(std::clamp(r1 / energy, -1.0, 1.0));
  }
  // Fine frequency: the phase the two halves drift apart by.
  const std::size_t half = Samples.size() / 2;
  for (int i = 0; i < 3 && w > 0.0; ++i) {
    const TSineFit a = FitSine(Samples.first(half), mean, w);
    const TSineFit b = FitSine(Samples.subspan(half, half), mean, w);
    const double drift =
        std::remainder(b.Phase - a.Phase - w * static_cast<double>(half), 2.0 * std::numbers::pi);
    w += drift / static_cast<double>(half);
  }
  if (w <= 0.0 || w >= std::numbers::pi) return r;
  const TSineFit fit = FitSine(Samples, mean, w);
  r.FrequencyHz = w * SampleRate / (2.0 * std::numbers::pi);
  r.Amplitude = fit.Amplitude;
  r.Purity = fit.Purity;
  return r;
}

double ReferenceLevelFor(const double PeakDb) {
  return std::clamp(std::round(PeakDb * 10.0) / 10.0, kLevelMinDb, kLevelMaxDb);
}

TToneFinder::TToneFinder(const double SampleRate, const std::uint32_t Channels)
    : FSampleRate(SampleRate),
      FChannels(std::clamp<std::uint32_t>(Channels, 1, 2)),
      FWindowFrames(static_cast<std::size_t>(std::lround(SampleRate * kToneWindowSeconds))),
      FMaxWindows(static_cast<std::size_t>(kToneSearchSeconds / kToneWindowSeconds)) {
  for (auto& p : FPending) p.reserve(FWindowFrames);
  FWindows.reserve(FMaxWindows);
}

void TToneFinder::Feed(const std::span<const double> Left, const std::span<const double> Right) {
  for (std::size_t i = 0; i < Left.size() && !Done(); ++i) {
    FPending[0].push_back(Left[i]);
    if (FChannels == 2) FPending[1].push_back(i < Right.size() ? Right[i] : 0.0);
    if (FPending[0].size() == FWindowFrames) CloseWindow();
  }
}

void TToneFinder::CloseWindow() {
  TWindowPair w;
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    w.Ch[ch] = AnalyseWindow(FPending[ch], FSampleRate);
    FPending[ch].clear();
  }
  FWindows.push_back(w);
  ++FWindowsSeen;
}

bool TToneFinder::Tonal(const TWindowPair& W) const {
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    const TToneWindow& t = W.Ch[ch];
    // A little room at the ends of the band for the estimate's error.
    if (t.Purity < kToneMinPurity || t.FrequencyHz < kToneMinHz * 0.98 ||
        t.FrequencyHz > kToneMaxHz * 1.02 || Db(t.Amplitude) < kToneMinDb)
      return false;
    if (std::abs(t.FrequencyHz - W.Ch[0].FrequencyHz) > 0.01 * W.Ch[0].FrequencyHz) return false;
  }
  return true;
}

std::optional<TToneFinding> TToneFinder::Result() const {
  struct TRun {
    std::size_t First = 0, Count = 0;
    double RangeDb = 0.0;
  };
  std::optional<TRun> best;
  const auto consider = [&](const TRun& r) {
    if (static_cast<double>(r.Count) * kToneWindowSeconds < kToneMinSeconds - 1e-9) return;
    // Steadier first (to a tenth of a dB), then longer.
    const auto key = [](const TRun& x) {
      return std::pair{std::lround(x.RangeDb * 10.0), -static_cast<long>(x.Count)};
    };
    if (!best || key(r) < key(*best)) best = r;
  };

  std::optional<TRun> run;
  std::array<double, 2> lo{}, hi{};
  for (std::size_t i = 0; i < FWindows.size(); ++i) {
    const TWindowPair& w = FWindows[i];
    const bool tonal = Tonal(w);
    bool joins = tonal && run.has_value();
    if (joins) {
      const double f0 = FWindows[run->First].Ch[0].FrequencyHz;
      joins = std::abs(w.Ch[0].FrequencyHz - f0) <= 0.01 * f0;
      for (std::uint32_t ch = 0; ch < FChannels && joins; ++ch) {
        const double d = Db(w.Ch[ch].Amplitude);
        joins = std::max(hi[ch], d) - std::min(lo[ch], d) <= kToneSteadyRangeDb;
      }
    }
    if (joins) {
      ++run->Count;
      for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
        const double d = Db(w.Ch[ch].Amplitude);
        lo[ch] = std::min(lo[ch], d);
        hi[ch] = std::max(hi[ch], d);
        run->RangeDb = std::max(run->RangeDb, hi[ch] - lo[ch]);
      }
      continue;
    }
    if (run) consider(*run);
    run.reset();
    if (tonal) {
      run = TRun{i, 1, 0.0};
      for (std::uint32_t ch = 0; ch < FChannels; ++ch) lo[ch] = hi[ch] = Db(w.Ch[ch].Amplitude);
    }
  }
  if (run) consider(*run);
  if (!best) return std::nullopt;

  TToneFinding t;
  t.Channels = FChannels;
  t.StartSeconds = static_cast<double>(best->First) * kToneWindowSeconds;
  t.EndSeconds = static_cast<double>(best->First + best->Count) * kToneWindowSeconds;
  std::vector<double> values;
  values.reserve(best->Count);
  // Medians, so that a window half in the tone at either end weighs nothing.
  const auto median = [&](auto Get) {
    values.clear();
    for (std::size_t i = best->First; i < best->First + best->Count; ++i)
      values.push_back(Get(FWindows[i]));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
  };
  t.FrequencyHz = median([](const TWindowPair& w) { return w.Ch[0].FrequencyHz; });
  double sum = 0.0;
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    t.ChannelDb[ch] = Db(median([ch](const TWindowPair& w) { return w.Ch[ch].Amplitude; }));
    sum += t.ChannelDb[ch];
  }
  t.LevelDb = ReferenceLevelFor(sum / FChannels);
  return t;
}

namespace {

std::string MinutesSeconds(const double Seconds) {
  const long s = std::lround(Seconds);
  const long sec = s % 60;
  return std::to_string(s / 60) + (sec < 10 ? ":0" : ":") + std::to_string(sec);
}

// One decimal, a point whatever the locale, and -0.0 as 0.0.
std::string Fixed1(const double Value) {
  char buffer[32];
  const double v = std::round(Value * 10.0) / 10.0 + 0.0;
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 1);
  return std::string(buffer, end.ptr);
}

std::string ChannelNote(const TToneFinding& Tone) {
  if (!Tone.ChannelsDiffer()) return {};
  return "; channels differ: left " + Fixed1(Tone.ChannelDb[0]) + " dB, right " +
         Fixed1(Tone.ChannelDb[1]) + " dB";
}

}  // namespace

std::string ToneSummary(const TToneFinding& Tone) {
  return std::to_string(std::lround(Tone.FrequencyHz)) + " Hz tone at " +
         MinutesSeconds(Tone.StartSeconds) + "\u2013" + MinutesSeconds(Tone.EndSeconds) + ": " +
         Fixed1(Tone.LevelDb) + " dB" + ChannelNote(Tone);
}

std::string ToneReportLine(const std::string& File, const TToneFinding& Tone) {
  return File + ": reference level " + Fixed1(Tone.LevelDb) + " dB (" +
         std::to_string(std::lround(Tone.FrequencyHz)) + " Hz tone, " + Fixed1(Tone.StartSeconds) +
         "\u2013" + Fixed1(Tone.EndSeconds) + " s)" + ChannelNote(Tone);
}

}  // namespace q7
