#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ListenPlayer.h"
#include "SoundOutput.h"
#include "WindowFace.h"

// Listening as the face sees it: which input may be heard, from where, at
// which level and as what; Play and Stop; and, about twenty times a second
// while it plays, where it is heard and the gains there.

namespace q7 {

class TEventQueue;

class TListenControl {
 public:
  static constexpr std::chrono::milliseconds kTick{50};

  // Checkpoints: decoder states kept along the input to start and jump
  // from; may be null, else must outlive the control.
  explicit TListenControl(TEventQueue& Queue, TListenCheckpoints* Checkpoints = nullptr);
  ~TListenControl();
  TListenControl(const TListenControl&) = delete;
  TListenControl& operator=(const TListenControl&) = delete;

  void SetOutput(std::unique_ptr<TSoundOutput> Output);
  TSoundOutput* Output() const { return FOutput.get(); }
  // An accepted input of Frames frames at SampleRate, or none (empty path).
  void SetInput(const std::string& Path, std::uint64_t Frames, std::uint32_t SampleRate);
  // While a run owns the input, listening waits.
  void SetRunning(bool Running);
  void SetLevel(double dB);
  void SetKind(TListenKind Kind);
  TListenKind Kind() const { return FKind; }
  // Where listening starts; while playing, a jump.
  void SetPosition(std::uint64_t Frame);
  std::uint64_t Position() const { return FPosition; }
  std::uint64_t Frames() const { return FFrames; }
  std::uint32_t SampleRate() const { return FRate; }

  std::string Unavailable() const;
  bool Listening() const { return FListening; }
  // Why listening could not start, or empty.
  std::string Start();
  void Stop();
  const TListenPlayer& Player() const { return FPlayer; }
  TListenView View() const;

 private:
  void Tick();
  // Frames between the last one handed to the device and the one heard.
  std::uint64_t HeardBehind() const;
  void Changed(TWindowFace& Face) const;

  TEventQueue& FQueue;
  std::unique_ptr<TSoundOutput> FOutput;
  TListenPlayer FPlayer;
  std::string FPath;
  std::uint32_t FRate = 0;
  std::uint64_t FFrames = 0;
  std::uint64_t FPosition = 0;
  // The decoder where Stop left it, for Play to go on exactly from there.
  std::optional<TListenState> FResume;
  double FLevelDb = -10.0;
  TListenKind FKind = TListenKind::Decoded;
  bool FListening = false;
  bool FRunning = false;
  bool FEndReached = false;
  TMeterTenths FMeters{};
  TListenPlayer::TClipped FClipped{};

  // The ticker: wakes the face while listening.
  std::jthread FTicker;
  std::mutex FTickLock;
  std::condition_variable_any FTickWake;
  bool FTickPending = false;
};

}  // namespace q7
