// The word-vector kernels against GMP's mpn layer on the same words.
#include "bit_array/natural/natural.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bit_array/natural/mul.h"
#include "gmp_support.h"
#include "kernel_levels.h"
#include "mul_tuning_scope.h"

namespace {

using Words = std::vector<word_t>;

static_assert(sizeof(mp_limb_t) == sizeof(word_t), "GMP limbs must be 64-bit words");

const mp_limb_t* M(const Words& w) { return reinterpret_cast<const mp_limb_t*>(w.data()); }
mp_limb_t* M(Words& w) { return reinterpret_cast<mp_limb_t*>(w.data()); }

std::string Hex(const Words& w) {
  std::ostringstream s;
  s << std::hex << "[";
  for (size_t i = w.size(); i-- > 0;) s << w[i] << (i ? " " : "");
  s << "] (top word first)";
  return s.str();
}

// GMP's product of a and b (both nonempty), in a.size() + b.size() words; mpn_mul wants the
// longer operand first.
Words GmpProduct(const Words& a, const Words& b) {
  Words p(a.size() + b.size());
  if (a.size() >= b.size())
    mpn_mul(M(p), M(a), mp_size_t(a.size()), M(b), mp_size_t(b.size()));
  else
    mpn_mul(M(p), M(b), mp_size_t(b.size()), M(a), mp_size_t(a.size()));
  return p;
}

// Words with structure: uniform, all ones, zeros, runs of ones and zeros, values at the edges.
Words RandomWords(std::mt19937_64& rng, size_t n) {
  Words w(n);
  const unsigned style = rng() % 5;
  for (size_t i = 0; i < n; ++i) {
    switch (style) {
      case 0:
        w[i] = rng();
        break;
      case 1:
        w[i] = ~word_t{0} ^ (rng() % 16 == 0 ? word_t{1} << (rng() % 64) : 0);
        break;
      case 2:
        w[i] = rng() % 8 == 0 ? rng() : 0;
        break;
      case 3: {
        const word_t pick[] = {0, ~word_t{0}, word_t{1} << 63, (word_t{1} << 63) - 1, 1};
        w[i] = pick[rng() % 5];
        break;
      }
      default: {  // a run boundary somewhere in the word
        const unsigned k = rng() % 64;
        w[i] = rng() % 2 ? (~word_t{0} << k) : ~(~word_t{0} << k);
        break;
      }
    }
  }
  return w;
}

// Scratch storage with guard words on both sides, filled with a pattern so that a kernel that
// reads scratch it has not written, or writes outside it, shows.
class GuardedScratch {
 public:
  explicit GuardedScratch(size_t n) : n_(n), w_(n + 2 * kGuard, kPattern) {}
  word_t* data() { return w_.data() + kGuard; }
  bool intact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (w_[i] != kPattern || w_[kGuard + n_ + i] != kPattern) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 8;
  static constexpr word_t kPattern = 0xa5a5f00dc0ffee11ull;
  size_t n_;
  Words w_;
};

// Sizes around word-loop edges, the Karatsuba floor and the tuned crossovers of products and
// squares (and their doubles, where the halves sit at them), and a few larger ones.
std::vector<size_t> Sizes() {
  const size_t t = zuro::kKaratsubaThreshold, k = zuro::mul_tuning.karatsuba,
               s = zuro::mul_tuning.karatsuba_sqr, l = zuro::mul_tuning.karatsuba_long;
  return {1,         2,         3,     7,         t - 1, t,         t + 1, 2 * t - 1, 2 * t,
          2 * t + 1, k - 1,     k,     k + 1,     s - 1, s,         s + 1, l - 1,     l,
          l + 1,     2 * k - 1, 2 * k, 2 * k + 1, 2 * s, 4 * t + 3, 150,   333};
}

// The carry chains and single-word products are CPU kernels: every level is checked.
class NaturalLinear : public zt::AtKernelLevel {};
ZT_INSTANTIATE_AT_EVERY_KERNEL_LEVEL(NaturalLinear);

TEST_P(NaturalLinear, AddSubMatchGmpIncludingInPlace) {
  std::mt19937_64 rng(11);
  for (int iter = 0; iter < 400; ++iter) {
    const size_t n = 1 + rng() % 40;
    const Words a = RandomWords(rng, n), b = RandomWords(rng, n);
    Words want(n), got(n);

    word_t wc = mpn_add_n(M(want), M(a), M(b), n);
    word_t gc = zuro::add_n(got.data(), a.data(), b.data(), n);
    ASSERT_EQ(got, want) << "add_n a=" << Hex(a) << " b=" << Hex(b);
    ASSERT_EQ(gc, wc);
    Words in_place = a;
    zuro::add_n(in_place.data(), in_place.data(), b.data(), n);
    ASSERT_EQ(in_place, want);

    wc = mpn_sub_n(M(want), M(a), M(b), n);
    gc = zuro::sub_n(got.data(), a.data(), b.data(), n);
    ASSERT_EQ(got, want) << "sub_n a=" << Hex(a) << " b=" << Hex(b);
    ASSERT_EQ(gc, wc);
    in_place = b;
    zuro::sub_n(in_place.data(), a.data(), in_place.data(), n);
    ASSERT_EQ(in_place, want);

    // The carry-in forms: a + b + 1 and a - b - 1, carries out of either step counted.
    wc = mpn_add_n(M(want), M(a), M(b), n);
    wc += mpn_add_1(M(want), M(want), n, 1);
    gc = zuro::add_nc(got.data(), a.data(), b.data(), n, 1);
    ASSERT_EQ(got, want) << "add_nc a=" << Hex(a) << " b=" << Hex(b);
    ASSERT_EQ(gc, wc);
    wc = mpn_sub_n(M(want), M(a), M(b), n);
    wc += mpn_sub_1(M(want), M(want), n, 1);
    in_place = a;
    gc = zuro::sub_nc(in_place.data(), in_place.data(), b.data(), n, 1);
    ASSERT_EQ(in_place, want) << "sub_nc a=" << Hex(a) << " b=" << Hex(b);
    ASSERT_EQ(gc, wc);

    const word_t w = rng() % 3 == 0 ? ~word_t{0} : rng() % 4;
    wc = mpn_add_1(M(want), M(a), n, w);
    gc = zuro::add_1(got.data(), a.data(), n, w);
    ASSERT_EQ(got, want) << "add_1 w=" << w << " a=" << Hex(a);
    ASSERT_EQ(gc, wc);
    wc = mpn_sub_1(M(want), M(a), n, w);
    in_place = a;
    gc = zuro::sub_1(in_place.data(), in_place.data(), n, w);
    ASSERT_EQ(in_place, want) << "sub_1 w=" << w << " a=" << Hex(a);
    ASSERT_EQ(gc, wc);
  }
}

// The carry chains at every length through two blocks of their unrolled loop and a few longer,
// both carries in, on operands that carry through every word (all ones plus a carry, zero minus a
// borrow) or now and then, into r apart from both sources (guard words either side) and in place
// over either one.
TEST_P(NaturalLinear, CarryChainsMatchGmpAtEveryLength) {
  std::mt19937_64 rng(17);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (size_t n : {127, 128, 129, 255, 256, 257, 600, 1031}) lengths.push_back(n);
  constexpr word_t kGuardWord = 0x6b6b6b6b6b6b6b6bull;
  for (size_t n : lengths) {
    for (int shape = 0; shape < 4; ++shape) {
      Words a = RandomWords(rng, n), b = RandomWords(rng, n);
      if (shape == 1) a.assign(n, ~word_t{0}), b.assign(n, 0);  // a + 0 + 1 carries throughout
      if (shape == 2) a.assign(n, 0), b.assign(n, 0);           // 0 - 0 - 1 borrows throughout
      if (shape == 3)  // sparse, with one long run of ones in a
        for (size_t i = 0; i < n; ++i) a[i] = i % 9 < 6 ? ~word_t{0} : 0, b[i] = i % 13 == 0;
      for (word_t c : {word_t{0}, word_t{1}}) {
        for (bool sub : {false, true}) {
          Words want(n + 1, 0);
          word_t wc = n == 0 ? c
                      : sub  ? mpn_sub_n(M(want), M(a), M(b), n)
                             : mpn_add_n(M(want), M(a), M(b), n);
          if (n != 0 && c != 0)
            wc += sub ? mpn_sub_1(M(want), M(want), n, 1) : mpn_add_1(M(want), M(want), n, 1);
          want.resize(n);
          auto run = [&](word_t* r, const word_t* x, const word_t* y) {
            return sub ? zuro::sub_nc(r, x, y, n, c) : zuro::add_nc(r, x, y, n, c);
          };
          Words guarded(n + 2, kGuardWord);
          ASSERT_EQ(run(guarded.data() + 1, a.data(), b.data()), wc)
              << (sub ? "sub" : "add") << " n=" << n << " c=" << c << " a=" << Hex(a)
              << " b=" << Hex(b);
          ASSERT_EQ(Words(guarded.begin() + 1, guarded.end() - 1), want)
              << (sub ? "sub" : "add") << " n=" << n << " c=" << c << " a=" << Hex(a)
              << " b=" << Hex(b);
          ASSERT_EQ(guarded.front(), kGuardWord);
          ASSERT_EQ(guarded.back(), kGuardWord) << "wrote past r[n-1], n=" << n;
          Words over_a = a, over_b = b;
          ASSERT_EQ(run(over_a.data(), over_a.data(), b.data()), wc) << "r = a, n=" << n;
          ASSERT_EQ(over_a, want) << (sub ? "sub" : "add") << " r = a, n=" << n << " c=" << c;
          ASSERT_EQ(run(over_b.data(), a.data(), over_b.data()), wc) << "r = b, n=" << n;
          ASSERT_EQ(over_b, want) << (sub ? "sub" : "add") << " r = b, n=" << n << " c=" << c;
        }
      }
    }
  }
}

TEST_P(NaturalLinear, SingleWordProductsMatchGmp) {
  std::mt19937_64 rng(12);
  const word_t edge[] = {0, 1, 2, ~word_t{0}, word_t{1} << 63, (word_t{1} << 63) + 1};
  for (int iter = 0; iter < 600; ++iter) {
    const size_t n = 1 + rng() % 40;
    Words a = RandomWords(rng, n), r0 = RandomWords(rng, n);
    // All-ones factors carry out of every word product; a zero or all-ones accumulator borrows or
    // carries through every word of the chain.
    if (iter % 5 == 1) a.assign(n, ~word_t{0});
    if (iter % 5 == 2) r0.assign(n, 0);
    if (iter % 5 == 3) r0.assign(n, ~word_t{0});
    const word_t m = iter % 3 == 0 ? edge[rng() % 6] : rng();
    Words want(n), got(n);

    word_t wc = mpn_mul_1(M(want), M(a), n, m);
    got = a;
    word_t gc = zuro::mul_1(got.data(), got.data(), n, m);
    ASSERT_EQ(got, want) << "mul_1 m=" << m << " a=" << Hex(a);
    ASSERT_EQ(gc, wc);

    want = r0;
    got = r0;
    wc = mpn_addmul_1(M(want), M(a), n, m);
    gc = zuro::addmul_1(got.data(), a.data(), n, m);
    ASSERT_EQ(got, want) << "addmul_1 m=" << m << " a=" << Hex(a) << " r=" << Hex(r0);
    ASSERT_EQ(gc, wc);

    want = r0;
    got = r0;
    wc = mpn_submul_1(M(want), M(a), n, m);
    gc = zuro::submul_1(got.data(), a.data(), n, m);
    ASSERT_EQ(got, want) << "submul_1 m=" << m << " a=" << Hex(a) << " r=" << Hex(r0);
    ASSERT_EQ(gc, wc);
  }
}

// submul_1 enters its unrolled pass at a word set by n, with both pointers moved back: every
// length through three passes and a few long ones, each against GMP on operands that borrow out
// of every word (all-ones a and m, a zero r) or never do, with guard words on both sides of r
// that must stay as they were.
TEST_P(NaturalLinear, SubmulOneMatchesGmpAtEveryEntry) {
  std::mt19937_64 rng(21);
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 50; ++n) lengths.push_back(n);
  for (size_t n : {63, 64, 65, 100, 127, 128, 129, 155, 160}) lengths.push_back(n);
  constexpr size_t kGuard = 17;
  constexpr word_t kGuardWord = 0x5a5a5a5a5a5a5a5aULL;
  const word_t ones = ~word_t{0};
  for (size_t n : lengths) {
    for (int shape = 0; shape < 6; ++shape) {
      Words a = RandomWords(rng, n), r0 = RandomWords(rng, n);
      word_t m = rng();
      if (shape == 1) a.assign(n, ones), m = ones, r0.assign(n, 0);
      if (shape == 2) a.assign(n, ones), m = ones, r0.assign(n, ones);
      if (shape == 3) r0.assign(n, 0), m = 1;
      if (shape == 4) m = 0;
      if (shape == 5) r0.assign(n, ones), m = word_t{1} << 63;
      Words want = r0;
      const word_t wc = mpn_submul_1(M(want), M(a), n, m);
      Words buf(n + 2 * kGuard, kGuardWord);
      std::copy(r0.begin(), r0.end(), buf.begin() + kGuard);
      const word_t gc = zuro::submul_1(buf.data() + kGuard, a.data(), n, m);
      const Words got(buf.begin() + kGuard, buf.begin() + kGuard + n);
      ASSERT_EQ(got, want) << "submul_1 n=" << n << " m=" << m << " a=" << Hex(a)
                           << " r=" << Hex(r0);
      ASSERT_EQ(gc, wc) << "submul_1 borrow, n=" << n << " m=" << m << " a=" << Hex(a)
                        << " r=" << Hex(r0);
      for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(buf[i], kGuardWord) << "submul_1 wrote below r, n=" << n << " word " << i;
        ASSERT_EQ(buf[kGuard + n + i], kGuardWord) << "submul_1 wrote past r, n=" << n;
      }
    }
  }
}

