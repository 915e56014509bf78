/*
 * Each Start or the destructor advances the start count; the thread wakes on it, then runs the job
 * and advances the done count, or exits on a null job.
 */
#include "ChannelWorker.h"

#include "X87Precision.h"

namespace q7 {

TChannelWorker::TChannelWorker() : FThread(&TChannelWorker::Run, this) {}

TChannelWorker::~TChannelWorker() {
  FJob = nullptr;
  ++FStarted;
  FStart.Advance();
  FThread.join();
}

void TChannelWorker::Start(const TJob job, void* const context) {
  FJob = job;
  FContext = context;
  // Reset before FStart advances, so the woken job never sees the previous job's steps or replies.
  FSteps.Reset();
  FReplies.Reset();
  ++FStarted;
  FStart.Advance();
}

void TChannelWorker::Run() {
  // A new thread starts with the system's default precision.
  PinX87Precision();
  for (std::uint32_t started = 1;; ++started) {
    FStart.Await(started);
    if (!FJob) return;
    FJob(FContext);
    FDone.Advance();
  }
}

}  // namespace q7
