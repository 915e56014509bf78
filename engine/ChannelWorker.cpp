#include "ChannelWorker.h"

namespace q7 {

TChannelWorker::TChannelWorker() : FThread(&TChannelWorker::Run, this) {}

TChannelWorker::~TChannelWorker() {
  FDecoder = nullptr;
  FStart.release();
  FThread.join();
}

void TChannelWorker::Start(TChannelDecoder& decoder, const TChannelBlock& block) {
  FDecoder = &decoder;
  FBlock = &block;
  FStart.release();
}

void TChannelWorker::Run() {
  for (;;) {
    FStart.acquire();
    if (!FDecoder) return;
    FDecoder->Process(*FBlock);
    FDone.release();
  }
}

}  // namespace q7
