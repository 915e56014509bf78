/*
 * Decides whether an output that already exists can be left alone under --skip-existing. ProveDone
 * first rules out a path with no size and a folder, then prefers the output's record from the
 * report index. ByRecord checks that the record names this input and matches the level, sample
 * format, dither and debug band asked for, then that the file still matches its recorded digests.
 * Without a record, ByFile opens both WAV files, compares channels, rate and frame count, and
 * looks for the coding-history line this decode would write in the output's bext chunk. Redo means
 * decode again; Clash means the file belongs elsewhere and this input fails.
 */
#include "DoneProof.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DecodeRecord.h"
#include "FileDigests.h"
#include "Metadata.h"
#include "platform/OutputTarget.h"
#include "Report.h"
#include "ReportIndex.h"
#include "platform/System.h"
#include "WavFileIn.h"

namespace q7 {

namespace {

using nlohmann::json;

// Tenths of a decibel become decibels with one decimal: -105 gives "-10.5 dB".
std::string LevelText(const int tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", tenths / 10.0);
  return text;
}

// Against a record of a decode that wrote this output.
TDoneProof ByRecord(const std::string& input, const std::string& output, const TDecodeAsked& asked,
                    const json& record) {
  const json& in = record.at("input");
  const json& out = record.at("output");
  const std::string recordedInput = RecordedAbsolutePath(in);
  // Matching either the absolute path or the path key counts as the same input, so a differently
  // spelled path to it is no clash.
  if (recordedInput != AbsolutePath(input) && PathKey(recordedInput) != PathKey(input))
    return {TDoneVerdict::Clash, "its record says it is the decode of another input (" +
                                     TextField(in, "path") + ")"};
  const json& level = record.at("level");
  // The recorded decibels are rounded to tenths before comparing, so -10.0 becomes -100.
  const int tenths = static_cast<int>(std::lround(level.value("db", 0.0) * 10.0));
  if (asked.LevelTenths && *asked.LevelTenths != tenths)
    return {TDoneVerdict::Redo, "it was decoded at " + LevelText(tenths) + ", not " +
                                    LevelText(*asked.LevelTenths)};
  // When the level is measured per file, a record made with a given level does not count as done.
  if (!asked.LevelTenths && TextField(level, "source") != "measured")
    return {TDoneVerdict::Redo, "it was decoded at a level given, not measured"};
  const std::string written = TextField(out, "sample_format");
  const std::string wanted = WrittenFormat(asked.Format, TextField(in, "sample_format"));
  // When the record names a format, it must equal the one this choice would write; a record
  // without one passes only when the input's own format is asked for.
  if (!written.empty() ? written != wanted : asked.Format != TSampleFormat::Same)
    return {TDoneVerdict::Redo, "it holds " + (written.empty() ? "another format" : written) +
                                    " samples, not " + wanted};
  if (out.value("dither", false) != asked.Dither)
    return {TDoneVerdict::Redo, asked.Dither ? "it was decoded without --dither"
                                             : "it was decoded with --dither"};
  const std::string band = record.contains("debug_band") && record.at("debug_band").is_string()
                               ? record.at("debug_band").get<std::string>()
                               : std::string{};
  // Channel 1 is band "A" and 2 is "B"; channel 0 means no band and matches only a record without
  // one.
  const std::string askedBand =
      asked.DebugChannel == 0 ? std::string{} : std::string(1, static_cast<char>('A' + asked.DebugChannel - 1));
  if (band != askedBand) return {TDoneVerdict::Redo, "it was decoded with another --debug-band"};

  // A whole-file digest is checked against the file's digests, whole and by parts, so any change
  // to the file means redo.
  if (!TextField(out, "file_sha256").empty()) {
    const TFileDigests found = DigestWavFile(output);
    if (!found.Error.empty()) return {TDoneVerdict::Redo, "it " + found.Error};
    const std::string difference = DigestDifference(RecordedDigests(out), found);
    if (!difference.empty()) return {TDoneVerdict::Redo, "it differs from its record: " + difference};
    return {TDoneVerdict::Done, {}};
  }
  // A record of an earlier version holds the audio's digest only.
  const std::optional<std::string> audio = AudioDataSha256(output);
  if (!audio || *audio != TextField(out, "audio_sha256"))
    return {TDoneVerdict::Redo, "its audio differs from its record"};
  return {TDoneVerdict::Done, {}};
}

// The body of the first bext chunk, up to a bound: the coding history is at its end.
std::string BextText(const TWavFileIn& reader) {
  for (const TMetadataChunk& chunk : reader.MetadataChunks()) {
    if (chunk.Id != MakeFourCC("bext")) continue;
    // At most the last 1 MiB of the chunk is read, since the coding history sits at its end;
    // anything before that is skipped.
    constexpr std::uint64_t kBound = 1 << 20;
    const std::uint64_t size = std::min(chunk.Size, kBound);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(size));
    const std::size_t n = reader.ReadRaw(chunk.BodyStart + chunk.Size - size, body);
    // Keeps only the bytes actually read, so a short read yields a shorter text.
    return {body.begin(), body.begin() + static_cast<long>(n)};
  }
  return {};
}

// Without a record: the file itself, against the input.
TDoneProof ByFile(const std::string& input, const std::string& output, const TDecodeAsked& asked) {
  // An empty file is redone; a size that cannot be read falls through to the opening below.
  if (FileSizeAt(output).value_or(1) == 0) return {TDoneVerdict::Redo, "it is empty"};
  TWavFileIn found;
  found.Filename = output;
  if (!found.OpenFile() || found.ReadHeader() != 0)
    return {TDoneVerdict::Clash, "it is not a WAV file this program reads"};
  TWavFileIn source;
  source.Filename = input;
  if (!source.OpenFile() || source.ReadHeader() != 0)
    return {TDoneVerdict::Redo, "the input cannot be read to compare"};
  const std::string history = BextText(found);
  // Whether this program wrote the file decides below between redo and clash for a file that does
  // not fit the input.
  const bool ours = history.find("T=q7 Audio Decoder ") != std::string::npos;
  // A file holding fewer data bytes than its header declares is redone.
  if (found.AvailableDataBytes() < found.DataSize())
    return {TDoneVerdict::Redo, "it is cut short"};
  const auto frames = [](const TWavFileIn& r) {
    // Frames are counted from the bytes actually present, and a block align of zero gives zero
    // frames rather than a division by zero.
    return r.BlockAlign() == 0 ? 0 : r.AvailableDataBytes() / r.BlockAlign();
  };
  if (found.Channels() != source.Channels() || found.SampleRate() != source.SampleRate() ||
      frames(found) != frames(source)) {
    if (ours) return {TDoneVerdict::Redo, "its format or length is not the input's"};
    return {TDoneVerdict::Clash, "it is not a decode of this input (another format or length)"};
  }
  // With no record, a level measured per file cannot be proved from the file itself.
  if (!asked.LevelTenths)
    return {TDoneVerdict::Redo, "no record of its decode tells the level measured"};
  if (history.empty())
    return {TDoneVerdict::Redo, "no record and no coding-history line prove its level"};
  if (!ours)
    return {TDoneVerdict::Clash, "its coding history names no decode of this program"};
  const std::uint32_t bits =
      asked.Format == TSampleFormat::Same ? 0 : SampleFormatInfo(asked.Format).BitsPerSample;
  // Rebuilds the line this decode would write, with 0 bits when the input's format is kept, and
  // trims its line ending so it can be found inside the stored history.
  std::string line = CodingHistoryLine(source, *asked.LevelTenths / 10.0, bits);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (history.find(line) == std::string::npos)
    return {TDoneVerdict::Redo, "its coding history names another decode"};
  return {TDoneVerdict::Done, {}};
}

}  // namespace

