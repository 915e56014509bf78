/*
 * Fills and formats a TDecodeRecord describing one file's decode. DescribeInput takes the format
 * from the parsed header before the run. DescribeRun then replaces frames and duration with what
 * was actually read, and adds warnings, clip counts, digests and band summaries. The helpers name
 * enum values for the record, build a coding-history line, and hash the data chunk of a file on
 * disk.
 */
#include "DecodeRecord.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "KernelChoice.h"
#include "q7version.h"

namespace q7 {

namespace {

std::string ModeOf(const std::uint32_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return "multitrack";
}

}  // namespace

std::string ProgramVersion() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
         std::to_string(kVersionPatch);
}

std::string KernelName(const TKernel kernel) { return KernelId(kernel); }

std::string FormName(const TWavFileIn& reader) {
  const TFourCC& id = reader.Header().RiffId;
  // RF64 and BW64 are recognised by the RIFF id; anything else is reported as RIFF.
  if (id == kRf64Tag) return "RF64";
  if (id == kBw64Tag) return "BW64";
  return "RIFF";
}

void DescribeInput(TDecodeRecord& record, const TWavFileIn& reader) {
  record.HaveFormat = true;
  record.Form = FormName(reader);
  record.Channels = reader.Channels();
  record.SampleRate = reader.SampleRate();
  record.BitsPerSample = reader.BitsPerSample();
  // For example, 24-bit integer samples give "pcm24" and 32-bit IEEE float gives "float32"; any
  // tag other than float counts as pcm.
  record.SampleFormat = (reader.FormatTag() == kWaveFormatIeeeFloat ? "float" : "pcm") +
                        std::to_string(reader.BitsPerSample());
  record.Frames = reader.BlockAlign() == 0 ? 0 : reader.AvailableDataBytes() / reader.BlockAlign();
  record.DurationSeconds =
      reader.SampleRate() == 0 ? 0.0 : static_cast<double>(record.Frames) / reader.SampleRate();
}

void DescribeRun(TDecodeRecord& record, const TDecodeResult& result, TDecodeTally* const tally,
                 const std::uint32_t blockAlign, const double seconds) {
  // Replaces the header-based count with the bytes read: 1764000 bytes at BlockAlign 4 give 441000
  // frames, which is 10 s at 44100 Hz.
  if (blockAlign != 0) record.Frames = result.BytesRead / blockAlign;
  if (record.SampleRate != 0)
    record.DurationSeconds = static_cast<double>(record.Frames) / record.SampleRate;
  record.Warnings = CodedWarnings(result);
  record.Clipped = result.Clipped;
  if (tally != nullptr) {
    record.InputAudioSha256 = tally->Input.HexDigest();
    record.OutputAudioSha256 = tally->Output.HexDigest();
    record.Bands = tally->Bands.Summaries();
  }
  record.DecodeSeconds = seconds;
  // For example, 10 s of audio decoded in 2 s gives 5.0; a zero time gives 0 instead of a division
  // by zero.
  record.RealtimeFactor = seconds > 0.0 ? record.DurationSeconds / seconds : 0.0;
}

std::vector<TRecordWarning> CodedWarnings(const TDecodeResult& result) {
  // Each kind of finding alone through DecodeWarnings gives the texts that
  // kind stands behind, whatever they say.
  std::map<std::string, const char*> codes;
  const auto learn = [&codes](const TDecodeResult& part, const char* code) {
    for (std::string& text : DecodeWarnings(part)) codes.emplace(std::move(text), code);
  };
  TDecodeResult part;
  part.MissingBytes = result.MissingBytes;
  learn(part, kWarningDataShort);
  // Reset between kinds so that each pass learns only one field's texts.
  part = {};
  part.NonFiniteSamples = result.NonFiniteSamples;
  learn(part, kWarningNonFinite);
  part = {};
  part.MetadataNotCopied = result.MetadataNotCopied;
  learn(part, kWarningMetadata);

  std::vector<TRecordWarning> coded;
  // Texts not learned, such as the input notes, get kWarningOther. emplace never overwrites, so a
  // text shared by two kinds keeps the first code learned.
  for (std::string& text : DecodeWarnings(result)) {
    const auto known = codes.find(text);
    coded.push_back({known == codes.end() ? kWarningOther : known->second, std::move(text)});
  }
  return coded;
}

std::string CodingHistoryLine(const TDecodeRecord& record) {
  char level[32];
  // One decimal place: a level of 0 prints as "0.0".
  std::snprintf(level, sizeof level, "%.1f", record.LevelDb);
  // For example, 48000 Hz, 24 bits and 2 channels give "A=PCM,F=48000,W=24,M=stereo,T=q7 Audio
  // Decoder " followed by the version and " decode;ref 0.0 dB", ending in CR LF.
  return "A=PCM,F=" + std::to_string(record.SampleRate) +
         ",W=" + std::to_string(record.BitsPerSample) + ",M=" + ModeOf(record.Channels) +
         ",T=q7 Audio Decoder " + ProgramVersion() + " decode;ref " + level + " dB\r\n";
}

// Hashes the data chunk's declared bytes, 1 MiB at a time. It returns nullopt if the file does not
// open, the header fails to parse, or any read comes back short.
std::optional<std::string> AudioDataSha256(const std::string& path) {
  TWavFileIn reader;
  reader.Filename = path;
  if (!reader.OpenFile() || reader.ReadHeader() != 0) return std::nullopt;
  TSha256 digest;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t done = 0; done < reader.DataSize();) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), reader.DataSize() - done));
    const std::size_t n =
        reader.ReadRaw(reader.DataStart() + done, std::span(buffer).first(want));
    if (n != want) return std::nullopt;
    digest.Update(std::span(buffer).first(n));
    done += n;
  }
  return digest.HexDigest();
}

// Failed is handled after the switch, which also covers any value outside the enum.
const char* StatusName(const TFileStatus status) {
  switch (status) {
    case TFileStatus::Decoded:
      return "decoded";
    case TFileStatus::Skipped:
      return "skipped";
    case TFileStatus::Interrupted:
      return "interrupted";
    case TFileStatus::Verified:
      return "verified";
    case TFileStatus::Mismatch:
      return "mismatch";
    case TFileStatus::Failed:
      break;
  }
  return "failed";
}

const char* LevelSourceName(const TLevelSource source) {
  switch (source) {
    case TLevelSource::Given:
      return "given";
    case TLevelSource::Measured:
    // Estimated shares the name "measured" with Measured; LevelChoiceName tells them apart as
    // "tone" and "blind".
    case TLevelSource::Estimated:
      return "measured";
    case TLevelSource::Default:
      break;
  }
  return "default";
}

const char* LevelChoiceName(const TLevelSource source) {
  switch (source) {
    case TLevelSource::Given:
      return "given";
    case TLevelSource::Measured:
      return "tone";
    case TLevelSource::Estimated:
      return "blind";
    case TLevelSource::Default:
      break;
  }
  return "default";
}

}  // namespace q7
