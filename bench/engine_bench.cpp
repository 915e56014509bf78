#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "BenchSignal.h"
#include "KernelChoice.h"
#include "KernelLimit.h"
#include "Q7calc.h"
#include "ReferenceDecoder.h"

// The engine alone on one core (and with its worker thread), per kernel,
// and the tests' plain reference decoder: realtime factor, and how often the
// vector kernel fell back to extended precision.

namespace {

using q7::bench::CpuSeconds;
using q7::bench::MakeSignal;
using q7::bench::TSignal;

// Kernel argument: 0 portable, 1 AVX2 (one channel in four lanes), 2 AVX-512
// (both channels in eight).
q7::TKernel KernelArg(const std::int64_t k) {
  return k == 2 ? q7::TKernel::Avx512 : k == 1 ? q7::TKernel::Avx2 : q7::TKernel::Portable;
}

// Split argument: 0 the kernel's default, 1 by channel, 2 by phase.
q7::TWorkSplit SplitArg(const std::int64_t s) {
  return s == 2 ? q7::TWorkSplit::ByPhase : s == 1 ? q7::TWorkSplit::ByChannel : q7::TWorkSplit::Default;
}

// Arguments: rate, block frames, kernel, worker (0/1), split, channels (1/2).
void BM_Process(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto block = static_cast<std::uint32_t>(state.range(1));
  const auto kernel = KernelArg(state.range(2));
  const bool worker = state.range(3) != 0;
  const auto split = SplitArg(state.range(4));
  const auto channels = static_cast<std::int32_t>(state.range(5));
  const double seconds = 10.0;
  const TSignal sig = MakeSignal(rate, seconds);
  std::vector<double> outL(block), outR(block);
  q7::TKernelCounts counts;
  const double callerStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) {
    q7::TQ7Calc calc;
    calc.SelectKernel(kernel);
    calc.SetThreaded(worker);
    calc.SetWorkSplit(split);
    calc.Setup(static_cast<std::int32_t>(rate), channels, 0);
    for (std::size_t pos = 0; pos + block <= sig.left.size(); pos += block) {
      if (channels == 2)
        calc.Process({sig.left.data() + pos, block}, {sig.right.data() + pos, block}, outL, outR, block);
      else
        calc.Process({sig.left.data() + pos, block}, {}, outL, {}, block);
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    counts = calc.KernelCounts();
  }
  // Each thread's CPU time per decode: on an idle machine the wall time of
  // a split decode is at least the busier thread's, so these show its
  // balance even where other work makes the wall time meaningless.
  const double caller = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerStart;
  const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  state.counters["caller_cpu_ms"] = benchmark::Counter(1e3 * caller, benchmark::Counter::kAvgIterations);
  state.counters["worker_cpu_ms"] =
      benchmark::Counter(1e3 * (process - caller), benchmark::Counter::kAvgIterations);
  const double frames = static_cast<double>(sig.left.size() / block * block);
  state.counters["frames_per_s"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["realtime_x"] =
      benchmark::Counter(frames / rate, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["fallback_pct"] =
      counts.Lanes ? 100.0 * static_cast<double>(counts.Fallbacks) / static_cast<double>(counts.Lanes) : 0.0;
}
// Digital silence from a fresh decoder: every value an exact zero.
void BM_Silence(benchmark::State& state) {
  const auto kernel = KernelArg(state.range(0));
  constexpr std::uint32_t rate = 44100, block = 2205, blocks = 200;
  const std::vector<double> in(block, 0.0);
  std::vector<double> outL(block), outR(block);
  for (auto _ : state) {
    q7::TQ7Calc calc;
    calc.SelectKernel(kernel);
    calc.Setup(rate, 2, 0);
    for (std::uint32_t k = 0; k < blocks; ++k) calc.Process(in, in, outL, outR, block);
    benchmark::DoNotOptimize(outL.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(block) * blocks / rate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// The plain sample-by-sample extended-precision decoder that the tests hold
// the kernels against, for scale.
void BM_Reference(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto block = static_cast<std::uint32_t>(state.range(1));
  const TSignal sig = MakeSignal(rate, 10.0);
  std::vector<double> outL(block), outR(block);
  for (auto _ : state) {
    q7::TQ7Calc calc;
    calc.Setup(static_cast<std::int32_t>(rate), 2, 0);
    q7::reference::TReferenceDecoder ref(calc);
    for (std::size_t pos = 0; pos + block <= sig.left.size(); pos += block)
      ref.Process({sig.left.data() + pos, block}, {sig.right.data() + pos, block}, outL, outR);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
  }
  const double frames = static_cast<double>(sig.left.size() / block * block);
  state.counters["realtime_x"] =
      benchmark::Counter(frames / rate, benchmark::Counter::kIsIterationInvariantRate);
}
// Rows of kernels this processor lacks are left out; the run says once
// which kernels it skips.
void AddRows(benchmark::internal::Benchmark* b, std::initializer_list<std::vector<std::int64_t>> rows,
             const std::size_t kernelArg) {
  for (const auto& row : rows)
    if (q7::KernelSupported(KernelArg(row[kernelArg]))) b->Args(row);
}

bool AnyRow(std::initializer_list<std::vector<std::int64_t>> rows, const std::size_t kernelArg) {
  for (const auto& row : rows)
    if (q7::KernelSupported(KernelArg(row[kernelArg]))) return true;
  return false;
}

void RegisterBenchmarks() {
  using TRows = std::initializer_list<std::vector<std::int64_t>>;
  const TRows process = {{44100, 2205, 0, 0, 0, 2},  {44100, 2205, 1, 0, 0, 2},  {44100, 2205, 2, 0, 0, 2},
                         {192000, 9600, 0, 0, 0, 2}, {192000, 9600, 1, 0, 0, 2}, {192000, 9600, 2, 0, 0, 2},
                         {44100, 2205, 1, 0, 2, 2},  {44100, 2205, 1, 0, 0, 1}};
  AddRows(benchmark::RegisterBenchmark("BM_Process", BM_Process)
              ->ArgNames({"rate", "block", "kernel", "worker", "split", "channels"})
              ->Unit(benchmark::kMillisecond)
              ->MinTime(0.5)
              ->Repetitions(5)
              ->DisplayAggregatesOnly(true),
          process, 2);
  // With the worker: wall-clock rate, and the CPU time of both threads; each
  // kernel's stereo split both ways, and mono on one thread and two.
  const TRows worker = {
      {44100, 2205, 1, 0, 0, 2},  {44100, 2205, 1, 1, 1, 2},  {44100, 2205, 1, 1, 2, 2},
      {192000, 9600, 1, 0, 0, 2}, {192000, 9600, 1, 1, 1, 2}, {192000, 9600, 1, 1, 2, 2},
      {44100, 2205, 1, 0, 0, 1},  {44100, 2205, 1, 1, 2, 1},
      {44100, 2205, 2, 0, 0, 2},  {44100, 2205, 2, 1, 1, 2},  {44100, 2205, 2, 1, 2, 2},
      {192000, 9600, 2, 0, 0, 2}, {192000, 9600, 2, 1, 1, 2}, {192000, 9600, 2, 1, 2, 2},
      {44100, 2205, 2, 0, 0, 1},  {44100, 2205, 2, 1, 2, 1}};
  if (AnyRow(worker, 2))
    AddRows(benchmark::RegisterBenchmark("BM_ProcessWithWorker", BM_Process)
                ->ArgNames({"rate", "block", "kernel", "worker", "split", "channels"})
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->MinTime(0.5)
                ->Repetitions(5)
                ->DisplayAggregatesOnly(true),
            worker, 2);
  AddRows(benchmark::RegisterBenchmark("BM_Silence", BM_Silence)
              ->ArgName("kernel")
              ->Unit(benchmark::kMillisecond)
              ->MinTime(0.5),
          {{0}, {1}, {2}}, 0);
  benchmark::RegisterBenchmark("BM_Reference", BM_Reference)
      ->ArgNames({"rate", "block"})
      ->Args({44100, 2205})
      ->Args({192000, 9600})
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5)
      ->Repetitions(5)
      ->DisplayAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
  // q7bench --limit [ROWS]: the limit report, of the rows whose name holds ROWS.
  if (argc >= 2 && std::strcmp(argv[1], "--limit") == 0)
    return q7::bench::RunLimitReport(argc >= 3 ? argv[2] : nullptr);
  for (const q7::TKernel k : {q7::TKernel::Avx2, q7::TKernel::Avx512})
    if (!q7::KernelSupported(k))
      std::fprintf(stderr, "q7bench: skipping the %s kernel: this processor cannot run it\n",
                   q7::KernelId(k));
  RegisterBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
