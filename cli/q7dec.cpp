// q7dec: decodes WAV files from the command line exactly as one run of the
// window would, one fresh decoder per input, several inputs at once. It
// never loses data: outputs are settled before any decoding, each output is
// written beside its target and renamed over it only when complete, and a
// signal removes what is unfinished.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "ClipWarning.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "DecodeFile.h"
#include "FormatRefusal.h"
#include "platform/InputReason.h"
#include "DecodeRecord.h"
#include "DecodeTally.h"
#include "DoneProof.h"
#include "FileDigests.h"
#include "InputList.h"
#include "KernelChoice.h"
#include "BlindFile.h"
#include "MeasureFile.h"
#include "Messages.h"
#include "Options.h"
#include "OutputFormat.h"
#include "Overview.h"
#include "OverviewPicture.h"
#include "OverviewPlan.h"
#include "platform/OutputTarget.h"
#include "Progress.h"
#include "Q7calc.h"
#include "platform/QuotedName.h"
#include "Report.h"
#include "ReportIndex.h"
#include "platform/SignalWatch.h"
#include "StaleTemps.h"
#include "platform/System.h"
#include "TempOutput.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFormat.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Shell convention for a run ended by a signal.
constexpr int kExitBySignal = 128;

// The output path that means standard output.
const std::string StdoutPath = "-";

using q7::TCliOptions;

// What one input's decode may differ in from the others'.
struct TFileSettings {
  int LevelTenths = -100;
  unsigned Threads = 1;  // the decode's share of -j
  std::string Overview;  // where its picture goes; empty for none
  bool Replace = false;  // an output proven not to be this decode may be replaced
};

enum class TFileOutcome { NotStarted, Decoded, Failed, Interrupted };

// Names in messages are quoted where the shell would need it: "Cannot open: 'a b.wav'".
std::string Q(const std::string& path) { return q7::QuotedName(path); }

// The message with the reason behind it: "Cannot create: out.wav: No space left on device".
void Report(const q7::TMessageId id, const std::string& path, const std::string& reason) {
  q7::PrintMessage(std::string(q7::MessageText(id)) + Q(path) + ": " + reason);
}

// After an interrupt: the inputs whose outputs were not written.
void ReportNotDone(const std::vector<std::string>& inputs, const char* what) {
  for (const std::string& input : inputs)
    q7::PrintMessageF("%s: not %s (interrupted)", Q(input).c_str(), what);
}

// The picture where the path leads (a symlink to its target); empty on
// success, else why not.
// The caption names the input as given and the level it was decoded at.
std::string WriteOverview(const std::string& path, const q7::TOverview& overview,
                          const std::string& input, const double levelDb) {
  const q7::TTargetResult target = q7::ResolveOutputTarget(path);
  if (!target.Target) return target.Reason;
  q7::TOverviewStyle style;
  style.Caption = q7::OverviewCaption(overview, input, levelDb);
  return q7::WritePng(target.Target->Path, q7::DrawOverview(overview, overview.Columns,
                                                            q7::kDefaultOverviewHeight, style));
}

class TDecoderCli {
 public:
  // liveProgress: the progress line may be drawn (one file at a time).
  // record, when given, learns what the decode did; tally: with digests and bands.
  TDecoderCli(const TCliOptions& options, const q7::TSignalWatch& signals, const bool liveProgress,
              q7::TDecodeRecord* const record = nullptr, const bool tally = false)
      : FOptions(options),
        FSignals(signals),
        FLiveProgress(liveProgress),
        FRecord(record),
        FTally(tally),
        FReader(std::make_unique<q7::TWavFileIn>()),
        FWriter(std::make_unique<q7::TWavFileOut>()) {
    FReader->StopHeaderWalk = [this] { return FSignals.Pending() != 0; };
  }

  TFileOutcome DecodeInput(const std::string& input, const std::string& output,
                           const TFileSettings& file);
  TFileOutcome DecodeToStdout(const std::string& input, const TFileSettings& file);
  // Decodes and writes nothing: what a record learns, for --verify.
  TFileOutcome DecodeToNowhere(const std::string& input, const TFileSettings& file);

 private:
  // The messages of this file, kept as the record's error too.
  void Report(q7::TMessageId id, const std::string& path) {
    Say(std::string(q7::MessageText(id)) + Q(path));
  }
  void Report(q7::TMessageId id, const std::string& path, const std::string& reason) {
    Say(std::string(q7::MessageText(id)) + Q(path) + ": " + reason);
  }
  void Say(const std::string& message) {
    q7::PrintMessage(message);
    if (FRecord != nullptr && FRecord->Error.empty()) FRecord->Error = message;
  }

  std::optional<TFileOutcome> OpenInput(const std::string& input);
  bool PrepareOutput(const std::string& output, q7::TTempOutput& temp);
  TFileOutcome Run(const std::string& input, const std::string& output, q7::TTempOutput* temp,
                   const TFileSettings& file);

