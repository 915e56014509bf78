/*
 * Performs one decode of a parsed WAV input into an open output. DecodeFile resolves the output
 * format and chooses between TStereoBlocks, which uses the caller's decoder for up to kMaxChannels
 * channels, and TMultitrackBlocks, which uses one decoder of its own per channel pair, run in
 * parallel. Both go through the same RunBlocks loop, wrapped by RunGuarded. RunBlocks plans
 * metadata and the fact chunk and begins the file with its expected sizes. Then, per block, it
 * reads, decodes, writes either the converted-back bytes or an encoded copy, accumulates clip
 * counts and calls the hooks. Finally it appends the fact and metadata chunks and finishes the
 * file.
 */
#include "DecodeFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "ConvertedOutput.h"
#include "DecodeTally.h"
#include "Metadata.h"
#include "ParallelFor.h"
#include "SampleConversion.h"
#include "WavFormat.h"
#include "WavHeader.h"
#include "EofHook.h"
#include "X87Precision.h"

namespace q7 {

namespace {

// The 16 format bytes with the plain tag, whatever the input's own body says.
std::vector<std::uint8_t> PlainFmtBodyFor(const TWavFileIn& reader) {
  // In the canonical WAV head, bytes 20 to 35 follow the 12-byte RIFF header and the 8-byte "fmt "
  // chunk header, so they are exactly the 16-byte fmt body.
  const THeaderBytes image = EncodeHeader(
      OutputHeaderFor(reader.Header(), static_cast<std::uint16_t>(reader.FormatTag())));
  return {image.begin() + 20, image.begin() + 36};
}

// The decoder's worker on or off for the length of one run, then as before.
class TWorkerScope {
 public:
  // Records the decoder's previous setting so that the destructor restores it, including when the
  // run leaves through an exception.
  TWorkerScope(TQ7Calc& decoder, const bool on) : FDecoder(decoder), FBefore(decoder.Threaded()) {
    // Without a thread the decode runs on the caller's alone, with the same results.
    FDecoder.SetThreaded(on);
  }
  ~TWorkerScope() { FDecoder.SetThreaded(FBefore); }
  TWorkerScope(const TWorkerScope&) = delete;
  TWorkerScope& operator=(const TWorkerScope&) = delete;

 private:
  TQ7Calc& FDecoder;
  bool FBefore;
};

// One or two channels through the caller's decoder, as the window's run.
class TStereoBlocks {
 public:
  // FWorker is declared before the buffers, so threading is switched before Setup and SetLevel run
  // in the body. Every buffer is sized once here to the reader's frames per block.
  TStereoBlocks(const TWavFileIn& reader, TQ7Calc& decoder, const TDecodeSettings& settings,
                const bool toBytes)
      : FDecoder(decoder),
        FWorker(decoder, settings.Threads >= 2),
        FLayout{reader.BlockAlign(), reader.Channels(), reader.FormatTag()},
        FFrames(reader.FramesPerBlock()),
        // A mono run has no right input; the right output exists for the debug signal.
        FLeftIn(FFrames),
        FRightIn(reader.Channels() == 1 ? 0 : FFrames),
        FLeftOut(FFrames),
        FRightOut(FFrames),
        FToBytes(toBytes) {
    // The output vectors keep their size for the object's lifetime in this code, so these views
    // stay valid across blocks.
    FOutputs[0] = FLeftOut;
    FOutputs[1] = FRightOut;
    FDecoder.Setup(static_cast<std::int32_t>(reader.SampleRate()),
                   static_cast<std::int32_t>(reader.Channels()), settings.DebugChannel);
    FDecoder.SetLevel(settings.LevelDb);
  }

