#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Per-file feedback on stderr: a live line (percentage, elapsed time, time
// left, realtime factor) at most ten times a second when enabled, and a
// closing line with the elapsed time and the realtime factor. The live line
// is for a terminal only: it is redrawn in place and erased to the end of
// the line, so that nothing of it (nor of an echoed ^C) stays behind.

namespace q7 {

// "elapsed time: 1 min 1 sec 5 msec", as the window shows it.
std::string ElapsedTimeText(std::uint64_t ms);
// Minutes and seconds ("1:05"), hours when needed ("1:02:03").
std::string ClockText(std::uint64_t seconds);

class TProgress {
 public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;

  // bytesPerSecond: data bytes of one second of audio. live: out is a
  // terminal and may show the live line.
  TProgress(std::FILE* out, bool live, bool summary, const std::string& name,
            std::uint64_t totalBytes, std::uint64_t bytesPerSecond, TNow now = TClock::now);

  void Update(std::uint64_t bytesDone);
  void Finish(std::uint64_t bytesDone);
  // Clears the live line without a closing line.
  void Cancel();

 private:
  double ElapsedSeconds() const;
  double RealtimeFactor(std::uint64_t bytesDone) const;
  void ClearLine();

  std::FILE* FOut;
  bool FLive;
  bool FSummary;
  std::string FName;  // quoted for the terminal
  std::uint64_t FTotalBytes;
  std::uint64_t FBytesPerSecond;
  TNow FNow;
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
  std::size_t FLineLength = 0;
};

}  // namespace q7
