#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ThreadPriority.h"

// The sound device listening plays through, behind a seam so that the core
// and its tests run without an audio server. Each face brings the device of
// its platform.

namespace q7 {

class TListenPlayer;

class TSoundOutput {
 public:
  virtual ~TSoundOutput() = default;
  // Empty while a device is there; otherwise why listening is not possible.
  virtual std::string Unavailable() const = 0;
  // Starts pulling stereo float frames at SampleRate from Player.Read() on
  // the device's own thread until Stop; empty on success, else what went
  // wrong.
  virtual std::string Start(TListenPlayer& Player, std::uint32_t SampleRate) = 0;
  virtual void Stop() = 0;
  // How long a frame handed to the device takes until it is heard.
  virtual std::chrono::milliseconds Latency() const = 0;
  // Called on the thread that decodes into the ring the device copies from:
  // a device whose own thread runs at real-time priority gives this one the
  // same, or the ring it copies from runs dry on a busy machine.
  virtual void RaiseRenderThread() { RaiseThreadPriority(); }

  // Set by the core; may be called on any thread. A device error during
  // play (the device has stopped), and devices that came or went.
  std::function<void(const std::string&)> OnError;
  std::function<void()> OnDevicesChanged;
};

}  // namespace q7
