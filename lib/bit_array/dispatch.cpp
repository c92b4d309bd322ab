// The hot word loops at each instruction-set level, and the choice of one level at load time.
//
// Only functions marked with a target attribute use instructions beyond baseline x86-64, and they
// are reached only through a table that the CPU check below has approved, so the library runs on
// any x86-64 machine.
#include <immintrin.h>

#include <cstring>

#include "kernels.h"

namespace zuro {
namespace {

// GCC vector types: the logic loops are written once and compiled at the width of the target of
// the function they are inlined into.
typedef word_t v2w __attribute__((vector_size(16)));
typedef word_t v4w __attribute__((vector_size(32)));
typedef word_t v8w __attribute__((vector_size(64)));

enum class Op { kAnd, kOr, kXor };

// Words to step over one at a time before p + k is aligned to `align` bytes (at most n).  Large
// heap blocks (glibc maps them) start 16 bytes into a page, so without this every 64-byte access
// would split a cache line.
inline word_addr_t head_words(const word_t* p, uintptr_t align, word_addr_t n) {
  const uintptr_t mis = reinterpret_cast<uintptr_t>(p) & (align - 1);
  const word_addr_t k = mis == 0 ? 0 : (align - mis) / sizeof(word_t);
  return k < n ? k : n;
}

// Words to step over at the top, downwards, before p + n is aligned.
inline word_addr_t tail_words(const word_t* p, uintptr_t align, word_addr_t n) {
  const word_addr_t k = (reinterpret_cast<uintptr_t>(p + n) & (align - 1)) / sizeof(word_t);
  return k < n ? k : n;
}

template <Op op>
inline word_t combine(word_t x, word_t y) {
  if constexpr (op == Op::kAnd) return x & y;
  if constexpr (op == Op::kOr) return x | y;
  return x ^ y;
}

// Two vectors per step so that loads of the next pair overlap the stores of this one.  With dst
// equal to a source every load of a step precedes its stores, so in-place use is safe.
template <typename V, Op op>
__attribute__((always_inline)) inline void binary_loop(word_t* dst, const word_t* a,
                                                       const word_t* b, word_addr_t n) {
  constexpr word_addr_t k = sizeof(V) / sizeof(word_t);
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(dst, sizeof(V), n); i < h; ++i)
    dst[i] = combine<op>(a[i], b[i]);
  for (; i + 2 * k <= n; i += 2 * k) {
    V x0, x1, y0, y1;
    std::memcpy(&x0, a + i, sizeof(V));
    std::memcpy(&x1, a + i + k, sizeof(V));
    std::memcpy(&y0, b + i, sizeof(V));
    std::memcpy(&y1, b + i + k, sizeof(V));
    if constexpr (op == Op::kAnd) {
      x0 &= y0;
      x1 &= y1;
    } else if constexpr (op == Op::kOr) {
      x0 |= y0;
      x1 |= y1;
    } else {
      x0 ^= y0;
      x1 ^= y1;
    }
    std::memcpy(dst + i, &x0, sizeof(V));
    std::memcpy(dst + i + k, &x1, sizeof(V));
  }
  for (; i < n; ++i) dst[i] = combine<op>(a[i], b[i]);
}

template <typename V>
__attribute__((always_inline)) inline void not_loop(word_t* dst, const word_t* a, word_addr_t n) {
  constexpr word_addr_t k = sizeof(V) / sizeof(word_t);
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(dst, sizeof(V), n); i < h; ++i) dst[i] = ~a[i];
  for (; i + 2 * k <= n; i += 2 * k) {
    V x0, x1;
    std::memcpy(&x0, a + i, sizeof(V));
    std::memcpy(&x1, a + i + k, sizeof(V));
    x0 = ~x0;
    x1 = ~x1;
    std::memcpy(dst + i, &x0, sizeof(V));
    std::memcpy(dst + i + k, &x1, sizeof(V));
  }
  for (; i < n; ++i) dst[i] = ~a[i];
}

