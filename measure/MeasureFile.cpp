/*
 * Searches a WAV file for a tone, in one channel or all of them. Each block is converted and fed
 * to TToneFinder until the finder is done or the file ends. The header and format checks and the
 * stop polling match those used for decoding. Settings.Channel counts from 1, with 0 meaning every
 * channel.
 */
#include "MeasureFile.h"

#include <span>
#include <vector>

#include "FormatRefusal.h"
#include "SampleConversion.h"
#include "WavFileIn.h"

namespace q7 {

TMeasureResult MeasureFile(const std::string& Path, const TMeasureSettings& Settings) {
  TMeasureResult r;
  const auto stopped = [&Settings] { return Settings.Stop && Settings.Stop(); };
  TWavFileIn reader;
  reader.Filename = Path;
  reader.StopHeaderWalk = stopped;
  if (!reader.OpenFile()) {
    r.Error = TMessageId::CannotOpen;
    return r;
  }
  const int header = reader.ReadHeader();
  if (header == kHeaderWalkStopped) {
    r.Interrupted = true;
    return r;
  }
  if ((r.Error = HeaderOutcomeMessage(header))) return r;
  const TWavFormat format = FormatOf(reader);
  const int formatCode = CheckWavFormat(format, kMaxMultitrackChannels);
  if ((r.Error = FormatCheckMessage(formatCode))) {
    r.Detail = FormatRefusalDetail(format, formatCode, kMaxMultitrackChannels);
    return r;
  }
  r.Channels = reader.Channels();
  // Channel counts from 1, so a value equal to Channels names the last channel.
  if (Settings.Channel > r.Channels) {
    r.NoSuchChannel = true;
    return r;
  }

  // The channels looked at, from 0.
  std::vector<std::uint32_t> measured;
  for (std::uint32_t ch = 0; ch < r.Channels; ++ch)
    if (Settings.Channel == 0 || Settings.Channel == ch + 1) measured.push_back(ch);
  const TSampleLayout layout{reader.BlockAlign(), reader.Channels(), reader.FormatTag()};
  std::vector<std::vector<double>> samples(measured.size(),
                                           std::vector<double>(reader.FramesPerBlock()));
  std::vector<std::span<const double>> spans(measured.size());
  TToneFinder finder(reader.SampleRate(), static_cast<std::uint32_t>(measured.size()));
  bool eof = false;
  reader.OnEOFReached = [&eof] { eof = true; };
  // The loop stops reading as soon as the finder is done.
  while (!eof && !finder.Done()) {
    if (stopped()) {
      r.Interrupted = true;
      return r;
    }
    const std::uint32_t n = reader.ReadBlock();
    if (n == 0) break;
    const std::size_t frames = n / reader.BlockAlign();
    for (std::size_t i = 0; i < measured.size(); ++i) {
      ChannelBytesToSamples(layout, reader.Buffer(), n, measured[i], samples[i]);
      // The span is trimmed to this block's frames, so a short last block never feeds samples left
      // over from the previous block.
      spans[i] = std::span<const double>(samples[i]).first(std::min(frames, samples[i].size()));
    }
    finder.FeedChannels(spans);
  }
  reader.CloseFile();
  r.Tone = finder.Result();
  if (r.Tone) {
    // Picked keeps the channel as asked, 0 for all.
    r.Tone->Picked = Settings.Channel;
  } else {
    r.Miss = finder.Miss();
    // Channels named as the file counts them.
    for (std::uint32_t& ch : r.Miss.InChannels) ch = measured[ch - 1] + 1;
  }
  return r;
}

}  // namespace q7
