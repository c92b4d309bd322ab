// A plain model of a bit array for the fuzz targets: a vector of bools, with GMP for values.
#ifndef ZURO_FUZZ_MODEL_H
#define ZURO_FUZZ_MODEL_H

#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bit_array.h"

namespace fz {

using Bits = std::vector<bool>;

[[noreturn]] inline void fail(const char* what, int step) {
  std::fprintf(stderr, "mismatch at step %d: %s\n", step, what);
  std::abort();
}

// The record's invariants: word count, capacity, no stray bit up to the capacity.
inline bool invariants_hold(const bit_array_t* a) {
  if (a->num_of_words != (a->num_of_bits + 63) / 64) return false;
  const uint64_t cap = a->capacity_in_words;
  if (cap < 8 || (cap & (cap - 1)) != 0 || cap < a->num_of_words) return false;
  for (uint64_t w = 0; w < cap; ++w) {
    const uint64_t first = w * 64;
    uint64_t allowed = 0;
    if (first < a->num_of_bits) {
      const uint64_t in_use = a->num_of_bits - first;
      allowed = in_use >= 64 ? ~uint64_t{0} : (uint64_t{1} << in_use) - 1;
    }
    if (a->words[w] & ~allowed) return false;
  }
  return true;
}

inline Bits bits_of(const bit_array_t* a) {
  Bits out(a->num_of_bits);
  for (uint64_t i = 0; i < a->num_of_bits; ++i) out[i] = (a->words[i / 64] >> (i % 64)) & 1;
  return out;
}

inline void set_from(bit_array_t* a, const Bits& bits) {
  bit_array_resize_critical(a, bits.size());
  bit_array_clear_all(a);
  for (uint64_t i = 0; i < bits.size(); ++i)
    if (bits[i]) a->words[i / 64] |= uint64_t{1} << (i % 64);
}

// Value helpers through GMP.
struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  explicit Z(const Bits& b) {
    mpz_init(v);
    for (uint64_t i = 0; i < b.size(); ++i)
      if (b[i]) mpz_setbit(v, i);
  }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  uint64_t bitlen() const { return mpz_sgn(v) == 0 ? 0 : mpz_sizeinbase(v, 2); }
};

// Bits of value z at length len (len >= bit length).
inline Bits bits_at(const Z& z, uint64_t len) {
  Bits out(len);
  for (uint64_t i = 0; i < len; ++i) out[i] = mpz_tstbit(z.v, i);
  return out;
}

inline uint64_t popcount(const Bits& b) {
  uint64_t n = 0;
  for (bool x : b) n += x;
  return n;
}

// Next larger arrangement of the same number of ones; the largest wraps to the smallest.
inline void next_permutation(Bits& b) {
  const uint64_t n = b.size();
  uint64_t p = 0;
  while (p < n && !b[p]) ++p;
  if (p == n) return;
  uint64_t q = p;
  while (q < n && b[q]) ++q;
  const uint64_t k = popcount(b);
  if (q == n) {
    for (uint64_t i = 0; i < n; ++i) b[i] = i < k;
    return;
  }
  b[q] = true;
  for (uint64_t i = 0; i < q; ++i) b[i] = false;
  for (uint64_t i = 0; i + 1 < q - p; ++i) b[i] = true;
}

}  // namespace fz

#endif  // ZURO_FUZZ_MODEL_H
