#include "MeasureFile.h"

#include <vector>

#include "FormatRefusal.h"
#include "SampleConversion.h"
#include "WavFileIn.h"

namespace q7 {

TMeasureResult MeasureFile(const std::string& Path) {
  TMeasureResult r;
  TWavFileIn reader;
  reader.Filename = Path;
  if (!reader.OpenFile()) {
    r.Error = TMessageId::CannotOpen;
    return r;
  }
  if ((r.Error = HeaderOutcomeMessage(reader.ReadHeader()))) return r;
  const TWavFormat format = FormatOf(reader);
  const int formatCode = CheckWavFormat(format);
  if ((r.Error = FormatCheckMessage(formatCode))) {
    r.Detail = FormatRefusalDetail(format, formatCode, 2);
    return r;
  }

  const TSampleLayout layout{reader.BlockAlign(), reader.Channels(), reader.FormatTag()};
  std::vector<double> left(reader.FramesPerBlock());
  std::vector<double> right(reader.Channels() == 2 ? reader.FramesPerBlock() : 0);
  TToneFinder finder(reader.SampleRate(), reader.Channels());
  bool eof = false;
  reader.OnEOFReached = [&eof] { eof = true; };
  while (!eof && !finder.Done()) {
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) break;
    BytesToSamples(layout, reader.Buffer(), n, left, right);
    const std::size_t frames = n / reader.BlockAlign();
    finder.Feed(std::span<const double>(left).first(frames),
                std::span<const double>(right).first(std::min(frames, right.size())));
  }
  reader.CloseFile();
  r.Tone = finder.Result();
  return r;
}

}  // namespace q7
