#pragma once

// q7bench --limit: each kernel's cost per channel-sample on one thread, in
// nanoseconds and in cycles at the clock /proc/cpuinfo states, the whole
// decode and each phase apart, to set beside the bounds derived in
// docs/KERNEL-LIMIT.md.

namespace q7::bench {

// Prints the report on stdout, of the rows whose name holds rowFilter (all
// where it is null); returns the process's exit status.
int RunLimitReport(const char* rowFilter);

}  // namespace q7::bench
