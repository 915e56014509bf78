#include "PhaseSplit.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace q7 {

TWorkSplit DefaultSplit(const TKernel kernel, [[maybe_unused]] const std::size_t channels) {
  switch (kernel) {
    case TKernel::Portable: return TWorkSplit::ByChannel;
    // Two channels' loops side by side cost less than one after the other,
    // and their filters on the worker take about what the loops take.
    case TKernel::Avx2: return TWorkSplit::ByPhase;
    case TKernel::Avx512: return TWorkSplit::ByPhase;
  }
  return TWorkSplit::ByChannel;
}

namespace {

// How a block is handed between the worker and the caller: in parts that
// start short, so that the caller soon has work, and grow by a quarter each
// (the filters stay ahead) to an eighth of the block, so that hand-overs
// cost little.
struct TBlockParts {
  static constexpr std::size_t kMaxParts = 32;
  std::array<std::uint32_t, kMaxParts + 1> bounds{};  // parts[k] = [bounds[k], bounds[k + 1])
  std::uint32_t parts = 0;

  constexpr explicit TBlockParts(const std::uint32_t count) {
    const std::uint32_t longest = std::max(256U, (count + 7) / 8);
    std::uint32_t length = 128;
    for (std::uint32_t from = 0; from < count; from = bounds[parts]) {
      bounds[++parts] = std::min(count, from + length);
      length = std::min(longest, length + length / 4);
    }
  }
  constexpr TFrames operator[](const std::uint32_t k) const { return {bounds[k], bounds[k + 1]}; }
};
static_assert(TBlockParts(kMaxKernelFrames).parts <= TBlockParts::kMaxParts);

struct TPhaseJob {
  const TKernelPhases* phases;
  const TChannelPair* pair;
  const TBlockParts* parts;
  TKernelCounts* counts;
  TChannelWorker* worker;
  std::uint32_t outputs = 0;  // parts whose output the worker wrote, from the first
};

// The worker's share of a block: every front, each handed to the caller's
// loops as it is done. Where the fronts are the lighter phase, it also
// writes, in the time it has to spare, the output of parts whose loops have
// come back. It spares time only while the caller has a further front to go
// on, so the caller never waits for it after the first; and it never waits
// for the caller, who writes the outputs left.
void RunPhaseJob(void* context) {
  auto& job = *static_cast<TPhaseJob*>(context);
  const TKernelPhases& phases = *job.phases;
  const TBlockParts& parts = *job.parts;
  for (std::uint32_t fronts = 1; fronts <= parts.parts; ++fronts) {
    phases.Front(*job.pair, parts[fronts - 1], *job.counts);
    job.worker->Step();
    if (phases.FrontHeavy) continue;
    for (std::uint32_t looped = job.worker->Replies(); job.outputs < looped && fronts >= looped + 2;
         looped = job.worker->Replies())
      phases.Output(*job.pair, parts[job.outputs++], *job.counts);
  }
  if (phases.FrontHeavy) return;
  while (job.outputs < job.worker->Replies()) phases.Output(*job.pair, parts[job.outputs++], *job.counts);
}

}  // namespace

void RunPhases(const TKernelPhases& phases, const TChannelPair& pair, TKernelCounts& callerCounts,
               TKernelCounts& workerCounts, TChannelWorker* const worker) {
  const std::uint32_t count = pair.Blocks[0]->Count;
  const TBlockParts parts(count);
  if (!worker || parts.parts < 2) {
    phases.Front(pair, {0, count}, callerCounts);
    phases.Loops(pair, {0, count}, callerCounts);
    phases.Output(pair, {0, count}, callerCounts);
    return;
  }
  TPhaseJob job{&phases, &pair, &parts, &workerCounts, worker};
  worker->Start(&RunPhaseJob, &job);
  for (std::uint32_t part = 0; part < parts.parts; ++part) {
    worker->AwaitSteps(part + 1);
    phases.Loops(pair, parts[part], callerCounts);
    worker->Reply();
    // The worker is still busy with later fronts: the output is the
    // caller's to write while it waits for them.
    if (phases.FrontHeavy) phases.Output(pair, parts[part], callerCounts);
  }
  worker->Wait();
  if (phases.FrontHeavy) return;
  for (std::uint32_t part = job.outputs; part < parts.parts; ++part)
    phases.Output(pair, parts[part], callerCounts);
}

}  // namespace q7
