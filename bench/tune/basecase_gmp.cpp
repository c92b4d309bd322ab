// Times the schoolbook kernels and the whole product against GMP's at each size, one line a size:
// zuro's mul_basecase / sqr_basecase of the kernel table in use against mpn_mul_basecase /
// mpn_sqr_basecase, and zuro's mul (Karatsuba and the rest above the basecase) against mpn_mul /
// mpn_sqr, as ratios zuro / GMP of best-of-runs times, the runs of each pair interleaved.
//   basecase_gmp [from [to [step [bn]]]]   word sizes, 1 .. 150 by default; with bn, the
//                                          products are n x bn (n >= bn), the squares n x n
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
#include "bit_array/natural/natural.h"

// GMP's basecases are exported but declared only in its internal header.
extern "C" {
void __gmpn_mul_basecase(mp_limb_t*, const mp_limb_t*, mp_size_t, const mp_limb_t*, mp_size_t);
void __gmpn_sqr_basecase(mp_limb_t*, const mp_limb_t*, mp_size_t);
}

namespace {

using clock_type = std::chrono::steady_clock;

template <class Op>
size_t Reps(Op op) {
  for (size_t reps = 1;; reps *= 2) {
    const auto t0 = clock_type::now();
    for (size_t i = 0; i < reps; ++i) op();
    if (std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() > 5e5) return reps;
  }
}

// Best-of-runs ratio time(op1) / time(op2), the runs interleaved.
template <class Op1, class Op2>
double Ratio(Op1 op1, Op2 op2, double* ns1) {
  const size_t r1 = Reps(op1), r2 = Reps(op2);
  double b1 = 1e30, b2 = 1e30;
  for (int run = 0; run < 15; ++run) {
    const auto t0 = clock_type::now();
    for (size_t i = 0; i < r1; ++i) op1();
    const auto t1 = clock_type::now();
    for (size_t i = 0; i < r2; ++i) op2();
    const auto t2 = clock_type::now();
    b1 = std::min(b1, std::chrono::duration<double, std::nano>(t1 - t0).count() / double(r1));
    b2 = std::min(b2, std::chrono::duration<double, std::nano>(t2 - t1).count() / double(r2));
  }
  *ns1 = b1;
  return b1 / b2;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t from = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  const size_t to = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 150;
  const size_t step = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
  const size_t fixed_bn = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
  std::printf("zuro_kernels: %s\n", bit_array_kernel_level());
  std::printf("%5s %10s %8s %10s %8s %10s %8s %10s %8s\n", "n", "mulbc ns", "/GMP", "sqrbc ns",
              "/GMP", "mul ns", "/GMP", "sqr ns", "/GMP");
  std::mt19937_64 rng(7);
  for (size_t n = from; n <= to; n += step) {
    const size_t bn = fixed_bn != 0 && fixed_bn < n ? fixed_bn : n;
    std::vector<word_t> a(n), b(bn), r(2 * n);
    for (auto& w : a) w = rng();
    for (auto& w : b) w = rng();
    word_t* rp = r.data();
    const word_t* ap = a.data();
    const word_t* bp = b.data();
    auto* gr = reinterpret_cast<mp_limb_t*>(rp);
    const auto* ga = reinterpret_cast<const mp_limb_t*>(ap);
    const auto* gb = reinterpret_cast<const mp_limb_t*>(bp);
    const mp_size_t gn = mp_size_t(n), gbn = mp_size_t(bn);
    double t[4], q[4];
    q[0] = Ratio([&] { zuro::kernels.mul_basecase(rp, ap, n, bp, bn); },
                 [&] { __gmpn_mul_basecase(gr, ga, gn, gb, gbn); }, &t[0]);
    q[1] = Ratio([&] { zuro::kernels.sqr_basecase(rp, ap, n); },
                 [&] { __gmpn_sqr_basecase(gr, ga, gn); }, &t[1]);
    q[2] =
        Ratio([&] { zuro::mul(rp, ap, n, bp, bn); }, [&] { mpn_mul(gr, ga, gn, gb, gbn); }, &t[2]);
    q[3] = Ratio([&] { zuro::mul(rp, ap, n, ap, n); }, [&] { mpn_sqr(gr, ga, gn); }, &t[3]);
    std::printf("%5zu %10.1f %8.3f %10.1f %8.3f %10.1f %8.3f %10.1f %8.3f\n", n, t[0], q[0], t[1],
                q[1], t[2], q[2], t[3], q[3]);
    std::fflush(stdout);
  }
  return 0;
}
