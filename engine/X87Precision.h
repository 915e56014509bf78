#pragma once

#include <cstdint>

// The engine's extended-precision steps run on the x87 unit, which must
// carry a 64-bit significand and round to nearest. Linux starts every thread
// so; Windows x64 starts threads at 53-bit precision. So every thread that
// runs the engine pins the unit before its first decode step: the caller's
// (through the decode run or a front end's entry) and every worker's. Only
// the precision and rounding fields change, the exception masks stay the
// thread's. Where the engine forms extended arithmetic in software these do
// nothing.

namespace q7 {

// Precision control (bits 8-9) and rounding control (bits 10-11).
inline constexpr std::uint16_t X87PrecisionFields = 0x0F00;
// 64-bit significand, round to nearest.
inline constexpr std::uint16_t X87Extended = 0x0300;

// For the rest of the calling thread's life.
void PinX87Precision() noexcept;
// True where the calling thread's unit is set as the engine needs (or the
// engine does not use it).
bool X87PrecisionPinned() noexcept;

// Pins the unit for its scope and gives the thread its own setting back
// after, for code that runs on a thread someone else owns.
class TX87PrecisionScope {
 public:
  TX87PrecisionScope() noexcept;
  ~TX87PrecisionScope();
  TX87PrecisionScope(const TX87PrecisionScope&) = delete;
  TX87PrecisionScope& operator=(const TX87PrecisionScope&) = delete;

 private:
  [[maybe_unused]] std::uint16_t FSaved = 0;  // unused where nothing is pinned
};

}  // namespace q7
