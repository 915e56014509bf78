#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ListenSource.h"

// Decoder states kept along one input at one level, each exactly where a
// decode of the whole file from its first frame stands there: a jump goes on
// from the nearest one before its place instead of a pre-roll, and what it
// plays is then the decode of the whole file, frame for frame. Filled by any
// decode that is exact (the overview's decoded pass, listening from the
// start); read by the listening preparer. Thread-safe.

namespace q7 {

struct TCheckpointKey {
  std::string Path;
  double LevelDb = 0.0;
  std::uint32_t SampleRate = 0;
  std::uint32_t Channels = 0;
  std::uint64_t Frames = 0;

  bool operator==(const TCheckpointKey&) const = default;
};

class TListenCheckpoints {
 public:
  // States kept at most; the spacing grows past a second of input so that a
  // long file stays within about 5 MB (1.3 kB a channel and state).
  static constexpr std::size_t kMaxStates = 2048;

  // From now on only states for Key are kept; what is kept for another key
  // is dropped.
  void Begin(const TCheckpointKey& Key);
  void Clear();

  // Keeps the state at Frame when it is for the key and the first kept in
  // its stretch of the spacing.
  void Offer(const TCheckpointKey& Key, std::uint64_t Frame,
             const std::array<TFilterSection, 16>& Sections,
             const std::array<TBandControl, 8>& Controls);
  void Offer(const TCheckpointKey& Key, const TListenState& State) {
    Offer(Key, State.Frame, State.Sections, State.Controls);
  }

  // The kept state nearest at or before Frame for Path at LevelDb, written
  // over Into, which holds a freshly set up decoder's state for the same
  // rate and channels (whatever a state does not keep is the set-up's);
  // false when none is kept there.
  bool Before(const std::string& Path, double LevelDb, std::uint64_t Frame,
              TListenState& Into) const;

  // Frames between kept states, for the key; 0 without one.
  std::uint64_t Spacing() const;
  std::size_t Count() const;
  // Bytes the kept states take.
  std::size_t Bytes() const;

 private:
  std::size_t PerState() const;

  mutable std::mutex FLock;
  TCheckpointKey FKey;
  std::uint64_t FSpacing = 0;
  // Per stretch of the spacing: the frame of its state (kNone: none yet)
  // and the state's changing values, PerState() doubles each.
  std::vector<std::uint64_t> FFrames;
  std::vector<double> FValues;
  std::size_t FCount = 0;
};

}  // namespace q7
