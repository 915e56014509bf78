/*
 * Replaces the process's global operator new so that each call adds one to an atomic count, which
 * AllocationCount reads; memory comes from malloc and both deletes return it with free.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> Count{0};
}

long q7::test::AllocationCount() { return Count.load(); }

void* operator new(const std::size_t size) {
  Count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
