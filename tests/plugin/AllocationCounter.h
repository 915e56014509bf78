#pragma once

namespace q7::test {

// Calls of the global operator new in the whole process so far, those of a
// loaded plugin included.
long AllocationCount();

}  // namespace q7::test
