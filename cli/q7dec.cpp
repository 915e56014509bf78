// q7dec: decodes WAV files from the command line exactly as one run of the
// window would, one fresh decoder per input, several inputs at once. It
// never loses data: outputs are settled before any decoding, each output is
// written beside its target and renamed over it only when complete, and a
// signal removes what is unfinished.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "BatchRun.h"
#include "DecodeFile.h"
#include "MeasureFile.h"
#include "Options.h"
#include "OutputTarget.h"
#include "Progress.h"
#include "Q7calc.h"
#include "SignalWatch.h"
#include "TempOutput.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFormat.h"
#include "q7version.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// Shell convention for a run ended by a signal.
constexpr int ExitBySignal = 128;

// The output path that means standard output.
const std::string StdoutPath = "-";

struct TCliOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  int LevelTenths = -100;
  int DebugChannel = 0;
  bool Force = false;
  bool Quiet = false;
  bool StripMetadata = false;
  bool Measure = false;    // --measure: report the reference tones only
  bool AutoLevel = false;  // -l auto: each input's level from its tone
  unsigned Jobs = 0;       // -j: files at once and threads in all; 0: the cores
};

// What one input's decode may differ in from the others'.
struct TFileSettings {
  int LevelTenths = -100;
  unsigned Threads = 1;  // the decode's share of -j
};

enum class TFileOutcome { Decoded, Failed, Interrupted };

void Report(const q7::TMessageId id, const std::string& path) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(q7::MessageText(id).size()),
               q7::MessageText(id).data(), path.c_str());
}

// The message with the reason behind it: "Cannot create: out.wav: No space left on device".
void Report(const q7::TMessageId id, const std::string& path, const std::string& reason) {
  Report(id, path + ": " + reason);
}

