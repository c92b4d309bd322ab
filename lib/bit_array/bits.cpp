// Single bits: strict access, growing access, gathering set bits, and lists of bits.
#include <cstdarg>
#include <cstring>

#include "internal.h"

namespace zuro {
namespace {

inline word_t bit_mask(bit_index_t b) { return word_t{1} << offset_in_word(b); }

// Makes bit b exist.  For the top index b + 1 wraps to 0; asking for b bits instead is still
// above the longest length, so the growth fails and aborts rather than being skipped.
inline void grow_to_hold(bit_array_t* bitarr, bit_index_t b) {
  bit_array_ensure_size_critical(bitarr, b + (b != ~bit_index_t{0}));
}

inline uint8_t read_bit(const bit_array_t* bitarr, bit_index_t b) {
  return uint8_t((bitarr->words[word_of(b)] >> offset_in_word(b)) & 1);
}

// Set-bit extraction.  extract_word writes the positions base + i of the set bits i of w, lowest
// first, and returns how many.  The first four go out unconditionally, so that the common word
// with few bits takes no data-dependent branch: it writes max(count, 4) elements, and out needs
// room for 64.  ctz of w | bit 63 is ctz(w) for w != 0, and defined (63, a value never kept) for
// w = 0.  The count comes from the compares, not from popcount, which the portable build lacks.
constexpr size_t kExtractRoom = 4 * 64;  // one group of four words
constexpr size_t kExtractBlock = 512;

inline size_t extract_word(word_t w, bit_index_t base, bit_index_t* out) {
  constexpr word_t top = word_t{1} << 63;
  size_t cnt = 0;
  for (unsigned k = 0; k < 4; ++k, w &= w - 1) {
    out[k] = base + ctz(w | top);
    cnt += w != 0;
  }
  for (; w != 0; w &= w - 1) out[cnt++] = base + ctz(w);
  return cnt;
}

inline void write_set(bit_array_t* bitarr, bit_index_t b) { bitarr->words[word_of(b)] |= bit_mask(b); }
inline void write_clear(bit_array_t* bitarr, bit_index_t b) {
  bitarr->words[word_of(b)] &= ~bit_mask(b);
}
inline void write_toggle(bit_array_t* bitarr, bit_index_t b) {
  bitarr->words[word_of(b)] ^= bit_mask(b);
}
inline void write_assign(bit_array_t* bitarr, bit_index_t b, uint8_t value) {
  word_t& w = bitarr->words[word_of(b)];
  w = (w & ~bit_mask(b)) | (word_t{value != 0} << offset_in_word(b));
}

}  // namespace
}  // namespace zuro

using namespace zuro;

uint8_t bit_array_get_bit(const bit_array_t* bitarr, bit_index_t b) {
  BA_VERIFY(b < bitarr->num_of_bits);
  return read_bit(bitarr, b);
}

void bit_array_set_bit(bit_array_t* bitarr, bit_index_t b) {
  BA_VERIFY(b < bitarr->num_of_bits);
  write_set(bitarr, b);
}

void bit_array_clear_bit(bit_array_t* bitarr, bit_index_t b) {
  BA_VERIFY(b < bitarr->num_of_bits);
  write_clear(bitarr, b);
}

void bit_array_toggle_bit(bit_array_t* bitarr, bit_index_t b) {
  BA_VERIFY(b < bitarr->num_of_bits);
  write_toggle(bitarr, b);
}

void bit_array_assign_bit(bit_array_t* bitarr, bit_index_t b, uint8_t value) {
  BA_VERIFY(b < bitarr->num_of_bits);
  write_assign(bitarr, b, value);
}

uint8_t bit_array_rget(bit_array_t* bitarr, bit_index_t b) {
  grow_to_hold(bitarr, b);
  return read_bit(bitarr, b);
}

void bit_array_rset(bit_array_t* bitarr, bit_index_t b) {
  grow_to_hold(bitarr, b);
  write_set(bitarr, b);
}

