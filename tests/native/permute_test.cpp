// Next permutation, interleaving, random fill and shuffle, against GMP and bit-by-bit models.
#include <gmp.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bit_array/internal.h"
#include "gmp_support.h"
#include "kernel_levels.h"
#include "support.h"

// The byte tables and the two interleaving kernels (which must agree word for word) are reached
// through the library's private header.
namespace {

using zt::Bits;
using zt::BitsWith;
using zt::Mpz;

Bits BitsRange(uint64_t n, uint64_t from, uint64_t to, Bits b = {}) {
  if (b.empty()) b.assign(n, false);
  for (uint64_t i = from; i < to; ++i) b[i] = true;
  return b;
}

// ---- next permutation ------------------------------------------------------------------

void ToMpz(const Bits& bits, mpz_t out) {
  mpz_set_ui(out, 0);
  for (uint64_t i = 0; i < bits.size(); ++i)
    if (bits[i]) mpz_setbit(out, i);
}

// The next larger n-bit number with as many ones (Gosper's step on a big integer), or the
// smallest such number after the largest.
Bits ModelNextPermutation(const Bits& bits) {
  const uint64_t n = bits.size();
  Mpz x, low, sum, tail;
  ToMpz(bits, x.v);
  if (mpz_sgn(x.v) == 0) return bits;
  const uint64_t k = mpz_popcount(x.v);
  mpz_neg(low.v, x.v);
  mpz_and(low.v, low.v, x.v);  // lowest set bit
  mpz_add(sum.v, x.v, low.v);
  mpz_xor(tail.v, sum.v, x.v);
  mpz_tdiv_q(tail.v, tail.v, low.v);
  mpz_tdiv_q_2exp(tail.v, tail.v, 2);
  mpz_ior(sum.v, sum.v, tail.v);
  Bits out(n);
  if (mpz_sizeinbase(sum.v, 2) > n) {
    for (uint64_t i = 0; i < k; ++i) out[i] = true;
  } else {
    for (uint64_t i = 0; i < n; ++i) out[i] = mpz_tstbit(sum.v, i);
  }
  return out;
}

TEST(NextPermutation, FiveBitsRunThroughAllArrangements) {
  const std::vector<std::vector<uint64_t>> want = {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3},
                                                   {0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 1}};
  zt::Array a = zt::FromBits(BitsWith(5, {0, 1}));
  for (const auto& ones : want) {
    bit_array_next_permutation(a.get());
    ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(BitsWith(5, ones)));
    ASSERT_INVARIANTS(a.get());
  }
}

struct PermCase {
  const char* name;
  Bits before;
  Bits after;
};
void PrintTo(const PermCase& c, std::ostream* os) { *os << c.name; }

class NextPermutationCase : public ::testing::TestWithParam<PermCase> {};

TEST_P(NextPermutationCase, Step) {
  const PermCase& c = GetParam();
  zt::Array a = zt::FromBits(c.before);
  bit_array_next_permutation(a.get());
  EXPECT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(c.after)) << "from " << zt::Str(c.before);
  EXPECT_INVARIANTS(a.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextPermutationCase,
    ::testing::Values(
        PermCase{"Top64Wraps", BitsWith(64, {62, 63}), BitsWith(64, {0, 1})},
        PermCase{"Top70Wraps", BitsWith(70, {68, 69}), BitsWith(70, {0, 1})},
        PermCase{"RunAtWordTopCarries", BitsWith(128, {62, 63}), BitsWith(128, {0, 64})},
        PermCase{"RunAcrossWordEdge", BitsWith(128, {63, 64}), BitsWith(128, {0, 65})},
        PermCase{"LongRunAcrossWordEdge", BitsRange(128, 0, 67),
                 BitsRange(128, 0, 66, BitsWith(128, {67}))},
        PermCase{"KeepsOnesAbove", BitsWith(130, {63, 64, 100}), BitsWith(130, {0, 65, 100})},
        PermCase{"AllOnesInTopWordWrap", BitsRange(130, 128, 130), BitsWith(130, {0, 1})},
        // The lowest run sits above word 0: its other ones go to bit 0, not to bit 64.
        PermCase{"RunAboveWordZero", BitsWith(130, {64, 65}), BitsWith(130, {0, 66})},
        PermCase{"LongRunAboveWordZero", BitsWith(200, {130, 131, 132, 190}),
                 BitsWith(200, {0, 1, 133, 190})},
        // The lowest run ends at a word's top and the next word's ones reach its top with
        // bit 0 clear: the clear bit just above the run takes the one.
        PermCase{"CarryIntoWordWithLowBitClear", BitsRange(192, 65, 128, BitsWith(192, {63})),
                 BitsRange(192, 64, 128)},
        PermCase{"CarryIntoTopWordWithLowBitClear", BitsRange(130, 65, 130, BitsWith(130, {63})),
                 BitsRange(130, 64, 130)}),
    [](const ::testing::TestParamInfo<PermCase>& i) { return std::string(i.param.name); });

