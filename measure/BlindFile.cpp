/*
 * Estimates a WAV file's reference level without holding the whole file in memory. Open runs the
 * same header and format checks as decoding, and ReadAll streams each block, converted to
 * per-channel doubles, into a visitor. EstimateFileLevel reads the file twice. The first pass
 * turns every tenth of a second into a level and lets BusiestTenth pick the stretch. After a fresh
 * open, the second pass keeps only that stretch and hands it to TBlindLevel::Estimate with its
 * start frame. Stop is polled before each block and during the header walk, and any stop sets
 * Interrupted.
 */
#include "BlindFile.h"

#include <span>
#include <vector>

#include "FormatRefusal.h"
#include "ProductRules.h"
#include "SampleConversion.h"
#include "WavFileIn.h"

namespace q7 {
namespace {

// Opens and checks the file as the decoder would; false with r filled in.
bool Open(TWavFileIn& reader, const std::string& path, const std::function<bool()>& stopped,
          TBlindFileResult& r) {
  reader.Filename = path;
  reader.StopHeaderWalk = stopped;
  if (!reader.OpenFile()) {
    r.Error = TMessageId::CannotOpen;
    return false;
  }
  const int header = reader.ReadHeader();
  if (header == kHeaderWalkStopped) {
    r.Interrupted = true;
    return false;
  }
  // Assignment and test in one step: only an empty message lets the open go on.
  if ((r.Error = HeaderOutcomeMessage(header))) return false;
  const TWavFormat format = FormatOf(reader);
  const int formatCode = CheckWavFormat(format, kMaxMultitrackChannels);
  if ((r.Error = FormatCheckMessage(formatCode))) {
    r.Detail = FormatRefusalDetail(format, formatCode, kMaxMultitrackChannels);
    return false;
  }
  return true;
}

// Reads the file block by block, handing each block's frames per channel.
template <class TVisit>
bool ReadAll(TWavFileIn& reader, const std::function<bool()>& stopped, TBlindFileResult& r,
             TVisit&& visit) {
  const std::uint32_t channels = reader.Channels();
  const TSampleLayout layout{reader.BlockAlign(), channels, reader.FormatTag()};
  std::vector<std::vector<double>> samples(channels, std::vector<double>(reader.FramesPerBlock()));
  bool eof = false;
  // The end callback ends the loop after the block that reached the end; a zero-byte read also
  // ends it.
  reader.OnEOFReached = [&eof] { eof = true; };
  while (!eof) {
    if (stopped()) {
      r.Interrupted = true;
      return false;
    }
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) break;
    // The last block may be shorter than FramesPerBlock, so visitors must use frames, not the
    // vectors' size.
    const std::size_t frames = n / reader.BlockAlign();
    for (std::uint32_t c = 0; c < channels; ++c)
      ChannelBytesToSamples(layout, reader.Buffer(), n, c, samples[c]);
    visit(samples, frames);
  }
  return true;
}

}  // namespace

TBlindFileResult EstimateFileLevel(const std::string& Path, const std::function<bool()>& Stop) {
  TBlindFileResult r;
  // An empty Stop never stops.
  const auto stopped = [&Stop] { return Stop && Stop(); };
  TWavFileIn reader;
  if (!Open(reader, Path, stopped, r)) return r;
  const std::uint32_t rate = reader.SampleRate();
  const std::uint32_t channels = reader.Channels();
  const TBlindSettings settings;
  const TBlindLevel blind(rate, settings);
  // Files of more than two channels are refused before any sample is read.
  if (channels > 2) {
    r.Blind.Miss.Kind = TBlindMissKind::Unsupported;
    return r;
  }

  // First pass: the level of each tenth of a second.
  const std::size_t tenth = rate / 10;
  std::vector<double> tenths;
  double energy = 0.0;
  std::size_t inTenth = 0, total = 0;
  if (!ReadAll(reader, stopped, r, [&](const std::vector<std::vector<double>>& s, const std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
          for (std::uint32_t c = 0; c < channels; ++c) energy += s[c][i] * s[c][i];
          if (++inTenth == tenth) {
            tenths.push_back(TenthLevelDb(energy, tenth));
            energy = 0.0;
            inTenth = 0;
          }
        }
        total += frames;
      }))
    return r;
  reader.CloseFile();

  const auto span = static_cast<std::size_t>(settings.ExcerptSeconds * rate);
  // At 48000 Hz a 60 s span is 2,880,000 frames, or 600 tenths. BusiestTenth returns a tenth
  // index, and multiplying it by tenth gives the first frame.
  const std::size_t first = total <= span ? 0 : BusiestTenth(tenths, span / tenth) * tenth;
  // This keeps the stretch inside the file.
  const std::size_t count = std::min(span, total - first);

  // Second pass: the stretch itself.
  TWavFileIn again;
  if (!Open(again, Path, stopped, r)) return r;
  std::vector<std::vector<double>> excerpt(channels);
  for (auto& ch : excerpt) ch.reserve(count);
  std::size_t at = 0;
  if (!ReadAll(again, stopped, r, [&](const std::vector<std::vector<double>>& s, const std::size_t frames) {
        // at counts frames from the file's start across all blocks, so it lines up with first.
        for (std::size_t i = 0; i < frames; ++i, ++at)
          if (at >= first && at < first + count)
            for (std::uint32_t c = 0; c < channels; ++c) excerpt[c].push_back(s[c][i]);
      }))
    return r;
  again.CloseFile();
  // The excerpt already fits one span, so Estimate decodes all of it. A nonzero first makes it
  // skip the stretch's warm-up.
  r.Blind = blind.Estimate(excerpt, first);
  return r;
}

}  // namespace q7
