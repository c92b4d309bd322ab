// Interleaving two 1 MiB arrays: the library call and its byte-table kernel alone.  The anchor,
// a pdep loop built for this machine, is in permute_native.cpp.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bit_array.h"
#include "bit_array/internal.h"

namespace {

constexpr uint64_t kBits = uint64_t{8} << 20;  // 1 MiB of bits per source

bit_array_t* RandomArray(uint64_t nbits, uint64_t seed) {
  bit_array_t* a = bit_array_create(nbits);
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < a->num_of_words; ++i) a->words[i] = rng();
  return a;
}

void BM_Interleave(benchmark::State& state) {
  bit_array_t* a = RandomArray(kBits, 1);
  bit_array_t* b = RandomArray(kBits, 2);
  bit_array_t* dst = bit_array_create(2 * kBits);
  for (auto _ : state) {
    bit_array_interleave(dst, a, b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kBits / 8));
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(dst);
}
BENCHMARK(BM_Interleave)->Unit(benchmark::kMicrosecond);

void BM_InterleaveTableKernel(benchmark::State& state) {
  bit_array_t* a = RandomArray(kBits, 1);
  bit_array_t* b = RandomArray(kBits, 2);
  std::vector<word_t> out(2 * a->num_of_words);
  for (auto _ : state) {
    zuro::interleave_words_table(out.data(), a->words, b->words, a->num_of_words);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kBits / 8));
  bit_array_free(a);
  bit_array_free(b);
}
BENCHMARK(BM_InterleaveTableKernel)->Unit(benchmark::kMicrosecond);

}  // namespace
