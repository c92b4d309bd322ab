// Anchor for interleaving: a plain pdep loop over two 1 MiB word arrays, built with
// -march=native -O3.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kWords = (uint64_t{8} << 20) / 64;

void BM_InterleaveAnchorPdep(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> a(kWords), b(kWords), out(2 * kWords);
  for (auto& w : a) w = rng();
  for (auto& w : b) w = rng();
  constexpr uint64_t kEven = 0x5555555555555555ULL, kOdd = 0xaaaaaaaaaaaaaaaaULL;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kWords; ++i) {
      out[2 * i] = _pdep_u64(a[i], kEven) | _pdep_u64(b[i], kOdd);
      out[2 * i + 1] = _pdep_u64(a[i] >> 32, kEven) | _pdep_u64(b[i] >> 32, kOdd);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kWords * 8));
}
BENCHMARK(BM_InterleaveAnchorPdep)->Unit(benchmark::kMicrosecond);

}  // namespace
