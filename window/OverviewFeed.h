#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "Overview.h"

// The whole input at a glance, as q7dec --overview draws it: filled in the
// background when a file is opened (first the input alone, many times
// faster than realtime, then decoded at the reference level), never holding
// up the face or the sound, and refined from a run's own decoded blocks. The
// decoded pass leaves decoder states along the file for listening.

namespace q7 {

class TEventQueue;
class TListenCheckpoints;
struct TOverviewView;

class TOverviewFeed {
 public:
  // Checkpoints, where given (it must outlive the feed), keeps decoder
  // states of the decoded pass for listening to jump from.
  explicit TOverviewFeed(TEventQueue& Queue, TListenCheckpoints* Checkpoints = nullptr);
  ~TOverviewFeed();
  TOverviewFeed(const TOverviewFeed&) = delete;
  TOverviewFeed& operator=(const TOverviewFeed&) = delete;

  // The face's thread.
  // Starts over for the file: its input first, then its decode at LevelDb.
  void Open(const std::string& Path, double LevelDb);
  // Shows nothing and stops any pass.
  void Clear();
  // A run: any pass stops, and the run's decoded blocks (Reader: the run's
  // input, open and parsed) take the place of the picture's decode.
  void BeginRun(const TWavFileIn& Reader, double LevelDb);
  const TOverviewView& View() const;

  // The run's thread.
  void RunBlock(const TDecodedBlock& Block);
  // Complete: the whole input went through the run.
  void EndRun(bool Complete);

 private:
  struct TSnapshot;
  void Start(bool InputFirst);
  void Stop();
  void Work(std::stop_token Stop, std::uint64_t Generation, std::string Path, double LevelDb,
            bool InputFirst, TOverview Input);
  void Post(TSnapshot Snapshot);
  void Take(std::uint64_t Generation);

  TEventQueue& FQueue;
  TListenCheckpoints* FCheckpoints = nullptr;
  std::string FPath;
  double FLevelDb = -10.0;
  std::uint64_t FGeneration = 0;  // the face's; a pass carries the one it started under
  std::jthread FWorker;
  std::mutex FLock;
  struct TPending;
  std::unique_ptr<TPending> FPending;  // the latest snapshot, under FLock
  std::unique_ptr<TOverviewView> FView;

  // A run under way (its thread's) and the input's picture beyond it.
  std::optional<TOverviewBuilder> FRun;
  TOverview FRunBase;
  std::uint64_t FRunGeneration = 0;
  std::chrono::steady_clock::time_point FRunShown;
};

}  // namespace q7