TEST(NaturalLinear, SizeAndCompare) {
  EXPECT_EQ(zuro::normalized_size(nullptr, 0), 0u);
  const Words w = {5, 0, 7, 0, 0};
  EXPECT_EQ(zuro::normalized_size(w.data(), 5), 3u);
  EXPECT_EQ(zuro::normalized_size(w.data(), 2), 1u);
  const Words a = {1, 2, 3}, b = {9, 1, 3}, c = {1, 2, 3};
  EXPECT_EQ(zuro::cmp_n(a.data(), b.data(), 3), 1);
  EXPECT_EQ(zuro::cmp_n(b.data(), a.data(), 3), -1);
  EXPECT_EQ(zuro::cmp_n(a.data(), c.data(), 3), 0);
  EXPECT_EQ(zuro::cmp_n(a.data(), b.data(), 1), -1);
}

// Products of every pair of sizes (both orders) from the edge list, plus the same operand twice.
TEST(NaturalMul, MatchesGmpAcrossKaratsubaThreshold) {
  std::mt19937_64 rng(13);
  for (size_t an : Sizes()) {
    for (size_t bn : Sizes()) {
      const Words a = RandomWords(rng, an), b = RandomWords(rng, bn);
      Words want = GmpProduct(a, b), got(an + bn, 0xdeadbeef);
      zuro::mul(got.data(), a.data(), an, b.data(), bn);
      ASSERT_EQ(got, want) << "an=" << an << " bn=" << bn << "\na=" << Hex(a) << "\nb=" << Hex(b);
    }
    const Words a = RandomWords(rng, an);
    Words want(2 * an), got(2 * an);
    mpn_sqr(M(want), M(a), an);
    zuro::mul(got.data(), a.data(), an, a.data(), an);
    ASSERT_EQ(got, want) << "square, n=" << an << " a=" << Hex(a);
  }
}

// Operands of all ones stress every carry in the Karatsuba sums (a0 + a1 carrying out in both
// factors); random sizes cover odd splits and the slicing of lopsided operands.
TEST(NaturalMul, CarryHeavyAndRandomSizes) {
  std::mt19937_64 rng(14);
  for (int iter = 0; iter < 120; ++iter) {
    const size_t an = 1 + rng() % 700, bn = 1 + rng() % 700;
    Words a = RandomWords(rng, an), b = RandomWords(rng, bn);
    if (iter < 20) {
      a.assign(an, ~word_t{0});
      b.assign(bn, ~word_t{0});
    }
    Words want = GmpProduct(a, b), got(an + bn);
    zuro::mul(got.data(), a.data(), an, b.data(), bn);
    ASSERT_EQ(got, want) << "an=" << an << " bn=" << bn;
  }
}

// The allocation-free product in scratch of exactly the size it reports, guards around it.
TEST(NaturalMul, WithScratchMatchesGmpInReportedScratch) {
  std::mt19937_64 rng(20);
  std::vector<std::pair<size_t, size_t>> shapes;
  for (size_t an : Sizes())
    for (size_t bn : {size_t{1}, zuro::kKaratsubaThreshold, an / 2 + 1, an})
      shapes.push_back({an, bn});
  for (int i = 0; i < 60; ++i) shapes.push_back({1 + rng() % 900, 1 + rng() % 900});
  for (auto [an, bn] : shapes) {
    const Words a = RandomWords(rng, an), b = RandomWords(rng, bn);
    Words want = GmpProduct(a, b), got(an + bn, 0x5a5a);
    GuardedScratch s(zuro::mul_scratch_words(an, bn));
    zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
    ASSERT_EQ(got, want) << "an=" << an << " bn=" << bn << "\na=" << Hex(a) << "\nb=" << Hex(b);
    ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
  }
}

// The products whose kernels differ by level (the basecases' single-word products, the
// transform's butterflies), at every level.
class NaturalMulAtLevel : public zt::AtKernelLevel {};
ZT_INSTANTIATE_AT_EVERY_KERNEL_LEVEL(NaturalMulAtLevel);

// Each shape's product and the square of its first operand against GMP, in reported scratch
// with guards around it.
void ExpectProductsAndSquaresMatchGmp(const std::vector<std::pair<size_t, size_t>>& shapes,
                                      std::mt19937_64& rng, int reps) {
  for (auto [an, bn] : shapes) {
    for (int rep = 0; rep < reps; ++rep) {
      const Words a = RandomWords(rng, an), b = RandomWords(rng, bn);
      Words want(an + bn), got(an + bn, 0x5a5a);
      mpn_mul(M(want), M(a), an, M(b), bn);
      GuardedScratch s(zuro::mul_scratch_words(an, bn));
      zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
      ASSERT_EQ(got, want) << "an=" << an << " bn=" << bn << "\na=" << Hex(a) << "\nb=" << Hex(b);
      ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;

      // The same array as both operands takes the squaring forms.
      Words sq_want(2 * an), sq_got(2 * an, 0x5a5a);
      mpn_sqr(M(sq_want), M(a), an);
      GuardedScratch s2(zuro::mul_scratch_words(an, an));
      zuro::mul_with_scratch(sq_got.data(), a.data(), an, a.data(), an, s2.data());
      ASSERT_EQ(sq_got, sq_want) << "square an=" << an << "\na=" << Hex(a);
      ASSERT_TRUE(s2.intact()) << "scratch overrun, square an=" << an;
    }
  }
}

// Products and squares one below, at and one above the Toom-3 crossover, for balanced shapes and
// for the least unbalanced shape Toom-3 still takes (b's top part one word), in reported scratch.
TEST_P(NaturalMulAtLevel, ToomAndSquaresMatchGmpAroundTheCrossover) {
  std::mt19937_64 rng(22);
  const size_t t = zuro::mul_tuning.toom3;
  std::vector<std::pair<size_t, size_t>> shapes;
  for (size_t n : {t - 1, t, t + 1, 3 * t - 1, 3 * t, 3 * t + 1, 9 * t + 2}) {
    shapes.push_back({n, n});
    shapes.push_back({n, 2 * ((n + 2) / 3) + 1});  // the shortest b Toom-3 takes
    shapes.push_back({n, 2 * ((n + 2) / 3)});      // one shorter: Karatsuba
  }
  ExpectProductsAndSquaresMatchGmp(shapes, rng, 4);
}

// The same about Toom-4's crossovers, in every remainder of the four-way split: balanced, the
// shortest b Toom-4 takes (b's top part one word) and one shorter (Toom-3 or Karatsuba), and
// sizes whose parts (n + 1 words at the inner points) recurse into Toom-4 again.
TEST_P(NaturalMulAtLevel, Toom4AndSquaresMatchGmpAroundTheCrossover) {
  std::mt19937_64 rng(26);
  std::vector<std::pair<size_t, size_t>> shapes;
  for (size_t t : {zuro::mul_tuning.toom4, zuro::mul_tuning.toom4_sqr}) {
    for (size_t n : {t - 1, t, t + 1, t + 2, t + 3, 4 * t - 5, 4 * t - 4, 4 * t - 3}) {
      shapes.push_back({n, n});
      shapes.push_back({n, 3 * ((n + 3) / 4) + 1});
      shapes.push_back({n, 3 * ((n + 3) / 4)});
    }
  }
  ExpectProductsAndSquaresMatchGmp(shapes, rng, 2);
}

// The same about Toom-6's crossovers: balanced in every remainder of the six-way split, the
// shortest b Toom-6 takes (b's top part one word) and one shorter (Toom-4 then).
TEST(NaturalMul, Toom6AndSquaresMatchGmpAroundTheCrossover) {
  std::mt19937_64 rng(29);
  std::vector<std::pair<size_t, size_t>> shapes;
  for (size_t t : {zuro::mul_tuning.toom6, zuro::mul_tuning.toom6_sqr}) {
    for (size_t n : {t - 1, t, t + 1, t + 2, t + 3, t + 4, t + 5}) {
      shapes.push_back({n, n});
      shapes.push_back({n, 5 * ((n + 5) / 6) + 1});
      shapes.push_back({n, 5 * ((n + 5) / 6)});
    }
  }
  ExpectProductsAndSquaresMatchGmp(shapes, rng, 1);
}

// x of an words split in Toom-4's four parts (n = ceil(an / 4) words, the top one hn words) so
// that the points x(-1) and x(-2), whose signs the product combines, are zero, negative or
// positive: 0 random words, 1 x0 = x1 and x2 = x3 (x(-1) = 0, x(-2) < 0), 2 only x1 and x3, all
// ones (both negative), 3 only x0 and x2, all ones (both positive), 4 all ones (every carry of
// every point), 5 x0 = 2 x1 + 4 x3 and x2 = x3 (x(-2) = 0).
Words Toom4Parts(std::mt19937_64& rng, size_t an, int mode) {
  const size_t n = (an + 3) / 4, hn = an - 3 * n;
  Words x = RandomWords(rng, an);
  word_t* x0 = x.data();
  word_t* x1 = x0 + n;
  word_t* x2 = x1 + n;
  word_t* x3 = x2 + n;
  auto set_part = [&](word_t* p, size_t len, word_t v) { std::fill(p, p + len, v); };
  switch (mode) {
    case 1:
      std::copy(x1, x1 + n, x0);
      set_part(x2, n, 0);
      std::copy(x3, x3 + hn, x2);
      break;
    case 2:
    case 3: {
      const bool odd = mode == 2;
      set_part(x0, n, odd ? 0 : ~word_t{0});
      set_part(x1, n, odd ? ~word_t{0} : 0);
      set_part(x2, n, odd ? 0 : ~word_t{0});
      set_part(x3, hn, odd ? ~word_t{0} : 0);
      break;
    }
    case 4:
      set_part(x0, an, ~word_t{0});
      break;
    case 5: {
      x1[n - 1] >>= 3;  // 2 x1 + 4 x3 < B^n
      x3[hn - 1] >>= 3;
      set_part(x2, n, 0);
      std::copy(x3, x3 + hn, x2);
      Words t(n, 0);
      mpn_lshift(M(t), reinterpret_cast<const mp_limb_t*>(x2), mp_size_t(n), 2);
      mpn_lshift(reinterpret_cast<mp_limb_t*>(x0), reinterpret_cast<const mp_limb_t*>(x1),
                 mp_size_t(n), 1);
      mpn_add_n(reinterpret_cast<mp_limb_t*>(x0), reinterpret_cast<const mp_limb_t*>(x0), M(t),
                mp_size_t(n));
      break;
    }
    default:
      break;
  }
  return x;
}

// Toom-4 forced down to the Karatsuba threshold, over Karatsuba and over Toom-3: every remainder
// of the split, b's top part from one word to full, and every combination of the points' signs
// for both factors; squares of each operand.
TEST(NaturalMul, Toom4ForcedDownMatchesGmpAtEveryShapeAndSign) {
  constexpr size_t kNever = ~size_t{0};
  const size_t k = zuro::kKaratsubaThreshold;
  std::mt19937_64 rng(27);
  std::vector<size_t> sizes;
  for (size_t an = k; an < k + 16; ++an) sizes.push_back(an);
  for (size_t an : {size_t{4 * k + 1}, 4 * k + 2, 4 * k + 3, 4 * k + 4, 16 * k - 1, 16 * k + 9})
    sizes.push_back(an);
  for (bool over_toom3 : {false, true}) {
    zuro::MulTuning t = zuro::mul_tuning;
    t.karatsuba = t.karatsuba_long = t.karatsuba_sqr = t.toom4 = t.toom4_sqr = k;
    t.toom3 = t.toom3_sqr = over_toom3 ? k : kNever;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    zt::MulTuningScope scope(t);
    for (size_t an : sizes) {
      const size_t shortest = 3 * ((an + 3) / 4) + 1;
      for (size_t bn : {shortest, shortest + 1, shortest + rng() % (an - shortest + 1), an}) {
        if (bn > an) continue;
        for (int ma = 0; ma < 6; ++ma) {
          for (int mb = 0; mb < 6; ++mb) {
            const Words a = Toom4Parts(rng, an, ma), b = Toom4Parts(rng, bn, mb);
            Words want(an + bn), got(an + bn, 0x5a5a);
            mpn_mul(M(want), M(a), an, M(b), bn);
            GuardedScratch s(zuro::mul_scratch_words(an, bn));
            zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
            ASSERT_EQ(got, want) << "over Toom-3: " << over_toom3 << " an=" << an << " bn=" << bn
                                 << " modes " << ma << "," << mb << "\na=" << Hex(a)
                                 << "\nb=" << Hex(b);
            ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
          }
        }
      }
      for (int ma = 0; ma < 6; ++ma) {
        const Words a = Toom4Parts(rng, an, ma);
        Words want(2 * an), got(2 * an, 0x5a5a);
        mpn_sqr(M(want), M(a), an);
        GuardedScratch s(zuro::mul_scratch_words(an, an));
        zuro::mul_with_scratch(got.data(), a.data(), an, a.data(), an, s.data());
        ASSERT_EQ(got, want) << "over Toom-3: " << over_toom3 << " square an=" << an << " mode "
                             << ma << "\na=" << Hex(a);
        ASSERT_TRUE(s.intact()) << "scratch overrun, square an=" << an;
      }
    }
  }
}

// x of an words in Toom-6's six parts (n = ceil(an / 6) words, the top one hn words) shaped for
// the signs and carries of its ten points: 0 random words, 1 all ones (every carry of every
// point), 2 the odd parts all ones and the even ones zero (x(-t) < 0 at every pair), 3 the even
// parts all ones and the odd ones zero (x(-t) > 0), 4 x0 = x1, x2 = x3, x4 = x5 (x(-1) = 0),
// 5 sparse (a few set bits), 6 long runs of ones and zeros.
Words Toom6Parts(std::mt19937_64& rng, size_t an, int mode) {
  const size_t n = (an + 5) / 6, hn = an - 5 * n;
  Words x = RandomWords(rng, an);
  auto part = [&](size_t i) { return x.data() + i * n; };
  auto part_len = [&](size_t i) { return i == 5 ? hn : n; };
  switch (mode) {
    case 1:
      std::fill(x.begin(), x.end(), ~word_t{0});
      break;
    case 2:
    case 3:
      for (size_t i = 0; i < 6; ++i)
        std::fill(part(i), part(i) + part_len(i), (i % 2 == 1) == (mode == 2) ? ~word_t{0} : 0);
      break;
    case 4:
      std::copy(part(1), part(1) + n, part(0));
      std::copy(part(3), part(3) + n, part(2));
      std::fill(part(4), part(4) + n, 0);
      std::copy(part(5), part(5) + hn, part(4));
      break;
    case 5:
      std::fill(x.begin(), x.end(), 0);
      for (int i = 0; i < 4; ++i) x[rng() % an] |= word_t{1} << (rng() % 64);
      break;
    case 6: {
      std::fill(x.begin(), x.end(), 0);
      size_t bit = 0;
      bool ones = rng() % 2 == 1;
      while (bit < 64 * an) {
        const size_t run = 1 + rng() % (64 * n);
        for (size_t j = bit; j < std::min(bit + run, 64 * an); ++j)
          if (ones) x[j / 64] |= word_t{1} << (j % 64);
        bit += run;
        ones = !ones;
      }
      break;
    }
    default:
      break;
  }
  return x;
}

