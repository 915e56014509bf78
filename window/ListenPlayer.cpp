#include "ListenPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace q7 {

namespace {

constexpr std::size_t kRingColumns = 4;  // decoded L, R, recorded L, R
// Pieces kept after the device took them, so that the meters can look back
// over the output's latency.
constexpr std::size_t kPieceHistory = 64;
constexpr std::chrono::milliseconds kIdleWait{5};
constexpr std::chrono::microseconds kRest{500};

// Adds the samples of Stereo beyond full scale to Total, per channel.
void CountClipped(const std::span<const float> Stereo, TListenPlayer::TClipped& Total) {
  for (std::size_t i = 0; i < Stereo.size(); ++i)
    if (std::fabs(Stereo[i]) > 1.0f) ++Total[i % 2];
}

}  // namespace

TListenPlayer::TListenPlayer() = default;

TListenPlayer::~TListenPlayer() { Stop(); }

std::optional<TMessageId> TListenPlayer::Start(const std::string& Path, const std::uint64_t Frame,
                                               const double LevelDb, const TListenKind Kind,
                                               const TListenState* From) {
  Stop();
  // Only the header is read here: the pre-roll is decoded in the background
  // as for a jump, so that Play answers at once however long it takes.
  TListenSource probe;
  if (auto error = probe.Open(Path)) return error;
  FPath = Path;
  FRate = probe.SampleRate();
  FChannels = probe.Channels();
  FFrames = probe.Frames();
  FKey = {Path, LevelDb, FRate, FChannels, FFrames};
  FStartFrom.reset();
  if (From && From->Frame <= Frame) FStartFrom = *From;
  FPieceFrames = std::max<std::size_t>(1, static_cast<std::size_t>(kPieceSeconds * FRate));
  FFadeFrames = std::max<std::size_t>(1, static_cast<std::size_t>(kFadeSeconds * FRate));
  FRingFrames = static_cast<std::size_t>(kRingSeconds * FRate);
  FPrimeFrames = std::min(FRingFrames, static_cast<std::size_t>(kPrimeSeconds * FRate));
  FRing.assign(FRingFrames * kRingColumns, 0.0f);
  FDecoded.assign(2 * FPieceFrames, 0.0f);
  FRecorded.assign(2 * FPieceFrames, 0.0f);
  FFadeOld.assign(kRingColumns * FFadeFrames, 0.0f);
  FPieces.assign(FRingFrames / FPieceFrames + 1 + kPieceHistory, TPiece{});
  FWritten = FRead = FPieceCount = 0;
  FEnd = FQuit = FLevelPending = FPrimed = false;
  FLevelDb = LevelDb;
  FReadySerial = FSwitchedSerial = 0;
  FSeekSerial = 1;
  FSeekLatest.store(1);
  FSeekTarget = std::min(Frame, FFrames);
  FReady.reset();
  FKind.store(Kind);
  FSilence = FReadTotal = FUnderruns = 0;
  FSource.reset();
  FThread = std::thread([this] { Run(); });
  FPreparer = std::thread([this] { Prepare(); });
  return std::nullopt;
}

void TListenPlayer::Stop() {
  {
    const std::lock_guard lock(FLock);
    FQuit = true;
    FQuitting.store(true);
  }
  FWake.notify_all();
  FPrepareWake.notify_all();
  if (FThread.joinable()) FThread.join();
  if (FPreparer.joinable()) FPreparer.join();
  FSource.reset();
  FReady.reset();
  FQuitting.store(false);
}

void TListenPlayer::SetLevel(const double dB) {
  {
    const std::lock_guard lock(FLock);
    FLevelDb = dB;
    FLevelPending = true;
  }
  FWake.notify_all();
}

void TListenPlayer::Seek(const std::uint64_t Frame) {
  {
    const std::lock_guard lock(FLock);
    FSeekLatest.store(++FSeekSerial);
    FSeekTarget = std::min(Frame, FFrames);
  }
  FPrepareWake.notify_all();
}