std::string VersionText() {
  return std::to_string(q7::kVersionMajor) + "." + std::to_string(q7::kVersionMinor) + "." +
         std::to_string(q7::kVersionPatch);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class TDecoderCli {
 public:
  // liveProgress: the progress line may be drawn (one file at a time).
  TDecoderCli(const TCliOptions& options, const q7::TSignalWatch& signals, const bool liveProgress)
      : FOptions(options),
        FSignals(signals),
        FLiveProgress(liveProgress),
        FReader(std::make_unique<q7::TWavFileIn>()),
        FWriter(std::make_unique<q7::TWavFileOut>()) {
    FReader->StopHeaderWalk = [this] { return FSignals.Pending() != 0; };
  }

  TFileOutcome DecodeInput(const std::string& input, const std::string& output,
                           const TFileSettings& file);
  TFileOutcome DecodeToStdout(const std::string& input, const TFileSettings& file);

 private:
  std::optional<TFileOutcome> OpenInput(const std::string& input);
  bool PrepareOutput(const std::string& output, q7::TTempOutput& temp);
  TFileOutcome Run(const std::string& input, const std::string& output, q7::TTempOutput* temp,
                   const TFileSettings& file);

  const TCliOptions& FOptions;
  const q7::TSignalWatch& FSignals;
  bool FLiveProgress;
  std::unique_ptr<q7::TWavFileIn> FReader;
  std::unique_ptr<q7::TWavFileOut> FWriter;
};

// Nothing when the input is ready to decode, else the outcome of this file.
std::optional<TFileOutcome> TDecoderCli::OpenInput(const std::string& input) {
  FReader->Filename = input;
  if (!FReader->OpenFile()) {
    Report(q7::TMessageId::CannotOpen, input);
    return TFileOutcome::Failed;
  }
  const int header = FReader->ReadHeader();
  if (header == q7::HeaderWalkStopped) return TFileOutcome::Interrupted;
  if (const auto message = q7::HeaderOutcomeMessage(header)) {
    Report(*message, input);
    return TFileOutcome::Failed;
  }
  if (const auto message = q7::FormatCheckMessage(
          q7::CheckWavFormat(q7::FormatOf(*FReader), q7::MaxMultitrackChannels))) {
    if (*message == q7::TMessageId::NotSupportedFormat)
      Report(*message, input, q7::FormatFoundText(*FReader));
    else
      Report(*message, input);
    return TFileOutcome::Failed;
  }
  if (FOptions.DebugChannel != 0 && FReader->Channels() != 2) {
    Report(q7::TMessageId::DebugNeedsStereo, ": " + input);
    return TFileOutcome::Failed;
  }
  q7::UseLongestBlocks(*FReader);
  return std::nullopt;
}

// Everything about the output that can fail is tried before the decode.
bool TDecoderCli::PrepareOutput(const std::string& output, q7::TTempOutput& temp) {
  const q7::TTargetResult target = q7::ResolveOutputTarget(output);
  if (!target.Target) {
    Report(q7::TMessageId::CannotCreate, output, target.Reason);
    return false;
  }
  // The input is never written over, whatever path leads to it.
  const auto inputId = FReader->FileId();
  if (!inputId || q7::IsSameFile(*inputId, target.Target->Path)) {
    Report(q7::TMessageId::CannotCreate, output, "it is the input file");
    return false;
  }
  if (!FOptions.Force && PathExists(output)) {
    std::fprintf(stderr, "%s exists, use --force\n", output.c_str());
    return false;
  }
  if (const int error = temp.Create(*target.Target); error != 0) {
    Report(q7::TMessageId::CannotCreate, output, std::strerror(error));
    return false;
  }
  if (!FWriter->NewFile(temp.Path())) {
    Report(q7::TMessageId::CannotCreate, output, std::strerror(errno));
    return false;
  }
  return true;
}

// temp is null when the output is standard output.
TFileOutcome TDecoderCli::Run(const std::string& input, const std::string& output,
                              q7::TTempOutput* const temp, const TFileSettings& file) {
  q7::TQ7Calc decoder;
  q7::TDecodeSettings settings{file.LevelTenths / 10.0, FOptions.DebugChannel,
                               !FOptions.StripMetadata};
  settings.Threads = file.Threads;
  q7::TProgress progress(stderr, FLiveProgress && !FOptions.Quiet && ::isatty(STDERR_FILENO) == 1,
                         !FOptions.Quiet, input, FReader->AvailableDataBytes(),
                         std::uint64_t{FReader->SampleRate()} * FReader->BlockAlign());

  const q7::TDecodeResult result = q7::DecodeFile(
      *FReader, *FWriter, decoder, settings, [this] { return FSignals.Pending() != 0; },
      [&progress](std::uint64_t bytes) { progress.Update(bytes); });
  const int syncError = temp == nullptr || FWriter->Sync() ? 0 : errno;
  FWriter->CloseFile();
  FReader->CloseFile();

  switch (result.Status) {
    case q7::TDecodeStatus::Aborted:
      progress.Cancel();
      if (temp == nullptr) Report(q7::TMessageId::CannotCreate, output, "interrupted, incomplete");
      return TFileOutcome::Interrupted;
    case q7::TDecodeStatus::CountMismatch:
      progress.Cancel();
      Report(q7::TMessageId::ProcessedCountMismatch, ": " + input);
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::WriteFailed:
      progress.Cancel();
      Report(q7::TMessageId::CannotCreate, output, std::strerror(result.Error));
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::Fault:
      progress.Cancel();
      std::fprintf(stderr, "%s: error: %s\n", input.c_str(), result.Fault.c_str());
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::Done:
      break;
  }
  const int commitError = syncError != 0 ? syncError : temp != nullptr ? temp->Commit() : 0;
  if (commitError != 0) {
    progress.Cancel();
    Report(q7::TMessageId::CannotCreate, output, std::strerror(commitError));
    return TFileOutcome::Failed;
  }
  progress.Finish(result.BytesRead);
  for (const std::string& warning : q7::DecodeWarnings(result))
    std::fprintf(stderr, "%s: warning: %s\n", input.c_str(), warning.c_str());
  return TFileOutcome::Decoded;
}

TFileOutcome TDecoderCli::DecodeInput(const std::string& input, const std::string& output,
                                      const TFileSettings& file) {
  q7::TTempOutput temp;
  std::optional<TFileOutcome> outcome = OpenInput(input);
  if (!outcome)
    outcome =
        PrepareOutput(output, temp) ? Run(input, output, &temp, file) : TFileOutcome::Failed;
  FWriter->CloseFile();
  FReader->CloseFile();
  return *outcome;
}

TFileOutcome TDecoderCli::DecodeToStdout(const std::string& input, const TFileSettings& file) {
  std::optional<TFileOutcome> outcome = OpenInput(input);
  if (!outcome) {
    struct stat st {};
    const auto inputId = FReader->FileId();
    if (::fstat(STDOUT_FILENO, &st) == 0 && inputId &&
        *inputId == q7::TFileId{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)}) {
      Report(q7::TMessageId::CannotCreate, StdoutPath, "it is the input file");
      outcome = TFileOutcome::Failed;
    } else if (!FWriter->AttachStream(STDOUT_FILENO)) {
      Report(q7::TMessageId::CannotCreate, StdoutPath, std::strerror(EBADF));
      outcome = TFileOutcome::Failed;
    } else {
      outcome = Run(input, StdoutPath, nullptr, file);
    }
  }
  FWriter->CloseFile();
  FReader->CloseFile();
  return *outcome;
}

