#pragma once

#include <functional>
#include <string>
#include <thread>

#include "WindowFace.h"

// Measure: the reference level from the tone at the head of the input, or,
// for an input without one, estimated from its programme; the file read on
// a thread of its own while the face keeps painting and listening goes on.

namespace q7 {

class TEventQueue;

class TMeasureTask {
 public:
  explicit TMeasureTask(TEventQueue& Queue) : FQueue(Queue) {}
  ~TMeasureTask();
  TMeasureTask(const TMeasureTask&) = delete;
  TMeasureTask& operator=(const TMeasureTask&) = delete;

  // Measures Path (its tone, or with Blind its level estimated from the
  // programme); Done is called on the face's thread with the outcome.
  void Start(const std::string& Path, std::function<void(const TMeasureOutcome&)> Done,
             bool Blind = false);
  bool Busy() const { return FBusy; }

 private:
  TEventQueue& FQueue;
  std::jthread FThread;
  bool FBusy = false;  // the face's thread's
};

// What the face shows for a measurement of Path.
TMeasureOutcome MeasureOutcomeOf(const std::string& Path);
// What the face shows for an estimate of Path's level from its programme.
TMeasureOutcome EstimateOutcomeOf(const std::string& Path);

}  // namespace q7