  // n bytes of in become n bytes of out, the samples clamped counted into
  // clips; false when the count (the decoder's, as the hook passes it on)
  // is not the block's.
  bool Decode(const std::span<const std::uint8_t> in, const std::uint32_t n,
              const std::span<std::uint8_t> out, std::uint64_t& nonFinite,
              const TBlockProcessed& hook, const std::span<TClipCount> clips) {
    // Splits the interleaved input bytes into per-channel doubles and adds the number of
    // non-finite samples found.
    nonFinite += BytesToSamples(FLayout, in, n, FLeftIn, FRightIn);
    // The decoder is always asked for the full FFrames. The hook may replace the count it returns,
    // and any value other than FFrames ends the run as CountMismatch.
    std::int32_t processed =
        FFrames == 0 ? 0 : FDecoder.Process(FLeftIn, FRightIn, FLeftOut, FRightOut, FFrames);
    if (hook) processed = hook(processed);
    if (processed != static_cast<std::int32_t>(FFrames)) return false;
    // With an identity format the decoded samples go back into the writer's buffer in the input's
    // own layout. Otherwise TConvertedOutput encodes from Outputs() and counts clips there.
    if (FToBytes) {
      const TClipPair clipped = SamplesToBytes(FLayout, FLeftOut, FRightOut, out, n);
      for (std::size_t c = 0; c < clips.size() && c < clipped.size(); ++c)
        clips[c].Add(clipped[c], 0);
    }
    return true;
  }

  // The first frames of the block just decoded.
  TDecodedBlock Block(const std::size_t frames, const std::span<const TClipCount> clips,
                      const std::span<const TClipCount> soFar) const {
    // A mono run leaves FRightIn empty, so both right spans are empty even though FRightOut may
    // hold the debug signal.
    const bool stereo = !FRightIn.empty();
    return TDecodedBlock{
        std::span<const double>(FLeftIn).first(frames),
        stereo ? std::span<const double>(FRightIn).first(frames) : std::span<const double>(),
        std::span<const double>(FLeftOut).first(frames),
        stereo ? std::span<const double>(FRightOut).first(frames) : std::span<const double>(),
        FDecoder,
        clips,
        soFar};
  }

  // The decoded samples of each channel of the file.
  std::span<const std::span<const double>> Outputs() const {
    // Mono exposes only the left output, so a converted mono file gets one channel.
    return std::span(FOutputs).first(FLayout.Channels == 1 ? 1 : 2);
  }

  void ObserveBands(TBandStatistics& bands, const std::uint64_t frames) const {
    // Controls holds four band controls per channel, so channel c's bands A to D start at index 4
    // × c.
    for (std::uint32_t c = 0; c < FLayout.Channels; ++c)
      bands.Observe(c, std::span<const TBandControl, 4>(&FDecoder.Controls[4 * c], 4), frames);
  }

 private:
  TQ7Calc& FDecoder;
  TWorkerScope FWorker;
  TSampleLayout FLayout;
  std::uint32_t FFrames;
  std::vector<double> FLeftIn, FRightIn, FLeftOut, FRightOut;
  std::array<std::span<const double>, 2> FOutputs;
  // Converted into the input's own frames, else left to the caller.
  bool FToBytes;
};

// Three channels or more: channels 2k and 2k+1 through decoder k, each
// channel through its own band-control chain exactly as a mono file's, the
// decoders spread over the cores.
class TMultitrackBlocks {
 public:
  // Uses one decoder per channel pair: 5 channels give (5 + 1) / 2 = 3 decoders, the last carrying
  // a single channel. The pool size is the least of the hardware threads, kMaxThreads and
  // settings.Threads, but at least 1, which also covers hardware_concurrency returning 0.
  TMultitrackBlocks(const TWavFileIn& reader, const TDecodeSettings& settings, const bool toBytes)
      : FLayout{reader.BlockAlign(), reader.Channels(), reader.FormatTag()},
        FFrames(reader.FramesPerBlock()),
        FDecoders((reader.Channels() + 1) / 2),
        FIn(reader.Channels(), std::vector<double>(FFrames)),
        FOut(reader.Channels(), std::vector<double>(FFrames)),
        FNonFinite(FDecoders.size()),
        FRefused(FDecoders.size()),
        FWorkers(std::max(
            1U, std::min({std::thread::hardware_concurrency(), kMaxThreads, settings.Threads}))),
        FToBytes(toBytes) {
    FOutputs.assign(FOut.begin(), FOut.end());
    for (std::size_t k = 0; k < FDecoders.size(); ++k) {
      // Every pair is set up with debug channel 0, so the debug output exists only on the stereo
      // path.
      FDecoders[k].Setup(static_cast<std::int32_t>(reader.SampleRate()), PairSize(k), 0);
      FDecoders[k].SetLevel(settings.LevelDb);
    }
  }

