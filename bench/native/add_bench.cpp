// Addition and subtraction of two arrays into a third, against GMP's mpn_add_n / mpn_sub_n on the
// same words in the same run.  Pairs: BM_Add / BM_GmpAddN and BM_Subtract / BM_GmpSubN; compare
// the times of a pair at the same argument (words).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>

#include "bit_array.h"

namespace {

// nwords random words; the top word is kept below 2^63 so that src1 - src2 stays in range when
// src1's top word is forced above src2's.
bit_array_t* RandomArray(uint64_t nwords, uint64_t seed, bool high) {
  std::mt19937_64 rng(seed);
  bit_array_t* a = bit_array_create(nwords * 64);
  for (uint64_t i = 0; i < nwords; ++i) a->words[i] = rng();
  a->words[nwords - 1] = (a->words[nwords - 1] >> 2) | (high ? uint64_t{1} << 62 : 0);
  return a;
}

void SetBytes(benchmark::State& state, uint64_t nwords) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nwords) * 8 * 3);
}

void BM_Add(benchmark::State& state) {
  const uint64_t n = uint64_t(state.range(0));
  bit_array_t* a = RandomArray(n, 1, true);
  bit_array_t* b = RandomArray(n, 2, false);
  bit_array_t* d = bit_array_create(n * 64);
  for (auto _ : state) {
    bit_array_add(d, a, b);
    benchmark::DoNotOptimize(d->words);
    benchmark::ClobberMemory();
  }
  SetBytes(state, n);
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}

void BM_GmpAddN(benchmark::State& state) {
  const uint64_t n = uint64_t(state.range(0));
  bit_array_t* a = RandomArray(n, 1, true);
  bit_array_t* b = RandomArray(n, 2, false);
  bit_array_t* d = bit_array_create(n * 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpn_add_n(d->words, a->words, b->words, mp_size_t(n)));
    benchmark::ClobberMemory();
  }
  SetBytes(state, n);
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}

void BM_Subtract(benchmark::State& state) {
  const uint64_t n = uint64_t(state.range(0));
  bit_array_t* a = RandomArray(n, 1, true);
  bit_array_t* b = RandomArray(n, 2, false);
  bit_array_t* d = bit_array_create(n * 64);
  for (auto _ : state) {
    bit_array_subtract(d, a, b);
    benchmark::DoNotOptimize(d->words);
    benchmark::ClobberMemory();
  }
  SetBytes(state, n);
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}

void BM_GmpSubN(benchmark::State& state) {
  const uint64_t n = uint64_t(state.range(0));
  bit_array_t* a = RandomArray(n, 1, true);
  bit_array_t* b = RandomArray(n, 2, false);
  bit_array_t* d = bit_array_create(n * 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpn_sub_n(d->words, a->words, b->words, mp_size_t(n)));
    benchmark::ClobberMemory();
  }
  SetBytes(state, n);
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}

BENCHMARK(BM_Add)->Arg(100)->Arg(100000);
BENCHMARK(BM_GmpAddN)->Arg(100)->Arg(100000);
BENCHMARK(BM_Subtract)->Arg(100)->Arg(100000);
BENCHMARK(BM_GmpSubN)->Arg(100)->Arg(100000);

}  // namespace
