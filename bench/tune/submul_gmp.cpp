// Times the kernel table's submul_1 against GMP's mpn_submul_1 at each length, one line a length:
// the two run in alternating blocks on the same operands, and the ratio zuro / GMP is that of the
// median block times (the schoolbook division calls submul_1 with one length over and over, so
// each block repeats one length).
//   submul_gmp [from [to [step]]]   word lengths, 1 .. 160 by default
// Pin it to one core (taskset); ZURO_KERNELS picks the level as everywhere.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bit_array.h"
#include "bit_array/kernels/kernels.h"

namespace {

using clock_type = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t from = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  const size_t to = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 160;
  const size_t step = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
  std::printf("zuro_kernels: %s\n", bit_array_kernel_level());
  std::printf("%5s %10s %10s %8s\n", "n", "zuro ns", "GMP ns", "/GMP");
  std::mt19937_64 rng(7);
  for (size_t n = from; n <= to; n += step) {
    std::vector<word_t> a(n), r(n);
    for (auto& w : a) w = rng();
    for (auto& w : r) w = rng();
    const word_t m = rng() | (word_t{1} << 63);
    word_t* rp = r.data();
    const word_t* ap = a.data();
    auto* gr = reinterpret_cast<mp_limb_t*>(rp);
    const auto* ga = reinterpret_cast<const mp_limb_t*>(ap);
    // About 20 us a block.
    const size_t reps = std::max<size_t>(64, 20000 / (n + 8));
    word_t sink = 0;
    std::vector<double> tz, tg;
    for (int run = 0; run < 41; ++run) {
      const auto t0 = clock_type::now();
      for (size_t i = 0; i < reps; ++i) sink += zuro::kernels.submul_1(rp, ap, n, m);
      const auto t1 = clock_type::now();
      for (size_t i = 0; i < reps; ++i) sink += mpn_submul_1(gr, ga, mp_size_t(n), m);
      const auto t2 = clock_type::now();
      tz.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / double(reps));
      tg.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / double(reps));
    }
    const double z = Median(tz), g = Median(tg);
    // The sums feed the output so that no call is dropped.
    std::printf("%5zu %10.2f %10.2f %8.3f%s\n", n, z, g, z / g, sink == 1 ? " " : "");
    std::fflush(stdout);
  }
  return 0;
}
