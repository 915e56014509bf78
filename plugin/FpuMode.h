#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define Q7_X86_FPU 1
#else
#include <cfenv>
#endif

// Hosts often run their audio thread with flush-to-zero / denormals-are-zero
// or another rounding; the decoder's exact results need IEEE defaults, and its
// extended-precision steps need the x87 unit at 64-bit precision. The guard
// sets those defaults for its scope and gives the host its mode back after.
// No system call: a handful of register loads and stores.

namespace q7 {

#ifdef Q7_X86_FPU
// All exceptions masked, round to nearest, no FTZ / DAZ.
inline constexpr std::uint32_t DefaultMxcsr = 0x1F80;
// All exceptions masked, 64-bit precision, round to nearest.
inline constexpr std::uint16_t DefaultX87ControlWord = 0x037F;

// The x87 environment: control word, status word (flags), tag word and the
// last instruction's pointers, 28 bytes in 32-bit protected mode layout.
struct TX87Environment {
  std::uint8_t Bytes[28];
};

inline std::uint16_t ReadX87ControlWord() {
  std::uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline void WriteX87ControlWord(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
#endif

class TFpuModeGuard {
 public:
  TFpuModeGuard() noexcept {
#ifdef Q7_X86_FPU
    FMxcsr = _mm_getcsr();
    asm volatile("fnstenv %0" : "=m"(FX87));
    _mm_setcsr(DefaultMxcsr);
    WriteX87ControlWord(DefaultX87ControlWord);
#else
    std::fegetenv(&FEnv);
    std::fesetenv(FE_DFL_ENV);
#endif
  }

  ~TFpuModeGuard() {
#ifdef Q7_X86_FPU
    // The host's own status flags come back with its mode and ours are
    // dropped, so no flag of ours can trap on an exception the host unmasked.
    _mm_setcsr(FMxcsr);
    asm volatile("fldenv %0" : : "m"(FX87));
#else
    std::fesetenv(&FEnv);
#endif
  }

  TFpuModeGuard(const TFpuModeGuard&) = delete;
  TFpuModeGuard& operator=(const TFpuModeGuard&) = delete;

 private:
#ifdef Q7_X86_FPU
  std::uint32_t FMxcsr = 0;
  TX87Environment FX87{};
#else
  std::fenv_t FEnv{};
#endif
};

}  // namespace q7
