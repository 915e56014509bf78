#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "DecodeFile.h"
#include "OutputCommit.h"
#include "WindowFace.h"

// The window's run on a thread of its own: the shared decode of the open
// input into the open output, then the commit of the output under its
// name. Progress and meters go to the face after each block (the latest
// only, when the face is behind); the outcome once the files are closed.

namespace q7 {

class TEventQueue;
class TOverviewFeed;

class TRunTask {
 public:
  using TClock = std::chrono::steady_clock;
  struct TJob {
    TWavFileIn& Reader;
    TWavFileOut& Writer;
    TOutputCommit& Commit;
    TQ7Calc& Decoder;
    TDecodeSettings Settings;
    TOverviewFeed* Overview = nullptr;
    // The seams of the core: the decoder's count, and the clock.
    std::function<std::int32_t(std::int32_t)> Processed;
    std::function<TClock::time_point()> Now;
    // On the face's thread, for each progress the face takes.
    std::function<void(const TRunProgress&)> Progressed;
    // Called last on the run's thread with the outcome; it queues it.
    std::function<void(TRunOutcome)> Ended;
  };

  explicit TRunTask(TEventQueue& Queue) : FQueue(Queue) {}
  ~TRunTask() { Join(); }
  TRunTask(const TRunTask&) = delete;
  TRunTask& operator=(const TRunTask&) = delete;

  void Start(TJob Job);
  void Abort() { FAbort.store(true); }
  bool AbortRequested() const { return FAbort.load(); }
  // Waits for the thread; the outcome has been queued by then.
  void Join();
  TClock::time_point Started() const { return FStarted; }

 private:
  void Work(TJob Job);
  void BlockDone(const TJob& Job, std::uint64_t BytesDone);

  TEventQueue& FQueue;
  std::jthread FThread;
  std::atomic<bool> FAbort{false};
  TClock::time_point FStarted, FTextShown;
  std::uint64_t FDataBytes = 0;
  double FBytesPerSecond = 1.0;
  std::uint32_t FChannels = 0;
  std::function<void(const TRunProgress&)> FProgressed;

  // The latest progress not yet taken by the face.
  std::mutex FLock;
  TRunProgress FLatest;
  bool FPending = false;
};

// The outcome's meters and texts from a finished decode and its commit.
TRunOutcome RunOutcomeOf(const TDecodeResult& Result, const TCommitOutcome& Commit,
                         bool AbortRequested, std::uint32_t ElapsedMs);

}  // namespace q7
