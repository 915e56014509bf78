// q7dec: decodes WAV files from the command line exactly as one run of the
// window would, one fresh decoder per input, several inputs at once. It
// never loses data: outputs are settled before any decoding, each output is
// written beside its target and renamed over it only when complete, and a
// signal removes what is unfinished.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "DecodeFile.h"
#include "FormatRefusal.h"
#include "InputReason.h"
#include "MeasureFile.h"
#include "Messages.h"
#include "Options.h"
#include "OutputFormat.h"
#include "OutputTarget.h"
#include "Progress.h"
#include "Q7calc.h"
#include "SignalWatch.h"
#include "StaleTemps.h"
#include "TempOutput.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFormat.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
// Shell convention for a run ended by a signal.
constexpr int ExitBySignal = 128;

// The output path that means standard output.
const std::string StdoutPath = "-";

using q7::TCliOptions;

// What one input's decode may differ in from the others'.
struct TFileSettings {
  int LevelTenths = -100;
  unsigned Threads = 1;  // the decode's share of -j
};

enum class TFileOutcome { NotStarted, Decoded, Failed, Interrupted };

void Report(const q7::TMessageId id, const std::string& path) {
  q7::PrintMessage(std::string(q7::MessageText(id)) + path);
}

// The message with the reason behind it: "Cannot create: out.wav: No space left on device".
void Report(const q7::TMessageId id, const std::string& path, const std::string& reason) {
  Report(id, path + ": " + reason);
}

// A message about an input; the one that it cannot be opened says why.
void ReportInput(const q7::TMessageId id, const std::string& input) {
  if (id == q7::TMessageId::CannotOpen)
    Report(id, input, q7::OpenFailureReason(input));
  else
    Report(id, input);
}

// After an interrupt: the inputs whose outputs were not written.
void ReportNotDone(const std::vector<std::string>& inputs, const char* what) {
  for (const std::string& input : inputs)
    q7::PrintMessageF("%s: not %s (interrupted)", input.c_str(), what);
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
    ReportInput(q7::TMessageId::CannotOpen, input);
    return TFileOutcome::Failed;
  }
  const int header = FReader->ReadHeader();
  if (header == q7::HeaderWalkStopped) return TFileOutcome::Interrupted;
  if (const auto message = q7::HeaderOutcomeMessage(header)) {
    Report(*message, input);
    return TFileOutcome::Failed;
  }
  const q7::TWavFormat format = q7::FormatOf(*FReader);
  const int formatCode = q7::CheckWavFormat(format, q7::MaxMultitrackChannels);
  if (const auto message = q7::FormatCheckMessage(formatCode)) {
    Report(*message, input,
           q7::FormatRefusalDetail(format, formatCode, q7::MaxMultitrackChannels));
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
    q7::PrintMessageF("%s exists, use --force", output.c_str());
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
  settings.Format = FOptions.Format;
  settings.Dither = FOptions.Dither;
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
      q7::PrintMessageF("%s: error: %s", input.c_str(), result.Fault.c_str());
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
    q7::PrintMessageF("%s: warning: %s", input.c_str(), warning.c_str());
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

struct TMeasuredLevel {
  std::optional<int> Tenths;  // nothing: not usable, and a message said why
  bool Interrupted = false;
};

// The reference level of an input from its tone, reported as --measure
// reports it; a level is only given when -l auto may decode with it.
TMeasuredLevel MeasureLevel(const std::string& input, const TCliOptions& options,
                            const q7::TSignalWatch& signals, std::FILE* report) {
  const q7::TMeasureResult r = q7::MeasureFile(
      input, {options.MeasureChannel, [&signals] { return signals.Pending() != 0; }});
  if (r.Interrupted) return {std::nullopt, true};
  if (r.Error) {
    if (r.Detail.empty())
      ReportInput(*r.Error, input);
    else
      Report(*r.Error, input, r.Detail);
    return {};
  }
  if (r.NoSuchChannel) {
    q7::PrintMessageF("%s: --measure-channel %u: the file has %u channel%s", input.c_str(),
                      options.MeasureChannel, r.Channels, r.Channels == 1 ? "" : "s");
    return {};
  }
  if (!r.Tone) {
    const bool pickOne = r.Miss.Kind == q7::TToneMissKind::NotInAll && options.MeasureChannel == 0;
    q7::PrintMessageF("%s: no steady tone found in the first five minutes: %s%s", input.c_str(),
                      q7::ToneMissText(r.Miss).c_str(),
                      pickOne ? " (--measure-channel N measures one channel)" : "");
    return {};
  }
  if (report != nullptr) std::fprintf(report, "%s\n", q7::ToneReportLine(input, *r.Tone).c_str());
  if (r.Tone->ChannelsDiffer()) {
    q7::PrintMessageF(
        "%s: the channels' tones differ by more than %.1f dB; -l auto takes no level unless "
        "--measure-channel N picks the channel",
        input.c_str(), q7::kChannelMismatchDb);
    return {};
  }
  if (!r.Tone->InRange()) {
    q7::PrintMessageF(
        "%s: reference level %.1f dB is outside %.1f to %.1f dB; -l auto cannot decode with it",
        input.c_str(), r.Tone->LevelDb, q7::kLevelMinDb, q7::kLevelMaxDb);
    return {};
  }
  return {static_cast<int>(std::lround(r.Tone->LevelDb * 10.0))};
}

int MeasureInputs(const TCliOptions& options, const q7::TSignalWatch& signals) {
  int rc = ExitOk;
  for (std::size_t i = 0; i < options.Inputs.size(); ++i) {
    const TMeasuredLevel level = signals.Pending() != 0
                                     ? TMeasuredLevel{std::nullopt, true}
                                     : MeasureLevel(options.Inputs[i], options, signals, stdout);
    if (level.Interrupted) {
      ReportNotDone({options.Inputs.begin() + static_cast<long>(i), options.Inputs.end()},
                    "measured");
      return ExitBySignal + signals.Pending();
    }
    if (!level.Tenths) rc = ExitFailed;
  }
  return rc;
}

// One planned file of a batch, with its share of the threads.
TFileOutcome DecodePlanned(const q7::TPlannedFile& file, const TCliOptions& options,
                           const q7::TSignalWatch& signals, const bool liveProgress,
                           const unsigned threads) {
  if (signals.Pending() != 0) return TFileOutcome::Interrupted;
  TFileSettings settings{options.LevelTenths, threads};
  if (options.AutoLevel) {
    const TMeasuredLevel level =
        MeasureLevel(file.Input, options, signals, options.Quiet ? nullptr : stderr);
    if (level.Interrupted) return TFileOutcome::Interrupted;
    if (!level.Tenths) return TFileOutcome::Failed;
    settings.LevelTenths = *level.Tenths;
  }
  TDecoderCli cli(options, signals, liveProgress);
  return cli.DecodeInput(file.Input, file.Output, settings);
}

}  // namespace

