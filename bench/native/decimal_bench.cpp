// Decimal text against GMP's mpz_get_str / mpz_set_str on the same values.  Each benchmark of
// ours also times GMP for the same number of rounds and reports the quotient as "x_gmp".
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <chrono>
#include <string>
#include <vector>

#include "arrays.h"
#include "bit_array.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
  bit_array_t* a;
  mpz_t x;
  std::string text;
  explicit Fixture(uint64_t bits) {
    a = zb::RandomNumber(bits, bits);
    mpz_init(x);
    mpz_import(x, a->num_of_words, -1, sizeof(uint64_t), 0, 0, a->words);
    text.resize(mpz_sizeinbase(x, 10) + 2);
    mpz_get_str(&text[0], 10, x);
    text.resize(std::char_traits<char>::length(text.c_str()));
  }
  ~Fixture() {
    bit_array_free(a);
    mpz_clear(x);
  }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ToDecimal(benchmark::State& state) {
  Fixture f(uint64_t(state.range(0)));
  std::vector<char> buf(f.text.size() + 2);
  const auto t0 = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bit_array_to_decimal(f.a, buf.data(), buf.size()));
    benchmark::ClobberMemory();
  }
  const double ours = Seconds(Clock::now() - t0);
  if (f.text != buf.data()) state.SkipWithError("wrong digits");
  const auto t1 = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(mpz_get_str(buf.data(), 10, f.x));
    benchmark::ClobberMemory();
  }
  state.counters["x_gmp"] = ours / Seconds(Clock::now() - t1);
}

void BM_FromDecimal(benchmark::State& state) {
  Fixture f(uint64_t(state.range(0)));
  bit_array_t* dst = bit_array_create(0);
  const auto t0 = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bit_array_from_decimal(dst, f.text.c_str()));
    benchmark::ClobberMemory();
  }
  const double ours = Seconds(Clock::now() - t0);
  mpz_t y;
  mpz_init(y);
  const auto t1 = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(mpz_set_str(y, f.text.c_str(), 10));
    benchmark::ClobberMemory();
  }
  state.counters["x_gmp"] = ours / Seconds(Clock::now() - t1);
  mpz_clear(y);
  bool same = dst->num_of_bits == f.a->num_of_bits;
  for (uint64_t i = 0; same && i < dst->num_of_words; ++i) same = dst->words[i] == f.a->words[i];
  if (!same) state.SkipWithError("wrong value");
  bit_array_free(dst);
}

void BM_GmpGetStr(benchmark::State& state) {
  Fixture f(uint64_t(state.range(0)));
  std::vector<char> buf(f.text.size() + 2);
  for (auto _ : state) benchmark::DoNotOptimize(mpz_get_str(buf.data(), 10, f.x));
}

void BM_GmpSetStr(benchmark::State& state) {
  Fixture f(uint64_t(state.range(0)));
  mpz_t y;
  mpz_init(y);
  for (auto _ : state) benchmark::DoNotOptimize(mpz_set_str(y, f.text.c_str(), 10));
  mpz_clear(y);
}

#define DECIMAL_SIZES \
  Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ToDecimal)->DECIMAL_SIZES;
BENCHMARK(BM_GmpGetStr)->DECIMAL_SIZES;
BENCHMARK(BM_FromDecimal)->DECIMAL_SIZES;
BENCHMARK(BM_GmpSetStr)->DECIMAL_SIZES;

}  // namespace
