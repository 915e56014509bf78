/*
 * Streams a WAV file once and reduces its first two channels to a fixed grid of columns, either
 * from the raw input or from a full decode whose output bytes are discarded. AnalyseOverview opens
 * and checks the file, sizes a builder to the file's frames, then runs ScanInput or DecodeInto;
 * both hand the builder blocks in file order. The builder maps frame ranges to columns with exact
 * integer arithmetic, widens each cell's min/max envelopes, averages band gains at block ends and
 * sets limit and clip flags. Its one running position, FFrame, is the first frame of the current
 * block, so every per-block update must happen before Advance moves it.
 */
#include "Overview.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "SampleConversion.h"
#include "WavFileOut.h"
#include "platform/File.h"
#include "platform/System.h"

namespace q7 {

// Linear in the voltage: 1.82 V gives +10 dB and -5.824 V gives -32 dB, the two limits the picture
// marks.
double BandGainDb(const double voltage) { return 20.0 * voltage / 3.64; }

// Returns 0 with no columns or no rate; column == Columns gives the file's end, which
// LimitStretches uses as a stretch's end time.
double TOverview::ColumnSeconds(const std::size_t column) const {
  if (Columns == 0 || SampleRate <= 0) return 0.0;
  return Seconds() * double(column) / double(Columns);
}

// Example: 1200 columns over 60 s, 30.02 s gives floor(600.4) = 600; negative times and times past
// the end clamp to the first and last column.
std::size_t TOverview::ColumnAt(const double seconds) const {
  if (Columns == 0 || Seconds() <= 0) return 0;
  const double c = std::floor(seconds / Seconds() * double(Columns));
  return static_cast<std::size_t>(std::clamp(c, 0.0, double(Columns - 1)));
}

// Results are ordered by channel, then band, then high before low, then by column; each maximal
// run of set bits becomes one stretch.
std::vector<TLimitStretch> TOverview::LimitStretches() const {
  std::vector<TLimitStretch> stretches;
  for (std::uint32_t ch = 0; ch < Channels; ++ch)
    for (std::uint32_t band = 0; band < kOverviewBands; ++band)
      for (const bool high : {true, false}) {
        const auto at = [&](const std::size_t c) {
          const TOverviewCell& cell = Cell(c, ch);
          return ((high ? cell.AtHigh : cell.AtLow) >> band & 1U) != 0;
        };
        // c is advanced inside the body, either by one or to the end of the run just found.
        for (std::size_t c = 0; c < Columns;) {
          if (!at(c)) {
            ++c;
            continue;
          }
          std::size_t end = c + 1;
          while (end < Columns && at(end)) ++end;
          stretches.push_back({ch, band, high, c, end, ColumnSeconds(c), ColumnSeconds(end)});
          c = end;
        }
      }
  return stretches;
}

// The tone finder and the overview both clamp channels to 1..2; an empty file gets zero columns,
// and nothing later maps a frame to a column while TotalFrames is zero.
TOverviewBuilder::TOverviewBuilder(const std::uint64_t totalFrames, const double sampleRate,
                                   const std::uint32_t channels, const std::size_t columns)
    : FTone(sampleRate, std::clamp<std::uint32_t>(channels, 1, 2)) {
  FOverview.Columns =
      totalFrames == 0 ? 0 : std::clamp<std::size_t>(columns, 1, kMaxOverviewColumns);
  FOverview.Channels = std::clamp<std::uint32_t>(channels, 1, 2);
  FOverview.SampleRate = sampleRate;
  FOverview.TotalFrames = totalFrames;
  FOverview.Cells.resize(FOverview.Columns * FOverview.Channels);
  // One count per cell: how many block ends have been averaged into its gains.
  FGainCount.resize(FOverview.Cells.size());
}

// The smallest f with f * Columns / TotalFrames >= column.
std::uint64_t TOverviewBuilder::FirstFrameOf(const std::size_t column) const {
  const std::uint64_t total = FOverview.TotalFrames;
  const std::uint64_t columns = FOverview.Columns;
  // total * column may not fit 64 bits for a long file: split it.
  const std::uint64_t q = total / columns, r = total % columns;
  // The second term is the ceiling of r * column / columns, which fits because both factors are
  // below kMaxOverviewColumns. Example: total 10, 4 columns, so q 2, r 2; column 1 gives 2 + 5 / 4
  // = 3, column 4 gives 8 + 11 / 4 = 10.
  return q * column + (r * column + columns - 1) / columns;
}

std::size_t TOverviewBuilder::ColumnOf(const std::uint64_t frame) const {
  // The inverse of FirstFrameOf, found from an estimate in floating point.
  const double estimate = double(frame) * double(FOverview.Columns) / double(FOverview.TotalFrames);
  // The estimate can be off by rounding; the two loops settle on the c with FirstFrameOf(c) <=
  // frame < FirstFrameOf(c + 1). With 10 frames in 4 columns, frame 2 estimates 0.8 and stays in
  // column 0 because column 1 starts at 3.
  std::size_t c = std::min<std::size_t>(static_cast<std::size_t>(estimate), FOverview.Columns - 1);
  while (c > 0 && FirstFrameOf(c) > frame) --c;
  while (c + 1 < FOverview.Columns && FirstFrameOf(c + 1) <= frame) ++c;
  return c;
}

// each(column, offset, count) for the pieces of [start, start + count) that
// fall in one column; frames past the declared total are left out.
template <typename TEach>
void TOverviewBuilder::ForColumns(const std::uint64_t start, const std::size_t count,
                                  TEach&& each) {
  std::size_t i = 0;
  // Example: 10 frames, 4 columns, start 2, count 5: pieces (column 0, offset 0, 1 frame), (1, 1,
  // 2), (2, 3, 2); the last stops at count even though column 2 runs to frame 8.
  while (i < count && start + i < FOverview.TotalFrames) {
    const std::uint64_t frame = start + i;
    const std::size_t column = ColumnOf(frame);
    const std::uint64_t end = std::min(FirstFrameOf(column + 1), FOverview.TotalFrames);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - frame, count - i));
    each(column, i, n);
    i += n;
  }
}

