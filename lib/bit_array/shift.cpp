// Reversal of ranges, shifts with a fill bit, and rotations.
//
// A range longer than a word is reversed in one pass over the words that cover it: the block of
// covering words is reversed as a whole (word order and the bits of each word) and shifted by the
// difference of the two edge gaps, which lands the range's bits in place; the bits of the edge
// words outside the range are then restored.
#include <immintrin.h>

#include <cstring>

#include "internal.h"

namespace zuro {

// Entry i is the 8-bit reversal of i: each macro level fixes two more bits of the index, the
// high pair first, so the reversed value gains the matching low pair.
#define ZURO_R2(n) (n), (n) + 2 * 64, (n) + 1 * 64, (n) + 3 * 64
#define ZURO_R4(n) ZURO_R2(n), ZURO_R2((n) + 2 * 16), ZURO_R2((n) + 1 * 16), ZURO_R2((n) + 3 * 16)
#define ZURO_R6(n) ZURO_R4(n), ZURO_R4((n) + 2 * 4), ZURO_R4((n) + 1 * 4), ZURO_R4((n) + 3 * 4)
extern const word_t reverse_table[256] = {ZURO_R6(0), ZURO_R6(2), ZURO_R6(1), ZURO_R6(3)};
#undef ZURO_R6
#undef ZURO_R4
#undef ZURO_R2

namespace {

bool g_portable_only = false;

// Read once at load.  A caller running before this file's initialiser sees false and takes the
// portable kernel, which gives the same bits.
const bool g_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

bool use_avx2() { return g_has_avx2 && !g_portable_only; }

// The same word reversal as reverse_word, without the eight lookups: byte order by bswap, then
// the bits inside each byte by swapping nibbles, pairs and single bits under masks.
inline word_t reverse_word_fast(word_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
  return x;
}

// The kernels below reverse the nw words at p as one 64*nw-bit block and shift the result by
// delta bits (-63..63) in the same pass: word k of the result is the 64 bits at 64k + delta of
// the reversed block (bits that would come from beyond its ends are left unspecified).  Reversing the block after
// shifting the words the other way gives the same thing: result word k is the reversal of word
// nw-1-k of the block shifted up by delta (down by -delta).  Words are taken in pairs from both
// ends; the shifted word at one end needs a neighbour that the previous pair already replaced,
// so that neighbour's old value is carried over.  The words just outside the block (carry of
// the first pair) only reach result bits outside the range being reversed, which the caller
// restores, so their value does not matter; 0 is passed.
//
// reverse_shift_words does the pairs (i, j), (i+1, j-1), ... until they meet, j + 1 >= i; carry
// is the old word next to the part already done (p[i-1] when delta > 0, p[j+1] when delta < 0).
void reverse_shift_words(word_t* p, word_addr_t i, word_addr_t j, int delta, word_t carry) {
  if (delta == 0) {
    for (; j > i; ++i, --j) {
      const word_t a = p[i], b = p[j];
      p[i] = reverse_word_fast(b);
      p[j] = reverse_word_fast(a);
    }
    if (i == j) p[i] = reverse_word_fast(p[i]);
  } else if (delta > 0) {
    // Shifted up: each word takes the top bits of the word below; carry is the old p[i - 1].
    const unsigned d = unsigned(delta);
    for (; j > i; ++i, --j) {
      const word_t wi = p[i], wj = p[j], below_j = p[j - 1];
      const word_t gi = (wi << d) | (carry >> (64 - d));
      const word_t gj = (wj << d) | (below_j >> (64 - d));
      p[i] = reverse_word_fast(gj);
      p[j] = reverse_word_fast(gi);
      carry = wi;
    }
    if (i == j) p[i] = reverse_word_fast((p[i] << d) | (carry >> (64 - d)));
  } else {
    // Shifted down: each word takes the low bits of the word above; carry is the old p[j + 1].
    const unsigned e = unsigned(-delta);
    for (; j > i; ++i, --j) {
      const word_t wi = p[i], above_i = p[i + 1], wj = p[j];
      const word_t gi = (wi >> e) | (above_i << (64 - e));
      const word_t gj = (wj >> e) | (carry << (64 - e));
      p[i] = reverse_word_fast(gj);
      p[j] = reverse_word_fast(gi);
      carry = wj;
    }
    if (i == j) p[i] = reverse_word_fast((p[i] >> e) | (carry << (64 - e)));
  }
}

// Four words reversed as a 256-bit block: bytes reversed inside each word, words reversed in the
// vector, then each byte's bits reversed by two nibble lookups.
void reverse_shift_block_portable(word_t* p, word_addr_t nw, int delta) {
  reverse_shift_words(p, 0, nw - 1, delta, 0);
}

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
__attribute__((target("avx2"))) void reverse_shift_block_avx2(word_t* p, word_addr_t nw,
                                                              int delta) {
  if (nw < 8) return reverse_shift_block_portable(p, nw, delta);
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

void reverse_shift_block(word_t* p, word_addr_t nw, int delta) {
  if (use_avx2())
    reverse_shift_block_avx2(p, nw, delta);
  else
    reverse_shift_block_portable(p, nw, delta);
}

// Sets (one) or clears bits [p, p + len) of the array, len >= 1, p + len <= num_of_bits.
void fill_range(bit_array_t* a, bit_index_t p, bit_index_t len, bool one) {
  const word_addr_t first = word_of(p);
  const word_addr_t last = word_of(p + len - 1);
  word_t* w = a->words;
  auto apply = [one](word_t& x, word_t m) { x = one ? (x | m) : (x & ~m); };
  if (first == last) {
    apply(w[first], low_mask(unsigned(len)) << offset_in_word(p));
    return;
  }
  apply(w[first], high_mask_from(offset_in_word(p)));
  std::memset(w + first + 1, one ? 0xff : 0, (last - first - 1) * sizeof(word_t));
  apply(w[last], low_mask(offset_in_word(p + len - 1) + 1));
}

void fill_all(bit_array_t* a, bool one) {
  if (a->num_of_bits != 0) fill_range(a, 0, a->num_of_bits, one);
}

}  // namespace

void testing_use_portable_reverse(bool on) { g_portable_only = on; }

void _reverse_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  if (len <= 64) {
    const word_t w = window_read(bitarr, start);
    const word_t v = reverse_word_fast(w) >> (64 - len);
    window_write(bitarr, start, merge_low(w, v, unsigned(len)));
    return;
  }
  word_t* words = bitarr->words;
  const word_addr_t fw = word_of(start);
  const word_addr_t lw = word_of(start + len - 1);
  const word_addr_t nw = lw - fw + 1;  // at least 2, since len > 64
  const unsigned head = offset_in_word(start);
  const unsigned tail_gap = unsigned(64 * nw - head - len);  // unused bits above the range in lw
  const word_t first = words[fw];
  const word_t last = words[lw];

