// The record: creation, the capacity rule, resizing, growth, refused lengths and the
// consistency check's reports.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "support.h"

namespace {

using zt::Bits;

constexpr uint64_t kMaxBits = ~uint64_t{0} - 63;

// AddressSanitizer adds its own "==pid==WARNING" lines when an allocation fails.
std::string WithoutSanitizerNotes(const std::string& err) {
  std::string out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(pos, 2, "==") != 0) out += err.substr(pos, end - pos);
    pos = end;
  }
  return out;
}

// Capacity by the rule, written out: 8 for up to 7 words, else the next power of two above.
uint64_t RuleCapacity(uint64_t words) {
  uint64_t cap = 8;
  while (cap <= words) cap *= 2;
  return cap;
}

struct CapacityCase {
  uint64_t nbits, words, capacity;
};

class CreateCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CreateCapacity, FollowsTheRuleAndIsZeroed) {
  const CapacityCase c = GetParam();
  zt::Array a(bit_array_create(c.nbits));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(bit_array_length(a.get()), c.nbits);
  EXPECT_EQ(a->num_of_words, c.words);
  EXPECT_EQ(a->capacity_in_words, c.capacity);
  EXPECT_INVARIANTS(a.get());  // also: every stored word zero above the length
  for (uint64_t w = 0; w < a->capacity_in_words; ++w) ASSERT_EQ(a->words[w], 0u) << "word " << w;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CreateCapacity,
                         ::testing::Values(CapacityCase{0, 0, 8}, CapacityCase{1, 1, 8},
                                           CapacityCase{64, 1, 8}, CapacityCase{448, 7, 8},
                                           CapacityCase{449, 8, 16}, CapacityCase{512, 8, 16},
                                           CapacityCase{960, 15, 16}, CapacityCase{1023, 16, 32},
                                           CapacityCase{1024, 16, 32},
                                           CapacityCase{65536, 1024, 2048}));

TEST(Record, DeallocEmptiesAndAllocSetsUpAgain) {
  bit_array_t r;
  std::memset(&r, 0xab, sizeof r);  // alloc must not depend on what the record held
  ASSERT_EQ(bit_array_alloc(&r, 130), &r);
  EXPECT_EQ(r.num_of_bits, 130u);
  EXPECT_EQ(r.num_of_words, 3u);
  EXPECT_EQ(r.capacity_in_words, 8u);
  EXPECT_INVARIANTS(&r);
  r.words[2] = 3;
  bit_array_dealloc(&r);
  EXPECT_EQ(r.words, nullptr);
  EXPECT_EQ(r.num_of_bits, 0u);
  EXPECT_EQ(r.num_of_words, 0u);
  EXPECT_EQ(r.capacity_in_words, 0u);
  ASSERT_EQ(bit_array_alloc(&r, 600), &r);
  EXPECT_EQ(r.num_of_words, 10u);
  EXPECT_EQ(r.capacity_in_words, 16u);
  EXPECT_INVARIANTS(&r);  // fresh zeroed storage, nothing of the old record
  bit_array_dealloc(&r);
}

TEST(Resize, CapacityKeptUntilOutgrown) {
  zt::Array a(bit_array_create(10));
  ASSERT_EQ(bit_array_resize(a.get(), 512), 1);
  EXPECT_EQ(a->capacity_in_words, 8u);
  EXPECT_EQ(a->num_of_words, 8u);
  a->words[7] = ~uint64_t{0};  // fill the last word in use before growing past the capacity
  ASSERT_EQ(bit_array_resize(a.get(), 513), 1);
  EXPECT_EQ(a->capacity_in_words, 16u);
  EXPECT_EQ(a->words[7], ~uint64_t{0});
  for (uint64_t w = 8; w < 16; ++w) EXPECT_EQ(a->words[w], 0u) << "word " << w;
  EXPECT_INVARIANTS(a.get());
  ASSERT_EQ(bit_array_resize(a.get(), 0), 1);  // shrinking keeps the storage
  EXPECT_EQ(a->capacity_in_words, 16u);
  EXPECT_EQ(a->num_of_words, 0u);
  EXPECT_EQ(a->words[0], 0u);
  EXPECT_INVARIANTS(a.get());
}

