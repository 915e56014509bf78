// q7enc: encodes a WAV file so that q7dec at the same reference level gives
// back the decoder's band-filter response of the original. Same options,
// WAV layer and output safety as q7dec: the output is written to a temporary
// file beside it and takes its name only when complete.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

#include "EncodeFile.h"
#include "platform/InputReason.h"
#include "FormatRefusal.h"
#include "Options.h"
#include "OutputFormat.h"
#include "platform/OutputTarget.h"
#include "platform/QuotedName.h"
#include "ProductRules.h"
#include "platform/SignalWatch.h"
#include "platform/System.h"
#include "TempOutput.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFormat.h"
#include "q7version.h"

namespace {

// Exit codes: 0 for success, 1 for any failure once the options are accepted, and 2 for a bad
// --level or --format value; an abort by signal returns 128 plus the value that Pending reports.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBySignal = 128;

// LevelText and FormatText stay text here and are checked only after CLI11 returns, so a bad value
// gets q7enc's own message and exit 2.
struct TEncOptions {
  std::string Input, Output;
  std::string LevelText = "-10.0";
  std::string FormatText = "f32";
  bool Force = false;
  bool Quiet = false;
};

void Say(const std::string& text) { std::fprintf(stderr, "q7enc: %s\n", text.c_str()); }
std::string Q(const std::string& path) { return q7::QuotedName(path); }

// A reason, when given, is added in parentheses after the quoted path; an empty reason adds
// nothing.
void Report(const q7::TMessageId id, const std::string& path, const std::string& reason = {}) {
  Say(std::string(q7::MessageText(id)) + Q(path) + (reason.empty() ? "" : " (" + reason + ")"));
}

std::string VersionText() {
  return "q7enc (q7 Audio Decoder) " + std::to_string(q7::kVersionMajor) + "." +
         std::to_string(q7::kVersionMinor) + "." + std::to_string(q7::kVersionPatch);
}

// INPUT.wav -> INPUT_enc.wav, as q7dec names its outputs _dec.
std::string DefaultOutput(const std::string& input) {
  // A dot counts as an extension only after the last slash or backslash: "dir.v2/take" becomes
  // "dir.v2/take_enc.wav", while "a/b.wav" becomes "a/b_enc.wav".
  const std::size_t slash = input.find_last_of("/\\");
  const std::size_t dot = input.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? input.substr(0, dot) + "_enc" + input.substr(dot) : input + "_enc.wav";
}

// Steps run in a fixed order: open and check the input, refuse a bad, identical or existing
// output, create the temporary file, encode, then sync and close. The file is committed only after
// a Done status, so an early return never renames anything onto the output path.
int Encode(const TEncOptions& options, const int levelTenths, const q7::TSampleFormat format,
           const q7::TSignalWatch& signals) {
  q7::TWavFileIn reader;
  reader.Filename = options.Input;
  if (!reader.OpenFile()) {
    Report(q7::TMessageId::CannotOpen, options.Input, q7::OpenFailureReason(options.Input));
    return kExitFailed;
  }
  if (const auto message = q7::HeaderOutcomeMessage(reader.ReadHeader())) {
    Report(*message, options.Input);
    return kExitFailed;
  }
  // The encoder has a decoder model per channel: one or two, as the window.
  const q7::TWavFormat wav = q7::FormatOf(reader);
  // The limit of 2 channels goes to both the check and the refusal detail, so the message states
  // the same limit that was applied.
  const int formatCode = q7::CheckWavFormat(wav, 2);
  if (const auto message = q7::FormatCheckMessage(formatCode)) {
    Report(*message, options.Input, q7::FormatRefusalDetail(wav, formatCode, 2));
    return kExitFailed;
  }

  const q7::TTargetResult target = q7::ResolveOutputTarget(options.Output);
  if (!target.Target) {
    Report(q7::TMessageId::CannotCreate, options.Output, target.Reason);
    return kExitFailed;
  }
  const auto inputId = reader.FileId();
  // A missing input id is treated as a clash, because without it the input cannot be shown to
  // differ from the target.
  if (!inputId || q7::IsSameFile(*inputId, target.Target->Path)) {
    Report(q7::TMessageId::CannotCreate, options.Output, "it is the input file");
    return kExitFailed;
  }
  // The path the user named is checked before any temporary file exists; Commit also receives
  // --force.
  if (!options.Force && q7::PathExists(options.Output)) {
    Say(Q(options.Output) + " exists, use --force");
    return kExitFailed;
  }
  q7::TTempOutput temp;
  if (const int error = temp.Create(*target.Target); error != 0) {
    Report(q7::TMessageId::CannotCreate, options.Output, std::strerror(error));
    return kExitFailed;
  }
  q7::TWavFileOut writer;
  if (!writer.NewFile(temp.Path())) {
    Report(q7::TMessageId::CannotCreate, options.Output, std::strerror(errno));
    return kExitFailed;
  }
  q7::UseLongestBlocks(reader);
  // The level stays in integer tenths until this point; for example, -105 becomes -10.5 dB.
  q7::TEncodeSettings settings{levelTenths / 10.0, format};
  const q7::TEncodeResult result =
      q7::EncodeFile(reader, writer, settings, [&signals] { return signals.Pending() != 0; });
  // errno is read right after Sync fails and before CloseFile can change it. It is held until the
  // status is known, so an abort or encode failure is reported instead.
  const int syncError = writer.Sync() ? 0 : errno;
  writer.CloseFile();
  reader.CloseFile();
  switch (result.Status) {
    case q7::TDecodeStatus::Aborted:
      return kExitBySignal + signals.Pending();
    case q7::TDecodeStatus::CountMismatch:
      Say(std::string(q7::MessageText(q7::TMessageId::ProcessedCountMismatch)) + ": " + Q(options.Input));
      return kExitFailed;
    case q7::TDecodeStatus::WriteFailed:
      Report(q7::TMessageId::CannotCreate, options.Output, std::strerror(result.Error));
      return kExitFailed;
    case q7::TDecodeStatus::Fault:
      Say(Q(options.Input) + ": error: " + result.Fault);
      return kExitFailed;
    case q7::TDecodeStatus::Done:
      break;
  }
  // A sync failure wins over committing, so a file whose data may not have reached disk never
  // takes the output name.
  if (const int error = syncError != 0 ? syncError : temp.Commit(options.Force); error != 0) {
    Report(q7::TMessageId::CannotCreate, options.Output, std::strerror(error));
    return kExitFailed;
  }
  // Warnings print even with --quiet, which silences only the summary line.
  if (result.NonFiniteSamples > 0)
    Say(Q(options.Input) + ": warning: " + std::to_string(result.NonFiniteSamples) +
        " non-finite samples (NaN or infinity) replaced by 0");
  if (result.ClippedSamples > 0) {
    char line[120];
    std::snprintf(line, sizeof line, "%llu samples clipped at full scale; --format f32 holds them",
                  static_cast<unsigned long long>(result.ClippedSamples));
    Say(Q(options.Output) + ": warning: " + line);
  }
  if (!options.Quiet) {
    char line[160];
    // Peak is a linear full-scale value: a peak of 0.5 gives about -6.0 dBFS. A zero peak prints
    // -999.0 instead of log10(0).
    std::snprintf(line, sizeof line, "%s: encoded at %.1f dB, peak %+.1f dBFS, %llu of %llu samples left a residual",
                  Q(options.Output).c_str(), levelTenths / 10.0,
                  result.Peak > 0 ? 20 * std::log10(result.Peak) : -999.0,
                  static_cast<unsigned long long>(result.Counts.Unsolved),
                  static_cast<unsigned long long>(result.Counts.Samples));
    Say(line);
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The watch outlives the try block, so Encode's abort check and the exit code both read this one
  // object.
  const q7::TSignalWatch signals;
  try {
    TEncOptions options;
    CLI::App app{"Encodes a WAV file for the q7 four-band decoder: q7dec at the same reference "
                 "level gives back the decoder's band-filter response of the input.",
                 "q7enc"};
    app.add_option("INPUT", options.Input, "WAV file to encode (1 or 2 channels)")
        ->required()
        ->type_name("INPUT.wav");
    app.add_option("-o,--output", options.Output,
                   "write the encoded file to FILE (default: INPUT_enc.wav beside the input)")
        ->type_name("FILE");
    app.add_option("-l,--level", options.LevelText,
                   "reference level in dB, -30.0 to 0.0, one decimal (default -10.0)")
        ->type_name("DB");
    app.add_option("--format", options.FormatText,
                   "sample format of the output: f32 (default), f64, s16, s24, s32 or same "
                   "(integer outputs clip the encoder's overshoot)")
        ->type_name("FORMAT");
    app.add_flag("-f,--force", options.Force, "replace an existing output");
    app.add_flag("-q,--quiet", options.Quiet, "print only warnings and errors");
    app.set_version_flag("-V,--version", VersionText());
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      // app.exit prints the help, the version or the parse error and returns CLI11's exit code for
      // it.
      return app.exit(e);
    }
    // An explicitly empty -o "" also falls back to the derived name.
    if (options.Output.empty()) options.Output = DefaultOutput(options.Input);
    const auto tenths = q7::ParseLevelTenths(options.LevelText);
    if (!tenths) {
      Say("--level " + options.LevelText + ": must be -30.0 to 0.0 dB with at most one decimal");
      return kExitUsage;
    }
    const auto format = q7::SampleFormatFromName(options.FormatText);
    if (!format) {
      Say("--format " + options.FormatText + ": must be same, s16, s24, s32, f32 or f64");
      return kExitUsage;
    }
    return Encode(options, *tenths, *format, signals);
  } catch (const std::exception& e) {
    // Any std::exception escaping parsing or encoding is reported here and ends with exit 1.
    Say(std::string("internal error: ") + e.what());
  }
  return kExitFailed;
}
