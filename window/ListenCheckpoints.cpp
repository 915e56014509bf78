/*
 * Keeps decoder states at one state per stretch of input, always the earliest frame offered in
 * each stretch, for a single key at a time, all behind one mutex. Begin sizes the storage for a
 * key. Offer packs a state into its stretch's slot. Before finds the nearest kept state at or
 * before a frame and unpacks it over a freshly set up state. Pack and unpack share the same field
 * walk, so a slot's doubles only make sense read back in that order.
 */
#include "ListenCheckpoints.h"

#include <algorithm>
#include <limits>

namespace q7 {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kSectionsPerChannel = 8;
constexpr std::size_t kControlsPerChannel = 4;
constexpr std::size_t kSectionValues = 5;
// Five own values plus five sections of five each: 30 per control, so 8·5 + 4·30 = 160 doubles
// (1280 bytes) per channel.
constexpr std::size_t kControlValues = 5 + 5 * kSectionValues;
constexpr std::size_t kChannelValues =
    kSectionsPerChannel * kSectionValues + kControlsPerChannel * kControlValues;

// Only what a decode changes is kept; the coefficients and the loops'
// constants are the set-up's, the same at the same rate. Pack and Unpack
// walk the same fields in the same order.
template <typename TSection, typename TValue>
void EachSectionValue(TSection& S, TValue&& Value) {
  for (auto* v : {&S.X0, &S.X1, &S.Y1, &S.X2, &S.Y2}) Value(*v);
}

template <typename TControl, typename TValue>
void EachControlValue(TControl& C, TValue&& Value) {
  for (auto* v : {&C.ChargeStep, &C.ControlVoltage, &C.Detector, &C.Rectified, &C.GainFactor})
    Value(*v);
  for (auto* s : {&C.FirstOrder1, &C.SecondOrder1, &C.FirstOrder3, &C.FirstOrder2, &C.SecondOrder2})
    EachSectionValue(*s, Value);
}

template <typename TSections, typename TControls, typename TValue>
void EachValue(TSections& Sections, TControls& Controls, const std::uint32_t Channels,
               TValue&& Value) {
  for (std::size_t i = 0; i < Channels * kSectionsPerChannel; ++i)
    EachSectionValue(Sections[i], Value);
  for (std::size_t i = 0; i < Channels * kControlsPerChannel; ++i)
    EachControlValue(Controls[i], Value);
}

}  // namespace

std::size_t TListenCheckpoints::PerState() const { return FKey.Channels * kChannelValues; }

void TListenCheckpoints::Begin(const TCheckpointKey& Key) {
  const std::lock_guard lock(FLock);
  // The same key keeps what is already stored; any change, even only in Frames, drops it all.
  if (Key == FKey) return;
  FKey = Key;
  // The state arrays hold at most two channels (16 sections, 8 controls), so more channels are
  // kept as two.
  FKey.Channels = std::min(Key.Channels, 2u);
  const std::uint64_t second = std::max<std::uint64_t>(Key.SampleRate, 1);
  // At least a second of input per stretch. For example, 10 minutes at 48 kHz is 28,800,000
  // frames, ceil(/2048) = 14063, so the spacing is 48000 and there are 601 stretches. Two hours
  // gives 168,750 and 2049 stretches.
  FSpacing = std::max(second, (Key.Frames + kMaxStates - 1) / kMaxStates);
  const std::size_t stretches = static_cast<std::size_t>(Key.Frames / FSpacing + 1);
  FFrames.assign(stretches, kNone);
  FValues.assign(stretches * PerState(), 0.0);
  FCount = 0;
}

void TListenCheckpoints::Clear() {
  const std::lock_guard lock(FLock);
  FKey = {};
  FSpacing = 0;
  FFrames = {};
  FValues = {};
  FCount = 0;
}

void TListenCheckpoints::Offer(const TCheckpointKey& Key, const std::uint64_t Frame,
                               const std::array<TFilterSection, 16>& Sections,
                               const std::array<TBandControl, 8>& Controls) {
  const std::lock_guard lock(FLock);
  // Frames is not compared, but a frame past it would index beyond the last stretch.
  if (FSpacing == 0 || Frame > FKey.Frames || Key.Path != FKey.Path ||
      Key.LevelDb != FKey.LevelDb || Key.SampleRate != FKey.SampleRate ||
      std::min(Key.Channels, 2u) != FKey.Channels)
    return;
  const auto stretch = static_cast<std::size_t>(Frame / FSpacing);
  // kNone is the largest value, so an empty slot always takes the offer; a later frame in a filled
  // stretch never replaces an earlier one.
  if (FFrames[stretch] <= Frame) return;
  if (FFrames[stretch] == kNone) ++FCount;
  FFrames[stretch] = Frame;
  double* out = &FValues[stretch * PerState()];
  EachValue(Sections, Controls, FKey.Channels, [&out](const double v) { *out++ = v; });
}

bool TListenCheckpoints::Before(const std::string& Path, const double LevelDb,
                                const std::uint64_t Frame, TListenState& Into) const {
  const std::lock_guard lock(FLock);
  // Only path and level are checked; the caller's Into must match the key's rate and channels.
  if (FSpacing == 0 || Path != FKey.Path || LevelDb != FKey.LevelDb) return false;
  auto stretch = static_cast<std::size_t>(std::min(Frame, FKey.Frames) / FSpacing);
  for (;; --stretch) {
    // Empty stretches hold kNone and are skipped; the walk goes back until a kept frame at or
    // before Frame.
    if (FFrames[stretch] <= Frame) break;
    if (stretch == 0) return false;
  }
  Into.Frame = FFrames[stretch];
  Into.Exact = true;
  Into.LevelDb = LevelDb;
  const double* in = &FValues[stretch * PerState()];
  EachValue(Into.Sections, Into.Controls, FKey.Channels, [&in](double& v) { v = *in++; });
  return true;
}

std::uint64_t TListenCheckpoints::Spacing() const {
  const std::lock_guard lock(FLock);
  return FSpacing;
}

std::size_t TListenCheckpoints::Count() const {
  const std::lock_guard lock(FLock);
  return FCount;
}

std::size_t TListenCheckpoints::Bytes() const {
  const std::lock_guard lock(FLock);
  return FValues.size() * sizeof(double) + FFrames.size() * sizeof(std::uint64_t);
}

}  // namespace q7
