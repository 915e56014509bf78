// The window's run against q7dec on the same file: 60 s of 44.1 kHz 16-bit
// stereo noise, the window driven offscreen through its handlers (the run on
// its thread, the window showing meters and progress on its own, window creation and file selection
// left out), q7dec as the program a user starts (-q -f -o). The figure is the
// ratio of the two wall-clock times; each decoder starts fresh.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DecodeFile.h"
#include "FixedDialogs.h"
#include "Main.h"
#include "SampleConversion.h"
#include "WavFileOut.h"

extern char** environ;

namespace {

constexpr std::uint32_t Rate = 44100;
constexpr std::uint32_t Seconds = 60;

// The input in a scratch directory, removed at exit.
class TBenchFiles {
 public:
  TBenchFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7winbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    FDir = pattern;
    // Noise through a gentle low-pass with a slow level envelope, so that
    // the control loops keep moving.
    const std::uint32_t frames = Rate * Seconds;
    std::mt19937 rng(12345);
    std::normal_distribution<double> noise(0.0, 0.2);
    std::vector<double> left(frames), right(frames);
    double l = 0, r = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const double env = 0.55 + 0.45 * std::sin(2 * 3.14159265358979 * 0.5 * i / Rate);
      l = 0.7 * l + 0.3 * noise(rng);
      r = 0.7 * r + 0.3 * noise(rng);
      left[i] = env * l;
      right[i] = env * r;
    }
    std::vector<std::uint8_t> data(std::size_t{frames} * 4);
    q7::SamplesToBytes({4, 2, 1}, left, right, data, static_cast<std::uint32_t>(data.size()));
    q7::TWavFileOut writer;
    if (!writer.NewFile(Input())) return;
    // PCM, 2 channels, 44100 Hz, 176400 bytes/s, 4 bytes/frame, 16 bits.
    const std::vector<std::uint8_t> fmt = {1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                           0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    writer.BeginFile(fmt, data.size());
    for (std::size_t pos = 0; pos < data.size(); pos += q7::kWavBufferSize) {
      const auto n =
          static_cast<std::uint32_t>(std::min<std::size_t>(q7::kWavBufferSize, data.size() - pos));
      std::copy_n(data.begin() + static_cast<long>(pos), n, writer.Buffer().begin());
      writer.WriteBlock(n);
    }
    writer.FinishFile();
    writer.CloseFile();
  }
  ~TBenchFiles() {
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  std::string Input() const { return FDir + "/in.wav"; }
  std::string Output(const char* name) const { return FDir + "/" + name; }

 private:
  std::string FDir;
};

const TBenchFiles& Files() {
  static const TBenchFiles files;
  return files;
}

void SetCounters(benchmark::State& state) {
  state.counters["realtime_x"] =
      benchmark::Counter(double{Seconds}, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WindowRun(benchmark::State& state) {
  const TBenchFiles& files = Files();
  for (auto _ : state) {
    q7::TForm1 form;
    form.SetDialogs(std::make_unique<q7::TFixedDialogs>(
        QString::fromStdString(files.Input()), QString::fromStdString(files.Output("window.wav"))));
    form.FileOpenInExecute();
    form.FileOpenOutExecute();
    const auto start = std::chrono::steady_clock::now();
    form.StartButtonClick();
    // The run is on its own thread; the window's thread serves its news.
    while (form.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto end = std::chrono::steady_clock::now();
    if (form.Running() || !QFile::exists(QString::fromStdString(files.Output("window.wav")))) {
      state.SkipWithError("the window did not run");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  SetCounters(state);
}

// The shared run alone in this process, as the window sets it up, without
// the window's hooks: what the window adds is BM_WindowRun minus this.
void BM_SharedRun(benchmark::State& state) {
  const TBenchFiles& files = Files();
  q7::TWavFileIn reader;
  q7::TWavFileOut writer;
  q7::TDecodeSettings settings;
  settings.KeepMetadata = false;
  settings.PlainFmt = true;
  settings.Threads = std::max(1U, std::thread::hardware_concurrency());
  for (auto _ : state) {
    q7::TQ7Calc decoder;
    reader.Filename = files.Input();
    if (!reader.OpenFile() || reader.ReadHeader() != 0 ||
        !writer.NewFile(files.Output("shared.wav"))) {
      state.SkipWithError("cannot prepare the files");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const q7::TDecodeResult r = q7::DecodeFile(reader, writer, decoder, settings);
    const auto end = std::chrono::steady_clock::now();
    writer.CloseFile();
    reader.CloseFile();
    if (r.Status != q7::TDecodeStatus::Done) {
      state.SkipWithError("decode failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  SetCounters(state);
}

void BM_Q7dec(benchmark::State& state) {
  const TBenchFiles& files = Files();
  const std::string output = files.Output("q7dec.wav");
  std::vector<std::string> args = {Q7DEC_PATH, "-q", "-f", "-o", output, files.Input()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int status = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("q7dec failed");
      break;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  SetCounters(state);
}

// Run with --benchmark_enable_random_interleaving=true (bench/compare_window.sh
// does), so that all see the same load. CPU: the process's, all threads;
// for q7dec only the spawning.
BENCHMARK(BM_WindowRun)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_SharedRun)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_Q7dec)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
