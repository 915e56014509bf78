/*
 * Opens a WAV input, checks its header and format, then reads its data through a descriptor of its
 * own, block by block at byte offsets. Each block is converted to doubles and run through a
 * TQ7Calc decoder into block buffers. Render and RenderBoth hand those buffers out as interleaved
 * stereo floats, with FBlockFill and FBlockUsed tracking how much is left. Seek builds a fresh
 * decoder and decodes up to a frame, either from the pre-roll or from a kept state. State and
 * Restore capture and reset the decoder together with its frame, and FExact tracks whether the
 * output still equals a whole-file decode at the current level.
 */
#include "ListenSource.h"

#include <algorithm>

#include "SampleConversion.h"
#include "platform/File.h"
#include "WavFileIn.h"
#include "bandcontrol.h"

namespace q7 {

// The full swing of the slowest band's capacitor across the control range at the discharge current
// (C·ΔV/I), plus one second of margin.
double ListenPreRollSeconds() {
  const double slowest = *std::max_element(BandCapacitance.begin(), BandCapacitance.end());
  const double swing = (MaxControlVoltage - MinControlVoltage) * slowest / DischargeCurrent;
  return swing + 1.0;
}

TListenSource::~TListenSource() { Close(); }

std::optional<TMessageId> TListenSource::Open(const std::string& Path) {
  // Closing first means a second Open drops the earlier descriptor and decoder.
  Close();
  TWavFileIn reader;
  reader.Filename = Path;
  if (!reader.OpenFile()) return TMessageId::CannotOpen;
  if (auto m = HeaderOutcomeMessage(reader.ReadHeader())) return m;
  FFormat = FormatOf(reader);
  if (auto m = FormatCheckMessage(CheckWavFormat(FFormat))) return m;
  FDataStart = reader.DataStart();
  // A trailing partial frame in the data is not counted.
  FFrames = reader.Header().DataSize / FFormat.BlockAlign;
  FBlockFrames = std::min(reader.FramesPerBlock(), TQ7Calc::kMaxBlockFrames);
  // The header reader is closed; data is read later by offset through FFd, so no file position is
  // shared with it.
  reader.CloseFile();

  FFd = OpenForReading(Path);
  if (FFd < 0) return TMessageId::CannotOpen;
  FBytes.assign(std::size_t{FBlockFrames} * FFormat.BlockAlign, 0);
  for (auto* v : {&FLeftIn, &FRightIn, &FLeftOut, &FRightOut}) v->assign(FBlockFrames, 0.0);
  // With one channel the right input stays empty, and DecodeBlock then passes the decoder an empty
  // right span.
  if (FFormat.Channels == 1) FRightIn.clear();
  FReadFailed = false;
  // At frame 0 no pre-roll is decoded and the decoder starts exact.
  Seek(0);
  return std::nullopt;
}

void TListenSource::Close() {
  if (FFd >= 0) CloseDescriptor(FFd);
  FFd = -1;
  FDecoder.reset();
}

void TListenSource::SetLevel(const double dB) {
  // Once frames have been decoded, a new level makes the output differ from a whole-file decode at
  // that level; before any decoding it stays exact.
  if (dB != FLevelDb && FReadFrame > 0) FExact = false;
  FLevelDb = dB;
  if (FDecoder) FDecoder->SetLevel(dB);
}

bool TListenSource::Seek(const std::uint64_t Frame, const std::function<bool()>& Stop,
                         const TListenState* From) {
  if (!IsOpen()) return false;
  const std::uint64_t target = std::min(Frame, FFrames);
  // For example, a pre-roll of 4.0 s at 48000 Hz is 192000 frames, so target 500000 starts
  // decoding at 308000 (not exact), while target 100000 starts at 0 (exact).
  const auto preroll =
      static_cast<std::uint64_t>(ListenPreRollSeconds() * FFormat.SampleRate + 0.5);
  FDecoder = std::make_unique<TQ7Calc>();
  FDecoder->Setup(static_cast<std::int32_t>(FFormat.SampleRate),
                  static_cast<std::int32_t>(FFormat.Channels), 0);
  FDecoder->SetLevel(FLevelDb);
  FReadFrame = target > preroll ? target - preroll : 0;
  FExact = FReadFrame == 0;
  // A kept state is used only between the pre-roll start and the target, so it never costs more
  // decoding; it stays exact only if it was exact and taken at this level.
  if (From && From->Frame <= target && From->Frame >= FReadFrame) {
    FDecoder->Sections = From->Sections;
    FDecoder->Controls = From->Controls;
    FReadFrame = From->Frame;
    FExact = From->Exact && From->LevelDb == FLevelDb;
  }
  FBlockFill = FBlockUsed = 0;
  // The frames up to the position are decoded and dropped; the last block
  // may end short of a whole block so that the position starts a block.
  while (FReadFrame < target && DecodeBlock(target)) {
    // Stop is polled after each block, so a superseded jump is given up within one block's decode.
    if (Stop && Stop()) return false;
  }
  // The pre-roll output is thrown away; after a read failure the position stays short of the
  // target and false is returned.
  FBlockFill = FBlockUsed = 0;
  FPosition = FReadFrame;
  return !FReadFailed;
}

bool TListenSource::DecodeBlock(const std::uint64_t End) {
  // A read failure latches: no further blocks are decoded until Open.
  if (FReadFrame >= End || FReadFailed) return false;
  // The block is cut at End, so Seek's last block ends exactly at the target; for example, with
  // 4096-frame blocks and 1000 frames left, the block holds 1000.
  const auto frames =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(FBlockFrames, End - FReadFrame));
  const std::uint32_t bytes = frames * FFormat.BlockAlign;
  const std::size_t got =
      PreadFully(FFd, FBytes.data(), bytes, FDataStart + FReadFrame * FFormat.BlockAlign);
  // A short read counts as a failure, and Render treats it as the end of the data.
  if (got < bytes) {
    FReadFailed = true;
    return false;
  }
  BytesToSamples(TSampleLayout{FFormat.BlockAlign, FFormat.Channels, FFormat.FormatTag}, FBytes,
                 bytes, FLeftIn, FRightIn);
  FDecoder->Process(std::span<const double>(FLeftIn).first(frames),
                    FRightIn.empty() ? std::span<const double>()
                                     : std::span<const double>(FRightIn).first(frames),
                    std::span<double>(FLeftOut).first(frames),
                    std::span<double>(FRightOut).first(frames), frames);
  FReadFrame += frames;
  FBlockFill = frames;
  FBlockUsed = 0;
  return true;
}

