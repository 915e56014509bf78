// The whole-file overview's two passes over 60 s of 44100 Hz stereo: the
// input alone (what the window shows first on opening) and decoded through
// the shared run. realtime_x is seconds of audio per second of work.
// With Q7_OVERVIEW_FILE set, also the input pass over that file (see
// bench/overview_input.sh, which makes a two-hour one).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Overview.h"
#include "SampleConversion.h"
#include "WavFileOut.h"

namespace {

constexpr std::uint32_t Rate = 44100;
constexpr std::uint32_t Seconds = 60;
constexpr std::uint32_t Frames = Rate * Seconds;

// Noise with a slow level envelope, as a 16-bit stereo file in a scratch
// directory removed at exit.
class TBenchFile {
 public:
  TBenchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    FDir = pattern;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.2);
    std::vector<double> left(Frames), right(Frames);
    for (std::uint32_t i = 0; i < Frames; ++i) {
      const double env = 0.55 + 0.45 * std::sin(2 * 3.14159265358979 * 0.5 * i / Rate);
      left[i] = env * noise(rng);
      right[i] = env * noise(rng);
    }
    std::vector<std::uint8_t> data(std::size_t{Frames} * 4);
    q7::SamplesToBytes({4, 2, 1}, left, right, data, static_cast<std::uint32_t>(data.size()));
    q7::TWavFileOut writer;
    writer.Header.Channels = 2;
    writer.Header.SampleRate = Rate;
    writer.Header.BlockAlign = 4;
    writer.Header.ByteRate = Rate * 4;
    writer.Header.DataSize = static_cast<std::uint32_t>(data.size());
    writer.Header.RiffSize = 36 + writer.Header.DataSize;
    if (!writer.NewFile(Path())) return;
    writer.WriteHeader();
    writer.WriteDataHeader();
    for (std::size_t pos = 0; pos < data.size(); pos += q7::kWavBufferSize) {
      const auto n =
          static_cast<std::uint32_t>(std::min<std::size_t>(q7::kWavBufferSize, data.size() - pos));
      std::copy_n(data.begin() + static_cast<long>(pos), n, writer.Buffer().begin());
      writer.WriteBlock(n);
    }
    writer.CloseFile();
  }
  ~TBenchFile() {
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  std::string Path() const { return FDir + "/in.wav"; }

 private:
  std::string FDir;
};

const TBenchFile& File() {
  static const TBenchFile file;
  return file;
}

// Argument: 1 decodes, 0 reads the input alone.
void BM_Overview(benchmark::State& state) {
  const bool decode = state.range(0) != 0;
  for (auto _ : state) {
    const q7::TOverviewResult r =
        q7::AnalyseOverview(File().Path(), {q7::kDefaultOverviewColumns, -10.0, decode});
    if (r.Status != q7::TOverviewStatus::Done) state.SkipWithError("the pass failed");
    benchmark::DoNotOptimize(r.Overview.Cells.data());
  }
  state.counters["realtime_x"] =
      benchmark::Counter(double{Seconds}, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Overview)
    ->ArgName("decode")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The input pass over a file of the caller's, once per iteration.
void BM_InputPassOfFile(benchmark::State& state, const std::string& path) {
  double seconds = 0.0;
  for (auto _ : state) {
    const q7::TOverviewResult r =
        q7::AnalyseOverview(path, {q7::kDefaultOverviewColumns, -10.0, false});
    if (r.Status != q7::TOverviewStatus::Done) state.SkipWithError("the pass failed");
    seconds = r.Overview.Seconds();
  }
  state.counters["audio_s"] = seconds;
  state.counters["realtime_x"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("Q7_OVERVIEW_FILE"))
    benchmark::RegisterBenchmark("BM_InputPassOfFile", BM_InputPassOfFile, std::string(path))
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
