/*
 * Finds a steady reference tone in multichannel audio and describes it in text. Incoming blocks
 * are gathered into 0.1 s windows per channel. AnalyseWindow fits each window with a sine, and the
 * results are stored window by window in one flat vector. BestRun scans that vector for runs of
 * windows tonal in all channels at one frequency and level. Result condenses the best run with
 * medians, while Miss re-scans the same windows to name the first test that failed. The text
 * helpers format either outcome.
 */
#include "ToneFinder.h"

#include <algorithm>
#include <charconv>
#include <numbers>

namespace q7 {

namespace {

// The floor keeps log10 finite: a zero amplitude reads as -240 dB.
double Db(const double Amplitude) { return 20.0 * std::log10(std::max(Amplitude, 1e-12)); }

// A little room at the ends of the band for the estimate's error.
bool InBand(const double Hz) { return Hz >= kToneMinHz * 0.98 && Hz <= kToneMaxHz * 1.02; }

// Frequency from the rising crossings of +Threshold, re-armed below
// -Threshold so that noise near the threshold counts once.
double CrossingFrequency(const std::span<const double> x, const double Mean, const double Threshold,
                         const double SampleRate) {
  // Starts disarmed, so a crossing counts only after the signal has first gone below -Threshold.
  bool armed = false;
  double first = -1.0;
  double last = -1.0;
  int count = 0;
  for (std::size_t n = 1; n < x.size(); ++n) {
    const double a = x[n - 1] - Mean;
    const double b = x[n] - Mean;
    if (b < -Threshold) armed = true;
    if (armed && a < Threshold && b >= Threshold) {
      // Linear interpolation between the two samples places the crossing at a fractional sample.
      const double at = static_cast<double>(n - 1) + (Threshold - a) / (b - a);
      if (first < 0.0) first = at;
      last = at;
      ++count;
      armed = false;
    }
  }
  if (count < 2 || last <= first) return 0.0;
  // Crossings are one cycle apart. With 11 crossings at 10.0 and 490.0 at 48 kHz: 10*48000/480 =
  // 1000 Hz. Fewer than two crossings return 0.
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
  // Rotating (c, s) by w each sample keeps c = cos(wn) and s = sin(wn) without a trig call per
  // sample.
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
  // A near-singular system, e.g. w close to 0 or pi where the sine column vanishes, or a window
  // with no AC energy, returns amplitude and purity 0.
  if (std::abs(det) < 1e-12 || xx <= 0.0) return r;
  const double pc = det3(xc, cs, c1, xs, ss, s1, x1, s1, n) / det;
  const double ps = det3(cc, xc, c1, cs, xs, s1, c1, x1, n) / det;
  const double pd = det3(cc, cs, xc, cs, ss, xs, c1, s1, x1) / det;
  r.Amplitude = std::hypot(pc, ps);
  // c*cos + s*sin equals A*cos(wn + phase) with this sign.
  r.Phase = -std::atan2(ps, pc);
  // Explained energy of a least squares fit: p . X'x.
  const double explained = pc * xc + ps * xs + pd * x1;
  // The clamp bounds rounding, keeping purity a share from 0 to 1.
  r.Purity = std::clamp(explained / xx, 0.0, 1.0);
  return r;
}

}  // namespace

TToneWindow AnalyseWindow(const std::span<const double> Samples, const double SampleRate) {
  TToneWindow r;
  // Fewer than four samples or a bad rate leave every field at 0, which fails every tonal test
  // downstream.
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
  // Above 2pi/6 there are fewer than six samples per cycle, e.g. above 8 kHz at 48 kHz. For a sine
  // the lag-1 correlation over the energy is about cos w.
  if (w <= 0.0 || w > 2.0 * std::numbers::pi / 6.0) {
    double r1 = 0.0;
    for (std::size_t n = 1; n < Samples.size(); ++n)
      r1 += (Samples[n] - mean) * (Samples[n - 1] - mean);
    w = std::acos(std::clamp(r1 / energy, -1.0, 1.0));
  }
  // Fine frequency: the phase the two halves drift apart by.
  const std::size_t half = Samples.size() / 2;
  // Each pass fits both halves at w; a correct w predicts the second half's phase as w*half ahead.
  // remainder wraps the leftover into ±pi, so the coarse estimate must be within pi/half rad per
  // sample (half = 2400 at 48 kHz).
  for (int i = 0; i < 3 && w > 0.0; ++i) {
    const TSineFit a = FitSine(Samples.first(half), mean, w);
    const TSineFit b = FitSine(Samples.subspan(half, half), mean, w);
    const double drift =
        std::remainder(b.Phase - a.Phase - w * static_cast<double>(half), 2.0 * std::numbers::pi);
    w += drift / static_cast<double>(half);
  }
  // A frequency at 0 or at or above Nyquist leaves the window empty.
  if (w <= 0.0 || w >= std::numbers::pi) return r;
  const TSineFit fit = FitSine(Samples, mean, w);
  r.FrequencyHz = w * SampleRate / (2.0 * std::numbers::pi);
  r.Amplitude = fit.Amplitude;
  r.Purity = fit.Purity;
  return r;
}

// -14.04 gives -14.0. Adding 0.0 turns a rounded -0.0 into 0.0.
double ReferenceLevelFor(const double PeakDb) { return std::round(PeakDb * 10.0) / 10.0 + 0.0; }

bool TToneFinding::ChannelsDiffer() const {
  if (ChannelDb.size() < 2) return false;
  const auto [lo, hi] = std::minmax_element(ChannelDb.begin(), ChannelDb.end());
  return *hi - *lo > kChannelMismatchDb;
}

// The window is round(rate*0.1) frames, 4800 at 48 kHz; the cap is about 3000 windows. A channel
// count of 0 is treated as 1.
TToneFinder::TToneFinder(const double SampleRate, const std::uint32_t Channels)
    : FSampleRate(SampleRate),
      FChannels(std::max<std::uint32_t>(Channels, 1)),
      FWindowFrames(static_cast<std::size_t>(std::lround(SampleRate * kToneWindowSeconds))),
      FMaxWindows(static_cast<std::size_t>(kToneSearchSeconds / kToneWindowSeconds)),
      FPending(FChannels) {
  for (auto& p : FPending) p.reserve(FWindowFrames);
  FWindows.reserve(FMaxWindows * FChannels);
}

void TToneFinder::Feed(const std::span<const double> Left, const std::span<const double> Right) {
  FeedChannels(std::array{Left, Right});
}

void TToneFinder::FeedChannels(const std::span<const std::span<const double>> Channels) {
  // A rate under 5 Hz rounds the window to 0 frames, and nothing is taken.
  if (Channels.empty() || FWindowFrames == 0) return;
  const std::size_t frames = Channels[0].size();
  // The length of the first span drives the loop. Once Done is true the rest of the block is
  // dropped. A partial window left at the end is never analysed.
  for (std::size_t at = 0; at < frames && !Done();) {
    const std::size_t take = std::min(frames - at, FWindowFrames - FPending[0].size());
    for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
      // A missing or short channel reads as silence.
      const std::span<const double> c = ch < Channels.size() ? Channels[ch] : Channels[0].first(0);
      const std::size_t have = c.size() > at ? std::min(take, c.size() - at) : 0;
      if (have > 0) FPending[ch].insert(FPending[ch].end(), c.begin() + at, c.begin() + at + have);
      // Zero padding keeps every channel's pending window as long as channel 0's, which alone
      // decides when the window closes.
      FPending[ch].resize(FPending[ch].size() + take - have, 0.0);
    }
    at += take;
    if (FPending[0].size() == FWindowFrames) CloseWindow();
  }
}

