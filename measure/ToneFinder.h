#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Finds the reference tone recorded at the head of a tape: the steadiest sine
// of at least two seconds in the first five minutes, and the reference level
// it stands for (the level at which the tone's peak is full scale).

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
inline constexpr double kLevelMinDb = -30.0;
inline constexpr double kLevelMaxDb = 0.0;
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
  std::uint32_t Channels = 1;
  std::array<double, 2> ChannelDb{};  // the tone's peak level per channel, dBFS
  double LevelDb = 0.0;               // reference level: 0.1 dB steps within -30..0

  bool ChannelsDiffer() const {
    return Channels == 2 && std::abs(ChannelDb[0] - ChannelDb[1]) > kChannelMismatchDb;
  }
};

// The reference level for a tone peak level: rounded to 0.1 dB, held within
// -30.0..0.0.
double ReferenceLevelFor(double PeakDb);

// Takes the samples of a file block by block and finds the tone in them.
class TToneFinder {
 public:
  TToneFinder(double SampleRate, std::uint32_t Channels);

  // Right is ignored for one channel. Blocks after the searched span are
  // ignored too.
  void Feed(std::span<const double> Left, std::span<const double> Right);
  // The first five minutes have been seen; more samples change nothing.
  bool Done() const { return FWindowsSeen >= FMaxWindows; }
  std::optional<TToneFinding> Result() const;

 private:
  struct TWindowPair {
    std::array<TToneWindow, 2> Ch;
  };
  bool Tonal(const TWindowPair& W) const;
  void CloseWindow();

  double FSampleRate;
  std::uint32_t FChannels;
  std::size_t FWindowFrames;
  std::size_t FMaxWindows;
  std::size_t FWindowsSeen = 0;
  std::array<std::vector<double>, 2> FPending;  // the window being filled
  std::vector<TWindowPair> FWindows;
};

// "1000 Hz tone at 0:00–0:10: -14.0 dB", and when the channels disagree
// "; channels differ: left -14.0 dB, right -15.2 dB".
std::string ToneSummary(const TToneFinding& Tone);
// "FILE: reference level -14.0 dB (1000 Hz tone, 0.0–10.0 s)", with the
// same note on differing channels.
std::string ToneReportLine(const std::string& File, const TToneFinding& Tone);

}  // namespace q7
