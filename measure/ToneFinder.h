#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ProductRules.h"

// Finds the reference tone recorded at the head of a tape: the steadiest sine
// of at least two seconds in the first five minutes, and the reference level
// it stands for (the level at which the tone's peak is full scale), in 1 to
// 64 channels.

namespace q7 {

inline constexpr double kToneWindowSeconds = 0.1;
inline constexpr double kToneMinSeconds = 2.0;
inline constexpr double kToneSearchSeconds = 300.0;
inline constexpr double kToneMinHz = 50.0;
inline constexpr double kToneMaxHz = 15000.0;
// The tone's amplitude stays within +-0.5 dB over its length.
inline constexpr double kToneSteadyRangeDb = 1.0;
// Share of a window's energy the fitted sine must carry.
inline constexpr double kToneMinPurity = 0.9;
// Quieter "tones" are hum or leakage, never a reference; the lowest
// reference level is -30 dB.
inline constexpr double kToneMinDb = -40.0;
// Channels whose tones differ by more than this are reported.
inline constexpr double kChannelMismatchDb = 0.5;

// One window of one channel, fitted with a sine of the estimated frequency.
struct TToneWindow {
  double FrequencyHz = 0.0;
  double Amplitude = 0.0;  // of the fitted sine, full scale 1.0
  double Purity = 0.0;     // share of the window's AC energy in the sine
};

// Fits the window with a sine: frequency from the rising crossings of a
// threshold at half the amplitude (hysteresis against noise), then a least
// squares fit of sine, cosine and offset at that frequency.
TToneWindow AnalyseWindow(std::span<const double> Samples, double SampleRate);

struct TToneFinding {
  double FrequencyHz = 0.0;
  double StartSeconds = 0.0;
  double EndSeconds = 0.0;
  std::uint32_t Channels = 1;     // measured; 1 when one channel was picked
  std::uint32_t Picked = 0;       // the picked channel, counted from 1; 0: all
  std::vector<double> ChannelDb;  // the tone's peak level per channel, dBFS
  // Reference level: the channels' mean in 0.1 dB steps, outside -30..0 too.
  double LevelDb = 0.0;

  bool ChannelsDiffer() const;
  // Within the levels the decoder takes.
  bool InRange() const { return LevelDb >= kLevelMinDb && LevelDb <= kLevelMaxDb; }
};

// Why no tone was found: the test that failed last.
enum class TToneMissKind {
  NoSine,     // nothing in any channel is a sine
  OutOfBand,  // a sine, but below 50 or above 15000 Hz
  TooQuiet,   // a sine in the band, but below -40 dB
  NotInAll,   // a tone, but not in every channel at once
  TooShort,   // a tone in every channel, but not steady for 2 s
};

struct TToneMiss {
  TToneMissKind Kind = TToneMissKind::NoSine;
  double FrequencyHz = 0.0;               // OutOfBand
  double LevelDb = 0.0;                   // TooQuiet: the loudest such sine
  std::vector<std::uint32_t> InChannels;  // NotInAll: the channels, from 1
  std::uint32_t Channels = 1;             // NotInAll: of how many
  double LongestSeconds = 0.0;            // TooShort: the longest steady stretch
};

// The reference level for a tone peak level: rounded to 0.1 dB.
double ReferenceLevelFor(double PeakDb);

// Takes the samples of a file block by block and finds the tone in them: in
// every channel at once, at the same frequency.
class TToneFinder {
 public:
  TToneFinder(double SampleRate, std::uint32_t Channels);

  // Right is ignored for one channel. Blocks after the searched span are
  // ignored too.
  void Feed(std::span<const double> Left, std::span<const double> Right);
  // One span per channel, all of the same length.
  void FeedChannels(std::span<const std::span<const double>> Channels);
  // The first five minutes have been seen; more samples change nothing.
  bool Done() const { return FWindowsSeen >= FMaxWindows; }
  std::optional<TToneFinding> Result() const;
  // Why Result() is empty.
  TToneMiss Miss() const;

 private:
  struct TRun {
    std::size_t First = 0, Count = 0;
    double RangeDb = 0.0;
  };
  const TToneWindow& At(std::size_t Window, std::uint32_t Channel) const {
    return FWindows[Window * FChannels + Channel];
  }
  bool ChannelTonal(std::size_t Window, std::uint32_t Channel) const;
  bool Tonal(std::size_t Window) const;
  // The steadiest run of 2 s or more; Longest gets the longest of all.
  std::optional<TRun> BestRun(std::size_t* Longest = nullptr) const;
  void CloseWindow();

  double FSampleRate;
  std::uint32_t FChannels;
  std::size_t FWindowFrames;
  std::size_t FMaxWindows;
  std::size_t FWindowsSeen = 0;
  std::vector<std::vector<double>> FPending;  // the window being filled, per channel
  std::vector<TToneWindow> FWindows;          // window by window, channel by channel
};

// "1000 Hz tone at 0:00–0:10: -14.0 dB", and when the channels disagree
// "; channels differ: left -14.0 dB, right -15.2 dB", when the level is
// outside -30..0 "; outside -30.0 to 0.0 dB".
std::string ToneSummary(const TToneFinding& Tone);
// "FILE: reference level -14.0 dB (1000 Hz tone, 0.0–10.0 s)"; "FILE:
// channels differ: left -14.0 dB, right -15.2 dB (...)" in place of the one
// level when the channels disagree; "channel 3, 1000 Hz tone" for a picked
// channel.
std::string ToneReportLine(const std::string& File, const TToneFinding& Tone);
// "too quiet: -50.0 dB, -40 dB needed" and the like.
std::string ToneMissText(const TToneMiss& Miss);

}  // namespace q7