TEST(Resize, ShrinkClearsLeavingBitsSoRegrowthReadsZero) {
  Bits bits(100);
  for (int i = 70; i < 100; ++i) bits[i] = true;
  bits[5] = bits[69] = true;
  zt::Array a = zt::FromBits(bits);
  ASSERT_EQ(bit_array_resize(a.get(), 70), 1);
  EXPECT_EQ(a->num_of_words, 2u);
  EXPECT_EQ(a->words[1], uint64_t{1} << 5);  // only bit 69 is left in word 1
  EXPECT_INVARIANTS(a.get());
  ASSERT_EQ(bit_array_resize(a.get(), 100), 1);
  Bits want(100);
  want[5] = want[69] = true;
  EXPECT_EQ(zt::ToBits(a.get()), want);

  zt::Array b = zt::FromBits(Bits(200, true));
  ASSERT_EQ(bit_array_resize(b.get(), 10), 1);
  EXPECT_EQ(b->words[0], 0x3ffu);
  for (int w = 1; w < 4; ++w) EXPECT_EQ(b->words[w], 0u) << "word " << w;
  EXPECT_EQ(b->capacity_in_words, 8u);

  zt::Array c = zt::FromBits(Bits(200, true));
  ASSERT_EQ(bit_array_resize(c.get(), 128), 1);  // a multiple of 64 keeps the whole top word
  EXPECT_EQ(c->words[1], ~uint64_t{0});
  EXPECT_EQ(c->words[2], 0u);
}

// Random resizes against a vector model: the kept prefix, zeros elsewhere, and the capacity
// only ever growing, to the rule's value when outgrown.
TEST(Resize, RandomAgainstModel) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 40; ++round) {
    Bits model = zt::RandomBits(rng, zt::RandomLength(rng, 700));
    zt::Array a = zt::FromBits(model);
    for (int step = 0; step < 12; ++step) {
      const uint64_t n = zt::RandomLength(rng, 3000);
      const uint64_t old_cap = a->capacity_in_words;
      const uint64_t words = (n + 63) / 64;
      ASSERT_EQ(bit_array_resize(a.get(), n), 1);
      model.resize(n, false);
      ASSERT_INVARIANTS(a.get());
      ASSERT_EQ(zt::ToBits(a.get()), model) << "resized to " << n;
      ASSERT_EQ(a->capacity_in_words, words > old_cap ? RuleCapacity(words) : old_cap)
          << "resized to " << n << " from capacity " << old_cap;
      // Set some bits near the new end so the next shrink has something to clear.
      for (uint64_t i = n > 70 ? n - 70 : 0; i < n; i += 3) {
        model[i] = true;
        a->words[i / 64] |= uint64_t{1} << (i % 64);
      }
    }
  }
}

TEST(EnsureSize, GrowsOnlyWhenShorter) {
  zt::Array a = zt::FromBits(Bits(100, true));
  const uint64_t top = a->words[1];
  EXPECT_EQ(bit_array_ensure_size(a.get(), 100), 1);
  EXPECT_EQ(bit_array_ensure_size(a.get(), 3), 1);
  bit_array_ensure_size_critical(a.get(), 0);
  EXPECT_EQ(a->num_of_bits, 100u);
  EXPECT_EQ(a->words[1], top);
  EXPECT_EQ(bit_array_ensure_size(a.get(), 900), 1);
  EXPECT_EQ(a->num_of_bits, 900u);
  EXPECT_EQ(a->capacity_in_words, 16u);
  bit_array_ensure_size_critical(a.get(), 1025);
  EXPECT_EQ(a->num_of_bits, 1025u);
  EXPECT_EQ(a->capacity_in_words, 32u);
  Bits want(1025);
  for (int i = 0; i < 100; ++i) want[i] = true;
  EXPECT_EQ(zt::ToBits(a.get()), want);
  EXPECT_INVARIANTS(a.get());
}

// Lengths past 2^64-64 would wrap the word count; they are refused before any allocation.
TEST(TooLong, CreateAndAllocRefuse) {
  for (uint64_t n : {kMaxBits + 1, ~uint64_t{0}}) {
    errno = 0;
    EXPECT_EQ(bit_array_create(n), nullptr) << n;
    EXPECT_EQ(errno, ENOMEM);
    bit_array_t r;
    errno = 0;
    EXPECT_EQ(bit_array_alloc(&r, n), nullptr) << n;
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(r.words, nullptr);
    bit_array_dealloc(&r);  // an unsuccessful record is still safe to empty
  }
}