void TToneFinder::CloseWindow() {
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    // Pushing channel by channel per window gives the Window*FChannels+Channel layout that At
    // reads.
    FWindows.push_back(AnalyseWindow(FPending[ch], FSampleRate));
    FPending[ch].clear();
  }
  ++FWindowsSeen;
}

bool TToneFinder::ChannelTonal(const std::size_t Window, const std::uint32_t Channel) const {
  const TToneWindow& t = At(Window, Channel);
  return t.Purity >= kToneMinPurity && InBand(t.FrequencyHz) && Db(t.Amplitude) >= kToneMinDb;
}

bool TToneFinder::Tonal(const std::size_t Window) const {
  const double f0 = At(Window, 0).FrequencyHz;
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    if (!ChannelTonal(Window, ch)) return false;
    // Every channel must sit within 1% of channel 0, e.g. 990 to 1010 Hz for 1000 Hz.
    if (std::abs(At(Window, ch).FrequencyHz - f0) > 0.01 * f0) return false;
  }
  return true;
}

std::optional<TToneFinder::TRun> TToneFinder::BestRun(std::size_t* const Longest) const {
  std::optional<TRun> best;
  const auto consider = [&](const TRun& r) {
    if (Longest != nullptr) *Longest = std::max(*Longest, r.Count);
    // Shorter runs (under 20 windows; 1e-9 absorbs 20*0.1 rounding) still count for Longest but
    // can't win.
    if (static_cast<double>(r.Count) * kToneWindowSeconds < kToneMinSeconds - 1e-9) return;
    // Steadier first (to a tenth of a dB), then longer.
    const auto key = [](const TRun& x) {
      // A run of range 0.34 dB (key 3) beats a longer one of 0.36 dB (key 4). The strict < keeps
      // the earlier of two equal keys.
      return std::pair{std::lround(x.RangeDb * 10.0), -static_cast<long>(x.Count)};
    };
    if (!best || key(r) < key(*best)) best = r;
  };

  std::optional<TRun> run;
  std::vector<double> lo(FChannels), hi(FChannels);
  const std::size_t windows = FWindows.size() / FChannels;
  for (std::size_t i = 0; i < windows; ++i) {
    const bool tonal = Tonal(i);
    bool joins = tonal && run.has_value();
    if (joins) {
      const double f0 = At(run->First, 0).FrequencyHz;
      // Frequency is compared with the run's first window, not the previous one, so slow drift
      // can't stretch a run past 1%.
      joins = std::abs(At(i, 0).FrequencyHz - f0) <= 0.01 * f0;
      for (std::uint32_t ch = 0; ch < FChannels && joins; ++ch) {
        const double d = Db(At(i, ch).Amplitude);
        // The window joins only if, for every channel, the dB spread including it stays within 1
        // dB.
        joins = std::max(hi[ch], d) - std::min(lo[ch], d) <= kToneSteadyRangeDb;
      }
    }
    if (joins) {
      ++run->Count;
      for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
        const double d = Db(At(i, ch).Amplitude);
        lo[ch] = std::min(lo[ch], d);
        hi[ch] = std::max(hi[ch], d);
        run->RangeDb = std::max(run->RangeDb, hi[ch] - lo[ch]);
      }
      continue;
    }
    // A window that breaks the run closes it. If that window is tonal, it starts the next run, so
    // a level step splits the tone rather than losing it.
    if (run) consider(*run);
    run.reset();
    if (tonal) {
      run = TRun{i, 1, 0.0};
      for (std::uint32_t ch = 0; ch < FChannels; ++ch) lo[ch] = hi[ch] = Db(At(i, ch).Amplitude);
    }
  }
  if (run) consider(*run);
  return best;
}

