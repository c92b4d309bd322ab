// Reference word loops for the logic benchmarks, built for this machine (-march=native -O3).
#include <cstddef>
#include <cstdint>

namespace logic_anchor {

void and_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = a[i] & b[i];
}

void or_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = a[i] | b[i];
}

void xor_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = a[i] ^ b[i];
}

}  // namespace logic_anchor
