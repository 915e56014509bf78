/*
 * Runs the decoder on one or two channels. Setup picks the filter table column for the sample
 * rate, loads the same eight sections into each channel's half of Sections, sets up four control
 * units per channel and prepares the channel decoders. Process checks the block and builds a view
 * per channel with Block: its sections, controls, the shared level and its buffers. It then runs
 * the channels one after another, puts the right one on the worker thread, or runs them through
 * the kernel's phases. Process refuses every block until Setup has succeeded.
 */
#include "Q7calc.h"

#include "SetupTables.h"
#include "X87Precision.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <exception>
#include <limits>

namespace q7 {

// Stored to 8 decimals; the sections run as first-order sections.
#define Q7_HP(b0, a1) TSectionCoefficients{b0, 1.0, -(b0), a1, 0.0, 0.0}
#define Q7_LP(b0, a1) TSectionCoefficients{b0, 1.0, b0, a1, 0.0, 0.0}
// Rows are the eight sections of one channel; the columns follow kSampleRates, so a new rate needs
// a new column here.
const std::array<std::array<TSectionCoefficients, 4>, 8> BandFilterTable = {{
    {Q7_HP(0.99992877, -0.99985753), Q7_HP(0.99993455, -0.99986911),
     Q7_HP(0.99996728, -0.99993455), Q7_HP(0.99998364, -0.99996728)},
    {Q7_LP(0.01494801, -0.97010398), Q7_LP(0.01375002, -0.97249996),
     Q7_LP(0.00692227, -0.98615546), Q7_LP(0.00347311, -0.99305377)},
    {Q7_HP(0.98491373, -0.96982746), Q7_HP(0.98612265, -0.97224529),
     Q7_HP(0.99301318, -0.98602637), Q7_HP(0.99649439, -0.99298878)},
    {Q7_LP(0.08678382, -0.82643235), Q7_LP(0.08026426, -0.83947147),
     Q7_LP(0.04173406, -0.91653187), Q7_LP(0.02130186, -0.95739627)},
    {Q7_HP(0.90607290, -0.81214580), Q7_HP(0.91308506, -0.82617012),
     Q7_HP(0.95466598, -0.90933196), Q7_HP(0.97682004, -0.95364008)},
    {Q7_LP(0.19225063, -0.61549874), Q7_LP(0.17900570, -0.64198859),
     Q7_LP(0.09727078, -0.80545845), Q7_LP(0.05098170, -0.89803660)},
    {Q7_HP(0.73969126, -0.47938252), Q7_HP(0.75682722, -0.51365443),
     Q7_HP(0.86452273, -0.72904547), Q7_HP(0.92774829, -0.85549658)},
    {TSectionCoefficients{1.0, 1.0, 0.0, 0.0, 0.0, 0.0},
     TSectionCoefficients{1.0, 1.0, 0.0, 0.0, 0.0, 0.0}, Q7_LP(0.78867513, 0.57735027),
     Q7_LP(0.59945618, 0.19891237)},
}};
#undef Q7_HP
#undef Q7_LP

TQ7Calc::TQ7Calc() {
  for (auto& s : Sections) s.Init();
  for (auto& c : Controls) c.Init();
}

bool TQ7Calc::Setup(const std::int32_t SampleRate, const std::int32_t Channels,
                    const std::int32_t DebugChannel) {
  FSampleRate = SampleRate;
  // FSampleRate is stored before any check, so a refused Setup still changes it.
  if (Channels < kMinChannels || Channels > kMaxChannels) return false;
  FChannels = Channels;
  // Zero means normal output; 1 to 4 make Block pick index FDebugChannel - 1 for the debug output
  // written to OutRight.
  if (DebugChannel < 0 || DebugChannel > 4) return false;
  FDebugChannel = DebugChannel;

  const auto rate = std::find(kSampleRates.begin(), kSampleRates.end(), static_cast<std::uint32_t>(SampleRate));
  if (rate == kSampleRates.end()) return false;
  const auto column = static_cast<std::size_t>(rate - kSampleRates.begin());
  for (std::size_t r = 0; r < 8; ++r) {
    Sections[r].LoadCoefficients(BandFilterTable[r][column]);
    // Both channels get identical coefficients; each has its own eight sections, starting at 8 per
    // channel.
    Sections[8 + r].LoadCoefficients(BandFilterTable[r][column]);
  }
  for (std::size_t k = 0; k < Controls.size(); ++k)
    Controls[k].Setup(static_cast<std::int32_t>(k % 4), static_cast<std::uint32_t>(SampleRate));
  for (auto& d : FChannelDecoders)
    if (!d.Prepare()) return false;
  return true;
}

// 10^(dB / 20), the quotient in extended precision and the power correctly
// rounded to 64 bits; the front ends' tenths of a dB come from the table.
void TQ7Calc::SetLevel(const double dB) {
  const double tenths = std::nearbyint(dB * 10.0);
  // Only an exact tenth inside the table uses it. For example, -10.0 gives tenths -100 and -100 /
  // 10.0 == -10.0, so the table is used. But -10.04 also rounds to -100 and fails the check, so it
  // falls through to Pow10.
  if (tenths >= kLevelTableFirst && tenths < kLevelTableFirst + static_cast<double>(kLevelTableSize) &&
      tenths / 10.0 == dB) {
    FLevel = LevelGainTable[static_cast<std::size_t>(static_cast<std::int32_t>(tenths) - kLevelTableFirst)];
    return;
  }
  FLevel = Pow10(TExtended(dB) / 20.0);
}

std::int32_t TQ7Calc::Process(const std::span<const double> InLeft,
                              const std::span<const double> InRight,
                              const std::span<double> OutLeft, const std::span<double> OutRight,
                              const std::uint32_t Count) {
  assert(X87PrecisionPinned());
  // Setup prepares the decoders in order, so a prepared second decoder means the first was
  // prepared too.
  if (Count == 0 || Count > kMaxBlockFrames || !FChannelDecoders[1].Prepared()) return 0;
  if (InLeft.size() < Count || OutLeft.size() < Count) return 0;
  // An empty right span is allowed and means mono or no debug output; only a non-empty one must
  // hold Count samples.
  if ((!InRight.empty() && InRight.size() < Count) || (!OutRight.empty() && OutRight.size() < Count))
    return 0;

  // With a debug channel, OutRight receives the debug signal, so the right channel is not decoded.
  double* debugOut = (FDebugChannel != 0 && !OutRight.empty()) ? OutRight.data() : nullptr;
  const TChannelBlock left = Block(0, InLeft.data(), OutLeft.data(), debugOut, Count);
  if (FChannels == 2 && FDebugChannel == 0 && !InRight.empty() && !OutRight.empty()) {
    // The channels share no state, so they may run side by side.
    const TChannelBlock right = Block(1, InRight.data(), OutRight.data(), nullptr, Count);
    if (Split(2) == TWorkSplit::ByPhase) {
      ProcessPhases(left, &right);
    } else if (FWorker) {
      struct TChannelJob {
        TChannelDecoder* decoder;
        const TChannelBlock* block;
      } job{&FChannelDecoders[1], &right};
      // The job and the right block live on this stack frame, so Wait must run before Process
      // returns.
      FWorker->Start([](void* c) {
        const auto& j = *static_cast<TChannelJob*>(c);
        j.decoder->Process(*j.block);
      }, &job);
      FChannelDecoders[0].Process(left);
      FWorker->Wait();
    } else {
      FChannelDecoders[0].Process(left);
      FChannelDecoders[1].Process(right);
    }
  } else if (FWorker && Split(1) == TWorkSplit::ByPhase) {
    ProcessPhases(left, nullptr);
  } else {
    FChannelDecoders[0].Process(left);
  }
  return static_cast<std::int32_t>(Count);
}

// Both channels, or the mono channel, side by side in the kernel's phases;
// with a worker, the filters run ahead on it while the caller runs the loops.
void TQ7Calc::ProcessPhases(const TChannelBlock& left, const TChannelBlock* const right) {
  const TChannelPair pair{{&left, right},
                          {&FChannelDecoders[0].Buffers(), right ? &FChannelDecoders[1].Buffers() : nullptr}};
  RunPhases(KernelPhases(FKernel, right ? 2 : 1), pair, FChannelDecoders[0].Counts(),
            FChannelDecoders[1].Counts(), FWorker.get());
}

TWorkSplit TQ7Calc::Split(const std::size_t channels) const {
  // Without a front phase a kernel can only be split by channel, whatever FSplit asks.
  if (!KernelPhases(FKernel, channels).Front) return TWorkSplit::ByChannel;
  return FSplit == TWorkSplit::Default ? DefaultSplit(FKernel, channels) : FSplit;
}

TChannelBlock TQ7Calc::Block(const std::size_t c, const double* const in, double* const out,
                             double* const debugOut, const std::uint32_t count) {
  return TChannelBlock{std::span<TFilterSection, 8>(&Sections[8 * c], 8),
                       std::span<TBandControl, 4>(&Controls[4 * c], 4),
                       FLevel,
                       in,
                       out,
                       debugOut,
                       static_cast<std::size_t>(FDebugChannel > 0 ? FDebugChannel - 1 : 0),
                       count};
}

bool TQ7Calc::SelectKernel(const TKernel kernel) {
  if (!KernelSupported(kernel)) return false;
  FKernel = kernel;
  // An unsupported kernel returns before this point, leaving the current kernel in place.
  for (auto& d : FChannelDecoders) d.SetKernel(kernel);
  return true;
}

bool TQ7Calc::SetThreaded(const bool on) {
  if (!on) {
    FWorker.reset();
    return true;
  }
  // A second call keeps the running worker.
  if (FWorker) return true;
  try {
    FWorker = std::make_unique<TChannelWorker>();
  } catch (const std::exception&) {  // no thread or no memory: stay on one
    return false;
  }
  return true;
}

TKernelCounts TQ7Calc::KernelCounts() const {
  TKernelCounts sum;
  for (const auto& d : FChannelDecoders) sum += d.Counts();
  return sum;
}

}  // namespace q7
