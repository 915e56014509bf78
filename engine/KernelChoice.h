#pragma once

#include <string>

#include "ChannelKernel.h"

// The kernel a decoder starts with. It is the fastest this processor runs,
// unless the environment variable Q7_KERNEL names another (portable, avx2,
// avx512), so that tests and benchmarks can run every kernel end to end
// through each front end. A name the processor cannot run, or no kernel's
// name, gives the fastest kernel instead: every kernel decodes the same bits,
// so a request is never worth a failed decode; the front ends say so.

namespace q7 {

inline constexpr const char* kKernelVariable = "Q7_KERNEL";

// The name Q7_KERNEL takes for the kernel, also the name reports give it.
const char* KernelId(TKernel kernel);

struct TKernelChoice {
  TKernel Kernel = TKernel::Portable;
  // The variable's value; empty when it is unset or empty.
  std::string Requested;
  // Whether the kernel is the one asked for (true when none was).
  bool Honoured = true;
};

// The kernel for a request (nullptr or empty: none) on this processor.
TKernelChoice ChooseKernel(const char* requested);

// Q7_KERNEL's choice, read from the environment on the first call and fixed
// for the rest of the process.
const TKernelChoice& StartupKernel();

// The line a front end shows once when the request was not honoured, empty
// otherwise.
std::string KernelChoiceWarning(const TKernelChoice& choice);

}  // namespace q7
