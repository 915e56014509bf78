#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "ChannelDecoder.h"
#include "ChannelWorker.h"
#include "ChannelKernel.h"
#include "KernelChoice.h"
#include "PhaseSplit.h"
#include "bandcontrol.h"
#include "leadlagfilt.h"

// The four-band decoder: level normalisation, band split, division of each
// band by its control loop's gain factor, band sum. Prepared once per run by
// Setup, then handed blocks of at most kMaxBlockFrames samples per channel.

namespace q7 {

// Band filter rows, B0, Gain, B1, A1, B2, A2; row r, rate as kSampleRates lists them.
extern const std::array<std::array<TSectionCoefficients, 4>, 8> BandFilterTable;

class TQ7Calc {
 public:
  static constexpr std::uint32_t kMaxBlockFrames = kMaxKernelFrames;

  TQ7Calc();

  bool Setup(std::int32_t SampleRate, std::int32_t Channels, std::int32_t DebugChannel);

  void SetLevel(double dB);
  double Level() const { return FLevel; }

  // An empty span is an absent array. Returns Count, or 0 when the call is
  // refused: Count 0 or above kMaxBlockFrames, no left input or output, a
  // present array shorter than Count, or no successful Setup yet.
  std::int32_t Process(std::span<const double> InLeft, std::span<const double> InRight,
                       std::span<double> OutLeft, std::span<double> OutRight,
                       std::uint32_t Count);

  std::int32_t Channels() const { return FChannels; }
  std::int32_t SampleRate() const { return FSampleRate; }
  std::int32_t DebugChannel() const { return FDebugChannel; }

  static constexpr std::array<double, 4> BandScale = kBandScaleFactors;

  // The kernel starts as StartupKernel chose (the fastest this processor
  // runs, unless Q7_KERNEL names another); every kernel gives the same doubles. Selecting one the processor lacks returns false and
  // changes nothing.
  bool SelectKernel(TKernel kernel);
  TKernel Kernel() const { return FKernel; }
  // Rounded results the kernel decided, and those it recomputed in extended
  // precision, over the decoder's life.
  TKernelCounts KernelCounts() const;

  // Off by default. When on, a stereo decode shares its work with a worker
  // thread that the decoder owns until this is switched off or the decoder
  // is destroyed: the right channel, or, where a kernel decodes both
  // channels side by side, the filters running ahead of the loops. The
  // results are the same. Returns false, and stays single-threaded, when no
  // thread could be started. A caller that must not block (a real-time
  // audio thread) leaves it off.
  bool SetThreaded(bool on);
  bool Threaded() const { return FWorker != nullptr; }

  // How a block is shared with the worker. Default is the faster split for
  // the kernel, measured; tests and benchmarks force the other. Without a
  // worker, ByPhase still decodes stereo in the kernel's phases, both
  // channels side by side. The results are the same.
  void SetWorkSplit(TWorkSplit split) { FSplit = split; }
  TWorkSplit WorkSplit() const { return FSplit; }

  // Band filters: Sections[8c + 2b] and [8c + 2b + 1] for channel c, band b.
  std::array<TFilterSection, 16> Sections;
  // Band control units: Controls[4c + b].
  std::array<TBandControl, 8> Controls;

 private:
  TChannelBlock Block(std::size_t c, const double* in, double* out, double* debugOut,
                      std::uint32_t count);
  void ProcessPhases(const TChannelBlock& left, const TChannelBlock* right);
  // The split that runs for one or two channels: ByChannel where the kernel
  // has no phases for them.
  TWorkSplit Split(std::size_t channels) const;

  std::int32_t FChannels = 1;
  std::int32_t FSampleRate = 48000;
  std::int32_t FDebugChannel = 0;
  double FLevel = 0.31622776601683794;  // -10 dB
  TKernel FKernel = StartupKernel().Kernel;
  // Working memory of each channel, allocated by the first successful Setup.
  std::array<TChannelDecoder, 2> FChannelDecoders{TChannelDecoder(FKernel), TChannelDecoder(FKernel)};
  std::unique_ptr<TChannelWorker> FWorker;
  TWorkSplit FSplit = TWorkSplit::Default;
};

}  // namespace q7