// ---------------------------------------------------------------- the device's side

void TListenPlayer::Read(const std::span<float> Out) {
  const std::size_t frames = Out.size() / 2;
  const bool recorded = FKind.load() == TListenKind::Recorded;
  std::size_t n = 0;
  bool end = false, started = false;
  {
    const std::lock_guard lock(FLock);
    // Until the first ring is full the device gets silence: a device that
    // asks for more than one piece at the start would otherwise hear a gap
    // after the first.
    started = FPrimed;
    n = started ? static_cast<std::size_t>(std::min<std::uint64_t>(frames, FWritten - FRead)) : 0;
    const std::size_t column = recorded ? 2 : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const float* f = &FRing[RingIndex(FRead + i) * kRingColumns + column];
      Out[2 * i] = f[0];
      Out[2 * i + 1] = f[1];
    }
    FRead += n;
    end = FEnd && FRead == FWritten;
  }
  FWake.notify_all();
  std::fill(Out.begin() + static_cast<std::ptrdiff_t>(2 * n), Out.end(), 0.0f);
  // Before the first sound is ready the silence is the start, not a gap.
  if (n < frames && started) (end ? FSilence : FUnderruns) += frames - n;
  FReadTotal += frames;
}

TListenPlayer::THeard TListenPlayer::Heard(const std::uint64_t Behind) const {
  const std::lock_guard lock(FLock);
  THeard h;
  if (FPieceCount == 0) return h;
  const std::uint64_t at = FRead > Behind ? FRead - Behind : 0;
  const std::uint64_t kept = std::min<std::uint64_t>(FPieceCount, FPieces.size());
  const TPiece& oldest = FPieces[(FPieceCount - kept) % FPieces.size()];
  // The frame from the piece it lies in, the gains from the last piece
  // heard in full.
  const TPiece* in = &oldest;
  const TPiece* done = &oldest;
  bool inFound = false;
  for (std::uint64_t i = FPieceCount; i-- > FPieceCount - kept;) {
    const TPiece& p = FPieces[i % FPieces.size()];
    if (!inFound && p.RingStart <= at) {
      in = &p;
      inFound = true;
    }
    if (p.RingStart + p.Frames <= at) {
      done = &p;
      break;
    }
  }
  h.Frame = in->Before.Frame + std::min(at > in->RingStart ? at - in->RingStart : 0, in->Frames);
  h.Volts = done->VoltsAfter;
  h.Clipped = done->ClippedAfter[FKind.load() == TListenKind::Recorded ? 1 : 0];
  h.From = in->Before;
  return h;
}

bool TListenPlayer::SeekPending() const {
  const std::lock_guard lock(FLock);
  return FSwitchedSerial != FSeekSerial;
}

bool TListenPlayer::Primed() const {
  const std::lock_guard lock(FLock);
  return FPrimed && FSwitchedSerial == FSeekSerial;
}

std::uint64_t TListenPlayer::RenderedFrame() const {
  const std::lock_guard lock(FLock);
  if (FPieceCount == 0) return 0;
  const TPiece& p = FPieces[(FPieceCount - 1) % FPieces.size()];
  return p.Before.Frame + p.Frames;
}

// ---------------------------------------------------------------- the render thread

std::size_t TListenPlayer::RenderPiece(TListenSource& Source, const std::size_t Frames) {
  return Source.RenderBoth(std::span<float>(FDecoded).first(2 * Frames),
                           std::span<float>(FRecorded).first(2 * Frames));
}

TListenPlayer::TVolts TListenPlayer::VoltsOf(const TListenSource& Source) const {
  TVolts v{};
  if (const TQ7Calc* d = Source.Decoder())
    for (std::size_t b = 0; b < v.size(); ++b) v[b] = d->Controls[b].GetControlVoltage();
  return v;
}

