// Addition and subtraction of two arrays into a third, against GMP's mpn_add_n / mpn_sub_n on the
// same words in the same run.  Pairs: BM_Add / BM_GmpAddN and BM_Subtract / BM_GmpSubN; compare
// the times of a pair at the same argument (words).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>

#include "bit_array.h"
#include "ratio.h"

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

// op(dst, src1, src2) on n-word operands (the argument), src1's top word above src2's; the bytes
// are those of all three arrays.
template <class Op>
void OnThreeArrays(benchmark::State& state, Op op) {
  const uint64_t n = uint64_t(state.range(0));
  bit_array_t* a = RandomArray(n, 1, true);
  bit_array_t* b = RandomArray(n, 2, false);
  bit_array_t* d = bit_array_create(n * 64);
  zb::TimedLoop(state, int64_t(n) * 8 * 3, [&] { op(d, a, b); });
  bit_array_free(a);
  bit_array_free(b);
  bit_array_free(d);
}

void BM_Add(benchmark::State& state) {
  OnThreeArrays(state, [](bit_array_t* d, const bit_array_t* a, const bit_array_t* b) {
    bit_array_add(d, a, b);
    benchmark::DoNotOptimize(d->words);
  });
}

void BM_GmpAddN(benchmark::State& state) {
  OnThreeArrays(state, [](bit_array_t* d, const bit_array_t* a, const bit_array_t* b) {
    benchmark::DoNotOptimize(mpn_add_n(d->words, a->words, b->words, mp_size_t(a->num_of_words)));
  });
}

void BM_Subtract(benchmark::State& state) {
  OnThreeArrays(state, [](bit_array_t* d, const bit_array_t* a, const bit_array_t* b) {
    bit_array_subtract(d, a, b);
    benchmark::DoNotOptimize(d->words);
  });
}

void BM_GmpSubN(benchmark::State& state) {
  OnThreeArrays(state, [](bit_array_t* d, const bit_array_t* a, const bit_array_t* b) {
    benchmark::DoNotOptimize(mpn_sub_n(d->words, a->words, b->words, mp_size_t(a->num_of_words)));
  });
}

BENCHMARK(BM_Add)->Arg(100)->Arg(100000);
BENCHMARK(BM_GmpAddN)->Arg(100)->Arg(100000);
BENCHMARK(BM_Subtract)->Arg(100)->Arg(100000);
BENCHMARK(BM_GmpSubN)->Arg(100)->Arg(100000);

}  // namespace
