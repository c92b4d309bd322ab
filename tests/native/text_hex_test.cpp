// Hexadecimal text: parsing, rendering and printing against digit-by-digit models.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using zt::Bits;
using zt::BitsWith;

// Digits of bits [start, start + length), built four bits at a time from single bits.
std::string ModelHex(const Bits& bits, uint64_t start, uint64_t length, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (uint64_t p = start; p < start + length; p += 4) {
    int v = 0;
    for (int j = 0; j < 4 && p + j < start + length; ++j) v += bits[p + j] << j;
    out.push_back(digits[v]);
  }
  return out;
}

// The text without its "0x" or "0X" prefix.
std::string WithoutPrefix(const std::string& text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return text.substr(2);
  return text;
}

// Value of a hexadecimal digit, -1 for any other byte.
int DigitValue(char c) {
  const char* hit = c ? std::strchr("0123456789abcdefABCDEF", c) : nullptr;
  if (hit == nullptr) return -1;
  const int v = int(hit - "0123456789abcdefABCDEF");
  return v >= 16 ? v - 6 : v;
}

// What parsing text at offset does to bits, one digit and one bit at a time.
uint64_t ModelParse(Bits& bits, uint64_t offset, const std::string& text) {
  const std::string t = WithoutPrefix(text);
  uint64_t k = 0;
  for (; k < t.size() && DigitValue(t[k]) >= 0; ++k) {
    const int v = DigitValue(t[k]);
    const uint64_t p = offset + 4 * k;
    if (bits.size() < p + 4) bits.resize(p + 4, false);
    for (int j = 0; j < 4; ++j) bits[p + j] = (v >> j) & 1;
  }
  return 4 * k;
}

// The parse digit by digit through the record: before each digit the array grows to the digit's
// end with bit_array_ensure_size, then the digit is written as a 4-bit field.  This is the
// growth (length and capacity) that the parser must end at.
uint64_t DigitByDigit(bit_array_t* a, uint64_t offset, const std::string& text) {
  const std::string t = WithoutPrefix(text);
  uint64_t k = 0;
  for (; k < t.size() && DigitValue(t[k]) >= 0; ++k) {
    const uint64_t p = offset + 4 * k;
    bit_array_ensure_size(a, p + 4);
    bit_array_set_wordn(a, p, uint64_t(DigitValue(t[k])), 4);
  }
  return 4 * k;
}

TEST(HexNibble, EveryByte) {
  for (int c = 0; c < 256; ++c) {
    const char ch = char(c);
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    uint8_t nib = 0xee;
    const uint8_t got = bit_array_hex_to_nibble(ch, &nib);
    if (want < 0) {
      EXPECT_EQ(got, 0) << "byte " << c;
      EXPECT_EQ(nib, 0xee) << "byte " << c << " touched the out-parameter";
    } else {
      EXPECT_EQ(got, 1) << "byte " << c;
      EXPECT_EQ(nib, want) << "byte " << c;
    }
  }
}

TEST(HexNibble, ToDigitBothCases) {
  const std::string lower = "0123456789abcdef", upper = "0123456789ABCDEF";
  for (uint8_t v = 0; v < 16; ++v) {
    EXPECT_EQ(bit_array_nibble_to_hex(v, 0), lower[v]) << int(v);
    EXPECT_EQ(bit_array_nibble_to_hex(v, 1), upper[v]) << int(v);
    EXPECT_EQ(bit_array_nibble_to_hex(v, 0x80), upper[v]) << "any nonzero flag means upper";
  }
}

struct ParseCase {
  const char* name;
  Bits before;
  uint64_t offset;
  std::string text;  // may hold zero bytes; its size is the len passed
  uint64_t want_ret;
  Bits after;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class HexParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HexParse, Case) {
  const ParseCase& c = GetParam();
  zt::Array a = zt::FromBits(c.before);
  const uint64_t got = bit_array_from_hex(a.get(), c.offset, c.text.data(), c.text.size());
  EXPECT_EQ(got, c.want_ret);
  EXPECT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(c.after))
      << "text \"" << c.text << "\" at offset " << c.offset << " into " << zt::Str(c.before);
  EXPECT_INVARIANTS(a.get());
}

