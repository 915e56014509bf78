/*
 * Tracks one file's decode against a clock passed in as TNow, so callers can drive time. When
 * live, Update redraws one line in place at most every 100 ms. Cancel and Finish erase that line,
 * and Finish alone adds the summary line. FLineLength records what is on screen, so ClearLine
 * knows whether to erase and how much.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Console.h"
#include "platform/QuotedName.h"

namespace q7 {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The last two decimal digits with a leading zero: 5 gives "05". Higher digits are dropped, so
// callers pass values below 100.
std::string TwoDigits(const std::uint64_t v) {
  return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

}  // namespace

// The largest non-zero unit leads, and every smaller unit is shown even when zero. 65005 ms gives
// s=65, m=1, so the text is "1 min 5 sec 5 msec".
std::string ElapsedTimeText(const std::uint64_t ms) {
  const std::uint64_t s = ms / 1000, m = s / 60, h = m / 60;
  const std::string msec = std::to_string(ms % 1000) + " msec";
  if (ms < 1000) return "elapsed time: " + msec;
  if (s < 60) return "elapsed time: " + std::to_string(s) + " sec " + msec;
  if (m < 60)
    return "elapsed time: " + std::to_string(m) + " min " + std::to_string(s % 60) + " sec " + msec;
  return "elapsed time: " + std::to_string(h) + " h " + std::to_string(m % 60) + " min " +
         std::to_string(s % 60) + " sec " + msec;
}

std::string ClockText(const std::uint64_t seconds) {
  if (seconds < 3600) return std::to_string(seconds / 60) + ":" + TwoDigits(seconds % 60);
  return std::to_string(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60);
}

// FLastDraw starts at FStart, so the first live line waits 100 ms and very short decodes never
// draw one.
TProgress::TProgress(std::FILE* out, const bool live, const bool summary, const std::string& name,
                     const std::uint64_t totalBytes, const std::uint64_t bytesPerSecond, TNow now)
    : FOut(out),
      FLive(live),
      FSummary(summary),
      FName(QuotedName(name)),
      FTotalBytes(totalBytes),
      FBytesPerSecond(bytesPerSecond),
      FNow(std::move(now)),
      FStart(FNow()),
      FLastDraw(FStart) {}

double TProgress::ElapsedSeconds() const {
  return std::chrono::duration<double>(FNow() - FStart).count();
}

double TProgress::RealtimeFactor(const std::uint64_t bytesDone) const {
  const double elapsed = ElapsedSeconds();
  // Seconds of audio done per second of wall time. It is zero when the byte rate is unknown or no
  // time has passed. At 288000 bytes/s, 2880000 bytes in 5 s is 10 s of audio, a factor of 2.0.
  if (FBytesPerSecond == 0 || elapsed <= 0) return 0;
  return static_cast<double>(bytesDone) / static_cast<double>(FBytesPerSecond) / elapsed;
}

void TProgress::Update(const std::uint64_t bytesDone) {
  if (!FLive) return;
  const auto now = FNow();
  if (now - FLastDraw < kRedrawInterval) return;
  FLastDraw = now;
  // The clamp keeps the percentage at 100 or below and stops FTotalBytes - done from wrapping. An
  // empty file counts as 100%.
  const std::uint64_t done = std::min(bytesDone, FTotalBytes);
  const std::uint64_t percent = FTotalBytes == 0 ? 100 : done * 100 / FTotalBytes;
  const double elapsed = ElapsedSeconds();
  char share[8];
  std::snprintf(share, sizeof share, "%3u%%", static_cast<unsigned>(percent));
  std::string text = FName + "  " + share + "  elapsed " +
                     ClockText(static_cast<std::uint64_t>(std::max(elapsed, 0.0)));
  // The rate so far, once there is one.
  if (done > 0 && elapsed > 0) {
    // Extrapolates from the average rate so far: 30 s elapsed for 25 of 100 bytes gives 30*75/25 =
    // 90 s left.
    const double left = elapsed * static_cast<double>(FTotalBytes - done) / static_cast<double>(done);
    text += "  left " + ClockText(static_cast<std::uint64_t>(std::ceil(left)));
  }
  char rate[32];
  const int len = std::snprintf(rate, sizeof rate, "  realtime x%.1f", RealtimeFactor(bytesDone));
  // snprintf returns the length it wanted. Clamping keeps the append inside the buffer if the text
  // was cut, and at zero on error.
  text.append(rate, static_cast<std::size_t>(std::clamp(len, 0, int{sizeof rate} - 1)));
  if constexpr (kEraseLineByEscape) {
    std::fprintf(FOut, "\r%s\033[K", text.c_str());
  } else {
    // Spaces over the rest of a longer previous line.
    const std::size_t pad = FLineLength > text.size() ? FLineLength - text.size() : 0;
    std::fprintf(FOut, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  }
  std::fflush(FOut);
  FLineLength = text.size();
}

void TProgress::ClearLine() {
  if (FLineLength == 0) return;
  if constexpr (kEraseLineByEscape) {
    // To the end of the line: an echoed ^C after the line goes too.
    std::fputs("\r\033[K", FOut);
  } else {
    std::fprintf(FOut, "\r%*s\r", static_cast<int>(FLineLength), "");
  }
  FLineLength = 0;
}

void TProgress::Cancel() {
  ClearLine();
  std::fflush(FOut);
}

void TProgress::Finish(const std::uint64_t bytesDone) {
  ClearLine();
  if (FSummary) {
    const auto ms = static_cast<std::uint64_t>(ElapsedSeconds() * 1000);
    std::fprintf(FOut, "%s: %s, realtime factor %.1f\n", FName.c_str(), ElapsedTimeText(ms).c_str(),
                 RealtimeFactor(bytesDone));
  }
  std::fflush(FOut);
}

}  // namespace q7
