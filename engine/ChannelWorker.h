#pragma once

#include <cstdint>
#include <thread>

#include "WakeCount.h"

// A thread that runs a job beside the caller: one channel's block, or the
// phases of a pair's block that run beside the caller's. It lives as long as
// this object; each job is handed over with Start and collected with Wait.
// While idle it sleeps on the count of jobs started. Job and caller may hand
// each other parts of the work as they go: each side counts what it has handed over
// since Start (Step from the job, Reply from the caller), and the other side
// looks at the count or sleeps until it reaches a number. Handing over costs
// a system call only when the other side sleeps.

namespace q7 {

class TChannelWorker {
 public:
  using TJob = void (*)(void* context);

  TChannelWorker();
  ~TChannelWorker();
  TChannelWorker(const TChannelWorker&) = delete;
  TChannelWorker& operator=(const TChannelWorker&) = delete;

  // What the job touches must stay untouched by the caller until Wait
  // returns, except what Step and Reply hand over. Every Start is followed by
  // exactly one Wait.
  void Start(TJob job, void* context);
  void Wait() { FDone.Await(FStarted); }

  void Step() { FSteps.Advance(); }
  void AwaitSteps(const std::uint32_t n) { FSteps.Await(n); }
  void Reply() { FReplies.Advance(); }
  std::uint32_t Replies() const { return FReplies.Load(); }

 private:
  void Run();

  // Jobs started and done, counted from one (wrapping; a plugin's worker may
  // run for months of small blocks).
  TWakeCount FStart;
  TWakeCount FDone;
  TWakeCount FSteps;
  TWakeCount FReplies;
  std::uint32_t FStarted = 0;  // the caller's own count of FStart
  TJob FJob = nullptr;  // nullptr ends the thread
  void* FContext = nullptr;
  std::thread FThread;  // last: it starts once the rest is built
};

}  // namespace q7
