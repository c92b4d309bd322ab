// Single bits: strict access, growing access, gathering set bits, and lists of bits.
#include <cstdarg>

#include "internal.h"

namespace zuro {
namespace {

// Makes bit b exist.  For the top index b + 1 wraps to 0; asking for b bits instead is still
// above the longest length, so the growth fails and aborts rather than being skipped.
inline void grow_to_hold(bit_array_t* bitarr, bit_index_t b) {
  bit_array_ensure_size_critical(bitarr, b + (b != ~bit_index_t{0}));
}

inline void write_set(bit_array_t* bitarr, bit_index_t b) {
  bitarr->words[word_of(b)] |= bit_mask(b);
}
inline void write_clear(bit_array_t* bitarr, bit_index_t b) {
  bitarr->words[word_of(b)] &= ~bit_mask(b);
}
inline void write_toggle(bit_array_t* bitarr, bit_index_t b) {
  bitarr->words[word_of(b)] ^= bit_mask(b);
}

}  // namespace
}  // namespace zuro

using namespace zuro;

uint8_t bit_array_get_bit(const bit_array_t* bitarr, bit_index_t b) {
  BA_VERIFY(b < bitarr->num_of_bits);
  return read_bit(bitarr->words, b);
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
  write_bit(bitarr->words, b, value);
}

uint8_t bit_array_rget(bit_array_t* bitarr, bit_index_t b) {
  grow_to_hold(bitarr, b);
  return read_bit(bitarr->words, b);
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
  write_bit(bitarr->words, b, value);
}

bit_index_t bit_array_get_bits(const bit_array_t* bitarr, bit_index_t start, bit_index_t end,
                               bit_index_t* positions) {
  BA_VERIFY(end <= bitarr->num_of_bits);
  if (start >= end) return 0;
  bit_index_t count = 0;
  const word_addr_t last = word_of(end - 1);
  for (word_addr_t wi = word_of(start); wi <= last; ++wi) {
    word_t w = bitarr->words[wi];
    if (wi == word_of(start)) w &= high_mask_from(offset_in_word(start));
    if (wi == last) w &= low_mask(offset_in_word(end - 1) + 1);
    // Lowest set bit first keeps the positions increasing.
    for (; w != 0; w &= w - 1) positions[count++] = wi * kWordBits + ctz(w);
  }
  return count;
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
