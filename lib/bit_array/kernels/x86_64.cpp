// The x86-64 levels: POPCNT, AVX2 with BMI2, ADX, AVX-512 BW (with DQ), AVX-512 VPOPCNTDQ.
// Built on x86-64 only; each function that uses instructions beyond the baseline carries its
// target attribute, and is reached only through a table that the CPU check has approved.
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <utility>

#include "portable.h"

// r[0 .. 32) = a[0 .. 16) * b[0 .. 16), r apart from a and b (in assembly below).
extern "C" void zuro_mul16_adx(word_t* r, const word_t* a, const word_t* b);

namespace zuro {

// The double-precision transform's kernels (x86_64_ntt_double.cpp), for the AVX-512 levels.
extern const NttDoubleKernels kNttDoubleAvx512;

namespace {

// Where the hot loops sit.  Skylake-SP's microcode for the JCC erratum keeps no jump, nor fused
// compare-and-jump, that crosses or ends on a 32-byte boundary in the micro-op cache: a loop
// whose branch lands there is decoded afresh on every pass.  Which loops did moved with every
// change above them in this file (when it grew, the shifts by 13 bits ran 7.8-8.4 GB/s instead
// of 13.4-14.0, a third slower), and aligning every loop of the library cost the sparse scans and
// resizes more than it won.  So only the hot kernels start on a 64-byte boundary (ZURO_HOT), which
// fixes their loops' offsets by their own code (tools/jcc_scan.py lists the branches that still
// land on a boundary in a built binary), and the assembly loops, which are entered by a jump to
// their top or into their first pass, are padded ahead of that top, where nothing runs, so that
// their pass ends 16 bytes into a 32-byte block whatever the instructions' lengths: the closing
// branches, at most 9 bytes, then sit inside it (ZURO_LOOP_PLACED, given the labels of the top
// and of the exit just past the closing branch).
#if defined(__clang__)
// clang's integrated assembler takes no label difference ahead of its labels as a .skip count,
// so there the loops' tops are only aligned: their place is fixed, if not always clear.
#define ZURO_LOOP_PLACED(top, exit) ".p2align 5\n"
#else
#define ZURO_LOOP_PLACED(top, exit) ".p2align 5\n\t.skip (16 - (" exit " - " top ")) & 31, 0x90\n"
#endif

// r = a op b with the carry (or borrow) c in and out, as one adc / sbb chain over the whole run:
// the carry stays in the flag from the first word to the last (the pointers step by lea, the
// counts by dec and jrcxz, none of which touch it).  The carry intrinsics make the compiler
// round-trip the carry through a register, and even once per eight words (setc, then addb to
// restore it) that ran 1.05-1.6 times GMP's add_n / sub_n at 16 to 524 words (core 10 of the
// 2.0 GHz Xeon, one run each), this form 0.93-1.3, mostly 1.0-1.1.  Each word of both sources
// is read before its index of r is written, so r may be a or b.
// The chain keeps one line per word.
// clang-format off
#define ZURO_CHAIN_WORD(op, k)                                                                   \
  "movq " #k "(%[a]), %[t]\n\t" op " " #k "(%[b]), %[t]\n\t movq %[t], " #k "(%[r])\n\t"
#define ZURO_CHAIN(op)                                                                           \
  "addb $0xff, %b[c]\n\t"                                                                        \
  "jrcxz 2f\n"                                                                                   \
  "1:\n\t"                                                                                       \
  ZURO_CHAIN_WORD(op, 0) ZURO_CHAIN_WORD(op, 8) ZURO_CHAIN_WORD(op, 16)                          \
  ZURO_CHAIN_WORD(op, 24) ZURO_CHAIN_WORD(op, 32) ZURO_CHAIN_WORD(op, 40)                        \
  ZURO_CHAIN_WORD(op, 48) ZURO_CHAIN_WORD(op, 56)                                                \
  "leaq 64(%[a]), %[a]\n\t leaq 64(%[b]), %[b]\n\t leaq 64(%[r]), %[r]\n\t"                      \
  "decq %[k]\n\t jnz 1b\n"                                                                       \
  "2:\n\t"                                                                                       \
  "movq %[j], %[k]\n\t"                                                                          \
  "jrcxz 4f\n"                                                                                   \
  "3:\n\t"                                                                                       \
  ZURO_CHAIN_WORD(op, 0)                                                                         \
  "leaq 8(%[a]), %[a]\n\t leaq 8(%[b]), %[b]\n\t leaq 8(%[r]), %[r]\n\t"                         \
  "decq %[k]\n\t jnz 3b\n"                                                                       \
  "4:\n\t"                                                                                       \
  "setc %b[c]"
// clang-format on

#define ZURO_CHAIN_KERNEL(name, op)                                                          \
  word_t name(word_t* r, const word_t* a, const word_t* b, word_addr_t n, word_t c) {        \
    word_addr_t k = n / 8;                                                                   \
    word_t t;                                                                                \
    __asm__ volatile(                                                                        \
        ZURO_CHAIN(op)                                                                       \
        : [c] "+&q"(c), [k] "+&c"(k), [a] "+&r"(a), [b] "+&r"(b), [r] "+&r"(r), [t] "=&r"(t) \
        : [j] "r"(n % 8)                                                                     \
        : "cc", "memory");                                                                   \
    return c & 1;                                                                            \
  }

// The chain is baseline x86-64, so every level has it.
ZURO_CHAIN_KERNEL(add_nc_x86, "adcq")
ZURO_CHAIN_KERNEL(sub_nc_x86, "sbbq")
#undef ZURO_CHAIN_KERNEL
#undef ZURO_CHAIN
#undef ZURO_CHAIN_WORD

// ---- POPCNT ------------------------------------------------------------------------------

// Four sums, so the adds do not serialise behind one register.
template <Count kind>
__attribute__((target("popcnt"))) uint64_t count_popcnt(const word_t* a, const word_t* b,
                                                        word_addr_t n) {
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  word_addr_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += __builtin_popcountll(counted<kind>(a[i], b[i]));
    s1 += __builtin_popcountll(counted<kind>(a[i + 1], b[i + 1]));
    s2 += __builtin_popcountll(counted<kind>(a[i + 2], b[i + 2]));
    s3 += __builtin_popcountll(counted<kind>(a[i + 3], b[i + 3]));
  }
  for (; i < n; ++i) s0 += __builtin_popcountll(counted<kind>(a[i], b[i]));
  return s0 + s1 + s2 + s3;
}

ZURO_COUNT_KERNELS(__attribute__((target("popcnt"))), popcnt, count_popcnt)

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

template <Count kind>
ZURO_AVX2 inline __m256i load256(const word_t* a, const word_t* b, word_addr_t i) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  if constexpr (kind != Count::kOnes)
    fold_pair<kind>(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
  return x;
}

// Sixteen words per step: four byte-count vectors (at most 32 per byte, no overflow) summed
// into 64-bit lanes by one SAD against zero.
template <Count kind>
ZURO_AVX2 uint64_t count_avx2(const word_t* a, const word_t* b, word_addr_t n) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc = zero;
  uint64_t s = 0;
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(a, 32, n); i < h; ++i)
    s += __builtin_popcountll(counted<kind>(a[i], b[i]));
  for (; i + 16 <= n; i += 16) {
    const __m256i c0 = byte_counts256(load256<kind>(a, b, i));
    const __m256i c1 = byte_counts256(load256<kind>(a, b, i + 4));
    const __m256i c2 = byte_counts256(load256<kind>(a, b, i + 8));
    const __m256i c3 = byte_counts256(load256<kind>(a, b, i + 12));
    const __m256i sum = _mm256_add_epi8(_mm256_add_epi8(c0, c1), _mm256_add_epi8(c2, c3));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(sum, zero));
  }
  s += uint64_t(_mm256_extract_epi64(acc, 0)) + uint64_t(_mm256_extract_epi64(acc, 1)) +
       uint64_t(_mm256_extract_epi64(acc, 2)) + uint64_t(_mm256_extract_epi64(acc, 3));
  for (; i < n; ++i) s += __builtin_popcountll(counted<kind>(a[i], b[i]));
  return s;
}

ZURO_COUNT_KERNELS(ZURO_AVX2 ZURO_HOT, avx2, count_avx2)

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

ZURO_BLOCK_SEARCHES(ZURO_AVX2 ZURO_HOT, avx2, 32, 16, block16_hit)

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

template <Count kind>
ZURO_AVX512 inline __m512i load512(const word_t* a, const word_t* b, word_addr_t i) {
  __m512i x = _mm512_loadu_si512(a + i);
  if constexpr (kind != Count::kOnes) fold_pair<kind>(x, _mm512_loadu_si512(b + i));
  return x;
}

// Sum of the eight lanes, through memory: GCC 12's reduction intrinsic trips -Wuninitialized.
ZURO_AVX512 inline uint64_t lane_sum512(__m512i v) {
  word_t lanes[8];
  _mm512_storeu_si512(lanes, v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

template <Count kind>
ZURO_AVX512 uint64_t count_avx512bw(const word_t* a, const word_t* b, word_addr_t n) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i acc = zero;
  uint64_t s = 0;
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(a, 64, n); i < h; ++i)
    s += __builtin_popcountll(counted<kind>(a[i], b[i]));
  for (; i + 32 <= n; i += 32) {
    const __m512i c0 = byte_counts512(load512<kind>(a, b, i));
    const __m512i c1 = byte_counts512(load512<kind>(a, b, i + 8));
    const __m512i c2 = byte_counts512(load512<kind>(a, b, i + 16));
    const __m512i c3 = byte_counts512(load512<kind>(a, b, i + 24));
    const __m512i sum = _mm512_add_epi8(_mm512_add_epi8(c0, c1), _mm512_add_epi8(c2, c3));
    acc = _mm512_add_epi64(acc, _mm512_sad_epu8(sum, zero));
  }
  s += lane_sum512(acc);
  for (; i < n; ++i) s += __builtin_popcountll(counted<kind>(a[i], b[i]));
  return s;
}