// The four logic kernels of one level at vector type V (TARGET may be empty).
#define ZURO_LOGIC_KERNELS(TARGET, LEVEL, V)                                            \
  TARGET void and_##LEVEL(word_t* d, const word_t* a, const word_t* b, word_addr_t n) { \
    binary_loop<V, Op::kAnd>(d, a, b, n);                                               \
  }                                                                                     \
  TARGET void or_##LEVEL(word_t* d, const word_t* a, const word_t* b, word_addr_t n) {  \
    binary_loop<V, Op::kOr>(d, a, b, n);                                                \
  }                                                                                     \
  TARGET void xor_##LEVEL(word_t* d, const word_t* a, const word_t* b, word_addr_t n) { \
    binary_loop<V, Op::kXor>(d, a, b, n);                                               \
  }                                                                                     \
  TARGET void not_##LEVEL(word_t* d, const word_t* a, word_addr_t n) { not_loop<V>(d, a, n); }

// The four word searches of one level.  Words are tested one at a time up to the alignment of
// ALIGN bytes, then BLOCK words at a time with HIT<kOnes>(), which only says that some word
// of the block differs from the skipped value; the word itself is then found one at a time in
// that block (or in the tail).  Written once as a macro because each level needs its own target
// attribute on every function.
#define ZURO_BLOCK_SEARCHES(TARGET, LEVEL, ALIGN, BLOCK, HIT)                 \
  template <bool kOnes>                                                       \
  TARGET word_addr_t first_##LEVEL(const word_t* w, word_addr_t n) {          \
    const word_t skip = kOnes ? kAllOnes : 0;                                 \
    word_addr_t i = 0;                                                        \
    for (const word_addr_t h = head_words(w, ALIGN, n); i < h; ++i)           \
      if (w[i] != skip) return i;                                             \
    for (; i + BLOCK <= n; i += BLOCK)                                        \
      if (HIT<kOnes>(w + i)) break;                                           \
    for (; i < n; ++i)                                                        \
      if (w[i] != skip) return i;                                             \
    return n;                                                                 \
  }                                                                           \
  template <bool kOnes>                                                       \
  TARGET word_addr_t last_##LEVEL(const word_t* w, word_addr_t n) {           \
    const word_t skip = kOnes ? kAllOnes : 0;                                 \
    word_addr_t i = n;                                                        \
    for (const word_addr_t t = n - tail_words(w, ALIGN, n); i > t;)           \
      if (w[--i] != skip) return i;                                           \
    for (; i >= BLOCK; i -= BLOCK)                                            \
      if (HIT<kOnes>(w + i - BLOCK)) break;                                   \
    while (i > 0)                                                             \
      if (w[--i] != skip) return i;                                           \
    return n;                                                                 \
  }                                                                           \
  TARGET word_addr_t first_nonzero_##LEVEL(const word_t* w, word_addr_t n) {  \
    return first_##LEVEL<false>(w, n);                                        \
  }                                                                           \
  TARGET word_addr_t first_not_ones_##LEVEL(const word_t* w, word_addr_t n) { \
    return first_##LEVEL<true>(w, n);                                         \
  }                                                                           \
  TARGET word_addr_t last_nonzero_##LEVEL(const word_t* w, word_addr_t n) {   \
    return last_##LEVEL<false>(w, n);                                         \
  }                                                                           \
  TARGET word_addr_t last_not_ones_##LEVEL(const word_t* w, word_addr_t n) {  \
    return last_##LEVEL<true>(w, n);                                          \
  }

// ---- plain: baseline x86-64 ---------------------------------------------------------------

// Without POPCNT the compiler's builtin becomes a library call per word; the bit-sliced sum is
// several times faster.
inline uint64_t swar_popcount(word_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return (x * 0x0101010101010101ULL) >> 56;
}

uint64_t count_ones_plain(const word_t* w, word_addr_t n) {
  uint64_t s = 0;
  for (word_addr_t i = 0; i < n; ++i) s += swar_popcount(w[i]);
  return s;
}

