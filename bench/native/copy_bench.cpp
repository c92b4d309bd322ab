// Copy between unaligned offsets against GMP's word shifts over the same number of words.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include "arrays.h"
#include "bit_array.h"
#include "ratio.h"

namespace {

constexpr uint64_t kBits = uint64_t{8} << 20;  // 1 MiB of bits
constexpr uint64_t kWords = kBits / 64;

// 1 MiB from bit 3 of one array to bit 61 of another.
void BM_CopyUnaligned(benchmark::State& state) {
  bit_array_t* src = zb::RandomArray(kBits + 64, 1);
  bit_array_t* dst = zb::RandomArray(kBits + 64, 2);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_copy(dst, 61, src, 3, kBits); });
  bit_array_free(src);
  bit_array_free(dst);
}
BENCHMARK(BM_CopyUnaligned);

// The same move within one array, both directions.
void BM_CopyWithinUp(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits + 128, 3);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_copy(a, 61, a, 3, kBits); });
  bit_array_free(a);
}
BENCHMARK(BM_CopyWithinUp);

void BM_CopyWithinDown(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits + 128, 4);
  zb::TimedLoop(state, kBits / 8, [&] { bit_array_copy(a, 3, a, 61, kBits); });
  bit_array_free(a);
}
BENCHMARK(BM_CopyWithinDown);

// GMP's shift of kWords words by 13 bits from src to dst (the same array for in place).
using MpnShift = mp_limb_t (*)(mp_ptr, mp_srcptr, mp_size_t, unsigned);
void MpnShiftAnchor(benchmark::State& state, MpnShift shift, bit_array_t* dst,
                    const bit_array_t* src) {
  zb::TimedLoop(state, kBits / 8, [&] {
    benchmark::DoNotOptimize(shift(reinterpret_cast<mp_limb_t*>(dst->words),
                                   reinterpret_cast<const mp_limb_t*>(src->words),
                                   mp_size_t(kWords), 13));
  });
}

void BM_Anchor_mpn_lshift(benchmark::State& state) {
  bit_array_t* src = zb::RandomArray(kBits, 5);
  bit_array_t* dst = zb::RandomArray(kBits, 6);
  MpnShiftAnchor(state, mpn_lshift, dst, src);
  bit_array_free(src);
  bit_array_free(dst);
}
BENCHMARK(BM_Anchor_mpn_lshift);

void BM_Anchor_mpn_rshift(benchmark::State& state) {
  bit_array_t* src = zb::RandomArray(kBits, 7);
  bit_array_t* dst = zb::RandomArray(kBits, 8);
  MpnShiftAnchor(state, mpn_rshift, dst, src);
  bit_array_free(src);
  bit_array_free(dst);
}
BENCHMARK(BM_Anchor_mpn_rshift);

// In place, as the shifts of an array work: the same storage in and out.
void BM_Anchor_mpn_lshift_in_place(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 9);
  MpnShiftAnchor(state, mpn_lshift, a, a);
  bit_array_free(a);
}
BENCHMARK(BM_Anchor_mpn_lshift_in_place);

void BM_Anchor_mpn_rshift_in_place(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 10);
  MpnShiftAnchor(state, mpn_rshift, a, a);
  bit_array_free(a);
}
BENCHMARK(BM_Anchor_mpn_rshift_in_place);

// The same figures with operation and anchor timed in turn (ratio of medians).
void BM_Ratio_CopyUnaligned_vs_mpn_lshift(benchmark::State& state) {
  bit_array_t* src = zb::RandomArray(kBits + 64, 11);
  bit_array_t* dst = zb::RandomArray(kBits + 64, 12);
  bit_array_t* g = zb::RandomArray(kBits, 13);
  zb::InterleavedRatio(
      state, [&] { bit_array_copy(dst, 61, src, 3, kBits); },
      [&] {
        benchmark::DoNotOptimize(mpn_lshift(reinterpret_cast<mp_limb_t*>(dst->words),
                                            reinterpret_cast<const mp_limb_t*>(g->words),
                                            mp_size_t(kWords), 13));
      });
  bit_array_free(src);
  bit_array_free(dst);
  bit_array_free(g);
}
BENCHMARK(BM_Ratio_CopyUnaligned_vs_mpn_lshift);

}  // namespace