ZURO_COUNT_KERNELS(ZURO_AVX512 ZURO_HOT, avx512bw, count_avx512bw)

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
// A pass that only reads keeps its 64-byte steps at every length: streaming, it ran no slower
// than the AVX2 loop.
ZURO_AVX512 word_t or_and_avx512(const word_t* a, const word_t* b, word_addr_t n, word_t flip) {
  return or_and_loop<v8w>(a, b, n, flip);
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

ZURO_BLOCK_SEARCHES(ZURO_AVX512 ZURO_HOT, avx512, 64, 32, block32_hit)

// ---- AVX-512 VPOPCNTDQ -------------------------------------------------------------------

#define ZURO_AVX512POP __attribute__((target("avx2,avx512f,avx512bw,avx512vpopcntdq,popcnt")))

template <Count kind>
ZURO_AVX512POP uint64_t count_vpopcntdq(const word_t* a, const word_t* b, word_addr_t n) {
  __m512i acc0 = _mm512_setzero_si512(), acc1 = acc0;
  uint64_t s = 0;
  word_addr_t i = 0;
  for (const word_addr_t h = head_words(a, 64, n); i < h; ++i)
    s += __builtin_popcountll(counted<kind>(a[i], b[i]));
  for (; i + 16 <= n; i += 16) {
    __m512i x0 = _mm512_loadu_si512(a + i), x1 = _mm512_loadu_si512(a + i + 8);
    if constexpr (kind != Count::kOnes) {
      fold_pair<kind>(x0, _mm512_loadu_si512(b + i));
      fold_pair<kind>(x1, _mm512_loadu_si512(b + i + 8));
    }
    acc0 = _mm512_add_epi64(acc0, _mm512_popcnt_epi64(x0));
    acc1 = _mm512_add_epi64(acc1, _mm512_popcnt_epi64(x1));
  }
  s += lane_sum512(_mm512_add_epi64(acc0, acc1));
  for (; i < n; ++i) s += __builtin_popcountll(counted<kind>(a[i], b[i]));
  return s;
}

ZURO_COUNT_KERNELS(ZURO_AVX512POP, vpopcntdq, count_vpopcntdq)

// ---- AVX2: the movers ------------------------------------------------------------------

// One word of a shifted run, by shrx / shlx (one instruction each, where a shift by cl is three).
__attribute__((target("avx2,bmi2"), always_inline)) inline word_t run_word(const word_t* src,
                                                                           word_addr_t i,
                                                                           unsigned k) {
  return (src[i] >> k) | (src[i + 1] << (64 - k));
}

// The up to three words the vector steps leave, at dst[i ..), i + t: all read before any is
// stored, so the order of the stores does not matter to an overlap.  Written out rather than as a
// loop, which GCC vectorized again behind overlap checks: with it the shifts of two to eight
// words (the division's short normalizations) took 1.2 to 2 times GMP's time.
__attribute__((target("avx2,bmi2"), always_inline)) inline void run_tail(
    word_t* dst, const word_t* src, word_addr_t i, word_addr_t t, unsigned k) {
  if (t == 0) return;
  const word_t x0 = run_word(src, i, k);
  const word_t x1 = t > 1 ? run_word(src, i + 1, k) : 0;
  const word_t x2 = t > 2 ? run_word(src, i + 2, k) : 0;
  dst[i] = x0;
  if (t > 1) dst[i + 1] = x1;
  if (t > 2) dst[i + 2] = x2;
}

__attribute__((target("avx2,bmi2"))) ZURO_HOT void shifted_run_up_avx2(word_t* dst,
                                                                       const word_t* src,
                                                                       word_addr_t nw, unsigned k) {
  word_addr_t i = 0;
  if (nw >= 4) {
    const __m256i lo = _mm256_set1_epi64x(k);
    const __m256i hi = _mm256_set1_epi64x(64 - k);
    for (; i + 4 <= nw; i += 4) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
      const __m256i r = _mm256_or_si256(_mm256_srlv_epi64(a, lo), _mm256_sllv_epi64(b, hi));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
    }
  }
  run_tail(dst, src, i, nw - i, k);
}

__attribute__((target("avx2,bmi2"))) ZURO_HOT void shifted_run_down_avx2(word_t* dst,
                                                                         const word_t* src,
                                                                         word_addr_t nw,
                                                                         unsigned k) {
  word_addr_t i = nw;
  if (nw >= 4) {
    const __m256i lo = _mm256_set1_epi64x(k);
    const __m256i hi = _mm256_set1_epi64x(64 - k);
    while (i >= 4) {
      i -= 4;
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
      const __m256i r = _mm256_or_si256(_mm256_srlv_epi64(a, lo), _mm256_sllv_epi64(b, hi));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
    }
  }
  run_tail(dst, src, 0, i, k);
}

// Four words reversed as a 256-bit block: bytes reversed inside each word, words reversed in the
// vector, then each byte's bits reversed by two nibble lookups.
__attribute__((target("avx2"))) inline __m256i reverse_4words(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  // rev4(n) for a nibble that moves to the low half, and rev4(n) << 4 for one that moves up.
  const __m256i rev_lo = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0,
                                          8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
  const __m256i rev_hi = _mm256_slli_epi16(rev_lo, 4);
  const __m256i nib = _mm256_set1_epi8(0x0F);
  x = _mm256_shuffle_epi8(x, bytes);
  x = _mm256_permute4x64_epi64(x, 0x1B);
  const __m256i lo = _mm256_and_si256(x, nib);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nib);
  return _mm256_or_si256(_mm256_shuffle_epi8(rev_hi, lo), _mm256_shuffle_epi8(rev_lo, hi));
}