void TOverviewBuilder::Envelope(const std::span<const double> samples, const std::uint32_t channel,
                                const bool output) {
  // FFrame is the block's first frame here, so this must run before Advance. The Has flag makes a
  // cell's first piece replace the zero defaults, so an all-negative cell does not keep a max of
  // 0.
  ForColumns(FFrame, samples.size(),
             [&](const std::size_t column, const std::size_t offset, const std::size_t n) {
               const auto [lo, hi] =
                   std::minmax_element(samples.begin() + offset, samples.begin() + offset + n);
               TOverviewCell& cell = FOverview.Cells[column * FOverview.Channels + channel];
               bool& has = output ? cell.HasOutput : cell.HasInput;
               float& min = output ? cell.OutMin : cell.InMin;
               float& max = output ? cell.OutMax : cell.InMax;
               const auto low = static_cast<float>(*lo), high = static_cast<float>(*hi);
               min = has ? std::min(min, low) : low;
               max = has ? std::max(max, high) : high;
               has = true;
             });
}

void TOverviewBuilder::Advance(const std::size_t frames, const std::span<const double> left,
                               const std::span<const double> right) {
  // Read before Feed so that Tone is set once, on the block where the finder first reports done.
  const bool hadTone = FTone.Done();
  FTone.Feed(left, right);
  if (!hadTone && FTone.Done()) FOverview.Tone = FTone.Result();
  FFrame += frames;
  // FilledColumns is the column of the next unseen frame, so a partly reached column is not
  // counted until a later block or the end completes it.
  if (FOverview.TotalFrames > 0)
    FOverview.FilledColumns =
        FFrame >= FOverview.TotalFrames ? FOverview.Columns : ColumnOf(FFrame);
}

void TOverviewBuilder::AddInput(const std::span<const double> left,
                                const std::span<const double> right) {
  // With one channel right is empty and only channel 0 gets cells, but right still goes to the
  // tone finder.
  Envelope(left, 0, false);
  if (FOverview.Channels == 2) Envelope(right, 1, false);
  Advance(left.size(), left, right);
}

