// Word fields at any offset, checked against a bit-by-bit model of the array.
#include <functional>

#include "support.h"

namespace {

// The field of `width` bits at `start`, built one bit at a time; bits past the end read 0.
uint64_t ModelGet(const zt::Bits& b, uint64_t start, unsigned width) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i)
    if (start + i < b.size() && b[start + i]) v |= uint64_t{1} << i;
  return v;
}

void ModelSet(zt::Bits& b, uint64_t start, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i)
    if (start + i < b.size()) b[start + i] = (value >> i) & 1;
}

std::vector<uint64_t> TestLengths(std::mt19937_64& rng) {
  std::vector<uint64_t> lens = {1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257};
  for (int k = 0; k < 4; ++k) lens.push_back(1 + rng() % 700);
  return lens;
}

// Starts worth visiting in an n-bit array: all of them for short arrays, else the word edges,
// the last 70 bits and a few random ones.
std::vector<uint64_t> Starts(uint64_t n, std::mt19937_64& rng) {
  std::vector<uint64_t> s;
  if (n <= 260) {
    for (uint64_t i = 0; i < n; ++i) s.push_back(i);
    return s;
  }
  for (uint64_t e = 0; e < n; e += 64)
    for (uint64_t d : {0, 1, 7, 31, 56, 57, 63})
      if (e + d < n) s.push_back(e + d);
  for (uint64_t i = n > 70 ? n - 70 : 0; i < n; ++i) s.push_back(i);
  for (int k = 0; k < 20; ++k) s.push_back(rng() % n);
  return s;
}

TEST(WordFields, ReadsMatchModelAtEveryOffset) {
  std::mt19937_64 rng(11);
  for (uint64_t n : TestLengths(rng)) {
    const zt::Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    for (uint64_t start : Starts(n, rng)) {
      SCOPED_TRACE(::testing::Message()
                   << "n=" << n << " start=" << start << " bits=" << zt::Str(bits));
      EXPECT_EQ(bit_array_get_word64(a.get(), start), ModelGet(bits, start, 64));
      EXPECT_EQ(bit_array_get_word32(a.get(), start), ModelGet(bits, start, 32));
      EXPECT_EQ(bit_array_get_word16(a.get(), start), ModelGet(bits, start, 16));
      EXPECT_EQ(bit_array_get_word8(a.get(), start), ModelGet(bits, start, 8));
      for (int w = 0; w <= 64; ++w)
        ASSERT_EQ(bit_array_get_wordn(a.get(), start, w), ModelGet(bits, start, unsigned(w)))
            << "n-bit field of width " << w;
    }
  }
}

struct Setter {
  const char* name;
  unsigned width;  // 0: the n-bit form, width drawn per call
  std::function<void(bit_array_t*, uint64_t, uint64_t, int)> call;
};

class WordFieldWrites : public ::testing::TestWithParam<Setter> {};