const Bits kOnes8(8, true);
const Bits kOnes16(16, true);

INSTANTIATE_TEST_SUITE_P(
    Cases, HexParse,
    ::testing::Values(
        ParseCase{"One", {}, 0, "1", 4, BitsWith(4, {0})},
        ParseCase{"Eight", {}, 0, "8", 4, BitsWith(4, {3})},
        ParseCase{"LowDigitFirst", {}, 0, "01", 8, BitsWith(8, {4})},
        ParseCase{"PrefixLower", {}, 0, "0x1f", 8, BitsWith(8, {0, 4, 5, 6, 7})},
        ParseCase{"PrefixUpper", {}, 0, "0X1F", 8, BitsWith(8, {0, 4, 5, 6, 7})},
        ParseCase{
            "MixedCase", {}, 0, "aBcD", 16, BitsWith(16, {1, 3, 4, 5, 7, 10, 11, 12, 14, 15})},
        ParseCase{"PrefixOnly", kOnes8, 0, "0x", 0, kOnes8},
        ParseCase{"Empty", kOnes8, 0, "", 0, kOnes8},
        ParseCase{"PrefixThenNonDigit", kOnes8, 0, "0xg1", 0, kOnes8},
        ParseCase{"LeadingX", kOnes8, 0, "x1", 0, kOnes8},
        ParseCase{"PrefixNeedsBothChars", {}, 0, "0", 4, BitsWith(4, {})},
        ParseCase{"StopsAtG", {}, 0, "12g4", 8, BitsWith(8, {0, 5})},
        ParseCase{"StopsAtZeroByte",
                  {},
                  0,
                  std::string("3\0"
                              "3",
                              3),
                  4,
                  BitsWith(4, {0, 1})},
        ParseCase{"OnlyFourBitsWritten", kOnes8, 2, "0", 4, BitsWith(8, {0, 1, 6, 7})},
        ParseCase{"BitsAboveKept", kOnes16, 0, "0", 4,
                  BitsWith(16, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        ParseCase{"BeyondEndGrows", {}, 70, "a", 4, BitsWith(74, {71, 73})},
        ParseCase{"AcrossWordEdge", BitsWith(70, {}), 62, "f", 4, BitsWith(70, {62, 63, 64, 65})},
        ParseCase{"NeverShrinks", BitsWith(100, {99}), 0, "f", 4, BitsWith(100, {0, 1, 2, 3, 99})}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(HexParse, LenLimitsTheText) {
  zt::Array a(bit_array_create(0));
  EXPECT_EQ(bit_array_from_hex(a.get(), 0, "ffff", 2), 8u);
  EXPECT_EQ(zt::Str(zt::ToBits(a.get())), "11111111");
  EXPECT_INVARIANTS(a.get());
}

// Texts long enough to cross blocks of digits, stopped by bytes on either side of the digit
// ranges (or not at all), parsed at any offset into arrays of any content.
TEST(HexParse, MatchesModel) {
  std::mt19937_64 rng(0x4e58);
  const std::string digits = "0123456789abcdefABCDEF";
  const std::vector<char> stops = {'/', ':', '@',  'G',        '`',       'g',
                                   ' ', 'x', '\0', char(0xff), char(0xc1)};
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t n = zt::RandomLength(rng, 300);
    const Bits before = zt::RandomBits(rng, n);
    const uint64_t offset = rng() % 4 == 0 ? rng() % (n + 130) : rng() % (n + 1);
    // Also texts around the 1024 digits the parser packs before each growth.
    const size_t long_sizes[] = {1023, 1024, 1025, 1039, 2048, 2065};
    const size_t ndig = iter % 25 == 0   ? long_sizes[rng() % 6]
                        : rng() % 3 == 0 ? 14 + rng() % 5
                                         : rng() % 70;
    std::string text = rng() % 5 == 0 ? "0x" : "";
    for (size_t d = 0; d < ndig; ++d) text.push_back(digits[rng() % digits.size()]);
    if (rng() % 2) text.push_back(stops[rng() % stops.size()]);
    for (int tail = int(rng() % 20); tail > 0; --tail) text.push_back(digits[rng() % 22]);

    Bits want = before;
    const uint64_t want_ret = ModelParse(want, offset, text);
    zt::Array a = zt::FromBits(before);
    const uint64_t got = bit_array_from_hex(a.get(), offset, text.data(), text.size());
    ASSERT_EQ(got, want_ret) << "text " << text << " offset " << offset;
    ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(want))
        << "text " << text << " offset " << offset << " into " << zt::Str(before);
    ASSERT_INVARIANTS(a.get());
  }
}

// The record a growth test starts from: n random bits in storage of the capacity that creating
// it gives, or with room reserved beyond that; or a released record (no storage at all).
enum class Storage { kCreated, kReserved, kReleased };

zt::Array StartRecord(const Bits& bits, Storage storage) {
  if (storage == Storage::kReleased) {
    zt::Array a(bit_array_create(0));
    bit_array_dealloc(a.get());
    return a;
  }
  zt::Array a(
      bit_array_create(storage == Storage::kReserved ? 4 * bits.size() + 700 : bits.size()));
  bit_array_resize(a.get(), bits.size());
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) bit_array_set_bit(a.get(), i);
  return a;
}

// Length, capacity and bits after a parse are those of growing digit by digit, for texts around
// the block sizes of the fast path (16 digits, 1024 digits), at offsets inside, at and beyond the
// end, into records with any amount of spare room.
TEST(HexParse, GrowsAsDigitByDigit) {
  std::mt19937_64 rng(0x6a0);
  const uint64_t lengths[] = {0, 1, 60, 64, 65, 448, 511, 512, 513, 1000, 4096};
  const size_t counts[] = {1,   2,   15,   16,   17,   31,   32,   33,   112,  128, 240,
                           256, 257, 1008, 1023, 1024, 1025, 1040, 2048, 4096, 4112};
  for (uint64_t n : lengths) {
    const Bits before = zt::RandomBits(rng, n);
    const uint64_t offsets[] = {0, 1,     3,      n / 2,
                                n, n + 1, n + 60, n + 64 * (rng() % 40) + rng() % 64};
    for (size_t ndig : counts) {
      for (uint64_t offset : offsets) {
        for (Storage storage : {Storage::kCreated, Storage::kReserved, Storage::kReleased}) {
          if (storage == Storage::kReleased && n != 0) continue;
          std::string text = rng() % 4 == 0 ? "0x" : "";
          for (size_t d = 0; d < ndig; ++d) text.push_back("0123456789abcdefABCDEF"[rng() % 22]);
          if (rng() % 2) text += "g12";
          zt::Array got = StartRecord(before, storage);
          zt::Array want = StartRecord(before, storage);
          const uint64_t want_ret = DigitByDigit(want.get(), offset, text);
          const uint64_t got_ret = bit_array_from_hex(got.get(), offset, text.data(), text.size());
          const std::string where = "digits " + std::to_string(ndig) + " offset " +
                                    std::to_string(offset) + " into " + std::to_string(n) +
                                    " bits, storage " + std::to_string(int(storage));
          ASSERT_EQ(got_ret, want_ret) << where;
          ASSERT_EQ(got->num_of_bits, want->num_of_bits) << where;
          ASSERT_EQ(got->capacity_in_words, want->capacity_in_words) << where;
          ASSERT_EQ(zt::ToBits(got.get()), zt::ToBits(want.get())) << where;
          ASSERT_INVARIANTS(got.get());
        }
      }
    }
  }
}

// 256 digits end at 16 words in use: growing digit by digit reaches capacity 16 at the ninth
// word and never needs more.
TEST(HexParse, SixteenWordsOfDigitsKeepCapacitySixteen) {
  zt::Array a(bit_array_create(0));
  const std::string text(256, 'f');
  EXPECT_EQ(bit_array_from_hex(a.get(), 0, text.data(), text.size()), 1024u);
  EXPECT_EQ(a->num_of_bits, 1024u);
  EXPECT_EQ(a->capacity_in_words, 16u);
  EXPECT_EQ(zt::ToBits(a.get()), Bits(1024, true));
}

TEST(HexRender, NineteenBits) {
  const Bits b = {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1};
  zt::Array a = zt::FromBits(b);
  char buf[8];
  EXPECT_EQ(bit_array_to_hex(a.get(), 0, 19, buf, 0), 5u);
  EXPECT_STREQ(buf, "12f85");
  EXPECT_EQ(bit_array_to_hex(a.get(), 0, 19, buf, 1), 5u);
  EXPECT_STREQ(buf, "12F85");
}

TEST(HexRender, EmptyRangeWritesOnlyTheZeroByte) {
  zt::Array a = zt::FromBits(Bits(10, true));
  char buf[4] = {'Z', 'Z', 'Z', 'Z'};
  EXPECT_EQ(bit_array_to_hex(a.get(), 10, 0, buf, 0), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'Z');
}

TEST(HexRender, MatchesModel) {
  std::mt19937_64 rng(0x7e11);
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t n = zt::RandomLength(rng, 700);
    const Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    const uint64_t start = rng() % (n + 1);
    const uint64_t length = rng() % 2 ? n - start : rng() % (n - start + 1);
    const bool upper = rng() & 1;
    const std::string want = ModelHex(bits, start, length, upper);
    std::vector<char> buf(want.size() + 2, 'Z');
    const size_t got = bit_array_to_hex(a.get(), start, length, buf.data(), upper);
    ASSERT_EQ(got, want.size());
    ASSERT_EQ(std::string(buf.data()), want)
        << "bits " << zt::Str(bits) << " start " << start << " length " << length;
    ASSERT_EQ(buf[want.size() + 1], 'Z') << "wrote past the zero byte";
  }
}

