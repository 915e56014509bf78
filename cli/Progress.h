#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// Per-file feedback on stderr: a live line (percentage, elapsed time,
// realtime factor) at most ten times a second when enabled, and a closing
// line with the elapsed time and the realtime factor.

namespace q7 {

// "elapsed time: 1 min 1 sec 5 msec", as the window shows it.
std::string ElapsedTimeText(std::uint64_t ms);

class TProgress {
 public:
  // bytesPerSecond: data bytes of one second of audio.
  TProgress(std::FILE* out, bool live, bool summary, std::string name, std::uint64_t totalBytes,
            std::uint64_t bytesPerSecond);

  void Update(std::uint64_t bytesDone);
  void Finish(std::uint64_t bytesDone);
  // Clears the live line without a closing line.
  void Cancel();

 private:
  double ElapsedSeconds() const;
  double RealtimeFactor(std::uint64_t bytesDone) const;
  void ClearLine();

  using TClock = std::chrono::steady_clock;
  std::FILE* FOut;
  bool FLive;
  bool FSummary;
  std::string FName;
  std::uint64_t FTotalBytes;
  std::uint64_t FBytesPerSecond;
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
  std::size_t FLineLength = 0;
};

}  // namespace q7
