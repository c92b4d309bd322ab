// Allocation-failure injection for the out-of-memory tests.  The test binary is linked with
// --wrap=malloc,calloc,realloc,free, so every call from the library (and from the test objects)
// goes through the hooks in alloc_failure.cpp; the C++ runtime and the sanitizer runtimes keep
// their own allocator.
#ifndef ZURO_TESTS_ALLOC_FAILURE_H
#define ZURO_TESTS_ALLOC_FAILURE_H

#include <cstdint>

namespace zt {

enum class FailMode {
  kOnce,        // only the chosen allocation fails; the ones after it succeed
  kFromThenOn,  // the chosen allocation and every later one fail
};

// Counting starts now: allocation number k (k >= 1) fails, with errno = ENOMEM, as mode says.
// k = 0 counts without failing anything.
void FailAllocations(uint64_t k, FailMode mode);
// Every allocation succeeds again; the counts stay readable.
void StopFailingAllocations();
// Allocations (malloc, calloc, realloc) seen and failures injected since FailAllocations.
uint64_t AllocationsSeen();
uint64_t FailuresInjected();
// Blocks obtained through the hooks and not yet released, for a leak check that works in every
// build: equal before and after a piece of work that keeps nothing.
int64_t LiveBlocks();

// Scoped form of FailAllocations / StopFailingAllocations.
class FailingAllocations {
 public:
  FailingAllocations(uint64_t k, FailMode mode) { FailAllocations(k, mode); }
  ~FailingAllocations() { StopFailingAllocations(); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace zt

#endif  // ZURO_TESTS_ALLOC_FAILURE_H
