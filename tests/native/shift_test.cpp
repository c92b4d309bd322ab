// Reversal, shifts and rotations against a bit-by-bit model.
#include "bit_array/internal.h"
#include "kernel_levels.h"
#include "support.h"

namespace {

// Runs every case at every kernel level this CPU has, the portable one included.
class Kernels : public zt::AtKernelLevel {};

uint64_t ReverseBitByBit(uint64_t x, unsigned width) {
  uint64_t r = 0;
  for (unsigned k = 0; k < width; ++k)
    if ((x >> k) & 1) r |= uint64_t{1} << (width - 1 - k);
  return r;
}

// The word reversal used by the reversals must agree with a bit-by-bit one: single words
// through the short-range path, and long blocks through the block kernel.
TEST_P(Kernels, WordReversalAgreesWithBitByBit) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> words;
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned pos = 0; pos < 8; ++pos) words.push_back(uint64_t{b} << (8 * pos));
  for (int k = 0; k < 2000; ++k) words.push_back(rng());
  zt::Array one(bit_array_create(64));
  for (uint64_t w : words) {
    one->words[0] = w;
    bit_array_reverse(one.get());
    ASSERT_EQ(one->words[0], ReverseBitByBit(w, 64)) << std::hex << w;
    ASSERT_EQ(zuro::reverse_word(w), ReverseBitByBit(w, 64)) << std::hex << w;
  }
  // 61 words: an odd count, so vector groups, scalar pairs and a middle word all occur.
  const uint64_t nw = 61;
  zt::Array block(bit_array_create(64 * nw));
  for (size_t at = 0; at + nw <= words.size(); at += nw) {
    for (uint64_t i = 0; i < nw; ++i) block->words[i] = words[at + i];
    bit_array_reverse(block.get());
    for (uint64_t i = 0; i < nw; ++i)
      ASSERT_EQ(block->words[i], ReverseBitByBit(words[at + nw - 1 - i], 64)) << "word " << i;
  }
}

zt::Bits ModelReverse(zt::Bits b, uint64_t start, uint64_t len) {
  for (uint64_t i = 0; i < len / 2; ++i) {
    const bool t = b[start + i];
    b[start + i] = b[start + len - 1 - i];
    b[start + len - 1 - i] = t;
  }
  return b;
}

TEST_P(Kernels, ReverseRegionMatchesModel) {
  std::mt19937_64 rng(2);
  for (uint64_t len : {1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 700}) {
    for (uint64_t start : {0, 1, 63, 64, 65}) {
      // after = 0: the range ends at the last bit of the array.
      for (uint64_t after : {0, 1, 63, 64, 100}) {
        const uint64_t n = start + len + after;
        const zt::Bits bits = zt::RandomBits(rng, n);
        zt::Array a = zt::FromBits(bits);
        bit_array_reverse_region(a.get(), start, len);
        ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(ModelReverse(bits, start, len)))
            << "n " << n << ", start " << start << ", len " << len << "\nbefore " << zt::Str(bits);
        ASSERT_INVARIANTS(a.get());
      }
    }
  }
  for (int round = 0; round < 300; ++round) {
    const uint64_t n = zt::RandomLength(rng, 2000);
    const uint64_t start = rng() % (n + 1);
    const uint64_t len = rng() % (n - start + 1);
    const zt::Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    bit_array_reverse_region(a.get(), start, len);
    ASSERT_EQ(zt::ToBits(a.get()), ModelReverse(bits, start, len))
        << "n " << n << ", start " << start << ", len " << len;
    ASSERT_INVARIANTS(a.get());
  }
}

TEST_P(Kernels, ReverseWholeArrayEveryLength) {
  std::mt19937_64 rng(3);
  for (uint64_t n = 0; n <= 300; ++n) {
    const zt::Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    bit_array_reverse(a.get());
    ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(ModelReverse(bits, 0, n))) << "n " << n;
    ASSERT_INVARIANTS(a.get());
  }
}

TEST(Reverse, EmptyRangesChangeNothing) {
  std::mt19937_64 rng(4);
  const zt::Bits bits = zt::RandomBits(rng, 130);
  zt::Array a = zt::FromBits(bits);
  bit_array_reverse_region(a.get(), 130, 0);
  bit_array_reverse_region(a.get(), 7, 0);
  EXPECT_EQ(zt::ToBits(a.get()), bits);
  zt::Array empty(bit_array_create(0));
  bit_array_reverse(empty.get());
  EXPECT_EQ(empty->num_of_bits, 0u);
  EXPECT_INVARIANTS(empty.get());
}

TEST(ReverseDeath, RangeMustFit) {
  zt::Array a(bit_array_create(100));
  EXPECT_DEATH(bit_array_reverse_region(a.get(), 90, 11),
               "bit_array_reverse_region\\(\\): verification failed: start \\+ len <= "
               "bitarr->num_of_bits");
}

// A length that would wrap past 2^64 - 1 is reported as a failed growth, not wrapped to a short
// array.
TEST(ShiftLeftExtendDeath, LengthThatCannotBeHeld) {
  zt::Array a(bit_array_create(10));
  EXPECT_DEATH(bit_array_shift_left_extend(a.get(), ~uint64_t{0} - 3, 1),
               "Ran out of memory resizing \\[10 -> 18446744073709551615\\]");
}