// Missing fields read as empty or zero, and entries in "parts" that are not objects are skipped.
TFileDigests RecordedDigests(const nlohmann::json& output) {
  TFileDigests digests;
  digests.Whole = TextField(output, "file_sha256");
  digests.Size = output.value("size_bytes", std::uint64_t{0});
  if (const auto parts = output.find("parts"); parts != output.end() && parts->is_array())
    for (const json& part : *parts)
      if (part.is_object())
        digests.Parts.push_back({TextField(part, "name"), part.value("offset", std::uint64_t{0}),
                                 part.value("size", std::uint64_t{0}), TextField(part, "sha256")});
  return digests;
}

std::string WrittenFormat(const TSampleFormat format, const std::string& inputFormat) {
  if (format == TSampleFormat::Same) return inputFormat;
  const TSampleFormatInfo& info = SampleFormatInfo(format);
  // A float format tag gives "float" and any other tag "pcm", followed by the bit depth: a 24-bit
  // integer format gives "pcm24".
  return (info.FormatTag == kWaveFormatIeeeFloat ? "float" : "pcm") +
         std::to_string(info.BitsPerSample);
}

std::optional<TSampleFormat> FormatWriting(const std::string& written,
                                           const std::string& inputFormat) {
  // An empty recorded format and the input's own format both mean the choice to keep the same
  // format.
  if (written.empty() || written == inputFormat) return TSampleFormat::Same;
  for (const TSampleFormatInfo& info : kSampleFormats)
    if (info.Format != TSampleFormat::Same && WrittenFormat(info.Format, {}) == written)
      return info.Format;
  return std::nullopt;
}

TDoneProof ProveDone(const std::string& input, const std::string& output, const TDecodeAsked& asked,
                     const TReportIndex* const index) {
  // A path whose size cannot be read is reported as a dangling link.
  if (!FileSizeAt(output)) return {TDoneVerdict::Redo, "it is a dangling symbolic link"};
  if (IsFolder(output)) return {TDoneVerdict::Clash, "it is a folder"};
  if (index != nullptr)
    if (const json* record = index->ByOutput(output)) {
      // A field that ByRecord reads with at() and finds missing throws, and the record then counts
      // as incomplete, which means redo.
      try {
        return ByRecord(input, output, asked, *record);
      } catch (const json::exception&) {
        return {TDoneVerdict::Redo, "its record is incomplete"};
      }
    }
  return ByFile(input, output, asked);
}

}  // namespace q7