// For lengths that are multiples of 4, the rendered text parsed at the same offset into a
// scrambled copy brings back every bit, whatever the case of the digits.
TEST(HexRender, RoundTrip) {
  std::mt19937_64 rng(0x2222);
  for (int iter = 0; iter < 2000; ++iter) {
    const uint64_t n = zt::RandomLength(rng, 600);
    const Bits bits = zt::RandomBits(rng, n);
    const uint64_t start = rng() % (n + 1);
    const uint64_t length = (rng() % (n - start + 1)) & ~uint64_t{3};
    zt::Array a = zt::FromBits(bits);
    std::vector<char> buf(length / 4 + 1);
    bit_array_to_hex(a.get(), start, length, buf.data(), rng() & 1);

    Bits scrambled = bits;
    for (uint64_t i = start; i < start + length; ++i) scrambled[i] = !scrambled[i];
    zt::Array b = zt::FromBits(scrambled);
    ASSERT_EQ(bit_array_from_hex(b.get(), start, buf.data(), length / 4), length);
    ASSERT_EQ(zt::Str(zt::ToBits(b.get())), zt::Str(bits))
        << "start " << start << " length " << length << " text " << buf.data();
    ASSERT_INVARIANTS(b.get());
  }
}

std::string Printed(const bit_array_t* a, uint64_t start, uint64_t length, bool upper,
                    size_t* ret) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  *ret = bit_array_print_hex(a, start, length, f, upper);
  std::fclose(f);
  std::string out(data, size);
  std::free(data);
  return out;
}

