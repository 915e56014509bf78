#include "Progress.h"

#include <algorithm>
#include <utility>

namespace q7 {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

}  // namespace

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

TProgress::TProgress(std::FILE* out, const bool live, const bool summary, std::string name,
                     const std::uint64_t totalBytes, const std::uint64_t bytesPerSecond)
    : FOut(out),
      FLive(live),
      FSummary(summary),
      FName(std::move(name)),
      FTotalBytes(totalBytes),
      FBytesPerSecond(bytesPerSecond),
      FStart(TClock::now()),
      FLastDraw(FStart) {}

double TProgress::ElapsedSeconds() const {
  return std::chrono::duration<double>(TClock::now() - FStart).count();
}

double TProgress::RealtimeFactor(const std::uint64_t bytesDone) const {
  const double elapsed = ElapsedSeconds();
  if (FBytesPerSecond == 0 || elapsed <= 0) return 0;
  return static_cast<double>(bytesDone) / static_cast<double>(FBytesPerSecond) / elapsed;
}

void TProgress::Update(const std::uint64_t bytesDone) {
  if (!FLive) return;
  const auto now = TClock::now();
  if (now - FLastDraw < RedrawInterval) return;
  FLastDraw = now;
  const std::uint64_t percent =
      FTotalBytes == 0 ? 100 : std::min<std::uint64_t>(100, bytesDone * 100 / FTotalBytes);
  char line[96];
  const int len =
      std::snprintf(line, sizeof line, "%3u%%  elapsed %.1f s  realtime x%.1f",
                    static_cast<unsigned>(percent), ElapsedSeconds(), RealtimeFactor(bytesDone));
  const std::string text =
      FName + "  " + std::string(line, static_cast<std::size_t>(std::max(len, 0)));
  // Pad over the rest of a longer previous line.
  const std::size_t pad = FLineLength > text.size() ? FLineLength - text.size() : 0;
  std::fprintf(FOut, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  std::fflush(FOut);
  FLineLength = text.size();
}

void TProgress::ClearLine() {
  if (FLineLength == 0) return;
  std::fprintf(FOut, "\r%*s\r", static_cast<int>(FLineLength), "");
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
