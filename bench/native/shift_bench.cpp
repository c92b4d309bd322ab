// Shifts against GMP's word shifts, reversal against memcpy, rotation against reversal.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstring>

#include "arrays.h"
#include "bit_array.h"
#include "ratio.h"

namespace {

constexpr uint64_t kBits = uint64_t{8} << 20;  // 1 MiB of bits

void BM_ShiftLeft13(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 1);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_shift_left(a, 13, 1); });
  bit_array_free(a);
}
BENCHMARK(BM_ShiftLeft13);

void BM_ShiftRight13(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 2);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_shift_right(a, 13, 1); });
  bit_array_free(a);
}
BENCHMARK(BM_ShiftRight13);

// Arg: bits short of 1 MiB (0 keeps the range word-aligned, 5 needs the re-aligning move).
void BM_Reverse(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits - uint64_t(state.range(0)), 3);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_reverse(a); });
  bit_array_free(a);
}
BENCHMARK(BM_Reverse)->Arg(0)->Arg(5);

void BM_CycleLeft(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits - uint64_t(state.range(0)), 4);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_cycle_left(a, 123457); });
  bit_array_free(a);
}
BENCHMARK(BM_CycleLeft)->Arg(0)->Arg(5);

void BM_Anchor_memcpy(benchmark::State& state) {
  bit_array_t* src = zb::RandomArray(kBits, 5);
  bit_array_t* dst = zb::RandomArray(kBits, 6);
  zb::TimedLoop(state, kBits / 8, [&] { std::memcpy(dst->words, src->words, kBits / 8); });
  bit_array_free(src);
  bit_array_free(dst);
}
BENCHMARK(BM_Anchor_memcpy);

// Operation and anchor timed in turn (ratio of medians), each against the same number of words.
void BM_Ratio_ShiftLeft13_vs_mpn_lshift(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 11);
  bit_array_t* g = zb::RandomArray(kBits, 12);
  zb::InterleavedRatio(
      state, [&] { bit_array_shift_left(a, 13, 0); },
      [&] {
        auto* w = reinterpret_cast<mp_limb_t*>(g->words);
        benchmark::DoNotOptimize(mpn_lshift(w, w, mp_size_t(g->num_of_words), 13));
      });
  bit_array_free(a);
  bit_array_free(g);
}
BENCHMARK(BM_Ratio_ShiftLeft13_vs_mpn_lshift);

void BM_Ratio_ShiftRight13_vs_mpn_rshift(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 13);
  bit_array_t* g = zb::RandomArray(kBits, 14);
  zb::InterleavedRatio(
      state, [&] { bit_array_shift_right(a, 13, 0); },
      [&] {
        auto* w = reinterpret_cast<mp_limb_t*>(g->words);
        benchmark::DoNotOptimize(mpn_rshift(w, w, mp_size_t(g->num_of_words), 13));
      });
  bit_array_free(a);
  bit_array_free(g);
}
BENCHMARK(BM_Ratio_ShiftRight13_vs_mpn_rshift);

// Arg as for BM_Reverse.
void BM_Ratio_Reverse_vs_memcpy(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits - uint64_t(state.range(0)), 15);
  bit_array_t* src = zb::RandomArray(kBits, 16);
  bit_array_t* dst = zb::RandomArray(kBits, 17);
  zb::InterleavedRatio(
      state, [&] { bit_array_reverse(a); },
      [&] { std::memcpy(dst->words, src->words, kBits / 8); });
  bit_array_free(a);
  bit_array_free(src);
  bit_array_free(dst);
}
BENCHMARK(BM_Ratio_Reverse_vs_memcpy)->Arg(0)->Arg(5);

// speed_vs_anchor here is (reversal time) / (rotation time): at least 0.4 means a rotation
// costs at most 2.5 reversals of the same array.
void BM_Ratio_Cycle_vs_Reverse(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits - uint64_t(state.range(0)), 18);
  zb::InterleavedRatio(
      state, [&] { bit_array_cycle_left(a, 123457); }, [&] { bit_array_reverse(a); });
  bit_array_free(a);
}
BENCHMARK(BM_Ratio_Cycle_vs_Reverse)->Arg(0)->Arg(5);

}  // namespace
