#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define Q7_X86_FPU 1
#else
#include <cfenv>
#endif

#include "X87Precision.h"

// Hosts often run their audio thread with flush-to-zero / denormals-are-zero
// or another rounding; the decoder's exact results need IEEE defaults, and its
// extended-precision steps need the x87 unit at 64-bit precision. The guard
// sets those defaults for its scope and gives the host its mode back after.
// No system call: a handful of register loads and stores.

namespace q7 {

#ifdef Q7_X86_FPU
// All exceptions masked, round to nearest, no FTZ / DAZ.
inline constexpr std::uint32_t kDefaultMxcsr = 0x1F80;
#endif

class TFpuModeGuard {
 public:
  TFpuModeGuard() noexcept {
#ifdef Q7_X86_FPU
    // The x87 unit's defaults come with FX87.
    FMxcsr = _mm_getcsr();
    _mm_setcsr(kDefaultMxcsr);
#else
    std::fegetenv(&FEnv);
    std::fesetenv(FE_DFL_ENV);
#endif
  }

  ~TFpuModeGuard() {
#ifdef Q7_X86_FPU
    // As with the x87 unit, the host's own status flags come back with its
    // mode and ours are dropped.
    _mm_setcsr(FMxcsr);
#else
    std::fesetenv(&FEnv);
#endif
  }

  TFpuModeGuard(const TFpuModeGuard&) = delete;
  TFpuModeGuard& operator=(const TFpuModeGuard&) = delete;

 private:
#ifdef Q7_X86_FPU
  TX87EnvironmentScope FX87;
  std::uint32_t FMxcsr = 0;
#else
  std::fenv_t FEnv{};
#endif
};

}  // namespace q7
