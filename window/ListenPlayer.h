#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ListenCheckpoints.h"
#include "ListenSource.h"
#include "platform/ThreadPriority.h"

// Listening off the window's thread: a thread of its own decodes the input
// in short pieces into a ring of two seconds, and the sound device only
// copies out of the ring. The ring rides out a decoding thread that a busy
// machine leaves waiting for its turn (at 192 kHz a quarter of a second did
// not, at normal priority); it is let out once a quarter second is in. A new level is applied from the first
// piece the device has not taken yet; a start or a jump is prepared on a
// second thread (from the nearest kept decoder state before it, else with
// its pre-roll), the old sound playing on until the new replaces it with a
// short crossfade; of a burst of jumps the last is prepared. No toolkit, so
// that it runs and is tested anywhere.

namespace q7 {

class TListenPlayer {
 public:
  static constexpr double kRingSeconds = 2.0;
  // The sound is let out once this much is in the ring.
  static constexpr double kPrimeSeconds = 0.25;
  static constexpr double kPieceSeconds = 0.01;
  static constexpr double kFadeSeconds = 0.004;

  // The band control voltages after a piece, for the meters.
  using TVolts = std::array<double, 8>;
  // Samples beyond full scale, left and right, where a device that converts
  // to integers clamps them.
  using TClipped = std::array<std::uint64_t, 2>;

  TListenPlayer();
  ~TListenPlayer();
  TListenPlayer(const TListenPlayer&) = delete;
  TListenPlayer& operator=(const TListenPlayer&) = delete;

  // Opens Path and returns; the way to Frame is decoded in the background
  // as for a jump (from From where given: a state Heard gave before a Stop),
  // then the ring is kept filled from its own thread (silence until then).
  // The message says why the input cannot be played.
  std::optional<TMessageId> Start(const std::string& Path, std::uint64_t Frame, double LevelDb,
                                  TListenKind Kind, const TListenState* From = nullptr);
  void Stop();
  // Run first on the render thread of each Start; by default it asks for a
  // raised priority.
  void SetRenderSetup(std::function<void()> Setup) { FRenderSetup = std::move(Setup); }
  bool Playing() const { return FThread.joinable(); }
  // Kept decoder states to start and jump from, and to add to while the
  // decode is exact; may be null. Set while stopped; must outlive playing.
  void SetCheckpoints(TListenCheckpoints* Checkpoints) { FCheckpoints = Checkpoints; }

  std::uint32_t SampleRate() const { return FRate; }
  std::uint32_t Channels() const { return FChannels; }
  std::uint64_t Frames() const { return FFrames; }

  // Heard from the next piece the device has not taken.
  void SetLevel(double dB);
  // Both signals are in the ring: the switch is heard from the next frame.
  void SetKind(TListenKind Kind) { FKind.store(Kind); }
  // Prepared in the background; the old sound plays until the new is ready.
  void Seek(std::uint64_t Frame);

  // The sound device's side: copies Frames stereo float frames into Out,
  // silence where the ring has none. Never waits for the decoder.
  void Read(std::span<float> Out);

  // Frames of silence handed out after the end of the data.
  std::uint64_t SilenceFrames() const { return FSilence.load(); }
  // Frames handed to the device since Start.
  std::uint64_t FramesRead() const { return FReadTotal.load(); }
  // Frames the device had to be given as silence before the end: a gap.
  std::uint64_t Underruns() const { return FUnderruns.load(); }

  // The input frame handed out Behind frames ago, the gains there, and the
  // samples of the kind listened to that clipped up to there since Start.
  struct THeard {
    std::uint64_t Frame = 0;
    TVolts Volts{};
    TClipped Clipped{};
    // The decoder at or shortly before Frame: Start from it goes on exactly
    // from there.
    std::optional<TListenState> From;
  };
  THeard Heard(std::uint64_t Behind) const;
  // A start or a jump is being prepared and not yet heard.
  bool SeekPending() const;
  // The sound of the start is ready and the ring full (or at the end).
  bool Primed() const;
  // Input frame that the newest frame in the ring ends at.
  std::uint64_t RenderedFrame() const;