// Toom-6 forced down, over Toom-4 and over Toom-3 and Karatsuba: every remainder of the six-way
// split, b's top part from one word to full, each shape of parts for both factors, and sizes
// whose parts recurse into Toom-6 again; squares of each operand.
TEST(NaturalMul, Toom6ForcedDownMatchesGmpAtEveryShapeAndSign) {
  constexpr size_t kNever = ~size_t{0};
  constexpr size_t k = 64;
  std::mt19937_64 rng(28);
  std::vector<size_t> sizes;
  for (size_t an = k; an < k + 12; ++an) sizes.push_back(an);
  for (size_t an : {size_t{6 * k + 1}, 6 * k + 6, 6 * k + 11}) sizes.push_back(an);
  for (bool over_toom4 : {false, true}) {
    zuro::MulTuning t = zuro::mul_tuning;
    t.toom6 = t.toom6_sqr = k;
    t.karatsuba = t.karatsuba_long = zuro::kKaratsubaThreshold;
    t.toom4 = t.toom4_sqr = over_toom4 ? zuro::kKaratsubaThreshold : kNever;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    zt::MulTuningScope scope(t);
    for (size_t an : sizes) {
      const size_t shortest = 5 * ((an + 5) / 6) + 1;
      const int modes = an > 2 * k ? 3 : 7;  // the big sizes for the recursion, fewer shapes
      for (size_t bn : {shortest, shortest + 1, shortest + rng() % (an - shortest + 1), an}) {
        if (bn > an) continue;
        for (int ma = 0; ma < modes; ++ma) {
          for (int mb = 0; mb < modes; ++mb) {
            const Words a = Toom6Parts(rng, an, ma), b = Toom6Parts(rng, bn, mb);
            Words want(an + bn), got(an + bn, 0x5a5a);
            mpn_mul(M(want), M(a), an, M(b), bn);
            GuardedScratch s(zuro::mul_scratch_words(an, bn));
            zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
            ASSERT_EQ(got, want) << "over Toom-4: " << over_toom4 << " an=" << an << " bn=" << bn
                                 << " modes " << ma << "," << mb << "\na=" << Hex(a)
                                 << "\nb=" << Hex(b) << "\ngot=" << Hex(got)
                                 << "\nwant=" << Hex(want);
            ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
          }
        }
      }
      for (int ma = 0; ma < 7; ++ma) {
        const Words a = Toom6Parts(rng, an, ma);
        Words want(2 * an), got(2 * an, 0x5a5a);
        mpn_sqr(M(want), M(a), an);
        GuardedScratch s(zuro::mul_scratch_words(an, an));
        zuro::mul_with_scratch(got.data(), a.data(), an, a.data(), an, s.data());
        ASSERT_EQ(got, want) << "over Toom-4: " << over_toom4 << " square an=" << an << " mode "
                             << ma << "\na=" << Hex(a);
        ASSERT_TRUE(s.intact()) << "scratch overrun, square an=" << an;
      }
    }
  }
}

// b of bn words for Toom-4:2's two parts (k = ceil(bn / 2) words, the top one bn - k): 0 random,
// 1 b0 = b1 (b(-1) = 0), 2 b0 below b1 (b(-1) < 0), 3 all ones.
Words Toom42Parts(std::mt19937_64& rng, size_t bn, int mode) {
  const size_t k = (bn + 1) / 2, hn = bn - k;
  Words b = RandomWords(rng, bn);
  switch (mode) {
    case 1:
      std::fill(b.begin(), b.begin() + k, 0);
      std::copy(b.begin() + k, b.end(), b.begin());
      break;
    case 2:
      std::fill(b.begin() + hn, b.begin() + k, 0);
      for (size_t i = 0; i < hn; ++i) b[i] = b[k + i] >> 1;
      b[bn - 1] |= word_t{1} << 63;
      break;
    case 3:
      std::fill(b.begin(), b.end(), ~word_t{0});
      break;
    default:
      break;
  }
  return b;
}

// Toom-4:2 forced down to the Karatsuba threshold, over Karatsuba and over Toom-3 and Toom-4: a
// from just over 1.5 times b's length to twice it, b of either parity, and slices of twice b's
// length whose last slice is shorter than b, as long, or between b and twice b; b(-1) zero,
// negative and positive.
TEST(NaturalMul, Toom42ForcedDownMatchesGmpAtEveryShape) {
  constexpr size_t kNever = ~size_t{0};
  const size_t k = zuro::kKaratsubaThreshold;
  std::mt19937_64 rng(28);
  for (bool over_toom : {false, true}) {
    zuro::MulTuning t = zuro::mul_tuning;
    t.karatsuba = t.karatsuba_long = t.toom42 = k;
    t.toom63 = kNever;
    t.toom3 = t.toom3_sqr = t.toom4 = t.toom4_sqr = over_toom ? k : kNever;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    zt::MulTuningScope scope(t);
    for (size_t bn : {k, k + 1, k + 2, k + 3, 2 * k + 1, 3 * k + 2, 4 * k + 3}) {
      std::vector<size_t> ans;
      for (size_t an = 3 * ((bn + 1) / 2) + 1; an <= 2 * bn; an += bn < 40 ? 1 : 7)
        ans.push_back(an);
      ans.push_back(2 * bn);
      for (size_t slices : {size_t{1}, size_t{2}})
        for (size_t last : {size_t{1}, bn - 1, bn, bn + 1, 2 * bn - 1, 2 * bn})
          ans.push_back(2 * bn * slices + last);
      for (size_t an : ans) {
        for (int mode = 0; mode < 4; ++mode) {
          Words a = RandomWords(rng, an);
          if (mode == 3) a.assign(an, ~word_t{0});
          const Words b = Toom42Parts(rng, bn, mode);
          Words want(an + bn), got(an + bn, 0x5a5a);
          mpn_mul(M(want), M(a), an, M(b), bn);
          GuardedScratch s(zuro::mul_scratch_words(an, bn));
          zuro::mul_with_scratch(got.data(), b.data(), bn, a.data(), an, s.data());
          ASSERT_EQ(got, want) << "over Toom: " << over_toom << " an=" << an << " bn=" << bn
                               << " mode " << mode << "\na=" << Hex(a) << "\nb=" << Hex(b);
          ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
        }
      }
    }
  }
}

// x of n words in parts of k words (the top one shorter) for Toom-6:3: 0 random, 1 all ones,
// 2 the odd parts all ones and the even ones zero (x(-t) < 0 at every t), 3 the reverse, 4 a few
// scattered bits, 5 each odd part a copy of the part below and a lone even top part zero
// (x(-1) = 0 where the top part is whole).
Words ToomPartsOf(std::mt19937_64& rng, size_t n, size_t k, int mode) {
  Words x = RandomWords(rng, n);
  for (size_t i = 0; i < n; ++i) {
    const bool odd = (i / k) % 2 == 1;
    if (mode == 1) x[i] = ~word_t{0};
    if (mode == 2 || mode == 3) x[i] = odd == (mode == 2) ? ~word_t{0} : 0;
    if (mode == 4) x[i] = 0;
    if (mode == 5 && odd) x[i] = x[i - k];
  }
  if (mode == 5 && (n - 1) / k % 2 == 0)  // a lone even top part: zero it, its partner is missing
    std::fill(x.begin() + (n - 1) / k * k, x.end(), 0);
  if (mode == 4)
    for (int i = 0; i < 3; ++i) x[rng() % n] |= word_t{1} << (rng() % 64);
  if (mode == 4) x[n - 1] |= 1;
  return x;
}

// Toom-6:3 forced down to the Karatsuba threshold, over Karatsuba and over Toom-3 and Toom-4:
// every a from just over five parts to six for b of each remainder mod 3 (and 157 words, the
// 10^4-bit case, whose parts recurse into Karatsuba at 54 words), the slices of six parts with
// a last slice shorter than b, as long, or up to a full slice, both argument orders, and b
// sharing a's storage; each sign of both factors' points.
TEST(NaturalMul, Toom63ForcedDownMatchesGmpAtEveryShapeAndSign) {
  constexpr size_t kNever = ~size_t{0};
  const size_t floor = zuro::kKaratsubaThreshold;
  std::mt19937_64 rng(63);
  for (bool over_toom : {false, true}) {
    zuro::MulTuning t = zuro::mul_tuning;
    t.karatsuba = t.karatsuba_long = t.toom63 = floor;
    t.toom42 = kNever;
    t.toom3 = t.toom3_sqr = t.toom4 = t.toom4_sqr = over_toom ? floor : kNever;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    zt::MulTuningScope scope(t);
    for (size_t bn : {floor, floor + 1, floor + 2, 3 * floor + 4, size_t{157}}) {
      const size_t k = (bn + 2) / 3;
      std::vector<size_t> ans;
      for (size_t an = 5 * k + 1; an <= 6 * k; an += bn < 40 ? 1 : 5) ans.push_back(an);
      ans.push_back(6 * k);
      for (size_t slices : {size_t{1}, size_t{2}})
        for (size_t last : {size_t{1}, bn - 1, bn, bn + 1, 5 * k + 1, 6 * k - 1, 6 * k})
          ans.push_back(6 * k * slices + last);
      for (size_t an : ans) {
        for (int mode = 0; mode < 6; ++mode) {
          const Words a = ToomPartsOf(rng, an, k, mode);
          const Words b = ToomPartsOf(rng, bn, k, (mode + 1 + an) % 6);
          Words want(an + bn), got(an + bn, 0x5a5a);
          mpn_mul(M(want), M(a), an, M(b), bn);
          GuardedScratch s(zuro::mul_scratch_words(an, bn));
          if (mode % 2)
            zuro::mul_with_scratch(got.data(), b.data(), bn, a.data(), an, s.data());
          else
            zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
          ASSERT_EQ(got, want) << "over Toom: " << over_toom << " an=" << an << " bn=" << bn
                               << " mode " << mode << "\na=" << Hex(a) << "\nb=" << Hex(b)
                               << "\ngot=" << Hex(got) << "\nwant=" << Hex(want);
          ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
        }
        // b the first bn words of a's own storage.
        const Words a = ToomPartsOf(rng, an, k, 0);
        Words want(an + bn), got(an + bn, 0x5a5a);
        mpn_mul(M(want), M(a), an, M(a), bn);
        zuro::mul(got.data(), a.data(), an, a.data(), bn);
        ASSERT_EQ(got, want) << "shared storage an=" << an << " bn=" << bn << "\na=" << Hex(a);
      }
    }
  }
  // As tuned, through mul(): b of 10^4 bits against many slices of 318 words sharing b's
  // points, the last slice from empty to full.
  const size_t bn = 157, k = 53;
  for (size_t last : {size_t{0}, size_t{1}, bn - 1, bn, bn + 1, 6 * k - 1}) {
    const size_t an = 25 * 6 * k + last;
    for (int mode : {0, 1, 2, 4}) {
      const Words a = ToomPartsOf(rng, an, k, mode), b = ToomPartsOf(rng, bn, k, (mode + 1) % 6);
      Words want(an + bn), got(an + bn, 0x5a5a);
      mpn_mul(M(want), M(a), an, M(b), bn);
      zuro::mul(got.data(), a.data(), an, b.data(), bn);
      ASSERT_EQ(got, want) << "as tuned, an=" << an << " mode " << mode << "\nb=" << Hex(b);
    }
  }
}

// Toom-3 forced down to the Karatsuba threshold (so over itself where its parts reach it) and as
// tuned (over Karatsuba): every remainder of the three-way split (and 157 to 159 words, the
// 10^4-bit squares and their neighbours), b
// from the shortest Toom-3 takes to a's length, squares of each a; operands of all-ones parts,
// alternating all-ones and zero parts (a(-1) of either sign), sparse bits and a(-1) = 0, where
// the interpolation's steps borrow or carry across whole coefficients.
TEST(NaturalMul, Toom3ForcedDownMatchesGmpAtEveryShape) {
  constexpr size_t kNever = ~size_t{0};
  const size_t floor = zuro::kKaratsubaThreshold;
  std::mt19937_64 rng(33);
  for (bool forced : {true, false}) {
    zuro::MulTuning t = zuro::mul_tuning;
    if (forced) t.karatsuba = t.karatsuba_long = t.karatsuba_sqr = t.toom3 = t.toom3_sqr = floor;
    t.toom4 = t.toom4_sqr = t.toom6 = t.toom6_sqr = t.toom42 = t.toom63 = kNever;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    zt::MulTuningScope scope(t);
    std::vector<size_t> sizes;
    for (size_t an = floor; an < floor + 6; ++an) sizes.push_back(an);
    for (size_t an : {size_t{3 * floor + 1}, size_t{157}, size_t{158}, size_t{159}})
      sizes.push_back(an);
    for (size_t an : sizes) {
      const size_t k = (an + 2) / 3;
      for (size_t bn : {2 * k + 1, 2 * k + 2, an - 1, an}) {
        if (bn > an || bn < floor) continue;
        for (int mode = 0; mode < 6; ++mode) {
          const Words a = ToomPartsOf(rng, an, k, mode);
          const Words b = ToomPartsOf(rng, bn, k, (mode + 1 + bn) % 6);
          Words want(an + bn), got(an + bn, 0x5a5a);
          mpn_mul(M(want), M(a), an, M(b), bn);
          GuardedScratch s(zuro::mul_scratch_words(an, bn));
          zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
          ASSERT_EQ(got, want) << "forced: " << forced << " an=" << an << " bn=" << bn << " modes "
                               << mode << "," << (mode + 1 + bn) % 6 << "\na=" << Hex(a)
                               << "\nb=" << Hex(b);
          ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
        }
      }
      for (int mode = 0; mode < 6; ++mode) {
        const Words a = ToomPartsOf(rng, an, k, mode);
        Words want(2 * an), got(2 * an, 0x5a5a);
        mpn_sqr(M(want), M(a), an);
        GuardedScratch s(zuro::mul_scratch_words(an, an));
        zuro::mul_with_scratch(got.data(), a.data(), an, a.data(), an, s.data());
        ASSERT_EQ(got, want) << "forced: " << forced << " square an=" << an << " mode " << mode
                             << "\na=" << Hex(a);
        ASSERT_TRUE(s.intact()) << "scratch overrun, square an=" << an;
      }
    }
  }
}