std::size_t TListenSource::Render(const std::span<float> Out) {
  const std::size_t wanted = Out.size() / kOutputChannels;
  std::size_t done = 0;
  while (done < wanted) {
    // A new block is decoded only once the current one is used up; at the end or on failure the
    // call returns fewer frames.
    if (FBlockUsed == FBlockFill && !DecodeBlock(FFrames)) break;
    // The kind is read for each stretch, so a switch takes effect within the same call.
    const bool decoded = FKind == TListenKind::Decoded;
    const std::vector<double>& l = decoded ? FLeftOut : FLeftIn;
    // One channel sounds on both sides.
    const std::vector<double>& r = FFormat.Channels == 1 ? l : (decoded ? FRightOut : FRightIn);
    const std::size_t n = std::min(wanted - done, FBlockFill - FBlockUsed);
    for (std::size_t i = 0; i < n; ++i) {
      Out[2 * (done + i)] = static_cast<float>(l[FBlockUsed + i]);
      Out[2 * (done + i) + 1] = static_cast<float>(r[FBlockUsed + i]);
    }
    FBlockUsed += n;
    done += n;
  }
  FPosition += done;
  return done;
}

std::size_t TListenSource::RenderBoth(const std::span<float> Decoded,
                                      const std::span<float> Recorded) {
  const std::size_t wanted = std::min(Decoded.size(), Recorded.size()) / kOutputChannels;
  // Whatever Render left of a block is handed out first.
  std::size_t done = 0;
  const bool mono = FFormat.Channels == 1;
  const auto copy = [&](std::size_t From, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t o = 2 * (done + i), k = From + i;
      Decoded[o] = static_cast<float>(FLeftOut[k]);
      Decoded[o + 1] = static_cast<float>(mono ? FLeftOut[k] : FRightOut[k]);
      Recorded[o] = static_cast<float>(FLeftIn[k]);
      Recorded[o + 1] = static_cast<float>(mono ? FLeftIn[k] : FRightIn[k]);
    }
    done += n;
  };
  while (done < wanted) {
    if (FBlockUsed == FBlockFill) {
      // Decoding stops at the frames still wanted, so the call ends on a block boundary; for
      // example, 480 wanted with 4096-frame blocks decodes 480. This is what lets State be
      // restored exactly.
      const std::uint64_t end = std::min<std::uint64_t>(FFrames, FReadFrame + (wanted - done));
      if (!DecodeBlock(end)) break;
    }
    const std::size_t n = std::min(wanted - done, FBlockFill - FBlockUsed);
    copy(FBlockUsed, n);
    FBlockUsed += n;
  }
  FPosition += done;
  return done;
}

TListenState TListenSource::State() const {
  TListenState s;
  // Frame is the next frame handed out; if a block is only partly used, the decoder has already
  // run past it.
  s.Frame = FPosition;
  if (FDecoder) {
    s.Sections = FDecoder->Sections;
    s.Controls = FDecoder->Controls;
  }
  s.Exact = FExact;
  s.LevelDb = FLevelDb;
  return s;
}

void TListenSource::Restore(const TListenState& State) {
  // Without a decoder there is nothing to restore.
  if (!FDecoder) return;
  FDecoder->Sections = State.Sections;
  FDecoder->Controls = State.Controls;
  FExact = State.Exact && State.LevelDb == FLevelDb;
  // Emptying the block buffers makes the next render decode from the restored frame.
  FPosition = FReadFrame = std::min(State.Frame, FFrames);
  FBlockFill = FBlockUsed = 0;
}

}  // namespace q7