std::optional<TToneFinding> TToneFinder::Result() const {
  const std::optional<TRun> best = BestRun();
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
    for (std::size_t i = best->First; i < best->First + best->Count; ++i) values.push_back(Get(i));
    // For an even count this takes the upper of the two middle values.
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
  };
  t.FrequencyHz = median([this](std::size_t i) { return At(i, 0).FrequencyHz; });
  double sum = 0.0;
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    t.ChannelDb.push_back(Db(median([this, ch](std::size_t i) { return At(i, ch).Amplitude; })));
    sum += t.ChannelDb.back();
  }
  // The mean is of the per-channel dB values, e.g. -14.02 and -14.10 give -14.06, reported as
  // -14.1.
  t.LevelDb = ReferenceLevelFor(sum / FChannels);
  return t;
}

TToneMiss TToneFinder::Miss() const {
  TToneMiss m;
  m.Channels = FChannels;
  const std::size_t windows = FWindows.size() / FChannels;
  std::size_t longest = 0;
  BestRun(&longest);
  // Any all-channel run, even under 2 s, means every other test passed, so TooShort is the answer.
  if (longest > 0) {
    m.Kind = TToneMissKind::TooShort;
    m.LongestSeconds = static_cast<double>(longest) * kToneWindowSeconds;
    return m;
  }
  // Per channel: how long it carries a tone, and the longest stretch.
  std::size_t longestAlone = 0;
  double quietDb = -1e300, outOfBandDb = -1e300;
  for (std::uint32_t ch = 0; ch < FChannels; ++ch) {
    std::size_t tonal = 0, stretch = 0;
    for (std::size_t i = 0; i < windows; ++i) {
      const TToneWindow& t = At(i, ch);
      const bool carries = ChannelTonal(i, ch);
      stretch = carries ? stretch + 1 : 0;
      tonal += carries ? 1 : 0;
      longestAlone = std::max(longestAlone, stretch);
      // Below, the sines that failed a test: which one.
      if (t.Purity < kToneMinPurity || t.Amplitude <= 0.0) continue;
      const bool inBand = InBand(t.FrequencyHz);
      if (inBand && Db(t.Amplitude) < kToneMinDb) quietDb = std::max(quietDb, Db(t.Amplitude));
      if (!inBand && Db(t.Amplitude) > outOfBandDb) {
        outOfBandDb = Db(t.Amplitude);
        m.FrequencyHz = t.FrequencyHz;
      }
    }
    // Tonal windows are counted in total here, not in a row, so a channel with 2 s of tone in
    // pieces still counts.
    if (static_cast<double>(tonal) * kToneWindowSeconds >= kToneMinSeconds - 1e-9)
      m.InChannels.push_back(ch + 1);
  }
  // The checks run in this order: NotInAll, TooShort, TooQuiet, OutOfBand. With none met, the
  // default NoSine stays.
  if (!m.InChannels.empty()) {
    m.Kind = TToneMissKind::NotInAll;
  } else if (longestAlone > 0) {
    m.Kind = TToneMissKind::TooShort;
    m.LongestSeconds = static_cast<double>(longestAlone) * kToneWindowSeconds;
  } else if (quietDb > -1e300) {
    m.Kind = TToneMissKind::TooQuiet;
    m.LevelDb = quietDb;
  } else if (outOfBandDb > -1e300) {
    m.Kind = TToneMissKind::OutOfBand;
  }
  return m;
}

