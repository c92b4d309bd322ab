// Timing of an operation alone, and interleaved with its anchor for a ratio that holds on a busy
// machine: each iteration times both, and the figure is the ratio of the two medians.
#ifndef ZURO_BENCH_RATIO_H
#define ZURO_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zb {

// The plain form: op alone in the timed loop, with the bytes it handles per call.
template <class Op>
void TimedLoop(benchmark::State& state, int64_t bytes_per_call, Op op) {
  for (auto _ : state) {
    op();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes_per_call);
}

template <class Op, class Anchor>
void InterleavedRatio(benchmark::State& state, Op op, Anchor anchor) {
  using clock = std::chrono::steady_clock;
  std::vector<double> t_op, t_anchor;
  for (auto _ : state) {
    const auto t0 = clock::now();
    op();
    benchmark::ClobberMemory();
    const auto t1 = clock::now();
    anchor();
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    t_op.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    t_anchor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double op_us = median(t_op), anchor_us = median(t_anchor);
  state.counters["op_us"] = op_us;
  state.counters["anchor_us"] = anchor_us;
  // Above 1: the operation is faster than its anchor.
  state.counters["speed_vs_anchor"] = anchor_us / op_us;
}

}  // namespace zb

#endif  // ZURO_BENCH_RATIO_H