// Operands of n words that stress carries differently: GMP's mpz_rrandomb shape (long runs of
// ones and zeros), all ones, 2^k + 1 and 2^k - 1 with k the top bit, and uniform words.
std::vector<Words> StressOperands(size_t n, gmp_randstate_t state, std::mt19937_64& rng) {
  std::vector<Words> out;
  zt::Mpz z;
  mpz_rrandomb(z.v, state, mp_bitcnt_t(64 * n));
  Words r(n, 0);
  size_t count = 0;
  mpz_export(r.data(), &count, -1, sizeof(word_t), 0, 0, z.v);
  out.push_back(r);
  out.push_back(Words(n, ~word_t{0}));
  Words plus(n, 0), minus(n, ~word_t{0});
  plus[0] = 1;
  plus[n - 1] |= word_t{1} << 63;
  minus[n - 1] = (word_t{1} << 63) - 1;
  out.push_back(plus);
  out.push_back(minus);
  Words u(n);
  for (auto& w : u) w = rng();
  out.push_back(u);
  return out;
}

// Through mul(), which picks among every algorithm: one below, at and one above each crossover,
// for products, squares and a product with an operand a third as long.
TEST_P(NaturalMulAtLevel, ProductsMatchGmpAroundEveryCrossover) {
  std::mt19937_64 rng(25);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 25);
  const zuro::MulTuning& t = zuro::mul_tuning;
  for (size_t threshold : {zuro::kKaratsubaThreshold, t.karatsuba, t.karatsuba_sqr,
                           t.karatsuba_long, t.toom3, t.toom3_sqr, t.toom4, t.toom4_sqr, t.toom42,
                           t.toom63, t.ntt, t.ntt_sqr, t.ntt_double, t.ntt_double_sqr}) {
    for (size_t n : {threshold - 1, threshold, threshold + 1}) {
      const std::vector<Words> ops = StressOperands(n, state, rng);
      for (size_t i = 0; i < ops.size(); ++i) {
        const Words& a = ops[i];
        const Words& b = ops[(i + 1) % ops.size()];
        Words want(2 * n), got(2 * n, 0x5a5a);
        mpn_mul_n(M(want), M(a), M(b), n);
        zuro::mul(got.data(), a.data(), n, b.data(), n);
        ASSERT_EQ(got, want) << "n=" << n << "\na=" << Hex(a) << "\nb=" << Hex(b);

        mpn_sqr(M(want), M(a), n);
        zuro::mul(got.data(), a.data(), n, a.data(), n);
        ASSERT_EQ(got, want) << "square n=" << n << "\na=" << Hex(a);

        const size_t bn = n / 3 + 1;
        Words want3(n + bn), got3(n + bn, 0x5a5a);
        mpn_mul(M(want3), M(a), n, M(b), bn);
        zuro::mul(got3.data(), a.data(), n, b.data(), bn);
        ASSERT_EQ(got3, want3) << "an=" << n << " bn=" << bn << "\na=" << Hex(a);

        // Twice as long as b: Toom-4:2's shape, and its slices with a longer still.
        for (size_t times : {size_t{2}, size_t{5}}) {
          Words along;
          for (size_t j = 0; j < times; ++j)
            along.insert(along.end(), ops[(i + j) % ops.size()].begin(),
                         ops[(i + j) % ops.size()].end());
          const size_t an = times * n - 1;
          Words want2(an + n), got2(an + n, 0x5a5a);
          mpn_mul(M(want2), M(along), an, M(b), n);
          zuro::mul(got2.data(), along.data(), an, b.data(), n);
          ASSERT_EQ(got2, want2) << "an=" << an << " bn=" << n << "\na=" << Hex(along)
                                 << "\nb=" << Hex(b);
        }
      }
    }
  }
  gmp_randclear(state);
}

// Karatsuba at the top of every shape it takes, bn from just over half of an to an (the high
// parts then range from one word to m, so z2 runs from m words to 2m), over the basecase below
// and over itself, on operands whose combined sums carry into 2m and 3m or borrow from 3m.
TEST(NaturalMul, KaratsubaForcedAtEveryShapeMatchesGmp) {
  constexpr size_t kNever = ~size_t{0};
  std::mt19937_64 rng(31);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 31);
  for (size_t floor : {zuro::mul_tuning.karatsuba, zuro::kKaratsubaThreshold}) {
    zuro::MulTuning t = zuro::mul_tuning;
    t.karatsuba = t.karatsuba_long = t.karatsuba_sqr = floor;
    t.toom3 = t.toom3_sqr = t.toom4 = t.toom4_sqr = t.toom6 = t.toom6_sqr = t.toom42 = kNever;
    t.toom63 = kNever;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    zt::MulTuningScope scope(t);
    for (size_t an = floor; an <= 4 * floor + 3; an += an < floor + 24 ? 1 : 5) {
      std::vector<Words> ops = StressOperands(an, state, rng);
      Words sparse(an, 0);
      sparse[rng() % an] = word_t{1} << (rng() % 64);
      sparse[an - 1] |= 1;
      ops.push_back(sparse);
      // High halves of zero words (as Toom's evaluated points bring them): z2 is zero, and the
      // middle sum borrows from 3m about one time in three while the carry into 2m repays it.
      const size_t m = (an + 1) / 2;
      for (int copy = 0; copy < 2; ++copy) {
        Words low = RandomWords(rng, m);
        low.resize(an, 0);
        ops.push_back(low);
      }
      for (size_t bn = m + 1; bn <= an; bn += bn + 1 < an && an > floor + 24 ? 3 : 1) {
        for (size_t i = 0; i < ops.size(); ++i) {
          const Words& a = ops[i];
          const Words b(ops[(i + 1) % ops.size()].begin(), ops[(i + 1) % ops.size()].begin() + bn);
          Words want(an + bn), got(an + bn, 0x5a5a);
          mpn_mul(M(want), M(a), an, M(b), bn);
          GuardedScratch s(zuro::mul_scratch_words(an, bn));
          zuro::mul_with_scratch(got.data(), a.data(), an, b.data(), bn, s.data());
          ASSERT_EQ(got, want) << "floor " << floor << " an=" << an << " bn=" << bn
                               << "\na=" << Hex(a) << "\nb=" << Hex(b);
          ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " bn=" << bn;
        }
      }
      for (const Words& a : ops) {
        Words want(2 * an), got(2 * an, 0x5a5a);
        mpn_sqr(M(want), M(a), an);
        GuardedScratch s(zuro::mul_scratch_words(an, an));
        zuro::mul_with_scratch(got.data(), a.data(), an, a.data(), an, s.data());
        ASSERT_EQ(got, want) << "floor " << floor << " square n=" << an << "\na=" << Hex(a);
        ASSERT_TRUE(s.intact()) << "scratch overrun, square n=" << an;
      }
    }
  }
  gmp_randclear(state);
}

// The schoolbook square at every small size, on the word patterns that stress its doubling carry.
TEST_P(NaturalMulAtLevel, BasecaseSquareMatchesGmp) {
  std::mt19937_64 rng(23);
  for (size_t n = 1; n < zuro::kKaratsubaThreshold + 3; ++n) {
    for (int rep = 0; rep < 10; ++rep) {
      const Words a = RandomWords(rng, n);
      Words want(2 * n), got(2 * n, 0x5a5a);
      mpn_sqr(M(want), M(a), n);
      zuro::sqr_basecase(got.data(), a.data(), n);
      ASSERT_EQ(got, want) << "n=" << n << " a=" << Hex(a);
    }
  }
}

// The schoolbook product (an >= bn) and square called directly against GMP, with a guard word
// past the result that must stay put.
constexpr word_t kGuardWord = 0x5a5a5a5a5a5a5a5aULL;

::testing::AssertionResult BasecaseProductMatchesGmp(const Words& a, const Words& b) {
  const size_t an = a.size(), bn = b.size();
  Words want(an + bn), got(an + bn + 1, kGuardWord);
  mpn_mul(M(want), M(a), an, M(b), bn);
  zuro::mul_basecase(got.data(), a.data(), an, b.data(), bn);
  if (got.back() != kGuardWord)
    return ::testing::AssertionFailure() << "overrun an=" << an << " bn=" << bn;
  got.pop_back();
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "an=" << an << " bn=" << bn << "\na=" << Hex(a) << "\nb=" << Hex(b) << "\ngot "
         << Hex(got) << "\nwant " << Hex(want);
}

::testing::AssertionResult BasecaseSquareMatchesGmp(const Words& a) {
  const size_t n = a.size();
  Words want(2 * n), got(2 * n + 1, kGuardWord);
  mpn_sqr(M(want), M(a), n);
  zuro::sqr_basecase(got.data(), a.data(), n);
  if (got.back() != kGuardWord) return ::testing::AssertionFailure() << "overrun square n=" << n;
  got.pop_back();
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "square n=" << n << "\na=" << Hex(a) << "\ngot " << Hex(got) << "\nwant " << Hex(want);
}

// Words each all zeros, all ones or random: runs of carries that start and stop anywhere, which
// the products' kernels that keep rows of r in registers pass between their rows.
Words MixedWords(std::mt19937_64& rng, size_t n) {
  Words w(n);
  for (auto& x : w) {
    const word_t pick = rng() % 3;
    x = pick == 0 ? 0 : pick == 1 ? ~word_t{0} : rng();
  }
  return w;
}

// The schoolbook product and square at every length up to 100 words (past the crossovers, so
// every entry into the kernels' unrolled passes is taken at several row lengths), on the stress
// shapes, each a against each b, for square and unbalanced operands.
TEST_P(NaturalMulAtLevel, BasecasesMatchGmpOnStressOperands) {
  std::mt19937_64 rng(26);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 26);
  for (size_t an = 1; an <= 100; ++an) {
    const std::vector<Words> as = StressOperands(an, state, rng);
    for (size_t bn : {size_t{1}, size_t{2}, (an + 1) / 2, an - an / 8, an}) {
      if (bn > an) continue;
      const std::vector<Words> bs = StressOperands(bn, state, rng);
      for (const Words& a : as)
        for (const Words& b : bs) ASSERT_TRUE(BasecaseProductMatchesGmp(a, b));
      for (int rep = 0; rep < 8; ++rep)
        ASSERT_TRUE(BasecaseProductMatchesGmp(MixedWords(rng, an), MixedWords(rng, bn)));
    }
    for (const Words& a : as) ASSERT_TRUE(BasecaseSquareMatchesGmp(a));
  }
  gmp_randclear(state);
}

// The square's kernel past the schoolbook range too, at random longer lengths (every phase of
// the triangle's eight-row steps, and passes of the rows and the diagonal far from their entry).
TEST_P(NaturalMulAtLevel, BasecaseSquareMatchesGmpAtLongerLengths) {
  std::mt19937_64 rng(29);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 29);
  for (int rep = 0; rep < 24; ++rep) {
    const size_t n = 101 + rng() % 300;
    for (const Words& a : StressOperands(n, state, rng)) ASSERT_TRUE(BasecaseSquareMatchesGmp(a));
  }
  gmp_randclear(state);
}

// Every shape up to 33 x 33 words, where some levels unroll the rows for each length of a (and
// of a square's operand): every pair of stress operands.
TEST_P(NaturalMulAtLevel, SmallBasecasesMatchGmpAtEveryShape) {
  std::mt19937_64 rng(27);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 27);
  for (size_t an = 1; an <= 33; ++an) {
    const std::vector<Words> as = StressOperands(an, state, rng);
    for (size_t bn = 1; bn <= an; ++bn) {
      const std::vector<Words> bs = StressOperands(bn, state, rng);
      for (const Words& a : as)
        for (const Words& b : bs) ASSERT_TRUE(BasecaseProductMatchesGmp(a, b));
    }
    for (const Words& a : as) ASSERT_TRUE(BasecaseSquareMatchesGmp(a));
  }
  gmp_randclear(state);
}

// Every shape from 34 to 80 words of a, where a short b (from 16 words) is run as b * a with
// rows of b's fixed length and a longer one by rows of a's length: each stress operand of a
// against another shape of b, so that every form meets the long runs, all-ones and sparse words.
TEST_P(NaturalMulAtLevel, BasecaseProductsMatchGmpAtEveryShapeTo80Words) {
  std::mt19937_64 rng(30);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 30);
  for (size_t an = 34; an <= 80; ++an) {
    const std::vector<Words> as = StressOperands(an, state, rng);
    for (size_t bn = 1; bn <= an; ++bn) {
      const std::vector<Words> bs = StressOperands(bn, state, rng);
      for (size_t i = 0; i < as.size(); ++i)
        ASSERT_TRUE(BasecaseProductMatchesGmp(as[i], bs[(i + bn) % bs.size()]));
    }
  }
  gmp_randclear(state);
}