enum class Op { kLeft, kRight, kLeftExtend, kCycleLeft, kCycleRight };

zt::Bits Model(Op op, const zt::Bits& b, uint64_t d, bool fill) {
  const uint64_t n = b.size();
  zt::Bits out;
  switch (op) {
    case Op::kLeft:
      out.assign(n, fill);
      for (uint64_t i = 0; i < n; ++i)
        if (i >= d) out[i] = b[i - d];
      break;
    case Op::kRight:
      out.assign(n, fill);
      for (uint64_t i = 0; i < n; ++i)
        if (d < n && i < n - d) out[i] = b[i + d];
      break;
    case Op::kLeftExtend:
      out.assign(n + d, fill);
      for (uint64_t i = 0; i < n; ++i) out[i + d] = b[i];
      break;
    case Op::kCycleLeft:
      out = b;
      for (uint64_t i = 0; i < n; ++i) out[(i + d % n) % n] = b[i];
      break;
    case Op::kCycleRight:
      out = b;
      for (uint64_t i = 0; i < n; ++i) out[i] = b[(i + d % n) % n];
      break;
  }
  return out;
}

void Apply(Op op, bit_array_t* a, uint64_t d, uint8_t fill) {
  switch (op) {
    case Op::kLeft:
      bit_array_shift_left(a, d, fill);
      break;
    case Op::kRight:
      bit_array_shift_right(a, d, fill);
      break;
    case Op::kLeftExtend:
      bit_array_shift_left_extend(a, d, fill);
      break;
    case Op::kCycleLeft:
      bit_array_cycle_left(a, d);
      break;
    case Op::kCycleRight:
      bit_array_cycle_right(a, d);
      break;
  }
}

const char* OpName(Op op) {
  switch (op) {
    case Op::kLeft:
      return "shift_left";
    case Op::kRight:
      return "shift_right";
    case Op::kLeftExtend:
      return "shift_left_extend";
    case Op::kCycleLeft:
      return "cycle_left";
    case Op::kCycleRight:
      return "cycle_right";
  }
  return "?";
}

class Moves : public ::testing::TestWithParam<std::tuple<Op, zuro::KernelLevel>> {
 protected:
  void SetUp() override {
    scope_.emplace(std::get<1>(GetParam()));
    if (!scope_->runs()) GTEST_SKIP() << "this CPU lacks the level";
  }
  void TearDown() override { scope_.reset(); }
  std::optional<zt::KernelLevelScope> scope_;
};

// Distances around the word edges and the array's length, plus the largest one.
TEST_P(Moves, MatchModel) {
  const Op op = std::get<0>(GetParam());
  std::mt19937_64 rng(int(op) + 100);
  std::vector<uint64_t> lens(zt::kEdgeLengths.begin(), zt::kEdgeLengths.end());
  for (int k = 0; k < 6; ++k) lens.push_back(1 + rng() % 1500);
  for (uint64_t n : lens) {
    std::vector<uint64_t> dists = {0,   1,   2,   13, 63,    64,    65,
                                   127, 128, 129, n,  n + 1, 2 * n, rng() % (n + 1)};
    if (n > 0) dists.push_back(n - 1);
    // Rotations accept any distance; the extending shift only distances it can grow by.
    if (op != Op::kLeftExtend) dists.push_back(~uint64_t{0});
    for (uint64_t d : dists) {
      for (uint8_t fill : {0, 1, 2}) {
        if ((op == Op::kCycleLeft || op == Op::kCycleRight) && fill != 0) continue;
        const zt::Bits bits = zt::RandomBits(rng, n);
        zt::Array a = zt::FromBits(bits);
        Apply(op, a.get(), d, fill);
        ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(Model(op, bits, d, fill != 0)))
            << OpName(op) << " of " << n << " bits by " << d << ", fill " << int(fill)
            << "\nbefore " << zt::Str(bits);
        ASSERT_INVARIANTS(a.get());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Moves,
                         ::testing::Combine(::testing::Values(Op::kLeft, Op::kRight,
                                                              Op::kLeftExtend, Op::kCycleLeft,
                                                              Op::kCycleRight),
                                            ::testing::ValuesIn(zt::AllKernelLevels())),
                         [](const ::testing::TestParamInfo<std::tuple<Op, zuro::KernelLevel>>& p) {
                           return std::string(OpName(std::get<0>(p.param))) + "_" +
                                  zt::KernelLevelName(std::get<1>(p.param));
                         });

ZT_INSTANTIATE_AT_EVERY_KERNEL_LEVEL(Kernels);

// Rotations of a single bit, written out.
TEST(Cycle, SingleBitOfFour) {
  zt::Array a = zt::FromBits({true, false, false, false});
  bit_array_cycle_left(a.get(), 1);
  EXPECT_EQ(zt::Str(zt::ToBits(a.get())), "0100");
  zt::Array b = zt::FromBits({true, false, false, false});
  bit_array_cycle_right(b.get(), 1);
  EXPECT_EQ(zt::Str(zt::ToBits(b.get())), "0001");
}

}  // namespace
