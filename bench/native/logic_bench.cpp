// AND/OR/XOR of two 1 MiB arrays into a third against a plain -march=native word loop on the
// same records in the same run; compare bytes_per_second of BM_Logic/k with BM_AnchorLogic/k.
#include <benchmark/benchmark.h>

#include <random>

#include "bit_array.h"

namespace logic_anchor {
void and_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n);
void or_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n);
void xor_words(uint64_t* d, const uint64_t* a, const uint64_t* b, size_t n);
}  // namespace logic_anchor

namespace {

constexpr uint64_t kBytes = uint64_t{1} << 20;

bit_array_t* RandomArray(uint64_t seed) {
  bit_array_t* a = bit_array_create(kBytes * 8);
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < a->num_of_words; ++i) a->words[i] = rng();
  return a;
}

// range(0): 0 and, 1 or, 2 xor.
void BM_Logic(benchmark::State& state) {
  bit_array_t* a = RandomArray(1);
  bit_array_t* b = RandomArray(2);
  bit_array_t* d = bit_array_create(kBytes * 8);
  void (*op[])(bit_array_t*, const bit_array_t*, const bit_array_t*) = {bit_array_and, bit_array_or,
                                                                        bit_array_xor};
  for (auto _ : state) {
    op[state.range(0)](d, a, b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}
BENCHMARK(BM_Logic)->DenseRange(0, 2);

void BM_AnchorLogic(benchmark::State& state) {
  bit_array_t* a = RandomArray(1);
  bit_array_t* b = RandomArray(2);
  bit_array_t* d = bit_array_create(kBytes * 8);
  void (*op[])(uint64_t*, const uint64_t*, const uint64_t*, size_t) = {
      logic_anchor::and_words, logic_anchor::or_words, logic_anchor::xor_words};
  for (auto _ : state) {
    op[state.range(0)](d->words, a->words, b->words, d->num_of_words);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}
BENCHMARK(BM_AnchorLogic)->DenseRange(0, 2);

}  // namespace
