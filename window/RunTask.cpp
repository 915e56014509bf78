/*
 * Runs the decode of a job on a worker thread and turns its result into what the face shows. Start
 * records sizes, rate and clock, then Work calls DecodeFile with hooks for abort, per-block
 * progress and decoded blocks, commits the output, closes the input and hands the outcome to
 * Job.Ended. BlockDone keeps only the latest progress in FLatest under FLock and queues a face
 * event only when none is pending; that event hands the latest to Job.Progressed. RunOutcomeOf
 * ranks a decode error before a commit error and adds warnings and clip counts.
 */
#include "RunTask.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "BandGainMeter.h"
#include "ClipWarning.h"
#include "EventQueue.h"
#include "OverviewFeed.h"
#include "WindowCore.h"
#include "WavFormat.h"

namespace q7 {

namespace {

constexpr const char* kDone = "Done";
constexpr const char* kAborted = "aborted";
constexpr const char* kWriteFailed = "Error: writing the output failed: ";
constexpr const char* kOutputLost = "Error: the output file was lost during the run: ";
constexpr const char* kOutputReplaced =
    "Error: the output file was replaced by another file during the run";

// How often the progress text follows the run: blocks end far more often
// than anyone can read.
constexpr std::chrono::milliseconds kTextInterval{100};

// What went wrong in the decode; empty when nothing did.
std::string RunErrorText(const TDecodeResult& Result) {
  // Done and Aborted give no error text; whether the run counts as aborted is decided from the
  // abort flag.
  switch (Result.Status) {
    case TDecodeStatus::Done:
    case TDecodeStatus::Aborted:
      return {};
    case TDecodeStatus::CountMismatch:
      return std::string(MessageText(TMessageId::ProcessedCountMismatch));
    case TDecodeStatus::WriteFailed:
      return kWriteFailed + std::string(std::strerror(Result.Error));
    case TDecodeStatus::Fault:
      return "Error: " + Result.Fault;
  }
  return {};
}

// Why the output did not end up under its name; empty when it did.
std::string CommitErrorText(const TCommitOutcome& Outcome) {
  switch (Outcome.Kind) {
    case TCommitOutcome::TKind::Committed:
      return {};
    case TCommitOutcome::TKind::SyncFailed:
      return kWriteFailed + std::string(std::strerror(Outcome.Error));
    case TCommitOutcome::TKind::Lost:
      return kOutputLost + std::string(std::strerror(Outcome.Error));
    case TCommitOutcome::TKind::Replaced:
      return kOutputReplaced;
  }
  return {};
}

TMeterTenths MetersOf(const TQ7Calc& Decoder, const std::uint32_t Channels) {
  TMeterTenths m;
  m.fill(kMeterMinTenths);
  // Every meter starts at its floor; stereo fills the first eight from the decoder's controls, any
  // other count the first four.
  const std::size_t bands = Channels == 2 ? 8 : 4;
  for (std::size_t b = 0; b < bands; ++b)
    m[b] = MeterValue(Decoder.Controls[b].GetControlVoltage());
  return m;
}

}  // namespace

TRunOutcome RunOutcomeOf(const TDecodeResult& Result, const TCommitOutcome& Commit,
                         const bool AbortRequested, const std::uint32_t ElapsedMs,
                         const std::uint32_t SampleRate) {
  TRunOutcome o;
  std::string error = RunErrorText(Result);
  // The decode's error comes first; the commit's is shown only when the decode had none.
  if (error.empty()) error = CommitErrorText(Commit);
  if (error.empty()) {
    // An Abort that came as the last block ended is still the user's answer.
    o.Kind = AbortRequested ? TRunOutcome::TKind::Aborted : TRunOutcome::TKind::Committed;
    o.Text = AbortRequested ? kAborted : kDone;
    // Elapsed time is given only for a run without error.
    o.TimeText = ElapsedTimeText(ElapsedMs);
  } else {
    o.Kind = TRunOutcome::TKind::Failed;
    o.Text = std::move(error);
  }
  // Warnings are gathered whether the run failed or not.
  o.Warnings = DecodeWarnings(Result);
  if (std::string clipped = ClipWarning(Result.Clipped, SampleRate); !clipped.empty())
    o.Warnings.push_back(std::move(clipped));
  // Per-channel clipped sample counts, as many as both arrays hold.
  for (std::size_t c = 0; c < o.Clipped.size() && c < Result.Clipped.size(); ++c)
    o.Clipped[c] = Result.Clipped[c].Samples;
  return o;
}

void TRunTask::Start(TJob Job) {
  // Join first, so an earlier run's thread has ended before the fields it uses are reset.
  Join();
  FAbort.store(false);
  FStarted = Job.Now();
  FTextShown = FStarted;
  FDataBytes = Job.Reader.Header().DataSize;
  FChannels = Job.Reader.Channels();
  FSampleRate = Job.Reader.SampleRate();
  FClipped = {};
  FProgressed = Job.Progressed;
  // Input bytes per second of audio: 4-byte frames at 44100 Hz give 176400; the max with 1 keeps a
  // zero header field from dividing by zero later.
  FBytesPerSecond = static_cast<double>(std::max(Job.Reader.BlockAlign(), 1u)) *
                    std::max(Job.Reader.SampleRate(), 1u);
  {
    const std::scoped_lock hold(FLock);
    // A pending flag left over would stop the first block from queuing an event.
    FPending = false;
  }
  // The job lives in the thread's lambda; Work takes it by value and its hooks refer to that copy
  // for the whole decode.
  FThread = std::jthread([this, job = std::move(Job)]() mutable { Work(std::move(job)); });
}

void TRunTask::Join() {
  if (FThread.joinable()) FThread.join();
}

void TRunTask::BlockDone(const TJob& Job, const std::uint64_t BytesDone) {
  // An empty data chunk gives no fraction, so no progress is posted.
  if (FDataBytes == 0) return;
  TRunProgress p;
  p.Fraction = std::min(static_cast<double>(BytesDone) / static_cast<double>(FDataBytes), 1.0);
  p.Meters = MetersOf(Job.Decoder, FChannels);
  p.Channels = FChannels;
  p.Clipped = FClipped;
  const TClock::time_point now = Job.Now();
  // The text is rebuilt at most every 100 ms, and always for the last block, whose BytesDone
  // reaches the data size.
  if (now - FTextShown >= kTextInterval || BytesDone >= FDataBytes) {
    FTextShown = now;
    p.Text = RunProgressText(
        p.Fraction, std::chrono::duration_cast<std::chrono::milliseconds>(now - FStarted),
        static_cast<double>(BytesDone) / FBytesPerSecond);
  }
  bool post = false;
  {
    const std::scoped_lock hold(FLock);
    // A text not yet shown stays until one replaces it.
    if (p.Text.empty() && FPending) p.Text = std::move(FLatest.Text);
    FLatest = std::move(p);
    // Only the step from not pending to pending queues an event; blocks ending before the face
    // takes it just overwrite FLatest.
    post = !std::exchange(FPending, true);
  }
  if (post)
    FQueue.Push([this](TWindowFace&) {
      TRunProgress latest;
      {
        const std::scoped_lock hold(FLock);
        // Work may have cleared the flag since, so a late event shows nothing.
        if (!FPending) return;
        latest = std::move(FLatest);
        FPending = false;
      }
      // Called outside the lock, on the face's thread.
      FProgressed(latest);
    });
}

void TRunTask::Work(TJob Job) {
  TDecodeHooks hooks;
  // Abort is polled by the decode through the Stop hook.
  hooks.Stop = [this] { return FAbort.load(); };
  if (Job.Processed) hooks.Processed = Job.Processed;
  hooks.BlockDone = [this, &Job](const std::uint64_t BytesDone) { BlockDone(Job, BytesDone); };
  hooks.Decoded = [this, &Job](const TDecodedBlock& Block) {
    // Decoded blocks carry the running clip counts, which BlockDone copies into the next progress
    // on the same thread.
    for (std::size_t c = 0; c < FClipped.size() && c < Block.ClippedSoFar.size(); ++c)
      FClipped[c] = Block.ClippedSoFar[c].Samples;
    if (Job.Overview != nullptr) Job.Overview->RunBlock(Block);
  };
  const TDecodeResult result = DecodeFile(Job.Reader, Job.Writer, Job.Decoder, Job.Settings, hooks);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Job.Now() - FStarted);
  // Closes the output: a run that went well has still failed when its
  // output did not reach the disk under its name.
  TCommitOutcome commit;
  try {
    // An exception from the commit counts as a failed sync with EIO, so the outcome still reaches
    // Ended.
    commit = Job.Commit.Commit(Job.Writer);
  } catch (const std::exception&) {
    commit = {TCommitOutcome::TKind::SyncFailed, EIO};
  }
  Job.Reader.CloseFile();
  {
    const std::scoped_lock hold(FLock);
    FPending = false;  // the outcome's meters are the last
  }
  TRunOutcome outcome = RunOutcomeOf(result, commit, FAbort.load(),
                                     static_cast<std::uint32_t>(elapsed.count()), FSampleRate);
  // The meters come from the decoder as the decode left it.
  outcome.Meters = MetersOf(Job.Decoder, FChannels);
  outcome.Channels = FChannels;
  // Only a Done status counts as complete for the overview.
  if (Job.Overview != nullptr) Job.Overview->EndRun(result.Status == TDecodeStatus::Done);
  Job.Ended(std::move(outcome));
}

}  // namespace q7
