// Copying runs of bits between and within arrays, whole-array copies and clones.
//
// _array_copy has the effect of moving 64-bit windows (bits past an end read 0, writes past
// dst's end are dropped), but moves whole destination words: a partial word at each end of the
// run, and between them one shifted word per step, which the AVX2 kernel does four at a time.
#include <immintrin.h>

#include <cstring>

#include "internal.h"

namespace zuro {

namespace {

bool g_portable_only = false;

// Read once at load.  A caller running before this file's initialiser sees false and takes the
// portable kernel, which gives the same bits.
const bool g_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

bool use_avx2() { return g_has_avx2 && !g_portable_only; }

// n bits (1..64) at bit p of w, in the low bits; reads word p/64 + 1 only when the field reaches it.
inline word_t read_bits(const word_t* w, bit_index_t p, unsigned n) {
  const word_addr_t wi = word_of(p);
  const unsigned off = offset_in_word(p);
  word_t v = w[wi] >> off;
  if (off + n > 64) v |= w[wi + 1] << (64 - off);  // off > 0 here, since n <= 64
  return keep_low(v, n);
}

// Replaces n bits (1..64) at bit p of w by the low n bits of v; touches no other bit.
inline void write_bits(word_t* w, bit_index_t p, word_t v, unsigned n) {
  const word_addr_t wi = word_of(p);
  const unsigned off = offset_in_word(p);
  const word_t m = low_mask(n);
  v &= m;
  w[wi] = (w[wi] & ~(m << off)) | (v << off);
  if (off + n > 64) {
    const unsigned spill = off + n - 64;
    w[wi + 1] = merge_low(w[wi + 1], v >> (64 - off), spill);
  }
}

// dst[i] = the 64 bits that start at bit k (1..63) of src[i], for i < nw; reads src[0..nw].
// Overlap rules (dst and src may share storage): upward walk needs dst <= src, downward walk
// needs dst > src.  Each step reads its source words before storing, so a store never lands on
// a word a later step still reads.
void shifted_run_up_portable(word_t* dst, const word_t* src, word_addr_t nw, unsigned k) {
  for (word_addr_t i = 0; i < nw; ++i) dst[i] = (src[i] >> k) | (src[i + 1] << (64 - k));
}

void shifted_run_down_portable(word_t* dst, const word_t* src, word_addr_t nw, unsigned k) {
  for (word_addr_t i = nw; i-- > 0;) dst[i] = (src[i] >> k) | (src[i + 1] << (64 - k));
}

__attribute__((target("avx2"))) void shifted_run_up_avx2(word_t* dst, const word_t* src,
                                                         word_addr_t nw, unsigned k) {
  const __m256i lo = _mm256_set1_epi64x(k);
  const __m256i hi = _mm256_set1_epi64x(64 - k);
  word_addr_t i = 0;
  for (; i + 4 <= nw; i += 4) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
    const __m256i r = _mm256_or_si256(_mm256_srlv_epi64(a, lo), _mm256_sllv_epi64(b, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
  }
  for (; i < nw; ++i) dst[i] = (src[i] >> k) | (src[i + 1] << (64 - k));
}

__attribute__((target("avx2"))) void shifted_run_down_avx2(word_t* dst, const word_t* src,
                                                           word_addr_t nw, unsigned k) {
  const __m256i lo = _mm256_set1_epi64x(k);
  const __m256i hi = _mm256_set1_epi64x(64 - k);
  word_addr_t i = nw;
  while (i >= 4) {
    i -= 4;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
    const __m256i r = _mm256_or_si256(_mm256_srlv_epi64(a, lo), _mm256_sllv_epi64(b, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
  }
  while (i-- > 0) dst[i] = (src[i] >> k) | (src[i + 1] << (64 - k));
}

// Whole destination words [dw, dw + nw) take the bits from bit s of src on.
void move_words(word_t* dst, word_addr_t dw, const word_t* src, bit_index_t s, word_addr_t nw,
                bool upward) {
  if (nw == 0) return;
  const word_addr_t sw = word_of(s);
  const unsigned k = offset_in_word(s);
  if (k == 0) {
    std::memmove(dst + dw, src + sw, nw * sizeof(word_t));
  } else if (use_avx2()) {
    (upward ? shifted_run_up_avx2 : shifted_run_down_avx2)(dst + dw, src + sw, nw, k);
  } else {
    (upward ? shifted_run_up_portable : shifted_run_down_portable)(dst + dw, src + sw, nw, k);
  }
}

// Moves len bits from bit s of src to bit d of dst, every bit of both runs inside storage that
// exists.  upward: walk from the low end (needed when the runs share storage and d < s);
// otherwise from the high end (needed when they share storage and d > s).  Every piece reads
// its source bits before it writes, and in the chosen direction no write reaches source bits
// that a later piece still uses.
void move_bits(word_t* dst, bit_index_t d, const word_t* src, bit_index_t s, bit_index_t len,
               bool upward) {
  if (upward) {
    const unsigned head_off = offset_in_word(d);
    if (head_off != 0) {
      const unsigned h = unsigned(len < 64 - head_off ? len : 64 - head_off);
      write_bits(dst, d, read_bits(src, s, h), h);
      d += h;
      s += h;
      len -= h;
    }
    const word_addr_t full = len / 64;
    move_words(dst, word_of(d), src, s, full, true);
    const unsigned rest = offset_in_word(len);
    if (rest != 0) write_bits(dst, d + 64 * full, read_bits(src, s + 64 * full, rest), rest);
  } else {
    const unsigned tail_off = offset_in_word(d + len);
    if (tail_off != 0) {
      const unsigned t = unsigned(len < tail_off ? len : tail_off);
      len -= t;
      write_bits(dst, d + len, read_bits(src, s + len, t), t);
    }
    // d + len is now at a word edge (or len is 0).
    const unsigned head = offset_in_word(64 - offset_in_word(d));
    const unsigned h = unsigned(len < head ? len : head);
    move_words(dst, word_of(d + h), src, s + h, (len - h) / 64, false);
    if (h != 0) write_bits(dst, d, read_bits(src, s, h), h);
  }
}

// Clears bits [p, p + len) of w.
void clear_bits(word_t* w, bit_index_t p, bit_index_t len) {
  while (len != 0) {
    const unsigned off = offset_in_word(p);
    const unsigned n = unsigned(len < 64 - off ? len : 64 - off);
    if (n == 64) {
      const word_addr_t whole = len / 64;
      std::memset(w + word_of(p), 0, whole * sizeof(word_t));
      p += 64 * whole;
      len -= 64 * whole;
      continue;
    }
    write_bits(w, p, 0, n);
    p += n;
    len -= n;
  }
}

}  // namespace

void testing_use_portable_copy(bool on) { g_portable_only = on; }

void _array_copy(bit_array_t* dst, bit_index_t dstindx, const bit_array_t* src, bit_index_t srcindx,
                 bit_index_t length) {
  if (length != 0 && dstindx < dst->num_of_bits) {
    // Only bits that land below dst's end are written; source bits at or past src's end read 0.
    const bit_index_t n = length < dst->num_of_bits - dstindx ? length : dst->num_of_bits - dstindx;
    const bit_index_t avail = srcindx < src->num_of_bits ? src->num_of_bits - srcindx : 0;
    const bit_index_t m = n < avail ? n : avail;
    const bool same = dst->words == src->words;
    if (m != 0 && !(same && dstindx == srcindx))
      move_bits(dst->words, dstindx, src->words, srcindx, m, !same || dstindx < srcindx);
    // A source run cut short by src's end: that part of the destination reads 0.  Within one
    // record this only happens when dst lies below src, so the bits were already moved.
    if (m < n) clear_bits(dst->words, dstindx + m, n - m);
  }
  mask_top_word(dst);
}

}  // namespace zuro

using namespace zuro;

void bit_array_copy(bit_array_t* dst, bit_index_t dstindx, const bit_array_t* src,
                    bit_index_t srcindx, bit_index_t length) {
  BA_VERIFY(srcindx + length <= src->num_of_bits);
  BA_VERIFY(dstindx <= dst->num_of_bits);
  _array_copy(dst, dstindx, src, srcindx, length);
}

void bit_array_copy_all(bit_array_t* dst, const bit_array_t* src) {
  bit_array_resize_critical(dst, src->num_of_bits);
  std::memmove(dst->words, src->words, src->num_of_words * sizeof(word_t));
}

bit_array_t* bit_array_clone(const bit_array_t* bitarr) {
  bit_array_t* copy = bit_array_create(bitarr->num_of_bits);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy->words, bitarr->words, bitarr->num_of_words * sizeof(word_t));
  return copy;
}