void TListenPlayer::Offer(const TListenState& Before) {
  if (!FCheckpoints || !Before.Exact) return;
  FKey.LevelDb = Before.LevelDb;
  FCheckpoints->Offer(FKey, Before);
}

TListenPlayer::TPieceClips TListenPlayer::Stage(const std::size_t Frames) {
  for (std::size_t i = 0; i < Frames; ++i) {
    float* f = &FRing[RingIndex(FWritten + i) * kRingColumns];
    f[0] = FDecoded[2 * i];
    f[1] = FDecoded[2 * i + 1];
    f[2] = FRecorded[2 * i];
    f[3] = FRecorded[2 * i + 1];
  }
  TPieceClips clipped{};
  CountClipped(std::span<const float>(FDecoded).first(2 * Frames), clipped[0]);
  CountClipped(std::span<const float>(FRecorded).first(2 * Frames), clipped[1]);
  return clipped;
}

void TListenPlayer::Commit(const std::size_t Frames, const TListenState& Before,
                           const TVolts& After, const TPieceClips& Clipped) {
  // Counted on from the newest piece kept, so that frames cut back and
  // decoded again count once.
  TPieceClips clipped{};
  if (FPieceCount > 0) clipped = FPieces[(FPieceCount - 1) % FPieces.size()].ClippedAfter;
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t c = 0; c < 2; ++c) clipped[k][c] += Clipped[k][c];
  TPiece& p = FPieces[FPieceCount % FPieces.size()];
  p.ClippedAfter = clipped;
  p.RingStart = FWritten;
  p.Frames = Frames;
  p.Before = Before;
  p.VoltsAfter = After;
  ++FPieceCount;
  FWritten += Frames;
}

std::optional<TListenPlayer::TPiece> TListenPlayer::CutAhead() {
  const std::uint64_t keep = FRead + FPieceFrames;
  std::uint64_t kept = std::min<std::uint64_t>(FPieceCount, FPieces.size());
  std::optional<TPiece> oldest;
  for (; kept > 0; --kept) {
    const TPiece& p = FPieces[(FPieceCount - 1) % FPieces.size()];
    if (p.RingStart < keep) break;
    oldest = p;
    FWritten = p.RingStart;
    --FPieceCount;
  }
  return oldest;
}

void TListenPlayer::ApplyLevel(std::unique_lock<std::mutex>& Lock) {
  (void)Lock;
  FLevelPending = false;
  // The frames the device has not reached are decoded again at the new level.
  if (const auto cut = CutAhead()) {
    FSource->Restore(cut->Before);
    FEnd = false;
  }
  FSource->SetLevel(FLevelDb);
}

void TListenPlayer::Switch(std::unique_lock<std::mutex>& Lock,
                           std::unique_ptr<TListenSource> Next) {
  // The old sound the device has not reached fades out under the new one;
  // what was rendered of it ahead of the cut is that sound. The first sound
  // of a start comes in as it is.
  const bool first = FSource == nullptr;
  const std::uint64_t before = FWritten;
  CutAhead();
  const std::size_t old =
      static_cast<std::size_t>(std::min<std::uint64_t>(before - FWritten, FFadeFrames));
  std::fill(FFadeOld.begin(), FFadeOld.end(), 0.0f);
  for (std::size_t i = 0; i < old; ++i)
    std::copy_n(&FRing[RingIndex(FWritten + i) * kRingColumns], kRingColumns,
                &FFadeOld[i * kRingColumns]);
  Next->SetLevel(FLevelDb);
  FSource = std::move(Next);
  FEnd = false;
  TListenSource& source = *FSource;

  Lock.unlock();
  const TListenState state = source.State();
  const std::size_t n = RenderPiece(source, FPieceFrames);
  const std::size_t fade = first ? 0 : std::min(n, FFadeFrames);
  for (std::size_t i = 0; i < fade; ++i) {
    const auto w = static_cast<float>((static_cast<double>(i) + 0.5) / static_cast<double>(fade));
    const float* o = &FFadeOld[i * kRingColumns];
    for (std::size_t c = 0; c < 2; ++c) {
      FDecoded[2 * i + c] = FDecoded[2 * i + c] * w + o[c] * (1.0f - w);
      FRecorded[2 * i + c] = FRecorded[2 * i + c] * w + o[2 + c] * (1.0f - w);
    }
  }
  const TVolts volts = VoltsOf(source);
  Offer(state);
  const TPieceClips clipped = Stage(n);
  Lock.lock();
  if (n > 0) Commit(n, state, volts, clipped);
  FEnd = n < FPieceFrames;
}

