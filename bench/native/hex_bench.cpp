// Hexadecimal text of a 2^23-bit array against GMP's base-16 conversions of a number that size.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <string>
#include <vector>

#include "arrays.h"
#include "bit_array.h"
#include "ratio.h"

namespace {

constexpr uint64_t kBits = uint64_t{1} << 23;

std::string RandomHexText(size_t digits, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const char* set = "0123456789abcdefABCDEF";
  std::string s(digits, '1');
  for (auto& c : s) c = set[rng() % 22];
  s[0] = '7';  // no "0x" look-alike at the front
  return s;
}

void BM_ToHex(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 1);
  std::vector<char> buf(kBits / 4 + 1);
  zb::TimedLoop(state, kBits / 4,
                [&] { benchmark::DoNotOptimize(bit_array_to_hex(a, 0, kBits, buf.data(), 0)); });
  bit_array_free(a);
}
BENCHMARK(BM_ToHex)->Unit(benchmark::kMicrosecond);

void BM_ToHexAnchorGmpGetStr(benchmark::State& state) {
  bit_array_t* a = zb::RandomArray(kBits, 1);
  a->words[a->num_of_words - 1] |= uint64_t{1} << 63;  // full length
  mpz_t z;
  mpz_init(z);
  mpz_import(z, a->num_of_words, -1, sizeof(uint64_t), 0, 0, a->words);
  std::vector<char> buf(kBits / 4 + 2);
  zb::TimedLoop(state, kBits / 4,
                [&] { benchmark::DoNotOptimize(mpz_get_str(buf.data(), 16, z)); });
  mpz_clear(z);
  bit_array_free(a);
}
BENCHMARK(BM_ToHexAnchorGmpGetStr)->Unit(benchmark::kMicrosecond);

void BM_FromHex(benchmark::State& state) {
  const std::string text = RandomHexText(kBits / 4, 2);
  bit_array_t* a = bit_array_create(kBits);
  zb::TimedLoop(state, text.size(), [&] {
    benchmark::DoNotOptimize(bit_array_from_hex(a, 0, text.data(), text.size()));
  });
  bit_array_free(a);
}
BENCHMARK(BM_FromHex)->Unit(benchmark::kMicrosecond);

void BM_FromHexAnchorGmpSetStr(benchmark::State& state) {
  const std::string text = RandomHexText(kBits / 4, 2);
  mpz_t z;
  mpz_init2(z, kBits + 64);
  zb::TimedLoop(state, text.size(),
                [&] { benchmark::DoNotOptimize(mpz_set_str(z, text.c_str(), 16)); });
  mpz_clear(z);
}
BENCHMARK(BM_FromHexAnchorGmpSetStr)->Unit(benchmark::kMicrosecond);

}  // namespace
