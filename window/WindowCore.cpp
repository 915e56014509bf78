/*
 * Holds the window's state between its face and its workers: reader, writer, decoder, level, and
 * the run, measure, overview and listening helpers, which share one event queue that Deliver
 * drains on the face's thread. Choosing an input opens and checks it, then hands it to listening
 * and the overview; choosing an output creates the file and notes it for the commit. StartOrAbort
 * starts a run with both files and the current settings; while FRunCursor holds a value the
 * choices are refused, and the run's end, queued back to the face, clears it. Measuring and
 * estimating set the level only when their outcome still concerns the chosen input.
 */
#include "WindowCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "BandGainMeter.h"
#include "EventQueue.h"
#include "ListenCheckpoints.h"
#include "ListenControl.h"
#include "MeasureTask.h"
#include "OverviewFeed.h"
#include "OverviewPicture.h"
#include "RunTask.h"
#include "WavFormat.h"

namespace q7 {

namespace {

constexpr const char* kClosingWhenDone = "The window closes when the decode is done";

// Start and Abort share a button: a second click this soon after Start is
// taken for a double click, not for Abort.
constexpr std::chrono::milliseconds kAbortGuard{500};

// A path as the file system takes it: UTF-8 names on Windows, bytes as they
// are elsewhere.
std::filesystem::path FsPath(const std::string& Path) {
  return std::filesystem::path(std::u8string(Path.begin(), Path.end()));
}

bool Exists(const std::string& Path) {
  // An error counts as not existing instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(FsPath(Path), ec);
}

}  // namespace

// The tasks each hold the queue, and the overview feed and listening share the checkpoints.
TWindowCore::TWindowCore(TWindowFace& Face)
    : FFace(Face),
      FQueue(std::make_unique<TEventQueue>(Face)),
      FRun(std::make_unique<TRunTask>(*FQueue)),
      FMeasure(std::make_unique<TMeasureTask>(*FQueue)),
      FCheckpoints(std::make_unique<TListenCheckpoints>()),
      FOverview(std::make_unique<TOverviewFeed>(*FQueue, FCheckpoints.get())),
      FListen(std::make_unique<TListenControl>(*FQueue, FCheckpoints.get())) {
  // The level is kept in tenths of a dB; 125 tenths is 12.5 dB.
  FDecoder.SetLevel(FLevelTenths / 10.0);
}

TWindowCore::~TWindowCore() {
  // The workers use the files and the decoder: they end first.
  FRun->Abort();
  // Abort then Join: the decode stops at its next poll and has queued its outcome before the files
  // and decoder go.
  FRun->Join();
  FListen->Stop();
  FOverview->Clear();
  // Destroying the measure task ends its jthread member, which joins.
  FMeasure.reset();
}

void TWindowCore::Deliver() { FQueue->Deliver(); }

// ---------------------------------------------------------------- selection

TInputChoice TWindowCore::ChooseInput(const std::string& Path) {
  TInputChoice choice;
  // During a run nothing changes and the choice comes back not accepted.
  if (Running()) return choice;
  // Listening and the overview let go of the old input before its reader is closed.
  FListen->SetInput({}, 0, 0);
  FOverview->Clear();
  // A different input drops the output; choosing the same path again keeps it.
  if (Path != FInputPath) {
    FInputPath = Path;
    DropOutput();
  }
  FReader.CloseFile();
  FReader.Filename = Path;
  // Each refusal closes the reader, drops the output and returns the message with the path
  // appended.
  const auto refuse = [&](const TMessageId Id) {
    FReader.CloseFile();
    DropOutput();
    choice.Error = std::string(MessageText(Id)) + Path;
    return choice;
  };
  if (!FReader.OpenFile()) return refuse(TMessageId::CannotOpen);
  const int header = FReader.ReadHeader();
  // A header code without a message of its own falls back to the not-a-RIFF one.
  if (header != 0) return refuse(HeaderOutcomeMessage(header).value_or(TMessageId::NoRiffFile));
  const int format = CheckWavFormat(FormatOf(FReader));
  if (format != 0)
    return refuse(FormatCheckMessage(format).value_or(TMessageId::NotSupportedFormat));
  choice.Accepted = true;
  choice.Params = WavParamsText(FormatOf(FReader));
  // Listening gets the length in frames, data bytes over block align: 1764000 bytes in 4-byte
  // frames is 441000 frames; a zero rate or block align leaves listening without input.
  if (FReader.SampleRate() > 0 && FReader.BlockAlign() > 0)
    FListen->SetInput(Path, std::uint64_t{FReader.Header().DataSize} / FReader.BlockAlign(),
                      FReader.SampleRate());
  FOverview->Open(Path, FLevelTenths / 10.0);
  return choice;
}

void TWindowCore::DropInput() {
  if (Running()) return;
  FListen->SetInput({}, 0, 0);
  FOverview->Clear();
  FReader.CloseFile();
  DropOutput();
}

bool TWindowCore::HasInput() const { return FReader.IsOpen(); }

std::string TWindowCore::ProposedOutputName() const { return ProposeOutputName(FInputPath); }

TOutputChoice TWindowCore::ChooseOutput(const std::string& Path, const TConfirm& Confirm) {
  TOutputChoice choice;
  if (Running()) return choice;
  const bool existed = Exists(Path);
  if (existed) {
    const std::u8string name = FsPath(Path).filename().u8string();
    const std::string question = "OK to overwrite " + std::string(name.begin(), name.end()) + " ?";
    // A declined or missing confirmation drops any earlier output and chooses nothing.
    if (!Confirm || !Confirm(question)) {
      DropOutput();
      return choice;
    }
  }
  // Whatever an earlier output selection created goes before the new one.
  DropOutput();
  // Creating the output truncates it: never when it is the file being read.
  const std::optional<TFileId> input = FReader.IsOpen() ? FReader.FileId() : std::nullopt;
  // Compared by file identity, so another path to the input is caught too.
  const bool sameAsInput = input.has_value() && IsSameFile(*input, Path);
  FWriter.Filename = Path;
  if (!sameAsInput && FWriter.NewFile(Path)) {
    // Only a file that did not exist before is noted as created, for DropOutput to remove.
    if (!existed) FCreatedOutput = Path;
    // The commit notes the new file's identity, to tell after the run whether the name still leads
    // to it.
    FCommit.Created(Path);
    FOutputPath = Path;
    choice.Kind = TOutputChoice::TKind::Chosen;
    return choice;
  }
  FWriter.CloseFile();
  choice.Kind = TOutputChoice::TKind::Failed;
  choice.Error = std::string(MessageText(TMessageId::CannotCreate)) + Path;
  return choice;
}

bool TWindowCore::HasOutput() const { return FWriter.IsOpen(); }

void TWindowCore::DropOutput() {
  // During a run the writer belongs to the run's thread and is left alone.
  if (Running()) return;
  if (FWriter.IsOpen()) {
    FWriter.CloseFile();
    std::error_code ec;
    const std::filesystem::path created = FsPath(FCreatedOutput);
    // The file is removed only when this window created it and it is still empty.
    if (!FCreatedOutput.empty() && std::filesystem::exists(created, ec) &&
        std::filesystem::file_size(created, ec) == 0 && !ec)
      std::filesystem::remove(created, ec);
  }
  FCreatedOutput.clear();
  FOutputPath.clear();
}

// ---------------------------------------------------------------- settings

void TWindowCore::SetLevelTenths(const std::int32_t Tenths) {
  // Out-of-range levels are clamped to the allowed range.
  FLevelTenths = std::clamp(Tenths, kLevelMinTenths, kLevelMaxTenths);
  // The run's decoder takes its level from the run's settings.
  if (!Running()) FDecoder.SetLevel(FLevelTenths / 10.0);
  // Listening follows the level at once, even during a run.
  FListen->SetLevel(FLevelTenths / 10.0);
}

// ---------------------------------------------------------------- the run

bool TWindowCore::Running() const { return FRunCursor.has_value(); }

bool TWindowCore::AbortRequested() const { return FRun->AbortRequested(); }

TStartAnswer TWindowCore::StartOrAbort() {
  if (Running()) {
    // Within 500 ms of start, or once an abort has been asked for, a click does nothing.
    if (Now() - FRun->Started() < kAbortGuard || FRun->AbortRequested())
      return TStartAnswer::Ignored;
    FRun->Abort();
    return TStartAnswer::AbortRequested;
  }
  // Start is offered only with both files open; a stray call must not run.
  if (!FReader.IsOpen() || !FWriter.IsOpen()) return TStartAnswer::Ignored;
  // A debug channel needs a stereo input; with a mono one the start is refused with a message.
  if (FReader.Channels() == 1 && FDebugChannel != 0) {
    FFace.ShowMessage(std::string(MessageText(TMessageId::DebugNeedsStereo)));
    return TStartAnswer::Refused;
  }
  FListen->SetRunning(true);
  // From here Running() is true, and the choices, settings of the decoder and closing wait for the
  // run's end.
  FRunCursor = 0.0;

  TDecodeSettings settings;
  settings.LevelDb = FLevelTenths / 10.0;
  settings.DebugChannel = static_cast<std::int32_t>(FDebugChannel);
  settings.PlainFmt = true;
  settings.Format = FFormat;
  // At least one thread, since hardware_concurrency may report 0.
  settings.Threads = std::max(1U, std::thread::hardware_concurrency());
  // Switched before the thread starts, so the feed's run exists when the first block arrives.
  FOverview->BeginRun(FReader, settings.LevelDb);
  FRun->Start({FReader, FWriter, FCommit, FDecoder, settings, FOverview.get(),
               [this](const std::int32_t Count) { return BlockProcessed(Count); },
               [this] { return Now(); },
               [this](const TRunProgress& Progress) {
                 // The cursor follows the fraction the face has taken.
                 FRunCursor = Progress.Fraction;
                 FFace.RunProgressed(Progress);
               },
               [this](TRunOutcome Outcome) {
                 // Ended runs on the run's thread, so the outcome is queued for the face's thread;
                 // Join there returns soon, as Ended is Work's last call.
                 FQueue->Push([this, Outcome = std::move(Outcome)](TWindowFace&) mutable {
                   FRun->Join();
                   // A close asked for during the run travels with the outcome and is reset.
                   Outcome.CloseNow = std::exchange(FCloseRequested, false);
                   RunEnded();
                   FFace.RunFinished(Outcome);
                 });
               }});
  return TStartAnswer::Started;
}

void TWindowCore::RunEnded() {
  // Clearing the cursor ends Running(), so the choices are open again.
  FRunCursor.reset();
  FCreatedOutput.clear();  // it holds the run's output now
  FOutputPath.clear();
  FListen->SetRunning(false);
}

bool TWindowCore::RequestClose() {
  if (Running()) {
    // Deferred: the face learns of it with the run's outcome.
    FCloseRequested = true;
    return false;
  }
  FListen->Stop();
  return true;
}

// ---------------------------------------------------------------- measuring

bool TWindowCore::CanMeasure() const { return HasInput() && !Running() && !FMeasure->Busy(); }

bool TWindowCore::Measuring() const { return FMeasure->Busy(); }

bool TWindowCore::Measure() {
  if (!CanMeasure()) return false;
  // The path measured is captured, to compare with the input chosen when the outcome arrives.
  FMeasure->Start(FInputPath, [this, path = FInputPath](const TMeasureOutcome& Outcome) {
    // A measurement of an input no longer chosen sets nothing.
    TMeasureOutcome o = Outcome;
    if (path != FInputPath) {
      o.LevelTenths.reset();
      o.NoTone = false;
    }
    // A tone missing from this input opens Estimate for it.
    if (o.NoTone) FNoToneIn = path;
    if (o.LevelTenths) SetLevelTenths(*o.LevelTenths);
    FFace.MeasureFinished(o);
  });
  return true;
}

bool TWindowCore::CanEstimate() const {
  // Estimate is offered only for the input whose measurement found no tone.
  return CanMeasure() && !FNoToneIn.empty() && FNoToneIn == FInputPath;
}

bool TWindowCore::Estimate() {
  if (!CanEstimate()) return false;
  FMeasure->Start(
      FInputPath,
      [this, path = FInputPath](const TMeasureOutcome& Outcome) {
        TMeasureOutcome o = Outcome;
        if (path != FInputPath) o.LevelTenths.reset();
        if (o.LevelTenths) SetLevelTenths(*o.LevelTenths);
        FFace.MeasureFinished(o);
      },
      true);
  return true;
}

// ---------------------------------------------------------------- overview

const TOverviewView& TWindowCore::Overview() const { return FOverview->View(); }

std::string TWindowCore::ExportOverview(const std::string& Path) const {
  const TOverview& o = Overview().Overview;
  // Without columns there is nothing to draw.
  if (o.Columns == 0) return "there is no overview to save";
  // As q7dec --overview draws it, caption and all.
  TOverviewStyle style;
  const std::u8string name = FsPath(FInputPath).filename().u8string();
  // The level appears in the caption only for a decoded picture.
  style.Caption = OverviewCaption(o, std::string(name.begin(), name.end()),
                                  o.Decoded ? std::optional<double>(Overview().LevelDb)
                                            : std::nullopt);
  return WritePng(Path, DrawOverview(o, o.Columns, kDefaultOverviewHeight, style));
}

// ---------------------------------------------------------------- listening

void TWindowCore::SetSoundOutput(std::unique_ptr<TSoundOutput> Output) {
  FListen->SetOutput(std::move(Output));
}

TSoundOutput* TWindowCore::SoundOutput() const { return FListen->Output(); }

std::string TWindowCore::ListenUnavailable() const { return FListen->Unavailable(); }

bool TWindowCore::Listening() const { return FListen->Listening(); }

// Toggles listening; a failed start shows its message, and the face gets the listening view either
// way.
void TWindowCore::PlayStop() {
  if (FListen->Listening()) {
    FListen->Stop();
  } else if (std::string error = FListen->Start(); !error.empty()) {
    FFace.ShowMessage(error);
  }
  FFace.ListenChanged(FListen->View());
}

void TWindowCore::StopListening() { FListen->Stop(); }

void TWindowCore::SetListenPosition(const std::uint64_t Frame) { FListen->SetPosition(Frame); }

std::uint64_t TWindowCore::ListenPosition() const { return FListen->Position(); }

void TWindowCore::SetListenKind(const TListenKind Kind) { FListen->SetKind(Kind); }

}  // namespace q7
