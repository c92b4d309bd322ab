// Division against GMP on the same operands, in the same run (products are in mul_bench.cpp).
// Pairs: BM_DivUint64 / BM_GmpTdivQUi, BM_Divide / BM_GmpTdivQr; compare the times of a pair at
// the same argument (bits).  BM_DivUint64 and BM_Divide also time GMP on their operands in the
// same run and report the quotient as "x_gmp".
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "arrays.h"
#include "bit_array.h"

namespace {

void ToMpz(mpz_t z, const bit_array_t* a) {
  mpz_init(z);
  mpz_import(z, a->num_of_words, -1, sizeof(uint64_t), 0, 0, a->words);
}

constexpr uint64_t kDivisor = 0x9e3779b97f4a7c15ull;

// In place, restoring the dividend each time.  GMP divides the same number by the same word for
// the same number of rounds (restoring its copy likewise); "x_gmp" is the quotient of the times.
void BM_DivUint64(benchmark::State& state) {
  const uint64_t n = state.range(0);
  bit_array_t* orig = zb::RandomNumber(n, 2);
  bit_array_t* a = zb::RandomNumber(n, 2);
  uint64_t rem = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(a->words, orig->words, orig->num_of_words * sizeof(uint64_t));
    bit_array_div_uint64(a, kDivisor, &rem);
    benchmark::DoNotOptimize(rem);
  }
  const auto t1 = std::chrono::steady_clock::now();
  mpz_t o, q;
  ToMpz(o, orig);
  mpz_init(q);
  const auto t2 = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    mpz_set(q, o);
    mpz_tdiv_q_ui(q, q, kDivisor);
    benchmark::DoNotOptimize(q->_mp_d);
  }
  const auto t3 = std::chrono::steady_clock::now();
  state.counters["x_gmp"] = std::chrono::duration<double>(t1 - t0).count() /
                            std::chrono::duration<double>(t3 - t2).count();
  mpz_clear(o);
  mpz_clear(q);
  bit_array_free(a);
  bit_array_free(orig);
}

void BM_GmpTdivQUi(benchmark::State& state) {
  const uint64_t n = state.range(0);
  bit_array_t* orig = zb::RandomNumber(n, 2);
  mpz_t o, q;
  ToMpz(o, orig);
  mpz_init(q);
  for (auto _ : state) {
    mpz_set(q, o);
    mpz_tdiv_q_ui(q, q, kDivisor);
    benchmark::DoNotOptimize(q->_mp_d);
  }
  mpz_clear(o);
  mpz_clear(q);
  bit_array_free(orig);
}

// A 2n-bit dividend by an n-bit divisor; the dividend is restored each time.  GMP divides the
// same operands for the same number of rounds; "x_gmp" is the quotient of the times.
void BM_Divide(benchmark::State& state) {
  const uint64_t n = state.range(0);
  bit_array_t* orig = zb::RandomNumber(2 * n, 5);
  bit_array_t* a = zb::RandomNumber(2 * n, 5);
  bit_array_t* d = zb::RandomNumber(n, 6);
  bit_array_t* q = bit_array_create(n + 1);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(a->words, orig->words, orig->num_of_words * sizeof(uint64_t));
    bit_array_divide(a, q, d);
    benchmark::DoNotOptimize(q->words);
  }
  const auto t1 = std::chrono::steady_clock::now();
  mpz_t za, zd, zq, zr;
  ToMpz(za, orig);
  ToMpz(zd, d);
  mpz_init(zq);
  mpz_init(zr);
  const auto t2 = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    mpz_tdiv_qr(zq, zr, za, zd);
    benchmark::DoNotOptimize(zq->_mp_d);
  }
  const auto t3 = std::chrono::steady_clock::now();
  state.counters["x_gmp"] = std::chrono::duration<double>(t1 - t0).count() /
                            std::chrono::duration<double>(t3 - t2).count();
  mpz_t zrem;
  ToMpz(zrem, a);
  if (mpz_cmp(zrem, zr) != 0) state.SkipWithError("wrong remainder");
  mpz_clear(zrem);
  mpz_clear(zr);
  mpz_clear(zq);
  mpz_clear(zd);
  mpz_clear(za);
  bit_array_free(q);
  bit_array_free(d);
  bit_array_free(a);
  bit_array_free(orig);
}

void BM_GmpTdivQr(benchmark::State& state) {
  const uint64_t n = state.range(0);
  bit_array_t* a = zb::RandomNumber(2 * n, 5);
  bit_array_t* d = zb::RandomNumber(n, 6);
  mpz_t za, zd, q, r;
  ToMpz(za, a);
  ToMpz(zd, d);
  mpz_init(q);
  mpz_init(r);
  for (auto _ : state) {
    mpz_tdiv_qr(q, r, za, zd);
    benchmark::DoNotOptimize(q->_mp_d);
  }
  mpz_clear(r);
  mpz_clear(q);
  mpz_clear(zd);
  mpz_clear(za);
  bit_array_free(d);
  bit_array_free(a);
}

BENCHMARK(BM_DivUint64)->Arg(1000000);
BENCHMARK(BM_GmpTdivQUi)->Arg(1000000);
#define DIVIDE_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)
BENCHMARK(BM_Divide)->DIVIDE_SIZES;
BENCHMARK(BM_GmpTdivQr)->DIVIDE_SIZES;

}  // namespace
