/*
 * Encodes one or two channels block by block: the reader's bytes become doubles, the encoder turns
 * them into its encoded signal, and the converted output writes them in the chosen sample format
 * with a fact chunk and no other metadata. Unless the output is float64, the encoder gets a hook
 * that rounds each sample through the output's own byte conversion, so its model sees the stored
 * value. Every early exit goes through Ended, which finishes the file, and the x87 precision scope
 * and the catch of std::exception cover the whole run.
 */
#include "EncodeFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <span>
#include <vector>

#include "ConvertedOutput.h"
#include "EofHook.h"
#include "SampleConversion.h"
#include "WavFormat.h"
#include "X87Precision.h"

namespace q7 {
namespace {

// One sample through the output's own conversion and back: the value the
// file will hold.
double OnGrid(const double value, const void* context) {
  // The context is the one-channel layout built in Run, whose BlockAlign is one sample's bytes, so
  // the 8-byte buffer holds any width up to 64 bits.
  const auto& layout = *static_cast<const TSampleLayout*>(context);
  std::array<std::uint8_t, 8> bytes{};
  ChannelSamplesToBytes(layout, std::span<const double>(&value, 1), 0, bytes, layout.BlockAlign);
  double stored = 0.0;
  ChannelBytesToSamples(layout, bytes, layout.BlockAlign, 0, std::span<double>(&stored, 1));
  return stored;
}

// Closes the output whatever state it was left in; FinishFile's own result is not looked at, as
// the status already says how the run ended.
TEncodeResult Ended(TEncodeResult& result, const TDecodeStatus status, TWavFileOut& writer) {
  result.Status = status;
  writer.FinishFile();
  return result;
}

TEncodeResult Run(TWavFileIn& reader, TWavFileOut& writer, const TEncodeSettings& settings,
                  const TStopRequest& stop, const TBlockDone& blockDone, TEncodeResult& result) {
  const std::uint32_t channels = reader.Channels();
  TQ7Encoder encoder;
  // More than two channels, or an encoder that cannot be set up for this rate and count, ends the
  // run as CountMismatch before the output is begun.
  if (channels > 2 || !encoder.Setup(static_cast<std::int32_t>(reader.SampleRate()),
                                     static_cast<std::int32_t>(channels)))
    return Ended(result, TDecodeStatus::CountMismatch, writer);
  encoder.SetLevel(settings.LevelDb);

  const TOutputFormat format =
      ResolveOutputFormat(settings.Format, false, FormatOf(reader), reader.ValidBitsBelowContainer());
  TConvertedOutput output(reader, format);
  // One sample of the output's format as a layout of its own: for stereo 24-bit PCM, BlockAlign 6
  // over 2 channels gives 3 bytes.
  const TSampleLayout sampleGrid{format.Layout.BlockAlign / format.Layout.Channels, 1,
                                 format.Layout.FormatTag};
  // A float64 output stores each double as it is, so the grid hook would change nothing and is
  // left out.
  const bool exactDoubles = format.IsFloat() && format.BitsPerSample == 64;
  if (!exactDoubles) encoder.SetSampleGrid(&OnGrid, &sampleGrid);
  // An integer output's extremes: where the encoded value was clipped.
  const double top = format.IsFloat() ? HUGE_VAL : 1.0 - std::ldexp(1.0, 1 - static_cast<int>(format.BitsPerSample));

  const TSampleLayout inputLayout{reader.BlockAlign(), channels, reader.FormatTag()};
  const std::uint32_t frames = reader.FramesPerBlock();
  std::vector<double> leftIn(frames), rightIn(channels == 2 ? frames : 0), leftOut(frames),
      rightOut(channels == 2 ? frames : 0);
  const std::array<std::span<const double>, 2> outputs{leftOut, rightOut};

  // An empty plan that only the fact chunk goes into; its TrailingBytes tells BeginFile what
  // follows the audio.
  TMetadataPlan none;
  output.PlanFact(none);
  const std::vector<std::uint8_t> fmtBody =
      format.Changed ? ChangedFmtBody(format, reader.SampleRate(), reader.FmtBody())
                     : OutputFmtBodyFor(reader);
  if (!writer.BeginFile(fmtBody, output.DataBytes(reader.AvailableDataBytes()), none.TrailingBytes)) {
    result.Error = writer.Error() != 0 ? writer.Error() : EIO;
    return Ended(result, TDecodeStatus::WriteFailed, writer);
  }
  TEofHook eof(reader);
  // The loop ends only on the reader's end-of-data event; a read of zero bytes just tries again.
  while (!eof.Reached()) {
    if (stop && stop()) return Ended(result, TDecodeStatus::Aborted, writer);
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) continue;
    result.NonFiniteSamples += BytesToSamples(inputLayout, reader.Buffer(), n, leftIn, rightIn);
    if (encoder.Process(leftIn, rightIn, leftOut, rightOut, frames) != static_cast<std::int32_t>(frames))
      return Ended(result, TDecodeStatus::CountMismatch, writer);
    // The whole block was encoded, but only the frames the read held are checked and written.
    const std::size_t written = output.Frames(n);
    for (const auto& channel : std::span(outputs).first(channels))
      for (const double v : channel.first(written)) {
        result.Peak = std::max(result.Peak, std::fabs(v));
        // For 16-bit output top is 32767/32768 and the low limit -top - 2^-15 is -1, the integer
        // range's two ends; a float output's limits are infinite, so only infinities count.
        if (v >= top || v <= -top - std::ldexp(1.0, 1 - static_cast<int>(format.BitsPerSample)))
          ++result.ClippedSamples;
      }
    // A write can succeed while the writer holds an error, so both are checked.
    if (!output.Write(std::span(outputs).first(channels), written, writer) || writer.Error() != 0) {
      result.Error = writer.Error() != 0 ? writer.Error() : EIO;
      return Ended(result, TDecodeStatus::WriteFailed, writer);
    }
    result.BytesRead += n;
    if (blockDone) blockDone(result.BytesRead);
  }
  result.Counts = encoder.Counts();
  // FinishFile is called in this condition, so a failure returns directly instead of through
  // Ended, which would finish the file again.
  if (!output.WriteFact(writer) || !writer.FinishFile()) {
    result.Status = TDecodeStatus::WriteFailed;
    result.Error = writer.Error() != 0 ? writer.Error() : EIO;
    return result;
  }
  result.Status = TDecodeStatus::Done;
  return result;
}

}  // namespace

TEncodeResult EncodeFile(TWavFileIn& reader, TWavFileOut& writer, const TEncodeSettings& settings,
                         const TStopRequest& stop, const TBlockDone& blockDone) {
  const TX87PrecisionScope x87;
  TEncodeResult result;
  try {
    return Run(reader, writer, settings, stop, blockDone, result);
  } catch (const std::exception& e) {  // no memory for the encoder's model
    result.Fault = e.what();
    return Ended(result, TDecodeStatus::Fault, writer);
  }
}

}  // namespace q7
