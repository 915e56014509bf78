#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the window core tells a face, and how. The core's workers never call
// a face directly: they queue what they have to say and call Wake(), from
// whatever thread they are on; the face then calls TWindowCore::Deliver() on
// its own thread, which calls the handlers below there, in order. A face
// therefore needs one cross-thread primitive of its toolkit (a queued call,
// a posted window message) and nothing else.
//
// Texts are UTF-8 where they are the program's own; a text that contains a
// file name carries the name as the face gave it (native bytes on POSIX).

namespace q7 {

// The eight band meters, A..D of the first channel then of the second, in
// tenths of a dB as the meters show them.
using TMeterTenths = std::array<std::int32_t, 8>;

struct TRunProgress {
  double Fraction = 0.0;  // share of the input's data done, 0..1
  // "42 %   elapsed 0:03   left 0:04   25.3x realtime"; empty between the
  // text's updates (it changes at most ten times a second).
  std::string Text;
  TMeterTenths Meters{};
  std::uint32_t Channels = 0;
  // Samples of the first two channels clamped to the output's range so far.
  std::array<std::uint64_t, 2> Clipped{};
};

struct TRunOutcome {
  enum class TKind {
    Committed,  // the whole input decoded, the output on the disk under its name
    Aborted,    // stopped by the user; a valid, shorter output under its name
    Failed,     // see Text
  };
  TKind Kind = TKind::Committed;
  // "Done", "aborted", or the error in the Parts' words ("Error: ...").
  std::string Text;
  // "elapsed time: ..."; empty when the run failed.
  std::string TimeText;
  // What the run found wrong with its input and its output (clipping), one
  // sentence each.
  std::vector<std::string> Warnings;
  std::array<std::uint64_t, 2> Clipped{};
  TMeterTenths Meters{};
  std::uint32_t Channels = 0;
  // The face was asked to close during the run: it closes now.
  bool CloseNow = false;
};

struct TMeasureOutcome {
  std::string Text;  // for the measure label
  // The level found, in tenths of a dB, when the level bar can take it.
  std::optional<std::int32_t> LevelTenths;
  // The input was read and holds no tone: the core offers an estimate from
  // the programme (TWindowCore::CanEstimate).
  bool NoTone = false;
  // The level was estimated from the programme, with this confidence (0..1).
  std::optional<double> Confidence;
};

struct TListenView {
  bool Playing = false;
  std::uint64_t HeardFrame = 0;  // input frame being heard now
  std::uint64_t Frames = 0;      // of the input
  std::uint32_t SampleRate = 0;
  std::uint32_t Channels = 0;
  TMeterTenths Meters{};  // of what is heard
  // Samples of the first two channels heard beyond full scale since Play.
  std::array<std::uint64_t, 2> Clipped{};
  bool SeekPending = false;
  // Listening reached the end of the input and stopped.
  bool EndReached = false;
};

class TWindowFace {
 public:
  virtual ~TWindowFace() = default;
  // Any thread: have the face's thread call TWindowCore::Deliver() soon.
  // Several wakes may be answered by one Deliver.
  virtual void Wake() = 0;

  // The rest is called by Deliver only, on the face's thread.
  virtual void RunProgressed(const TRunProgress& Progress) = 0;
  virtual void RunFinished(const TRunOutcome& Outcome) = 0;
  virtual void MeasureFinished(const TMeasureOutcome& Outcome) = 0;
  // The overview has new content, progress or an error: read it from
  // TWindowCore::Overview().
  virtual void OverviewChanged() = 0;
  // While listening, about 20 times a second, and once when it stops.
  virtual void ListenChanged(const TListenView& View) = 0;
  // Something the user must read in a message box.
  virtual void ShowMessage(const std::string& Text) = 0;
};

}  // namespace q7