TEST(NextPermutation, FixedPoints) {
  for (uint64_t n : zt::kEdgeLengths) {
    for (bool ones : {false, true}) {
      const Bits b(n, ones);
      zt::Array a = zt::FromBits(b);
      bit_array_next_permutation(a.get());
      EXPECT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(b)) << "n " << n;
      EXPECT_INVARIANTS(a.get());
    }
  }
}

TEST(NextPermutation, MatchesModel) {
  std::mt19937_64 rng(0x9e77);
  for (int iter = 0; iter < 4000; ++iter) {
    const uint64_t n = zt::RandomLength(rng, 400);
    const Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    bit_array_next_permutation(a.get());
    ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(ModelNextPermutation(bits)))
        << "from " << zt::Str(bits);
    ASSERT_INVARIANTS(a.get());
  }
}

struct Cycle {
  uint64_t n, k;
};
class NextPermutationCycle : public ::testing::TestWithParam<Cycle> {};

// From the smallest arrangement, every step must give a larger number with k ones, and the
// walk must come back after exactly C(n, k) steps: then it visited every arrangement once.
TEST_P(NextPermutationCycle, VisitsEveryArrangementInOrder) {
  const auto [n, k] = GetParam();
  Mpz want_steps, prev, cur;
  mpz_bin_uiui(want_steps.v, n, k);
  zt::Array a = zt::FromBits(BitsRange(n, 0, k));
  const Bits smallest = zt::ToBits(a.get());
  ToMpz(smallest, prev.v);
  uint64_t steps = 0;
  for (;;) {
    bit_array_next_permutation(a.get());
    ++steps;
    const Bits now = zt::ToBits(a.get());
    if (now == smallest) break;
    ToMpz(now, cur.v);
    ASSERT_GT(mpz_cmp(cur.v, prev.v), 0) << "step " << steps << " went down to " << zt::Str(now);
    ASSERT_EQ(mpz_popcount(cur.v), k) << "step " << steps;
    ASSERT_GT(mpz_cmp_ui(want_steps.v, steps), 0) << "no wrap after C(n, k) steps";
    mpz_swap(prev.v, cur.v);
  }
  EXPECT_EQ(mpz_cmp_ui(want_steps.v, steps), 0) << "cycle of " << steps << " steps";
  EXPECT_INVARIANTS(a.get());
}

INSTANTIATE_TEST_SUITE_P(Cycles, NextPermutationCycle,
                         ::testing::Values(Cycle{5, 2}, Cycle{64, 2}, Cycle{65, 1}, Cycle{66, 2},
                                           Cycle{128, 2}, Cycle{130, 3}, Cycle{193, 2},
                                           Cycle{70, 68}),
                         [](const ::testing::TestParamInfo<Cycle>& i) {
                           return "n" + std::to_string(i.param.n) + "k" + std::to_string(i.param.k);
                         });

// ---- interleaving ----------------------------------------------------------------------

Bits ModelInterleave(const Bits& a, const Bits& b) {
  Bits out;
  for (uint64_t m = 0; m < a.size(); ++m) {
    out.push_back(a[m]);
    out.push_back(b[m]);
  }
  return out;
}