// The reference level of an input from its tone, reported as --measure
// reports it; nothing (and a message) when it cannot be measured.
std::optional<int> MeasureLevelTenths(const std::string& input, std::FILE* report) {
  const q7::TMeasureResult r = q7::MeasureFile(input);
  if (r.Error) {
    Report(*r.Error, input);
    return std::nullopt;
  }
  if (!r.Tone) {
    std::fprintf(stderr, "%s: no steady tone found in the first five minutes\n", input.c_str());
    return std::nullopt;
  }
  if (report != nullptr) std::fprintf(report, "%s\n", q7::ToneReportLine(input, *r.Tone).c_str());
  return static_cast<int>(std::lround(r.Tone->LevelDb * 10.0));
}

int MeasureInputs(const std::vector<std::string>& inputs) {
  int rc = ExitOk;
  for (const std::string& input : inputs)
    if (!MeasureLevelTenths(input, stdout)) rc = ExitFailed;
  return rc;
}

// Parses the command line into options; an exit code when the program ends here.
std::optional<int> ParseCommandLine(int argc, char** argv, TCliOptions& options) {
  CLI::App app{
      "Decodes WAV files recorded through the four-band compander encoder.\n"
      "Each INPUT.wav is written as INPUT_dec.wav unless -o names the output.\n"
      "Inputs: RIFF, RF64 or BW64, 1 to 64 channels; every channel is decoded on its own.\n"
      "Outputs larger than 4 GiB are written as RF64; metadata chunks are kept."};
  app.name("q7dec");
  app.set_version_flag("--version", VersionText());

  std::string levelText = "-10.0", debugBand;
  app.add_option("INPUT.wav", options.Inputs, "Input files")->required();
  app.add_option("-o,--output", options.Output,
                 "Output file (one input only); - writes to standard output")
      ->type_name("FILE");
  app.add_option("-l,--level", levelText,
                 "Reference level in dB, -30.0 to 0.0 in steps of 0.1, or auto: measured from "
                 "the reference tone at the head of each input")
      ->type_name("DB")
      ->default_str("-10.0")
      ->check(CLI::Validator(
          [](std::string& s) {
            return s == "auto" || q7::ParseLevelTenths(s)
                       ? std::string{}
                       : "level must be auto or -30.0 to 0.0 in steps of 0.1 dB";
          },
          "", "LEVEL"));
  app.add_option("--debug-band", debugBand,
                 "Write the control signal of band A|B|C|D of the left channel to the right "
                 "output (two-channel inputs only)")
      ->type_name("A|B|C|D")
      ->check(CLI::Validator(
          [](std::string& s) {
            return q7::ParseDebugBand(s) ? std::string{} : "band must be A, B, C or D";
          },
          "", "BAND"));
  app.add_flag("-f,--force", options.Force, "Replace an existing output file");
  app.add_flag("-q,--quiet", options.Quiet, "No progress and no closing line per file");
  app.add_flag("--strip-metadata", options.StripMetadata,
               "Leave out the input's metadata chunks (bext, iXML, LIST, cue, ...)");
  app.add_option("-j,--jobs", options.Jobs,
                 "Decode up to N files at once, with N threads in all (default: the number of "
                 "cores); -j 1 decodes one file after another on one thread")
      ->type_name("N")
      ->check(CLI::Range(1U, 4096U));
  app.add_flag("--measure", options.Measure,
               "Only measure each input's reference tone and print the level it gives");

  try {
    app.parse(argc, argv);
    if (app.count("--output") > 0 && options.Output.empty())
      throw CLI::ValidationError("-o,--output", "the output name is empty");
    if (!options.Output.empty() && options.Inputs.size() > 1)
      throw CLI::ValidationError("-o,--output", "only one input allowed with -o");
    for (const std::string& input : options.Inputs)
      if (input == StdoutPath)
        throw CLI::ValidationError("INPUT.wav",
                                   "standard input cannot be read (q7dec seeks in its input)");
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? ExitOk : ExitUsage;
  }
  options.AutoLevel = levelText == "auto";
  if (!options.AutoLevel) options.LevelTenths = *q7::ParseLevelTenths(levelText);
  if (!debugBand.empty()) options.DebugChannel = *q7::ParseDebugBand(debugBand);
  return std::nullopt;
}