void bit_array_rclear(bit_array_t* bitarr, bit_index_t b) {
  grow_to_hold(bitarr, b);
  write_clear(bitarr, b);
}

void bit_array_rtoggle(bit_array_t* bitarr, bit_index_t b) {
  grow_to_hold(bitarr, b);
  write_toggle(bitarr, b);
}

void bit_array_rassign(bit_array_t* bitarr, bit_index_t b, uint8_t value) {
  grow_to_hold(bitarr, b);
  write_assign(bitarr, b, value);
}

bit_index_t bit_array_get_bits(const bit_array_t* bitarr, bit_index_t start, bit_index_t end,
                               bit_index_t* positions) {
  BA_VERIFY(end <= bitarr->num_of_bits);
  if (start >= end) return 0;
  const word_t* words = bitarr->words;
  const word_addr_t first = word_of(start), last = word_of(end - 1);
  const word_t first_mask = high_mask_from(offset_in_word(start));
  const word_t last_mask = low_mask(offset_in_word(end - 1) + 1);
  // The positions gather in a local block and go out in exact counts: the emitter writes past
  // the bits it finds, which must not reach the caller's elements past the result.
  bit_index_t block[kExtractBlock];
  bit_index_t count = 0;
  if (first == last) {
    const size_t n = extract_word(words[first] & first_mask & last_mask, first * 64, block);
    std::memcpy(positions, block, n * sizeof(bit_index_t));
    return n;
  }
  size_t n = extract_word(words[first] & first_mask, first * 64, block);
  word_addr_t wi = first + 1;
  // Four words at a time, so that a sparse array skips its zero words on one test.
  for (; wi + 4 <= last; wi += 4) {
    const word_t a = words[wi], b = words[wi + 1], c = words[wi + 2], d = words[wi + 3];
    if ((a | b | c | d) == 0) continue;
    if (n > kExtractBlock - kExtractRoom) {
      std::memcpy(positions + count, block, n * sizeof(bit_index_t));
      count += n;
      n = 0;
    }
    const bit_index_t base = bit_index_t(wi) * 64;
    n += extract_word(a, base, block + n);
    n += extract_word(b, base + 64, block + n);
    n += extract_word(c, base + 128, block + n);
    n += extract_word(d, base + 192, block + n);
  }
  for (; wi <= last; ++wi) {
    if (n > kExtractBlock - kExtractRoom) {
      std::memcpy(positions + count, block, n * sizeof(bit_index_t));
      count += n;
      n = 0;
    }
    n += extract_word(words[wi] & (wi == last ? last_mask : kAllOnes), bit_index_t(wi) * 64,
                      block + n);
  }
  std::memcpy(positions + count, block, n * sizeof(bit_index_t));
  return count + n;
}

namespace {

// The indices arrive as unsigned int (default argument promotion keeps 32-bit values intact).
// Each goes through the strict operation, which checks it as it is reached, so the ones before a
// bad index are already applied.
void apply_list(bit_array_t* bitarr, size_t n, va_list ap, void (*op)(bit_array_t*, bit_index_t)) {
  for (size_t i = 0; i < n; ++i) op(bitarr, va_arg(ap, unsigned int));
}

}  // namespace

void bit_array_set_bits(bit_array_t* bitarr, size_t n, ...) {
  va_list ap;
  va_start(ap, n);
  apply_list(bitarr, n, ap, bit_array_set_bit);
  va_end(ap);
}

void bit_array_clear_bits(bit_array_t* bitarr, size_t n, ...) {
  va_list ap;
  va_start(ap, n);
  apply_list(bitarr, n, ap, bit_array_clear_bit);
  va_end(ap);
}

void bit_array_toggle_bits(bit_array_t* bitarr, size_t n, ...) {
  va_list ap;
  va_start(ap, n);
  apply_list(bitarr, n, ap, bit_array_toggle_bit);
  va_end(ap);
}