TEST(Interleave, Tables) {
  for (unsigned b = 0; b < 256; ++b) {
    uint64_t even = 0;
    for (unsigned k = 0; k < 8; ++k) even += uint64_t((b >> k) & 1) << (2 * k);
    EXPECT_EQ(zuro::morton_table0[b], even) << b;
    EXPECT_EQ(zuro::morton_table1[b], 2 * even) << b;
  }
  EXPECT_EQ(zuro::morton_table0[3], 5u);
  EXPECT_EQ(zuro::morton_table0[255], 0x5555u);
  EXPECT_EQ(zuro::morton_table1[3], 10u);
  EXPECT_EQ(zuro::morton_table1[255], 0xaaaau);
}

// Every level's interleaving kernel against the library call's model, on words of every kind.
class InterleaveAtLevel : public zt::AtKernelLevel {};
ZT_INSTANTIATE_AT_EVERY_KERNEL_LEVEL(InterleaveAtLevel);

TEST_P(InterleaveAtLevel, KernelMatchesModel) {
  std::mt19937_64 rng(0x1eaf);
  for (uint64_t w : {1, 2, 3, 7, 64, 1000}) {
    std::vector<uint64_t> a(w), b(w), want(2 * w), got(2 * w);
    for (uint64_t i = 0; i < w; ++i) {
      // Uniform words mixed with sparse and dense ones.
      a[i] = rng() & (i % 3 == 0 ? rng() : ~uint64_t{0});
      b[i] = rng() | (i % 4 == 1 ? rng() : 0);
      for (unsigned k = 0; k < 64; ++k) {
        want[(2 * k) / 64 + 2 * i] |= ((a[i] >> k) & 1) << ((2 * k) % 64);
        want[(2 * k + 1) / 64 + 2 * i] |= ((b[i] >> k) & 1) << ((2 * k + 1) % 64);
      }
    }
    zuro::kernels.interleave_words(got.data(), a.data(), b.data(), w);
    EXPECT_EQ(got, want) << "w " << w;
    // The library call at this level, on arrays of these words.
    zt::Array s1(bit_array_create(64 * w)), s2(bit_array_create(64 * w)), dst(bit_array_create(1));
    std::copy(a.begin(), a.end(), s1->words);
    std::copy(b.begin(), b.end(), s2->words);
    bit_array_interleave(dst.get(), s1.get(), s2.get());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), dst->words)) << "w " << w;
  }
}