  const TCliOptions& FOptions;
  const q7::TSignalWatch& FSignals;
  bool FLiveProgress;
  q7::TDecodeRecord* FRecord;
  bool FTally;
  bool FReplace = false;
  std::unique_ptr<q7::TWavFileIn> FReader;
  std::unique_ptr<q7::TWavFileOut> FWriter;
};

// Nothing when the input is ready to decode, else the outcome of this file.
std::optional<TFileOutcome> TDecoderCli::OpenInput(const std::string& input) {
  FReader->Filename = input;
  if (!FReader->OpenFile()) {
    Report(q7::TMessageId::CannotOpen, input, q7::OpenFailureReason(input));
    return TFileOutcome::Failed;
  }
  const int header = FReader->ReadHeader();
  if (header == q7::kHeaderWalkStopped) return TFileOutcome::Interrupted;
  if (const auto message = q7::HeaderOutcomeMessage(header)) {
    Report(*message, input);
    return TFileOutcome::Failed;
  }
  const q7::TWavFormat format = q7::FormatOf(*FReader);
  const int formatCode = q7::CheckWavFormat(format, q7::kMaxMultitrackChannels);
  if (const auto message = q7::FormatCheckMessage(formatCode)) {
    Report(*message, input,
           q7::FormatRefusalDetail(format, formatCode, q7::kMaxMultitrackChannels));
    return TFileOutcome::Failed;
  }
  if (FRecord != nullptr) q7::DescribeInput(*FRecord, *FReader);
  if (FOptions.DebugChannel != 0 && FReader->Channels() != 2) {
    Say(std::string(q7::MessageText(q7::TMessageId::DebugNeedsStereo)) + ": " + Q(input));
    return TFileOutcome::Failed;
  }
  // The overview samples the band gains at block ends: the window's blocks
  // give the window's picture.
  if (FOptions.Overview.empty()) q7::UseLongestBlocks(*FReader);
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
  if (!FOptions.Force && !FReplace && q7::PathExists(output)) {
    Say(Q(output) + " exists, use --force");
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
  q7::TProgress progress(stderr, FLiveProgress && !FOptions.Quiet && q7::IsTerminal(STDERR_FILENO),
                         !FOptions.Quiet, input, FReader->AvailableDataBytes(),
                         std::uint64_t{FReader->SampleRate()} * FReader->BlockAlign());

  std::optional<q7::TDecodeTally> tally;
  if (FRecord != nullptr && FTally) tally.emplace(FReader->Channels());
  q7::TDecodeHooks hooks{[this] { return FSignals.Pending() != 0; },
                         {},
                         [&progress](std::uint64_t bytes) { progress.Update(bytes); },
                         tally ? &*tally : nullptr};
  std::optional<q7::TOverviewBuilder> overview;
  if (!file.Overview.empty()) {
    overview.emplace(q7::OverviewBuilderFor(*FReader, q7::kDefaultOverviewColumns));
    hooks.Decoded = [&overview](const q7::TDecodedBlock& block) { overview->AddDecoded(block); };
  }
  const auto started = std::chrono::steady_clock::now();
  const q7::TDecodeResult result = q7::DecodeFile(*FReader, *FWriter, decoder, settings, hooks);
  if (FRecord != nullptr) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    FRecord->Kernel = q7::KernelName(decoder.Kernel());
    FRecord->LevelDb = settings.LevelDb;
    FRecord->OutputSampleFormat = q7::WrittenFormat(FOptions.Format, FRecord->SampleFormat);
    FRecord->Dither = FOptions.Dither;
    q7::DescribeRun(*FRecord, result, tally ? &*tally : nullptr, FReader->BlockAlign(),
                    took.count());
  }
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
      Say(std::string(q7::MessageText(q7::TMessageId::ProcessedCountMismatch)) + ": " + Q(input));
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::WriteFailed:
      progress.Cancel();
      Report(q7::TMessageId::CannotCreate, output, std::strerror(result.Error));
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::Fault:
      progress.Cancel();
      Say(Q(input) + ": error: " + result.Fault);
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::Done:
      break;
  }
  // What the record says of the output is read back from the file that takes its name.
  if (syncError == 0 && temp != nullptr && FRecord != nullptr && FTally) {
    FRecord->OutputFile = q7::DigestWavFile(temp->Path());
    if (!FRecord->OutputFile->Error.empty()) {
      progress.Cancel();
      Report(q7::TMessageId::CannotCreate, output, "read back, it " + FRecord->OutputFile->Error);
      FRecord->OutputFile.reset();
      return TFileOutcome::Failed;
    }
  }
  // Only --force, or an output proven not to be this decode, is replaced.
  const int commitError = syncError != 0 ? syncError
                          : temp != nullptr ? temp->Commit(FOptions.Force || FReplace)
                                            : 0;
  if (commitError != 0) {
    progress.Cancel();
    Report(q7::TMessageId::CannotCreate, output, std::strerror(commitError));
    return TFileOutcome::Failed;
  }
  progress.Finish(result.BytesRead);
  if (FRecord != nullptr && temp != nullptr) {
    FRecord->OutputForm = FWriter->IsRf64() ? "RF64" : "RIFF";
    FRecord->OutputBytes = q7::FileSizeAt(output);
  }
  for (const std::string& warning : q7::DecodeWarnings(result))
    q7::PrintMessageF("%s: warning: %s", Q(input).c_str(), warning.c_str());
  if (const std::string clipped = q7::ClipWarning(result.Clipped, FReader->SampleRate());
      !clipped.empty() && !FOptions.Quiet)
    q7::PrintMessageF("%s: warning: %s; a float output (--format f32) keeps them", Q(input).c_str(),
                      clipped.c_str());
  if (overview) {
    overview->Finish();
    if (const std::string error =
            WriteOverview(file.Overview, overview->Overview(), input, settings.LevelDb);
        !error.empty()) {
      Report(q7::TMessageId::CannotCreate, file.Overview, error);
      return TFileOutcome::Failed;
    }
  }
  return TFileOutcome::Decoded;
}

