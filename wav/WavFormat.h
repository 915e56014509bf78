#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProductRules.h"
#include "WavFileIn.h"

// What both front ends decide about an input and say about it: the format
// check, the message texts, the parameter line, the proposed output name and
// the refusal to write over the input.

namespace q7 {

// The format fields of a parsed input; FormatTag is the effective tag (1 or 3
// for a usable extensible file).
struct TWavFormat {
  std::uint32_t FormatTag = 0;
  std::uint32_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint32_t BlockAlign = 0;
  std::uint32_t BitsPerSample = 0;
};

TWavFormat FormatOf(const TWavFileIn& reader);

// 0 supported, -2 channels, -3 sample rate, -1 anything else about the
// format; the first failing test wins. Only frames that the sample conversion
// handles pass: 16-, 24- or 32-bit integer or 32-bit float, one to
// maxChannels channels (the window: two; q7dec: kMaxMultitrackChannels),
// block align = channels x the bytes BitsPerSample needs.
inline constexpr std::uint32_t kMaxMultitrackChannels = 64;
int CheckWavFormat(const TWavFormat& format, std::uint32_t maxChannels = kMaxChannels);

enum class TMessageId {
  NoRiffFile,
  NoWavFile,
  NoFmtChunk,
  NoDataChunk,
  CannotOpen,
  NotSupportedFormat,
  NotSupportedChannels,
  NotSupportedRate,
  CannotCreate,
  DebugNeedsStereo,
  ProcessedCountMismatch,
  NoDs64Chunk,
  SeveralDataChunks,
};

inline constexpr std::array<std::string_view, 13> kMessageTexts = {
    "No RIFF File: ",
    "No WAV File: ",
    "No fmt chunk in WAV File: ",
    "No data chunk in WAV File: ",
    "Cannot open: ",
    "Not supported audio format: ",
    "Not supported number of audio channels: ",
    "Not supported sampling rate: ",
    "Cannot create: ",
    "Control signal debug output in (R) needs 2-ch stereo input file",
    "Error: Number of processed samples does not match data",
    "No ds64 chunk at the start of RF64 File: ",
    "More than one data chunk in WAV File: ",
};

constexpr std::string_view MessageText(const TMessageId id) {
  return kMessageTexts[static_cast<std::size_t>(id)];
}

// Message for a ReadHeader outcome (-1..-4, kHeaderNoDs64,
// kHeaderSeveralDataChunks) or a CheckWavFormat code (-1..-3).
std::optional<TMessageId> HeaderOutcomeMessage(int outcome);
std::optional<TMessageId> FormatCheckMessage(int code);

// "fs = 44100  ch = 2   16 bit/sample  total 4 byte/sample  integer"
std::string WavParamsText(const TWavFormat& format);

// Input path without its extension + "_dec" + extension; "output.wav" for a
// path of 240 characters or more.
std::string ProposeOutputName(std::string_view inputPath);

// The fmt chunk body of the output for a parsed input: the 16 format bytes
// with the plain tag, or the input's own body where only it describes the
// samples (TWavFileIn::KeepsOwnFmt) or where players map tracks by it (more
// than two channels, or a channel mask the plain form cannot say).
std::vector<std::uint8_t> OutputFmtBodyFor(const TWavFileIn& reader);

std::optional<TFileId> FileIdOf(const std::string& path);
// True when path names the file identified by id; a path that does not exist
// is not the same file.
bool IsSameFile(const TFileId& id, const std::string& path);

}  // namespace q7
