/*
 * Times each kernel this processor supports on the same 10 s 44.1 kHz signal, on the calling
 * thread's CPU clock, and prints nanoseconds and cycles per channel-sample. A row either runs a
 * whole decode through TQ7Calc::Process with a chosen split, channel count and block size, or
 * drives the kernel's Front, Loops and Output phases directly on the calculator's sections and
 * controls so that each phase is timed apart. Every row runs seven rounds, interleaved across
 * rows, and the median is reported. On x86-64 with AVX2, hand-written addition and FMA streams
 * give a checked clock beside the stated one.
 */
#include "KernelLimit.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BenchSignal.h"
#include "ChannelKernel.h"
#include "KernelChoice.h"
#include "Q7calc.h"

namespace q7::bench {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kBlock = 2205;
constexpr double kSeconds = 10.0;
constexpr int kRounds = 7;

// The first "cpu MHz" line; 0 where there is none.
double ClockMhz() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return 0.0;
  char line[256];
  double mhz = 0.0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "cpu MHz", 7) == 0) {
      const char* colon = std::strchr(line, ':');
      if (colon) mhz = std::atof(colon + 1);
      break;
    }
  std::fclose(f);
  return mhz;
}

// Taken by value so sorting leaves the caller's rounds alone; an even count averages the middle
// pair, e.g. {1, 2, 3, 9} gives 2.5, while kRounds = 7 takes the fourth smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Thread CPU time, so time this thread spends descheduled is not counted.
double Now() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

#if defined(__x86_64__)
// The core as this thread finds it, from instruction streams written out so
// that no compiler choice enters: the time of one vector addition in a chain
// of dependent ones (three cycles on the cores the document's bounds take),
// which gives the clock the thread actually runs at, and how many
// independent additions and fused multiply-adds complete per such cycle
// (two each where nothing else shares the core's pipes).
struct TCoreCheck {
  double mhz = 0;
  double addsPerCycle = 0;
  double fmasPerCycle = 0;
};

#define Q7_TEN(x) x x x x x x x x x x

TCoreCheck CheckCore() {
  constexpr long kSteps = 20'000'000;
  double t = Now();
  for (long k = 0; k < kSteps; ++k)
    __asm__ volatile(Q7_TEN("vaddpd %%ymm1, %%ymm0, %%ymm0\n") ::: "xmm0", "xmm1");
  // Each addition waits on the last through ymm0, so the time per addition divided by 3 gives one
  // cycle: 1 ns per addition is 0.333 ns per cycle, 3000 MHz.
  const double cycle = 1e9 * (Now() - t) / (kSteps * 10.0) / 3.0;  // ns
  t = Now();
  for (long k = 0; k < kSteps; ++k)
    __asm__ volatile(
        "vaddpd %%ymm1, %%ymm2, %%ymm2\n vaddpd %%ymm1, %%ymm3, %%ymm3\n vaddpd %%ymm1, %%ymm4, %%ymm4\n"
        "vaddpd %%ymm1, %%ymm5, %%ymm5\n vaddpd %%ymm1, %%ymm6, %%ymm6\n vaddpd %%ymm1, %%ymm7, %%ymm7\n"
        "vaddpd %%ymm1, %%ymm8, %%ymm8\n vaddpd %%ymm1, %%ymm9, %%ymm9\n" ::
            : "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9");
  // Eight additions into separate registers need not wait on each other; the count done divided by
  // the elapsed time in cycles gives additions per cycle.
  const double adds = kSteps * 8.0 / (1e9 * (Now() - t) / cycle);
  t = Now();
  for (long k = 0; k < kSteps; ++k)
    __asm__ volatile(
        "vfmadd231pd %%ymm1, %%ymm1, %%ymm2\n vfmadd231pd %%ymm1, %%ymm1, %%ymm3\n"
        "vfmadd231pd %%ymm1, %%ymm1, %%ymm4\n vfmadd231pd %%ymm1, %%ymm1, %%ymm5\n"
        "vfmadd231pd %%ymm1, %%ymm1, %%ymm6\n vfmadd231pd %%ymm1, %%ymm1, %%ymm7\n"
        "vfmadd231pd %%ymm1, %%ymm1, %%ymm8\n vfmadd231pd %%ymm1, %%ymm1, %%ymm9\n"
        "vfmadd231pd %%ymm1, %%ymm1, %%ymm10\n vfmadd231pd %%ymm1, %%ymm1, %%ymm11\n" ::
            : "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11");
  // Ten independent accumulators, counted against the cycle length found above.
  const double fmas = kSteps * 10.0 / (1e9 * (Now() - t) / cycle);
  // 1000 divided by a cycle in ns gives MHz.
  return {1e3 / cycle, adds, fmas};
}

