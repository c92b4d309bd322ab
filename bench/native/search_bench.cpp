// Counting and the forward search against a plain -march=native popcount loop and GMP's
// mpz_scan1, on the same data in the same run.  Compare the bytes_per_second (counts) or the
// time (walk) of each pair.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include "arrays.h"
#include "bit_array.h"

namespace search_anchor {
uint64_t popcount(const uint64_t* w, size_t n);
uint64_t hamming(const uint64_t* a, const uint64_t* b, size_t n);
}  // namespace search_anchor

namespace {

void SizeArgs(benchmark::internal::Benchmark* b) { b->Arg(32 << 10)->Arg(64 << 20); }

void BM_NumBitsSet(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(uint64_t(state.range(0)) * 8, 1);
  for (auto _ : state) benchmark::DoNotOptimize(bit_array_num_bits_set(a));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  bit_array_free(a);
}
BENCHMARK(BM_NumBitsSet)->Apply(SizeArgs);

void BM_AnchorPopcount(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(uint64_t(state.range(0)) * 8, 1);
  for (auto _ : state) benchmark::DoNotOptimize(search_anchor::popcount(a->words, a->num_of_words));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  bit_array_free(a);
}
BENCHMARK(BM_AnchorPopcount)->Apply(SizeArgs);

// Bytes of one operand per second.
void BM_HammingDistance(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(uint64_t(state.range(0)) * 8, 2);
  bit_array_t* b = zb::RandomArray(uint64_t(state.range(0)) * 8, 3);
  for (auto _ : state) benchmark::DoNotOptimize(bit_array_hamming_distance(a, b));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  bit_array_free(a);
  bit_array_free(b);
}
BENCHMARK(BM_HammingDistance)->Apply(SizeArgs);

void BM_AnchorHamming(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(uint64_t(state.range(0)) * 8, 2);
  bit_array_t* b = zb::RandomArray(uint64_t(state.range(0)) * 8, 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(search_anchor::hamming(a->words, b->words, a->num_of_words));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  bit_array_free(a);
  bit_array_free(b);
}
BENCHMARK(BM_AnchorHamming)->Apply(SizeArgs);

// 64 MiB with one set bit per 100000, each found from the one before.
constexpr uint64_t kWalkBits = uint64_t{64} << 23;
constexpr uint64_t kSpacing = 100000;

bit_array_t* SparseArray() {
  bit_array_t* a = bit_array_create(kWalkBits);
  for (uint64_t b = 12345; b < kWalkBits; b += kSpacing)
    a->words[b / 64] |= uint64_t{1} << (b % 64);
  return a;
}

void BM_FindNextSetWalk(benchmark::State& state) {
  bit_array_t* a = SparseArray();
  uint64_t found = 0;
  for (auto _ : state) {
    bit_index_t pos = 0, r = 0;
    while (pos < kWalkBits && bit_array_find_next_set_bit(a, pos, &r)) {
      ++found;
      pos = r + 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = double(found) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWalkBits / 8));
  bit_array_free(a);
}
BENCHMARK(BM_FindNextSetWalk)->Unit(benchmark::kMillisecond);

void BM_GmpScan1Walk(benchmark::State& state) {
  bit_array_t* a = SparseArray();
  mpz_t z;
  mpz_init(z);
  mpz_import(z, a->num_of_words, -1, sizeof(uint64_t), 0, 0, a->words);
  uint64_t found = 0;
  for (auto _ : state) {
    for (mp_bitcnt_t pos = mpz_scan1(z, 0); pos != ~mp_bitcnt_t{0}; pos = mpz_scan1(z, pos + 1))
      ++found;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = double(found) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWalkBits / 8));
  mpz_clear(z);
  bit_array_free(a);
}
BENCHMARK(BM_GmpScan1Walk)->Unit(benchmark::kMillisecond);

}  // namespace