__attribute__((target("avx2"))) inline __m256i load4(const word_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void store4(word_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// (x << left) | (y >> right), lane by lane.
__attribute__((target("avx2"))) inline __m256i join4(__m256i x, __m256i left, __m256i y,
                                                     __m256i right) {
  return _mm256_or_si256(_mm256_sllv_epi64(x, left), _mm256_srlv_epi64(y, right));
}

// Four-word groups from both ends while they leave at least one word between them untouched.
// All loads of a step come before its stores.  The shifted group at one end needs the old word
// just outside it, which the previous step's group at that end replaces; that group's store is
// held back until the next step has loaded the word (one unaligned load instead of a shuffle).
__attribute__((target("avx2"))) ZURO_HOT void reverse_shift_block_avx2(word_t* p, word_addr_t nw,
                                                                       int delta) {
  if (nw < 8) return reverse_shift_block_plain(p, nw, delta);
  // j only moves down to i - 1 >= 3, so it never wraps.
  word_addr_t i = 0, j = nw - 1;
  if (delta == 0) {
    for (; i + 7 <= j; i += 4, j -= 4) {
      const __m256i a = load4(p + i), b = load4(p + j - 3);
      store4(p + i, reverse_4words(b));
      store4(p + j - 3, reverse_4words(a));
    }
    return reverse_shift_words(p, i, j, 0, 0);
  }
  if (delta > 0) {
    const __m256i up = _mm256_set1_epi64x(delta), down = _mm256_set1_epi64x(64 - delta);
    // First step.  The lane standing for the word below word 0 only feeds bits below the range,
    // which the caller restores, so it may hold anything (here a copy of word 0).
    __m256i a = load4(p);
    __m256i a_below = _mm256_permute4x64_epi64(a, 0x90);
    __m256i held = reverse_4words(join4(load4(p + j - 3), up, load4(p + j - 4), down));  // to p + i
    store4(p + j - 3, reverse_4words(join4(a, up, a_below, down)));
    for (i += 4, j -= 4; i + 7 <= j; i += 4, j -= 4) {
      a = load4(p + i);
      a_below = load4(p + i - 1);
      const __m256i b = load4(p + j - 3), b_below = load4(p + j - 4);
      store4(p + i - 4, held);
      held = reverse_4words(join4(b, up, b_below, down));
      store4(p + j - 3, reverse_4words(join4(a, up, a_below, down)));
    }
    const word_t carry = p[i - 1];
    store4(p + i - 4, held);
    return reverse_shift_words(p, i, j, delta, carry);
  }
  const __m256i down = _mm256_set1_epi64x(-delta), up = _mm256_set1_epi64x(64 + delta);
  // First step; the lane standing for the word above word nw - 1 only feeds bits above the range.
  __m256i b = load4(p + j - 3);
  __m256i b_above = _mm256_permute4x64_epi64(b, 0xF9);
  __m256i held = reverse_4words(join4(load4(p + 1), up, load4(p), down));  // to p + j - 3
  store4(p, reverse_4words(join4(b_above, up, b, down)));
  for (i += 4, j -= 4; i + 7 <= j; i += 4, j -= 4) {
    const __m256i a = load4(p + i), a_above = load4(p + i + 1);
    b = load4(p + j - 3);
    b_above = load4(p + j - 2);
    store4(p + j + 1, held);
    held = reverse_4words(join4(a_above, up, a, down));
    store4(p + i, reverse_4words(join4(b_above, up, b, down)));
  }
  const word_t carry = p[j + 1];
  store4(p + j + 1, held);
  reverse_shift_words(p, i, j, delta, carry);
}

// ---- BMI2 --------------------------------------------------------------------------------

__attribute__((target("bmi2"))) void interleave_words_bmi2(word_t* out, const word_t* a,
                                                           const word_t* b, word_addr_t w) {
  constexpr word_t kEven = 0x5555555555555555ULL;
  constexpr word_t kOdd = 0xaaaaaaaaaaaaaaaaULL;
  for (word_addr_t i = 0; i < w; ++i) {
    const word_t x = a[i], y = b[i];
    out[2 * i] = _pdep_u64(x, kEven) | _pdep_u64(y, kOdd);
    out[2 * i + 1] = _pdep_u64(x >> 32, kEven) | _pdep_u64(y >> 32, kOdd);
  }
}

// ---- BMI2 and ADX: the single-word products of the big-number basecases ---------------------
// mulx leaves the flags alone, and adcx / adox carry through CF and OF separately, so addmul_1
// keeps two carry chains in flight: one adds each low product word to the previous high word,
// the other adds that sum into r.  Their loops count with lea and jrcxz, which touch no flag;
// mul_1's single chain (CF) lets it count with dec and jnz, which leave CF alone and fuse into one
// instruction (8% less time a word than lea, jrcxz and jmp, and level with GMP's mpn_mul_1).
// Eight words per pass.  A length that is not a multiple of eight enters the first pass at word
// 8 - n % 8, with both pointers moved back as many words (as integers, in the assembly only: the
// skipped words are never touched), so short rows, the square's triangle is mostly made of them,
// run the same code as long ones.  The high word of even words is held in hi0 and of odd words in
// c, so the entry copies the carry-in into both.  r may be a for mul_1 (each word is read before
// its index is written).

// The assembly keeps one instruction a line.
// clang-format off
#define ZURO_MUL1_EVEN(off)                  \
  "mulx " off "(%[a]), %[lo0], %[hi0]\n\t"   \
  "adcx %[c], %[lo0]\n\t"                    \
  "movq %[lo0], " off "(%[r])\n\t"
#define ZURO_MUL1_ODD(off)                   \
  "mulx " off "(%[a]), %[lo1], %[c]\n\t"     \
  "adcx %[hi0], %[lo1]\n\t"                  \
  "movq %[lo1], " off "(%[r])\n\t"
#define ZURO_ADDMUL1_EVEN(off)               \
  "mulx " off "(%[a]), %[lo0], %[hi0]\n\t"   \
  "adcx %[c], %[lo0]\n\t"                    \
  "adox " off "(%[r]), %[lo0]\n\t"           \
  "movq %[lo0], " off "(%[r])\n\t"
#define ZURO_ADDMUL1_ODD(off)                \
  "mulx " off "(%[a]), %[lo1], %[c]\n\t"     \
  "adcx %[hi0], %[lo1]\n\t"                  \
  "adox " off "(%[r]), %[lo1]\n\t"           \
  "movq %[lo1], " off "(%[r])\n\t"
// The end of a pass: its last instruction jumps back to label 1 or falls through to the exit.
#define ZURO_LOOP_KEEPS_CF "decq %[k]\n\tjnz 1b\n\t"
#define ZURO_LOOP_KEEPS_FLAGS "leaq -1(%[k]), %[k]\n\tjrcxz 2f\n\tjmp 1b\n\t"
// Labels: 1 the top of a pass (word 0), 3 .. 9 words 1 .. 7, 2 the exit.
#define ZURO_ROW_PASS(EVEN, ODD, LOOP)                                                   \
  ZURO_LOOP_PLACED("1f", "2f")                                                             \
  "1:\n\t" EVEN("0") "3:\n\t" ODD("8") "4:\n\t" EVEN("16") "5:\n\t" ODD("24")              \
  "6:\n\t" EVEN("32") "7:\n\t" ODD("40") "8:\n\t" EVEN("48") "9:\n\t" ODD("56")            \
  "leaq 64(%[a]), %[a]\n\t"                                                                \
  "leaq 64(%[r]), %[r]\n\t" LOOP                                                          \
  "2:\n\t"
// One row entered at ENTRY (a label above, or "1f" for word 0); FINISH folds the last carries
// into c, the returned word.  pr, pa are the moved-back pointers and k the passes.
#define ZURO_ROW_ASM(ENTRY, EVEN, ODD, LOOP, FINISH)                                            \
  __asm__ volatile("movq %[c], %[hi0]\n\t"                                                  \
                   "xorl %k[lo0], %k[lo0]\n\t" /* CF = OF = 0 */                            \
                   "jmp " ENTRY "\n\t" ZURO_ROW_PASS(EVEN, ODD, LOOP) FINISH                     \
                   : [r] "+&r"(pr), [a] "+&r"(pa), [k] "+&c"(k), [c] "+&r"(c),              \
                     [lo0] "=&r"(lo0), [lo1] "=&r"(lo1), [hi0] "=&r"(hi0)                   \
                   : "d"(m)                                                                 \
                   : "cc", "memory")
// The high word of a product is at most 2^64 - 2, so folding in the last carries cannot wrap.
#define ZURO_MUL1_FINISH "movl $0, %k[lo0]\n\tadcx %[lo0], %[c]"
#define ZURO_ADDMUL1_FINISH "movl $0, %k[lo0]\n\tadcx %[lo0], %[c]\n\tadox %[lo0], %[c]"
#define ZURO_ROW_SWITCH(EVEN, ODD, LOOP, FINISH) \
  ZURO_ROW_ENTER(EVEN, ODD, LOOP, FINISH, (8 - n % 8) % 8)
#define ZURO_ROW_ENTER(EVEN, ODD, LOOP, FINISH, SKIP)                                            \
  if (n == 0) return 0;                                                                    \
  const word_addr_t skip = SKIP;                                                           \
  uintptr_t pr = reinterpret_cast<uintptr_t>(r) - 8 * skip;                                \
  uintptr_t pa = reinterpret_cast<uintptr_t>(a) - 8 * skip;                                \
  word_addr_t k = (n + 7) / 8;                                                             \
  word_t c = 0, lo0, lo1, hi0;                                                             \
  switch (skip) {                                                                          \
    case 0: ZURO_ROW_ASM("1f", EVEN, ODD, LOOP, FINISH); break;                                  \
    case 1: ZURO_ROW_ASM("3f", EVEN, ODD, LOOP, FINISH); break;                                  \
    case 2: ZURO_ROW_ASM("4f", EVEN, ODD, LOOP, FINISH); break;                                  \
    case 3: ZURO_ROW_ASM("5f", EVEN, ODD, LOOP, FINISH); break;                                  \
    case 4: ZURO_ROW_ASM("6f", EVEN, ODD, LOOP, FINISH); break;                                  \
    case 5: ZURO_ROW_ASM("7f", EVEN, ODD, LOOP, FINISH); break;                                  \
    case 6: ZURO_ROW_ASM("8f", EVEN, ODD, LOOP, FINISH); break;                                  \
    default: ZURO_ROW_ASM("9f", EVEN, ODD, LOOP, FINISH); break;                                 \
  }                                                                                        \
  return c

// Both are forced inline into the row loops of the basecases: once the fixed forms came in, GCC
// made addmul_1_adx a call per row, which cost the 20- to 72-word squares 10-20%.
// r[0 .. n) = a * m; returns the high word.
__attribute__((always_inline)) inline word_t mul_1_adx(word_t* r, const word_t* a, word_addr_t n,
                                                       word_t m) {
  ZURO_ROW_SWITCH(ZURO_MUL1_EVEN, ZURO_MUL1_ODD, ZURO_LOOP_KEEPS_CF, ZURO_MUL1_FINISH);
}

// r[0 .. n) += a * m; returns the word carried out.
__attribute__((always_inline)) inline word_t addmul_1_adx(word_t* r, const word_t* a,
                                                          word_addr_t n, word_t m) {
  ZURO_ROW_SWITCH(ZURO_ADDMUL1_EVEN, ZURO_ADDMUL1_ODD, ZURO_LOOP_KEEPS_FLAGS,
                  ZURO_ADDMUL1_FINISH);
}

// The same rows with the length fixed at compile time, unrolled whole by the assembler (.rept
// over a displacement it keeps in a symbol): no entry jump and no loop control, which at 16
// words were 5 of the 37 instructions of each 8-word pass.  The carry-in is zero, so the first
// word adds none (its _FIRST form), and the last carries fold in from a register that holds
// zero.  An odd length starts on an odd word, so that the last word is odd and leaves its high
// word in c.  A square's triangle has rows of every length from n - 1 down, whose entries and
// loop control the fixed forms save.
#define ZURO_MUL1_EVEN_FIRST(off)            \
  "mulx " off "(%[a]), %[lo0], %[hi0]\n\t"   \
  "movq %[lo0], " off "(%[r])\n\t"
#define ZURO_MUL1_ODD_FIRST(off)             \
  "mulx " off "(%[a]), %[lo1], %[c]\n\t"     \
  "movq %[lo1], " off "(%[r])\n\t"
#define ZURO_ADDMUL1_EVEN_FIRST(off)         \
  "mulx " off "(%[a]), %[lo0], %[hi0]\n\t"   \
  "adox " off "(%[r]), %[lo0]\n\t"           \
  "movq %[lo0], " off "(%[r])\n\t"
#define ZURO_ADDMUL1_ODD_FIRST(off)          \
  "mulx " off "(%[a]), %[lo1], %[c]\n\t"     \
  "adox " off "(%[r]), %[lo1]\n\t"           \
  "movq %[lo1], " off "(%[r])\n\t"
#define ZURO_MUL1_FINISH_ZERO "adcx %[zero], %[c]"
#define ZURO_ADDMUL1_FINISH_ZERO "adcx %[zero], %[c]\n\tadox %[zero], %[c]"
#define ZURO_ROW_UNROLLED(EVEN, ODD, FIRST_EVEN, FIRST_ODD, FINISH)                        \
  if constexpr (N == 0) return 0;                                                           \
  word_t c, lo0, lo1, hi0;                                                                  \
  __asm__ volatile("xorl %k[lo0], %k[lo0]\n\t" /* CF = OF = 0 */                            \
                   ".if %c[odd]\n\t" FIRST_ODD("0") ".set .Lzuro_off, 8\n\t"                  \
                   ".else\n\t" FIRST_EVEN("0") ODD("8") ".set .Lzuro_off, 16\n\t"               \
                   ".endif\n\t"                                                              \
                   ".rept %c[pairs]\n\t" EVEN(".Lzuro_off") ODD(".Lzuro_off+8")                   \
                   ".set .Lzuro_off, .Lzuro_off+16\n\t"                                          \
                   ".endr\n\t" FINISH                                                        \
                   : [c] "=&r"(c), [lo0] "=&r"(lo0), [lo1] "=&r"(lo1), [hi0] "=&r"(hi0)     \
                   : [r] "r"(r), [a] "r"(a), "d"(m), [zero] "r"(word_t{0}),                 \
                     [odd] "i"(N % 2), [pairs] "i"((N - 1) / 2)                             \
                   : "cc", "memory");                                                       \
  return c
template <word_addr_t N>
inline word_t mul_1_adx_fixed(word_t* r, const word_t* a, word_t m) {
  ZURO_ROW_UNROLLED(ZURO_MUL1_EVEN, ZURO_MUL1_ODD, ZURO_MUL1_EVEN_FIRST, ZURO_MUL1_ODD_FIRST,
                    ZURO_MUL1_FINISH_ZERO);
}
template <word_addr_t N>
inline word_t addmul_1_adx_fixed(word_t* r, const word_t* a, word_t m) {
  ZURO_ROW_UNROLLED(ZURO_ADDMUL1_EVEN, ZURO_ADDMUL1_ODD, ZURO_ADDMUL1_EVEN_FIRST,
                    ZURO_ADDMUL1_ODD_FIRST, ZURO_ADDMUL1_FINISH_ZERO);
}
// A row whose entry is known at compile time, Skip = (8 - n % 8) % 8, and its length not.
template <word_addr_t Skip>
__attribute__((always_inline)) inline word_t addmul_1_adx_entry(word_t* r, const word_t* a,
                                                                word_addr_t n, word_t m) {
  ZURO_ROW_ENTER(ZURO_ADDMUL1_EVEN, ZURO_ADDMUL1_ODD, ZURO_LOOP_KEEPS_FLAGS, ZURO_ADDMUL1_FINISH,
                 Skip);
}

#undef ZURO_ROW_UNROLLED
#undef ZURO_ADDMUL1_FINISH_ZERO
#undef ZURO_MUL1_FINISH_ZERO
#undef ZURO_ADDMUL1_ODD_FIRST
#undef ZURO_ADDMUL1_EVEN_FIRST
#undef ZURO_MUL1_ODD_FIRST
#undef ZURO_MUL1_EVEN_FIRST
#undef ZURO_ROW_SWITCH
#undef ZURO_ROW_ENTER
#undef ZURO_ADDMUL1_FINISH
#undef ZURO_MUL1_FINISH
#undef ZURO_ROW_ASM
#undef ZURO_ADDMUL1_ODD
#undef ZURO_ADDMUL1_EVEN
#undef ZURO_MUL1_ODD
#undef ZURO_MUL1_EVEN
// clang-format on

// sqr_diagonal_plain's pass with the doubling on CF (adcx of each word with itself shifts the
// pair left through the carry) and the squares on OF; both chains end clear, as the sum fits.
// Four words of a (eight of r) a pass, entered like the rows at word 4 - n % 4 with both
// pointers moved back.  A pass of one word had as many instructions of loop control (lea, jrcxz,
// jmp) as of sums, and took 40% of the samples of an 8-word square.  Forced inline so that the
// fixed-length squares fold the entry to a direct jump.
// clang-format off
#define ZURO_DIAG_STEP(aoff, roff0, roff1)    \
  "movq " aoff "(%[a]), %[d]\n\t"             \
  "mulx %[d], %[lo], %[hi]\n\t"               \
  "movq " roff0 "(%[r]), %[x0]\n\t"           \
  "movq " roff1 "(%[r]), %[x1]\n\t"           \
  "adcx %[x0], %[x0]\n\t"                     \
  "adcx %[x1], %[x1]\n\t"                     \
  "adox %[lo], %[x0]\n\t"                     \
  "adox %[hi], %[x1]\n\t"                     \
  "movq %[x0], " roff0 "(%[r])\n\t"           \
  "movq %[x1], " roff1 "(%[r])\n\t"
#define ZURO_DIAG_ASM(ENTRY)                                                                      \
  __asm__ volatile("xorl %k[lo], %k[lo]\n\t" /* CF = OF = 0 */                                    \
                   "jmp " ENTRY "\n\t" ZURO_LOOP_PLACED("1f", "2f")                               \
                   "1:\n\t" ZURO_DIAG_STEP("0", "0", "8") "3:\n\t" ZURO_DIAG_STEP("8", "16", "24") \
                   "4:\n\t" ZURO_DIAG_STEP("16", "32", "40")                                      \
                   "5:\n\t" ZURO_DIAG_STEP("24", "48", "56")                                      \
                   "leaq 32(%[a]), %[a]\n\t"                                                      \
                   "leaq 64(%[r]), %[r]\n\t"                                                      \
                   "leaq -1(%[k]), %[k]\n\t"                                                      \
                   "jrcxz 2f\n\t"                                                                 \
                   "jmp 1b\n\t"                                                                   \
                   "2:"                                                                           \
                   : [r] "+&r"(pr), [a] "+&r"(pa), [k] "+&c"(k), [lo] "=&r"(lo), [hi] "=&r"(hi),  \
                     [x0] "=&r"(x0), [x1] "=&r"(x1), [d] "=&d"(d)                                 \
                   :                                                                              \
                   : "cc", "memory")
__attribute__((always_inline)) inline void sqr_diagonal_adx(word_t* r, const word_t* a,
                                                            word_addr_t n) {
  const word_addr_t skip = (4 - n % 4) % 4;
  uintptr_t pr = reinterpret_cast<uintptr_t>(r) - 16 * skip;
  uintptr_t pa = reinterpret_cast<uintptr_t>(a) - 8 * skip;
  word_addr_t k = (n + 3) / 4;
  word_t lo, hi, x0, x1, d;
  switch (skip) {
    case 0: ZURO_DIAG_ASM("1f"); break;
    case 1: ZURO_DIAG_ASM("3f"); break;
    case 2: ZURO_DIAG_ASM("4f"); break;
    default: ZURO_DIAG_ASM("5f"); break;
  }
}
// clang-format on
#undef ZURO_DIAG_ASM
#undef ZURO_DIAG_STEP

// ---- the schoolbook product and square at fixed small lengths ----
// Up to these many words of a (of the square's operand) the basecases take rows of compile-time
// length (see mul_1_adx_fixed).  The product's forms reach Karatsuba's crossover less four
// words (MulTuning::karatsuba, natural/tuning.h), so every Karatsuba leaf has one, and so has
// the schoolbook product up to 40 words, which moved that crossover from 40 to 44 words.  With
// the rows unrolled whole, the fixed forms took the 3- to 32-word products from 1.05-1.15 times
// GMP 6.3's mpn_mul_basecase to 0.85-0.95, and the squares up to 32 words from 1.15-1.4 times
// mpn_sqr_basecase to 0.85-1.0 (bench/tune/basecase_gmp.cpp, pinned to one core).  The
// squares' rows are inlined into each form up to kFixedSqrInline words; above, every triangle
// calls one shared function per row length, which measured about 5% slower at 17-32 words than
// inlining them all but saved 90 KB of code.  The longer squares end their triangles on the same
// rows (sqr_basecase_adx).
constexpr word_addr_t kFixedMulMax = 40;
constexpr word_addr_t kFixedSqrMax = 32;
// From this many words of b, a product with a past kFixedMulMax and b within it runs as b * a,
// its rows of b's fixed length, one per word of a: at 60 and 100 words of a, 0.82-0.98 of GMP's
// basecase from 16 to 40 words of b against 1.0-1.3 by rows of a's length; below 16 words the
// fixed rows' ends cost more than the loop control they save (1.0-1.15 at 12 words, 1.4-2.4
// below 8).
constexpr word_addr_t kFixedMulShortB = 16;
constexpr word_addr_t kFixedSqrInline = 24;

// addmul_1_adx_fixed as a function of its own, which the longer squares' triangles share.
template <word_addr_t N>
__attribute__((noinline)) word_t addmul_1_adx_row(word_t* r, const word_t* a, word_t m) {
  return addmul_1_adx_fixed<N>(r, a, m);
}

template <word_addr_t N, word_addr_t I>
inline void sqr_triangle_fixed(word_t* r, const word_t* a) {
  if constexpr (I + 1 < N) {
    if constexpr (N > kFixedSqrInline)
      r[N + I] = addmul_1_adx_row<N - 1 - I>(r + 2 * I + 1, a + I + 1, a[I]);
    else
      r[N + I] = addmul_1_adx_fixed<N - 1 - I>(r + 2 * I + 1, a + I + 1, a[I]);
    sqr_triangle_fixed<N, I + 1>(r, a);
  }
}

// sqr_basecase_rows at n = N, the rows unrolled.
template <word_addr_t N>
void sqr_basecase_adx_fixed(word_t* r, const word_t* a) {
  if constexpr (N == 1) {
    r[1] = mul_wide(a[0], a[0], &r[0]);
  } else {
    r[0] = 0;
    r[N] = mul_1_adx_fixed<N - 1>(r + 1, a + 1, a[0]);
    sqr_triangle_fixed<N, 1>(r, a);
    r[2 * N - 1] = 0;
    sqr_diagonal_adx(r, a, N);
  }
}

// ---- the 16-word product with its rows' window in registers ----
// The rows of mul_basecase_adx_fixed store each word of r and load it back in the next row: a
// store and a load per product.  Here a row is eight words of a, so the eight words of r that
// the next rows still add to stay in registers (w0 .. w7 of ZURO_ROW8, named anew each row as
// the window moves up a word: the finished bottom word is stored, the freed register takes the
// top).  The 16-word a makes two such passes over b, the second over a's upper half at eight
// words up; it starts from the eight words of r that the first pass finished last, and since
// the first pass's top eight words sit where the second pass's rows still write, they wait in
// the red zone and are added in at the end.  Each row ends with both carries folded into its
// top word: the row's sum fits in nine words, so that cannot wrap and leaves CF = OF = 0 for
// the next.  A function of its own in assembly, as the window takes all eleven free registers.
// Against the fixed rows at 16 x 16 words: 0.83-0.84 of GMP 6.3's mpn_mul_basecase instead of
// 0.87-0.89 (bench/tune/basecase_gmp, three interleaved pairs on core 13 of the 2.0 GHz Xeon).
// clang-format off
__asm__(
    ".text\n"
    ".macro ZURO_ROW8 w0,w1,w2,w3,w4,w5,w6,w7,lo,h0,h1,boff,aoff,roff\n"
    "movq \\boff(%rcx), %rdx\n"
    "mulx \\aoff(%rsi), \\lo, \\h0\n"
    "adox \\lo, \\w0\n"
    "movq \\w0, \\roff(%rdi)\n"
    "mulx \\aoff+8(%rsi), \\lo, \\h1\n"
    "adcx \\h0, \\lo\n"
    "adox \\lo, \\w1\n"
    "mulx \\aoff+16(%rsi), \\lo, \\h0\n"
    "adcx \\h1, \\lo\n"
    "adox \\lo, \\w2\n"
    "mulx \\aoff+24(%rsi), \\lo, \\h1\n"
    "adcx \\h0, \\lo\n"
    "adox \\lo, \\w3\n"
    "mulx \\aoff+32(%rsi), \\lo, \\h0\n"
    "adcx \\h1, \\lo\n"
    "adox \\lo, \\w4\n"
    "mulx \\aoff+40(%rsi), \\lo, \\h1\n"
    "adcx \\h0, \\lo\n"
    "adox \\lo, \\w5\n"
    "mulx \\aoff+48(%rsi), \\lo, \\h0\n"
    "adcx \\h1, \\lo\n"
    "adox \\lo, \\w6\n"
    "mulx \\aoff+56(%rsi), \\lo, \\h1\n"
    "adcx \\h0, \\lo\n"
    "adox \\lo, \\w7\n"
    "movq $0, \\lo\n"
    "adcx \\lo, \\h1\n"
    "adox \\lo, \\h1\n"
    ".endm\n"
    ".p2align 6\n"
    ".globl zuro_mul16_adx\n"
    ".hidden zuro_mul16_adx\n"
    ".type zuro_mul16_adx, @function\n"
    "zuro_mul16_adx:\n"
    "pushq %rbx\n" "pushq %rbp\n" "pushq %r12\n" "pushq %r13\n" "pushq %r14\n" "pushq %r15\n"
    "movq %rdx, %rcx\n"
    "xorl %eax, %eax\n" "xorl %r8d, %r8d\n" "xorl %r9d, %r9d\n" "xorl %r10d, %r10d\n"
    "xorl %r11d, %r11d\n" "xorl %ebx, %ebx\n" "xorl %ebp, %ebp\n" "xorl %r12d, %r12d\n"
    "ZURO_ROW8 %rax,%r8,%r9,%r10,%r11,%rbx,%rbp,%r12,%r13,%r14,%r15,0,0,0\n"
    "ZURO_ROW8 %r8,%r9,%r10,%r11,%rbx,%rbp,%r12,%r15,%rax,%r13,%r14,8,0,8\n"
    "ZURO_ROW8 %r9,%r10,%r11,%rbx,%rbp,%r12,%r15,%r14,%r8,%rax,%r13,16,0,16\n"
    "ZURO_ROW8 %r10,%r11,%rbx,%rbp,%r12,%r15,%r14,%r13,%r9,%r8,%rax,24,0,24\n"
    "ZURO_ROW8 %r11,%rbx,%rbp,%r12,%r15,%r14,%r13,%rax,%r10,%r9,%r8,32,0,32\n"
    "ZURO_ROW8 %rbx,%rbp,%r12,%r15,%r14,%r13,%rax,%r8,%r11,%r10,%r9,40,0,40\n"
    "ZURO_ROW8 %rbp,%r12,%r15,%r14,%r13,%rax,%r8,%r9,%rbx,%r11,%r10,48,0,48\n"
    "ZURO_ROW8 %r12,%r15,%r14,%r13,%rax,%r8,%r9,%r10,%rbp,%rbx,%r11,56,0,56\n"
    "ZURO_ROW8 %r15,%r14,%r13,%rax,%r8,%r9,%r10,%r11,%r12,%rbp,%rbx,64,0,64\n"
    "ZURO_ROW8 %r14,%r13,%rax,%r8,%r9,%r10,%r11,%rbx,%r15,%r12,%rbp,72,0,72\n"
    "ZURO_ROW8 %r13,%rax,%r8,%r9,%r10,%r11,%rbx,%rbp,%r14,%r15,%r12,80,0,80\n"
    "ZURO_ROW8 %rax,%r8,%r9,%r10,%r11,%rbx,%rbp,%r12,%r13,%r14,%r15,88,0,88\n"
    "ZURO_ROW8 %r8,%r9,%r10,%r11,%rbx,%rbp,%r12,%r15,%rax,%r13,%r14,96,0,96\n"
    "ZURO_ROW8 %r9,%r10,%r11,%rbx,%rbp,%r12,%r15,%r14,%r8,%rax,%r13,104,0,104\n"
    "ZURO_ROW8 %r10,%r11,%rbx,%rbp,%r12,%r15,%r14,%r13,%r9,%r8,%rax,112,0,112\n"
    "ZURO_ROW8 %r11,%rbx,%rbp,%r12,%r15,%r14,%r13,%rax,%r10,%r9,%r8,120,0,120\n"
    "movq %rbx, -64(%rsp)\n" "movq 64(%rdi), %rbx\n"
    "movq %rbp, -56(%rsp)\n" "movq 72(%rdi), %rbp\n"
    "movq %r12, -48(%rsp)\n" "movq 80(%rdi), %r12\n"
    "movq %r15, -40(%rsp)\n" "movq 88(%rdi), %r15\n"
    "movq %r14, -32(%rsp)\n" "movq 96(%rdi), %r14\n"
    "movq %r13, -24(%rsp)\n" "movq 104(%rdi), %r13\n"
    "movq %rax, -16(%rsp)\n" "movq 112(%rdi), %rax\n"
    "movq %r8, -8(%rsp)\n" "movq 120(%rdi), %r8\n"
    "ZURO_ROW8 %rbx,%rbp,%r12,%r15,%r14,%r13,%rax,%r8,%r11,%r10,%r9,0,64,64\n"
    "ZURO_ROW8 %rbp,%r12,%r15,%r14,%r13,%rax,%r8,%r9,%rbx,%r11,%r10,8,64,72\n"
    "ZURO_ROW8 %r12,%r15,%r14,%r13,%rax,%r8,%r9,%r10,%rbp,%rbx,%r11,16,64,80\n"
    "ZURO_ROW8 %r15,%r14,%r13,%rax,%r8,%r9,%r10,%r11,%r12,%rbp,%rbx,24,64,88\n"
    "ZURO_ROW8 %r14,%r13,%rax,%r8,%r9,%r10,%r11,%rbx,%r15,%r12,%rbp,32,64,96\n"
    "ZURO_ROW8 %r13,%rax,%r8,%r9,%r10,%r11,%rbx,%rbp,%r14,%r15,%r12,40,64,104\n"
    "ZURO_ROW8 %rax,%r8,%r9,%r10,%r11,%rbx,%rbp,%r12,%r13,%r14,%r15,48,64,112\n"
    "ZURO_ROW8 %r8,%r9,%r10,%r11,%rbx,%rbp,%r12,%r15,%rax,%r13,%r14,56,64,120\n"
    "ZURO_ROW8 %r9,%r10,%r11,%rbx,%rbp,%r12,%r15,%r14,%r8,%rax,%r13,64,64,128\n"
    "ZURO_ROW8 %r10,%r11,%rbx,%rbp,%r12,%r15,%r14,%r13,%r9,%r8,%rax,72,64,136\n"
    "ZURO_ROW8 %r11,%rbx,%rbp,%r12,%r15,%r14,%r13,%rax,%r10,%r9,%r8,80,64,144\n"
    "ZURO_ROW8 %rbx,%rbp,%r12,%r15,%r14,%r13,%rax,%r8,%r11,%r10,%r9,88,64,152\n"
    "ZURO_ROW8 %rbp,%r12,%r15,%r14,%r13,%rax,%r8,%r9,%rbx,%r11,%r10,96,64,160\n"
    "ZURO_ROW8 %r12,%r15,%r14,%r13,%rax,%r8,%r9,%r10,%rbp,%rbx,%r11,104,64,168\n"
    "ZURO_ROW8 %r15,%r14,%r13,%rax,%r8,%r9,%r10,%r11,%r12,%rbp,%rbx,112,64,176\n"
    "ZURO_ROW8 %r14,%r13,%rax,%r8,%r9,%r10,%r11,%rbx,%r15,%r12,%rbp,120,64,184\n"
    "movq -64(%rsp), %r14\n" "addq %r14, 128(%rdi)\n"
    "movq -56(%rsp), %r14\n" "adcq %r14, 136(%rdi)\n"
    "movq -48(%rsp), %r14\n" "adcq %r14, 144(%rdi)\n"
    "movq -40(%rsp), %r14\n" "adcq %r14, 152(%rdi)\n"
    "movq -32(%rsp), %r14\n" "adcq %r14, 160(%rdi)\n"
    "movq -24(%rsp), %r14\n" "adcq %r14, 168(%rdi)\n"
    "movq -16(%rsp), %r14\n" "adcq %r14, 176(%rdi)\n"
    "movq -8(%rsp), %r14\n" "adcq %r14, 184(%rdi)\n"
    "adcq $0, %r13\n" "movq %r13, 192(%rdi)\n"
    "adcq $0, %rax\n" "movq %rax, 200(%rdi)\n"
    "adcq $0, %r8\n" "movq %r8, 208(%rdi)\n"
    "adcq $0, %r9\n" "movq %r9, 216(%rdi)\n"
    "adcq $0, %r10\n" "movq %r10, 224(%rdi)\n"
    "adcq $0, %r11\n" "movq %r11, 232(%rdi)\n"
    "adcq $0, %rbx\n" "movq %rbx, 240(%rdi)\n"
    "adcq $0, %rbp\n" "movq %rbp, 248(%rdi)\n"
    "popq %r15\n" "popq %r14\n" "popq %r13\n" "popq %r12\n" "popq %rbp\n" "popq %rbx\n"
    "ret\n"
    ".size zuro_mul16_adx, .-zuro_mul16_adx\n"
    ".purgem ZURO_ROW8\n");
// clang-format on

// mul_basecase_rows at an = N.
template <word_addr_t N>
void mul_basecase_adx_fixed(word_t* r, const word_t* a, const word_t* b, word_addr_t bn) {
  if constexpr (N == 16) {
    if (bn == 16) return zuro_mul16_adx(r, a, b);
  }
  r[N] = mul_1_adx_fixed<N>(r, a, b[0]);
  for (word_addr_t j = 1; j < bn; ++j) r[N + j] = addmul_1_adx_fixed<N>(r + j, a, b[j]);
}

template <word_addr_t... N>
constexpr auto fixed_sqr_table(std::index_sequence<N...>) {
  return std::array<void (*)(word_t*, const word_t*), sizeof...(N)>{
      sqr_basecase_adx_fixed<N + 1>...};
}
template <word_addr_t... N>
constexpr auto fixed_mul_table(std::index_sequence<N...>) {
  return std::array<void (*)(word_t*, const word_t*, const word_t*, word_addr_t), sizeof...(N)>{
      mul_basecase_adx_fixed<N + 1>...};
}
// Entry n - 1 is the form for n words.
constexpr auto kFixedSqr = fixed_sqr_table(std::make_index_sequence<kFixedSqrMax>());
constexpr auto kFixedMul = fixed_mul_table(std::make_index_sequence<kFixedMulMax>());

// Past the fixed forms, the triangle's rows i = 1 .. n - 2 (sqr_basecase_rows) eight at a time:
// each row is a word shorter than the last, so its entry into the unrolled pass moves one word
// on, and eight rows later it is back where it was.  Each of the eight rows of a step therefore
// has its entry fixed at compile time (S, the entry of row 1, is chosen once).  Against rows
// with a computed entry each, that made the 17- to 71-word squares 5-15% faster.  The steps stop
// before row n - kFixedSqrMax: the rows from there are those of the fixed form's triangle at
// kFixedSqrMax words, shifted, and run as its straight-line rows.
template <word_addr_t S, word_addr_t J>
__attribute__((always_inline)) inline bool sqr_triangle_row(word_t* r, const word_t* a,
                                                            word_addr_t n, word_addr_t i) {
  const word_addr_t k = i + J;
  if (k + kFixedSqrMax >= n) return false;
  r[n + k] = addmul_1_adx_entry<(S + J) % 8>(r + 2 * k + 1, a + k + 1, n - k - 1, a[k]);
  return true;
}

template <word_addr_t S, word_addr_t... J>
void sqr_triangle_phased(word_t* r, const word_t* a, word_addr_t n, std::index_sequence<J...>) {
  for (word_addr_t i = 1;; i += 8)
    if (!(sqr_triangle_row<S, J>(r, a, n, i) && ...)) return;
}

template <word_addr_t... S>
constexpr auto phased_triangle_table(std::index_sequence<S...>) {
  return std::array<void (*)(word_t*, const word_t*, word_addr_t, std::make_index_sequence<8>),
                    sizeof...(S)>{sqr_triangle_phased<S>...};
}
constexpr auto kPhasedTriangle = phased_triangle_table(std::make_index_sequence<8>());

void sqr_basecase_adx(word_t* r, const word_t* a, word_addr_t n) {
  if (n <= kFixedSqrMax) return kFixedSqr[n - 1](r, a);
  r[0] = 0;
  r[n] = mul_1_adx(r + 1, a + 1, n - 1, a[0]);
  // Row 1 has n - 2 words.
  kPhasedTriangle[(8 - (n - 2) % 8) % 8](r, a, n, std::make_index_sequence<8>());
  // Row k = n - kFixedSqrMax + i of n words is row i of kFixedSqrMax words at r + 2 (k - i),
  // a + k - i: the same length, n - k - 1, and its carry word r[n + k] is that row's.
  const word_addr_t shift = n - kFixedSqrMax;
  sqr_triangle_fixed<kFixedSqrMax, 0>(r + 2 * shift, a + shift);
  r[2 * n - 1] = 0;
  sqr_diagonal_adx(r, a, n);
}

void mul_basecase_adx(word_t* r, const word_t* a, word_addr_t an, const word_t* b, word_addr_t bn) {
  if (an <= kFixedMulMax) return kFixedMul[an - 1](r, a, b, bn);
  // A short b makes a form of its own length, with a row per word of a.
  if (bn >= kFixedMulShortB && bn <= kFixedMulMax) return kFixedMul[bn - 1](r, b, a, an);
  mul_basecase_rows<mul_1_adx, addmul_1_adx>(r, a, an, b, bn);
}

// r[0 .. n) -= a * m; returns the word borrowed out.  The sums of each low product word and the
// previous high word carry through CF (adcx).  The subtraction of those sums from r is an
// addition of their complements with the carry in set (r - s = r + ~s + 1), so that it carries
// through OF alone (adox, which also takes r's word from memory): sbb would overwrite both flags.
// The borrow out is then the complement of the last carry.  Sixteen words a pass, entered at
// word 16 - n % 16 with both pointers moved back as many words (as the rows are): the long
// division calls this with one length over and over, so the entry's indirect jump is predicted,
// and the n % 16 words cost what as many words of a pass do.  The entries' table sits in the
// assembly (as offsets from itself, as a compiler's own tables are), so that one copy of the pass
// serves every entry, reached by one jump: against a switch over sixteen copies, each with its
// own jump in, 1-5% less time from 4 to 40 words (none at 17).  At the end of a pass the sums'
// carry folds into the high word (which is at most 2^64 - 2, so CF is then clear), which frees CF
// to count the passes: k runs from -passes up, and adcx of 1 carries out as it reaches zero.
// That is one flag-keeping instruction and one branch for the lea, jrcxz and jmp of the rows.
// Against eight-word passes with the n % 8 words in blocks of 1, 2 and 4 ahead of them, each
// skipped by a jrcxz: 0.83-0.95 of their time from 4 to 155 words, both called through a pointer
// and alternated in one process on one core, and 0.90-1.03 of GMP 6.3's mpn_submul_1 from 8 to
// 155 words (bench/tune/submul_gmp.cpp); the division of 2n by n words at 10^3 bits went from
// 0.99-1.07 of GMP's time to 0.95-0.98 (anchors_bench).
// clang-format off
#define ZURO_SUBMUL1_EVEN(off)               \
  "mulx " off "(%[a]), %[lo0], %[hi0]\n\t"   \
  "adcx %[c], %[lo0]\n\t"                    \
  "notq %[lo0]\n\t"                          \
  "adox " off "(%[r]), %[lo0]\n\t"           \
  "movq %[lo0], " off "(%[r])\n\t"
#define ZURO_SUBMUL1_ODD(off)                \
  "mulx " off "(%[a]), %[lo1], %[c]\n\t"     \
  "adcx %[hi0], %[lo1]\n\t"                  \
  "notq %[lo1]\n\t"                          \
  "adox " off "(%[r]), %[lo1]\n\t"           \
  "movq %[lo1], " off "(%[r])\n\t"
// The constants the pass-end adds take from memory, which leaves the function enough registers
// not to save one of the caller's: 1-7% less time at 4 to 24 words than with them in registers.
alignas(16) constexpr word_t kZeroOne[2] = {0, 1};
word_t submul_1_adx(word_t* r, const word_t* a, word_addr_t n, word_t m) {
  if (n == 0) return 0;
  const word_addr_t skip = (16 - n % 16) % 16;
  uintptr_t pr = reinterpret_cast<uintptr_t>(r) - 8 * skip;
  uintptr_t pa = reinterpret_cast<uintptr_t>(a) - 8 * skip;
  word_addr_t k = -((n + 15) / 16);
  // lo0 comes in as the entry's index in the table, spent once the jump is taken.
  word_t c = 0, hi0 = 0, lo0 = skip, lo1;
  // Labels: 1 the top of a pass (word 0), 3 .. 9 words 1 .. 7, 10 .. 17 words 8 .. 15, 2 the
  // exit, 18 the table of entries.  On the way out c + 1 - OF, the high word less the borrow's
  // complement, is -(~c + OF).
  __asm__ volatile(
      "leaq 18f(%%rip), %[lo1]\n\t"
      "movslq (%[lo1],%[lo0],4), %[lo0]\n\t"
      "addq %[lo1], %[lo0]\n\t"
      "movl $0x7f, %k[lo1]\n\t"
      "addb $1, %b[lo1]\n\t"  // CF = 0, OF = 1: no borrow yet
      "jmp *%[lo0]\n\t"
      ".pushsection .rodata\n\t"
      ".p2align 2\n"
      "18:\n\t"
      ".long 1f - 18b, 3f - 18b, 4f - 18b, 5f - 18b, 6f - 18b, 7f - 18b, 8f - 18b, 9f - 18b\n\t"
      ".long 10f - 18b, 11f - 18b, 12f - 18b, 13f - 18b, 14f - 18b, 15f - 18b, 16f - 18b\n\t"
      ".long 17f - 18b\n\t"
      ".popsection\n\t"
      ZURO_LOOP_PLACED("1f", "2f")
      "1:\n\t" ZURO_SUBMUL1_EVEN("0") "3:\n\t" ZURO_SUBMUL1_ODD("8")
      "4:\n\t" ZURO_SUBMUL1_EVEN("16") "5:\n\t" ZURO_SUBMUL1_ODD("24")
      "6:\n\t" ZURO_SUBMUL1_EVEN("32") "7:\n\t" ZURO_SUBMUL1_ODD("40")
      "8:\n\t" ZURO_SUBMUL1_EVEN("48") "9:\n\t" ZURO_SUBMUL1_ODD("56")
      "10:\n\t" ZURO_SUBMUL1_EVEN("64") "11:\n\t" ZURO_SUBMUL1_ODD("72")
      "12:\n\t" ZURO_SUBMUL1_EVEN("80") "13:\n\t" ZURO_SUBMUL1_ODD("88")
      "14:\n\t" ZURO_SUBMUL1_EVEN("96") "15:\n\t" ZURO_SUBMUL1_ODD("104")
      "16:\n\t" ZURO_SUBMUL1_EVEN("112") "17:\n\t" ZURO_SUBMUL1_ODD("120")
      "leaq 128(%[a]), %[a]\n\t"
      "leaq 128(%[r]), %[r]\n\t"
      "adcx %[zero], %[c]\n\t"
      "adcx %[one], %[k]\n\t"
      "jnc 1b\n"
      "2:\n\t"
      "notq %[c]\n\t"
      "adox %[zero], %[c]\n\t"
      "negq %[c]"
      : [r] "+&r"(pr), [a] "+&r"(pa), [k] "+&r"(k), [c] "+&r"(c), [hi0] "+&r"(hi0),
        [lo0] "+&r"(lo0), [lo1] "=&q"(lo1)
      : "d"(m), [zero] "m"(kZeroOne[0]), [one] "m"(kZeroOne[1])
      : "cc", "memory");
  return c;
}
#undef ZURO_SUBMUL1_ODD
#undef ZURO_SUBMUL1_EVEN
// clang-format on
#undef ZURO_ROW_PASS

// ---- AVX-512 F and DQ: the transform's butterflies, eight per step -------------------------
#define ZURO_AVX512DQ __attribute__((target("avx512f,avx512dq")))
// g++ 12 warns inside its own intrinsics headers here (their self-initialised "undefined"
// operands); the kernels use no uninitialised value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// floor(a b / 2^64) or up to 2 below it: the low partial product and the carries out of the
// middle column are left out.  A Shoup product with this quotient lands in [0, 4p) not [0, 2p).
ZURO_AVX512DQ inline __m512i mulhi_approx(__m512i a, __m512i b) {
  const __m512i ah = _mm512_srli_epi64(a, 32), bh = _mm512_srli_epi64(b, 32);
  const __m512i lh = _mm512_mul_epu32(a, bh), hl = _mm512_mul_epu32(ah, b);
  const __m512i hh = _mm512_mul_epu32(ah, bh);
  const __m512i mid = _mm512_add_epi64(_mm512_srli_epi64(lh, 32), _mm512_srli_epi64(hl, 32));
  return _mm512_add_epi64(hh, mid);
}
ZURO_AVX512DQ inline __m512i reduce_v(__m512i x, __m512i m) {
  return _mm512_min_epu64(x, _mm512_sub_epi64(x, m));
}
// x w mod p in [0, 2p).
ZURO_AVX512DQ inline __m512i mul_shoup_v(__m512i x, __m512i w, __m512i q, __m512i p, __m512i p2) {
  const __m512i r =
      _mm512_sub_epi64(_mm512_mullo_epi64(x, w), _mm512_mullo_epi64(mulhi_approx(x, q), p));
  return reduce_v(r, p2);
}
ZURO_AVX512DQ inline void forward_bfly_v(__m512i& u, __m512i& v, __m512i w, __m512i q, __m512i p,
                                         __m512i p2) {
  const __m512i s = reduce_v(_mm512_add_epi64(u, v), p2);
  v = mul_shoup_v(_mm512_add_epi64(_mm512_sub_epi64(u, v), p2), w, q, p, p2);
  u = s;
}
ZURO_AVX512DQ inline void inverse_bfly_v(__m512i& u, __m512i& v, __m512i w, __m512i q, __m512i p,
                                         __m512i p2) {
  const __m512i a = reduce_v(u, p2);
  const __m512i t = mul_shoup_v(v, w, q, p, p2);
  u = _mm512_add_epi64(a, t);
  v = _mm512_add_epi64(_mm512_sub_epi64(a, t), p2);
}

ZURO_AVX512DQ void ntt_forward_wide_avx512(word_t p, word_t* x, word_addr_t n, word_addr_t h,
                                           const word_t* w, const word_t* q) {
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  for (word_t* blk = x; blk != x + n; blk += 2 * h) {
    for (word_addr_t j = 0; j < h; j += 8) {
      __m512i u = _mm512_loadu_si512(blk + j), v = _mm512_loadu_si512(blk + j + h);
      forward_bfly_v(u, v, _mm512_loadu_si512(w + h + j), _mm512_loadu_si512(q + h + j), vp, vp2);
      _mm512_storeu_si512(blk + j, u);
      _mm512_storeu_si512(blk + j + h, v);
    }
  }
}

ZURO_AVX512DQ void ntt_inverse_wide_avx512(word_t p, word_t* x, word_addr_t n, word_addr_t h,
                                           const word_t* w, const word_t* q) {
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  for (word_t* blk = x; blk != x + n; blk += 2 * h) {
    for (word_addr_t j = 0; j < h; j += 8) {
      __m512i u = _mm512_loadu_si512(blk + j), v = _mm512_loadu_si512(blk + j + h);
      inverse_bfly_v(u, v, _mm512_loadu_si512(w + h + j), _mm512_loadu_si512(q + h + j), vp, vp2);
      _mm512_storeu_si512(blk + j, u);
      _mm512_storeu_si512(blk + j + h, v);
    }
  }
}

// Eight coefficients a step, their words picked from the sixteen at the lowest one's; the last
// steps, where those sixteen would pass the words the coefficients read, take the plain loop.
ZURO_AVX512DQ void ntt_load_cut_avx512(word_t p, word_t* x, const word_t* a, word_addr_t count,
                                       unsigned first, unsigned bits, word_t r, word_t rq) {
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  const __m512i vr = _mm512_set1_epi64(int64_t(r)), vrq = _mm512_set1_epi64(int64_t(rq));
  const __m512i high_mask = _mm512_set1_epi64(int64_t(~word_t{0} >> (128 - bits)));
  const __m512i six3 = _mm512_set1_epi64(63), one = _mm512_set1_epi64(1);
  const __m512i c64 = _mm512_set1_epi64(64);
  const __m512i lane_pos = _mm512_mullo_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7),
                                              _mm512_set1_epi64(int64_t(bits)));
  // Words a reads: up to the third from the last coefficient's lowest.
  const word_addr_t words = count == 0 ? 0 : (first + (count - 1) * word_addr_t{bits}) / 64 + 3;
  word_addr_t i = 0, pos = first;
  for (; i + 8 <= count && pos / 64 + 16 <= words; i += 8, pos += 8 * word_addr_t{bits}) {
    const word_t* w = a + pos / 64;
    const __m512i lo_words = _mm512_loadu_si512(w), hi_words = _mm512_loadu_si512(w + 8);
    const __m512i at = _mm512_add_epi64(_mm512_set1_epi64(int64_t(pos % 64)), lane_pos);
    const __m512i off = _mm512_srli_epi64(at, 6), s = _mm512_and_si512(at, six3);
    const __m512i up = _mm512_sub_epi64(c64, s);  // 64 for s = 0: the shift gives zero then
    const __m512i w0 = _mm512_permutex2var_epi64(lo_words, off, hi_words);
    const __m512i off1 = _mm512_add_epi64(off, one);
    const __m512i w1 = _mm512_permutex2var_epi64(lo_words, off1, hi_words);
    const __m512i w2 = _mm512_permutex2var_epi64(lo_words, _mm512_add_epi64(off1, one), hi_words);
    const __m512i lo = _mm512_or_si512(_mm512_srlv_epi64(w0, s), _mm512_sllv_epi64(w1, up));
    const __m512i hi = _mm512_and_si512(
        _mm512_or_si512(_mm512_srlv_epi64(w1, s), _mm512_sllv_epi64(w2, up)), high_mask);
    const __m512i lo2 = reduce_v(reduce_v(lo, vp2), vp2);
    _mm512_storeu_si512(x + i,
                        reduce_v(_mm512_add_epi64(lo2, mul_shoup_v(hi, vr, vrq, vp, vp2)), vp2));
  }
  ntt_load_cut_plain(p, x + i, a + pos / 64, count - i, unsigned(pos % 64), bits, r, rq);
}

