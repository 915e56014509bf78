#include "ChannelWorker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace q7 {
namespace {

// Job and caller hand parts to each other through the counts only: the job
// writes a part and steps, the caller checks it, rewrites it and replies, the
// job reads the caller's answer. A lost wake-up hangs here, a missing order
// shows as a wrong value.
struct TPingPong {
  static constexpr std::uint32_t Parts = 48;
  TChannelWorker* worker = nullptr;
  std::uint32_t round = 0;
  std::array<std::uint32_t, Parts> values{};
  std::uint32_t answered = 0;  // the caller's answers the job saw

  static void Run(void* context) {
    auto& p = *static_cast<TPingPong*>(context);
    for (std::uint32_t k = 0; k < Parts; ++k) {
      p.values[k] = p.round * 1000 + k;
      p.worker->Step();
    }
    while (p.worker->Replies() < Parts) {
    }
    for (const std::uint32_t v : p.values) p.answered += v == p.round * 1000 + 1 ? 1 : 0;
  }
};

TEST(ChannelWorker, ManyHandOffsFinishInOrder) {
  TChannelWorker worker;
  TPingPong job;
  job.worker = &worker;
  constexpr std::uint32_t Rounds = 400;
  for (std::uint32_t round = 1; round <= Rounds; ++round) {
    job.round = round;
    job.answered = 0;
    worker.Start(&TPingPong::Run, &job);
    for (std::uint32_t k = 0; k < TPingPong::Parts; ++k) {
      worker.AwaitSteps(k + 1);
      ASSERT_EQ(job.values[k], round * 1000 + k) << "round " << round;
      job.values[k] = round * 1000 + 1;
      worker.Reply();
    }
    worker.Wait();
    ASSERT_EQ(job.answered, TPingPong::Parts) << "round " << round;
  }
}

TEST(WakeCount, WaitsAcrossTheWrap) {
  TWakeCount count;
  // Counts are compared as distances, so a waiter just behind the wrap is
  // released by the raise that wraps it, and one ahead is not yet.
  for (std::uint32_t k = 0; k < 3; ++k) count.Advance();
  count.Await(3);
  count.Await(0xFFFFFFF0U);  // "behind" by 19
  EXPECT_EQ(count.Load(), 3U);
}

}  // namespace
}  // namespace q7
