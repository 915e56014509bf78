/*
 * Picks the kernel a decoder starts with. ChooseKernel starts from the fastest kernel this
 * processor runs and switches only when the requested name matches a kernel it supports.
 * StartupKernel computes that choice once from the environment and keeps it. KernelChoiceWarning
 * turns a request that was not honoured into one line for the front end.
 */
#include "KernelChoice.h"

#include <cstdlib>

namespace q7 {

namespace {
constexpr TKernel kAllKernels[] = {TKernel::Portable, TKernel::Avx2, TKernel::Avx512};
}  // namespace

const char* KernelId(const TKernel kernel) {
  switch (kernel) {
    case TKernel::Avx2: return "avx2";
    case TKernel::Avx512: return "avx512";
    case TKernel::Portable: break;
  }
  return "portable";
}

TKernelChoice ChooseKernel(const char* const requested) {
  TKernelChoice choice{BestKernel(), requested != nullptr ? requested : "", true};
  if (choice.Requested.empty()) return choice;
  // From here a request counts as honoured only if a name matches and that kernel is supported;
  // otherwise BestKernel stays.
  choice.Honoured = false;
  for (const TKernel k : kAllKernels)
    if (choice.Requested == KernelId(k) && KernelSupported(k)) {
      choice.Kernel = k;
      choice.Honoured = true;
    }
  return choice;
}

const TKernelChoice& StartupKernel() {
  // Read once: every decoder of the process then starts with the same kernel.
  static const TKernelChoice choice = ChooseKernel(std::getenv(kKernelVariable));
  return choice;
}

std::string KernelChoiceWarning(const TKernelChoice& choice) {
  if (choice.Honoured) return {};
  bool known = false;
  // Tells a real kernel's name that the processor cannot run apart from a name that is no kernel
  // at all.
  for (const TKernel k : kAllKernels) known = known || choice.Requested == KernelId(k);
  return std::string(kKernelVariable) + "=" + choice.Requested + ": " +
         (known ? "this processor cannot run that kernel"
                : "not a kernel (portable, avx2 or avx512)") +
         "; decoding with " + KernelId(choice.Kernel);
}

}  // namespace q7