// As ntt_powers_plain, eight a step: the reciprocal's product lacks up to two more units than
// there (mulhi_approx), so the remainder, below 4p, is corrected up to three times.
ZURO_AVX512DQ void ntt_powers_avx512(word_t p, word_t rh, word_t rl, word_t s, word_t sq, word_t* w,
                                     word_t* q, word_addr_t n) {
  if (n < 8) {
    ntt_powers_plain(p, rh, rl, s, sq, w, q, n);
    return;
  }
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  const __m512i vs = _mm512_set1_epi64(int64_t(s)), vsq = _mm512_set1_epi64(int64_t(sq));
  const __m512i vrh = _mm512_set1_epi64(int64_t(rh)), vrl = _mm512_set1_epi64(int64_t(rl));
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi64(1);
  __m512i wv = _mm512_loadu_si512(w);
  word_addr_t j = 0;
  for (;;) {
    __m512i qv = _mm512_add_epi64(_mm512_mullo_epi64(wv, vrh), mulhi_approx(wv, vrl));
    __m512i rem = _mm512_sub_epi64(zero, _mm512_mullo_epi64(qv, vp));
    for (int k = 0; k < 3; ++k) {
      const __mmask8 big = _mm512_cmpge_epu64_mask(rem, vp);
      qv = _mm512_mask_add_epi64(qv, big, qv, one);
      rem = _mm512_mask_sub_epi64(rem, big, rem, vp);
    }
    _mm512_storeu_si512(q + j, qv);
    if (j + 16 > n) break;
    j += 8;
    wv = reduce_v(mul_shoup_v(wv, vs, vsq, vp, vp2), vp);
    _mm512_storeu_si512(w + j, wv);
  }
  // The last n mod 8 from the eight before them.
  ntt_powers_plain(p, rh, rl, s, sq, w + j, q + j, n - j);
}