  bool Decode(const std::span<const std::uint8_t> in, const std::uint32_t n,
              const std::span<std::uint8_t> out, std::uint64_t& nonFinite,
              const TBlockProcessed& hook, const std::span<TClipCount> clips) {
    // Each pair counts into its own channels' entries.
    FWorkers.Run(FDecoders.size(),
                 [&](const std::size_t k) { DecodePair(k, in, n, out, clips); });
    // Counts and refusals are read only after every pair has finished, because each pair writes
    // only its own slot. Each pair's count is added before its refusal is checked, so the counts
    // up to the refused pair are included.
    for (std::size_t k = 0; k < FDecoders.size(); ++k) {
      nonFinite += FNonFinite[k];
      if (FRefused[k]) return false;
    }
    const auto frames = static_cast<std::int32_t>(FFrames);
    // The hook sees one count, FFrames, for the whole block, and only after every pair has
    // accepted it; its answer alone decides the result.
    return !hook || hook(frames) == frames;
  }

  TDecodedBlock Block(const std::size_t frames, const std::span<const TClipCount> clips,
                      const std::span<const TClipCount> soFar) const {
    // Only channels 0 and 1, both held by decoder 0, are reported; with three or more channels
    // both always exist.
    return TDecodedBlock{std::span<const double>(FIn[0]).first(frames),
                         std::span<const double>(FIn[1]).first(frames),
                         std::span<const double>(FOut[0]).first(frames),
                         std::span<const double>(FOut[1]).first(frames),
                         FDecoders[0],
                         clips,
                         soFar};
  }

  std::span<const std::span<const double>> Outputs() const { return FOutputs; }

  void ObserveBands(TBandStatistics& bands, const std::uint64_t frames) const {
    for (std::uint32_t c = 0; c < FLayout.Channels; ++c)
      bands.Observe(c,
                    std::span<const TBandControl, 4>(&FDecoders[c / 2].Controls[4 * (c % 2)], 4),
                    frames);
  }

 private:
  static constexpr unsigned kMaxThreads = kMaxDecodeThreads;

  // Pair k holds channels 2k and 2k + 1. With 3 channels, k = 1 gives 3 < 3, which is false, so
  // that pair has 1 channel.
  std::int32_t PairSize(const std::size_t k) const { return 2 * k + 1 < FLayout.Channels ? 2 : 1; }

  void DecodePair(const std::size_t k, const std::span<const std::uint8_t> in,
                  const std::uint32_t n, const std::span<std::uint8_t> out,
                  const std::span<TClipCount> clips) {
    const auto left = static_cast<std::uint32_t>(2 * k);
    const bool pair = PairSize(k) == 2;
    // A pair touches only its own channels' FIn and FOut vectors, its own FNonFinite and FRefused
    // entries and its own clips entries, which lets the pairs run concurrently.
    FNonFinite[k] = ChannelBytesToSamples(FLayout, in, n, left, FIn[left]);
    if (pair) FNonFinite[k] += ChannelBytesToSamples(FLayout, in, n, left + 1, FIn[left + 1]);
    const std::span<const double> rightIn =
        pair ? std::span<const double>(FIn[left + 1]) : std::span<const double>();
    const std::span<double> rightOut =
        pair ? std::span<double>(FOut[left + 1]) : std::span<double>();
    const std::int32_t processed =
        FFrames == 0 ? 0 : FDecoders[k].Process(FIn[left], rightIn, FOut[left], rightOut, FFrames);
    // A refused block skips conversion; Decode reports the refusal after the parallel run.
    FRefused[k] = processed != static_cast<std::int32_t>(FFrames);
    if (FRefused[k] || !FToBytes) return;
    clips[left].Add(ChannelSamplesToBytes(FLayout, FOut[left], left, out, n), 0);
    if (pair) clips[left + 1].Add(ChannelSamplesToBytes(FLayout, FOut[left + 1], left + 1, out, n), 0);
  }