// The transform against GMP on small and odd shapes (transform lengths 2 .. 2^15), squares by
// the same pointer, and all-ones operands, whose coefficients come nearest the primes' product.
// Shapes past a power of two cut coefficients wider than a word: an operand of one to three words
// then goes wholly through the cutting that checks for its end, longer ones only at their top.
// Lengths 2^12 .. 2^15 split blocks beyond the first-level cache once to four times.
TEST_P(NaturalMulAtLevel, TransformMatchesGmp) {
  std::mt19937_64 rng(24);
  std::vector<std::pair<size_t, size_t>> shapes = {
      {1, 1},       {2, 1},       {2, 2},       {3, 2},       {5, 5},         {17, 16},
      {64, 1},      {1000, 3},    {2047, 2048}, {2, 2049},    {2049, 3},      {3, 2100},
      {1100, 1500}, {1433, 1433}, {5000, 4000}, {4097, 4096}, {17000, 17000}, {20000, 12000}};
  for (int i = 0; i < 40; ++i) shapes.push_back({1 + rng() % 1500, 1 + rng() % 1500});
  for (auto [an, bn] : shapes) {
    for (int style = 0; style < 3; ++style) {
      Words a = RandomWords(rng, an), b = RandomWords(rng, bn);
      if (style == 1) {
        a.assign(an, ~word_t{0});
        b.assign(bn, ~word_t{0});
      }
      Words want = GmpProduct(a, b), got(an + bn, 0x5a5a);
      zuro::mul_ntt(got.data(), a.data(), an, b.data(), bn);
      ASSERT_EQ(got, want) << "an=" << an << " bn=" << bn << "\na=" << Hex(a) << "\nb=" << Hex(b);
      if (style == 2) {
        Words sq_want(2 * an), sq_got(2 * an, 0x5a5a);
        mpn_sqr(M(sq_want), M(a), an);
        zuro::mul_ntt(sq_got.data(), a.data(), an, a.data(), an);
        ASSERT_EQ(sq_got, sq_want) << "square an=" << an << "\na=" << Hex(a);
      }
    }
  }
}

// Every transform length from 4 to 3 2^13, both classes (powers of two and three times one, with
// its radix-3 pass): the longest balanced operands whose widest coefficients still fit the length
// (which must take it; all-ones there comes nearest the primes' product) and one word more, the
// product of len whole-word coefficients and one more (wide coefficients on a shorter length or
// this one), and a short operand by a long one; each on random, all-ones, sparse and long-run
// operands, and as a square where balanced.
TEST_P(NaturalMulAtLevel, TransformMatchesGmpAtEveryLengthClass) {
  std::mt19937_64 rng(29);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 29);
  std::vector<size_t> lengths;
  for (size_t m = 4; m <= (size_t{1} << 14); m *= 2) lengths.insert(lengths.end(), {m, 3 * m / 2});
  for (size_t len : lengths) {
    unsigned log_len = 0;  // ceil(log2 len)
    while ((size_t{1} << log_len) < len) ++log_len;
    // Coefficients of up to (186 - ceil(log2 len)) / 2 bits fit this length.
    const size_t widest = (186 - log_len) / 2 * len / 128;
    ASSERT_EQ(zuro::ntt_storage_words(widest, widest, false), 6 * len) << "len=" << len;
    const std::vector<std::pair<size_t, size_t>> shapes = {{widest, widest},
                                                           {widest + 1, widest},
                                                           {len / 2, len - len / 2 + 1},
                                                           {len / 2 + 1, len - len / 2 + 1},
                                                           {len - 2, 3}};
    for (auto [an, bn] : shapes) {
      const std::vector<Words> as = StressOperands(an, state, rng);
      const std::vector<Words> bs = StressOperands(bn, state, rng);
      for (size_t i = 0; i < as.size(); ++i) {
        const Words& a = as[i];
        const Words& b = bs[(i + 1) % bs.size()];
        Words want = GmpProduct(a, b), got(an + bn, 0x5a5a);
        zuro::mul_ntt(got.data(), a.data(), an, b.data(), bn);
        ASSERT_EQ(got, want) << "len=" << len << " an=" << an << " bn=" << bn << "\na=" << Hex(a)
                             << "\nb=" << Hex(b);
        if (an == bn) {
          mpn_sqr(M(want), M(a), an);
          zuro::mul_ntt(got.data(), a.data(), an, a.data(), an);
          ASSERT_EQ(got, want) << "square len=" << len << " an=" << an << "\na=" << Hex(a);
        }
      }
    }
  }
  gmp_randclear(state);
}

// Where a long product differs from GMP's: the sizes, the first word that differs with both
// values, and the operands themselves while they are short enough to read.
std::string ProductMismatch(const Words& a, const Words& b, const Words& got, const Words& want) {
  std::ostringstream out;
  out << "an=" << a.size() << " bn=" << b.size();
  const size_t i = size_t(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
  if (i < got.size())
    out << " first difference at word " << i << ": got " << got[i] << " want " << want[i];
  if (a.size() + b.size() <= 64)
    out << "\na=" << Hex(a) << "\nb=" << Hex(b) << "\ngot=" << Hex(got) << "\nwant=" << Hex(want);
  return out.str();
}

// The double-precision transform against GMP at every length from 16 to 5 2^14 points, all three
// classes (powers of two, three and five times one with the radix-3 and radix-5 passes, whose
// twists come from blocks of about sqrt(m) points, two to 128 of them here; radix 5 from
// 5 kNttDoubleRadix5From points, tuning.h, below which those products take radix 3), 5 2^15 and
// 2^17 (blocks split past the cache two and three times): the product that fills the length
// exactly, one coefficient more (the next length), a short operand by a long one, and balanced
// squares on both sides of the length; each on random, all-ones (the largest coefficients), sparse
// and long-run operands, and each within the storage bound of mul.h.  Levels without the transform
// skip.
TEST_P(NaturalMulAtLevel, DoubleTransformMatchesGmpAtEveryLength) {
  if (!zuro::ntt_double_applies(1, 1)) GTEST_SKIP() << "no double-precision transform here";
  std::mt19937_64 rng(31);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 31);
  std::vector<std::pair<size_t, size_t>> shapes = {{1, 1}, {2, 1}, {7, 9}, {8, 8}, {9, 8}};
  std::vector<size_t> lengths;
  for (size_t m = 16; m <= (size_t{1} << 14); m *= 2) {
    lengths.insert(lengths.end(), {m, 3 * m, 5 * m});
  }
  lengths.insert(lengths.end(), {5 * (size_t{1} << 15), size_t{1} << 17});
  for (size_t len : lengths) {
    // an + bn - 1 coefficients: len fills the length, len + 1 takes the next one.
    shapes.insert(shapes.end(), {{len / 2, len - len / 2 + 1},
                                 {len / 2 + 1, len - len / 2 + 1},
                                 {len - 2, 3},
                                 {5, len - 3},
                                 {len / 2, len / 2},
                                 {len / 2 + 1, len / 2 + 1}});
  }
  for (auto [an, bn] : shapes) {
    ASSERT_TRUE(zuro::ntt_double_applies(an, bn)) << "an=" << an << " bn=" << bn;
    // The bound mul.h gives, which only the shortest length that holds the product keeps.
    ASSERT_LT(zuro::ntt_double_storage_words(an, bn, false), 9 * (an + bn) + 160)
        << "an=" << an << " bn=" << bn;
    const std::vector<Words> as = StressOperands(an, state, rng);
    const std::vector<Words> bs = StressOperands(bn, state, rng);
    for (size_t i = 0; i < as.size(); ++i) {
      const Words& a = as[i];
      const Words& b = bs[(i + 1) % bs.size()];
      Words want = GmpProduct(a, b), got(an + bn, 0x5a5a);
      ASSERT_TRUE(zuro::mul_ntt_double(got.data(), a.data(), an, b.data(), bn));
      ASSERT_EQ(got, want) << ProductMismatch(a, b, got, want);
      if (an == bn) {
        mpn_sqr(M(want), M(a), an);
        got.assign(an + bn, 0x5a5a);
        ASSERT_TRUE(zuro::mul_ntt_double(got.data(), a.data(), an, a.data(), an));
        ASSERT_EQ(got, want) << "square " << ProductMismatch(a, a, got, want);
      }
    }
  }
  gmp_randclear(state);
}

// The double-precision transform's limit: the all-ones square of the longest operand it takes
// (4192492 words, mul.h), whose middle coefficient 4192492 (2^64 - 1)^2 comes nearest the
// primes' product, is exact; one word more goes to the integer transform.
TEST(NaturalMul, DoubleTransformIsExactAtItsLimit) {
  constexpr size_t kLongest = 4192492;
  if (!zuro::ntt_double_applies(1, 1)) GTEST_SKIP() << "no double-precision transform here";
  ASSERT_TRUE(zuro::ntt_double_applies(kLongest, kLongest));
  ASSERT_TRUE(zuro::ntt_double_applies(kLongest, 10 * kLongest));
  ASSERT_FALSE(zuro::ntt_double_applies(kLongest + 1, kLongest + 1));
  const Words a(kLongest, ~word_t{0});
  Words want(2 * kLongest), got(2 * kLongest, 0x5a5a);
  mpn_sqr(M(want), M(a), kLongest);
  ASSERT_TRUE(zuro::mul_ntt_double(got.data(), a.data(), kLongest, a.data(), kLongest));
  ASSERT_EQ(got, want) << "square " << ProductMismatch(a, a, got, want);
}

// The double transform's radix-4 passes on inputs at the edges of their ranges (|x| <= p into
// the forward pass, 1.6p into the inverse one: all at +-p or +-1.6p, mixed signs, random), for
// each prime at several levels: the outputs must be integers within the ranges the next pass
// takes, and congruent to the units computed in integers with both upper twiddles read from
// the table (the kernels form the second one from the first, and every quotient by p as
// w pinv, with the larger error that the products' bounds must absorb).
TEST(NaturalMul, DoubleTransformPassesStayExactAtTheirBounds) {
  using u128 = unsigned __int128;
  const zuro::NttDoubleKernels* k = zuro::kernels.ntt_double;
  if (k == nullptr) GTEST_SKIP() << "no double-precision transform here";
  std::mt19937_64 rng(41);
  const std::pair<word_t, word_t> primes[] = {
      {0x3fff300000001, 5}, {0x3ffed00000001, 7}, {0x3ffe880000001, 11}};
  for (auto [p, g] : primes) {
    auto mulmod = [p = p](word_t a, word_t b) { return word_t(u128{a} * b % p); };
    auto powmod = [&](word_t a, word_t e) {
      word_t r = 1;
      for (; e != 0; e >>= 1, a = mulmod(a, a))
        if (e & 1) r = mulmod(r, a);
      return r;
    };
    auto residue = [p = p](double x) {
      const int64_t v = int64_t(x) % int64_t(p);
      return word_t(v < 0 ? v + int64_t(p) : v);
    };
    const zuro::NttDoubleField f{double(p), 1.0 / double(p)};
    for (size_t h : {size_t{16}, size_t{64}, size_t{512}}) {
      // w[l + j] = r_l^j for each level l <= h, r_l of order 2l, balanced (the passes form the
      // quotients by p themselves).
      std::vector<double> w(2 * h);
      std::vector<word_t> wr(2 * h);
      const word_t r = powmod(g, (p - 1) / (2 * h));
      ASSERT_EQ(powmod(r, h), p - 1) << "p=" << p << " h=" << h;
      for (size_t l = h; l >= 1; l /= 2) {
        for (size_t j = 0; j < l; ++j) {
          wr[l + j] = powmod(r, (h / l) * j);
          w[l + j] = wr[l + j] > p / 2 ? -double(p - wr[l + j]) : double(wr[l + j]);
        }
      }
      const size_t n = 4 * h, q = h / 2;
      for (bool forward : {true, false}) {
        const word_t bound = forward ? p : p + 3 * p / 5;
        for (int pattern = 0; pattern < 5; ++pattern) {
          std::vector<double> x(n);
          for (size_t i = 0; i < n; ++i) {
            const word_t mag = pattern == 4 ? rng() % (bound + 1) : bound - (rng() % 2);
            const bool neg = pattern == 0   ? false
                             : pattern == 1 ? true
                             : pattern == 2 ? i % 2
                                            : rng() % 2;
            x[i] = neg ? -double(mag) : double(mag);
          }
          std::vector<word_t> in(n), want(n);
          for (size_t i = 0; i < n; ++i) in[i] = residue(x[i]);
          for (size_t b = 0; b < n; b += 2 * h) {
            for (size_t j = 0; j < q; ++j) {
              const size_t i0 = b + j, i1 = i0 + q, i2 = i0 + h, i3 = i2 + q;
              const word_t wq = wr[q + j], wh = wr[h + j], wh2 = wr[h + q + j];
              const word_t a0 = in[i0], a1 = in[i1], a2 = in[i2], a3 = in[i3];
              if (forward) {
                const word_t s0 = (a0 + a2) % p, s1 = (a1 + a3) % p;
                const word_t d0 = mulmod((a0 + p - a2) % p, wh);
                const word_t d1 = mulmod((a1 + p - a3) % p, wh2);
                want[i0] = (s0 + s1) % p;
                want[i1] = mulmod((s0 + p - s1) % p, wq);
                want[i2] = (d0 + d1) % p;
                want[i3] = mulmod((d0 + p - d1) % p, wq);
              } else {
                const word_t t0 = mulmod(a1, wq), t1 = mulmod(a3, wq);
                const word_t u0 = mulmod((a2 + t1) % p, wh), u1 = mulmod((a2 + p - t1) % p, wh2);
                want[i0] = (a0 + t0 + u0) % p;
                want[i2] = (a0 + t0 + p - u0) % p;
                want[i1] = (a0 + p - t0 + u1) % p;
                want[i3] = (a0 + 2 * p - t0 - u1) % p;
              }
            }
          }
          std::vector<double> got = x;
          (forward ? k->forward4 : k->inverse4)(f, got.data(), n, h, w.data());
          for (size_t i = 0; i < n; ++i) {
            const std::string where = std::string(forward ? "forward" : "inverse") +
                                      " p=" + std::to_string(p) + " h=" + std::to_string(h) +
                                      " pattern=" + std::to_string(pattern) +
                                      " i=" + std::to_string(i) + " got=" + std::to_string(got[i]);
            ASSERT_EQ(got[i], std::nearbyint(got[i])) << where;
            ASSERT_LE(std::fabs(got[i]), double(bound)) << where;
            ASSERT_EQ(residue(got[i]), want[i]) << where << " want residue " << want[i];
          }
        }
      }
    }
  }
}