uint64_t count_xor_plain(const word_t* a, const word_t* b, word_addr_t n) {
  uint64_t s = 0;
  for (word_addr_t i = 0; i < n; ++i) s += swar_popcount(a[i] ^ b[i]);
  return s;
}

ZURO_LOGIC_KERNELS(, plain, v2w)

// The searches test four words at a time and then find the word inside the group.
word_addr_t first_nonzero_plain(const word_t* w, word_addr_t n) {
  word_addr_t i = 0;
  for (; i + 4 <= n; i += 4)
    if ((w[i] | w[i + 1] | w[i + 2] | w[i + 3]) != 0) break;
  for (; i < n; ++i)
    if (w[i] != 0) return i;
  return n;
}

word_addr_t first_not_ones_plain(const word_t* w, word_addr_t n) {
  word_addr_t i = 0;
  for (; i + 4 <= n; i += 4)
    if ((w[i] & w[i + 1] & w[i + 2] & w[i + 3]) != kAllOnes) break;
  for (; i < n; ++i)
    if (w[i] != kAllOnes) return i;
  return n;
}

word_addr_t last_nonzero_plain(const word_t* w, word_addr_t n) {
  word_addr_t i = n;
  for (; i >= 4; i -= 4)
    if ((w[i - 1] | w[i - 2] | w[i - 3] | w[i - 4]) != 0) break;
  while (i > 0)
    if (w[--i] != 0) return i;
  return n;
}

word_addr_t last_not_ones_plain(const word_t* w, word_addr_t n) {
  word_addr_t i = n;
  for (; i >= 4; i -= 4)
    if ((w[i - 1] & w[i - 2] & w[i - 3] & w[i - 4]) != kAllOnes) break;
  while (i > 0)
    if (w[--i] != kAllOnes) return i;
  return n;
}

// ---- POPCNT ------------------------------------------------------------------------------

// Four sums, so the adds do not serialise behind one register.
template <bool kXor>
__attribute__((target("popcnt"))) uint64_t count_popcnt(const word_t* a, const word_t* b,
                                                        word_addr_t n) {
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  word_addr_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
    s1 += __builtin_popcountll(kXor ? a[i + 1] ^ b[i + 1] : a[i + 1]);
    s2 += __builtin_popcountll(kXor ? a[i + 2] ^ b[i + 2] : a[i + 2]);
    s3 += __builtin_popcountll(kXor ? a[i + 3] ^ b[i + 3] : a[i + 3]);
  }
  for (; i < n; ++i) s0 += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  return s0 + s1 + s2 + s3;
}

uint64_t count_ones_popcnt(const word_t* w, word_addr_t n) { return count_popcnt<false>(w, w, n); }
uint64_t count_xor_popcnt(const word_t* a, const word_t* b, word_addr_t n) {
  return count_popcnt<true>(a, b, n);
}

// ---- AVX2 --------------------------------------------------------------------------------

#define ZURO_AVX2 __attribute__((target("avx2,popcnt")))

// Counts per byte through a 16-entry table of nibble counts (one shuffle per nibble).
ZURO_AVX2 inline __m256i byte_counts256(__m256i v) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                         0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i lo = _mm256_and_si256(v, low);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
}

template <bool kXor>
ZURO_AVX2 inline __m256i load256(const word_t* a, const word_t* b, word_addr_t i) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  if constexpr (!kXor) return x;
  return _mm256_xor_si256(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
}