namespace {

std::string MinutesSeconds(const double Seconds) {
  // Rounded to whole seconds: 75.4 gives "1:15" and 9 gives "0:09".
  const long s = std::lround(Seconds);
  const long sec = s % 60;
  return std::to_string(s / 60) + (sec < 10 ? ":0" : ":") + std::to_string(sec);
}

// One decimal, a point whatever the locale, and -0.0 as 0.0.
std::string Fixed1(const double Value) {
  char buffer[32];
  // -0.04 rounds to -0.0, which becomes 0.0 and prints "0.0".
  const double v = std::round(Value * 10.0) / 10.0 + 0.0;
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 1);
  return std::string(buffer, end.ptr);
}

std::string ChannelLevels(const TToneFinding& Tone) {
  std::string text;
  for (std::size_t ch = 0; ch < Tone.ChannelDb.size(); ++ch) {
    if (ch > 0) text += ", ";
    // Two channels are named left and right; any other count is numbered from 1.
    if (Tone.ChannelDb.size() == 2)
      text += ch == 0 ? "left " : "right ";
    else
      text += "channel " + std::to_string(ch + 1) + " ";
    text += Fixed1(Tone.ChannelDb[ch]) + " dB";
  }
  return text;
}

std::string ChannelNote(const TToneFinding& Tone) {
  // Empty when the channels agree, so ToneSummary can append the note without a check.
  if (!Tone.ChannelsDiffer()) return {};
  return "; channels differ: " + ChannelLevels(Tone);
}