void TOverviewBuilder::AddDecoded(const TDecodedBlock& block) {
  FOverview.Decoded = true;
  const std::size_t frames = block.InLeft.size();
  const bool stereo = FOverview.Channels == 2;
  Envelope(block.InLeft, 0, false);
  Envelope(block.OutLeft, 0, true);
  if (stereo) {
    Envelope(block.InRight, 1, false);
    Envelope(block.OutRight, 1, true);
  }
  // The band controls as they stand at the block's end, for every column
  // the block reaches.
  ForColumns(FFrame, frames, [&](const std::size_t column, std::size_t, std::size_t) {
    for (std::uint32_t ch = 0; ch < FOverview.Channels; ++ch) {
      const std::size_t index = column * FOverview.Channels + ch;
      TOverviewCell& cell = FOverview.Cells[index];
      const std::uint32_t n = ++FGainCount[index];
      for (std::uint32_t band = 0; band < kOverviewBands; ++band) {
        const TBandControl& control = block.Decoder.Controls[4 * ch + band];
        const double v = control.GetControlVoltage();
        cell.GainDb[band] += static_cast<float>((BandGainDb(v) - cell.GainDb[band]) / n);
        // Limit bits are only ever set, never cleared, so one block end at a limit marks the whole
        // cell.
        if (v <= control.MinVoltage) cell.AtLow |= static_cast<std::uint8_t>(1U << band);
        if (v >= control.MaxVoltage) cell.AtHigh |= static_cast<std::uint8_t>(1U << band);
      }
    }
  });
  // Each block's clipped samples as the span from its first to its last.
  for (std::uint32_t ch = 0; ch < FOverview.Channels && ch < block.Clipped.size(); ++ch) {
    const TClipCount& clip = block.Clipped[ch];
    if (clip.Samples == 0) continue;
    // Clip frames are relative to the block, so they are offset by FFrame; every column from the
    // first to the last clipped frame is flagged, including frames between them that did not clip.
    ForColumns(FFrame + clip.FirstFrame,
               static_cast<std::size_t>(clip.LastFrame - clip.FirstFrame + 1),
               [&](const std::size_t column, std::size_t, std::size_t) {
                 FOverview.Cells[column * FOverview.Channels + ch].Clipped = true;
               });
  }
  // Last, because all the ForColumns calls above take FFrame as the block's start.
  Advance(frames, block.InLeft, stereo ? block.InRight : std::span<const double>());
}

void TOverviewBuilder::Finish() {
  // Takes the finder's result even if it never reported done, and marks all columns reached;
  // AnalyseOverview calls this only after a pass ends with Done.
  FOverview.Tone = FTone.Result();
  FOverview.FilledColumns = FOverview.Columns;
}

TOverviewBuilder OverviewBuilderFor(const TWavFileIn& reader, const std::size_t columns) {
  // A block align of zero gives zero frames and so an overview with no columns.
  const std::uint64_t frames =
      reader.BlockAlign() == 0 ? 0 : reader.AvailableDataBytes() / reader.BlockAlign();
  TOverviewBuilder builder(frames, reader.SampleRate(), reader.Channels(), columns);
  builder.DescribeFile(reader.Channels(), reader.BitsPerSample(),
                       reader.FormatTag() == kWaveFormatIeeeFloat);
  return builder;
}

namespace {

// The input alone, block by block.
TOverviewStatus ScanInput(TWavFileIn& reader, TOverviewBuilder& builder,
                          const TOverviewHooks& hooks) {
  const TSampleLayout layout{reader.BlockAlign(), reader.Channels(), reader.FormatTag()};
  // Buffers hold one reader block; a file with more than two channels has only channels 0 and 1
  // extracted.
  std::vector<double> left(reader.FramesPerBlock()), right(reader.FramesPerBlock());
  const std::uint32_t channels = reader.Channels();
  bool eof = false;
  reader.OnEOFReached = [&eof] { eof = true; };
  std::uint64_t bytes = 0;
  while (!eof) {
    // Stop is checked before each block; the loop ends on the EOF callback or a read of zero
    // bytes.
    if (hooks.Stop && hooks.Stop()) return TOverviewStatus::Stopped;
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) break;
    const std::size_t frames = n / reader.BlockAlign();
    if (channels <= 2) {
      BytesToSamples(layout, reader.Buffer(), n, left,
                     channels == 2 ? std::span<double>(right) : std::span<double>());
    } else {
      ChannelBytesToSamples(layout, reader.Buffer(), n, 0, left);
      ChannelBytesToSamples(layout, reader.Buffer(), n, 1, right);
    }
    // The spans are cut to this block's frames so a short last block does not pass on stale
    // samples from the block before.
    builder.AddInput(
        std::span<const double>(left).first(frames),
        channels >= 2 ? std::span<const double>(right).first(frames) : std::span<const double>());
    bytes += n;
    // The max with 1 keeps an empty data chunk from dividing by zero.
    if (hooks.Progress)
      hooks.Progress(
          double(bytes) / double(std::max<std::uint64_t>(reader.AvailableDataBytes(), 1)),
          builder.Overview());
  }
  return TOverviewStatus::Done;
}