// Sixteen words per step: four byte-count vectors (at most 32 per byte, no overflow) summed
// into 64-bit lanes by one SAD against zero.
template <bool kXor>
ZURO_AVX2 uint64_t count_avx2(const word_t* a, const word_t* b, word_addr_t n) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc = zero;
  uint64_t s = 0;
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(a, 32, n); i < h; ++i)
    s += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  for (; i + 16 <= n; i += 16) {
    const __m256i c0 = byte_counts256(load256<kXor>(a, b, i));
    const __m256i c1 = byte_counts256(load256<kXor>(a, b, i + 4));
    const __m256i c2 = byte_counts256(load256<kXor>(a, b, i + 8));
    const __m256i c3 = byte_counts256(load256<kXor>(a, b, i + 12));
    const __m256i c = _mm256_add_epi8(_mm256_add_epi8(c0, c1), _mm256_add_epi8(c2, c3));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(c, zero));
  }
  s += uint64_t(_mm256_extract_epi64(acc, 0)) + uint64_t(_mm256_extract_epi64(acc, 1)) +
       uint64_t(_mm256_extract_epi64(acc, 2)) + uint64_t(_mm256_extract_epi64(acc, 3));
  for (; i < n; ++i) s += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  return s;
}

ZURO_AVX2 uint64_t count_ones_avx2(const word_t* w, word_addr_t n) {
  return count_avx2<false>(w, w, n);
}
ZURO_AVX2 uint64_t count_xor_avx2(const word_t* a, const word_t* b, word_addr_t n) {
  return count_avx2<true>(a, b, n);
}

ZURO_LOGIC_KERNELS(ZURO_AVX2, avx2, v4w)

// True when some word of the 16 at w is not the skipped value (zero, or all ones for kOnes).
template <bool kOnes>
ZURO_AVX2 inline bool block16_hit(const word_t* w) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 12));
  if constexpr (kOnes) {
    const __m256i m = _mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d));
    return !_mm256_testc_si256(m, _mm256_set1_epi64x(-1));
  } else {
    const __m256i m = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    return !_mm256_testz_si256(m, m);
  }
}

ZURO_BLOCK_SEARCHES(ZURO_AVX2, avx2, 32, 16, block16_hit)

// ---- AVX-512 F/BW ------------------------------------------------------------------------

#define ZURO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,popcnt")))

ZURO_AVX512 inline __m512i byte_counts512(__m512i v) {
  // Nibble counts 0,1,1,2,1,2,2,3 | 1,2,2,3,2,3,3,4 in each 128-bit lane (the shuffle works per
  // lane); set as words because GCC 12's broadcast intrinsic trips -Wmaybe-uninitialized.
  const long long lo8 = 0x0302020102010100LL, hi8 = 0x0403030203020201LL;
  const __m512i table = _mm512_set_epi64(hi8, lo8, hi8, lo8, hi8, lo8, hi8, lo8);
  const __m512i low = _mm512_set1_epi8(0x0f);
  const __m512i lo = _mm512_and_si512(v, low);
  const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(v, 4), low);
  return _mm512_add_epi8(_mm512_shuffle_epi8(table, lo), _mm512_shuffle_epi8(table, hi));
}

template <bool kXor>
ZURO_AVX512 inline __m512i load512(const word_t* a, const word_t* b, word_addr_t i) {
  const __m512i x = _mm512_loadu_si512(a + i);
  if constexpr (!kXor) return x;
  return _mm512_xor_si512(x, _mm512_loadu_si512(b + i));
}

// Sum of the eight lanes, through memory: GCC 12's reduction intrinsic trips -Wuninitialized.
ZURO_AVX512 inline uint64_t lane_sum512(__m512i v) {
  word_t lanes[8];
  _mm512_storeu_si512(lanes, v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

template <bool kXor>
ZURO_AVX512 uint64_t count_avx512bw(const word_t* a, const word_t* b, word_addr_t n) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i acc = zero;
  uint64_t s = 0;
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(a, 64, n); i < h; ++i)
    s += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  for (; i + 32 <= n; i += 32) {
    const __m512i c0 = byte_counts512(load512<kXor>(a, b, i));
    const __m512i c1 = byte_counts512(load512<kXor>(a, b, i + 8));
    const __m512i c2 = byte_counts512(load512<kXor>(a, b, i + 16));
    const __m512i c3 = byte_counts512(load512<kXor>(a, b, i + 24));
    const __m512i c = _mm512_add_epi8(_mm512_add_epi8(c0, c1), _mm512_add_epi8(c2, c3));
    acc = _mm512_add_epi64(acc, _mm512_sad_epu8(c, zero));
  }
  s += lane_sum512(acc);
  for (; i < n; ++i) s += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  return s;
}