// r[-k], r[-k-1], .. r[-k-7] in lanes 0 .. 7.
ZURO_AVX512DQ inline __m512i down(const word_t* r, word_addr_t k) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                  _mm512_loadu_si512(r - k - 7));
}

// As ntt_crt_digits_plain, eight coefficients a step, each residue vector loaded from the eight
// words below and reversed.
ZURO_AVX512DQ void ntt_crt_digits_avx512(const NttCrt& c, const word_t* r0, const word_t* r1,
                                         const word_t* r2, word_addr_t n, word_t* x0, word_t* x1,
                                         word_t* x2) {
  __m512i vp[3], vp2[3], vw[6], vq[6];
  for (int j = 0; j < 3; ++j) {
    vp[j] = _mm512_set1_epi64(int64_t(c.p[j]));
    vp2[j] = _mm512_set1_epi64(int64_t(2 * c.p[j]));
  }
  for (int j = 0; j < 6; ++j) {
    vw[j] = _mm512_set1_epi64(int64_t(c.w[j]));
    vq[j] = _mm512_set1_epi64(int64_t(c.q[j]));
  }
  word_addr_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i a0 = reduce_v(mul_shoup_v(down(r0, k), vw[0], vq[0], vp[0], vp2[0]), vp[0]);
    const __m512i y1 = mul_shoup_v(down(r1, k), vw[1], vq[1], vp[1], vp2[1]);
    const __m512i z1 = mul_shoup_v(a0, vw[2], vq[2], vp[1], vp2[1]);
    const __m512i a1 =
        reduce_v(reduce_v(_mm512_add_epi64(_mm512_sub_epi64(y1, z1), vp2[1]), vp2[1]), vp[1]);
    const __m512i y2 = mul_shoup_v(down(r2, k), vw[3], vq[3], vp[2], vp2[2]);
    const __m512i z2 = mul_shoup_v(a0, vw[4], vq[4], vp[2], vp2[2]);
    const __m512i t2 = reduce_v(_mm512_add_epi64(_mm512_sub_epi64(y2, z2), vp2[2]), vp2[2]);
    const __m512i u2 = mul_shoup_v(a1, vw[5], vq[5], vp[2], vp2[2]);
    const __m512i a2 =
        reduce_v(reduce_v(_mm512_add_epi64(_mm512_sub_epi64(t2, u2), vp2[2]), vp2[2]), vp[2]);
    _mm512_storeu_si512(x0 + k, a0);
    _mm512_storeu_si512(x1 + k, a1);
    _mm512_storeu_si512(x2 + k, a2);
  }
  ntt_crt_digits_plain(c, r0 - k, r1 - k, r2 - k, n - k, x0 + k, x1 + k, x2 + k);
}