  TSampleLayout FLayout;
  std::uint32_t FFrames;
  std::vector<TQ7Calc> FDecoders;
  std::vector<std::vector<double>> FIn, FOut;
  std::vector<std::uint64_t> FNonFinite;
  // This is char rather than bool because std::vector<bool> packs bits, and concurrent writes from
  // different workers to neighbouring entries would touch the same byte.
  std::vector<char> FRefused;
  TParallelFor FWorkers;
  bool FToBytes;
  std::vector<std::span<const double>> FOutputs;
};

// Adds "s" unless n is 1, so a count of 0 reads "0 bytes".
std::string Counted(const std::uint64_t n, const std::string& one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// "... decoded to the end of the file, 44100 frames (1.000 s)"
std::string RecoveredDataNote(const TWavFileIn& reader) {
  // Counts whole frames only; a zero BlockAlign or SampleRate gives 0 instead of a division by
  // zero.
  const std::uint64_t frames =
      reader.BlockAlign() > 0 ? reader.DataSize() / reader.BlockAlign() : 0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f",
                reader.SampleRate() > 0 ? double(frames) / reader.SampleRate() : 0.0);
  // Prints the header's declared size (such as 0) next to the size actually decoded, so the user
  // sees both.
  return "data chunk size is " + std::to_string(reader.Header().DataSize) +
         " (an unfinished recording): decoded to the end of the file, " +
         Counted(frames, "frame") + " (" + seconds + " s)";
}

// What reached the file stays described by its sizes, however the run ends.
TDecodeResult Ended(TDecodeResult& result, const TDecodeStatus status, const TWavFileIn& reader,
                    TWavFileOut& writer) {
  // FinishFile's result is ignored here, because the status passed in already describes why the
  // run ended.
  result.Status = status;
  result.MissingBytes = reader.MissingBytes();
  writer.FinishFile();
  return result;
}

// The fmt body of the output: the input's format as the front end asks for
// it, or the changed format's own.
std::vector<std::uint8_t> FmtBodyFor(const TWavFileIn& reader, const TOutputFormat& format,
                                     const bool plainFmt) {
  // A changed sample format needs its own fmt body. Otherwise PlainFmt picks the 16-byte body over
  // the one derived from the input.
  if (format.Changed) return ChangedFmtBody(format, reader.SampleRate(), reader.FmtBody());
  return plainFmt ? PlainFmtBodyFor(reader) : OutputFmtBodyFor(reader);
}

template <typename TBlocks>
TDecodeResult RunBlocks(TWavFileIn& reader, TWavFileOut& writer, TBlocks& blocks,
                        TConvertedOutput& output, const TDecodeSettings& settings,
                        const TDecodeHooks& hooks, TDecodeResult& result) {
  // Prefers the writer's own errno over the one passed in, so a failure inside BeginFile or
  // WriteBlock is reported as the writer saw it.
  const auto failed = [&result, &reader, &writer](const int error) {
    result.Error = writer.Error() != 0 ? writer.Error() : error;
    return Ended(result, TDecodeStatus::WriteFailed, reader, writer);
  };

  const bool identity = output.Format().Identity();
  const std::uint32_t outputBits = output.Format().Changed ? output.Format().BitsPerSample : 0;
  TMetadataPlan metadata =
      settings.KeepMetadata ? PlanMetadata(reader, settings.LevelDb, outputBits) : TMetadataPlan{};
  // PlanFact must come before BeginFile, because it changes the TrailingBytes that BeginFile is
  // given.
  output.PlanFact(metadata);
  result.MetadataNotCopied = metadata.NotCopied;
  if (reader.DataSizeRecovered()) result.InputNotes.push_back(RecoveredDataNote(reader));
  result.InputNotes.insert(result.InputNotes.end(), metadata.Notes.begin(), metadata.Notes.end());
  // The sizes of the data the file holds: right from the start even where
  // the head cannot be rewritten.
  const std::uint64_t dataBytes =
      identity ? reader.AvailableDataBytes() : output.DataBytes(reader.AvailableDataBytes());
  if (!writer.BeginFile(FmtBodyFor(reader, output.Format(), settings.PlainFmt), dataBytes,
                        metadata.TrailingBytes))
    return failed(EIO);

  // The clip counts of the run and of its current block, one per channel.
  const std::size_t clipChannels = std::max<std::size_t>(reader.Channels(), 1);
  result.Clipped.assign(clipChannels, {});
  std::vector<TClipCount> blockClips(clipChannels);
  std::uint64_t frame = 0;

  TEofHook eof(reader);
  bool stopped = false;
  // The loop ends when the EOF hook on the reader fires. A zero-byte read goes back to that check
  // instead of decoding an empty block.
  while (!eof.Reached()) {
    if (hooks.Stop && hooks.Stop()) {
      stopped = true;
      break;
    }
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) continue;
    // Reset for each block, because Decode and Write add into these counts.
    std::fill(blockClips.begin(), blockClips.end(), TClipCount{});
    if (!blocks.Decode(reader.Buffer(), n, writer.Buffer(), result.NonFiniteSamples,
                       hooks.Processed, blockClips))
      return Ended(result, TDecodeStatus::CountMismatch, reader, writer);
    if (hooks.Tally) {
      hooks.Tally->Input.Update(reader.Buffer().first(n));
      blocks.ObserveBands(hooks.Tally->Bands, n / reader.BlockAlign());
    }
    // With an identity format, Decode has already placed the converted bytes in the writer's
    // buffer, so they are hashed and written as they are. Otherwise output.Write encodes from the
    // doubles, and Frames(n) rounds a partial frame up.
    if (identity) {
      if (hooks.Tally) hooks.Tally->Output.Update(writer.Buffer().first(n));
      writer.WriteBlock(n);
    } else {
      // Write's result is not needed here, because the writer's error check below catches the same
      // failure.
      output.Write(blocks.Outputs(), output.Frames(n), writer,
                   hooks.Tally ? &hooks.Tally->Output : nullptr, blockClips);
    }
    result.BytesRead += n;
    if (writer.Error() != 0) return failed(EIO);
    // Shifts block-relative clip positions by the frames before this block: a clip at frame 10 of
    // a block starting at frame 44100 counts as frame 44110 of the file.
    for (std::size_t c = 0; c < clipChannels; ++c) result.Clipped[c].Add(blockClips[c], frame);
    const std::size_t frames = n / reader.BlockAlign();
    // Decoded sees the block after it is written, together with the running totals, which now
    // include this block.
    if (hooks.Decoded) hooks.Decoded(blocks.Block(frames, blockClips, result.Clipped));
    frame += frames;
    if (hooks.BlockDone) hooks.BlockDone(result.BytesRead);
  }
  // Refreshed now that reading has ended.
  result.MissingBytes = reader.MissingBytes();

