#pragma once

#include <cstdint>

// The engine's extended-precision steps run on the x87 unit, which must
// carry a 64-bit significand and round to nearest. Linux starts every thread
// so; Windows x64 starts threads at 53-bit precision. So every thread that
// runs the engine pins the unit before its first decode step: the caller's
// (through the decode run or a front end's entry) and every worker's. Only
// the precision and rounding fields change, the exception masks stay the
// thread's. Where the engine forms extended arithmetic in software the
// pinning does nothing.

namespace q7 {

// Precision control (bits 8-9) and rounding control (bits 10-11).
inline constexpr std::uint16_t kX87PrecisionFields = 0x0F00;
// 64-bit significand, round to nearest.
inline constexpr std::uint16_t kX87Extended = 0x0300;

#if defined(__x86_64__) || defined(__i386__)
// The unit's control word itself, on every x86 processor.

// Every exception masked, 64-bit significand, round to nearest: how Linux
// starts a thread.
inline constexpr std::uint16_t kDefaultX87ControlWord = 0x037F;

inline std::uint16_t ReadX87ControlWord() noexcept {
  std::uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline void WriteX87ControlWord(const std::uint16_t cw) noexcept { asm volatile("fldcw %0" : : "m"(cw)); }

// For code that runs on a thread a host owns, whatever the engine's
// extended arithmetic is formed with: the unit gets kDefaultX87ControlWord
// for the scope, and the thread's whole environment after (control word and
// status flags), so the host's flags come back and ours are dropped: none
// of ours can trap on an exception the host unmasked.
class TX87EnvironmentScope {
 public:
  TX87EnvironmentScope() noexcept {
    asm volatile("fnstenv %0" : "=m"(FSaved));
    WriteX87ControlWord(kDefaultX87ControlWord);
  }
  ~TX87EnvironmentScope() { asm volatile("fldenv %0" : : "m"(FSaved)); }
  TX87EnvironmentScope(const TX87EnvironmentScope&) = delete;
  TX87EnvironmentScope& operator=(const TX87EnvironmentScope&) = delete;

 private:
  // Control word, status word, tag word and the last instruction's
  // pointers: 28 bytes in the 32-bit protected mode layout.
  struct {
    std::uint8_t Bytes[28];
  } FSaved{};
};
#endif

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