// Levels h and h / 2 on the four quarters of each block of 2h: x0 .. x3 at j, j + h/2, j + h,
// j + 3h/2; level h pairs x0 with x2 and x1 with x3, level h / 2 x0 with x1 and x2 with x3.
template <bool kForward>
ZURO_AVX512DQ void ntt_wide2_avx512(word_t p, word_t* x, word_addr_t n, word_addr_t h,
                                    const word_t* w, const word_t* q) {
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  const word_addr_t g = h / 2;
  for (word_t* blk = x; blk != x + n; blk += 2 * h) {
    for (word_addr_t j = 0; j < g; j += 8) {
      __m512i x0 = _mm512_loadu_si512(blk + j), x1 = _mm512_loadu_si512(blk + g + j);
      __m512i x2 = _mm512_loadu_si512(blk + h + j), x3 = _mm512_loadu_si512(blk + h + g + j);
      const __m512i wa = _mm512_loadu_si512(w + h + j), qa = _mm512_loadu_si512(q + h + j);
      const __m512i wb = _mm512_loadu_si512(w + h + g + j), qb = _mm512_loadu_si512(q + h + g + j);
      const __m512i wc = _mm512_loadu_si512(w + g + j), qc = _mm512_loadu_si512(q + g + j);
      if (kForward) {
        forward_bfly_v(x0, x2, wa, qa, vp, vp2);
        forward_bfly_v(x1, x3, wb, qb, vp, vp2);
        forward_bfly_v(x0, x1, wc, qc, vp, vp2);
        forward_bfly_v(x2, x3, wc, qc, vp, vp2);
      } else {
        inverse_bfly_v(x0, x1, wc, qc, vp, vp2);
        inverse_bfly_v(x2, x3, wc, qc, vp, vp2);
        inverse_bfly_v(x0, x2, wa, qa, vp, vp2);
        inverse_bfly_v(x1, x3, wb, qb, vp, vp2);
      }
      _mm512_storeu_si512(blk + j, x0);
      _mm512_storeu_si512(blk + g + j, x1);
      _mm512_storeu_si512(blk + h + j, x2);
      _mm512_storeu_si512(blk + h + g + j, x3);
    }
  }
}

