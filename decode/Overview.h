#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DecodeFile.h"
#include "ToneFinder.h"
#include "WavFormat.h"

// A whole file at a glance: per column of a fixed number of columns, the
// min/max envelope of the input and of the decoded output and the mean gain
// of bands A-D, for the first two channels; the reference tone's span; where
// a band sat at a limit of its gain and where the output clipped. Built block by block as a decode runs
// (or from the input alone, many times faster), in memory that depends on
// the columns only.

namespace q7 {

inline constexpr std::size_t kOverviewBands = 4;
inline constexpr std::size_t kDefaultOverviewColumns = 1200;
inline constexpr std::size_t kMaxOverviewColumns = 16384;

// A band's gain in dB for its control voltage: 20 V / 3.64.
double BandGainDb(double voltage);

// One column of one channel. Samples at full scale 1.0.
struct TOverviewCell {
  float InMin = 0.0F, InMax = 0.0F;
  float OutMin = 0.0F, OutMax = 0.0F;
  // Mean over the block ends that fall in the column.
  std::array<float, kOverviewBands> GainDb{};
  // Bit b: band b sat at its lower (-32 dB) or upper (+10 dB) limit at a
  // block end in the column.
  std::uint8_t AtLow = 0, AtHigh = 0;
  bool HasInput = false, HasOutput = false;
  // The written output clamped a sample of the channel in the column.
  bool Clipped = false;
};

// A run of columns where one band of one channel sat at one limit.
struct TLimitStretch {
  std::uint32_t Channel = 0;                   // 0 left, 1 right
  std::uint32_t Band = 0;                      // 0..3 for A..D
  bool High = false;                           // at +10 dB; otherwise at -32 dB
  std::size_t FirstColumn = 0, EndColumn = 0;  // [first, end)
  double StartSeconds = 0.0, EndSeconds = 0.0;

  bool operator==(const TLimitStretch&) const = default;
};

struct TOverview {
  std::size_t Columns = 0;
  std::uint32_t Channels = 0;  // shown: 1 or 2
  double SampleRate = 0.0;
  std::uint64_t TotalFrames = 0;
  // The file's own format, for a caption: all its channels, its sample size.
  std::uint32_t FileChannels = 0;
  std::uint32_t BitsPerSample = 0;
  bool FloatSamples = false;
  // Whether the decoded output and the band gains are in.
  bool Decoded = false;
  // Columns [0, FilledColumns) have been reached.
  std::size_t FilledColumns = 0;
  // Cells[column * Channels + channel].
  std::vector<TOverviewCell> Cells;
  std::optional<TToneFinding> Tone;

  const TOverviewCell& Cell(const std::size_t column, const std::uint32_t channel) const {
    return Cells[column * Channels + channel];
  }
  double Seconds() const { return SampleRate > 0 ? double(TotalFrames) / SampleRate : 0.0; }
  // Where column c begins in the file.
  double ColumnSeconds(std::size_t column) const;
  // The column that holds the given time, clamped to the columns.
  std::size_t ColumnAt(double seconds) const;
  std::vector<TLimitStretch> LimitStretches() const;
};

// Fills an overview of a file of totalFrames frames, block after block from
// its start.
class TOverviewBuilder {
 public:
  TOverviewBuilder(std::uint64_t totalFrames, double sampleRate, std::uint32_t channels,
                   std::size_t columns);

  // The input alone (Right empty for one channel).
  void AddInput(std::span<const double> left, std::span<const double> right);
  // A decoded block with its decoder's band controls after it and the
  // samples its writing clamped.
  void AddDecoded(const TDecodedBlock& block);
  // The tone, once all the input has been seen.
  void Finish();
  // The file's format, for the picture's caption.
  void DescribeFile(std::uint32_t channels, std::uint32_t bitsPerSample, bool floatSamples) {
    FOverview.FileChannels = channels;
    FOverview.BitsPerSample = bitsPerSample;
    FOverview.FloatSamples = floatSamples;
  }

  const TOverview& Overview() const { return FOverview; }
  TOverview Take() { return std::move(FOverview); }

 private:
  template <typename TEach>
  void ForColumns(std::uint64_t start, std::size_t count, TEach&& each);
  std::size_t ColumnOf(std::uint64_t frame) const;
  std::uint64_t FirstFrameOf(std::size_t column) const;
  void Envelope(std::span<const double> samples, std::uint32_t channel, bool output);
  void Advance(std::size_t frames, std::span<const double> left, std::span<const double> right);

  TOverview FOverview;
  TToneFinder FTone;
  std::uint64_t FFrame = 0;
  std::vector<std::uint32_t> FGainCount;
};

// An overview of the file at path, in one streaming pass: with Decode, the
// file goes through the shared decode run with a fresh decoder at LevelDb
// (the decoded bytes go nowhere); without, the input alone is read.
struct TOverviewRequest {
  std::size_t Columns = kDefaultOverviewColumns;
  double LevelDb = kLevelDefaultDb;
  bool Decode = true;
};

struct TOverviewHooks {
  TStopRequest Stop;
  // After every block: the share of the data done (0..1) and the overview so far.
  std::function<void(double done, const TOverview& soFar)> Progress;
  // Decoding, after every whole block: the frames decoded so far, of all,
  // and the decoder as it stands there, as a decode of the file from its
  // first frame at the level stands (a listener keeps some of these states).
  std::function<void(std::uint64_t frames, std::uint64_t totalFrames, const TQ7Calc& decoder)>
      DecoderState;
};

enum class TOverviewStatus { Done, Stopped, Failed };

struct TOverviewResult {
  TOverviewStatus Status = TOverviewStatus::Done;
  // Why the file could not be read (Failed); the message goes before the path.
  std::optional<TMessageId> Error;
  // What ended the pass otherwise (Failed).
  std::string Fault;
  TOverview Overview;
};

TOverviewResult AnalyseOverview(const std::string& path, const TOverviewRequest& request,
                                const TOverviewHooks& hooks = {});

// The builder for a file the reader has open, the columns clamped to 1..kMaxOverviewColumns.
TOverviewBuilder OverviewBuilderFor(const TWavFileIn& reader, std::size_t columns);

}  // namespace q7
