// Sweeps the multiplication crossovers and prints the best value of each, to be copied into
// kDefaultMulTuning (lib/bit_array/natural/tuning.h) with the machine it was measured on.
//
// For each candidate size n the top-level algorithm is forced both ways (the sub-products keep
// the algorithm below the candidate), the best of several runs of each is timed, and the
// crossover is the smallest n from which the larger algorithm wins at this and the next sizes.
//   mul_tune            all crossovers
//   mul_tune karatsuba|karatsuba_sqr|toom3|toom4|toom6|toom42|toom63|ntt|ntt_double
//                       one of them (the later sweeps use the earlier results)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bit_array.h"
#include "bit_array/natural/mul.h"
#include "bit_array/natural/natural.h"

namespace {

// Best-of-runs times of two ops in nanoseconds, their runs interleaved so that a busy machine
// slows both alike; each op repeats until a run takes ~2 ms.
template <class Op>
size_t Reps(Op op) {
  using clock = std::chrono::steady_clock;
  for (size_t reps = 1;; reps *= 2) {
    const auto t0 = clock::now();
    for (size_t i = 0; i < reps; ++i) op();
    if (std::chrono::duration<double, std::nano>(clock::now() - t0).count() > 2e6) return reps;
  }
}

template <class Op1, class Op2>
std::pair<double, double> BestNs(Op1 op1, Op2 op2) {
  using clock = std::chrono::steady_clock;
  const size_t r1 = Reps(op1), r2 = Reps(op2);
  double b1 = 1e30, b2 = 1e30;
  for (int run = 0; run < 9; ++run) {
    auto t0 = clock::now();
    for (size_t i = 0; i < r1; ++i) op1();
    auto t1 = clock::now();
    for (size_t i = 0; i < r2; ++i) op2();
    auto t2 = clock::now();
    b1 = std::min(b1, std::chrono::duration<double, std::nano>(t1 - t0).count() / double(r1));
    b2 = std::min(b2, std::chrono::duration<double, std::nano>(t2 - t1).count() / double(r2));
  }
  return {b1, b2};
}

struct Operands {
  std::vector<word_t> a, b, r, s;
  Operands(size_t n, std::mt19937_64& rng) : a(n), b(n), r(2 * n) {
    for (auto& w : a) w = rng();
    for (auto& w : b) w = rng();
  }
};

// Smallest n (of sizes) from which win(n) holds for it and the next `confirm` sizes.
template <class Win>
size_t Crossover(const std::vector<size_t>& sizes, Win win, size_t confirm) {
  std::vector<bool> w;
  for (size_t n : sizes) w.push_back(win(n));
  for (size_t i = 0; i < sizes.size(); ++i) {
    bool ok = true;
    for (size_t j = i; j < std::min(sizes.size(), i + 1 + confirm); ++j) ok = ok && w[j];
    if (ok) return sizes[i];
  }
  return 0;
}

// The schoolbook product or square against Karatsuba's at the top (Toom-3 kept out of the way).
size_t TuneKaratsuba(bool square) {
  std::mt19937_64 rng(square ? 3 : 6);
  std::vector<size_t> sizes;
  for (size_t n = zuro::kKaratsubaThreshold; n <= 128; n += 4) sizes.push_back(n);
  const zuro::MulTuning saved = zuro::mul_tuning;
  size_t& threshold_var = square ? zuro::mul_tuning.karatsuba_sqr : zuro::mul_tuning.karatsuba;
  zuro::mul_tuning.toom3 = zuro::mul_tuning.toom3_sqr = ~size_t{0};
  zuro::mul_tuning.toom4 = zuro::mul_tuning.toom4_sqr = ~size_t{0};
  zuro::mul_tuning.toom6 = zuro::mul_tuning.toom6_sqr = ~size_t{0};
  const size_t best = Crossover(
      sizes,
      [&](size_t n) {
        Operands o(n, rng);
        const word_t* b = square ? o.a.data() : o.b.data();
        o.s.resize(6 * (n + 1));
        auto run = [&](size_t threshold) {
          return [&, threshold] {
            threshold_var = threshold;
            zuro::mul_with_scratch(o.r.data(), o.a.data(), n, b, n, o.s.data());
          };
        };
        const auto [kara, school] = BestNs(run(n), run(n + 1));
        std::printf("  %s n=%4zu  karatsuba %9.0f ns  schoolbook %9.0f ns  %.3f %s\n",
                    square ? "sqr" : "mul", n, kara, school, kara / school,
                    kara < school ? "karatsuba" : "");
        return kara < school;
      },
      3);
  zuro::mul_tuning = saved;
  return best;
}

// Toom-3 at the top against Karatsuba at the top (Toom-4 kept out of the way), or Toom-4 at the
// top against Toom-3 at the top, or Toom-6 at the top against Toom-4 at the top (six); product
// or square.
size_t TuneToom(bool four, bool square, bool six = false) {
  std::mt19937_64 rng(four ? 4 : 1);
  std::vector<size_t> sizes;
  if (six)
    for (size_t n = 320; n <= 2400; n += 48) sizes.push_back(n);
  else if (four)
    for (size_t n = 160; n <= 1600; n += 32) sizes.push_back(n);
  else
    for (size_t n = 40; n <= 400; n += 8) sizes.push_back(n);
  zuro::MulTuning& t = zuro::mul_tuning;
  size_t& threshold_var = six    ? (square ? t.toom6_sqr : t.toom6)
                          : four ? (square ? t.toom4_sqr : t.toom4)
                                 : (square ? t.toom3_sqr : t.toom3);
  const zuro::MulTuning saved = t;
  if (!six) t.toom6 = t.toom6_sqr = ~size_t{0};
  if (!four && !six) t.toom4 = t.toom4_sqr = ~size_t{0};
  const char* name = six ? "toom6" : four ? "toom4" : "toom3";
  const char* below = six ? "toom4" : four ? "toom3" : "karatsuba";
  const size_t best = Crossover(
      sizes,
      [&](size_t n) {
        Operands o(n, rng);
        const word_t* b = square ? o.a.data() : o.b.data();
        o.s.resize(6 * (n + 1));  // mul_scratch_words' bound at either crossover
        auto run = [&](size_t threshold) {
          return [&, threshold] {
            threshold_var = threshold;
            zuro::mul_with_scratch(o.r.data(), o.a.data(), n, b, n, o.s.data());
          };
        };
        const auto [top, rest] = BestNs(run(n), run(n + 1));
        std::printf("  %s n=%4zu  %s %9.0f ns  %s %9.0f ns  %.3f %s\n", square ? "sqr" : "mul", n,
                    name, top, below, rest, top / rest, top < rest ? name : "");
        return top < rest;
      },
      3);
  t = saved;
  return best;
}

// Toom-4:2 at the top of a 2n x n product against its two n x n slices.
size_t TuneToom42() {
  std::mt19937_64 rng(5);
  std::vector<size_t> sizes;
  for (size_t n = 40; n <= 400; n += 8) sizes.push_back(n);
  const zuro::MulTuning saved_all = zuro::mul_tuning;
  zuro::mul_tuning.toom63 = ~size_t{0};  // the 2n x n shape is Toom-6:3's from its crossover
  const size_t saved = zuro::mul_tuning.toom42;
  const size_t best = Crossover(
      sizes,
      [&](size_t n) {
        Operands o(2 * n, rng);
        o.s.resize(12 * (n + 1));  // mul_scratch_words' bound, 6 times the longer operand
        auto run = [&](size_t threshold) {
          return [&, threshold] {
            zuro::mul_tuning.toom42 = threshold;
            zuro::mul_with_scratch(o.r.data(), o.a.data(), 2 * n, o.b.data(), n, o.s.data());
          };
        };
        const auto [toom, slices] = BestNs(run(n), run(n + 1));
        std::printf("  mul %4zu x %4zu  toom42 %9.0f ns  slices %9.0f ns  %.3f %s\n", 2 * n, n,
                    toom, slices, toom / slices, toom < slices ? "toom42" : "");
        return toom < slices;
      },
      3);
  zuro::mul_tuning = saved_all;
  zuro::mul_tuning.toom42 = saved;
  return best;
}

// Toom-6:3 at the top of a 6k x n product, k = ceil(n / 3) (a slice of a longer operand),
// against what runs there without it (Toom-4:2 from its crossover).
size_t TuneToom63() {
  std::mt19937_64 rng(6);
  std::vector<size_t> sizes;
  for (size_t n = 40; n <= 400; n += 8) sizes.push_back(n);
  for (size_t n = 432; n <= 1200; n += 32) sizes.push_back(n);  // Toom-3 and Toom-4 below
  const size_t saved = zuro::mul_tuning.toom63;
  const size_t best = Crossover(
      sizes,
      [&](size_t n) {
        const size_t an = 6 * ((n + 2) / 3);
        Operands o(an, rng);
        o.s.resize(std::max(zuro::mul_scratch_words(an, n), 6 * an));
        auto run = [&](size_t threshold) {
          return [&, threshold] {
            zuro::mul_tuning.toom63 = threshold;
            zuro::mul_with_scratch(o.r.data(), o.a.data(), an, o.b.data(), n, o.s.data());
          };
        };
        const auto [toom, other] = BestNs(run(n), run(n + 1));
        std::printf("  mul %4zu x %4zu  toom63 %9.0f ns  without %9.0f ns  %.3f %s\n", an, n, toom,
                    other, toom / other, toom < other ? "toom63" : "");
        return toom < other;
      },
      3);
  zuro::mul_tuning.toom63 = saved;
  return best;
}

// The transform (the integer one, or the double-precision one) against the scratch recursion
// (with the current Toom crossovers).
size_t TuneNtt(bool square, bool dbl) {
  std::mt19937_64 rng(2);
  std::vector<size_t> sizes;
  for (size_t n = 256; n <= 16384; n = n * 9 / 8) sizes.push_back(n);
  return Crossover(
      sizes,
      [&](size_t n) {
        Operands o(n, rng);
        const word_t* b = square ? o.a.data() : o.b.data();
        o.s.resize(zuro::mul_scratch_words(n, n));
        const auto [ntt, rec] = BestNs(
            [&] { (dbl ? zuro::mul_ntt_double : zuro::mul_ntt)(o.r.data(), o.a.data(), n, b, n); },
            [&] { zuro::mul_with_scratch(o.r.data(), o.a.data(), n, b, n, o.s.data()); });
        std::printf("  %s n=%6zu  ntt %11.0f ns  toom/karatsuba %11.0f ns  %s\n",
                    square ? "sqr" : "mul", n, ntt, rec, ntt < rec ? "ntt" : "");
        return ntt < rec;
      },
      3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  std::printf("zuro_kernels: %s\n", bit_array_kernel_level());
  if (what == "all" || what == "karatsuba") {
    const size_t k = TuneKaratsuba(false);
    std::printf("karatsuba: %zu\n", k);
    if (k) zuro::mul_tuning.karatsuba = k;
    std::fflush(stdout);
  }
  if (what == "all" || what == "karatsuba_sqr") {
    const size_t k = TuneKaratsuba(true);
    std::printf("karatsuba_sqr: %zu\n", k);
    if (k) zuro::mul_tuning.karatsuba_sqr = k;
    std::fflush(stdout);
  }
  if (what == "all" || what == "toom3") {
    const size_t m = TuneToom(false, false), s = TuneToom(false, true);
    std::printf("toom3: %zu (products), %zu (squares)\n", m, s);
    if (m) zuro::mul_tuning.toom3 = m;
    if (s) zuro::mul_tuning.toom3_sqr = s;
    std::fflush(stdout);
  }
  if (what == "all" || what == "toom4") {
    const size_t m = TuneToom(true, false), s = TuneToom(true, true);
    std::printf("toom4: %zu (products), %zu (squares)\n", m, s);
    if (m) zuro::mul_tuning.toom4 = m;
    if (s) zuro::mul_tuning.toom4_sqr = s;
    std::fflush(stdout);
  }
  if (what == "all" || what == "toom6") {
    const size_t m = TuneToom(false, false, true), s = TuneToom(false, true, true);
    std::printf("toom6: %zu (products), %zu (squares)\n", m, s);
    if (m) zuro::mul_tuning.toom6 = m;
    if (s) zuro::mul_tuning.toom6_sqr = s;
    std::fflush(stdout);
  }
  if (what == "all" || what == "toom42") {
    const size_t m = TuneToom42();
    std::printf("toom42: %zu\n", m);
    if (m) zuro::mul_tuning.toom42 = m;
    std::fflush(stdout);
  }
  if (what == "all" || what == "toom63") {
    const size_t m = TuneToom63();
    std::printf("toom63: %zu\n", m);
    if (m) zuro::mul_tuning.toom63 = m;
    std::fflush(stdout);
  }
  if (what == "all" || what == "ntt") {
    const size_t m = TuneNtt(false, false), s = TuneNtt(true, false);
    std::printf("ntt: %zu (products), %zu (squares)\n", m, s);
  }
  if ((what == "all" || what == "ntt_double") && zuro::ntt_double_applies(1, 1)) {
    const size_t m = TuneNtt(false, true), s = TuneNtt(true, true);
    std::printf("ntt_double: %zu (products), %zu (squares)\n", m, s);
  }
  return 0;
}
