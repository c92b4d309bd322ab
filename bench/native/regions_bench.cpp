// Region fills of 1 MiB against memset of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bit_array.h"

namespace {

constexpr int64_t kBytes = int64_t{1} << 20;

// range(0): bytes covered; range(1): start bit (0 for whole words, else partial end words).
void BM_SetRegion(benchmark::State& state) {
  const uint64_t start = uint64_t(state.range(1));
  bit_array_t* a = bit_array_create(uint64_t(state.range(0)) * 8 + 64);
  for (auto _ : state) {
    bit_array_set_region(a, start, uint64_t(state.range(0)) * 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  bit_array_free(a);
}
BENCHMARK(BM_SetRegion)->Args({kBytes, 0})->Args({kBytes, 3});

void BM_ClearRegion(benchmark::State& state) {
  const uint64_t start = uint64_t(state.range(1));
  bit_array_t* a = bit_array_create(uint64_t(state.range(0)) * 8 + 64);
  for (auto _ : state) {
    bit_array_clear_region(a, start, uint64_t(state.range(0)) * 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  bit_array_free(a);
}
BENCHMARK(BM_ClearRegion)->Args({kBytes, 0})->Args({kBytes, 3});

void BM_ToggleRegion(benchmark::State& state) {
  bit_array_t* a = bit_array_create(uint64_t(state.range(0)) * 8 + 64);
  for (auto _ : state) {
    bit_array_toggle_region(a, uint64_t(state.range(1)), uint64_t(state.range(0)) * 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  bit_array_free(a);
}
BENCHMARK(BM_ToggleRegion)->Args({kBytes, 3});

void BM_Memset(benchmark::State& state) {
  std::vector<unsigned char> buf(size_t(state.range(0)) + 8);
  int v = 0;
  for (auto _ : state) {
    std::memset(buf.data(), v, size_t(state.range(0)));
    v ^= 0xff;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memset)->Args({kBytes, 0});

}  // namespace