TFileOutcome TDecoderCli::DecodeInput(const std::string& input, const std::string& output,
                                      const TFileSettings& file) {
  q7::TTempOutput temp;
  FReplace = file.Replace;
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
    const auto inputId = FReader->FileId();
    if (inputId && q7::FileIdOfDescriptor(STDOUT_FILENO) == inputId) {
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

TFileOutcome TDecoderCli::DecodeToNowhere(const std::string& input, const TFileSettings& file) {
  std::optional<TFileOutcome> outcome = OpenInput(input);
  if (!outcome) {
    const std::string nowhere = q7::NullDevicePath();
    const int fd = q7::OpenNullDevice();
    if (fd < 0 || !FWriter->AttachStream(fd)) {
      Report(q7::TMessageId::CannotCreate, nowhere, std::strerror(fd < 0 ? errno : EBADF));
      outcome = TFileOutcome::Failed;
    } else {
      outcome = Run(input, nowhere, nullptr, file);
    }
    FWriter->CloseFile();
    if (fd >= 0) q7::CloseDescriptor(fd);
  }
  FWriter->CloseFile();
  FReader->CloseFile();
  return *outcome;
}

struct TMeasuredLevel {
  std::optional<int> Tenths;  // nothing: not usable, and a message said why
  bool Interrupted = false;
};

// Why an input could not be read for measuring: the message, the quoted
// name and the detail (or, for an input that would not open, the system's
// reason).
std::string ReadFailure(const std::string& input, const q7::TMessageId error, const std::string& detail) {
  std::string message = std::string(q7::MessageText(error)) + Q(input);
  if (!detail.empty())
    message += ": " + detail;
  else if (error == q7::TMessageId::CannotOpen)
    message += ": " + q7::OpenFailureReason(input);
  return message;
}

// A measuring message, kept as the record's error when there is one.
void SayMeasured(const std::string& message, q7::TDecodeRecord* const record) {
  q7::PrintMessage(message);
  if (record != nullptr && record->Error.empty()) record->Error = message;
}

// The reference level of an input from its tone, reported as --measure
// reports it; a level is only given when -l auto may decode with it. A
// record, when given, keeps the tone and why it was refused.
TMeasuredLevel MeasureLevel(const std::string& input, const TCliOptions& options,
                            const q7::TSignalWatch& signals, std::FILE* report,
                            q7::TDecodeRecord* const record = nullptr) {
  const q7::TMeasureResult r = q7::MeasureFile(
      input, {options.MeasureChannel, [&signals] { return signals.Pending() != 0; }});
  if (r.Interrupted) return {std::nullopt, true};
  if (r.Error) {
    SayMeasured(ReadFailure(input, *r.Error, r.Detail), record);
    return {};
  }
  if (r.NoSuchChannel) {
    SayMeasured(Q(input) + ": --measure-channel " + std::to_string(options.MeasureChannel) +
                    ": the file has " + std::to_string(r.Channels) + " channel" +
                    (r.Channels == 1 ? "" : "s"),
                record);
    return {};
  }
  if (!r.Tone) {
    const bool pickOne = r.Miss.Kind == q7::TToneMissKind::NotInAll && options.MeasureChannel == 0;
    SayMeasured(Q(input) + ": no steady tone found in the first five minutes: " +
                    q7::ToneMissText(r.Miss) +
                    (pickOne ? " (--measure-channel N measures one channel)" : ""),
                record);
    return {};
  }
  if (report != nullptr) std::fprintf(report, "%s\n", q7::ToneReportLine(input, *r.Tone).c_str());
  if (record != nullptr) q7::KeepTone(*record, *r.Tone);
  char text[160];
  if (r.Tone->ChannelsDiffer()) {
    std::snprintf(text, sizeof text,
                  ": the channels' tones differ by more than %.1f dB; -l auto takes no level "
                  "unless --measure-channel N picks the channel",
                  q7::kChannelMismatchDb);
    SayMeasured(input + text, record);
    return {};
  }
  if (!r.Tone->InRange()) {
    std::snprintf(text, sizeof text,
                  ": reference level %.1f dB is outside %.1f to %.1f dB; -l auto cannot decode "
                  "with it",
                  r.Tone->LevelDb, q7::kLevelMinDb, q7::kLevelMaxDb);
    SayMeasured(input + text, record);
    return {};
  }
  return {static_cast<int>(std::lround(r.Tone->LevelDb * 10.0))};
}

// The reference level of an input estimated from its programme (-l blind,
// --measure --blind), reported with its confidence; a refusal says why.
TMeasuredLevel EstimateLevel(const std::string& input, const q7::TSignalWatch& signals,
                             std::FILE* report, q7::TDecodeRecord* const record = nullptr) {
  const q7::TBlindFileResult r =
      q7::EstimateFileLevel(input, [&signals] { return signals.Pending() != 0; });
  if (r.Interrupted) return {std::nullopt, true};
  if (r.Error) {
    SayMeasured(ReadFailure(input, *r.Error, r.Detail), record);
    return {};
  }
  if (!r.Blind.Estimate) {
    SayMeasured(Q(input) + ": no level estimated from the programme: " +
                    q7::BlindMissText(r.Blind.Miss),
                record);
    return {};
  }
  if (report != nullptr)
    std::fprintf(report, "%s: %s\n", input.c_str(), q7::BlindSummary(*r.Blind.Estimate).c_str());
  if (record != nullptr) q7::KeepBlind(*record, *r.Blind.Estimate);
  return {static_cast<int>(std::lround(r.Blind.Estimate->LevelDb * 10.0))};
}

// The level of an input as -l auto or -l blind takes it.
TMeasuredLevel LevelFromInput(const std::string& input, const TCliOptions& options,
                              const q7::TSignalWatch& signals, std::FILE* report,
                              q7::TDecodeRecord* const record) {
  return options.BlindLevel ? EstimateLevel(input, signals, report, record)
                            : MeasureLevel(input, options, signals, report, record);
}

int MeasureInputs(const TCliOptions& options, const q7::TSignalWatch& signals) {
  int rc = kExitOk;
  for (std::size_t i = 0; i < options.Inputs.size(); ++i) {
    const TMeasuredLevel level = signals.Pending() != 0
                                     ? TMeasuredLevel{std::nullopt, true}
                                     : options.Blind
                                           ? EstimateLevel(options.Inputs[i], signals, stdout)
                                           : MeasureLevel(options.Inputs[i], options, signals, stdout);
    if (level.Interrupted) {
      ReportNotDone({options.Inputs.begin() + static_cast<long>(i), options.Inputs.end()},
                    "measured");
      return kExitBySignal + signals.Pending();
    }
    if (!level.Tenths) rc = kExitFailed;
  }
  return rc;
}

// What every record of one run shares.
struct TRun {
  std::string Id = q7::NewRunId();
  std::string WorkingFolder = q7::WorkingFolder();
};

// What a record starts with before anything is tried.
q7::TDecodeRecord NewRecord(const std::string& input, const std::string& output,
                            const TCliOptions& options, const TRun& run) {
  q7::TDecodeRecord record;
  record.InputPath = input;
  record.OutputPath = output;
  record.InputAbsolute = q7::AbsolutePath(input);
  record.OutputAbsolute = output == StdoutPath ? std::string{} : q7::AbsolutePath(output);
  record.WorkingFolder = run.WorkingFolder;
  record.RunId = run.Id;
  record.LevelDb = options.LevelTenths / 10.0;
  record.LevelSource = options.LevelGiven ? q7::TLevelSource::Given : q7::TLevelSource::Default;
  record.DebugChannel = options.DebugChannel;
  record.Dither = options.Dither;
  record.Version = q7::ProgramVersion();
  return record;
}

// Status and exit status of a file from its outcome; a skip, a verification
// and a mismatch are already set.
void Conclude(q7::TDecodeRecord& record, const TFileOutcome outcome, const int signal) {
  if (outcome == TFileOutcome::Interrupted) {
    record.Status = q7::TFileStatus::Interrupted;
    record.ExitStatus = kExitBySignal + signal;
    if (record.Error.empty()) record.Error = "interrupted";
    return;
  }
  if (record.Status == q7::TFileStatus::Mismatch) {
    record.ExitStatus = kExitFailed;
    return;
  }
  if (outcome == TFileOutcome::Failed) {
    record.Status = q7::TFileStatus::Failed;
    record.ExitStatus = kExitFailed;
    return;
  }
  if (record.Status != q7::TFileStatus::Skipped && record.Status != q7::TFileStatus::Verified)
    record.Status = q7::TFileStatus::Decoded;
  record.ExitStatus = kExitOk;
}

// The record of a decode that a --verify of path stands on: path is the
// input, or the output itself; a moved archive is found by the input's audio.
// The output to check is set in output, the input to decode again in input.
const nlohmann::json* FindVerified(const q7::TPlannedFile& file, const q7::TReportIndex& index,
                                   std::string& input, std::string& output) {
  input = file.Input;
  output = file.Output;
  if (const nlohmann::json* record = index.ByOutput(file.Output)) return record;
  if (const nlohmann::json* record = index.ByOutput(file.Input)) {
    output = file.Input;
    input = q7::RecordedAbsolutePath(record->at("input"));
    return record;
  }
  const nlohmann::json* record = index.ByInput(file.Input);
  if (record == nullptr)
    if (const std::optional<std::string> audio = q7::AudioDataSha256(file.Input))
      record = index.ByInputAudio(*audio);
  if (record != nullptr) {
    const std::string recorded = q7::RecordedAbsolutePath(record->at("output"));
    if (!q7::PathExists(file.Output) && q7::PathExists(recorded)) output = recorded;
  }
  return record;
}

// --verify: the stored output checked whole against its record (header,
// metadata and audio), and the input decoded again with the recorded level,
// format, dither and band, its audio and the decode's compared with the
// record's.
TFileOutcome VerifyPlanned(const q7::TPlannedFile& file, const TCliOptions& options,
                           const q7::TSignalWatch& signals, const bool liveProgress,
                           const unsigned threads, const q7::TReportIndex& index,
                           q7::TDecodeRecord& record) {
  std::string input, output;
  const nlohmann::json* found = FindVerified(file, index, input, output);
  if (found == nullptr) {
    record.Error = "q7dec: " + Q(file.Input) + ": no record of its decode in the report";
    std::fprintf(stderr, "%s\n", record.Error.c_str());
    return TFileOutcome::Failed;
  }
  record.InputPath = input;
  record.OutputPath = output;
  record.InputAbsolute = q7::AbsolutePath(input);
  record.OutputAbsolute = q7::AbsolutePath(output);
  const nlohmann::json& in = found->at("input");
  const nlohmann::json& out = found->at("output");
  const double levelDb = found->at("level").value("db", q7::kLevelDefaultDb);
  const std::string band = q7::TextField(*found, "debug_band");
  const std::optional<q7::TSampleFormat> format =
      q7::FormatWriting(q7::TextField(out, "sample_format"), q7::TextField(in, "sample_format"));
  std::vector<std::string> differences;

  // The stored output, bit rot and edits included.
  record.OutputBytes = q7::FileSizeAt(output);
  const q7::TFileDigests stored = q7::DigestWavFile(output);
  if (!stored.Error.empty()) {
    differences.push_back("the output cannot be read: it " + stored.Error);
  } else if (!q7::TextField(out, "file_sha256").empty()) {
    if (const std::string d = q7::DigestDifference(q7::RecordedDigests(out), stored); !d.empty())
      differences.push_back("the output's " + d);
  } else if (q7::AudioDataSha256(output) != q7::TextField(out, "audio_sha256")) {
    differences.push_back("the output's data chunk differs");
  }

  TCliOptions recorded = options;
  recorded.DebugChannel = band.empty() ? 0 : q7::ParseDebugBand(band).value_or(0);
  recorded.Format = format.value_or(q7::TSampleFormat::Same);
  recorded.Dither = out.value("dither", false);
  record.DebugChannel = recorded.DebugChannel;
  record.LevelDb = levelDb;
  record.LevelSource = q7::TLevelSource::Given;
  if (!format) {
    differences.push_back("the record's output format " + q7::TextField(out, "sample_format") +
                          " is not one this version writes");
  } else {
    TDecoderCli cli(recorded, signals, liveProgress, &record, true);
    const TFileOutcome outcome = cli.DecodeToNowhere(
        input, TFileSettings{static_cast<int>(std::lround(levelDb * 10.0)), threads, {}});
    if (outcome != TFileOutcome::Decoded) return outcome;
    if (record.InputAudioSha256 != q7::TextField(in, "audio_sha256"))
      differences.push_back("the input's audio differs from the record's");
    else if (record.OutputAudioSha256 != q7::TextField(out, "audio_sha256"))
      differences.push_back("decoding the input again gives other audio than the record's");
  }
  if (differences.empty()) {
    record.Status = q7::TFileStatus::Verified;
    if (!options.Quiet) std::fprintf(stderr, "%s: verified\n", Q(output).c_str());
    return TFileOutcome::Decoded;
  }
  record.Status = q7::TFileStatus::Mismatch;
  record.Error = "q7dec: " + Q(output) + ": MISMATCH:";
  for (std::size_t i = 0; i < differences.size(); ++i)
    record.Error += (i == 0 ? " " : "; ") + differences[i];
  std::fprintf(stderr, "%s\n", record.Error.c_str());
  return TFileOutcome::Failed;
}

// One planned file of a batch, with its share of the threads.
TFileOutcome DecodeRecorded(const q7::TPlannedFile& file, const std::string& overview,
                            const TCliOptions& options, const q7::TSignalWatch& signals,
                            const bool liveProgress, const unsigned threads,
                            const q7::TReportSink* sink, const q7::TReportIndex* index,
                            q7::TDecodeRecord& record) {
  if (signals.Pending() != 0) return TFileOutcome::Interrupted;
  record.InputBytes = q7::FileSizeAt(file.Input);
  if (options.Verify && index != nullptr)
    return VerifyPlanned(file, options, signals, liveProgress, threads, *index, record);
  TFileSettings settings{options.LevelTenths, threads, overview};
  if (options.SkipExisting && q7::PathExists(file.Output)) {
    const q7::TDecodeAsked asked{
        options.AutoLevel || options.BlindLevel ? std::nullopt : std::optional<int>(options.LevelTenths),
        options.Format, options.Dither, options.DebugChannel};
    const q7::TDoneProof proof = q7::ProveDone(file.Input, file.Output, asked, index);
    switch (proof.Verdict) {
      case q7::TDoneVerdict::Done:
        record.Status = q7::TFileStatus::Skipped;
        record.OutputBytes = q7::FileSizeAt(file.Output);
        if (!options.Quiet) std::fprintf(stderr, "%s exists, skipped\n", Q(file.Output).c_str());
        return TFileOutcome::Decoded;
      case q7::TDoneVerdict::Clash:
        record.Error = "q7dec: " + Q(file.Output) + ": exists and is kept: " + proof.Why +
                       " (--force replaces it)";
        std::fprintf(stderr, "%s\n", record.Error.c_str());
        return TFileOutcome::Failed;
      case q7::TDoneVerdict::Redo:
        q7::PrintMessageF("%s: warning: decoding again: %s", Q(file.Output).c_str(),
                          proof.Why.c_str());
        record.Warnings.push_back({q7::kWarningOther, "decoded again: " + proof.Why});
        settings.Replace = true;
        break;
    }
  }
  if (options.AutoLevel || options.BlindLevel) {
    const TMeasuredLevel level =
        LevelFromInput(file.Input, options, signals, options.Quiet ? nullptr : stderr, &record);
    if (level.Interrupted) return TFileOutcome::Interrupted;
    if (!level.Tenths) return TFileOutcome::Failed;
    settings.LevelTenths = *level.Tenths;
  }
  std::vector<q7::TRecordWarning> early = std::move(record.Warnings);
  TDecoderCli cli(options, signals, liveProgress, &record, sink != nullptr);
  const TFileOutcome outcome = cli.DecodeInput(file.Input, file.Output, settings);
  record.Warnings.insert(record.Warnings.begin(), early.begin(), early.end());
  return outcome;
}

// The file's record written to the report; false (and a message) when that failed.
bool WriteRecord(const q7::TReportSink& sink, const std::string& output, q7::TDecodeRecord& record) {
  q7::Stamp(record);
  const std::string error = sink.Write(output, q7::RecordJson(record));
  if (error.empty()) return true;
  Report(q7::TMessageId::CannotCreate,
         (sink.IsFolder() ? sink.FileFor(output) : std::string("report")), error);
  return false;
}

TFileOutcome DecodePlanned(const q7::TPlannedFile& file, const std::string& overview,
                           const TCliOptions& options, const q7::TSignalWatch& signals,
                           const bool liveProgress, const unsigned threads,
                           const q7::TReportSink* sink, const q7::TReportIndex* index,
                           q7::TDecodeRecord& record) {
  TFileOutcome outcome = TFileOutcome::Failed;
  // Whatever goes wrong inside one file ends that file, never the batch.
  try {
    outcome = DecodeRecorded(file, overview, options, signals, liveProgress, threads, sink, index,
                             record);
  } catch (const std::exception& e) {
    record.Error = "q7dec: " + Q(file.Input) + ": internal error: " + e.what();
    q7::PrintMessage(Q(file.Input) + ": internal error: " + e.what());
  } catch (...) {
    record.Error = "q7dec: " + Q(file.Input) + ": internal error";
    q7::PrintMessage(Q(file.Input) + ": internal error");
  }
  Conclude(record, outcome, signals.Pending());
  // A verification leaves the reports as the decodes wrote them.
  if (sink != nullptr && !options.Verify && !WriteRecord(*sink, file.Output, record) &&
      outcome == TFileOutcome::Decoded)
    outcome = TFileOutcome::Failed;
  return outcome;
}

int Run(int argc, char** argv, const q7::TSignalWatch& signals) {
  const std::array<bool, 3> closedStreams = q7::OccupyClosedStandardStreams();
  q7::UseBinaryStandardStreams();
  const auto started = std::chrono::steady_clock::now();
  TCliOptions options;
  q7::TArguments arguments(argc, argv);
  if (const auto rc = q7::ParseCommandLine(arguments.Count(), arguments.Values(), options))
    return *rc;
  if (options.Measure) return MeasureInputs(options, signals);
  if (options.Inputs.empty()) return kExitOk;  // an empty --files-from list
  // Once for the run, though each file's decoder starts with the same choice.
  if (const std::string w = q7::KernelChoiceWarning(q7::StartupKernel()); !w.empty())
    q7::PrintMessage(w);
  const unsigned jobs =
      options.Jobs != 0 ? options.Jobs : std::max(1U, std::thread::hardware_concurrency());

  if (options.Output == StdoutPath) {
    if (closedStreams[STDOUT_FILENO]) {
      Report(q7::TMessageId::CannotCreate, StdoutPath, "standard output is closed");
      return kExitFailed;
    }
    // Samples on a terminal are of no use to anyone and can upset it.
    if (q7::IsTerminal(STDOUT_FILENO)) {
      Report(q7::TMessageId::CannotCreate, StdoutPath,
             "standard output is a terminal; redirect it to a file or a pipe");
      return kExitFailed;
    }
  }

  if (options.Verify && options.SkipExisting) {
    q7::PrintMessage("--verify checks every file; it cannot be combined with --skip-existing");
    return kExitUsage;
  }
  const TRun run;
  // Refusals first, in the order of the inputs, as they are settled before
  // any decoding. A verification writes nothing: its outputs are the ones
  // to check.
  std::vector<q7::TPlannedFile> planned;
  if (options.Output == StdoutPath) {
    planned.push_back({options.Inputs.front(), StdoutPath, {}});
  } else if (options.Verify) {
    for (const std::string& input : options.Inputs)
      planned.push_back(
          {input, options.Output.empty() ? q7::DefaultOutputPath(input) : options.Output, {}});
  } else {
    planned = q7::PlanBatch(options.Inputs, options.Output);
  }
  // Neither decoded nor failed: a file named again, an output of this program.
  const std::vector<q7::TPlannedFile> leftOut = q7::TakeLeftOut(planned);
  for (const q7::TPlannedFile& file : leftOut)
    if (!file.OwnOutput || !options.Quiet) q7::PrintMessage(q7::LeftOutNote(file));

  std::optional<q7::TReportSink> sink;
  if (!options.Report.empty()) {
    // A slip such as --report *.wav must not append records to a recording.
    if (const std::string refusal = q7::ReportFileRefusal(options.Report, planned);
        !refusal.empty()) {
      q7::PrintMessage("--report " + Q(options.Report) + ": " + refusal);
      return kExitUsage;
    }
    std::string error;
    sink = q7::TReportSink::Open(options.Report, error);
    if (!sink) {
      Report(q7::TMessageId::CannotCreate, options.Report, error);
      return kExitFailed;
    }
    if (sink->IsFolder() && options.Output == StdoutPath) {
      q7::PrintMessage("--report DIR names reports after outputs; use --report FILE with -o -");
      return kExitUsage;
    }
  }
  const q7::TReportSink* const reports = sink ? &*sink : nullptr;
  // The report is read once, whatever the number of files.
  std::optional<q7::TReportIndex> index;
  if (reports != nullptr && (options.Verify || options.SkipExisting)) index.emplace(*reports);
  const q7::TReportIndex* const known = index ? &*index : nullptr;

  if (options.Output == StdoutPath) {
    q7::TDecodeRecord record = NewRecord(options.Inputs.front(), StdoutPath, options, run);
    record.InputBytes = q7::FileSizeAt(record.InputPath);
    TFileSettings file{options.LevelTenths, std::min(jobs, q7::kMaxDecodeThreads),
                       options.Overview};
    std::vector<q7::TPlannedFile> plan{{options.Inputs.front(), StdoutPath, {}}};
    if (!options.Overview.empty() && (q7::PlanOverviews(plan, options.Overview, options.Force),
                                      !plan.front().Refusal.empty())) {
      Report(q7::TMessageId::CannotCreate, StdoutPath, plan.front().Refusal);
      return kExitFailed;
    }
    std::optional<TFileOutcome> outcome;
    if (options.AutoLevel || options.BlindLevel) {
      const TMeasuredLevel level = LevelFromInput(options.Inputs.front(), options, signals,
                                                  options.Quiet ? nullptr : stderr, &record);
      if (level.Interrupted)
        outcome = TFileOutcome::Interrupted;
      else if (!level.Tenths)
        outcome = TFileOutcome::Failed;
      else
        file.LevelTenths = *level.Tenths;
    }
    if (!outcome) {
      std::vector<q7::TRecordWarning> early = std::move(record.Warnings);
      TDecoderCli cli(options, signals, true, &record, reports != nullptr);
      outcome = cli.DecodeToStdout(options.Inputs.front(), file);
      record.Warnings.insert(record.Warnings.begin(), early.begin(), early.end());
    }
    Conclude(record, *outcome, signals.Pending());
    if (reports != nullptr && !WriteRecord(*reports, StdoutPath, record) &&
        outcome == TFileOutcome::Decoded)
      outcome = TFileOutcome::Failed;
    switch (*outcome) {
      case TFileOutcome::Decoded:
        return kExitOk;
      case TFileOutcome::NotStarted:
      case TFileOutcome::Failed:
        return kExitFailed;
      case TFileOutcome::Interrupted:
        return kExitBySignal + signals.Pending();
    }
  }

  int rc = kExitOk;
  if (reports != nullptr && reports->IsFolder()) q7::RefuseSharedReports(planned, *reports);
  const std::vector<std::string> pictures =
      options.Overview.empty() ? std::vector<std::string>(planned.size())
                               : q7::PlanOverviews(planned, options.Overview, options.Force);
  std::vector<q7::TPlannedFile> batch;
  std::vector<std::string> batchPictures;
  std::vector<q7::TDecodeRecord> refused;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    q7::TPlannedFile& file = planned[i];
    if (file.Refusal.empty()) {
      batch.push_back(std::move(file));
      batchPictures.push_back(pictures[i]);
      continue;
    }
    Report(q7::TMessageId::CannotCreate, file.Output, file.Refusal);
    rc = kExitFailed;
    q7::TDecodeRecord& record = refused.emplace_back(NewRecord(file.Input, file.Output, options, run));
    record.Error = std::string(q7::MessageText(q7::TMessageId::CannotCreate)) + Q(file.Output) + ": " +
                   file.Refusal;
    Conclude(record, TFileOutcome::Failed, 0);
    if (reports != nullptr && !options.Verify) WriteRecord(*reports, file.Output, record);
  }
  std::vector<std::string> outputs;
  for (const q7::TPlannedFile& file : batch) outputs.push_back(file.Output);
  std::fputs(q7::StaleTempsReportFor(outputs, std::time(nullptr)).c_str(), stderr);
  std::vector<TFileOutcome> outcomes(batch.size(), TFileOutcome::NotStarted);
  std::vector<q7::TDecodeRecord> records;
  records.reserve(batch.size() + refused.size());
  for (const q7::TPlannedFile& file : batch)
    records.push_back(NewRecord(file.Input, file.Output, options, run));
  // A progress line can only be redrawn while one file runs.
  const bool liveProgress = std::min<std::size_t>(jobs, batch.size()) <= 1;
  q7::RunBatch(batch.size(), jobs, q7::kMaxDecodeThreads,
               [&](const std::size_t i, const unsigned threads) {
                 outcomes[i] = DecodePlanned(batch[i], batchPictures[i], options, signals,
                                             liveProgress, threads, reports, known,
                                             records[i]);
                 return outcomes[i] != TFileOutcome::Interrupted;
               });
  if (index) {
    const std::vector<std::string> damaged = index->Damaged();
    for (const std::string& where : damaged)
      q7::PrintMessage(Q(where) + ": warning: not a record (damaged), left out");
    // A fixity check stands on every record: one it cannot read fails it.
    if (options.Verify && !damaged.empty()) rc = kExitFailed;
  }
  // The worst outcome of all files.
  bool interrupted = false;
  std::vector<std::string> notDecoded;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i] == TFileOutcome::Interrupted || outcomes[i] == TFileOutcome::NotStarted) {
      interrupted = interrupted || outcomes[i] == TFileOutcome::Interrupted;
      notDecoded.push_back(batch[i].Input);
      Conclude(records[i], TFileOutcome::Interrupted, signals.Pending());
    }
    if (outcomes[i] == TFileOutcome::Failed) rc = kExitFailed;
  }
  if (interrupted) {
    ReportNotDone(notDecoded, "decoded");
    rc = kExitBySignal + signals.Pending();
  }
  records.insert(records.end(), refused.begin(), refused.end());
  for (const q7::TPlannedFile& file : leftOut) {
    q7::TDecodeRecord& record = records.emplace_back(NewRecord(file.Input, file.Output, options, run));
    record.Status = q7::TFileStatus::Skipped;
    record.ExitStatus = kExitOk;
    record.Warnings.push_back({q7::kWarningOther, q7::LeftOutNote(file)});
    if (reports != nullptr && !options.Verify) WriteRecord(*reports, file.Output, record);
  }
  if (records.size() > 1) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    q7::TBatchTotals totals = q7::Totals(records, wall.count(), rc);
    totals.RunId = run.Id;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      if (outcomes[i] == TFileOutcome::NotStarted) totals.NotAttempted.push_back(batch[i].Input);
    if (!options.Quiet) q7::PrintMessage(q7::SummaryLine(totals));
    if (reports != nullptr && !options.Verify) {
      const std::string error = reports->WriteSummary(q7::SummaryJson(totals));
      if (!error.empty()) {
        q7::PrintMessage(std::string(q7::MessageText(q7::TMessageId::CannotCreate)) +
                         "summary report: " + error);
        if (rc == kExitOk) rc = kExitFailed;
      }
    }
  }
  for (const TFileOutcome outcome : outcomes)
    if (outcome == TFileOutcome::Failed) rc = kExitFailed;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a signal from now on ends the run the orderly way.
  const q7::TSignalWatch signals;
  // The files of a batch catch their own faults; this is the last net.
  try {
    return Run(argc, argv, signals);
  } catch (const std::exception& e) {
    q7::PrintMessage(std::string("internal error: ") + e.what());
  } catch (...) {
    q7::PrintMessage("internal error");
  }
  return kExitFailed;
}