ZURO_AVX512 uint64_t count_ones_avx512bw(const word_t* w, word_addr_t n) {
  return count_avx512bw<false>(w, w, n);
}
ZURO_AVX512 uint64_t count_xor_avx512bw(const word_t* a, const word_t* b, word_addr_t n) {
  return count_avx512bw<true>(a, b, n);
}

// 64-byte steps win while the operands sit in L1 or L2.  Streaming from L3 or memory they ran
// about 15% slower than the AVX2 loop on Skylake-SP, and so did the same 32-byte loop compiled
// inside an AVX-512 function, so long operands go to the AVX2 functions themselves.
constexpr word_addr_t kWideLogicWords = word_addr_t{1} << 14;  // 128 KiB per operand

ZURO_AVX512 void and_avx512(word_t* d, const word_t* a, const word_t* b, word_addr_t n) {
  if (n > kWideLogicWords) return and_avx2(d, a, b, n);
  binary_loop<v8w, Op::kAnd>(d, a, b, n);
}
ZURO_AVX512 void or_avx512(word_t* d, const word_t* a, const word_t* b, word_addr_t n) {
  if (n > kWideLogicWords) return or_avx2(d, a, b, n);
  binary_loop<v8w, Op::kOr>(d, a, b, n);
}
ZURO_AVX512 void xor_avx512(word_t* d, const word_t* a, const word_t* b, word_addr_t n) {
  if (n > kWideLogicWords) return xor_avx2(d, a, b, n);
  binary_loop<v8w, Op::kXor>(d, a, b, n);
}
ZURO_AVX512 void not_avx512(word_t* d, const word_t* a, word_addr_t n) {
  if (n > kWideLogicWords) return not_avx2(d, a, n);
  not_loop<v8w>(d, a, n);
}

template <bool kOnes>
ZURO_AVX512 inline bool block32_hit(const word_t* w) {
  const __m512i a = _mm512_loadu_si512(w);
  const __m512i b = _mm512_loadu_si512(w + 8);
  const __m512i c = _mm512_loadu_si512(w + 16);
  const __m512i d = _mm512_loadu_si512(w + 24);
  if constexpr (kOnes) {
    const __m512i m = _mm512_and_si512(_mm512_and_si512(a, b), _mm512_and_si512(c, d));
    return _mm512_cmpneq_epi64_mask(m, _mm512_set1_epi64(-1)) != 0;
  } else {
    const __m512i m = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
    return _mm512_test_epi64_mask(m, m) != 0;
  }
}

ZURO_BLOCK_SEARCHES(ZURO_AVX512, avx512, 64, 32, block32_hit)

// ---- AVX-512 VPOPCNTDQ -------------------------------------------------------------------

#define ZURO_AVX512POP __attribute__((target("avx2,avx512f,avx512bw,avx512vpopcntdq,popcnt")))

template <bool kXor>
ZURO_AVX512POP uint64_t count_vpopcntdq(const word_t* a, const word_t* b, word_addr_t n) {
  __m512i acc0 = _mm512_setzero_si512(), acc1 = acc0;
  uint64_t s = 0;
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(a, 64, n); i < h; ++i)
    s += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  for (; i + 16 <= n; i += 16) {
    __m512i x0 = _mm512_loadu_si512(a + i), x1 = _mm512_loadu_si512(a + i + 8);
    if constexpr (kXor) {
      x0 = _mm512_xor_si512(x0, _mm512_loadu_si512(b + i));
      x1 = _mm512_xor_si512(x1, _mm512_loadu_si512(b + i + 8));
    }
    acc0 = _mm512_add_epi64(acc0, _mm512_popcnt_epi64(x0));
    acc1 = _mm512_add_epi64(acc1, _mm512_popcnt_epi64(x1));
  }
  s += lane_sum512(_mm512_add_epi64(acc0, acc1));
  for (; i < n; ++i) s += __builtin_popcountll(kXor ? a[i] ^ b[i] : a[i]);
  return s;
}