int main(int argc, char** argv) {
  const std::array<bool, 3> closedStreams = q7::OccupyClosedStandardStreams();
  const q7::TSignalWatch signals;
  TCliOptions options;
  if (const auto rc = q7::ParseCommandLine(argc, argv, options)) return *rc;
  if (options.Measure) return MeasureInputs(options, signals);
  const unsigned jobs =
      options.Jobs != 0 ? options.Jobs : std::max(1U, std::thread::hardware_concurrency());

  if (options.Output == StdoutPath) {
    if (closedStreams[STDOUT_FILENO]) {
      Report(q7::TMessageId::CannotCreate, StdoutPath, "standard output is closed");
      return ExitFailed;
    }
    // Samples on a terminal are of no use to anyone and can upset it.
    if (::isatty(STDOUT_FILENO) == 1) {
      Report(q7::TMessageId::CannotCreate, StdoutPath,
             "standard output is a terminal; redirect it to a file or a pipe");
      return ExitFailed;
    }
    TFileSettings file{options.LevelTenths, std::min(jobs, q7::MaxDecodeThreads)};
    if (options.AutoLevel) {
      const TMeasuredLevel level =
          MeasureLevel(options.Inputs.front(), options, signals, options.Quiet ? nullptr : stderr);
      if (level.Interrupted) return ExitBySignal + signals.Pending();
      if (!level.Tenths) return ExitFailed;
      file.LevelTenths = *level.Tenths;
    }
    TDecoderCli cli(options, signals, true);
    switch (cli.DecodeToStdout(options.Inputs.front(), file)) {
      case TFileOutcome::Decoded:
        return ExitOk;
      case TFileOutcome::NotStarted:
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
  std::vector<std::string> outputs;
  for (const q7::TPlannedFile& file : batch) outputs.push_back(file.Output);
  std::fputs(q7::StaleTempsReportFor(outputs, std::time(nullptr)).c_str(), stderr);
  std::vector<TFileOutcome> outcomes(batch.size(), TFileOutcome::NotStarted);
  // A progress line can only be redrawn while one file runs.
  const bool liveProgress = std::min<std::size_t>(jobs, batch.size()) <= 1;
  q7::RunBatch(batch.size(), jobs, q7::MaxDecodeThreads,
               [&](const std::size_t i, const unsigned threads) {
                 outcomes[i] = DecodePlanned(batch[i], options, signals, liveProgress, threads);
                 return outcomes[i] != TFileOutcome::Interrupted;
               });
  // The worst outcome of all files.
  if (std::find(outcomes.begin(), outcomes.end(), TFileOutcome::Interrupted) != outcomes.end()) {
    std::vector<std::string> notDecoded;
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (outcomes[i] == TFileOutcome::Interrupted || outcomes[i] == TFileOutcome::NotStarted)
        notDecoded.push_back(batch[i].Input);
    ReportNotDone(notDecoded, "decoded");
    return ExitBySignal + signals.Pending();
  }
  for (const TFileOutcome outcome : outcomes)
    if (outcome == TFileOutcome::Failed) rc = ExitFailed;
  return rc;
}