std::string RangeNote(const TToneFinding& Tone) {
  if (Tone.InRange()) return {};
  return "; outside " + Fixed1(kLevelMinDb) + " to " + Fixed1(kLevelMaxDb) + " dB";
}

}  // namespace

std::string ToneSummary(const TToneFinding& Tone) {
  // The frequency is rounded to whole Hz, and the times are printed as m:ss.
  return std::to_string(std::lround(Tone.FrequencyHz)) + " Hz tone at " +
         MinutesSeconds(Tone.StartSeconds) + "\u2013" + MinutesSeconds(Tone.EndSeconds) + ": " +
         Fixed1(Tone.LevelDb) + " dB" + ChannelNote(Tone) + RangeNote(Tone);
}

std::string ToneReportLine(const std::string& File, const TToneFinding& Tone) {
  const std::string found = Tone.ChannelsDiffer()
                                ? "channels differ: " + ChannelLevels(Tone)
                                : "reference level " + Fixed1(Tone.LevelDb) + " dB";
  // A picked channel is counted from 1; 0 means all channels and adds nothing.
  const std::string where =
      Tone.Picked > 0 ? "channel " + std::to_string(Tone.Picked) + ", " : std::string{};
  return File + ": " + found + " (" + where + std::to_string(std::lround(Tone.FrequencyHz)) +
         " Hz tone, " + Fixed1(Tone.StartSeconds) + "\u2013" + Fixed1(Tone.EndSeconds) + " s)";
}

std::string ToneMissText(const TToneMiss& Miss) {
  switch (Miss.Kind) {
    case TToneMissKind::NoSine:
      return "no sine wave in any channel";
    case TToneMissKind::OutOfBand:
      return "not a reference tone: " + std::to_string(std::lround(Miss.FrequencyHz)) +
             " Hz, outside " + std::to_string(std::lround(kToneMinHz)) + " to " +
             std::to_string(std::lround(kToneMaxHz)) + " Hz";
    case TToneMissKind::TooQuiet:
      return "too quiet: " + Fixed1(Miss.LevelDb) + " dB, at least " +
             std::to_string(std::lround(kToneMinDb)) + " dB needed";
    case TToneMissKind::NotInAll: {
      // Every channel carries a tone on its own, but the windows never agree in frequency, so the
      // tone is not shared.
      if (Miss.InChannels.size() == Miss.Channels) return "the channels carry different tones";
      std::string list;
      for (const std::uint32_t ch : Miss.InChannels)
        list += (list.empty() ? "" : ", ") + std::to_string(ch);
      return std::string(Miss.InChannels.size() == 1 ? "in channel " : "in channels ") + list +
             " only, of " + std::to_string(Miss.Channels);
    }
    case TToneMissKind::TooShort:
      return "too short: steady for " + Fixed1(Miss.LongestSeconds) + " s, " +
             std::to_string(std::lround(kToneMinSeconds)) + " s needed";
  }
  // Reached only for a value outside the enumerators, giving an empty text.
  return {};
}

}  // namespace q7
