#pragma once

#include <semaphore>
#include <thread>

#include "ChannelDecoder.h"

// A thread that decodes one channel's blocks beside the caller. It lives as
// long as this object; each block is handed over with Start and collected
// with Wait. While idle it sleeps on a semaphore.

namespace q7 {

class TChannelWorker {
 public:
  TChannelWorker();
  ~TChannelWorker();
  TChannelWorker(const TChannelWorker&) = delete;
  TChannelWorker& operator=(const TChannelWorker&) = delete;

  // The decoder and block must stay untouched by the caller until Wait
  // returns. Every Start is followed by exactly one Wait.
  void Start(TChannelDecoder& decoder, const TChannelBlock& block);
  void Wait() { FDone.acquire(); }

 private:
  void Run();

  std::binary_semaphore FStart{0};
  std::binary_semaphore FDone{0};
  TChannelDecoder* FDecoder = nullptr;  // nullptr ends the thread
  const TChannelBlock* FBlock = nullptr;
  std::thread FThread;  // last: it starts once the rest is built
};

}  // namespace q7
