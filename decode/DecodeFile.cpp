#include "DecodeFile.h"

#include <utility>
#include <vector>

#include "SampleConversion.h"
#include "WavFormat.h"

namespace q7 {

namespace {

// Hooks the end-of-data event for the length of one run.
class TEofHook {
 public:
  explicit TEofHook(TWavFileIn& reader) : FReader(reader), FPrevious(reader.OnEOFReached) {
    FReader.OnEOFReached = [this] {
      FEof = true;
      if (FPrevious) FPrevious();
    };
  }
  ~TEofHook() { FReader.OnEOFReached = std::move(FPrevious); }
  TEofHook(const TEofHook&) = delete;
  TEofHook& operator=(const TEofHook&) = delete;

  bool Reached() const { return FEof; }

 private:
  TWavFileIn& FReader;
  TEOFReachedEvent FPrevious;
  bool FEof = false;
};

}  // namespace

std::vector<std::string> DecodeWarnings(const TDecodeResult& result) {
  std::vector<std::string> warnings;
  if (result.MissingBytes > 0)
    warnings.push_back("data chunk is " + std::to_string(result.MissingBytes) +
                       " bytes short of its declared size");
  if (result.NonFiniteSamples > 0)
    warnings.push_back(std::to_string(result.NonFiniteSamples) +
                       " non-finite samples (NaN or infinity) replaced by 0");
  return warnings;
}

TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TStopRequest& stop,
                         const TBlockDone& blockDone) {
  TDecodeResult result;
  const auto writeFailed = [&result, &writer] {
    result.Status = TDecodeStatus::WriteFailed;
    result.Error = writer.Error();
    return result;
  };

  // The sizes of the data the file holds: right from the start even where
  // the head cannot be rewritten.
  if (!writer.BeginFile(OutputFmtBodyFor(reader), reader.AvailableDataBytes()))
    return writeFailed();

  const auto channels = reader.Channels();
  decoder.Setup(static_cast<std::int32_t>(reader.SampleRate()), static_cast<std::int32_t>(channels),
                settings.DebugChannel);
  decoder.SetLevel(settings.LevelDb);

  const std::uint32_t frames = reader.FramesPerBlock();
  const TSampleLayout layout{reader.BlockAlign(), channels, reader.FormatTag()};
  // A mono run has no right input; the right output exists for the debug signal.
  std::vector<double> leftIn(frames), rightIn(channels == 1 ? 0 : frames);
  std::vector<double> leftOut(frames), rightOut(frames);

  TEofHook eof(reader);
  bool stopped = false;
  while (!eof.Reached()) {
    if (stop && stop()) {
      stopped = true;
      break;
    }
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) continue;
    result.NonFiniteSamples += BytesToSamples(layout, reader.Buffer(), n, leftIn, rightIn);
    const std::int32_t processed =
        frames == 0 ? 0 : decoder.Process(leftIn, rightIn, leftOut, rightOut, frames);
    if (processed != static_cast<std::int32_t>(frames)) {
      result.Status = TDecodeStatus::CountMismatch;
      return result;
    }
    SamplesToBytes(layout, leftOut, rightOut, writer.Buffer(), n);
    writer.WriteBlock(n);
    result.BytesRead += n;
    if (writer.Error() != 0) return writeFailed();
    if (blockDone) blockDone(result.BytesRead);
  }
  result.MissingBytes = reader.MissingBytes();

  if (!writer.FinishFile()) return writeFailed();
  result.Status = stopped ? TDecodeStatus::Aborted : TDecodeStatus::Done;
  return result;
}

}  // namespace q7