// The three short levels on 16 words held in two registers a (x[0 .. 8)) and b (x[8 .. 16)).
// Level h pairs the words whose index has bit h clear (u) with those that have it set (v); u and
// v are gathered from a and b by one permutation each and scattered back by two more.
struct TailLevel {
  __m512i pick_u, pick_v, back_a, back_b, w, q;
};

ZURO_AVX512DQ inline TailLevel tail_level(size_t h, const word_t* w, const word_t* q) {
  TailLevel t;
  if (h == 4) {
    t.pick_u = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    t.pick_v = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    t.back_a = t.pick_u;
    t.back_b = t.pick_v;
  } else if (h == 2) {
    t.pick_u = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);
    t.pick_v = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);
    t.back_a = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    t.back_b = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  } else {
    t.pick_u = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    t.pick_v = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    t.back_a = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    t.back_b = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  }
  word_t wl[8], ql[8];
  for (size_t i = 0; i < 8; ++i) {  // lane i of u holds butterfly j = i mod h
    wl[i] = w[h + i % h];
    ql[i] = q[h + i % h];
  }
  t.w = _mm512_loadu_si512(wl);
  t.q = _mm512_loadu_si512(ql);
  return t;
}

template <bool kForward>
ZURO_AVX512DQ void ntt_tail_avx512(word_t p, word_t* x, word_addr_t n, word_addr_t, const word_t* w,
                                   const word_t* q) {
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  const size_t order[3] = {kForward ? 4u : 1u, 2u, kForward ? 1u : 4u};
  const TailLevel lv[3] = {tail_level(order[0], w, q), tail_level(order[1], w, q),
                           tail_level(order[2], w, q)};
  for (word_t* c = x; c != x + n; c += 16) {
    __m512i a = _mm512_loadu_si512(c), b = _mm512_loadu_si512(c + 8);
    for (const TailLevel& t : lv) {
      __m512i u = _mm512_permutex2var_epi64(a, t.pick_u, b);
      __m512i v = _mm512_permutex2var_epi64(a, t.pick_v, b);
      if (kForward)
        forward_bfly_v(u, v, t.w, t.q, vp, vp2);
      else
        inverse_bfly_v(u, v, t.w, t.q, vp, vp2);
      a = _mm512_permutex2var_epi64(u, t.back_a, v);
      b = _mm512_permutex2var_epi64(u, t.back_b, v);
    }
    _mm512_storeu_si512(c, a);
    _mm512_storeu_si512(c + 8, b);
  }
}