#undef Q7_TEN
#endif

struct TFigures {
  // Phases fills all four sums; Whole fills only total.
  double front = 0, loops = 0, output = 0, total = 0;  // CPU seconds
  // Stored as the run's raw count; the report scales it per channel-sample.
  double fallbacks = 0;                                // per channel-sample
};

// The whole decode through the decoder's own choice of path, one thread.
TFigures Whole(const TKernel kernel, const TWorkSplit split, const std::int32_t channels,
               const std::uint32_t block, const TSignal& sig) {
  TQ7Calc calc;
  calc.SelectKernel(kernel);
  calc.SetWorkSplit(split);
  calc.Setup(static_cast<std::int32_t>(kRate), channels, 0);
  std::vector<double> outL(block), outR(block);
  // Only the Process calls are timed; frames past the last whole block are not decoded.
  const double start = Now();
  for (std::size_t pos = 0; pos + block <= sig.left.size(); pos += block) {
    if (channels == 2)
      calc.Process({sig.left.data() + pos, block}, {sig.right.data() + pos, block}, outL, outR, block);
    else
      calc.Process({sig.left.data() + pos, block}, {}, outL, {}, block);
  }
  TFigures f;
  f.total = Now() - start;
  f.fallbacks = static_cast<double>(calc.KernelCounts().Fallbacks);
  return f;
}

// The kernel's three phases timed apart, for one channel at a time or both
// side by side.
TFigures Phases(const TKernel kernel, const std::size_t side, const TSignal& sig) {
  TQ7Calc calc;
  // Set up for stereo whatever side is, so both channels' sections and controls exist; only Level,
  // Sections and Controls are read from it.
  calc.Setup(static_cast<std::int32_t>(kRate), 2, 0);
  const TKernelPhases phases = KernelPhases(kernel, side);
  std::array<std::unique_ptr<TChannelBuffers>, 2> buffers{std::make_unique<TChannelBuffers>(),
                                                          std::make_unique<TChannelBuffers>()};
  std::vector<double> outL(kBlock), outR(kBlock);
  const std::array<const std::vector<double>*, 2> in{&sig.left, &sig.right};
  const std::array<double*, 2> out{outL.data(), outR.data()};
  TFigures f;
  TKernelCounts counts;
  for (std::size_t pos = 0; pos + kBlock <= sig.left.size(); pos += kBlock) {
    const auto block = [&](const std::size_t c) {
      // Channel c takes sections 8c to 8c+7 and controls 4c to 4c+3, e.g. channel 1 gets sections
      // 8 to 15 and controls 4 to 7.
      return TChannelBlock{std::span<TFilterSection, 8>(&calc.Sections[8 * c], 8),
                           std::span<TBandControl, 4>(&calc.Controls[4 * c], 4),
                           calc.Level(), in[c]->data() + pos, out[c], nullptr, 0, kBlock};
    };
    const std::array<TChannelBlock, 2> blocks{block(0), block(1)};
    // side 1 runs the phases twice per block, one channel each with the second slot null; side 2
    // runs them once with both channels in the pair.
    for (std::size_t first = 0; first < 2; first += side) {
      TChannelPair pair{{&blocks[first], nullptr}, {buffers[first].get(), nullptr}};
      if (side == 2) {
        pair.Blocks[1] = &blocks[1];
        pair.Buffers[1] = buffers[1].get();
      }
      const TFrames all{0, kBlock};
      // Each clock reading ends one phase's span and starts the next, so the three sums cover the
      // timed work with no gap.
      double t = Now();
      phases.Front(pair, all, counts);
      double u = Now();
      f.front += u - t;
      phases.Loops(pair, all, counts);
      t = Now();
      f.loops += t - u;
      phases.Output(pair, all, counts);
      f.output += Now() - t;
    }
  }
  f.total = f.front + f.loops + f.output;
  f.fallbacks = static_cast<double>(counts.Fallbacks);
  return f;
}

struct TRow {
  std::string name;
  TKernel kernel;
  std::size_t side;      // phases timed apart: channels side by side; 0: the whole decode
  TWorkSplit split;      // whole: the split asked for
  std::int32_t channels;  // whole
  std::uint32_t block;    // whole
  std::vector<TFigures> rounds;
};

}  // namespace

