#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Estimates the reference level of encoded programme that carries no tone.
//
// Within its limits each band's control loop is level-free: decoding at a
// level a dB off shifts every control voltage by the same amount (the
// detector sees x g², so x·k and g/√k give the same current) and the output
// by a static a/2 dB. Only where a loop is held at a limit do levels differ,
// and the limit programme reaches is the floor, in silence. After an onset
// from silence a loop decoding at the wrong level starts from the floor
// where the right level's trajectory lies above it (level too low) or would
// lie below it (too high), and catches up over tens of milliseconds: the
// band's envelope relaxes, bending between 10-40 ms and 40-140 ms after the
// onset. The criterion is the mean square of that bend (early slope minus
// late slope, in dB per 5 ms frame) over the onsets of every band; the
// programme's own steady rise or decay adds the same at every level. The
// level is searched in 3 dB steps over -30..0 dB, then by golden section.

namespace q7 {

struct TBlindSettings {
  // Longest stretch decoded per trial; a longer file gives its busiest stretch.
  double ExcerptSeconds = 60.0;
  // Shorter input is refused.
  double MinSeconds = 2.0;
  // A trial level's criterion must exceed the best by this share at 2 dB
  // either side for the estimate to stand.
  double MinContrast = 0.02;
};

enum class TBlindMissKind {
  Unsupported,  // a rate or channel count the decoder does not take
  TooShort,     // less than MinSeconds
  Silent,       // nothing above the decoder's floor
  NoEvidence,   // the loops never reach a limit: every level decodes alike
  Ambiguous,    // the criterion has no clear least value
  AtEdge,       // the least value lies at -30 or 0 dB: still falling there
};

struct TBlindMiss {
  TBlindMissKind Kind = TBlindMissKind::NoEvidence;
  double Seconds = 0.0;   // TooShort: of the input
  double Contrast = 0.0;  // NoEvidence, Ambiguous: what was found
  double LevelDb = 0.0;   // AtEdge: the end it lies at
};

struct TBlindEstimate {
  double LevelDb = 0.0;  // in 0.1 dB steps, within -30..0
  // 0..1: how sharply the criterion rises 2 dB either side of the estimate.
  double Confidence = 0.0;
  double Contrast = 0.0;  // that rise, as a share of the least value
  double StartSeconds = 0.0, EndSeconds = 0.0;  // the excerpt decoded
  std::uint32_t Decodes = 0;                    // trials run
};

struct TBlindResult {
  std::optional<TBlindEstimate> Estimate;
  TBlindMiss Miss;  // why Estimate is empty
};

struct TBlindOnset {
  std::uint32_t Channel = 0, Band = 0;
  std::size_t Frame = 0;  // 5 ms frames from the stretch's start
};

class TBlindLevel {
 public:
  TBlindLevel(std::uint32_t SampleRate, TBlindSettings Settings = {});

  // One or two channels of equal length, full scale 1. StartFrame: where
  // they begin in the file (a stretch from inside a file starts with the
  // loops where the tape's were not, so its first half second is left out).
  TBlindResult Estimate(std::span<const std::vector<double>> Channels, std::size_t StartFrame = 0) const;

  // Where a band's loop leaves its floor with programme following for at
  // least 140 ms, in [First, First + Count): what tells levels apart.
  std::vector<TBlindOnset> Onsets(std::span<const std::vector<double>> Channels, std::size_t First,
                                  std::size_t Count, bool MidFile = false) const;
  // The criterion for one trial level over those onsets; for the
  // measurements. Lower is closer to the level the programme was encoded at.
  double Criterion(std::span<const std::vector<double>> Channels, std::size_t First, std::size_t Count,
                   double LevelDb, const std::vector<TBlindOnset>& Onsets) const;

  // The excerpt Estimate decodes: the whole input when it is short enough,
  // else the stretch of ExcerptSeconds whose envelope moves most.
  std::pair<std::size_t, std::size_t> Excerpt(std::span<const std::vector<double>> Channels) const;

 private:
  std::uint32_t FRate;
  TBlindSettings FSettings;
};

// For a file too long to hold: the level of each tenth of a second (all
// channels' energy over Frames frames, in dB) and the first tenth of the
// busiest Width tenths, the stretch the estimate decodes.
double TenthLevelDb(double Energy, std::size_t Frames);
std::size_t BusiestTenth(const std::vector<double>& TenthLevels, std::size_t Width);

// "reference level -14.3 dB (estimated from the programme, confidence 0.82,
// 0:00–1:00)".
std::string BlindSummary(const TBlindEstimate& Estimate);
// "no loop reaches its limits: the programme tells no level apart" and the like.
std::string BlindMissText(const TBlindMiss& Miss);

}  // namespace q7
