/*
 * Ties the face to the listen player and the sound output. The face's thread calls every public
 * method. The output's callbacks and the ticker thread only push events onto the queue, so
 * FPosition, FListening and the meters change on that thread alone. Start opens the player before
 * the output, then runs a ticker that asks the face for a Tick every kTick. Stop ends the ticker,
 * keeps where the sound was heard and the decoder state there, then stops the output before the
 * player.
 */
#include "ListenControl.h"

#include <algorithm>
#include <utility>

#include "BandGainMeter.h"
#include "EventQueue.h"
#include "WavFormat.h"
#include "WindowCore.h"

namespace q7 {

namespace {

constexpr const char* kPlayDuringRun = "Listening waits until the decode is done";
constexpr const char* kNoInput = "No input to listen to";
constexpr const char* kListenFailed = "Listening stopped: ";

}  // namespace

TListenControl::TListenControl(TEventQueue& Queue, TListenCheckpoints* Checkpoints)
    : FQueue(Queue) {
  FMeters.fill(kMeterMinTenths);
  FPlayer.SetCheckpoints(Checkpoints);
}

TListenControl::~TListenControl() { Stop(); }

void TListenControl::SetOutput(std::unique_ptr<TSoundOutput> Output) {
  Stop();
  FOutput = std::move(Output);
  if (!FOutput) return;
  FOutput->OnDevicesChanged = [this] {
    FQueue.Push([this](TWindowFace& Face) { Changed(Face); });
  };
  FOutput->OnError = [this](const std::string& Text) {
    FQueue.Push([this, Text](TWindowFace& Face) {
      // This runs from the queue on the face's thread, because Stop joins the output's thread,
      // which is the one that raised the error.
      Stop();
      Face.ShowMessage(kListenFailed + Text);
      Changed(Face);
    });
  };
}

void TListenControl::SetInput(const std::string& Path, const std::uint64_t Frames,
                              const std::uint32_t SampleRate) {
  Stop();
  // An empty path or a zero rate leaves no input, and Unavailable then reports kNoInput.
  const bool accepted = !Path.empty() && SampleRate > 0;
  FPath = accepted ? Path : std::string();
  FRate = accepted ? SampleRate : 0;
  FFrames = accepted ? Frames : 0;
  FPosition = 0;
  FResume.reset();
  FEndReached = false;
}

void TListenControl::SetRunning(const bool Running) {
  if (Running) Stop();
  FRunning = Running;
}

void TListenControl::SetLevel(const double dB) {
  FLevelDb = dB;
  if (FListening) FPlayer.SetLevel(dB);
}

void TListenControl::SetKind(const TListenKind Kind) {
  FKind = Kind;
  FPlayer.SetKind(Kind);
}

void TListenControl::SetPosition(const std::uint64_t Frame) {
  // A resume state belongs only to the position Stop left. A move to any other frame drops it.
  if (std::min(Frame, FFrames) != FPosition) FResume.reset();
  FPosition = std::min(Frame, FFrames);
  FEndReached = false;
  if (FListening) FPlayer.Seek(FPosition);
}

std::string TListenControl::Unavailable() const {
  if (!FOutput) return "No sound device";
  if (std::string why = FOutput->Unavailable(); !why.empty()) return why;
  if (FRunning) return kPlayDuringRun;
  if (FPath.empty()) return kNoInput;
  return {};
}

std::string TListenControl::Start() {
  if (FListening) return {};
  if (std::string why = Unavailable(); !why.empty()) return why;
  // Play at the end starts again from the beginning.
  if (FFrames > 0 && FPosition >= FFrames) FPosition = 0;
  FEndReached = false;
  TSoundOutput* output = FOutput.get();
  // Captures the raw output; SetOutput stops first, so the player is stopped before that output is
  // replaced.
  FPlayer.SetRenderSetup([output] { output->RaiseRenderThread(); });
  // A state past the start frame cannot be decoded forward to it, so it is not used.
  const TListenState* from = FResume && FResume->Frame <= FPosition ? &*FResume : nullptr;
  if (const auto error = FPlayer.Start(FPath, FPosition, FLevelDb, FKind, from))
    return std::string(MessageText(*error)) + FPath;
  // The player comes first, because the output's first Feed already reads from it. If the output
  // fails, the player is stopped again.
  if (std::string error = FOutput->Start(FPlayer, FPlayer.SampleRate()); !error.empty()) {
    FPlayer.Stop();
    return kListenFailed + error;
  }
  FListening = true;
  FMeters.fill(kMeterMinTenths);
  FClipped = {};
  FTicker = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(FTickLock);
    for (;;) {
      // The predicate is always false, so the wait ends only on the tick's timeout or a stop
      // request.
      FTickWake.wait_for(lock, stop, kTick, [] { return false; });
      if (stop.stop_requested()) return;
      // FTickPending stays set until the pushed event runs, so at most one tick waits in the queue
      // and further ticks are skipped.
      if (std::exchange(FTickPending, true)) continue;  // the face is behind
      lock.unlock();
      FQueue.Push([this](TWindowFace& Face) {
        {
          const std::scoped_lock hold(FTickLock);
          FTickPending = false;
        }
        // A tick pushed before Stop may still be delivered afterwards.
        if (!FListening) return;
        Tick();
        Changed(Face);
      });
      lock.lock();
    }
  });
  return {};
}

