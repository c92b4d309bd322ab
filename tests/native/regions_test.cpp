// Regions and whole-array fills against a bit-by-bit model.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using zt::Bits;

enum class Op { kSet, kClear, kToggle };

void ApplyRegion(Op op, bit_array_t* a, uint64_t start, uint64_t len) {
  switch (op) {
    case Op::kSet:
      bit_array_set_region(a, start, len);
      break;
    case Op::kClear:
      bit_array_clear_region(a, start, len);
      break;
    case Op::kToggle:
      bit_array_toggle_region(a, start, len);
      break;
  }
}

void ModelRegion(Op op, Bits& bits, uint64_t start, uint64_t len) {
  for (uint64_t i = start; i < start + len; ++i)
    bits[i] = op == Op::kSet ? true : op == Op::kClear ? false : !bits[i];
}

const char* Name(Op op) { return op == Op::kSet ? "set" : op == Op::kClear ? "clear" : "toggle"; }

class RegionOps : public ::testing::TestWithParam<Op> {};

// Regions that start and end on and around word edges, and random ones, on structured inputs.
TEST_P(RegionOps, AgainstModel) {
  const Op op = GetParam();
  std::mt19937_64 rng(17 + int(op));
  std::vector<uint64_t> lengths = zt::kEdgeLengths;
  for (int i = 0; i < 30; ++i) lengths.push_back(rng() % 3000);
  for (uint64_t n : lengths) {
    for (int round = 0; round < 40; ++round) {
      Bits model = zt::RandomBits(rng, n);
      zt::Array a = zt::FromBits(model);
      uint64_t start, len;
      switch (round % 4) {
        case 0:
          start = 0;
          len = n;
          break;
        case 1:  // ends on a word edge or one past it
          start = n ? rng() % n : 0;
          len = std::min<uint64_t>(n - start,
                                   ((start / 64 + 1 + rng() % 3) * 64 + rng() % 2) - start);
          break;
        default:
          start = n ? rng() % (n + 1) : 0;
          len = rng() % (n - start + 1);
      }
      ApplyRegion(op, a.get(), start, len);
      ModelRegion(op, model, start, len);
      ASSERT_EQ(zt::ToBits(a.get()), model)
          << Name(op) << " n " << n << " start " << start << " len " << len;
      ASSERT_INVARIANTS(a.get());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, RegionOps, ::testing::Values(Op::kSet, Op::kClear, Op::kToggle),
                         [](const ::testing::TestParamInfo<Op>& p) { return Name(p.param); });

TEST(Regions, WordLevelExamples) {
  zt::Array a(bit_array_create(200));
  bit_array_set_region(a.get(), 60, 10);
  EXPECT_EQ(a->words[0], 0xf000000000000000u);
  EXPECT_EQ(a->words[1], 0x3fu);
  EXPECT_EQ(a->words[2], 0u);

  zt::Array w(bit_array_create(200));
  bit_array_set_region(w.get(), 64, 64);
  EXPECT_EQ(w->words[0], 0u);
  EXPECT_EQ(w->words[1], ~uint64_t{0});
  EXPECT_EQ(w->words[2], 0u);

  zt::Array c = zt::FromBits(Bits(200, true));
  bit_array_clear_region(c.get(), 3, 130);
  EXPECT_EQ(c->words[0], 7u);
  EXPECT_EQ(c->words[1], 0u);
  EXPECT_EQ(c->words[2], ~uint64_t{0} << 5);  // bits 133..191
  EXPECT_EQ(c->words[3], 0xffu);
}

TEST(Regions, EmptyRegionAnywhereInRangeChangesNothing) {
  std::mt19937_64 rng(2);
  const Bits bits = zt::RandomBits(rng, 130);
  zt::Array a = zt::FromBits(bits);
  for (uint64_t start : {0, 1, 64, 129, 130}) {
    bit_array_set_region(a.get(), start, 0);
    bit_array_clear_region(a.get(), start, 0);
    bit_array_toggle_region(a.get(), start, 0);
  }
  EXPECT_EQ(zt::ToBits(a.get()), bits);
  zt::Array e(bit_array_create(0));
  bit_array_set_region(e.get(), 0, 0);
  EXPECT_EQ(e->words[0], 0u);
}

// ---- whole-array fills ----------------------------------------------------------------

TEST(WholeArray, AgainstModelOnEdgeLengths) {
  std::mt19937_64 rng(8);
  for (uint64_t n : zt::kEdgeLengths) {
    const Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    bit_array_toggle_all(a.get());
    Bits want(n);
    for (uint64_t i = 0; i < n; ++i) want[i] = !bits[i];
    EXPECT_EQ(zt::ToBits(a.get()), want) << "toggle n " << n;
    EXPECT_INVARIANTS(a.get());
    bit_array_set_all(a.get());
    EXPECT_EQ(zt::ToBits(a.get()), Bits(n, true)) << "set n " << n;
    EXPECT_INVARIANTS(a.get());
    bit_array_clear_all(a.get());
    EXPECT_EQ(zt::ToBits(a.get()), Bits(n, false)) << "clear n " << n;
    EXPECT_INVARIANTS(a.get());
  }
}

TEST(WholeArray, TopWordMasking) {
  zt::Array a(bit_array_create(70));
  bit_array_set_all(a.get());
  EXPECT_EQ(a->words[0], ~uint64_t{0});
  EXPECT_EQ(a->words[1], 63u);
  zt::Array b(bit_array_create(128));
  bit_array_set_all(b.get());
  EXPECT_EQ(b->words[1], ~uint64_t{0});
  EXPECT_EQ(b->words[2], 0u);
  zt::Array e(bit_array_create(0));
  bit_array_set_all(e.get());
  bit_array_toggle_all(e.get());
  EXPECT_EQ(e->words[0], 0u);
  zt::Array t(bit_array_create(70));
  t->words[0] = 1;
  bit_array_toggle_all(t.get());
  EXPECT_EQ(t->words[0], ~uint64_t{1});
  EXPECT_EQ(t->words[1], 63u);
}

// ---- preconditions --------------------------------------------------------------------

TEST(RegionsDeathTest, EndPastLengthIsRefused) {
  zt::Array a(bit_array_create(200));
  const std::string expr = "\\(\\): verification failed: start \\+ len <= bitarr->num_of_bits";
  EXPECT_DEATH(bit_array_set_region(a.get(), 100, 101), "bit_array_set_region" + expr);
  EXPECT_DEATH(bit_array_clear_region(a.get(), 201, 0), "bit_array_clear_region" + expr);
  EXPECT_DEATH(bit_array_toggle_region(a.get(), 0, 201), "bit_array_toggle_region" + expr);
  // An end that wraps past 2^64 would otherwise pass the first check.
  EXPECT_DEATH(bit_array_set_region(a.get(), 10, ~uint64_t{0} - 4),
               "bit_array_set_region\\(\\): verification failed: start \\+ len >= start");
  EXPECT_DEATH(bit_array_clear_region(a.get(), ~uint64_t{0}, 2), "start \\+ len >= start");
}

}  // namespace