void TListenPlayer::Run() {
  if (FRenderSetup)
    FRenderSetup();
  else
    RaiseThreadPriority();
  std::unique_lock lock(FLock);
  bool rested = false;
  while (!FQuit) {
    if (FLevelPending) {
      ApplyLevel(lock);
      continue;
    }
    if (FReady) {
      auto next = std::move(FReady);
      if (FReadySerial == FSeekSerial) {
        FSwitchedSerial = FReadySerial;
        Switch(lock, std::move(next));
      }
      continue;
    }
    const std::uint64_t ahead = FWritten - FRead;
    if (FSource && (FEnd || ahead >= FPrimeFrames)) FPrimed = true;
    if (!FSource || FEnd || FRingFrames - ahead < FPieceFrames) {
      FWake.wait_for(lock, kIdleWait);
      continue;
    }
    // Well ahead, it rests between pieces: a thread the sound output made
    // real-time must block now and then, and others get their turn.
    if (ahead >= FPrimeFrames && !std::exchange(rested, true)) {
      FWake.wait_for(lock, kRest);
      continue;
    }
    rested = false;
    lock.unlock();
    const TListenState before = FSource->State();
    const std::size_t n = RenderPiece(*FSource, FPieceFrames);
    const TVolts volts = VoltsOf(*FSource);
    Offer(before);
    const TPieceClips clipped = Stage(n);
    lock.lock();
    if (n > 0) Commit(n, before, volts, clipped);
    FEnd = n < FPieceFrames;
  }
}

// ---------------------------------------------------------------- the jump's thread

void TListenPlayer::Prepare() {
  // The way to the place decides how soon a jump is heard: it runs as the
  // render thread does, and gives up as soon as a newer jump is asked for.
  RaiseThreadPriority();
  std::uint64_t served = 0;
  std::unique_lock lock(FLock);
  while (true) {
    FPrepareWake.wait(lock, [&] { return FQuit || FSeekSerial != served; });
    if (FQuit) return;
    served = FSeekSerial;
    const std::uint64_t target = FSeekTarget;
    const double level = FLevelDb;
    // Where the start's own state, if any, goes on from.
    std::optional<TListenState> start;
    if (served == 1) start = FStartFrom;
    lock.unlock();
    auto next = std::make_unique<TListenSource>();
    bool ok = !next->Open(FPath).has_value();
    if (ok) {
      next->SetLevel(level);
      // The nearest kept state before the place, the set-up's constants
      // under it; else the pre-roll.
      TListenState from = next->State();
      bool have = FCheckpoints && FCheckpoints->Before(FPath, level, target, from);
      // The start's own state goes on from where Stop left the sound; a kept
      // one at a level changed since is exact, and wins.
      if (start && start->Frame <= target &&
          (!have || (start->Frame > from.Frame && start->LevelDb == level))) {
        from = *start;
        have = true;
      }
      ok = next->Seek(target, [&] { return FSeekLatest.load() != served || FQuitting.load(); },
                      have ? &from : nullptr);
    }
    lock.lock();
    if (ok && served == FSeekSerial) {
      FReady = std::move(next);
      FReadySerial = served;
      FWake.notify_all();
    }
  }
}

}  // namespace q7
