#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowCore.h"

// A face the tests play: it records what the core tells it, and its
// "thread" is the test's, which pumps the core's events until it has what
// it waits for.

namespace q7::test {

class TTestFace final : public TWindowFace {
 public:
  void Wake() override {
    const std::scoped_lock hold(FLock);
    ++Wakes;
    FWoken = true;
    FWake.notify_all();
  }
  void RunProgressed(const TRunProgress& P) override { Progress.push_back(P); }
  void RunFinished(const TRunOutcome& O) override { Outcome = O; }
  void MeasureFinished(const TMeasureOutcome& O) override { Measured = O; }
  void OverviewChanged() override {
    if (OnOverview) OnOverview();
    ++OverviewChanges;
  }
  void ListenChanged(const TListenView& V) override { Listen.push_back(V); }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }

  // Delivers the core's events until Done holds (true) or a minute passes.
  bool PumpUntil(TWindowCore& Core, const std::function<bool()>& Done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Done()) {
      {
        std::unique_lock lock(FLock);
        if (!FWake.wait_until(lock, until, [this] { return FWoken; })) return Done();
        FWoken = false;
      }
      Core.Deliver();
    }
    return true;
  }

  int Wakes = 0;
  std::vector<TRunProgress> Progress;
  std::optional<TRunOutcome> Outcome;
  std::optional<TMeasureOutcome> Measured;
  int OverviewChanges = 0;
  std::function<void()> OnOverview;
  std::vector<TListenView> Listen;
  std::vector<std::string> Messages;

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;
};

}  // namespace q7::test