int RunLimitReport(const char* rowFilter) {
  // Built once, so every row and round decodes the same samples.
  const TSignal sig = MakeSignal(kRate, kSeconds);
  const double frames = static_cast<double>(sig.left.size());
  const double statedMhz = ClockMhz();

  std::vector<TRow> rows;
  for (const TKernel k : {TKernel::Portable, TKernel::Avx2, TKernel::Avx512}) {
    if (!KernelSupported(k)) {
      std::printf("skipping the %s kernel: this processor cannot run it\n", KernelId(k));
      continue;
    }
    const std::string id = KernelId(k);
    rows.push_back({id + " stereo", k, 0, TWorkSplit::Default, 2, kBlock, {}});
    if (k != TKernel::Portable) {
      rows.push_back({id + " stereo by channel", k, 0, TWorkSplit::ByChannel, 2, kBlock, {}});
      rows.push_back({id + " stereo by phase", k, 0, TWorkSplit::ByPhase, 2, kBlock, {}});
      rows.push_back({id + " phases, 2 channels", k, 2, TWorkSplit::Default, 2, kBlock, {}});
    }
    if (k == TKernel::Avx2) rows.push_back({id + " phases, 1 channel", k, 1, TWorkSplit::Default, 2, kBlock, {}});
    // The AVX-512 kernel decodes one channel with AVX2's phases.
    if (k != TKernel::Avx512) rows.push_back({id + " mono", k, 0, TWorkSplit::Default, 1, kBlock, {}});
    rows.push_back({id + " stereo, 64-frame blocks", k, 0, TWorkSplit::Default, 2, 64, {}});
  }
  // A substring match on the row name, e.g. "mono" keeps only the mono rows; rows of unsupported
  // kernels were never added.
  if (rowFilter)
    std::erase_if(rows, [&](const TRow& row) { return row.name.find(rowFilter) == std::string::npos; });
  // Rounds alternate the rows, so that a change in the machine's load falls
  // on all of them alike.
  for (int r = 0; r < kRounds; ++r)
    for (TRow& row : rows)
      row.rounds.push_back(row.side ? Phases(row.kernel, row.side, sig)
                                    : Whole(row.kernel, row.split, row.channels, row.block, sig));
  // Stays 0 off x86-64 or without AVX2, making the checked cycle column 0.
  double checkedMhz = 0;
#if defined(__x86_64__)
  if (KernelSupported(TKernel::Avx2)) {
    const TCoreCheck core = CheckCore();
    checkedMhz = core.mhz;
    std::printf("core check: dependent vector additions at 3 cycles each run at %.0f MHz; per such cycle "
                "%.2f independent additions or %.2f FMAs complete\n",
                core.mhz, core.addsPerCycle, core.fmasPerCycle);
  }
#endif
  std::printf("44.1 kHz, %.0f s, blocks of %u unless stated, one thread, median of %d rounds\n", kSeconds, kBlock,
              kRounds);
  std::printf("%-30s %7s %7s %7s %7s %8s %8s %9s\n", "ns per channel-sample", "front", "loops", "output",
              "total", "cycles", "cycles", "fallbacks");
  std::printf("%-30s %7s %7s %7s %7s %4.0f MHz %4.0f MHz\n", "", "", "", "", "", statedMhz, checkedMhz);
  for (const TRow& row : rows) {
    // Only whole blocks are decoded, so the remainder is subtracted: for 441000 frames, 64-frame
    // blocks decode 440960 per channel. Phase rows count two channels whether side is 1 or 2,
    // since both channels run either way.
    const double channelSamples =
        static_cast<double>(row.side ? 2 : row.channels) *
        (row.side ? frames - std::fmod(frames, kBlock) : frames - std::fmod(frames, row.block));
    // Medians one field over the rounds and scales it to ns per channel-sample; the fallback count
    // goes through the same scale, so the 1e9 is divided back out.
    const auto ns = [&](double TFigures::*field) {
      std::vector<double> v;
      for (const TFigures& f : row.rounds) v.push_back(f.*field);
      return 1e9 * Median(v) / channelSamples;
    };
    const double total = ns(&TFigures::total);
    const double fallbacks = ns(&TFigures::fallbacks) / 1e9;
    // Cycles are ns × MHz / 1000, e.g. 2.0 ns at 3000 MHz is 6 cycles.
    if (row.side)
      std::printf("%-30s %7.1f %7.1f %7.1f %7.1f %8.0f %8.0f %9.3f\n", row.name.c_str(), ns(&TFigures::front),
                  ns(&TFigures::loops), ns(&TFigures::output), total, total * statedMhz / 1e3,
                  total * checkedMhz / 1e3, fallbacks);
    else
      std::printf("%-30s %7s %7s %7s %7.1f %8.0f %8.0f %9.3f\n", row.name.c_str(), "", "", "", total,
                  total * statedMhz / 1e3, total * checkedMhz / 1e3, fallbacks);
  }
  std::printf("cycles: ns x MHz / 1000 at the clock /proc/cpuinfo states and at the one checked; "
              "fallbacks: lanes recomputed in extended precision per channel-sample\n");
  return 0;
}

}  // namespace q7::bench