struct InterleaveCase {
  const char* name;
  Bits src1, src2, want;
  uint64_t want_words;
};
void PrintTo(const InterleaveCase& c, std::ostream* os) { *os << c.name; }
class InterleaveFixed : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(InterleaveFixed, Case) {
  const InterleaveCase& c = GetParam();
  zt::Array s1 = zt::FromBits(c.src1), s2 = zt::FromBits(c.src2);
  zt::Array dst = zt::FromBits(Bits(300, true));
  bit_array_interleave(dst.get(), s1.get(), s2.get());
  EXPECT_EQ(zt::Str(zt::ToBits(dst.get())), zt::Str(c.want));
  EXPECT_EQ(dst->num_of_words, c.want_words);
  EXPECT_INVARIANTS(dst.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterleaveFixed,
    ::testing::Values(InterleaveCase{"ThreeBits", BitsWith(3, {0}), BitsWith(3, {1, 2}),
                                     BitsWith(6, {0, 3, 5}), 1},
                      InterleaveCase{"Empty", {}, {}, {}, 0},
                      InterleaveCase{"FortyBits", BitsWith(40, {0, 39}), BitsWith(40, {39}),
                                     BitsWith(80, {0, 78, 79}), 2},
                      InterleaveCase{"SixtyFiveBits", BitsWith(65, {64}), BitsWith(65, {0, 64}),
                                     BitsWith(130, {1, 128, 129}), 3}),
    [](const ::testing::TestParamInfo<InterleaveCase>& i) { return std::string(i.param.name); });

// Random sources and destinations of every size relation; the invariants check covers every
// word up to the capacity, before and after the destination is later grown within it.
TEST(Interleave, MatchesModel) {
  std::mt19937_64 rng(0x5eed);
  for (int iter = 0; iter < 1500; ++iter) {
    const uint64_t n = zt::RandomLength(rng, 700);
    const Bits b1 = zt::RandomBits(rng, n), b2 = zt::RandomBits(rng, n);
    zt::Array s1 = zt::FromBits(b1), s2 = zt::FromBits(b2);
    zt::Array dst = zt::FromBits(zt::RandomBits(rng, zt::RandomLength(rng, 3000)));
    const bool same = iter % 7 == 0;
    const bit_array_t* second = same ? s1.get() : s2.get();
    bit_array_interleave(dst.get(), s1.get(), second);
    const Bits want = ModelInterleave(b1, same ? b1 : b2);
    ASSERT_EQ(zt::Str(zt::ToBits(dst.get())), zt::Str(want)) << "n " << n;
    ASSERT_INVARIANTS(dst.get());
    EXPECT_EQ(zt::ToBits(s1.get()), b1) << "source changed";
    EXPECT_EQ(zt::ToBits(s2.get()), b2) << "source changed";

    const uint64_t cap_bits = dst->capacity_in_words * 64;
    ASSERT_TRUE(bit_array_resize(dst.get(), cap_bits));
    Bits grown = want;
    grown.resize(cap_bits, false);
    ASSERT_EQ(zt::Str(zt::ToBits(dst.get())), zt::Str(grown)) << "stray bits above 2n = " << 2 * n;
    ASSERT_INVARIANTS(dst.get());
  }
}

TEST(Interleave, GrowsToPowerOfTwoAboveTwiceTheWords) {
  struct {
    uint64_t n, want_cap;
  } cases[] = {{5 * 64, 16}, {8 * 64, 32}, {4 * 64, 8}, {4 * 64 + 1, 16}, {100 * 64, 256}};
  std::mt19937_64 rng(3);
  for (const auto& c : cases) {
    const Bits b1 = zt::RandomBits(rng, c.n), b2 = zt::RandomBits(rng, c.n);
    zt::Array s1 = zt::FromBits(b1), s2 = zt::FromBits(b2);
    zt::Array dst(bit_array_create(1));
    ASSERT_EQ(dst->capacity_in_words, 8u);
    bit_array_interleave(dst.get(), s1.get(), s2.get());
    EXPECT_EQ(dst->capacity_in_words, c.want_cap) << "n " << c.n;
    EXPECT_EQ(zt::ToBits(dst.get()), ModelInterleave(b1, b2)) << "n " << c.n;
    EXPECT_INVARIANTS(dst.get());
  }
}

TEST(InterleaveDeathTest, Preconditions) {
  zt::Array a(bit_array_create(10)), b(bit_array_create(10)), c(bit_array_create(11));
  EXPECT_DEATH(bit_array_interleave(a.get(), a.get(), b.get()),
               "bit_array_interleave\\(\\): verification failed: dst != src1 && dst != src2");
  EXPECT_DEATH(bit_array_interleave(b.get(), a.get(), b.get()),
               "bit_array_interleave\\(\\): verification failed: dst != src1 && dst != src2");
  // The identity check comes first even when the lengths differ too.
  EXPECT_DEATH(bit_array_interleave(c.get(), a.get(), c.get()),
               "verification failed: dst != src1 && dst != src2");
  EXPECT_DEATH(bit_array_interleave(a.get(), b.get(), c.get()),
               "bit_array_interleave\\(\\): verification failed: src1->num_of_bits == "
               "src2->num_of_bits");
}

#if !defined(__SANITIZE_ADDRESS__)
// A source record claiming 2^62 bits: growing the destination cannot succeed, and the report
// comes before any source word is read.
TEST(InterleaveDeathTest, OutOfMemoryReport) {
  uint64_t word = 0;
  bit_array_t huge{&word, bit_index_t{1} << 62, word_addr_t{1} << 56, 8};
  zt::Array dst(bit_array_create(1));
  EXPECT_DEATH(bit_array_interleave(dst.get(), &huge, &huge),
               "^\\[bit_array/permute\\.cpp:[0-9]+:bit_array_interleave\\(\\)\\] Ran out of memory "
               "resizing \\[64 -> 2305843009213693952\\]$");
}
#endif

// ---- random fill and shuffle -----------------------------------------------------------

// After this the library has seeded the generator and never does again, so srand controls
// every later draw.
void SeedThroughLibrary() {
  zt::Array one(bit_array_create(1));
  bit_array_shuffle(one.get());
}

// The value rand() gives first after srand(seed).
int FirstDraw(unsigned seed) {
  srand(seed);
  return rand();
}

Bits ModelRandom(uint64_t n, float prob) {
  const int64_t threshold = int64_t(std::floor(double(prob) * 2147483648.0));
  Bits out(n);
  for (uint64_t i = 0; i < n; ++i) out[i] = rand() <= threshold;
  return out;
}

void ModelShuffle(Bits& b) {
  for (uint64_t i = b.size() - 1; i >= 1; --i) {
    const uint64_t j = uint64_t(rand()) % i;
    const bool t = b[i];
    b[i] = b[j];
    b[j] = t;
  }
}

TEST(Random, DrawsLikeTheModel) {
  SeedThroughLibrary();
  std::mt19937_64 rng(0xa11);
  const float probs[] = {0.0f, 1e-9f, 0.25f, 0.3f, 0.5f, 0.999f, std::nextafter(1.0f, 0.0f)};
  for (uint64_t n : {1ull, 2ull, 63ull, 64ull, 65ull, 100ull, 128ull, 130ull, 257ull, 1000ull}) {
    for (float prob : probs) {
      const unsigned seed = unsigned(rng());
      zt::Array a = zt::FromBits(zt::RandomBits(rng, n));  // old content must not show through
      srand(seed);
      bit_array_random(a.get(), prob);
      const int next_after_lib = rand();
      srand(seed);
      const Bits want = ModelRandom(n, prob);
      ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(want)) << "n " << n << " prob " << prob;
      ASSERT_EQ(next_after_lib, rand()) << "not exactly one draw per bit, n " << n;
      ASSERT_INVARIANTS(a.get());
    }
  }
}

