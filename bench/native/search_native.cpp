// Reference loops for the counting benchmarks, built for this machine (-march=native -O3).
#include <cstddef>
#include <cstdint>

namespace search_anchor {

uint64_t popcount(const uint64_t* w, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += uint64_t(__builtin_popcountll(w[i]));
  return s;
}

uint64_t hamming(const uint64_t* a, const uint64_t* b, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += uint64_t(__builtin_popcountll(a[i] ^ b[i]));
  return s;
}

}  // namespace search_anchor
