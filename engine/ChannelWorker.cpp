#include "ChannelWorker.h"

namespace q7 {

TChannelWorker::TChannelWorker() : FThread(&TChannelWorker::Run, this) {}

TChannelWorker::~TChannelWorker() {
  FJob = nullptr;
  FStart.release();
  FThread.join();
}

void TChannelWorker::Start(const TJob job, void* const context) {
  FJob = job;
  FContext = context;
  FSteps.store(0, std::memory_order_relaxed);
  FReplies.store(0, std::memory_order_relaxed);
  FStart.release();
}

void TChannelWorker::Run() {
  for (;;) {
    FStart.acquire();
    if (!FJob) return;
    FJob(FContext);
    FDone.release();
  }
}

}  // namespace q7