  // The block reversal alone would leave the range at tail_gap; shifting by the difference in
  // the same pass lands it at head.
  reverse_shift_block(words + fw, nw, int(tail_gap) - int(head));
  words[fw] = merge_low(words[fw], first, head);
  words[lw] = merge_low(last, words[lw], 64 - tail_gap);
  mask_top_word(bitarr);
}

}  // namespace zuro

using namespace zuro;

void bit_array_reverse_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);  // a sum that wraps would pass the check above
  if (len == 0) return;
  _reverse_region(bitarr, start, len);
}

void bit_array_reverse(bit_array_t* bitarr) {
  if (bitarr->num_of_bits == 0) return;
  _reverse_region(bitarr, 0, bitarr->num_of_bits);
}

void bit_array_shift_left(bit_array_t* bitarr, bit_index_t distance, uint8_t fill_bit) {
  const bit_index_t n = bitarr->num_of_bits;
  if (distance >= n) {
    fill_all(bitarr, fill_bit != 0);
    return;
  }
  if (distance == 0) return;
  _array_copy(bitarr, distance, bitarr, 0, n - distance);
  fill_range(bitarr, 0, distance, fill_bit != 0);
}

void bit_array_shift_right(bit_array_t* bitarr, bit_index_t distance, uint8_t fill_bit) {
  const bit_index_t n = bitarr->num_of_bits;
  if (distance >= n) {
    fill_all(bitarr, fill_bit != 0);
    return;
  }
  if (distance == 0) return;
  _array_copy(bitarr, 0, bitarr, distance, n - distance);
  fill_range(bitarr, n - distance, distance, fill_bit != 0);
}

void bit_array_shift_left_extend(bit_array_t* bitarr, bit_index_t distance, uint8_t fill_bit) {
  if (distance == 0) return;
  const bit_index_t n = bitarr->num_of_bits;
  // A length past 2^64 - 1 cannot be held; asking for the largest one makes the resize fail
  // and report instead of wrapping around to a short array.
  const bit_index_t want = distance > ~n ? ~bit_index_t{0} : n + distance;
  bit_array_resize_critical(bitarr, want);
  _array_copy(bitarr, distance, bitarr, 0, n);
  fill_range(bitarr, 0, distance, fill_bit != 0);
}

void bit_array_cycle_left(bit_array_t* bitarr, bit_index_t distance) {
  const bit_index_t n = bitarr->num_of_bits;
  if (n == 0) return;
  const bit_index_t r = distance % n;
  if (r == 0) return;
  _reverse_region(bitarr, 0, n - r);
  _reverse_region(bitarr, n - r, r);
  _reverse_region(bitarr, 0, n);
}

void bit_array_cycle_right(bit_array_t* bitarr, bit_index_t distance) {
  const bit_index_t n = bitarr->num_of_bits;
  if (n == 0) return;
  const bit_index_t r = distance % n;
  if (r == 0) return;
  _reverse_region(bitarr, 0, r);
  _reverse_region(bitarr, r, n - r);
  _reverse_region(bitarr, 0, n);
}
