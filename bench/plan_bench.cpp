// Planning a batch from a list, as q7dec does before it decodes anything:
// every input's identity and header looked at, every output's path checked
// against the inputs and the other outputs. Archives come as folders of
// tapes, so the paths are spread over folders of 1000 files, empty files as
// they cost the same to look at as the real ones' headers. Grows linearly
// with the paths; one case with the paths missing shows the share of the
// file system.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "InputList.h"

namespace {

constexpr std::size_t kMaxPaths = 100000;
constexpr std::size_t kFilesPerFolder = 1000;

// The files, made once, and the list that names them, removed at exit.
class TListedFiles {
 public:
  TListedFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7planbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    FDir = pattern;
    for (std::size_t i = 0; i < kMaxPaths; ++i) {
      const std::string folder = FDir + "/box" + std::to_string(i / kFilesPerFolder);
      if (i % kFilesPerFolder == 0) std::filesystem::create_directory(folder);
      char name[32];
      std::snprintf(name, sizeof name, "/tape%06zu.wav", i);
      const std::string path = folder + name;
      std::ofstream{path};
      List += path + "\n";
    }
  }
  ~TListedFiles() {
    std::error_code ignored;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ignored);
  }
  TListedFiles(const TListedFiles&) = delete;
  TListedFiles& operator=(const TListedFiles&) = delete;

  bool Ready() const { return !FDir.empty(); }
  const std::string& Dir() const { return FDir; }

  std::string List;

 private:
  std::string FDir;
};

const TListedFiles& Files() {
  static const TListedFiles files;
  return files;
}

// The first n lines of the list.
std::string FirstLines(const std::string& list, const std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < n && end != std::string::npos; ++i) end = list.find('\n', end) + 1;
  return list.substr(0, end);
}

void BM_PlanListedFiles(benchmark::State& state) {
  const TListedFiles& files = Files();
  if (!files.Ready()) {
    state.SkipWithError("cannot create the files");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string text = FirstLines(files.List, n);
  for (auto _ : state) {
    const q7::TInputList list = q7::SplitInputList(text, false);
    const std::vector<q7::TPlannedFile> plan = q7::PlanBatch(list.Paths, "");
    benchmark::DoNotOptimize(plan.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_PlanListedFiles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlanMissingFiles(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> paths;
  const std::string dir = (std::filesystem::temp_directory_path() / "q7planbench-none").string();
  for (std::size_t i = 0; i < n; ++i)
    paths.push_back(dir + "/box" + std::to_string(i / kFilesPerFolder) + "/tape" +
                    std::to_string(i) + ".wav");
  for (auto _ : state) {
    const std::vector<q7::TPlannedFile> plan = q7::PlanBatch(paths, "");
    benchmark::DoNotOptimize(plan.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_PlanMissingFiles)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