 private:
  struct TPiece {
    std::uint64_t RingStart = 0;  // ring frame counter of its first frame
    std::uint64_t Frames = 0;
    TListenState Before;  // decoder state at its first frame
    TVolts VoltsAfter{};
    // Running totals since Start up to its end: decoded, recorded.
    std::array<TClipped, 2> ClippedAfter{};
  };

  void Run();
  void Prepare();
  // Decodes one piece from Source into the scratch buffers; its frames.
  std::size_t RenderPiece(TListenSource& Source, std::size_t Frames);
  // Keeps the state a piece was decoded from where it is exact.
  void Offer(const TListenState& Before);
  // Running clip counts of a piece or since Start: decoded, recorded.
  using TPieceClips = std::array<TClipped, 2>;
  // Copies the scratch piece into the ring where the next piece goes and
  // counts its samples beyond full scale. Without the ring lock: only this
  // thread moves the end of the ring, and the device reads below it, so the
  // device's thread never waits on this one preempted while holding it.
  TPieceClips Stage(std::size_t Frames);
  // Appends the staged piece to the ring; the ring lock is held.
  void Commit(std::size_t Frames, const TListenState& Before, const TVolts& After,
              const TPieceClips& Clipped);
  // Drops the pieces that start a piece or more ahead of what the device has
  // taken; returns the oldest dropped, if any. The ring lock is held.
  std::optional<TPiece> CutAhead();
  void ApplyLevel(std::unique_lock<std::mutex>& Lock);
  void Switch(std::unique_lock<std::mutex>& Lock, std::unique_ptr<TListenSource> Next);
  TVolts VoltsOf(const TListenSource& Source) const;
  std::size_t RingIndex(std::uint64_t Counter) const { return Counter % FRingFrames; }

  std::string FPath;
  std::uint32_t FRate = 0, FChannels = 0;
  std::uint64_t FFrames = 0;
  std::size_t FPieceFrames = 0, FFadeFrames = 0;
  std::unique_ptr<TListenSource> FSource;  // the render thread's
  TListenCheckpoints* FCheckpoints = nullptr;
  TCheckpointKey FKey;  // the render thread's, its level set per piece
  std::optional<TListenState> FStartFrom;  // for the preparer's first

  // The ring: four floats a frame, decoded left/right then recorded
  // left/right; counters run on and are taken modulo the size.
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::vector<float> FRing;
  std::size_t FRingFrames = 0, FPrimeFrames = 0;
  std::uint64_t FWritten = 0, FRead = 0;
  std::vector<TPiece> FPieces;  // circular, newest at FPieceCount - 1
  std::uint64_t FPieceCount = 0;
  bool FEnd = false;  // the source has no more frames
  bool FPrimed = false;  // the first ring after the start has been filled
  bool FQuit = false;

  std::atomic<TListenKind> FKind{TListenKind::Decoded};
  std::atomic<std::uint64_t> FSilence{0}, FReadTotal{0}, FUnderruns{0};

  // Requests from the window to the render thread.
  double FLevelDb = -10.0;
  bool FLevelPending = false;
  std::uint64_t FSeekSerial = 0;     // latest jump asked for
  // The same, for the preparer to give up a stale pre-roll without the lock.
  std::atomic<std::uint64_t> FSeekLatest{0};
  std::atomic<bool> FQuitting{false};
  std::uint64_t FSeekTarget = 0;
  std::unique_ptr<TListenSource> FReady;  // a prepared jump
  std::uint64_t FReadySerial = 0;
  std::uint64_t FSwitchedSerial = 0;  // latest jump heard

  // The render thread's scratch piece.
  std::vector<float> FDecoded, FRecorded, FFadeOld;

  std::function<void()> FRenderSetup;
  std::thread FThread, FPreparer;
  std::condition_variable FPrepareWake;
};

}  // namespace q7
