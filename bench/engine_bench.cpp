#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Q7calc.h"

namespace {

// Noise-like stereo signal: white noise through a gentle low-pass, with a
// slow level envelope so the control loops keep moving.
struct TSignal {
  std::vector<double> left, right;
};

TSignal MakeSignal(const std::uint32_t rate, const double seconds) {
  const auto n = static_cast<std::size_t>(rate * seconds);
  TSignal s{std::vector<double>(n), std::vector<double>(n)};
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 0.2);
  double l = 0, r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double env = 0.55 + 0.45 * std::sin(2 * 3.14159265358979 * 0.5 * i / rate);
    l = 0.7 * l + 0.3 * noise(rng);
    r = 0.7 * r + 0.3 * noise(rng);
    s.left[i] = env * l;
    s.right[i] = env * r;
  }
  return s;
}

void BM_Process(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto block = static_cast<std::uint32_t>(state.range(1));
  const double seconds = 10.0;
  const TSignal sig = MakeSignal(rate, seconds);
  std::vector<double> outL(block), outR(block);
  for (auto _ : state) {
    q7::TQ7Calc calc;
    calc.Setup(static_cast<std::int32_t>(rate), 2, 0);
    for (std::size_t pos = 0; pos + block <= sig.left.size(); pos += block) {
      calc.Process({sig.left.data() + pos, block}, {sig.right.data() + pos, block}, outL, outR,
                   block);
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
  }
  const double frames = static_cast<double>(sig.left.size() / block * block);
  state.counters["frames_per_s"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["realtime_x"] =
      benchmark::Counter(frames / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Process)->Args({44100, 2205})->Args({192000, 9600})->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
