#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BandStatistics.h"
#include "ChannelKernel.h"
#include "DecodeFile.h"
#include "DecodeTally.h"
#include "FileDigests.h"
#include "WavFileIn.h"

// Everything one decode can tell about itself afterwards: the files, the
// format, the level and where it came from, the program, digests of the
// audio in and out, warnings, the bands' gains, the time it took and how it
// ended. Front ends fill it step by step and write it out; the coding-history
// line of the output's bext summarises it.

namespace q7 {

// Measured: from the reference tone; Estimated: from the programme.
enum class TLevelSource { Default, Given, Measured, Estimated };

// How one input fared in a run of many.
enum class TFileStatus { Decoded, Skipped, Failed, Interrupted, Verified, Mismatch };

// The reference tone a measured level came from.
struct TRecordTone {
  double FrequencyHz = 0.0;
  double StartSeconds = 0.0;
  double EndSeconds = 0.0;
  std::vector<double> ChannelDb;  // the tone's peak level per channel, dBFS
};

// The estimate a level from the programme came from.
struct TRecordBlind {
  double Confidence = 0.0;  // 0..1
  double StartSeconds = 0.0;
  double EndSeconds = 0.0;  // the stretch it was estimated on
};

// A warning with a code that stays the same whatever its text says.
struct TRecordWarning {
  std::string Code;
  std::string Text;
};

inline constexpr const char* kWarningDataShort = "data-short";
inline constexpr const char* kWarningNonFinite = "non-finite-samples";
inline constexpr const char* kWarningMetadata = "metadata-not-copied";
inline constexpr const char* kWarningToneChannels = "tone-channels-differ";
// A warning of the run that has no code of its own yet.
inline constexpr const char* kWarningOther = "decode-warning";

struct TDecodeRecord {
  std::string InputPath;   // as given
  std::string OutputPath;  // as given or derived
  std::string InputAbsolute;
  std::string OutputAbsolute;
  std::string WorkingFolder;
  std::string RunId;  // shared by the records of one run
  std::optional<std::uint64_t> InputBytes;
  std::optional<std::uint64_t> OutputBytes;

  // The input's format; HaveFormat once its header was read and accepted.
  bool HaveFormat = false;
  std::string Form;        // RIFF, RF64 or BW64
  std::string OutputForm;  // RIFF, or RF64 beyond 4 GiB
  std::string SampleFormat;  // pcm16, pcm24, pcm32, float32
  std::uint32_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint32_t BitsPerSample = 0;
  std::uint64_t Frames = 0;  // decoded, or to be decoded before the run
  double DurationSeconds = 0.0;

  double LevelDb = kLevelDefaultDb;
  TLevelSource LevelSource = TLevelSource::Default;
  std::optional<TRecordTone> Tone;
  std::optional<TRecordBlind> Blind;
  std::int32_t DebugChannel = 0;  // 0, or band A..D as 1..4

  std::string Version;
  std::string Kernel;

  // The output's samples as written (pcm16 ... float64), and whether dithered.
  std::string OutputSampleFormat;
  bool Dither = false;

  std::string InputAudioSha256;
  std::string OutputAudioSha256;
  // The output file as a whole and by parts, once it is in place.
  std::optional<TFileDigests> OutputFile;
  std::vector<TRecordWarning> Warnings;
  std::vector<TChannelBands> Bands;
  // Per channel, the output's samples clamped to its integer range.
  std::vector<TClipCount> Clipped;
  double DecodeSeconds = 0.0;
  double RealtimeFactor = 0.0;

  TFileStatus Status = TFileStatus::Failed;
  int ExitStatus = 1;
  std::string Error;  // why it failed or was interrupted
  std::string Host;
  std::string FinishedAt;  // UTC, ISO 8601
};

// "1.0.1"
std::string ProgramVersion();
// "portable", "avx2", "avx512"
std::string KernelName(TKernel kernel);
// "RIFF", "RF64", "BW64"
std::string FormName(const TWavFileIn& reader);

// The format part from a parsed input, the audio it holds included.
void DescribeInput(TDecodeRecord& record, const TWavFileIn& reader);

// What the run gave: frames, warnings, clipped samples, time, and with a
// tally the digests and bands (which ends its digests).
void DescribeRun(TDecodeRecord& record, const TDecodeResult& result, TDecodeTally* tally,
                 std::uint32_t blockAlign, double seconds);

// The run's warnings, each with its code; texts as DecodeWarnings gives them.
std::vector<TRecordWarning> CodedWarnings(const TDecodeResult& result);

// "A=PCM,F=48000,W=24,M=stereo,T=q7 Audio Decoder 1.0.1 decode;ref -16.0 dB" + CR/LF.
std::string CodingHistoryLine(const TDecodeRecord& record);

// SHA-256 of the data chunk of a WAV file on disk, as a record gives it for
// an output; nothing when the file cannot be read to the end of its data.
std::optional<std::string> AudioDataSha256(const std::string& path);

const char* StatusName(TFileStatus status);
// The record's "source", whose names older readers know: an estimate from
// the programme is "measured" there too.
const char* LevelSourceName(TLevelSource source);
// How the level was chosen: default, given, tone or blind.
const char* LevelChoiceName(TLevelSource source);

}  // namespace q7
