#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "SoundOutput.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The desktop's sound server (PulseAudio, or PipeWire's PulseAudio server)
// through libpulse directly: a stream with a buffer of its own choosing,
// large enough to ride out a busy machine, refilled in small steps on the
// library's thread, which asks for real-time scheduling the way desktop
// audio clients do (RealtimeKit) and goes on quietly where it is refused.

namespace q7 {

class TListenPlayer;

class TPulseOutput final : public TSoundOutput {
 public:
  // The server holds this much ahead of what is heard: a new level is heard
  // within about this time, and with the refill thread at real-time
  // priority a machine busy on every core plays without a gap...
  static constexpr std::chrono::milliseconds kTarget{120};
  // ...and is topped up whenever this much has been played.
  static constexpr std::chrono::milliseconds kRefill{20};

  // Sink names one of the server's outputs; empty for the default.
  explicit TPulseOutput(std::string Sink = {});
  ~TPulseOutput() override;
  TPulseOutput(const TPulseOutput&) = delete;
  TPulseOutput& operator=(const TPulseOutput&) = delete;

  std::string Unavailable() const override;
  std::string Start(TListenPlayer& Player, std::uint32_t SampleRate) override;
  void Stop() override;
  std::chrono::milliseconds Latency() const override;
  // Real-time as the refill thread, else raised: the refill only copies
  // what this thread decodes. Its longest run without waiting is the
  // ring's first quarter second (beyond it, it rests between pieces), far
  // below the real-time time limit at any rate that plays at all.
  void RaiseRenderThread() override;

  // Whether the refill thread runs with real-time scheduling.
  bool Realtime() const { return FRealtime.load(); }

 private:
  static void ContextChanged(pa_context* Context, void* Self);
  static void StreamChanged(pa_stream* Stream, void* Self);
  static void Refill(pa_stream* Stream, std::size_t Bytes, void* Self);

  std::string FSink;
  pa_threaded_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
  pa_stream* FStream = nullptr;
  TListenPlayer* FPlayer = nullptr;
  std::uint32_t FRate = 0;
  std::atomic<bool> FReady{false};  // the context is connected
  std::atomic<bool> FRealtime{false};
  bool FAskedRealtime = false;  // the refill thread's
};

// Gives the calling thread real-time scheduling at Priority (a low one): by
// RealtimeKit over the system bus, else directly where the user's limits
// allow it; false where neither does.
bool AskRealtime(std::uint32_t Priority);

}  // namespace q7