// The wrap-around product a b mod (B^L - 1) against mpz: lengths L from ntt_wrap_length over
// both length classes, with coefficients narrower than a word, of whole words and wide, each L a
// fixed point of ntt_wrap_length (the product needs L to be one); operands of L words (all ones
// there is B^L - 1 itself, which is 0), L - 1, about half, one word, as products and squares, on
// random, all-ones, sparse and long-run operands.  0 may come out as all ones, so the result is
// compared after its own reduction.
TEST_P(NaturalMulAtLevel, WrapAroundProductMatchesGmp) {
  std::mt19937_64 rng(33);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 33);
  std::vector<size_t> mins = {1,   4,   5,    31,   63,   64,   65,   96,   97,   128,   129,
                              190, 300, 1000, 1024, 1025, 1536, 3000, 4800, 9000, 12289, 20000};
  for (int i = 0; i < 8; ++i) mins.push_back(1 + rng() % 6000);
  for (size_t min : mins) {
    const size_t len = zuro::ntt_wrap_length(min);
    ASSERT_GE(len, min);
    ASSERT_EQ(zuro::ntt_wrap_length(len), len) << "min=" << min;
    ASSERT_EQ(zuro::ntt_wrap_length(len - 1) <= len, true) << "min=" << min;
    zt::Mpz mod;
    mpz_ui_pow_ui(mod.v, 2, 64 * len);
    mpz_sub_ui(mod.v, mod.v, 1);
    const std::vector<std::pair<size_t, size_t>> shapes = {{len, len},
                                                           {len, len - 1},
                                                           {len - 1, len / 2 + 1},
                                                           {len / 2, len / 2},
                                                           {len, 1},
                                                           {1, 1},
                                                           {1 + rng() % len, 1 + rng() % len}};
    for (auto [an, bn] : shapes) {
      if (an == 0 || bn == 0) continue;
      const std::vector<Words> as = StressOperands(an, state, rng);
      const std::vector<Words> bs = StressOperands(bn, state, rng);
      for (size_t i = 0; i < as.size(); ++i) {
        const Words& a = as[i];
        const Words& b = bs[(i + 1) % bs.size()];
        for (bool square : {false, true}) {
          if (square && an != bn) continue;
          const Words& b2 = square ? a : b;
          Words got(len, 0x5a5a);
          ASSERT_TRUE(zuro::mulmod_ntt(got.data(), len, a.data(), an, b2.data(), bn));
          zt::Mpz ma, mb, want, have;
          mpz_import(ma.v, an, -1, sizeof(word_t), 0, 0, a.data());
          mpz_import(mb.v, bn, -1, sizeof(word_t), 0, 0, b2.data());
          mpz_mul(want.v, ma.v, mb.v);
          mpz_mod(want.v, want.v, mod.v);
          mpz_import(have.v, len, -1, sizeof(word_t), 0, 0, got.data());
          ASSERT_LE(mpz_cmp(have.v, mod.v), 0) << "L=" << len;
          mpz_mod(have.v, have.v, mod.v);
          ASSERT_EQ(have, want) << "L=" << len << " an=" << an << " bn=" << bn
                                << " square=" << square << "\na=" << Hex(a) << "\nb=" << Hex(b2);
        }
      }
    }
  }
  gmp_randclear(state);
}

// The transform's twiddle tables: each power and its Shoup quotient against 128-bit division,
// for primes near 2^62 and other moduli, tables shorter than, equal to and longer than a vector
// step (the quotient is only ever used, so a quotient one below would pass the products).
TEST_P(NaturalMulAtLevel, TwiddlePowersAndQuotientsAreExact) {
  using u128 = unsigned __int128;
  std::mt19937_64 rng(31);
  for (word_t p : {word_t{0x3fffc00000000001}, word_t{0x3fff810000000001}, word_t{998244353},
                   word_t{0x3000000000000001} + 2 * (rng() >> 40)}) {
    const u128 recip = ~u128{0} / p;
    for (size_t n : {size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17}, size_t{100}}) {
      const word_t root = rng() % p, s8 = [&] {
        word_t x = 1;
        for (int k = 0; k < 8; ++k) x = word_t(u128{x} * root % p);
        return x;
      }();
      const word_t sq = word_t((u128{s8} << 64) / p);
      std::vector<word_t> w(n), q(n, 0);
      w[0] = 1;
      for (size_t j = 1; j < 8; ++j) w[j] = word_t(u128{w[j - 1]} * root % p);
      zuro::kernels.ntt_powers(p, word_t(recip >> 64), word_t(recip), s8, sq, w.data(), q.data(),
                               n);
      word_t want = 1;
      for (size_t j = 0; j < n; ++j) {
        ASSERT_EQ(w[j], want) << "p=" << p << " n=" << n << " j=" << j;
        ASSERT_EQ(q[j], word_t((u128{want} << 64) / p)) << "p=" << p << " n=" << n << " j=" << j;
        want = word_t(u128{want} * root % p);
      }
    }
  }
}

// The decimal text sizes its scratch from the bound 6 * max(an, bn).
TEST(NaturalMul, ScratchWordsStayWithinSixTimesTheLongerOperand) {
  for (size_t an = 1; an <= 3000; an += (an < 200 ? 1 : 37)) {
    for (size_t bn = 1; bn <= an; bn += (bn < 100 ? 1 : 13)) {
      const size_t need = zuro::mul_scratch_words(an, bn);
      ASSERT_LE(need, 6 * an) << "an=" << an << " bn=" << bn;
      ASSERT_EQ(zuro::mul_scratch_words(bn, an), need);
    }
  }
  EXPECT_EQ(zuro::mul_scratch_words(1000, zuro::kKaratsubaThreshold - 1), 0u);
}

// Karatsuba takes |a0 - a1| and |b0 - b1| and their signs: halves that are equal, one apart either
// way, or where only the low half's extra top word makes it the larger, in every combination for
// both factors (even and odd sizes, so the high half is as long as the low one or one shorter).
TEST(NaturalMul, KaratsubaHalvesEqualOrOneApart) {
  std::mt19937_64 rng(21);
  // Builds n words whose low half x0 (m = (n+1)/2 words) relates to the high half x1 by mode.
  auto build = [&rng](size_t n, int mode) {
    const size_t m = (n + 1) / 2, hn = n - m;
    Words x = RandomWords(rng, n);
    if (x[n - 1] == 0) x[n - 1] = 1;
    for (size_t i = 0; i < hn; ++i) x[i] = x[m + i];  // x0 = x1 in the common words
    for (size_t i = hn; i < m; ++i) x[i] = 0;
    switch (mode) {
      case 0:  // x0 == x1
        break;
      case 1:  // x0 == x1 + 1
        mpn_add_1(M(x), M(x), m, 1);
        break;
      case 2:  // x0 == x1 - 1
        mpn_sub_1(M(x), M(x), m, 1);
        break;
      case 3:  // x0's common words below x1, its extra top word (odd n) making it the larger
        mpn_sub_1(M(x), M(x), hn, 1);
        if (m > hn) x[m - 1] = 1;
        break;
      default:  // x0 a little below x1
        mpn_sub_1(M(x), M(x), hn, 1 + rng() % 5);
        break;
    }
    return x;
  };
  for (size_t n : {size_t{64}, size_t{65}, size_t{97}, size_t{128}, size_t{255}}) {
    for (int ma = 0; ma < 5; ++ma) {
      for (int mb = 0; mb < 5; ++mb) {
        const Words a = build(n, ma), b = build(n, mb);
        Words want(2 * n), got(2 * n);
        mpn_mul(M(want), M(a), n, M(b), n);
        zuro::mul(got.data(), a.data(), n, b.data(), n);
        ASSERT_EQ(got, want) << "n=" << n << " modes " << ma << "," << mb << "\na=" << Hex(a)
                             << "\nb=" << Hex(b);
      }
    }
  }
}

TEST(NaturalLinear, ShiftsMatchGmpIncludingInPlace) {
  std::mt19937_64 rng(22);
  for (int iter = 0; iter < 400; ++iter) {
    const size_t n = 1 + rng() % 40;
    const unsigned sh = iter < 63 ? unsigned(iter + 1) : unsigned(1 + rng() % 63);
    const Words a = RandomWords(rng, n);
    Words want(n), got(n);
    const word_t wout = mpn_lshift(M(want), M(a), n, sh);
    const word_t gout = zuro::lshift(got.data(), a.data(), n, sh);
    ASSERT_EQ(got, want) << "lshift " << sh << " a=" << Hex(a);
    ASSERT_EQ(gout, wout) << "lshift " << sh << " a=" << Hex(a);
    got = a;
    zuro::lshift(got.data(), got.data(), n, sh);
    ASSERT_EQ(got, want) << "lshift in place " << sh;

    mpn_rshift(M(want), M(a), n, sh);
    zuro::rshift(got.data(), a.data(), n, sh);
    ASSERT_EQ(got, want) << "rshift " << sh << " a=" << Hex(a);
    got = a;
    zuro::rshift(got.data(), got.data(), n, sh);
    ASSERT_EQ(got, want) << "rshift in place " << sh;
  }
}

// The shifts run on the table's movers: every level, lengths 1 .. 64 (each entry into and tail
// out of the vector passes) and longer random ones, every count at the short lengths, results
// written at a few word offsets between guard words, out of place and in place.
TEST_P(NaturalLinear, ShiftsMatchGmpAtEveryLengthAndCount) {
  std::mt19937_64 rng(28);
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 64; ++n) lengths.push_back(n);
  for (int i = 0; i < 12; ++i) lengths.push_back(65 + rng() % 3000);
  for (const size_t n : lengths) {
    for (unsigned sh = 1; sh < 64; sh += n <= 16 ? 1 : 1 + unsigned(rng() % 13)) {
      Words a = RandomWords(rng, n);
      if (sh % 7 == 0) {  // a single set bit, at an edge of its word or anywhere
        std::fill(a.begin(), a.end(), 0);
        const size_t w = rng() % n;
        a[w] = word_t{1} << (sh % 3 == 0 ? 0 : sh % 3 == 1 ? 63 : rng() % 64);
      }
      Words lwant(n), rwant(n);
      const word_t lout = mpn_lshift(M(lwant), M(a), mp_size_t(n), sh);
      mpn_rshift(M(rwant), M(a), mp_size_t(n), sh);
      const size_t off = rng() % 4;
      GuardedScratch l(n + off), r(n + off);
      std::copy(a.begin(), a.end(), l.data() + off);
      std::copy(a.begin(), a.end(), r.data() + off);
      word_t* lp = l.data() + off;
      word_t* rp = r.data() + off;
      const bool in_place = rng() % 2 == 0;
      const word_t got_out = zuro::lshift(lp, in_place ? lp : a.data(), n, sh);
      zuro::rshift(rp, in_place ? rp : a.data(), n, sh);
      const char* form = in_place ? " in place" : "";
      ASSERT_EQ(Words(lp, lp + n), lwant)
          << "lshift " << sh << form << " n=" << n << " a=" << Hex(a);
      ASSERT_EQ(got_out, lout) << "lshift out " << sh << " n=" << n << " a=" << Hex(a);
      ASSERT_EQ(Words(rp, rp + n), rwant)
          << "rshift " << sh << form << " n=" << n << " a=" << Hex(a);
      ASSERT_TRUE(l.intact() && r.intact()) << "wrote outside r, n=" << n << " shift " << sh;
    }
  }
}

TEST(NaturalMul, BasecaseMatchesGmp) {
  std::mt19937_64 rng(15);
  for (int iter = 0; iter < 200; ++iter) {
    const size_t bn = 1 + rng() % 20, an = bn + rng() % 20;
    const Words a = RandomWords(rng, an), b = RandomWords(rng, bn);
    Words want(an + bn), got(an + bn);
    mpn_mul(M(want), M(a), an, M(b), bn);
    zuro::mul_basecase(got.data(), a.data(), an, b.data(), bn);
    ASSERT_EQ(got, want) << "an=" << an << " bn=" << bn;
  }
}

TEST(NaturalDiv, ReciprocalAndTwoByOne) {
  // The constant-expression form (one 128-bit division) against the run-time Newton steps below.
  static_assert(zuro::reciprocal_word(word_t{1} << 63) == ~word_t{0}, "");
  static_assert(zuro::reciprocal_word(~word_t{0}) == 1, "");
  std::mt19937_64 rng(16);
  for (int iter = 0; iter < 200000; ++iter) {
    // The Newton steps read the top 9 and 40 bits and the lowest one: words with the bits below
    // a random place all cleared or all set carry or borrow across each of those cuts.
    const word_t low = (word_t{1} << (rng() % 63)) - 1;
    word_t d = (word_t{1} << 63) | (iter < 10 ? word_t(iter) : rng());
    if (iter % 4 == 1) d &= ~low;
    if (iter % 4 == 2) d |= low;
    if (iter == 10) d = ~word_t{0};
    const word_t v = zuro::reciprocal_word(d);
    const unsigned __int128 full = ~static_cast<unsigned __int128>(0);
    ASSERT_EQ(v, static_cast<word_t>(full / d)) << "d=" << d;  // the 2^64 term drops out
    const word_t u1 = rng() % d, u0 = iter % 7 == 0 ? ~word_t{0} : rng();
    const unsigned __int128 u = (static_cast<unsigned __int128>(u1) << 64) | u0;
    word_t rem;
    const word_t q = zuro::div_2by1(u1, u0, d, v, &rem);
    ASSERT_EQ(q, static_cast<word_t>(u / d)) << "u1=" << u1 << " u0=" << u0 << " d=" << d;
    ASSERT_EQ(rem, static_cast<word_t>(u % d));
  }
}

TEST(NaturalDiv, DivremByOneWordMatchesGmp) {
  std::mt19937_64 rng(17);
  const word_t divisors[] = {1,
                             2,
                             3,
                             10,
                             10000000000000000000ull,
                             (word_t{1} << 63) - 1,
                             word_t{1} << 63,
                             (word_t{1} << 63) + 1,
                             ~word_t{0},
                             word_t{1} << 32};
  for (int iter = 0; iter < 800; ++iter) {
    const size_t n = 1 + rng() % 60;
    const Words a = RandomWords(rng, n);
    const word_t d = iter < 200 ? divisors[iter % 10] : (rng() >> (rng() % 64)) | 1;
    Words want(n), got = a;
    const word_t wr = mpn_divrem_1(M(want), 0, M(a), n, d);
    const word_t gr = zuro::divrem_1(got.data(), got.data(), n, d);
    ASSERT_EQ(got, want) << "d=" << d << " a=" << Hex(a);
    ASSERT_EQ(gr, wr) << "d=" << d << " a=" << Hex(a);
  }
  EXPECT_EQ(zuro::divrem_1(nullptr, nullptr, 0, 7), 0u);
}