// Every bit of the field below the end takes the value's bit, every other bit keeps its value,
// value bits past the end (and above the width) are dropped.
TEST_P(WordFieldWrites, MatchModelAtEveryOffset) {
  const Setter& s = GetParam();
  std::mt19937_64 rng(23 + s.width);
  for (uint64_t n : TestLengths(rng)) {
    zt::Bits want = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(want);
    for (uint64_t start : Starts(n, rng)) {
      // Values with all bits set matter most: they show bits written past the field or the end.
      const uint64_t value = rng() % 3 == 0 ? ~uint64_t{0} : rng();
      const int w = s.width ? int(s.width) : int(rng() % 65);
      const zt::Bits before = want;
      s.call(a.get(), start, value, w);
      ModelSet(want, start, value, unsigned(w));
      ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(want))
          << s.name << " n=" << n << " start=" << start << " width=" << w << " value=0x" << std::hex
          << value << std::dec << "\nbefore " << zt::Str(before);
      ASSERT_INVARIANTS(a.get());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, WordFieldWrites,
                         ::testing::Values(Setter{"set_word64", 64,
                                                  [](bit_array_t* a, uint64_t s, uint64_t v, int) {
                                                    bit_array_set_word64(a, s, v);
                                                  }},
                                           Setter{"set_word32", 32,
                                                  [](bit_array_t* a, uint64_t s, uint64_t v, int) {
                                                    bit_array_set_word32(a, s, uint32_t(v));
                                                  }},
                                           Setter{"set_word16", 16,
                                                  [](bit_array_t* a, uint64_t s, uint64_t v, int) {
                                                    bit_array_set_word16(a, s, uint16_t(v));
                                                  }},
                                           Setter{"set_word8", 8,
                                                  [](bit_array_t* a, uint64_t s, uint64_t v, int) {
                                                    bit_array_set_word8(a, s, uint8_t(v));
                                                  }},
                                           Setter{"set_wordn", 0,
                                                  [](bit_array_t* a, uint64_t s, uint64_t v,
                                                     int w) { bit_array_set_wordn(a, s, v, w); }}),
                         [](const ::testing::TestParamInfo<Setter>& p) {
                           return std::string(p.param.name);
                         });

// A few cases written out, so a failure reads without the model.
TEST(WordFields, WrittenOutCases) {
  zt::Array a(bit_array_create(124));
  bit_array_set_word8(a.get(), 60, 0xff);  // crosses from word 0 into word 1
  EXPECT_EQ(a->words[0], uint64_t{0xf} << 60);
  EXPECT_EQ(a->words[1], uint64_t{0xf});

  zt::Array b(bit_array_create(100));
  bit_array_set_word64(b.get(), 90, ~uint64_t{0});
  EXPECT_EQ(b->num_of_bits, 100u);
  EXPECT_EQ(b->words[0], 0u);
  EXPECT_EQ(b->words[1], uint64_t{0x3ff} << 26);  // bits 90..99, nothing at or above bit 100
  EXPECT_EQ(bit_array_get_word64(b.get(), 90), uint64_t{0x3ff});
  EXPECT_INVARIANTS(b.get());

  zt::Array c(bit_array_create(128));
  c->words[1] = 0x0123456789abcdefULL;
  bit_array_set_word32(c.get(), 64, 0xffffffffu);
  EXPECT_EQ(c->words[1], 0x01234567ffffffffULL);
  bit_array_set_wordn(c.get(), 64, 0xffffffffffffffe0ULL, 5);  // only the low 5 bits count
  EXPECT_EQ(c->words[1], 0x01234567ffffffe0ULL);
  bit_array_set_wordn(c.get(), 70, ~uint64_t{0}, 0);
  EXPECT_EQ(c->words[1], 0x01234567ffffffe0ULL);
  EXPECT_EQ(bit_array_get_wordn(c.get(), 64, 0), 0u);
}

TEST(WordFieldsDeath, StartMustLieInsideTheArray) {
  zt::Array a(bit_array_create(70));
  zt::Array empty(bit_array_create(0));
  const std::vector<std::pair<const char*, std::function<void(bit_array_t*, uint64_t)>>> calls = {
      {"bit_array_get_word64", [](bit_array_t* x, uint64_t s) { bit_array_get_word64(x, s); }},
      {"bit_array_get_word32", [](bit_array_t* x, uint64_t s) { bit_array_get_word32(x, s); }},
      {"bit_array_get_word16", [](bit_array_t* x, uint64_t s) { bit_array_get_word16(x, s); }},
      {"bit_array_get_word8", [](bit_array_t* x, uint64_t s) { bit_array_get_word8(x, s); }},
      {"bit_array_get_wordn", [](bit_array_t* x, uint64_t s) { bit_array_get_wordn(x, s, 0); }},
      {"bit_array_set_word64", [](bit_array_t* x, uint64_t s) { bit_array_set_word64(x, s, 1); }},
      {"bit_array_set_word32", [](bit_array_t* x, uint64_t s) { bit_array_set_word32(x, s, 1); }},
      {"bit_array_set_word16", [](bit_array_t* x, uint64_t s) { bit_array_set_word16(x, s, 1); }},
      {"bit_array_set_word8", [](bit_array_t* x, uint64_t s) { bit_array_set_word8(x, s, 1); }},
      {"bit_array_set_wordn", [](bit_array_t* x, uint64_t s) { bit_array_set_wordn(x, s, 1, 0); }},
  };
  for (const auto& [name, call] : calls) {
    const std::string re =
        std::string(name) + "\\(\\): verification failed: start < bitarr->num_of_bits";
    EXPECT_DEATH(call(a.get(), 70), re) << name;
    EXPECT_DEATH(call(empty.get(), 0), re) << name;
  }
}

// A negative count is refused by the same check as one above 64.
TEST(WordFieldsDeath, CountMustBeZeroTo64) {
  zt::Array a(bit_array_create(70));
  for (int n : {65, -1, -64}) {
    EXPECT_DEATH(bit_array_get_wordn(a.get(), 0, n),
                 "bit_array_get_wordn\\(\\): verification failed: n <= 64")
        << n;
    EXPECT_DEATH(bit_array_set_wordn(a.get(), 0, 1, n),
                 "bit_array_set_wordn\\(\\): verification failed: n <= 64")
        << n;
  }
}

}  // namespace
