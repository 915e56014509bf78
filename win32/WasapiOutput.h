#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "SoundOutput.h"

// Listening on Windows: the default render device in shared mode, fed on a
// thread of its own that the device wakes each time it has room (event
// driven), in stereo 32-bit float at the file's rate; the system converts
// rate and format for the device where they differ. The thread only copies
// out of the listen player's ring.

namespace q7::win32 {

class TWasapiOutput final : public TSoundOutput {
 public:
  TWasapiOutput() = default;
  ~TWasapiOutput() override;
  TWasapiOutput(const TWasapiOutput&) = delete;
  TWasapiOutput& operator=(const TWasapiOutput&) = delete;

  std::string Unavailable() const override;
  std::string Start(TListenPlayer& Player, std::uint32_t SampleRate) override;
  void Stop() override;
  std::chrono::milliseconds Latency() const override {
    return std::chrono::milliseconds(FLatencyMs.load());
  }

 private:
  std::jthread FThread;
  std::atomic<std::int64_t> FLatencyMs{0};
};

}  // namespace q7::win32