TEST(HexPrint, SameDigitsAsRender) {
  std::mt19937_64 rng(0x9191);
  // Long ranges too, beyond the blocks the printer renders at a time.
  for (uint64_t n :
       {0ull, 1ull, 19ull, 64ull, 65ull, 4095ull, 4096ull, 4097ull, 4100ull, 9000ull}) {
    const Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    for (int rep = 0; rep < 4; ++rep) {
      const uint64_t start = rep == 0 ? 0 : rng() % (n + 1);
      const uint64_t length = rep == 0 ? n : rng() % (n - start + 1);
      const bool upper = rep & 1;
      size_t ret = 0;
      const std::string got = Printed(a.get(), start, length, upper, &ret);
      const std::string want = ModelHex(bits, start, length, upper);
      EXPECT_EQ(ret, want.size());
      EXPECT_EQ(got, want) << "n " << n << " start " << start << " length " << length;
    }
  }
}

TEST(HexPrint, IntoFixedBuffer) {
  zt::Array a = zt::FromBits({1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1});
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  FILE* f = fmemopen(buf, sizeof buf, "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bit_array_print_hex(a.get(), 2, 17, f, 1), 5u);
  std::fflush(f);
  EXPECT_EQ(std::ftell(f), 5);
  std::fclose(f);
  // Bits 2 to 18 are 0001 0011 1100 0110 1: digits 8, C, 3, 6 and a last one of one bit.
  EXPECT_EQ(std::string(buf, 5), "8C361");
}

// A growth that cannot be had stops the process with the out-of-memory report before any digit
// is written, on the 16-digit path and on the digit-at-a-time one alike.  An end past 2^64 - 1
// asks for 2^64 - 1 bits; an end past the longest length asks for itself.  Neither allocates.
TEST(HexDeathTest, GrowthThatCannotBeHeldStops) {
  const uint64_t kMaxBits = ~uint64_t{0} - 63;
  const struct {
    uint64_t offset;
    size_t digits;
    const char* asks;
  } cases[] = {
      {~uint64_t{0} - 3, 1, "18446744073709551615"},    // offset + 4 is 2^64
      {~uint64_t{0} - 40, 16, "18446744073709551615"},  // the block's end wraps
      {~uint64_t{0} - 5, 3, "18446744073709551615"},
      {kMaxBits - 2, 1, "18446744073709551554"},     // past the longest length, no wrap
      {kMaxBits - 100, 40, "18446744073709551580"},  // two whole blocks
  };
  for (const auto& c : cases) {
    const std::string text(c.digits, 'f');
    EXPECT_DEATH(
        {
          zt::Array a = zt::FromBits(Bits(8, true));
          zt::DumpOnAbort(a.get());
          bit_array_from_hex(a.get(), c.offset, text.data(), text.size());
        },
        std::string("Ran out of memory resizing \\[8 -> ") + c.asks + "\\].*dump:11111111\n")
        << "offset " << c.offset << " digits " << c.digits;
  }
}

// A length that could be held but not allocated (2^62 bits, 2^59 bytes) stops the same way; it
// used to write past the storage on the 16-digit path and report success on the other.
TEST(HexDeathTest, GrowthThatCannotBeAllocatedStops) {
  if (!zt::HugeAllocationsReturnNull())
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
  const uint64_t offset = uint64_t{1} << 62;
  for (size_t digits : {1, 15, 16, 17, 2000}) {
    const std::string text(digits, '7');
    // The report names the length of the reallocation that failed: the end of the digits when
    // fewer than 16 come one at a time; for a block, the first word that digit by digit would
    // reallocate at, whose capacity covers the block.
    const uint64_t end = offset + (digits >= 16 ? 64 : 4 * digits);
    EXPECT_DEATH(
        {
          zt::Array a = zt::FromBits(Bits(8, true));
          zt::DumpOnAbort(a.get());
          bit_array_from_hex(a.get(), offset, text.data(), text.size());
        },
        "Ran out of memory resizing \\[8 -> " + std::to_string(end) + "\\].*dump:11111111\n")
        << "digits " << digits;
  }
}

TEST(HexDeathTest, RangePastTheEnd) {
  zt::Array a(bit_array_create(10));
  char buf[8];
  EXPECT_DEATH(bit_array_to_hex(a.get(), 3, 8, buf, 0),
               "bit_array_to_hex\\(\\): verification failed: start \\+ length <= "
               "bitarr->num_of_bits");
  EXPECT_DEATH(bit_array_print_hex(a.get(), 11, 0, stdout, 0),
               "bit_array_print_hex\\(\\): verification failed: start \\+ length <= "
               "bitarr->num_of_bits");
}

}  // namespace