void CheckDivrem(const Words& a, const Words& d) {
  const size_t an = a.size(), dn = d.size();
  Words wq(an - dn + 1), wr(dn), gq(an - dn + 1, 0x5a5a), gr(dn, 0x5a5a);
  mpn_tdiv_qr(M(wq), M(wr), 0, M(a), an, M(d), dn);
  zuro::divrem(gq.data(), gr.data(), a.data(), an, d.data(), dn);
  ASSERT_EQ(gq, wq) << "quotient, a=" << Hex(a) << "\nd=" << Hex(d);
  ASSERT_EQ(gr, wr) << "remainder, a=" << Hex(a) << "\nd=" << Hex(d);
  // The remainder may replace the dividend's low words.
  Words in_place = a;
  zuro::divrem(gq.data(), in_place.data(), in_place.data(), an, d.data(), dn);
  ASSERT_EQ(Words(in_place.begin(), in_place.begin() + dn), wr) << "in place, a=" << Hex(a);
}

TEST(NaturalDiv, LongDivisionMatchesGmp) {
  std::mt19937_64 rng(18);
  for (int iter = 0; iter < 600; ++iter) {
    const size_t dn = 1 + rng() % (iter < 300 ? 8 : 200);
    const size_t an = dn + rng() % (iter < 300 ? 8 : 300);
    const Words a = RandomWords(rng, an);
    Words d = RandomWords(rng, dn);
    if (d[dn - 1] == 0) d[dn - 1] = 1 + (rng() >> (rng() % 64));
    ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d));
  }
}

// Every combination of edge words in a 4-word dividend and a 2- or 3-word divisor: this reaches
// the saturated estimate (remainder's top word equal to the divisor's), the estimates that are
// one and two too large, and the final add-back.
TEST(NaturalDiv, LongDivisionEdgeWordPatterns) {
  const word_t pick[] = {0, 1, (word_t{1} << 63) - 1, word_t{1} << 63, ~word_t{0} - 1, ~word_t{0}};
  const size_t np = 6;
  for (size_t dn = 2; dn <= 3; ++dn) {
    size_t dcount = 1;
    for (size_t k = 0; k < dn; ++k) dcount *= np;
    for (size_t di = 0; di < dcount; ++di) {
      Words d(dn);
      for (size_t k = 0, x = di; k < dn; ++k, x /= np) d[k] = pick[x % np];
      if (d[dn - 1] == 0) continue;
      for (size_t ai = 0; ai < np * np * np * np; ++ai) {
        Words a(4);
        for (size_t k = 0, x = ai; k < 4; ++k, x /= np) a[k] = pick[x % np];
        ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d));
      }
    }
  }
}

// Quotients built as q * d + r with the divisor's top word 0x8000... (the smallest normalized
// word), where estimates from the top words are most often too large.
TEST(NaturalDiv, LongDivisionConstructedHardCases) {
  std::mt19937_64 rng(19);
  for (int iter = 0; iter < 3000; ++iter) {
    const size_t dn = 2 + rng() % 5, qn = 1 + rng() % 5;
    Words d = RandomWords(rng, dn);
    d[dn - 1] = word_t{1} << 63;
    if (iter % 2) d[dn - 2] = ~word_t{0} - (rng() % 3);
    Words q = RandomWords(rng, qn);
    if (iter % 3 == 0) q.assign(qn, ~word_t{0});
    Words prod(dn + qn);
    mpn_mul(M(prod), M(d), dn, M(q), qn);
    // r = d - 1 - small: a remainder just below the divisor.
    Words r = d;
    mpn_sub_1(M(r), M(r), dn, 1 + rng() % 4);
    Words a(dn + qn + 1);
    std::copy(prod.begin(), prod.end(), a.begin());
    a[dn + qn] = mpn_add(M(a), M(a), dn + qn, M(r), dn);
    if (a.back() == 0) a.pop_back();
    ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d));
  }
}

TEST(NaturalDiv, DivremByNormalizedWordMatchesGmp) {
  std::mt19937_64 rng(23);
  for (int iter = 0; iter < 400; ++iter) {
    const size_t n = rng() % 40;
    const Words a = RandomWords(rng, n);
    const word_t d = (word_t{1} << 63) | (iter % 4 == 0 ? word_t(iter % 3) : rng());
    const word_t v = zuro::reciprocal_word(d);
    Words want(n), got = a;
    const word_t wr = n ? mpn_divrem_1(M(want), 0, M(a), n, d) : 0;
    const word_t gr = zuro::divrem_1_normalized(got.data(), got.data(), n, d, v);
    ASSERT_EQ(got, want) << "d=" << d << " a=" << Hex(a);
    ASSERT_EQ(gr, wr) << "d=" << d << " a=" << Hex(a);
  }
}

// Sets the division crossovers for a scope, so that the recursive and the reciprocal forms run
// on small operands; restores the defaults after.  parts forces the reciprocal division's blocks
// per divisor length and product_ntt the transform's use in its products (0: the tuned choice).
class LoweredCrossovers {
 public:
  LoweredCrossovers(size_t recursive, size_t newton, size_t parts = 0, size_t product_ntt = 0) {
    zuro::crossovers().div_recursive = recursive;
    zuro::crossovers().div_newton = newton;
    zuro::crossovers().div_block_parts = parts;
    if (product_ntt) {
      // The transform from small sizes, and the wrap-around products wherever shorter, also
      // where the double transform takes the full product (where the tuned rule never wraps).
      zuro::crossovers().product_ntt = product_ntt;
      zuro::crossovers().div_wrap = 2;
    }
  }
  ~LoweredCrossovers() { zuro::crossovers() = zuro::default_crossovers(); }
};

// The settings the division tests run under: the tuned crossovers; the recursive form from 3
// words with no reciprocal; the reciprocal from just above its long-division base with the
// recursive form from 3 words; from 40 words over the schoolbook; and the reciprocal division in
// blocks of a half, a third and a quarter of the divisor (the reciprocal of its top words only),
// its products through the transform from the smallest sizes.
struct DivSetting {
  size_t recursive, newton, parts, product_ntt;
};
const DivSetting kDivSettings[] = {{0, 0, 0, 0},
                                   {3, size_t{1} << 40, 0, 0},
                                   {3, zuro::kInverseBasecase + 1, 0, 0},
                                   {40, 40, 0, 0},
                                   {3, zuro::kInverseBasecase + 1, 2, 1},
                                   {3, zuro::kInverseBasecase + 1, 3, 1},
                                   {3, zuro::kInverseBasecase + 1, 4, 0}};

std::string SettingName(const DivSetting& s) {
  if (s.recursive == 0) return "tuned crossovers";
  return "recursive from " + std::to_string(s.recursive) + ", reciprocal from " +
         std::to_string(s.newton) + ", blocks " + std::to_string(s.parts) + ", transform from " +
         std::to_string(s.product_ntt);
}

// Runs body under every setting; a setting of {0, 0} keeps the defaults.
template <typename Body>
void ForEachDivSetting(Body body) {
  for (const DivSetting& s : kDivSettings) {
    SCOPED_TRACE(SettingName(s));
    if (s.recursive == 0) {
      body();
    } else {
      LoweredCrossovers lowered(s.recursive, s.newton, s.parts, s.product_ntt);
      body();
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The schoolbook step's branches, built on purpose: a window whose top two words equal the
// divisor's (the quotient word saturates at B - 1), a 3/2 estimate one too large (added back),
// and the largest remainder, over divisor top words at the ends of the 3/2 reciprocal's range and
// divisor lengths across the recursion's crossover (the leaves of the recursion are schoolbook).
// D B^m - k divides into all-ones quotient words with a remainder of D - k in every window, so
// every step saturates; (Q + 1) (d1:d0) B^(dn-2) over a divisor whose low words are nonzero
// makes the first estimate, and most after it, one too large.
TEST(NaturalDiv, SchoolbookStepSaturatesAndAddsBack) {
  const word_t top1[] = {word_t{1} << 63, (word_t{1} << 63) + 1, ~word_t{0}, ~word_t{0} - 1};
  const word_t top0[] = {0, 1, ~word_t{0}, (word_t{1} << 63) - 1};
  std::mt19937_64 rng(30);
  ForEachDivSetting([&] {
    for (size_t dn : {2, 3, 4, 7, 8, 9, 16, 17, 39, 40, 41, 57}) {
      for (int iter = 0; iter < 16; ++iter) {
        Words d = RandomWords(rng, dn);
        d[dn - 1] = top1[iter % 4];
        d[dn - 2] = top0[(iter / 4) % 4];
        if (iter % 3 == 0 && dn > 2) std::fill(d.begin(), d.end() - 2, ~word_t{0});
        if (iter % 3 == 1 && dn > 2) {
          std::fill(d.begin(), d.end() - 2, 0);
          d[0] = 1;
        }
        const size_t m = 1 + rng() % (2 * dn + 3);
        // D B^m - k.
        Words a(dn + m, 0);
        std::copy(d.begin(), d.end(), a.begin() + m);
        mpn_sub_1(M(a), M(a), dn + m, 1 + rng() % 3);
        ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d)) << "D B^m - k, dn=" << dn << " m=" << m;
        // (Q + 1) (d1:d0) B^(dn-2) + a little.
        Words q = iter % 2 ? RandomWords(rng, m) : Words(m, ~word_t{0} - 1);
        q[m - 1] &= (word_t{1} << 62) - 1;  // the product stays below B^(m+2)
        mpn_add_1(M(q), M(q), m, 1);
        Words b(m + dn, 0);
        b[m + dn - 2] = mpn_mul_1(M(b) + dn - 2, M(q), m, d[dn - 2]);
        b[m + dn - 1] = mpn_addmul_1(M(b) + dn - 1, M(q), m, d[dn - 1]);
        b[0] |= rng() % 4;
        b.resize(zuro::normalized_size(b.data(), b.size()));
        ASSERT_NO_FATAL_FAILURE(CheckDivrem(b, d)) << "overestimate, dn=" << dn;
        // Q D + D - 1: the largest remainder.
        Words c(m + dn + 1, 0);
        if (dn >= m)
          mpn_mul(M(c), M(d), dn, M(q), m);
        else
          mpn_mul(M(c), M(q), m, M(d), dn);
        mpn_add(M(c), M(c), m + dn + 1, M(d), dn);
        mpn_sub_1(M(c), M(c), m + dn + 1, 1);
        c.resize(zuro::normalized_size(c.data(), c.size()));
        ASSERT_NO_FATAL_FAILURE(CheckDivrem(c, d)) << "Q D + D - 1, dn=" << dn;
      }
    }
  });
}

// The reciprocal X of an n-word normalized d satisfies d X < B^(2n) <= d (X + 2), checked with
// GMP's products, on sizes across Newton's steps (odd and even splits) and on the divisors whose
// reciprocals sit at the ends of the range: 0x8000...0 (X = 2 B^n - 1 or just below) and all ones.
// Also with the transform from the smallest products, where Newton's steps find A X_h from its
// wrap-around product (A X_h - B^(n+h) is small); the last sizes step to transform lengths past
// 2^10 and 3 2^9.
TEST(NaturalDiv, ReciprocalWithinTwoOfExact) {
  std::mt19937_64 rng(27);
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 70; ++n) sizes.push_back(n);
  for (size_t n : {size_t{127}, size_t{128}, size_t{129}, size_t{257}, size_t{600}, size_t{1000},
                   size_t{1537}})
    sizes.push_back(n);
  for (int transform = 0; transform < 2; ++transform) {
    const zuro::Crossovers& dflt = zuro::default_crossovers();
    LoweredCrossovers lowered(dflt.div_recursive, dflt.div_newton, 0, transform ? 1 : 0);
    for (size_t n : sizes) {
      for (int form = 0; form < 4; ++form) {
        Words d = RandomWords(rng, n);
        if (form == 1) d.assign(n, 0);
        if (form == 2) d.assign(n, ~word_t{0});
        if (form == 3) d[n - 1] = 0;
        d[n - 1] |= word_t{1} << 63;
        Words x(n + 1, 0x5a5a);
        GuardedScratch s(zuro::inverse_scratch_words(n));
        zuro::inverse(x.data(), d.data(), n, s.data());
        ASSERT_TRUE(s.intact()) << "scratch overrun, n=" << n;
        // dx = d X and dx2 = d (X + 2), each 2n + 2 words; B^(2n) is word 2n alone.
        Words dx(2 * n + 2, 0), x2 = x, dx2(2 * n + 2, 0);
        ASSERT_EQ(mpn_add_1(M(x2), M(x2), n + 1, 2), 0u);
        mpn_mul(M(dx), M(x), n + 1, M(d), n);
        mpn_mul(M(dx2), M(x2), n + 1, M(d), n);
        Words b2n(2 * n + 2, 0);
        b2n[2 * n] = 1;
        const std::string what = "n=" + std::to_string(n) + " form=" + std::to_string(form) +
                                 "\nd=" + Hex(d) + "\nx=" + Hex(x);
        ASSERT_LT(mpn_cmp(M(dx), M(b2n), 2 * n + 2), 0) << what;
        ASSERT_GE(mpn_cmp(M(dx2), M(b2n), 2 * n + 2), 0) << what;
      }
    }
  }
}

// The stated bound on the division's scratch: 7 dn words for the recursive form, 8 dn + 256 with
// the reciprocal, across divisor sizes up to 10^7 words.
TEST(NaturalDiv, ScratchWithinItsBound) {
  for (size_t dn = 2; dn <= 10000000; dn += 1 + dn / 7) {
    {
      LoweredCrossovers lowered(zuro::default_crossovers().div_recursive, size_t{1} << 40);
      if (dn >= zuro::crossovers().div_recursive)
        ASSERT_LE(zuro::divrem_normalized_scratch_words(dn), 7 * dn) << "dn=" << dn;
    }
    LoweredCrossovers lowered(3, zuro::kInverseBasecase + 1);
    ASSERT_LE(zuro::divrem_normalized_scratch_words(dn), 8 * dn + 256) << "dn=" << dn;
  }
}

