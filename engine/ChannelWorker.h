#pragma once

#include <semaphore>
#include <thread>

// A thread that runs a job beside the caller: one channel's block, or the
// front phase of a pair's block. It lives as long as this object; each job
// is handed over with Start and collected with Wait. While idle it sleeps on
// a semaphore. A job may report progress with Step, which the caller takes
// with AwaitStep, once per Step, before Wait.

namespace q7 {

class TChannelWorker {
 public:
  using TJob = void (*)(void* context);

  TChannelWorker();
  ~TChannelWorker();
  TChannelWorker(const TChannelWorker&) = delete;
  TChannelWorker& operator=(const TChannelWorker&) = delete;

  // What the job touches must stay untouched by the caller until Wait
  // returns, except what a Step hands over. Every Start is followed by
  // exactly one Wait.
  void Start(TJob job, void* context);
  void Wait() { FDone.acquire(); }

  void Step() { FSteps.release(); }
  void AwaitStep() { FSteps.acquire(); }

 private:
  void Run();

  std::binary_semaphore FStart{0};
  std::binary_semaphore FDone{0};
  std::counting_semaphore<> FSteps{0};
  TJob FJob = nullptr;  // nullptr ends the thread
  void* FContext = nullptr;
  std::thread FThread;  // last: it starts once the rest is built
};

}  // namespace q7
