#include "platform/ThreadPriority.h"

#include <windows.h>

namespace q7 {

bool RaiseThreadPriority() {
  return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

// Threads are found by name on Linux only.
void RaiseThreadsNamed(const char*) {}

void LowerThreadPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace q7
