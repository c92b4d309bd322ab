// The hot word loops, built for several instruction sets; dispatch.cpp picks one set per process
// when the library is loaded.  Every kernel gives the same result at every level.
//
// Word counts are plain n; no kernel reads or writes past w[n - 1].  The logic kernels may be
// called with dst equal to a source (the same pointer, never a partial overlap): each word is read
// before its index is written.
#ifndef ZURO_BIT_ARRAY_KERNELS_H
#define ZURO_BIT_ARRAY_KERNELS_H

#include "internal.h"

namespace zuro {

enum class KernelLevel : int {
  kPlain,            // baseline x86-64 (SSE2)
  kPopcnt,           // + the POPCNT instruction
  kAvx2,             // + AVX2
  kAvx512bw,         // + AVX-512 F/BW
  kAvx512Vpopcntdq,  // + AVX-512 VPOPCNTDQ
  kCount
};

struct Kernels {
  KernelLevel level;
  const char* name;
  // Set bits in w[0..n).
  uint64_t (*count_ones)(const word_t* w, word_addr_t n);
  // Set bits in a[i] ^ b[i] over i < n.
  uint64_t (*count_xor)(const word_t* a, const word_t* b, word_addr_t n);
  void (*and_words)(word_t* dst, const word_t* a, const word_t* b, word_addr_t n);
  void (*or_words)(word_t* dst, const word_t* a, const word_t* b, word_addr_t n);
  void (*xor_words)(word_t* dst, const word_t* a, const word_t* b, word_addr_t n);
  void (*not_words)(word_t* dst, const word_t* a, word_addr_t n);
  // Index of the first / last word that is not zero (not all ones), n when there is none.
  word_addr_t (*first_nonzero)(const word_t* w, word_addr_t n);
  word_addr_t (*first_not_ones)(const word_t* w, word_addr_t n);
  word_addr_t (*last_nonzero)(const word_t* w, word_addr_t n);
  word_addr_t (*last_not_ones)(const word_t* w, word_addr_t n);
};

// The table in use.  It holds the plain kernels from the start (constant initialisation, so it is
// valid even for code that runs before the load-time constructors) and is switched once, before
// any ordinary static constructor runs, to the best level this CPU and OS support.
extern Kernels kernels;

// The table of one level, or null when this CPU cannot run it.  For tests and benchmarks.
const Kernels* kernels_for(KernelLevel level);

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_KERNELS_H
