// AND/OR/XOR of two 1 MiB arrays into a third against a plain -march=native word loop on the
// same records in the same run; compare bytes_per_second of BM_Logic/k with BM_AnchorLogic/k.
#include <benchmark/benchmark.h>

#include "arrays.h"
#include "bit_array.h"
#include "ratio.h"

namespace logic_anchor {
void and_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n);
void or_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n);
void xor_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n);
}  // namespace logic_anchor

namespace {

constexpr uint64_t kBytes = uint64_t{1} << 20;

// range(0): 0 and, 1 or, 2 xor.
void BM_Logic(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBytes * 8, 1);
  bit_array_t* b = zb::RandomArray(kBytes * 8, 2);
  bit_array_t* d = bit_array_create(kBytes * 8);
  void (*op[])(bit_array_t*, const bit_array_t*, const bit_array_t*) = {bit_array_and, bit_array_or,
                                                                        bit_array_xor};
  zb::TimedLoop(state, kBytes, [&] { op[state.range(0)](d, a, b); });
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}
BENCHMARK(BM_Logic)->DenseRange(0, 2);

void BM_AnchorLogic(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBytes * 8, 1);
  bit_array_t* b = zb::RandomArray(kBytes * 8, 2);
  bit_array_t* d = bit_array_create(kBytes * 8);
  void (*op[])(uint64_t*, const uint64_t*, const uint64_t*, size_t) = {
      logic_anchor::and_words, logic_anchor::or_words, logic_anchor::xor_words};
  zb::TimedLoop(state, kBytes,
                [&] { op[state.range(0)](d->words, a->words, b->words, d->num_of_words); });
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}
BENCHMARK(BM_AnchorLogic)->DenseRange(0, 2);

}  // namespace
