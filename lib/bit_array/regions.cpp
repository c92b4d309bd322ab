// Regions and whole-array fills.
#include <cstring>

#include "internal.h"

using namespace zuro;

// The second check refuses a start + len that wraps past 2^64, which the first would let by.
void bit_array_set_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);
  // The region is below num_of_bits, so the top word needs no re-masking.
  change_range<RangeOp::kSet>(bitarr->words, start, len);
}

void bit_array_clear_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);
  change_range<RangeOp::kClear>(bitarr->words, start, len);
}

void bit_array_toggle_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);
  change_range<RangeOp::kToggle>(bitarr->words, start, len);
}

void bit_array_set_all(bit_array_t* bitarr) {
  std::memset(bitarr->words, 0xff, size_t(bitarr->num_of_words) * sizeof(word_t));
  mask_top_word(bitarr);
}

void bit_array_clear_all(bit_array_t* bitarr) {
  std::memset(bitarr->words, 0, size_t(bitarr->num_of_words) * sizeof(word_t));
}

void bit_array_toggle_all(bit_array_t* bitarr) {
  word_t* words = bitarr->words;
  for (word_addr_t i = 0; i < bitarr->num_of_words; ++i) words[i] = ~words[i];
  mask_top_word(bitarr);
}
