#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Q7calc.h"
#include "WavFormat.h"

// What the window plays while the user listens: the input decoded from any
// position by a decoder of its own (never the run's), or the input as
// recorded, as interleaved stereo float frames.

namespace q7 {

enum class TListenKind { Decoded, Recorded };

// Where a listen source stands between two pieces: enough to decode on from
// there again as if nothing had happened since.
struct TListenState {
  std::uint64_t Frame = 0;
  std::array<TFilterSection, 16> Sections{};
  std::array<TBandControl, 8> Controls{};
  // The decoder stands where a decode of the whole file from its first frame
  // at the source's level stands: what follows is that decode's output.
  bool Exact = false;
  double LevelDb = 0.0;  // the level the decoder stood at
};

// How long before the position decoding starts so that the band gains have
// settled there: the slowest loop's full release swing (band A, from +10 to
// -32 dB), with a margin for the filters and the attack.
double ListenPreRollSeconds();

class TListenSource {
 public:
  static constexpr std::uint32_t kOutputChannels = 2;

  TListenSource() = default;
  ~TListenSource();
  TListenSource(const TListenSource&) = delete;
  TListenSource& operator=(const TListenSource&) = delete;

  // Opens and checks the input; the message says why not.
  std::optional<TMessageId> Open(const std::string& Path);
  void Close();
  bool IsOpen() const { return FFd >= 0; }

  std::uint32_t SampleRate() const { return FFormat.SampleRate; }
  std::uint32_t Channels() const { return FFormat.Channels; }
  std::uint64_t Frames() const { return FFrames; }
  // The next frame Render hands out.
  std::uint64_t Position() const { return FPosition; }

  // A fresh decoder that has decoded up to Frame: from From where given and
  // at or before Frame (a state taken at this level), else from the
  // pre-roll; false when reading failed or Stop (asked between blocks) said
  // to give up.
  bool Seek(std::uint64_t Frame, const std::function<bool()>& Stop = {},
            const TListenState* From = nullptr);
  // A new level; the decoder is no longer exact unless it has not begun.
  void SetLevel(double dB);
  double LevelDb() const { return FLevelDb; }
  bool Exact() const { return FExact; }
  void SetKind(TListenKind Kind) { FKind = Kind; }
  TListenKind Kind() const { return FKind; }

  // Fills Out with up to Out.size() / 2 stereo frames; fewer only at the end
  // of the data (0 there). A read error ends the data early.
  std::size_t Render(std::span<float> Out);
  bool ReadFailed() const { return FReadFailed; }

  // Decodes up to Decoded.size() / 2 frames from the position, giving both
  // the decoded and the recorded stereo frames; fewer only at the end of the
  // data. Leaves no block half handed out, so State() taken between two
  // calls can be restored exactly.
  std::size_t RenderBoth(std::span<float> Decoded, std::span<float> Recorded);
  TListenState State() const;
  void Restore(const TListenState& State);

  const TQ7Calc* Decoder() const { return FDecoder.get(); }

 private:
  // Decodes the next block, ending at End at the latest, into the block
  // buffers; false at End or on a read error.
  bool DecodeBlock(std::uint64_t End);

  int FFd = -1;
  TWavFormat FFormat;
  std::uint64_t FDataStart = 0;
  std::uint64_t FFrames = 0;
  std::uint32_t FBlockFrames = 0;
  std::uint64_t FPosition = 0;   // frame handed out next
  std::uint64_t FReadFrame = 0;  // frame the next block starts at
  double FLevelDb = -10.0;
  TListenKind FKind = TListenKind::Decoded;
  bool FReadFailed = false;
  bool FExact = false;

  std::unique_ptr<TQ7Calc> FDecoder;
  std::vector<std::uint8_t> FBytes;
  std::vector<double> FLeftIn, FRightIn, FLeftOut, FRightOut;
  std::size_t FBlockFill = 0;  // frames in the block buffers
  std::size_t FBlockUsed = 0;  // of them handed out
};

}  // namespace q7
