/*
 * Runs either a tone measurement or a blind level estimate of a file on a worker thread and turns
 * the result into a text plus an optional level in tenths of a dB. Start joins any earlier run and
 * marks the task busy. The worker then posts a closure to the window's event queue, which clears
 * the busy flag and calls Done on the queue's side rather than on the worker. The destructor
 * joins, so the worker does not outlive the task it captures.
 */
#include "MeasureTask.h"

#include <cmath>
#include <utility>

#include "EventQueue.h"
#include "BlindFile.h"
#include "MeasureFile.h"

namespace q7 {

namespace {

constexpr const char* kNoTone = "No steady tone of 2 s or more in the first five minutes";

}  // namespace

TMeasureOutcome MeasureOutcomeOf(const std::string& Path) {
  const TMeasureResult r = MeasureFile(Path);
  TMeasureOutcome o;
  // An error's text is the message followed by the path.
  if (r.Error) {
    o.Text = std::string(MessageText(*r.Error)) + Path;
  } else if (!r.Tone) {
    o.Text = kNoTone;
    o.NoTone = true;
  } else {
    // A level the bar cannot show stays in the text only, never clamped.
    if (r.Tone->InRange()) o.LevelTenths = static_cast<std::int32_t>(std::lround(r.Tone->LevelDb * 10.0));
    o.Text = ToneSummary(*r.Tone);
  }
  return o;
}

TMeasureOutcome EstimateOutcomeOf(const std::string& Path) {
  const TBlindFileResult r = EstimateFileLevel(Path);
  TMeasureOutcome o;
  if (r.Error) {
    o.Text = std::string(MessageText(*r.Error)) + Path;
  } else if (!r.Blind.Estimate) {
    o.Text = "No level estimated from the programme: " + BlindMissText(r.Blind.Miss);
  } else {
    // For example, 12.34 dB becomes lround(123.4) = 123 tenths.
    o.LevelTenths = static_cast<std::int32_t>(std::lround(r.Blind.Estimate->LevelDb * 10.0));
    o.Confidence = r.Blind.Estimate->Confidence;
    o.Text = BlindSummary(*r.Blind.Estimate);
    o.Text[0] = 'R';
  }
  return o;
}

TMeasureTask::~TMeasureTask() {
  if (FThread.joinable()) FThread.join();
}

void TMeasureTask::Start(const std::string& Path,
                         std::function<void(const TMeasureOutcome&)> Done, const bool Blind) {
  if (FThread.joinable()) FThread.join();
  FBusy = true;
  // Path and Done are held by the thread itself, so the caller's copies may go.
  FThread = std::jthread([this, Path, Done = std::move(Done), Blind]() mutable {
    TMeasureOutcome outcome = Blind ? EstimateOutcomeOf(Path) : MeasureOutcomeOf(Path);
    FQueue.Push([this, outcome = std::move(outcome), Done = std::move(Done)](TWindowFace&) {
      FBusy = false;
      Done(outcome);
    });
  });
}

}  // namespace q7