// A bit whose draw equals the threshold is set.  A first draw that is a multiple of 128 divided
// by 2^31 is exact in single precision, so that probability puts the threshold on the draw.
TEST(Random, DrawEqualToThresholdSetsTheBit) {
  SeedThroughLibrary();
  unsigned seed = 1;
  while (FirstDraw(seed) % 128 != 0 || FirstDraw(seed) == 0) ++seed;
  const int r = FirstDraw(seed);
  const float at = float(r) / 2147483648.0f;
  ASSERT_EQ(double(at) * 2147483648.0, double(r));
  zt::Array a(bit_array_create(1));
  srand(seed);
  bit_array_random(a.get(), at);
  EXPECT_EQ(zt::ToBits(a.get()), Bits{true}) << "draw " << r << " prob " << at;
  srand(seed);
  bit_array_random(a.get(), std::nextafter(at, 0.0f));
  EXPECT_EQ(zt::ToBits(a.get()), Bits{false}) << "draw " << r << " just above the threshold";
}

TEST(Random, ProbabilityOneAndEmptyDrawNothing) {
  SeedThroughLibrary();
  for (uint64_t n : zt::kEdgeLengths) {
    std::mt19937_64 rng(n);
    zt::Array a = zt::FromBits(zt::RandomBits(rng, n));
    const int want = FirstDraw(1234);
    srand(1234);
    bit_array_random(a.get(), 1.0f);
    EXPECT_EQ(rand(), want) << "n " << n;
    EXPECT_EQ(zt::ToBits(a.get()), Bits(n, true));
    EXPECT_INVARIANTS(a.get());
  }
  zt::Array empty(bit_array_create(0));
  const int want = FirstDraw(55);
  srand(55);
  bit_array_random(empty.get(), 0.5f);
  bit_array_shuffle(empty.get());
  EXPECT_EQ(rand(), want);
  EXPECT_INVARIANTS(empty.get());
}

