// Inputs for the benchmarks: arrays of random words, the same words for the same seed.
#ifndef ZURO_BENCH_ARRAYS_H
#define ZURO_BENCH_ARRAYS_H

#include <cstdint>
#include <random>

#include "bit_array.h"

namespace zb {

// nbits bits (nbits > 0): the words of mt19937_64(seed) in order, cut to the length.
inline bit_array_t* RandomArray(uint64_t nbits, uint64_t seed) {
  bit_array_t* a = bit_array_create(nbits);
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < a->num_of_words; ++i) a->words[i] = rng();
  a->words[a->num_of_words - 1] &= ~uint64_t{0} >> (64 * a->num_of_words - nbits);
  return a;
}

// The same with the top bit set, so that the value is nbits long (as the matching mpz).
inline bit_array_t* RandomNumber(uint64_t nbits, uint64_t seed) {
  bit_array_t* a = RandomArray(nbits, seed);
  a->words[a->num_of_words - 1] |= uint64_t{1} << ((nbits - 1) % 64);
  return a;
}

}  // namespace zb

#endif  // ZURO_BENCH_ARRAYS_H