// Divisor sizes around the switches to the recursive and the reciprocal division, quotient
// lengths around whole blocks of the divisor's size.
std::vector<std::pair<size_t, size_t>> DivShapes(std::mt19937_64& rng) {
  const size_t t = zuro::crossovers().div_recursive, w = zuro::kInverseBasecase;
  std::vector<std::pair<size_t, size_t>> shapes;  // (dn, qn)
  for (size_t dn : {size_t{2}, size_t{3}, t - 1, t, t + 1, 2 * t - 1, 2 * t, 2 * t + 1, w, w + 1,
                    2 * w + 1, size_t{163}, size_t{300}})
    for (size_t qn : {size_t{1}, size_t{2}, dn - 1, dn, dn + 1, 2 * dn, 2 * dn + 5, 3 * dn - 1,
                      (dn + 1) / 2, (dn + 2) / 3 + 1, (dn + 3) / 4 - 1})
      if (qn >= 1) shapes.push_back({dn, qn});
  for (int i = 0; i < 20; ++i) shapes.push_back({2 + rng() % 500, 1 + rng() % 700});
  return shapes;
}

// u of un + 1 words whose top dn words are below the normalized d, in one of three forms: the
// spill of a shifted dividend, the largest possible top (d - 1: all-ones quotient words, the
// saturated estimates), or a random top just below d's top word.
Words DividendBelow(std::mt19937_64& rng, const Words& d, size_t un, int form) {
  const size_t dn = d.size();
  Words u = RandomWords(rng, un + 1);
  word_t* top = u.data() + (un + 1 - dn);
  if (form == 0) {
    u[un] = rng() >> (1 + rng() % 63);
  } else if (form == 1) {
    std::copy(d.begin(), d.end(), top);
    mpn_sub_1(M(u) + (un + 1 - dn), M(u) + (un + 1 - dn), dn, 1);
  } else {
    u[un] = d[dn - 1] - 1 - rng() % 4;
  }
  return u;
}

TEST(NaturalDiv, NormalizedDivisionMatchesGmp) {
  ForEachDivSetting([&] {
    std::mt19937_64 rng(24);
    for (auto [dn, qn] : DivShapes(rng)) {
      for (int form = 0; form < 3; ++form) {
        Words d = RandomWords(rng, dn);
        d[dn - 1] |= word_t{1} << 63;
        if (form == 1 && dn > 2) d[dn - 2] = 0;  // a divisor whose second word gives no help
        const size_t un = dn + qn - 1;
        const Words u0 = DividendBelow(rng, d, un, form);
        Words wq(qn + 1), wr(dn);
        mpn_tdiv_qr(M(wq), M(wr), 0, M(u0), un + 1, M(d), dn);
        ASSERT_EQ(wq[qn], 0u) << "fixture: top words not below d";
        wq.pop_back();

        Words u = u0, q(qn, 0x5a5a);
        GuardedScratch s(zuro::divrem_normalized_scratch_words(dn));
        zuro::divrem_normalized(q.data(), u.data(), un, d.data(), dn,
                                zuro::reciprocal_word(d[dn - 1]), s.data());
        const std::string what = "dn=" + std::to_string(dn) + " qn=" + std::to_string(qn) +
                                 " form=" + std::to_string(form);
        ASSERT_EQ(q, wq) << what << "\nu=" << Hex(u0) << "\nd=" << Hex(d);
        ASSERT_EQ(Words(u.begin(), u.begin() + dn), wr) << what;
        ASSERT_EQ(Words(u.begin() + dn, u.end()), Words(un + 1 - dn, 0)) << what;
        ASSERT_TRUE(s.intact()) << "scratch overrun, " << what;
      }
    }
  });
}

// The general long division on caller scratch, at sizes the recursive division handles.
TEST(NaturalDiv, LongDivisionWithScratchMatchesGmp) {
  ForEachDivSetting([&] {
    std::mt19937_64 rng(25);
    for (auto [dn, qn] : DivShapes(rng)) {
      const size_t an = dn + qn - 1;
      const Words a = RandomWords(rng, an);
      Words d = RandomWords(rng, dn);
      if (d[dn - 1] == 0) d[dn - 1] = 1 + (rng() >> (rng() % 64));
      Words wq(qn), wr(dn), gq(qn, 0x5a5a), gr(dn, 0x5a5a);
      mpn_tdiv_qr(M(wq), M(wr), 0, M(a), an, M(d), dn);
      GuardedScratch s(zuro::divrem_scratch_words(an, dn));
      zuro::divrem_with_scratch(gq.data(), gr.data(), a.data(), an, d.data(), dn, s.data());
      ASSERT_EQ(gq, wq) << "quotient, an=" << an << " dn=" << dn;
      ASSERT_EQ(gr, wr) << "remainder, an=" << an << " dn=" << dn;
      ASSERT_TRUE(s.intact()) << "scratch overrun, an=" << an << " dn=" << dn;
    }
  });
}

// The normalizing shift decides whether the top quotient word is known to be 0 and skipped: the
// dividend's top word, after the divisor's shift, one below, equal to and one above the
// divisor's top word, with and without a spill out of the shift, shifts of 0, 1, 24 and 63 bits,
// dividends of one word more than the divisor up to three divisor lengths, the words below the
// top all zeros, all ones or random (all ones with equal top words makes the top quotient word
// 1, every other one B - 1 or close); schoolbook and recursive, also in place (CheckDivrem).
TEST(NaturalDiv, TopQuotientWordAroundTheNormalizingShift) {
  ForEachDivSetting([&] {
    std::mt19937_64 rng(26);
    for (size_t dn :
         {size_t{2}, size_t{3}, size_t{16}, size_t{39}, size_t{40}, size_t{41}, size_t{81}})
      for (unsigned shift : {0u, 1u, 24u, 63u})
        for (size_t extra : {size_t{1}, size_t{2}, dn - 1, dn, dn + 1, 2 * dn})
          for (int top = -1; top <= 1; ++top)
            for (int fill = 0; fill < 3; ++fill) {
              Words d = RandomWords(rng, dn);
              d[dn - 1] = (d[dn - 1] | word_t{1} << 63) >> shift;
              if (fill == 1) std::fill(d.begin(), d.end() - 1, ~word_t{0});
              const size_t an = dn + extra;
              Words a = fill == 0   ? Words(an, 0)
                        : fill == 1 ? Words(an, ~word_t{0})
                                    : RandomWords(rng, an);
              // The top word against the divisor's on the same scale; the one above may spill.
              a[an - 1] = d[dn - 1] + word_t(int64_t(top));
              if (a[an - 1] == 0) a[an - 1] = 1;
              ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d))
                  << "dn=" << dn << " shift=" << shift << " an=" << an << " top=" << top
                  << " fill=" << fill;
            }
  });
}

// Divisors on both sides of the tuned switch to the reciprocal division, with quotients from one
// word to past one divisor length (a reciprocal block is a quarter to a whole divisor): random and
// all-ones dividends, and all-ones quotients with the remainder d - 1.
TEST(NaturalDiv, MatchesGmpAroundTheTunedReciprocalCrossover) {
  std::mt19937_64 rng(29);
  const size_t t = zuro::crossovers().div_newton;
  for (size_t dn : {t - 1, t, t + 1}) {
    for (size_t qn : {size_t{1}, dn / 4 + 1, dn / 3 + 2, dn / 2 + 1, dn + 1}) {
      for (int form = 0; form < 3; ++form) {
        Words d = RandomWords(rng, dn);
        d[dn - 1] |= word_t{1} << (form == 1 ? 63 : 40);
        const size_t an = dn + qn - 1;
        Words a = form == 1 ? Words(an, ~word_t{0}) : RandomWords(rng, an);
        if (form == 2) {
          // a = (B^qn - 1) d + d - 1 = B^qn d - 1, dn + qn words.
          a.assign(dn + qn, 0);
          std::copy(d.begin(), d.end(), a.begin() + long(qn));
          mpn_sub_1(M(a), M(a), dn + qn, 1);
        }
        ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d))
            << "dn=" << dn << " qn=" << qn << " form=" << form;
      }
    }
  }
}

// 2n / n at the 10^5-bit size of the anchor table (1563 divisor words, the recursive form under
// the tuned crossovers) and its neighbours, also through the reciprocal with the tuned products
// (the double transform's full products, no wrap where it applies): divisors with the top bit set
// or half their top word, all-ones and sparse operands, and B^qn d - 1 (all-ones quotient words,
// remainder d - 1).
TEST(NaturalDiv, MatchesGmpAtTheAnchorSize) {
  std::mt19937_64 rng(41);
  for (int reciprocal = 0; reciprocal < 2; ++reciprocal) {
    const zuro::Crossovers& dflt = zuro::default_crossovers();
    LoweredCrossovers lowered(dflt.div_recursive, reciprocal ? 1000 : dflt.div_newton);
    for (size_t dn : {1562, 1563, 1564}) {
      for (int form = 0; form < 5; ++form) {
        Words d = RandomWords(rng, dn), a = RandomWords(rng, 2 * dn);
        if (form == 1) {
          std::fill(d.begin(), d.end(), ~word_t{0});
          std::fill(a.begin(), a.end(), ~word_t{0});
        }
        if (form == 2) {  // a few set bits in each
          std::fill(d.begin(), d.end(), 0);
          std::fill(a.begin(), a.end(), 0);
          for (int i = 0; i < 6; ++i) {
            d[rng() % dn] |= word_t{1} << (rng() % 64);
            a[rng() % (2 * dn)] |= word_t{1} << (rng() % 64);
          }
        }
        d[dn - 1] = form == 3 ? (d[dn - 1] >> 32) | (word_t{1} << 31) : d[dn - 1] | word_t{1} << 63;
        a[2 * dn - 1] |= word_t{1} << 63;
        if (form == 4) {
          a.assign(2 * dn, 0);
          std::copy(d.begin(), d.end(), a.begin() + long(dn));
          mpn_sub_1(M(a), M(a), 2 * dn, 1);
        }
        ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d))
            << "dn=" << dn << " form=" << form << " reciprocal=" << reciprocal;
      }
    }
  }
}

// The reciprocal division with its products through the transform from the smallest sizes, so
// that each block's remainder U - q D comes from a wrap-around product mod (B^L - 1): divisors
// whose L steps over transform lengths, quotients of one word to past two blocks, and dividends
// q d + r with r = 0, 1, d - 1 and d - 2 (the remainder's ends, where the wrap's sign test turns),
// all-ones and random q, B^qn d - 1, random; divisor tops 0x8000...0 and all ones; the remainder
// also in place of the dividend (CheckDivrem).
TEST(NaturalDiv, ReciprocalDivisionWrapAroundMatchesGmp) {
  std::mt19937_64 rng(34);
  std::vector<size_t> dns = {33, 40, 61, 62, 64, 65, 100, 125, 126, 127, 189, 190, 383, 384, 700};
  for (int i = 0; i < 4; ++i) dns.push_back(33 + rng() % 1200);
  for (size_t parts : {1, 2, 4}) {
    LoweredCrossovers lowered(3, zuro::kInverseBasecase + 1, parts, 1);
    for (size_t dn : dns) {
      for (size_t qn : {size_t{1}, dn / parts + 1, dn / 2, dn, dn + 1, 2 * dn + 3}) {
        if (qn == 0) continue;
        for (int form = 0; form < 8; ++form) {
          Words d = RandomWords(rng, dn);
          if (form % 4 == 1) std::fill(d.begin(), d.end(), 0);
          if (form % 4 == 2) std::fill(d.begin(), d.end(), ~word_t{0});
          d[dn - 1] |= word_t{1} << 63;
          if (form == 7) d[dn - 1] = word_t{1} << 20;  // shifted on the way in
          Words a(dn + qn);
          if (form == 6) {
            a = RandomWords(rng, dn + qn);
          } else if (form == 5) {
            std::copy(d.begin(), d.end(), a.begin() + long(qn));  // B^qn d - 1
            mpn_sub_1(M(a), M(a), dn + qn, 1);
            a.resize(dn + qn);
          } else {
            Words q = form % 2 ? Words(qn, ~word_t{0}) : RandomWords(rng, qn);
            Words r(dn, 0);
            const int rf = int(rng() % 4);  // 0, 1, d - 1, d - 2
            if (rf == 1) r[0] = 1;
            if (rf >= 2) {
              r = d;
              mpn_sub_1(M(r), M(r), dn, rf - 1);
            }
            Words qd(dn + qn + 1, 0);
            if (qn >= dn)
              mpn_mul(M(qd), M(q), qn, M(d), dn);
            else
              mpn_mul(M(qd), M(d), dn, M(q), qn);
            mpn_add(M(qd), M(qd), dn + qn, M(r), dn);
            std::copy(qd.begin(), qd.begin() + long(dn + qn), a.begin());
          }
          ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d))
              << "parts=" << parts << " dn=" << dn << " qn=" << qn << " form=" << form;
        }
      }
    }
  }
}

// q * d + r with all-ones quotient blocks and r = d - 1 - small: every block of the recursive
// division then starts from a top equal to the divisor's top words (the saturated estimate), and
// a divisor top of 0x8000... makes the estimates from its top words too large most often.
TEST(NaturalDiv, RecursiveDivisionConstructedHardCases) {
  ForEachDivSetting([&] {
    std::mt19937_64 rng(26);
    for (int iter = 0; iter < 60; ++iter) {
      const size_t dn = zuro::crossovers().div_recursive + rng() % 200, qn = 1 + rng() % (2 * dn);
      Words d = RandomWords(rng, dn);
      d[dn - 1] = word_t{1} << (iter % 2 ? 63 : rng() % 64);
      if (iter % 3 == 0) std::fill(d.begin(), d.end() - 1, 0);
      Words q(qn, ~word_t{0});
      if (iter % 4 == 1) q = RandomWords(rng, qn);
      Words r = d;
      mpn_sub_1(M(r), M(r), dn, 1 + rng() % 4);
      Words a(dn + qn);
      if (qn >= dn)
        mpn_mul(M(a), M(q), qn, M(d), dn);
      else
        mpn_mul(M(a), M(d), dn, M(q), qn);
      ASSERT_EQ(mpn_add(M(a), M(a), dn + qn, M(r), dn), 0u);
      const size_t an = zuro::normalized_size(a.data(), a.size());
      a.resize(an);
      ASSERT_NO_FATAL_FAILURE(CheckDivrem(a, d)) << "dn=" << dn << " qn=" << qn;
    }
  });
}

}  // namespace