void TListenControl::Stop() {
  // The ticker is joined first so that nothing new is pushed, and FTickPending is cleared so a
  // later ticker is not held back.
  if (FTicker.joinable()) {
    FTicker.request_stop();
    FTicker.join();
  }
  {
    const std::scoped_lock hold(FTickLock);
    FTickPending = false;
  }
  if (!FListening) return;
  FListening = false;
  // Play after Stop goes on from the frame heard last, not from the last
  // tick, and from the decoder as it stood there.
  FResume.reset();
  // While a jump is pending, Heard describes the old sound, so FPosition keeps the jump's target.
  if (!FPlayer.SeekPending()) {
    TListenPlayer::THeard heard = FPlayer.Heard(HeardBehind());
    FPosition = std::min(heard.Frame, FFrames);
    FResume = std::move(heard.From);
    if (FResume && FResume->Frame > FPosition) FResume.reset();
  }
  // The output goes first because its thread reads from the player.
  if (FOutput) FOutput->Stop();
  FPlayer.Stop();
}

std::uint64_t TListenControl::HeardBehind() const {
  const std::uint32_t rate = std::max(FPlayer.SampleRate(), 1u);
  // For example, 120 ms of latency at 48000 Hz is 5760 frames.
  return FOutput ? static_cast<std::uint64_t>(FOutput->Latency().count()) * rate / 1000 : 0;
}

void TListenControl::Tick() {
  const std::uint32_t rate = std::max(FPlayer.SampleRate(), 1u);
  const std::uint64_t latency = HeardBehind();
  // The gains and the position of the frame being heard now, not of the
  // last one decoded.
  const TListenPlayer::THeard heard = FPlayer.Heard(latency);
  const std::size_t bands = FPlayer.Channels() == 2 ? 8 : 4;
  FMeters.fill(kMeterMinTenths);
  for (std::size_t b = 0; b < bands; ++b) FMeters[b] = MeterValue(heard.Volts[b]);
  FClipped = heard.Clipped;
  if (!FPlayer.SeekPending()) FPosition = std::min(heard.Frame, FFrames);
  // The end has been heard once silence has covered the output's latency
  // twice over.
  if (FPlayer.SilenceFrames() > 2 * latency + rate / 10) {
    Stop();
    // Setting FPosition after Stop makes the next Start begin again from frame 0.
    FPosition = FFrames;
    FEndReached = true;
  }
}

TListenView TListenControl::View() const {
  TListenView s;
  s.Playing = FListening;
  s.HeardFrame = FPosition;
  s.Frames = FFrames;
  s.SampleRate = FRate;
  s.Channels = FListening ? FPlayer.Channels() : 0;
  s.Meters = FMeters;
  s.Clipped = FClipped;
  s.SeekPending = FListening && FPlayer.SeekPending();
  s.EndReached = FEndReached;
  return s;
}

void TListenControl::Changed(TWindowFace& Face) const { Face.ListenChanged(View()); }

}  // namespace q7