// Eight j at a time; a length m that is no multiple of eight (m < 8 here) takes the plain pass.
template <bool kForward>
ZURO_AVX512DQ void radix3_avx512(word_t p, word_t* x, word_addr_t m, const word_t* w,
                                 const word_t* q, word_t zeta, word_t zq) {
  if (m % 8 != 0) {
    (kForward ? ntt_forward_radix3_plain : ntt_inverse_radix3_plain)(p, x, m, w, q, zeta, zq);
    return;
  }
  const __m512i vp = _mm512_set1_epi64(int64_t(p)), vp2 = _mm512_set1_epi64(int64_t(2 * p));
  const __m512i vz = _mm512_set1_epi64(int64_t(zeta)), vzq = _mm512_set1_epi64(int64_t(zq));
  word_t* x1 = x + m;
  word_t* x2 = x + 2 * m;
  for (word_addr_t j = 0; j < m; j += 8) {
    __m512i u = _mm512_loadu_si512(x + j), v = _mm512_loadu_si512(x1 + j);
    __m512i t = _mm512_loadu_si512(x2 + j);
    const __m512i w1 = _mm512_loadu_si512(w + j), q1 = _mm512_loadu_si512(q + j);
    const __m512i w2 = _mm512_loadu_si512(w + m + j), q2 = _mm512_loadu_si512(q + m + j);
    if (!kForward) {
      u = reduce_v(u, vp2);
      v = mul_shoup_v(v, w1, q1, vp, vp2);
      t = mul_shoup_v(t, w2, q2, vp, vp2);
    }
    // As radix3_plain (portable.cpp): s1 = u - t + zeta (v - t), s2 = u - v - zeta (v - t).
    const __m512i z = mul_shoup_v(_mm512_add_epi64(_mm512_sub_epi64(v, t), vp2), vz, vzq, vp, vp2);
    const __m512i s0 = reduce_v(_mm512_add_epi64(reduce_v(_mm512_add_epi64(u, v), vp2), t), vp2);
    __m512i s1 = _mm512_add_epi64(reduce_v(_mm512_add_epi64(_mm512_sub_epi64(u, t), vp2), vp2), z);
    __m512i s2 = _mm512_add_epi64(reduce_v(_mm512_add_epi64(_mm512_sub_epi64(u, v), vp2), vp2),
                                  _mm512_sub_epi64(vp2, z));
    if (kForward) {
      s1 = mul_shoup_v(s1, w1, q1, vp, vp2);
      s2 = mul_shoup_v(s2, w2, q2, vp, vp2);
    }
    _mm512_storeu_si512(x + j, s0);
    _mm512_storeu_si512(x1 + j, s1);
    _mm512_storeu_si512(x2 + j, s2);
  }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef ZURO_AVX512DQ

// ---- the x86-64 tables ------------------------------------------------------------------

constexpr KernelTable popcnt_level() {
  KernelTable k = kPlainKernels;
  k.level = KernelLevel::kPopcnt;
  k.name = "popcnt";
  k.count_ones = count_ones_popcnt;
  k.count_xor = count_xor_popcnt;
  k.count_and = count_and_popcnt;
  k.count_or = count_or_popcnt;
  k.add_nc = add_nc_x86;
  k.sub_nc = sub_nc_x86;
  return k;
}

constexpr KernelTable avx2_level() {
  KernelTable k = popcnt_level();
  k.level = KernelLevel::kAvx2;
  k.name = "avx2";
  k.count_ones = count_ones_avx2;
  k.count_xor = count_xor_avx2;
  k.count_and = count_and_avx2;
  k.count_or = count_or_avx2;
  k.and_words = and_avx2;
  k.or_words = or_avx2;
  k.xor_words = xor_avx2;
  k.not_words = not_avx2;
  k.or_and = or_and_avx2;
  k.first_nonzero = first_nonzero_avx2;
  k.first_not_ones = first_not_ones_avx2;
  k.last_nonzero = last_nonzero_avx2;
  k.last_not_ones = last_not_ones_avx2;
  k.shifted_run_up = shifted_run_up_avx2;
  k.shifted_run_down = shifted_run_down_avx2;
  k.reverse_shift_block = reverse_shift_block_avx2;
  k.interleave_words = interleave_words_bmi2;
  return k;
}

constexpr KernelTable adx_level() {
  KernelTable k = avx2_level();
  k.level = KernelLevel::kAdx;
  k.name = "adx";
  k.mul_1 = mul_1_adx;
  k.addmul_1 = addmul_1_adx;
  k.mul_basecase = mul_basecase_adx;
  k.sqr_basecase = sqr_basecase_adx;
  k.submul_1 = submul_1_adx;
  return k;
}

constexpr KernelTable avx512bw_level() {
  KernelTable k = adx_level();
  k.level = KernelLevel::kAvx512bw;
  k.name = "avx512bw";
  k.count_ones = count_ones_avx512bw;
  k.count_xor = count_xor_avx512bw;
  k.count_and = count_and_avx512bw;
  k.count_or = count_or_avx512bw;
  k.and_words = and_avx512;
  k.or_words = or_avx512;
  k.xor_words = xor_avx512;
  k.not_words = not_avx512;
  k.or_and = or_and_avx512;
  k.first_nonzero = first_nonzero_avx512;
  k.first_not_ones = first_not_ones_avx512;
  k.last_nonzero = last_nonzero_avx512;
  k.last_not_ones = last_not_ones_avx512;
  k.ntt_forward_wide = ntt_forward_wide_avx512;
  k.ntt_forward_tail = ntt_tail_avx512<true>;
  k.ntt_inverse_wide = ntt_inverse_wide_avx512;
  k.ntt_inverse_tail = ntt_tail_avx512<false>;
  k.ntt_load_cut = ntt_load_cut_avx512;
  k.ntt_powers = ntt_powers_avx512;
  k.ntt_crt_digits = ntt_crt_digits_avx512;
  k.ntt_forward_wide2 = ntt_wide2_avx512<true>;
  k.ntt_inverse_wide2 = ntt_wide2_avx512<false>;
  k.ntt_forward_radix3 = radix3_avx512<true>;
  k.ntt_inverse_radix3 = radix3_avx512<false>;
  k.ntt_double = &kNttDoubleAvx512;
  return k;
}

constexpr KernelTable avx512vpopcntdq_level() {
  KernelTable k = avx512bw_level();
  k.level = KernelLevel::kAvx512Vpopcntdq;
  k.name = "avx512vpopcntdq";
  k.count_ones = count_ones_vpopcntdq;
  k.count_xor = count_xor_vpopcntdq;
  k.count_and = count_and_vpopcntdq;
  k.count_or = count_or_vpopcntdq;
  return k;
}

// The CPU check also covers the OS: GCC's feature bits for AVX and AVX-512 are only set when
// the OS saves the wider registers.  Each level needs every level below it.
// ADX is not among the names clang 14's __builtin_cpu_supports knows, so it is read from CPUID
// leaf 7 (EBX bit 19) under every compiler; it needs no support from the OS.
bool cpu_has_adx() {
  unsigned a, b, c, d;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 19)) != 0;
}

}  // namespace

constexpr KernelTable kLevelTables[] = {kPlainKernels, popcnt_level(),   avx2_level(),
                                        adx_level(),   avx512bw_level(), avx512vpopcntdq_level()};
static_assert(kLevelTables[int(KernelLevel::kCount) - 1].level ==
                  KernelLevel(int(KernelLevel::kCount) - 1),
              "one table per level");

bool cpu_runs(KernelLevel level) {
  __builtin_cpu_init();
  switch (level) {
    case KernelLevel::kPlain:
      return true;
    case KernelLevel::kPopcnt:
      return __builtin_cpu_supports("popcnt");
    case KernelLevel::kAvx2:
      return cpu_runs(KernelLevel::kPopcnt) && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("bmi2");
    case KernelLevel::kAdx:
      // mulx is BMI2, which the level below already requires.
      return cpu_runs(KernelLevel::kAvx2) && cpu_has_adx();
    case KernelLevel::kAvx512bw:
      // Every processor with AVX-512 BW also has DQ (the transform's kernels use it) and ADX;
      // the check keeps both explicit.
      return cpu_runs(KernelLevel::kAdx) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    case KernelLevel::kAvx512Vpopcntdq:
      return cpu_runs(KernelLevel::kAvx512bw) && __builtin_cpu_supports("avx512vpopcntdq");
    case KernelLevel::kCount:
      break;
  }
  return false;
}

}  // namespace zuro
#endif  // __x86_64__