  if (stopped) {
    // Sizes for what was written; a stream stays short, which the caller says.
    if (output.WriteFact(writer) && CopyMetadata(reader, writer, metadata)) writer.FinishFile();
    result.Status = TDecodeStatus::Aborted;
    return result;
  }
  // The fact chunk goes first, as PlanFact planned it, and the metadata chunks follow.
  if (!output.WriteFact(writer) || !CopyMetadata(reader, writer, metadata)) return failed(EIO);
  // This failure is reported directly rather than through Ended, which would call FinishFile
  // again.
  if (!writer.FinishFile()) {
    result.Status = TDecodeStatus::WriteFailed;
    result.Error = writer.Error() != 0 ? writer.Error() : EIO;
    return result;
  }
  result.Status = TDecodeStatus::Done;
  return result;
}

// Exceptions of the run and of the hooks end it as Fault.
template <typename TBlocks>
TDecodeResult RunGuarded(TWavFileIn& reader, TWavFileOut& writer, TBlocks& blocks,
                         TConvertedOutput& output, const TDecodeSettings& settings,
                         const TDecodeHooks& hooks) {
  TDecodeResult result;
  try {
    // result lives outside the try, so the catch still returns whatever the run had counted before
    // the exception.
    return RunBlocks(reader, writer, blocks, output, settings, hooks, result);
  } catch (const std::exception& e) {
    result.Fault = e.what();
    return Ended(result, TDecodeStatus::Fault, reader, writer);
  }
}

}  // namespace

