// Private helpers shared by the library's families: word masks, the 64-bit window, the
// verification macro.  Nothing here is exported.
#ifndef ZURO_BIT_ARRAY_INTERNAL_H
#define ZURO_BIT_ARRAY_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../bit_array.h"

namespace zuro {

constexpr unsigned kWordBits = 64;
// The longest length a record can hold; beyond it the word count (n + 63) / 64 would wrap.
constexpr bit_index_t kMaxBits = ~bit_index_t{0} - 63;
constexpr word_t kAllOnes = ~word_t{0};

// Starts a hot function on a 64-byte boundary, so that the offsets of its loops' branches from
// a 32-byte boundary come from its own code alone, not from how much code the link put ahead of
// it (the JCC erratum on Skylake-derived cores: kernels/x86_64.cpp says more; tools/jcc_scan.py
// lists the branches that still land on a boundary in a built binary).
#define ZURO_HOT __attribute__((aligned(64)))

// ---- verification -----------------------------------------------------------------------

// __FILE__ from the part that names the library's source tree on ("bit_array/search.cpp"),
// whatever directory the build ran in.
constexpr const char* source_name(const char* path) {
  const char* best = path;
  for (const char* p = path; *p; ++p) {
    const char* a = p;
    const char* b = "bit_array/";
    while (*b && *a == *b) {
      ++a;
      ++b;
    }
    if (!*b) best = p;
  }
  return best;
}

[[noreturn]] void verification_failed(const char* file, int line, const char* func,
                                      const char* expr);

// The one way the library stops for memory it could not get: writes the report (a printf format
// and its arguments) to the standard error stream and aborts.
[[noreturn]] void out_of_memory(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Its two reports: a record that could not grow from `from` to `to` bits (after the reporting
// resize's "resize realloc" line), and working storage of n words for the big-number layer.
[[noreturn]] void out_of_memory_resizing(uint64_t from, uint64_t to);
[[noreturn]] void out_of_working_storage(size_t n);

// What the reporting form of an operation could not get, so that its aborting twin stops with
// the report it has always made.
struct Shortfall {
  size_t storage_words = 0;   // working storage, when nonzero
  uint64_t from = 0, to = 0;  // else the growth of a record from..to bits
};
[[noreturn]] void stop_for(const Shortfall& s);

// Makes a's value v[0 .. n) (a's words above n cleared), first growing a to bits when shorter
// (bits >= the value's bit length).  False, a unchanged and the growth noted in *miss, when a
// cannot grow.
bool store_value(bit_array_t* a, bit_index_t bits, const word_t* v, word_addr_t n, Shortfall* miss);

}  // namespace zuro

// Checked in every build type: a failed precondition is a caller's programming error.
#define BA_VERIFY(expr)                                                                      \
  do {                                                                                       \
    if (__builtin_expect(!(expr), 0))                                                        \
      ::zuro::verification_failed(::zuro::source_name(__FILE__), __LINE__, __func__, #expr); \
  } while (0)

namespace zuro {

// ---- sizes and masks --------------------------------------------------------------------

inline word_addr_t nwords(bit_index_t nbits) { return (nbits + 63) / 64; }
inline word_addr_t word_of(bit_index_t b) { return b / 64; }
inline unsigned offset_in_word(bit_index_t b) { return unsigned(b % 64); }

// Low n bits set, n in 0..64 (n = 64 and n = 0 handled without a shift by 64).
inline word_t low_mask(unsigned n) { return n == 0 ? 0 : kAllOnes >> (64 - n); }
// Bits o..63 set, o in 0..63.
inline word_t high_mask_from(unsigned o) { return kAllOnes << o; }
// Bits in use in the top word of an n-bit array: 1..64 for n > 0, 0 for n = 0.
inline unsigned top_word_bits(bit_index_t nbits) {
  return nbits == 0 ? 0 : unsigned((nbits - 1) % 64) + 1;
}
// Keeps only the low `n` bits of v, n in 0..64.
inline word_t keep_low(word_t v, unsigned n) { return v & low_mask(n); }
// The word v with its low n bits (n in 0..64) taken from src.
inline word_t merge_low(word_t v, word_t src, unsigned n) { return v ^ ((src ^ v) & low_mask(n)); }

inline word_addr_t top_word_index(const bit_array_t* a) {
  return a->num_of_words == 0 ? 0 : a->num_of_words - 1;
}
// Clears the bits of the top word at and above num_of_bits (the whole of word 0 when empty).
inline void mask_top_word(bit_array_t* a) {
  a->words[top_word_index(a)] &= low_mask(top_word_bits(a->num_of_bits));
}

// Bit length of a word: index of the highest set bit + 1, 0 for 0.
inline unsigned word_bit_length(word_t w) { return w == 0 ? 0 : 64 - unsigned(__builtin_clzll(w)); }
// Bit length of the value held in w[0..n): one past its highest set bit, 0 when all are zero.
inline bit_index_t value_bit_length(const word_t* w, word_addr_t n) {
  while (n > 0 && w[n - 1] == 0) --n;
  return n == 0 ? 0 : 64 * bit_index_t(n - 1) + word_bit_length(w[n - 1]);
}
inline unsigned ctz(word_t w) { return unsigned(__builtin_ctzll(w)); }  // w != 0
inline unsigned clz(word_t w) { return unsigned(__builtin_clzll(w)); }  // w != 0
inline unsigned popcount(word_t w) { return unsigned(__builtin_popcountll(w)); }

// A length sum that saturates instead of wrapping: the saturated length cannot be allocated, so
// the critical resize reports it rather than growing to a wrapped, too small length.
inline bit_index_t length_sum(bit_index_t a, bit_index_t b) {
  bit_index_t s;
  return __builtin_add_overflow(a, b, &s) ? ~bit_index_t{0} : s;
}

// Capacity in words that growing to w words in use gives: the smallest power of two strictly
// above w, at least 8; 0 when no such capacity can be addressed.
word_addr_t capacity_for(word_addr_t w);

// The word with its bytes in little-endian order: stored to memory, byte k holds bits 8k..8k+7
// of w on any host.  The identity on little-endian hosts; its own inverse.
constexpr word_t little_endian(word_t w) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(w);
#else
  return w;
#endif
}
// Byte i of the value held in w[0..], bits 8i..8i+7, whatever the host's byte order.
inline unsigned value_byte(const word_t* w, size_t i) {
  return unsigned((w[i / 8] >> (8 * (i % 8))) & 0xff);
}

// ---- single bits and bit ranges -------------------------------------------------------

inline word_t bit_mask(bit_index_t b) { return word_t{1} << offset_in_word(b); }
// Bit b of the words; no check against any length.
inline uint8_t read_bit(const word_t* w, bit_index_t b) {
  return uint8_t((w[word_of(b)] >> offset_in_word(b)) & 1);
}
// Sets bit b of the words to value (any nonzero value sets it); no check against any length.
inline void write_bit(word_t* w, bit_index_t b, uint8_t value) {
  word_t& x = w[word_of(b)];
  x = (x & ~bit_mask(b)) | (word_t{value != 0} << offset_in_word(b));
}

enum class RangeOp { kSet, kClear, kToggle };

template <RangeOp op>
inline void apply_mask(word_t& w, word_t mask) {
  if constexpr (op == RangeOp::kSet) w |= mask;
  if constexpr (op == RangeOp::kClear) w &= ~mask;
  if constexpr (op == RangeOp::kToggle) w ^= mask;
}

// Sets, clears or toggles bits [start, start + len) of the words (len may be 0): one mask at
// each end, whole words between.  No check against any length and no re-masking of a top word.
template <RangeOp op>
void change_range(word_t* words, bit_index_t start, bit_index_t len) {
  if (len == 0) return;
  const word_addr_t first = word_of(start);
  const word_addr_t last = word_of(start + len - 1);
  const unsigned o = offset_in_word(start);
  if (first == last) {
    apply_mask<op>(words[first], low_mask(unsigned(len)) << o);
    return;
  }
  apply_mask<op>(words[first], high_mask_from(o));
  const size_t between = size_t(last - first - 1);
  if constexpr (op == RangeOp::kSet) std::memset(words + first + 1, 0xff, between * sizeof(word_t));
  if constexpr (op == RangeOp::kClear) std::memset(words + first + 1, 0, between * sizeof(word_t));
  if constexpr (op == RangeOp::kToggle)
    for (word_addr_t i = first + 1; i < last; ++i) words[i] = ~words[i];
  apply_mask<op>(words[last], low_mask(offset_in_word(start + len - 1) + 1));
}

// ---- the 64-bit window ------------------------------------------------------------------
// The window at bit p is bits p .. p+63.  Reading: bits at or past num_of_bits read 0 and no
// word at or past num_of_words is read.  Writing: only bits below num_of_bits change, no word at
// or past num_of_words is written, and the top word is re-masked.  Both accept any p; a window
// that starts at or past the end reads 0 and a write there changes nothing.

inline word_t window_read(const bit_array_t* a, bit_index_t p) {
  const word_addr_t wi = word_of(p);
  if (wi >= a->num_of_words) return 0;
  const unsigned off = offset_in_word(p);
  word_t w = a->words[wi] >> off;
  if (off != 0 && wi + 1 < a->num_of_words) w |= a->words[wi + 1] << (64 - off);
  return w;
}

inline void window_write(bit_array_t* a, bit_index_t p, word_t v) {
  const word_addr_t wi = word_of(p);
  if (wi >= a->num_of_words) return;
  const unsigned off = offset_in_word(p);
  if (off == 0) {
    a->words[wi] = v;
  } else {
    a->words[wi] = keep_low(a->words[wi], off) | (v << off);
    if (wi + 1 < a->num_of_words)
      a->words[wi + 1] = (a->words[wi + 1] & high_mask_from(off)) | (v >> (64 - off));
  }
  mask_top_word(a);
}

// Word reversal (bit k -> bit 63-k): byte order by bswap, then the bits inside each byte by
// swapping nibbles, pairs and single bits under masks.
inline word_t reverse_word(word_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
  return x;
}

// ---- movers shared between families ---------------------------------------------------

// Copies length bits from src at srcindx to dst at dstindx through windows, overlap-safe when
// dst == src, dropping bits that land at or past dst's end; no verification.
void _array_copy(bit_array_t* dst, bit_index_t dstindx, const bit_array_t* src, bit_index_t srcindx,
                 bit_index_t length);
// Reverses bits [start, start+len) of bitarr, len >= 1; no verification.
void _reverse_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len);

// Interleaving: byte tables spreading bit k of b to bit 2k (table 0) and 2k + 1 (table 1), for
// the portable interleaving kernel.
extern const word_t morton_table0[256];
extern const word_t morton_table1[256];
// Set once the random operations have seeded rand(); never cleared.
extern uint8_t rand_initiated;

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_INTERNAL_H
