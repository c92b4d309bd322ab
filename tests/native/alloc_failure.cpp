// The wrapped allocator: counts the calls and fails the chosen ones.  The real functions are
// reached through the linker's __real_ names, so under AddressSanitizer they are its own.
#include "alloc_failure.h"

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <unordered_set>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* ptr, size_t size);
void __real_free(void* ptr);
}

namespace zt {
namespace {

// Failures are armed from one thread at a time (the tests run one at a time per process), so the
// counters are plain globals.  The set of live blocks is not: a test's worker threads allocate
// and free through the hooks at once, so every change to it holds the lock.
bool g_armed = false;
uint64_t g_fail_at = 0;
FailMode g_mode = FailMode::kOnce;
uint64_t g_seen = 0;
uint64_t g_failed = 0;
// The blocks obtained through the hooks; frees of blocks from elsewhere (the C++ runtime, the
// test framework's inline code) are not counted.  The set allocates with operator new, which
// does not come back here.
std::unordered_set<void*>& Live() {
  static std::unordered_set<void*>* live = new std::unordered_set<void*>;
  return *live;
}
std::mutex g_live_lock;

void Track(void* gone, void* added) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  if (gone != nullptr) Live().erase(gone);
  if (added != nullptr) Live().insert(added);
}

// Counts one allocation; true when it is to fail.
bool NextFails() {
  if (!g_armed) return false;
  const uint64_t n = ++g_seen;
  const bool fail =
      g_fail_at != 0 && (n == g_fail_at || (g_mode == FailMode::kFromThenOn && n > g_fail_at));
  if (fail) {
    ++g_failed;
    errno = ENOMEM;
  }
  return fail;
}

}  // namespace

void FailAllocations(uint64_t k, FailMode mode) {
  g_seen = 0;
  g_failed = 0;
  g_fail_at = k;
  g_mode = mode;
  g_armed = true;
}

void StopFailingAllocations() { g_armed = false; }
uint64_t AllocationsSeen() { return g_seen; }
uint64_t FailuresInjected() { return g_failed; }
int64_t LiveBlocks() {
  std::lock_guard<std::mutex> hold(g_live_lock);
  return int64_t(Live().size());
}

}  // namespace zt

extern "C" {

void* __wrap_malloc(size_t size) {
  if (zt::NextFails()) return nullptr;
  void* p = __real_malloc(size);
  zt::Track(nullptr, p);
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  if (zt::NextFails()) return nullptr;
  void* p = __real_calloc(count, size);
  zt::Track(nullptr, p);
  return p;
}

void* __wrap_realloc(void* ptr, size_t size) {
  // A failed realloc leaves the old block in place, as the real one does.
  if (zt::NextFails()) return nullptr;
  // Held across the call: once the old block is released, another thread may be handed its
  // address, and that thread's record must not be the one erased here.
  std::lock_guard<std::mutex> hold(zt::g_live_lock);
  void* p = __real_realloc(ptr, size);
  if (p != nullptr || size == 0) {
    // The old block is gone (moved, or released by a zero size).
    if (ptr != nullptr) zt::Live().erase(ptr);
    if (p != nullptr) zt::Live().insert(p);
  }
  return p;
}

void __wrap_free(void* ptr) {
  zt::Track(ptr, nullptr);
  __real_free(ptr);
}

}  // extern "C"
