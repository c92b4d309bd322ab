// Fields of 1 to 64 bits at any bit offset, read and written through the 64-bit window.
#include "internal.h"

using namespace zuro;

uint64_t bit_array_get_word64(const bit_array_t* bitarr, bit_index_t start) {
  BA_VERIFY(start < bitarr->num_of_bits);
  return window_read(bitarr, start);
}

uint32_t bit_array_get_word32(const bit_array_t* bitarr, bit_index_t start) {
  BA_VERIFY(start < bitarr->num_of_bits);
  return uint32_t(window_read(bitarr, start));
}

uint16_t bit_array_get_word16(const bit_array_t* bitarr, bit_index_t start) {
  BA_VERIFY(start < bitarr->num_of_bits);
  return uint16_t(window_read(bitarr, start));
}

uint8_t bit_array_get_word8(const bit_array_t* bitarr, bit_index_t start) {
  BA_VERIFY(start < bitarr->num_of_bits);
  return uint8_t(window_read(bitarr, start));
}

// The count arrives signed; converting it to unsigned first makes a negative count fail the same
// "n <= 64" check as one that is too large, instead of reaching a shift by a negative amount.
uint64_t bit_array_get_wordn(const bit_array_t* bitarr, bit_index_t start, int count) {
  BA_VERIFY(start < bitarr->num_of_bits);
  const unsigned n = unsigned(count);
  BA_VERIFY(n <= 64);
  return keep_low(window_read(bitarr, start), n);
}

void bit_array_set_word64(bit_array_t* bitarr, bit_index_t start, uint64_t word) {
  BA_VERIFY(start < bitarr->num_of_bits);
  window_write(bitarr, start, word);
}

// The narrower writes rewrite the whole window: the bits above the field, which may sit in the
// next word, go back with the values just read.
void bit_array_set_word32(bit_array_t* bitarr, bit_index_t start, uint32_t word) {
  BA_VERIFY(start < bitarr->num_of_bits);
  window_write(bitarr, start, merge_low(window_read(bitarr, start), word, 32));
}

void bit_array_set_word16(bit_array_t* bitarr, bit_index_t start, uint16_t word) {
  BA_VERIFY(start < bitarr->num_of_bits);
  window_write(bitarr, start, merge_low(window_read(bitarr, start), word, 16));
}

void bit_array_set_word8(bit_array_t* bitarr, bit_index_t start, uint8_t byte) {
  BA_VERIFY(start < bitarr->num_of_bits);
  window_write(bitarr, start, merge_low(window_read(bitarr, start), byte, 8));
}

void bit_array_set_wordn(bit_array_t* bitarr, bit_index_t start, uint64_t word, int count) {
  BA_VERIFY(start < bitarr->num_of_bits);
  const unsigned n = unsigned(count);
  BA_VERIFY(n <= 64);
  window_write(bitarr, start, merge_low(window_read(bitarr, start), word, n));
}