// The shared decode run with the decoded bytes sent to the null device.
TOverviewStatus DecodeInto(TWavFileIn& reader, TOverviewBuilder& builder, const double levelDb,
                           const TOverviewHooks& hooks, std::string& fault) {
  // The descriptor is closed on every path after it opens, including a failed attach.
  const int sink = OpenNullDevice();
  if (sink < 0) {
    fault = "cannot open the null device";
    return TOverviewStatus::Failed;
  }
  TWavFileOut writer;
  if (!writer.AttachStream(sink)) {
    CloseDescriptor(sink);
    fault = "cannot write to the null device";
    return TOverviewStatus::Failed;
  }
  TQ7Calc decoder;
  TDecodeSettings settings;
  settings.LevelDb = levelDb;
  settings.KeepMetadata = false;
  const std::uint64_t total = std::max<std::uint64_t>(reader.AvailableDataBytes(), 1);
  TDecodeHooks decodeHooks;
  decodeHooks.Stop = hooks.Stop;
  // A block cut short (the last) went through the decoder whole: its state
  // after it is no decode's of the file.
  const std::size_t whole = reader.FramesPerBlock();
  std::uint64_t frames = 0;
  decodeHooks.Decoded = [&](const TDecodedBlock& block) {
    builder.AddDecoded(block);
    frames += block.InLeft.size();
    if (hooks.DecoderState && block.InLeft.size() == whole)
      hooks.DecoderState(frames, builder.Overview().TotalFrames, block.Decoder);
  };
  if (hooks.Progress)
    decodeHooks.BlockDone = [&](const std::uint64_t bytes) {
      hooks.Progress(double(bytes) / double(total), builder.Overview());
    };
  const TDecodeResult result = DecodeFile(reader, writer, decoder, settings, decodeHooks);
  writer.CloseFile();
  CloseDescriptor(sink);
  // A decoder fault keeps the decoder's own text, a count mismatch the shared message text.
  switch (result.Status) {
    case TDecodeStatus::Aborted:
      return TOverviewStatus::Stopped;
    case TDecodeStatus::CountMismatch:
      fault = std::string(MessageText(TMessageId::ProcessedCountMismatch));
      return TOverviewStatus::Failed;
    case TDecodeStatus::Fault:
      fault = result.Fault;
      return TOverviewStatus::Failed;
    case TDecodeStatus::WriteFailed:  // only a short input's stream check: every block was seen
    case TDecodeStatus::Done:
      break;
  }
  return TOverviewStatus::Done;
}

}  // namespace

// Checks run in order: open, header, then the format against the multitrack channel limit; the
// first failure returns its message id.
TOverviewResult AnalyseOverview(const std::string& path, const TOverviewRequest& request,
                                const TOverviewHooks& hooks) {
  TOverviewResult r;
  TWavFileIn reader;
  reader.Filename = path;
  const auto failed = [&r](const TMessageId id) {
    r.Status = TOverviewStatus::Failed;
    r.Error = id;
    return std::move(r);
  };
  if (!reader.OpenFile()) return failed(TMessageId::CannotOpen);
  if (const auto message = HeaderOutcomeMessage(reader.ReadHeader())) return failed(*message);
  if (const auto message =
          FormatCheckMessage(CheckWavFormat(FormatOf(reader), kMaxMultitrackChannels)))
    return failed(*message);

  try {
    TOverviewBuilder builder = OverviewBuilderFor(reader, request.Columns);
    r.Status = request.Decode ? DecodeInto(reader, builder, request.LevelDb, hooks, r.Fault)
                              : ScanInput(reader, builder, hooks);
    reader.CloseFile();
    // Only a finished pass gets Finish, so a stopped pass keeps FilledColumns where it stopped; an
    // exception leaves Overview at its default.
    if (r.Status == TOverviewStatus::Done) builder.Finish();
    r.Overview = builder.Take();
  } catch (const std::exception& e) {  // no memory, or a hook's exception
    r.Status = TOverviewStatus::Failed;
    r.Fault = e.what();
  }
  return r;
}

}  // namespace q7
