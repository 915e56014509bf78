// q7dec: decodes WAV files from the command line exactly as one run of the
// window would, one fresh decoder per input.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "DecodeFile.h"
#include "MeasureFile.h"
#include "Options.h"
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
constexpr int ExitInterrupted = 130;

struct TCliOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  int LevelTenths = -100;
  int DebugChannel = 0;
  bool Force = false;
  bool Quiet = false;
  bool Measure = false;    // --measure: report the reference tones only
  bool AutoLevel = false;  // -l auto: each input's level from its tone
};

enum class TFileOutcome { Decoded, Failed, Interrupted };

void Report(const q7::TMessageId id, const std::string& path) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(q7::MessageText(id).size()),
               q7::MessageText(id).data(), path.c_str());
}

std::string VersionText() {
  return std::to_string(q7::kVersionMajor) + "." + std::to_string(q7::kVersionMinor) + "." +
         std::to_string(q7::kVersionPatch);
}

// The window's proposal; "output.wav" goes beside the input.
std::string OutputPathFor(const std::string& input) {
  std::string name = q7::ProposeOutputName(input);
  const std::size_t slash = input.rfind('/');
  if (name.find('/') == std::string::npos && slash != std::string::npos)
    name = input.substr(0, slash + 1) + name;
  return name;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class TDecoderCli {
 public:
  TDecoderCli(const TCliOptions& options, const q7::TSignalWatch& signals)
      : FOptions(options),
        FSignals(signals),
        FReader(std::make_unique<q7::TWavFileIn>()),
        FWriter(std::make_unique<q7::TWavFileOut>()) {}

  TFileOutcome DecodeInput(const std::string& input, const std::string& output);

 private:
  bool OpenInput(const std::string& input);
  bool PrepareOutput(const std::string& output, q7::TTempOutput& temp);
  TFileOutcome Run(const std::string& input, const std::string& output, q7::TTempOutput& temp);

  const TCliOptions& FOptions;
  const q7::TSignalWatch& FSignals;
  std::unique_ptr<q7::TWavFileIn> FReader;
  std::unique_ptr<q7::TWavFileOut> FWriter;
};

bool TDecoderCli::OpenInput(const std::string& input) {
  FReader->Filename = input;
  if (!FReader->OpenFile()) {
    Report(q7::TMessageId::CannotOpen, input);
    return false;
  }
  if (const auto message = q7::HeaderOutcomeMessage(FReader->ReadHeader())) {
    Report(*message, input);
    return false;
  }
  if (const auto message = q7::FormatCheckMessage(q7::CheckWavFormat(q7::FormatOf(*FReader)))) {
    Report(*message, input);
    return false;
  }
  if (FOptions.DebugChannel != 0 && FReader->Channels() == 1) {
    Report(q7::TMessageId::DebugNeedsStereo, ": " + input);
    return false;
  }
  return true;
}

bool TDecoderCli::PrepareOutput(const std::string& output, q7::TTempOutput& temp) {
  // The input is never written over, whatever path leads to it.
  const auto inputId = FReader->FileId();
  if (!inputId || q7::IsSameFile(*inputId, output)) {
    Report(q7::TMessageId::CannotCreate, output);
    return false;
  }
  if (!FOptions.Force && PathExists(output)) {
    std::fprintf(stderr, "%s exists, use --force\n", output.c_str());
    return false;
  }
  if (!temp.Create(output) || !FWriter->NewFile(temp.Path())) {
    Report(q7::TMessageId::CannotCreate, output);
    return false;
  }
  return true;
}

TFileOutcome TDecoderCli::Run(const std::string& input, const std::string& output,
                              q7::TTempOutput& temp) {
  q7::TQ7Calc decoder;
  const q7::TDecodeSettings settings{FOptions.LevelTenths / 10.0, FOptions.DebugChannel};
  q7::TProgress progress(stderr, !FOptions.Quiet && ::isatty(STDERR_FILENO) == 1, !FOptions.Quiet,
                         input, FReader->Header().DataSize,
                         std::uint64_t{FReader->SampleRate()} * FReader->BlockAlign());

  const q7::TDecodeResult result = q7::DecodeFile(
      *FReader, *FWriter, decoder, settings, [this] { return FSignals.Pending(); },
      [&progress](std::uint64_t bytes) { progress.Update(bytes); });
  const bool synced = FWriter->Sync();
  FWriter->CloseFile();
  FReader->CloseFile();

  switch (result.Status) {
    case q7::TDecodeStatus::Aborted:
      progress.Cancel();
      return TFileOutcome::Interrupted;
    case q7::TDecodeStatus::CountMismatch:
      progress.Cancel();
      Report(q7::TMessageId::ProcessedCountMismatch, ": " + input);
      return TFileOutcome::Failed;
    case q7::TDecodeStatus::Done:
      break;
  }
  if (!result.WriteOk || !synced || !temp.Commit()) {
    progress.Cancel();
    Report(q7::TMessageId::CannotCreate, output);
    return TFileOutcome::Failed;
  }
  progress.Finish(result.BytesRead);
  return TFileOutcome::Decoded;
}

TFileOutcome TDecoderCli::DecodeInput(const std::string& input, const std::string& output) {
  q7::TTempOutput temp;
  TFileOutcome outcome = TFileOutcome::Failed;
  if (OpenInput(input) && PrepareOutput(output, temp)) outcome = Run(input, output, temp);
  FWriter->CloseFile();
  FReader->CloseFile();
  return outcome;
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
      "Each INPUT.wav is written as INPUT_dec.wav unless -o names the output."};
  app.name("q7dec");
  app.set_version_flag("--version", VersionText());

  std::string levelText = "-10.0", debugBand;
  app.add_option("INPUT.wav", options.Inputs, "Input files")->required();
  app.add_option("-o,--output", options.Output, "Output file (one input only)")->type_name("FILE");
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
                 "output (stereo inputs only)")
      ->type_name("A|B|C|D")
      ->check(CLI::Validator(
          [](std::string& s) {
            return q7::ParseDebugBand(s) ? std::string{} : "band must be A, B, C or D";
          },
          "", "BAND"));
  app.add_flag("-f,--force", options.Force, "Replace an existing output file");
  app.add_flag("-q,--quiet", options.Quiet, "No progress and no closing line per file");
  app.add_flag("--measure", options.Measure,
               "Only measure each input's reference tone and print the level it gives");

  try {
    app.parse(argc, argv);
    if (!options.Output.empty() && options.Inputs.size() > 1)
      throw CLI::ValidationError("-o,--output", "only one input allowed with -o");
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? ExitOk : ExitUsage;
  }
  options.AutoLevel = levelText == "auto";
  if (!options.AutoLevel) options.LevelTenths = *q7::ParseLevelTenths(levelText);
  if (!debugBand.empty()) options.DebugChannel = *q7::ParseDebugBand(debugBand);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const q7::TSignalWatch signals;
  TCliOptions options;
  if (const auto rc = ParseCommandLine(argc, argv, options)) return *rc;
  if (options.Measure) return MeasureInputs(options.Inputs);

  TDecoderCli cli(options, signals);
  int rc = ExitOk;
  for (const std::string& input : options.Inputs) {
    if (signals.Pending()) return ExitInterrupted;
    const std::string output = options.Output.empty() ? OutputPathFor(input) : options.Output;
    if (options.AutoLevel) {
      // The decoder reads the level from the options it shares with main.
      const auto level = MeasureLevelTenths(input, options.Quiet ? nullptr : stderr);
      if (!level) {
        rc = ExitFailed;
        continue;
      }
      options.LevelTenths = *level;
    }
    switch (cli.DecodeInput(input, output)) {
      case TFileOutcome::Decoded:
        break;
      case TFileOutcome::Failed:
        rc = ExitFailed;
        break;
      case TFileOutcome::Interrupted:
        return ExitInterrupted;
    }
  }
  return rc;
}
