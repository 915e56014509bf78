/*
 * Builds the texts that the window's faces show: elapsed run times, clock readings, a run's
 * progress line, the clipping tip and meter positions. RunProgressText and TenthsClockText build
 * on ClockText, which pads its later fields with the helper Two.
 */
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "BandGainMeter.h"
#include "WindowCore.h"

namespace q7 {

std::int32_t MeterValue(const double Voltage) { return MeterTenths(Voltage); }

std::string ClippedTipText(const std::uint64_t Samples) {
  return std::to_string(Samples) + " samples clamped to the output's range";
}

// Stops at the largest unit reached and then lists each smaller one, so 65432 ms gives "elapsed
// time: 1 min 5 sec 432 msec", with the milliseconds unpadded.
std::string ElapsedTimeText(const std::uint32_t Ms) {
  const std::uint32_t s = Ms / 1000;
  const std::uint32_t m = s / 60;
  const std::uint32_t h = m / 60;
  const std::string msec = std::to_string(Ms % 1000) + " msec";
  const std::string t = "elapsed time: ";
  if (Ms < 1000) return t + std::to_string(Ms) + " msec";
  if (s < 60) return t + std::to_string(s) + " sec " + msec;
  const std::string sec = std::to_string(s % 60) + " sec ";
  if (m < 60) return t + std::to_string(m) + " min " + sec + msec;
  return t + std::to_string(h) + " h " + std::to_string(m % 60) + " min " + sec + msec;
}

namespace {

// Pads to at least two digits, so 5 gives "05".
std::string Two(const std::int64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%02" PRId64, v);
  return b;
}

}  // namespace

std::string ClockText(const std::chrono::seconds Time) {
  // A negative time shows as 0:00; 65 s gives "1:05" and 3723 s gives "1:02:03".
  const auto s = std::max<std::int64_t>(Time.count(), 0);
  if (s < 3600) return std::to_string(s / 60) + ":" + Two(s % 60);
  return std::to_string(s / 3600) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60);
}

std::string TenthsClockText(const std::int64_t Tenths) {
  const std::int64_t t = std::max<std::int64_t>(Tenths, 0);
  // 653 tenths gives "1:05.3".
  return ClockText(std::chrono::seconds(t / 10)) + "." + std::to_string(t % 10);
}

std::string RunProgressText(const double Fraction, const std::chrono::milliseconds Elapsed,
                            const double AudioSeconds) {
  using std::chrono::seconds;
  // The 1e-9 in the percent keeps a product such as 0.29 * 100, which lands just under 29, from
  // flooring to 28.
  const double done = std::clamp(Fraction, 0.0, 1.0);
  const double elapsed = std::max<double>(static_cast<double>(Elapsed.count()) / 1000.0, 0.0);
  // Whole percents, never rounded up to a share not yet reached.
  std::string t = std::to_string(static_cast<int>(std::floor(done * 100.0 + 1e-9))) +
                  " %   elapsed " + ClockText(seconds(static_cast<std::int64_t>(elapsed)));
  // Nothing meaningful can be said before some of the input and some time.
  if (done <= 0.0 || elapsed <= 0.0) return t;
  // Extrapolates the rate so far: 3 s at 0.42 done leaves 3 * 0.58 / 0.42, about 4.14 s, which is
  // rounded up to "0:05".
  const double left = elapsed * (1.0 - done) / done;
  t += "   left " + ClockText(seconds(static_cast<std::int64_t>(std::ceil(left))));
  // A point whatever the locale, as everywhere in the window's numbers.
  char speed[48];
  // Audio seconds per elapsed second, to one decimal: 75.9 s of audio in 3 s gives "25.3x".
  const auto end = std::to_chars(speed, speed + sizeof speed, AudioSeconds / elapsed,
                                 std::chars_format::fixed, 1);
  return t + "   " + std::string(speed, end.ptr) + "x realtime";
}

}  // namespace q7
