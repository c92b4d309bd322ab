// The layer's working storage (WordBuffer), the linear kernels that are not in the kernel
// table (one-word carries, comparisons), and the shifts over the table's movers.  The
// multiplication is in mul.cpp, toom.cpp and ntt.cpp, the division in div.cpp and newton.cpp;
// tuning.h maps which algorithm runs from which size.
#include "natural.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "../kernels/kernels.h"

namespace zuro {

// ---- working storage -------------------------------------------------------------------------

namespace {

// Blocks from 32 MiB (the transforms' storage from about 3 10^7 bits) are asked to sit in huge
// pages where the system gives them on request: a fresh mapping then faults once per 2 MiB
// instead of per 4 KiB, and the transforms' strided passes miss the TLB far less (squares of
// 10^8 bits took a quarter less time, measured with anchors_bench).  32 MiB is the most the
// GNU allocator's mmap threshold grows to, so blocks this large are mappings of their own and
// the advice reaches no other block; it is only advice, and refused it changes nothing.
constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kAdviseHugeFrom = 16 * kHugePageBytes;

void advise_huge_pages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kAdviseHugeFrom) return;
  const uintptr_t first =
      (reinterpret_cast<uintptr_t>(p) + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t{kHugePageBytes - 1};
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Null when n words cannot be had; past 2^58 words the byte count itself would not fit.
word_t* allocate_words(size_t n) {
  if (n >= (size_t{1} << 58)) return nullptr;
  const size_t bytes = (n == 0 ? 1 : n) * sizeof(word_t);
  void* p = std::malloc(bytes);
  if (p != nullptr) advise_huge_pages(p, bytes);
  return static_cast<word_t*>(p);
}

}  // namespace

WordBuffer::WordBuffer(size_t n) : p_(allocate_words(n)), cap_(n) {
  if (p_ == nullptr) out_of_working_storage(n);
}

WordBuffer::WordBuffer(size_t n, Try) : p_(allocate_words(n)), cap_(p_ ? n : 0) {}

WordBuffer::~WordBuffer() { std::free(p_); }

word_t* WordBuffer::take(size_t n) {
  // Callers size the block from bounds on every recursion; running past it is a fault of the
  // library, not of its caller, so it is no precondition check.
  if (n > cap_ - top_) {
    std::fprintf(stderr, "working storage: block of %zu words too small\n", cap_);
    std::abort();
  }
  word_t* p = p_ + top_;
  top_ += n;
  return p;
}

// ---- linear kernels --------------------------------------------------------------------------

word_t add_1(word_t* r, const word_t* a, size_t n, word_t w) {
  size_t i = 0;
  for (; i < n && w != 0; ++i) {
    const word_t s = a[i] + w;
    w = word_t(s < w);
    r[i] = s;
  }
  if (r != a && i < n) std::memcpy(r + i, a + i, (n - i) * sizeof(word_t));
  return w;
}

word_t sub_1(word_t* r, const word_t* a, size_t n, word_t w) {
  size_t i = 0;
  for (; i < n && w != 0; ++i) {
    const word_t x = a[i];
    r[i] = x - w;
    w = word_t(x < w);
  }
  if (r != a && i < n) std::memcpy(r + i, a + i, (n - i) * sizeof(word_t));
  return w;
}

int cmp_n(const word_t* a, const word_t* b, size_t n) {
  while (n-- > 0)
    if (a[n] != b[n]) return a[n] > b[n] ? 1 : -1;
  return 0;
}

// Both are the copy-and-shift movers of the kernel table: word i of a << s is the 64 bits at
// bit 64 - s of a[i-1 ..], those of a >> s the 64 bits at bit s of a[i ..].  The movers' walk
// directions are the overlap rules of natural.h: downwards for lshift (r >= a), upwards for
// rshift (r <= a).  Each edge word reads a[0] or a[n-1] after the mover, which never stores
// over them: it writes r[1 ..] from a[0 ..] (r[.. n-2] from a[.. n-1]).
word_t lshift(word_t* r, const word_t* a, size_t n, unsigned s) {
  const word_t out = a[n - 1] >> (64 - s);
  if (n > 1) kernels.shifted_run_down(r + 1, a, n - 1, 64 - s);
  r[0] = a[0] << s;
  return out;
}

void rshift(word_t* r, const word_t* a, size_t n, unsigned s) {
  if (n > 1) kernels.shifted_run_up(r, a, n - 1, s);
  r[n - 1] = a[n - 1] >> s;
}

}  // namespace zuro
