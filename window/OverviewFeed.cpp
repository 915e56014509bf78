/*
 * Keeps the face's overview picture filled from two sources: a background pass over the opened
 * file, and the decoded blocks of a run. Open starts a worker that first analyses the input alone
 * and posts that picture, then decodes the file at the level and posts decoded columns laid over
 * the input's picture. Every snapshot goes through one pending slot under FLock and a queued event
 * that moves it into the view on the face's thread. A generation counter, raised by each Stop,
 * lets Take drop whatever a stopped pass, or a run begun before the Stop, still posts.
 */
#include "OverviewFeed.h"

#include <algorithm>
#include <utility>

#include "EventQueue.h"
#include "ListenCheckpoints.h"
#include "WindowCore.h"

namespace q7 {

namespace {

// How often a pass shows what it has so far.
constexpr auto kShowInterval = std::chrono::milliseconds(50);

// The decoded columns so far, the input's picture beyond them.
TOverview Composed(const TOverview& Decoded, const TOverview& Input) {
  // Columns up to Decoded's FilledColumns stay decoded and the cells beyond come from Input; with
  // 2 channels and 30 decoded columns, cells from index 60 on are copied, and FilledColumns
  // becomes Input's count.
  TOverview o = Decoded;
  // A picture of another shape, or an input with no columns yet, cannot be overlaid, so the
  // decoded part is shown alone.
  if (Input.Columns != o.Columns || Input.Channels != o.Channels || Input.FilledColumns == 0)
    return o;
  const std::size_t from = o.FilledColumns * o.Channels;
  std::copy(Input.Cells.begin() + static_cast<std::ptrdiff_t>(std::min(from, Input.Cells.size())),
            Input.Cells.end(), o.Cells.begin() + static_cast<std::ptrdiff_t>(from));
  o.FilledColumns = Input.FilledColumns;
  // A tone found only by the input pass is kept.
  if (!o.Tone) o.Tone = Input.Tone;
  return o;
}

// The overview without anything of a decode: the input's picture.
TOverview InputOnly(TOverview o) {
  // Clears every decode-only field of each cell, so decoded values from an earlier pass never show
  // beyond the reach of a new decode.
  o.Decoded = false;
  for (TOverviewCell& cell : o.Cells) {
    cell.HasOutput = false;
    cell.AtLow = cell.AtHigh = 0;
    cell.GainDb = {};
    cell.Clipped = false;
  }
  return o;
}

}  // namespace

// One posting from a pass or a run: the generation it started under, its picture and progress, and
// Done for the last one.
struct TOverviewFeed::TSnapshot {
  std::uint64_t Generation = 0;
  TOverview Overview;
  double Progress = 0.0;
  bool Decoding = false;
  bool Done = false;
  std::string Error;
};

struct TOverviewFeed::TPending {
  std::optional<TSnapshot> Snapshot;
};

TOverviewFeed::TOverviewFeed(TEventQueue& Queue, TListenCheckpoints* Checkpoints)
    : FQueue(Queue),
      FCheckpoints(Checkpoints), FPending(std::make_unique<TPending>()),
      FView(std::make_unique<TOverviewView>()) {}

// Stopping here joins the worker before the members it reaches through this are destroyed.
TOverviewFeed::~TOverviewFeed() { Stop(); }

const TOverviewView& TOverviewFeed::View() const { return *FView; }

void TOverviewFeed::Stop() {
  ++FGeneration;  // what the old pass still posts is dropped
  if (FWorker.joinable()) {
    // request_stop makes the pass's Stop hook return true, so the analysis can end and the join
    // returns.
    FWorker.request_stop();
    FWorker.join();
  }
  FView->Busy = false;
}

void TOverviewFeed::Clear() {
  Stop();
  FPath.clear();
  *FView = {};
}

void TOverviewFeed::Open(const std::string& Path, const double LevelDb) {
  // Clear first, so an older pass is stopped and its generation retired before the new path is
  // noted.
  Clear();
  FPath = Path;
  FLevelDb = FView->LevelDb = LevelDb;
  Start(true);
}

void TOverviewFeed::Start(const bool InputFirst) {
  FView->Busy = true;
  // Start(true) shows the input first, so Decoding is false until the input pass has posted.
  FView->Decoding = !InputFirst;
  FView->Progress = 0.0;
  FView->Error.clear();
  // The input's picture, to show beyond the decoded columns.
  TOverview base = InputFirst ? TOverview{} : InputOnly(FView->Overview);
  // Path, level and generation are captured as copies, so later changes by the face's thread never
  // reach a running pass.
  FWorker = std::jthread([this, generation = FGeneration, path = FPath, level = FLevelDb,
                          InputFirst, base = std::move(base)](std::stop_token stop) mutable {
    Work(std::move(stop), generation, std::move(path), level, InputFirst, std::move(base));
  });
}

void TOverviewFeed::Work(std::stop_token StopToken, const std::uint64_t Generation,
                         std::string Path, const double LevelDb, const bool InputFirst,
                         TOverview Input) {
  using TClock = std::chrono::steady_clock;
  // The time point starts at the clock's epoch, so the first progress call of the worker is always
  // posted.
  TClock::time_point shown{};
  const auto pass = [&](const bool decode) {
    TOverviewHooks hooks;
    hooks.Stop = [&StopToken] { return StopToken.stop_requested(); };
    // The checkpoint key is built on the first decoder state, when rate, channels and total are
    // known from the decoder; Begin is called once per pass, before any Offer.
    std::optional<TCheckpointKey> key;
    if (decode && FCheckpoints)
      hooks.DecoderState = [&](const std::uint64_t frames, const std::uint64_t total,
                               const TQ7Calc& decoder) {
        if (!key) {
          key = TCheckpointKey{Path, LevelDb, static_cast<std::uint32_t>(decoder.SampleRate()),
                               static_cast<std::uint32_t>(decoder.Channels()), total};
          FCheckpoints->Begin(*key);
        }
        FCheckpoints->Offer(*key, frames, decoder.Sections, decoder.Controls);
      };
    hooks.Progress = [&](const double done, const TOverview& soFar) {
      const TClock::time_point now = TClock::now();
      // At most one posting every 50 ms per worker.
      if (now - shown < kShowInterval) return;
      shown = now;
      // A decoding pass shows its decoded columns over Input, the picture of the input pass.
      Post({Generation, decode ? Composed(soFar, Input) : soFar, done, decode, false, {}});
    };
    return AnalyseOverview(Path, {kDefaultOverviewColumns, LevelDb, decode}, hooks);
  };

  if (InputFirst) {
    TOverviewResult r = pass(false);
    // A stopped pass posts nothing; its generation is already retired.
    if (r.Status == TOverviewStatus::Stopped) return;
    if (r.Status == TOverviewStatus::Failed) {
      // A failed input pass ends the worker with a Done snapshot: the message with the path when
      // an error id came back, else the fault text.
      Post({Generation, {}, 1.0, false, true,
            r.Error ? std::string(MessageText(*r.Error)) + Path : r.Fault});
      return;
    }
    Input = std::move(r.Overview);
    // Posted as Decoding with progress 0, so the view shows the input while the decode begins.
    Post({Generation, Input, 0.0, true, false, {}});
  }
  TOverviewResult r = pass(true);
  if (r.Status == TOverviewStatus::Stopped) return;
  if (r.Status == TOverviewStatus::Failed) {
    // A failed decode leaves the input's picture with the fault text.
    Post({Generation, Input, 1.0, true, true, r.Fault});
    return;
  }
  Post({Generation, std::move(r.Overview), 1.0, true, true, {}});
}

// Several queued Takes for one snapshot are harmless: the first empties the slot and the rest find
// nothing.
void TOverviewFeed::Post(TSnapshot Snapshot) {
  const std::uint64_t generation = Snapshot.Generation;
  {
    const std::scoped_lock hold(FLock);
    std::optional<TSnapshot>& pending = FPending->Snapshot;
    // A later one replaces one not yet taken, except the last of a pass.
    if (!pending || !pending->Done || pending->Generation != generation)
      pending = std::move(Snapshot);
  }
  FQueue.Push([this, generation](TWindowFace& Face) {
    Take(generation);
    Face.OverviewChanged();
  });
}

// Runs on the face's thread.
void TOverviewFeed::Take(const std::uint64_t Generation) {
  std::optional<TSnapshot> s;
  {
    const std::scoped_lock hold(FLock);
    std::optional<TSnapshot>& pending = FPending->Snapshot;
    if (!pending || pending->Generation != Generation) return;
    s = std::move(pending);
    pending.reset();
  }
  // A snapshot of an older generation is removed from the slot but never shown.
  if (Generation != FGeneration) return;
  FView->Overview = std::move(s->Overview);
  FView->Progress = s->Progress;
  FView->Decoding = s->Decoding;
  FView->Error = std::move(s->Error);
  // Done marks the last posting of a pass or run, so Busy clears.
  if (s->Done) {
    FView->Busy = false;
    if (FWorker.joinable()) FWorker.join();  // it has posted its last
  }
}

void TOverviewFeed::BeginRun(const TWavFileIn& Reader, const double LevelDb) {
  // The input's picture is kept as the run's background only when no pass was under way and a
  // picture exists.
  const bool inputShown = !FView->Busy && FView->Overview.Columns > 0;
  Stop();
  FRunBase = inputShown ? InputOnly(FView->Overview) : TOverview{};
  FRun.emplace(OverviewBuilderFor(Reader, kDefaultOverviewColumns));
  // The run posts under the generation left by Stop, so a later Stop or Clear on the face's thread
  // retires its snapshots too.
  FRunGeneration = FGeneration;
  FLevelDb = FView->LevelDb = LevelDb;
  FView->Busy = FView->Decoding = true;
  FView->Progress = 0.0;
  FView->Error.clear();
  FRunShown = {};
}

void TOverviewFeed::RunBlock(const TDecodedBlock& Block) {
  // FRun is set by BeginRun before the run's thread starts and reset by EndRun.
  if (!FRun) return;
  FRun->AddDecoded(Block);
  const auto now = std::chrono::steady_clock::now();
  if (now - FRunShown < kShowInterval) return;
  FRunShown = now;
  const TOverview& o = FRun->Overview();
  Post({FRunGeneration, Composed(o, FRunBase),
        o.Columns == 0 ? 1.0 : double(o.FilledColumns) / double(o.Columns), true, false, {}});
}

void TOverviewFeed::EndRun(const bool Complete) {
  if (!FRun) return;
  TOverview shown;
  // A complete run takes the builder's own picture whole; an incomplete one shows what it reached
  // over the input.
  if (Complete) {
    FRun->Finish();
    shown = FRun->Take();
  } else {
    // What the run reached, and the input's picture beyond it.
    shown = Composed(FRun->Overview(), FRunBase);
  }
  FRun.reset();
  FRunBase = {};
  // Posted as Done, so Take clears Busy.
  Post({FRunGeneration, std::move(shown), 1.0, true, true, {}});
}

}  // namespace q7