// Each text depends on a single field, which CodedWarnings relies on to map texts back to codes.
std::vector<std::string> DecodeWarnings(const TDecodeResult& result) {
  std::vector<std::string> warnings;
  if (result.MissingBytes > 0)
    warnings.push_back("data chunk is " + Counted(result.MissingBytes, "byte") +
                       " short of its declared size");
  if (result.NonFiniteSamples > 0)
    warnings.push_back(Counted(result.NonFiniteSamples, "non-finite sample") +
                       " (NaN or infinity) replaced by 0");
  warnings.insert(warnings.end(), result.MetadataNotCopied.begin(), result.MetadataNotCopied.end());
  warnings.insert(warnings.end(), result.InputNotes.begin(), result.InputNotes.end());
  return warnings;
}

void UseLongestBlocks(TWavFileIn& reader) {
  // The header must be read first; a zero rate or alignment leaves the interval unchanged.
  if (reader.SampleRate() == 0 || reader.BlockAlign() == 0) return;
  // Takes the longest block that both the decoder and the reader's buffer accept. If that is 4096
  // frames at 44100 Hz, the interval is 4096 × 1000 / 44100 = 92 ms, and the reader then takes
  // 44100 × 92 / 1000 = 4057 frames, which stays within 4096.
  const std::uint64_t frames =
      std::min<std::uint64_t>(TQ7Calc::kMaxBlockFrames, kWavBufferSize / reader.BlockAlign());
  // Rounded down, so that the reader's frames (rate x interval, rounded down) stay within.
  reader.SetTimeInterval(static_cast<std::uint32_t>(
      std::min<std::uint64_t>(frames * 1000 / reader.SampleRate(), TWavFileIn::kMaxTimeInterval)));
}

TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TDecodeHooks& hooks) {
  // The caller's thread decodes too, whoever started it.
  const TX87PrecisionScope x87;
  try {
    const TOutputFormat format = ResolveOutputFormat(
        settings.Format, settings.Dither, FormatOf(reader), reader.ValidBitsBelowContainer());
    TConvertedOutput output(reader, format);
    // Above kMaxChannels the run uses its own decoders, so the caller's decoder and debug channel
    // play no part.
    if (reader.Channels() > std::uint32_t{kMaxChannels}) {
      // Identity() tells the blocks to convert back into the input's bytes themselves; otherwise
      // TConvertedOutput does the writing.
      TMultitrackBlocks blocks(reader, settings, format.Identity());
      return RunGuarded(reader, writer, blocks, output, settings, hooks);
    }
    TStereoBlocks blocks(reader, decoder, settings, format.Identity());
    return RunGuarded(reader, writer, blocks, output, settings, hooks);
  } catch (const std::exception& e) {  // no memory or no thread for the run's blocks
    TDecodeResult result;
    result.Fault = e.what();
    return Ended(result, TDecodeStatus::Fault, reader, writer);
  }
}

TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TStopRequest& stop,
                         const TBlockDone& blockDone) {
  // Passes no Processed hook, no tally and no Decoded hook.
  return DecodeFile(reader, writer, decoder, settings, TDecodeHooks{stop, {}, blockDone});
}

}  // namespace q7