// One planned file of a batch, with its share of the threads.
TFileOutcome DecodePlanned(const q7::TPlannedFile& file, const TCliOptions& options,
                           const q7::TSignalWatch& signals, const bool liveProgress,
                           const unsigned threads) {
  if (signals.Pending() != 0) return TFileOutcome::Interrupted;
  TFileSettings settings{options.LevelTenths, threads};
  if (options.AutoLevel) {
    const auto level = MeasureLevelTenths(file.Input, options.Quiet ? nullptr : stderr);
    if (!level) return TFileOutcome::Failed;
    settings.LevelTenths = *level;
  }
  TDecoderCli cli(options, signals, liveProgress);
  return cli.DecodeInput(file.Input, file.Output, settings);
}

}  // namespace

int main(int argc, char** argv) {
  const q7::TSignalWatch signals;
  TCliOptions options;
  if (const auto rc = ParseCommandLine(argc, argv, options)) return *rc;
  if (options.Measure) return MeasureInputs(options.Inputs);
  const unsigned jobs =
      options.Jobs != 0 ? options.Jobs : std::max(1U, std::thread::hardware_concurrency());

  if (options.Output == StdoutPath) {
    TFileSettings file{options.LevelTenths, std::min(jobs, q7::MaxDecodeThreads)};
    if (options.AutoLevel) {
      const auto level = MeasureLevelTenths(options.Inputs.front(), options.Quiet ? nullptr : stderr);
      if (!level) return ExitFailed;
      file.LevelTenths = *level;
    }
    TDecoderCli cli(options, signals, true);
    switch (cli.DecodeToStdout(options.Inputs.front(), file)) {
      case TFileOutcome::Decoded:
        return ExitOk;
      case TFileOutcome::Failed:
        return ExitFailed;
      case TFileOutcome::Interrupted:
        return ExitBySignal + signals.Pending();
    }
  }

  // Refusals first, in the order of the inputs, as they are settled before
  // any decoding.
  int rc = ExitOk;
  std::vector<q7::TPlannedFile> batch;
  for (q7::TPlannedFile& file : q7::PlanBatch(options.Inputs, options.Output)) {
    if (file.Refusal.empty()) {
      batch.push_back(std::move(file));
      continue;
    }
    Report(q7::TMessageId::CannotCreate, file.Output, file.Refusal);
    rc = ExitFailed;
  }
  std::vector<TFileOutcome> outcomes(batch.size(), TFileOutcome::Decoded);
  // A progress line can only be redrawn while one file runs.
  const bool liveProgress = std::min<std::size_t>(jobs, batch.size()) <= 1;
  q7::RunBatch(batch.size(), jobs, q7::MaxDecodeThreads,
               [&](const std::size_t i, const unsigned threads) {
                 outcomes[i] = DecodePlanned(batch[i], options, signals, liveProgress, threads);
                 return outcomes[i] != TFileOutcome::Interrupted;
               });
  // The worst outcome of all files.
  for (const TFileOutcome outcome : outcomes) {
    if (outcome == TFileOutcome::Interrupted) return ExitBySignal + signals.Pending();
    if (outcome == TFileOutcome::Failed) rc = ExitFailed;
  }
  return rc;
}