TEST(Shuffle, DrawsLikeTheModel) {
  SeedThroughLibrary();
  std::mt19937_64 rng(0x5a77);
  for (int iter = 0; iter < 400; ++iter) {
    const uint64_t n = 1 + zt::RandomLength(rng, 600);
    const Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    const unsigned seed = unsigned(rng());
    srand(seed);
    bit_array_shuffle(a.get());
    const int next_after_lib = rand();
    srand(seed);
    Bits want = bits;
    ModelShuffle(want);
    ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(want)) << "from " << zt::Str(bits);
    ASSERT_EQ(next_after_lib, rand()) << "not exactly n - 1 draws, n " << n;
    ASSERT_INVARIANTS(a.get());
  }
}

TEST(Shuffle, SmallArrays) {
  zt::Array one = zt::FromBits({true});
  bit_array_shuffle(one.get());
  EXPECT_EQ(zt::ToBits(one.get()), Bits({true}));
  // Sattolo's order never leaves a bit in place, so two bits always trade places.
  zt::Array two = zt::FromBits({true, false});
  for (int k = 0; k < 50; ++k) {
    bit_array_shuffle(two.get());
    ASSERT_EQ(zt::ToBits(two.get()), (k % 2 == 0 ? Bits{false, true} : Bits{true, false}));
  }
  // Three bits: each shuffle is one of the two 3-cycles.
  zt::Array three = zt::FromBits({true, false, false});
  for (int k = 0; k < 50; ++k) {
    const Bits before = zt::ToBits(three.get());
    bit_array_shuffle(three.get());
    const Bits after = zt::ToBits(three.get());
    ASSERT_NE(after, before);
    ASSERT_EQ(std::count(after.begin(), after.end(), true), 1);
  }
}

TEST(RandomDeathTest, ProbabilityOutOfRange) {
  zt::Array a(bit_array_create(10));
  for (float prob : {-0.25f, 1.0001f, std::numeric_limits<float>::quiet_NaN(),
                     -std::numeric_limits<float>::infinity()}) {
    EXPECT_DEATH(bit_array_random(a.get(), prob),
                 "bit_array_random\\(\\): verification failed: prob >= 0 && prob <= 1")
        << prob;
  }
}

// Runs in a freshly started process, where the library has not seeded yet.  Returns 0 when the
// seeding behaves, or the number of the first check that failed.
int FreshProcessSeeding() {
  // Operations that draw nothing do not seed either.
  zt::Array empty(bit_array_create(0)), full(bit_array_create(70));
  const int first = FirstDraw(77);
  srand(77);
  bit_array_random(empty.get(), 0.5f);
  bit_array_shuffle(empty.get());
  bit_array_random(full.get(), 1.0f);
  if (rand() != first) return 1;

  // The first drawing operation seeds from the clock and the process id.
  zt::Array one(bit_array_create(1));
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  bit_array_shuffle(one.get());
  gettimeofday(&after, nullptr);
  const int r = rand();
  const int64_t t0 = int64_t(before.tv_sec) * 1000000 + before.tv_usec;
  const int64_t t1 = int64_t(after.tv_sec) * 1000000 + after.tv_usec;
  bool found = false;
  for (int64_t t = t0; t <= t1 && !found; ++t) {
    const uint32_t sec = uint32_t(t / 1000000), usec = uint32_t(t % 1000000);
    const uint32_t seed = (uint32_t(getpid()) ^ sec) * 1000001u + usec;
    found = FirstDraw(seed) == r;
  }
  if (!found) return 2;

  // Never again: a later srand decides every draw.
  const int again = FirstDraw(5);
  srand(5);
  bit_array_shuffle(one.get());
  if (rand() != again) return 3;
  zt::Array some(bit_array_create(3));
  srand(5);
  bit_array_random(some.get(), 0.5f);
  const Bits got = zt::ToBits(some.get());
  srand(5);
  if (got != ModelRandom(3, 0.5f)) return 4;
  return 0;
}

TEST(RandomDeathTest, SeedsOnceFromClockAndPid) {
  if (zt::UnderEmulator()) GTEST_SKIP() << "the emulator cannot execute the test binary again";
  // "threadsafe" re-executes the binary, so the child starts with the generator unseeded.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(FreshProcessSeeding()), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