// A failed resize reports, returns 0 and leaves the record as it was.
TEST(TooLong, FailedResizeKeepsTheRecord) {
  std::vector<uint64_t> sizes = {kMaxBits + 1, ~uint64_t{0}};
  if (zt::HugeAllocationsReturnNull()) sizes.push_back(uint64_t{1} << 63);
  for (uint64_t n : sizes) {
    Bits bits(10);
    bits[2] = bits[9] = true;
    zt::Array a = zt::FromBits(bits);
    const uint64_t* storage = a->words;
    errno = 0;
    ::testing::internal::CaptureStderr();
    const uint8_t ok = bit_array_resize(a.get(), n);
    const std::string err = WithoutSanitizerNotes(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(ok, 0) << n;
    EXPECT_EQ(errno, ENOMEM) << n;
    EXPECT_EQ(err, std::string("resize realloc: ") + std::strerror(ENOMEM) + "\n") << n;
    EXPECT_EQ(a->words, storage);
    EXPECT_EQ(a->capacity_in_words, 8u);
    EXPECT_EQ(zt::ToBits(a.get()), bits);
    EXPECT_INVARIANTS(a.get());
    errno = 0;
    EXPECT_EQ(bit_array_ensure_size(a.get(), n), 0) << n;  // passes the failure on
    EXPECT_EQ(errno, ENOMEM);
  }
}

TEST(TooLongDeathTest, CriticalGrowthAborts) {
  if (!zt::HugeAllocationsReturnNull())
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
  zt::Array a(bit_array_create(10));
  EXPECT_DEATH(bit_array_resize_critical(a.get(), uint64_t{1} << 63),
               "resize realloc: .*\nRan out of memory resizing \\[10 -> 9223372036854775808\\]$");
  EXPECT_DEATH(bit_array_ensure_size_critical(a.get(), uint64_t{1} << 63),
               "Ran out of memory resizing \\[10 -> 9223372036854775808\\]$");
  EXPECT_DEATH(bit_array_ensure_size_critical(a.get(), kMaxBits + 1),
               "Ran out of memory resizing \\[10 -> 18446744073709551553\\]$");
}

// ---- validate_bitarr ------------------------------------------------------------------

TEST(Validate, ConsistentRecordsPassSilently) {
  for (uint64_t n : zt::kEdgeLengths) {
    zt::Array a = zt::FromBits(Bits(n, true));
    ::testing::internal::CaptureStderr();
    validate_bitarr(a.get(), "x.c", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << n;
  }
}

TEST(ValidateDeathTest, StrayTopBit) {
  zt::Array a(bit_array_create(70));
  a->words[1] |= uint64_t{1} << 36;  // bit 100, past the length
  EXPECT_DEATH(validate_bitarr(a.get(), "here.c", 42),
               "^0{36}10{27}\n\\[here.c:42\\] Expected 6 bits in top word\\[1\\]\n$");
  zt::Array e(bit_array_create(0));
  e->words[0] = 0x8000000000000001u;
  EXPECT_DEATH(validate_bitarr(e.get(), "e.c", -3),
               "^10{62}1\n\\[e.c:-3\\] Expected 0 bits in top word\\[0\\]\n$");
}

TEST(ValidateDeathTest, WrongWordCount) {
  zt::Array a(bit_array_create(70));
  a->num_of_words = 5;  // words 2..4 are zero, so only the count is wrong
  EXPECT_DEATH(validate_bitarr(a.get(), "w.c", 7),
               "^\n\\[w.c:7\\] num of words wrong \\[bits: 70, word: 2, actual words: 5\\]\n$");
  a->num_of_words = 2;
}

TEST(ValidateDeathTest, BothReportsInOrder) {
  zt::Array a(bit_array_create(70));
  a->num_of_words = 1;  // top word is word 0, which holds 64 bits but 6 are expected
  a->words[0] = uint64_t{1} << 6;
  EXPECT_DEATH(validate_bitarr(a.get(), "b.c", 9),
               "^0{6}10{57}\n\\[b.c:9\\] Expected 6 bits in top word\\[0\\]\n"
               "\n\\[b.c:9\\] num of words wrong \\[bits: 70, word: 2, actual words: 1\\]\n$");
  a->num_of_words = 2;
}

// The counts are printed as 32-bit signed values; a hand-made record avoids gigabytes.
TEST(ValidateDeathTest, CountsPrintedAs32Bit) {
  uint64_t words[8] = {};
  bit_array_t r{words, 0xffffffffu, 1, 8};  // expects 2^26 words
  EXPECT_DEATH(validate_bitarr(&r, "t.c", 1),
               "num of words wrong \\[bits: -1, word: 67108864, actual words: 1\\]");
  bit_array_t s{words, (uint64_t{1} << 32) + 5, 3, 8};
  EXPECT_DEATH(validate_bitarr(&s, "t.c", 2),
               "num of words wrong \\[bits: 5, word: 67108865, actual words: 3\\]");
}

}  // namespace
