#include "DecodeFile.h"

#include <utility>
#include <vector>

#include "SampleConversion.h"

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

TDecodeResult DecodeFile(TWavFileIn& reader, TWavFileOut& writer, TQ7Calc& decoder,
                         const TDecodeSettings& settings, const TStopRequest& stop,
                         const TBlockDone& blockDone) {
  TDecodeResult result;

  writer.Header = OutputHeaderFor(reader.Header(), static_cast<std::uint16_t>(reader.FormatTag()));
  result.WriteOk = writer.WriteHeader();
  result.WriteOk = writer.WriteDataHeader() && result.WriteOk;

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
    BytesToSamples(layout, reader.Buffer(), n, leftIn, rightIn);
    const std::int32_t processed =
        frames == 0 ? 0 : decoder.Process(leftIn, rightIn, leftOut, rightOut, frames);
    if (processed != static_cast<std::int32_t>(frames)) {
      result.Status = TDecodeStatus::CountMismatch;
      return result;
    }
    SamplesToBytes(layout, leftOut, rightOut, writer.Buffer(), n);
    writer.WriteBlock(n);
    result.BytesRead += n;
    if (blockDone) blockDone(result.BytesRead);
  }

  writer.Header.RiffSize = writer.HeaderBytes() + writer.TotalBytes() - 8;
  writer.Header.DataSize = writer.TotalBytes();
  result.WriteOk = writer.WriteHeader() && result.WriteOk;
  result.WriteOk = writer.WriteDataHeader() && result.WriteOk;
  result.WriteOk = result.WriteOk && writer.TotalBytes() == result.BytesRead;
  result.Status = stopped ? TDecodeStatus::Aborted : TDecodeStatus::Done;
  return result;
}

}  // namespace q7