ZURO_AVX512POP uint64_t count_ones_vpopcntdq(const word_t* w, word_addr_t n) {
  return count_vpopcntdq<false>(w, w, n);
}
ZURO_AVX512POP uint64_t count_xor_vpopcntdq(const word_t* a, const word_t* b, word_addr_t n) {
  return count_vpopcntdq<true>(a, b, n);
}

// ---- the tables --------------------------------------------------------------------------

constexpr Kernels kTables[] = {
    {KernelLevel::kPlain, "plain", count_ones_plain, count_xor_plain, and_plain, or_plain,
     xor_plain, not_plain, first_nonzero_plain, first_not_ones_plain, last_nonzero_plain,
     last_not_ones_plain},
    {KernelLevel::kPopcnt, "popcnt", count_ones_popcnt, count_xor_popcnt, and_plain, or_plain,
     xor_plain, not_plain, first_nonzero_plain, first_not_ones_plain, last_nonzero_plain,
     last_not_ones_plain},
    {KernelLevel::kAvx2, "avx2", count_ones_avx2, count_xor_avx2, and_avx2, or_avx2, xor_avx2,
     not_avx2, first_nonzero_avx2, first_not_ones_avx2, last_nonzero_avx2, last_not_ones_avx2},
    {KernelLevel::kAvx512bw, "avx512bw", count_ones_avx512bw, count_xor_avx512bw, and_avx512,
     or_avx512, xor_avx512, not_avx512, first_nonzero_avx512, first_not_ones_avx512,
     last_nonzero_avx512, last_not_ones_avx512},
    {KernelLevel::kAvx512Vpopcntdq, "avx512vpopcntdq", count_ones_vpopcntdq, count_xor_vpopcntdq,
     and_avx512, or_avx512, xor_avx512, not_avx512, first_nonzero_avx512, first_not_ones_avx512,
     last_nonzero_avx512, last_not_ones_avx512},
};
static_assert(sizeof(kTables) / sizeof(kTables[0]) == size_t(KernelLevel::kCount),
              "one table per level");

// The CPU check also covers the OS: GCC's feature bits for AVX and AVX-512 are only set when
// the OS saves the wider registers.  Each level needs every level below it.
bool cpu_runs(KernelLevel level) {
  __builtin_cpu_init();
  switch (level) {
    case KernelLevel::kPlain:
      return true;
    case KernelLevel::kPopcnt:
      return __builtin_cpu_supports("popcnt");
    case KernelLevel::kAvx2:
      return cpu_runs(KernelLevel::kPopcnt) && __builtin_cpu_supports("avx2");
    case KernelLevel::kAvx512bw:
      return cpu_runs(KernelLevel::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw");
    case KernelLevel::kAvx512Vpopcntdq:
      return cpu_runs(KernelLevel::kAvx512bw) && __builtin_cpu_supports("avx512vpopcntdq");
    case KernelLevel::kCount:
      break;
  }
  return false;
}

// Runs while the image is loaded, ahead of the default-priority constructors, so library calls
// from ordinary static initialisers already see the chosen table.  Until then the plain table
// answers, with the same results.
__attribute__((constructor(101))) void select_kernels() {
  for (int l = int(KernelLevel::kCount) - 1; l > 0; --l) {
    if (cpu_runs(KernelLevel(l))) {
      kernels = kTables[l];
      return;
    }
  }
}

}  // namespace

Kernels kernels = kTables[0];

const Kernels* kernels_for(KernelLevel level) {
  if (int(level) < 0 || level >= KernelLevel::kCount || !cpu_runs(level)) return nullptr;
  return &kTables[int(level)];
}

}  // namespace zuro
