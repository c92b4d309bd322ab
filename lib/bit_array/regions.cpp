// Regions and whole-array fills.
#include <cstring>

#include "internal.h"

namespace zuro {
namespace {

enum class Op { kSet, kClear, kToggle };

template <Op op>
inline void apply(word_t& w, word_t mask) {
  if constexpr (op == Op::kSet) w |= mask;
  if constexpr (op == Op::kClear) w &= ~mask;
  if constexpr (op == Op::kToggle) w ^= mask;
}

// The region is below num_of_bits, so no bit above the length is touched and the top word
// needs no re-masking.
template <Op op>
void region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  if (len == 0) return;
  const word_addr_t first = word_of(start);
  const word_addr_t last = word_of(start + len - 1);
  const unsigned o = offset_in_word(start);
  word_t* words = bitarr->words;
  if (first == last) {
    apply<op>(words[first], low_mask(unsigned(len)) << o);
    return;
  }
  apply<op>(words[first], high_mask_from(o));
  const size_t between = size_t(last - first - 1);
  if constexpr (op == Op::kSet) std::memset(words + first + 1, 0xff, between * sizeof(word_t));
  if constexpr (op == Op::kClear) std::memset(words + first + 1, 0, between * sizeof(word_t));
  if constexpr (op == Op::kToggle)
    for (word_addr_t i = first + 1; i < last; ++i) words[i] = ~words[i];
  apply<op>(words[last], low_mask(offset_in_word(start + len - 1) + 1));
}

}  // namespace
}  // namespace zuro

using namespace zuro;

// The second check refuses a start + len that wraps past 2^64, which the first would let by.
void bit_array_set_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);
  region<Op::kSet>(bitarr, start, len);
}

void bit_array_clear_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);
  region<Op::kClear>(bitarr, start, len);
}

void bit_array_toggle_region(bit_array_t* bitarr, bit_index_t start, bit_index_t len) {
  BA_VERIFY(start + len <= bitarr->num_of_bits);
  BA_VERIFY(start + len >= start);
  region<Op::kToggle>(bitarr, start, len);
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
