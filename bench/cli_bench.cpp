// End-to-end decode of a 60 s 44100 Hz stereo 16-bit file through the
// decode loop that q7dec runs, against the engine alone on the same audio
// and the file path alone (read, conversion, write, no engine). The share of
// file I/O and conversion is io_only time / engine_only time.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DecodeFile.h"
#include "SampleConversion.h"

namespace {

constexpr std::uint32_t Rate = 44100;
constexpr std::uint32_t Seconds = 60;
constexpr std::uint32_t Frames = Rate * Seconds;
// 2205 frames are 50 ms at 44100 Hz and divide the 2,646,000 frames exactly 1200 times, so the
// engine-only loop leaves no frames over.
constexpr std::uint32_t kBlockFrames = 2205;
// Four bytes per frame, two channels, format tag 1, the same 16-bit stereo layout the written
// header declares.
constexpr q7::TSampleLayout Layout{4, 2, 1};

// Noise through a gentle low-pass with a slow level envelope, as 16-bit
// stereo frames, so that the control loops keep moving.
std::vector<std::uint8_t> MakeData() {
  std::vector<std::uint8_t> bytes(std::size_t{Frames} * 4);
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 0.2);
  double l = 0, r = 0;
  std::vector<double> left(Frames), right(Frames);
  for (std::uint32_t i = 0; i < Frames; ++i) {
    // The envelope swings between 0.1 and 1.0 at 0.5 Hz, one full cycle every two seconds.
    const double env = 0.55 + 0.45 * std::sin(2 * 3.14159265358979 * 0.5 * i / Rate);
    // One-pole low-pass: each sample keeps 0.7 of the previous one and adds 0.3 of fresh noise.
    l = 0.7 * l + 0.3 * noise(rng);
    r = 0.7 * r + 0.3 * noise(rng);
    left[i] = env * l;
    right[i] = env * r;
  }
  q7::SamplesToBytes(Layout, left, right, bytes, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

// The input file in a scratch directory, removed at exit.
class TBenchFiles {
 public:
  TBenchFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7bench-XXXXXX").string();
    // If the directory cannot be made, FDir stays empty, nothing is written and the destructor
    // removes nothing, so the benchmarks fail to open the input and skip.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    FDir = pattern;
    Data = MakeData();
    q7::TWavFileOut writer;
    writer.Header.Channels = 2;
    writer.Header.SampleRate = Rate;
    writer.Header.BlockAlign = 4;
    writer.Header.ByteRate = Rate * 4;
    writer.Header.DataSize = static_cast<std::uint32_t>(Data.size());
    // The RIFF size counts the 36 header bytes after the size field plus the data.
    writer.Header.RiffSize = 36 + writer.Header.DataSize;
    if (!writer.NewFile(Input())) return;
    writer.WriteHeader();
    writer.WriteDataHeader();
    // The data passes through the writer's buffer in chunks of kWavBufferSize; the last chunk
    // takes whatever remains.
    for (std::size_t pos = 0; pos < Data.size(); pos += q7::kWavBufferSize) {
      const auto n =
          static_cast<std::uint32_t>(std::min<std::size_t>(q7::kWavBufferSize, Data.size() - pos));
      std::copy_n(Data.begin() + static_cast<long>(pos), n, writer.Buffer().begin());
      writer.WriteBlock(n);
    }
    writer.CloseFile();
  }
  ~TBenchFiles() {
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  std::string Input() const { return FDir + "/in.wav"; }
  std::string Output() const { return FDir + "/out.wav"; }

  std::vector<std::uint8_t> Data;

 private:
  std::string FDir;
};

const TBenchFiles& Files() {
  // Built on first use and shared by every benchmark, so the 10,584,000-byte file is written once
  // and its directory removed at program exit.
  static const TBenchFiles files;
  return files;
}

void SetCounters(benchmark::State& state) {
  // Iteration-invariant rate turns 60 s of audio per iteration into seconds of audio per second of
  // measured time, the realtime factor.
  state.counters["realtime_x"] =
      benchmark::Counter(double{Seconds}, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: 1 runs the decoder's right channel on its worker thread.
void BM_DecodeFile(benchmark::State& state) {
  const TBenchFiles& files = Files();
  q7::TWavFileIn reader;
  q7::TWavFileOut writer;
  for (auto _ : state) {
    reader.Filename = files.Input();
    // A fresh decoder each iteration keeps one decode's state from reaching the next.
    q7::TQ7Calc decoder;
    q7::TDecodeSettings settings;
    settings.Threads = state.range(0) != 0 ? 2 : 1;
    if (!reader.OpenFile() || reader.ReadHeader() != 0 || !writer.NewFile(files.Output())) {
      state.SkipWithError("cannot prepare the files");
      break;
    }
    const q7::TDecodeResult r = q7::DecodeFile(reader, writer, decoder, settings);
    writer.CloseFile();
    reader.CloseFile();
    // A short read would time a partial decode, so the bytes read must equal the whole data chunk.
    if (r.Status != q7::TDecodeStatus::Done || r.BytesRead != files.Data.size()) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  SetCounters(state);
}

void BM_EngineOnly(benchmark::State& state) {
  const TBenchFiles& files = Files();
  std::vector<double> left(Frames), right(Frames), outL(kBlockFrames), outR(kBlockFrames);
  // Conversion is done once before the timed loop, so only Setup and Process are measured.
  q7::BytesToSamples(Layout, files.Data, static_cast<std::uint32_t>(files.Data.size()), left,
                     right);
  for (auto _ : state) {
    q7::TQ7Calc decoder;
    decoder.Setup(Rate, 2, 0);
    for (std::size_t pos = 0; pos + kBlockFrames <= Frames; pos += kBlockFrames)
      decoder.Process(std::span(left).subspan(pos, kBlockFrames),
                      std::span(right).subspan(pos, kBlockFrames), outL, outR, kBlockFrames);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
  }
  SetCounters(state);
}

// The decode loop's file and conversion work with the engine left out.
void BM_IoOnly(benchmark::State& state) {
  const TBenchFiles& files = Files();
  q7::TWavFileIn reader;
  q7::TWavFileOut writer;
  std::vector<double> left(kBlockFrames), right(kBlockFrames);
  for (auto _ : state) {
    reader.Filename = files.Input();
    if (!reader.OpenFile() || reader.ReadHeader() != 0 || !writer.NewFile(files.Output())) {
      state.SkipWithError("cannot prepare the files");
      break;
    }
    writer.WriteHeader();
    writer.WriteDataHeader();
    // ReadBlock returns the byte count of the block; 0 ends the loop.
    while (const std::uint32_t n = reader.ReadBlock()) {
      q7::BytesToSamples(Layout, reader.Buffer(), n, left, right);
      benchmark::DoNotOptimize(left.data());
      q7::SamplesToBytes(Layout, left, right, writer.Buffer(), n);
      writer.WriteBlock(n);
    }
    writer.WriteHeader();
    writer.WriteDataHeader();
    writer.CloseFile();
    reader.CloseFile();
  }
  SetCounters(state);
}

// Process CPU time is shown beside real time, so the worker thread's CPU use appears next to the
// wall time.
BENCHMARK(BM_DecodeFile)
    ->ArgName("worker")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_EngineOnly)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IoOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
