// Single bits, growing access, gathering set bits and lists of bits, against a vector model.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using zt::Bits;

// Each operation goes to the array and to the vector model alike. The touched bit is read back
// after every step, while the full comparison waits until the 400 steps are done and shows any
// change to a bit that was not addressed. The fixed seed repeats the same sequence on every run.
TEST(SingleBits, RandomOperationsAgainstModel) {
  std::mt19937_64 rng(3);
  // Lengths here must be nonzero because rng() % n divides by them, so the first edge length is
  // skipped and the random ones start at 1.
  std::vector<uint64_t> lengths(zt::kEdgeLengths.begin() + 1, zt::kEdgeLengths.end());
  for (int i = 0; i < 20; ++i) lengths.push_back(1 + rng() % 2000);
  for (uint64_t n : lengths) {
    Bits model = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(model);
    for (int step = 0; step < 400; ++step) {
      // Favour the word edges, where a wrong shift or word index shows.
      uint64_t b = rng() % n;
      // Picks the first or last bit of a word. For n = 130 the word is 0, 1 or 2, giving 0, 63,
      // 64, 127, 128 or 191, and the min pulls 191 back to 129, the last valid index.
      if (step % 4 == 0)
        b = std::min<uint64_t>(n - 1, (rng() % (n / 64 + 1)) * 64 + (rng() & 1 ? 63 : 0));
      // Value 4 reaches the default case and changes nothing, so some steps are plain reads.
      const int op = int(rng() % 5);
      // A random byte is 0 only once in 256, so a third of the values are forced to 0 to make
      // assign clear bits often too.
      const uint8_t value = uint8_t(rng() % 3 == 0 ? 0 : rng());
      switch (op) {
        case 0:
          bit_array_set_bit(a.get(), b);
          model[b] = true;
          break;
        case 1:
          bit_array_clear_bit(a.get(), b);
          model[b] = false;
          break;
        case 2:
          bit_array_toggle_bit(a.get(), b);
          model[b] = !model[b];
          break;
        case 3:
          bit_array_assign_bit(a.get(), b, value);
          model[b] = value != 0;
          break;
        default:
          break;
      }
      // Stops at the first mismatch, since later steps would build on a state that already differs
      // from the model.
      ASSERT_EQ(bit_array_get_bit(a.get(), b), model[b] ? 1 : 0) << "n " << n << " bit " << b;
    }
    EXPECT_EQ(zt::ToBits(a.get()), model) << "n " << n;
    EXPECT_INVARIANTS(a.get());
  }
}

// 130 bits occupy three words. Bit 63 is the top of word 0, bit 64 the bottom of word 1, and 129 =
// 2 * 64 + 1 is bit 1 of word 2, hence the value 2.
TEST(SingleBits, WordEdges) {
  zt::Array a(bit_array_create(130));
  bit_array_set_bit(a.get(), 63);
  bit_array_set_bit(a.get(), 64);
  bit_array_set_bit(a.get(), 129);
  EXPECT_EQ(a->words[0], uint64_t{1} << 63);
  EXPECT_EQ(a->words[1], 1u);
  EXPECT_EQ(a->words[2], 2u);
  bit_array_toggle_bit(a.get(), 63);
  bit_array_clear_bit(a.get(), 129);
  EXPECT_EQ(a->words[0], 0u);
  EXPECT_EQ(a->words[2], 0u);
  EXPECT_EQ(bit_array_get_bit(a.get(), 64), 1);
}

// 2 and 128 have a clear low bit, so testing only that bit would fail here. Comparing the whole
// word with 0x80, which is bit 7 alone, also shows value bits spilling into the neighbours.
TEST(SingleBits, AssignTreatsAnyNonzeroAsOne) {
  zt::Array a(bit_array_create(10));
  for (uint8_t v : {1, 2, 128, 255}) {
    bit_array_assign_bit(a.get(), 7, v);
    EXPECT_EQ(a->words[0], 0x80u) << int(v);
    // Clears the bit again so that the next value starts from 0 and cannot pass on a leftover 1.
    bit_array_assign_bit(a.get(), 7, 0);
    EXPECT_EQ(a->words[0], 0u) << int(v);
  }
}

// ---- growing access -------------------------------------------------------------------

struct GrowCase {
  const char* name;
  // Gives all the functions one signature. 2 can never be a bit, so the tests use it to skip the
  // check of the returned value.
  std::function<uint8_t(bit_array_t*, uint64_t)> op;  // returns the bit read, or 2
  // from_clear also covers an index past the end, where the new bit counts as 0 before the
  // operation.
  bool from_clear, from_set;                          // the bit afterwards
};

const std::vector<GrowCase>& GrowCases() {
  static const std::vector<GrowCase> cases = {
      {"rget", [](bit_array_t* a, uint64_t b) { return bit_array_rget(a, b); }, false, true},
      {"rset",
       [](bit_array_t* a, uint64_t b) {
         bit_array_rset(a, b);
         return uint8_t(2);
       },
       true, true},
      {"rclear",
       [](bit_array_t* a, uint64_t b) {
         bit_array_rclear(a, b);
         return uint8_t(2);
       },
       false, false},
      {"rtoggle",
       [](bit_array_t* a, uint64_t b) {
         bit_array_rtoggle(a, b);
         return uint8_t(2);
       },
       true, false},
      {"rassign4",
       [](bit_array_t* a, uint64_t b) {
         // 4 is nonzero with a clear low bit, so this case must still set the bit.
         bit_array_rassign(a, b, 4);
         return uint8_t(2);
       },
       true, true},
      {"rassign0",
       [](bit_array_t* a, uint64_t b) {
         bit_array_rassign(a, b, 0);
         return uint8_t(2);
       },
       false, false},
  };
  return cases;
}

// Past the end every variant lengthens to exactly b + 1 bits, keeps the old bits and zeroes
// the new ones; within the length it keeps the length.
TEST(GrowingBits, PastTheEndGrowsToExactlyBPlusOne) {
  std::mt19937_64 rng(5);
  for (const GrowCase& c : GrowCases()) {
    // From 10 bits, b = 10 is the first index past the end. b = 63 still fits one word and 64
    // needs a second; 511 fills exactly eight words and 512 needs a ninth.
    for (uint64_t b : {uint64_t{10}, uint64_t{63}, uint64_t{64}, uint64_t{100}, uint64_t{200},
                       uint64_t{511}, uint64_t{512}, uint64_t{5000}}) {
      const Bits old = zt::RandomBits(rng, 10);
      zt::Array a = zt::FromBits(old);
      const uint8_t got = c.op(a.get(), b);
      Bits want = old;
      want.resize(b + 1, false);
      want[b] = c.from_clear;
      if (got != 2) EXPECT_EQ(got, 0) << c.name << " " << b;
      EXPECT_EQ(zt::ToBits(a.get()), want) << c.name << " " << b;
      EXPECT_INVARIANTS(a.get());
    }
  }
}

TEST(GrowingBits, WithinTheLengthActsAsStrictTwin) {
  for (const GrowCase& c : GrowCases()) {
    // Bit 5 starts set, so the from_set column gives the expected result.
    Bits bits(10);
    bits[5] = true;
    zt::Array a = zt::FromBits(bits);
    const uint8_t got = c.op(a.get(), 5);
    EXPECT_EQ(a->num_of_bits, 10u) << c.name;
    if (got != 2) EXPECT_EQ(got, 1) << c.name;
    EXPECT_EQ(bit_array_get_bit(a.get(), 5), c.from_set ? 1 : 0) << c.name;
  }
  zt::Array a(bit_array_create(10));
  // Grows to 101 bits; the clear of bit 200 then grows to 201, although the new bit would be 0
  // anyway, and must keep bit 100.
  bit_array_rset(a.get(), 100);
  bit_array_rclear(a.get(), 200);
  EXPECT_EQ(a->num_of_bits, 201u);
  EXPECT_EQ(bit_array_get_bit(a.get(), 100), 1);
}

TEST(GrowingBitsDeathTest, TopIndexCannotWrapTheLength) {
  zt::Array a(bit_array_create(10));
  // b + 1 would wrap to 0 here, which would look like a tiny request. The message must show the
  // largest 64-bit value instead.
  EXPECT_DEATH(bit_array_rset(a.get(), ~uint64_t{0}),
               "Ran out of memory resizing \\[10 -> 18446744073709551615\\]");
  // b + 1 is 2^64 - 63, which does not wrap itself, but adding 63 to round up to whole words would
  // give 0. It is the smallest length with that problem.
  EXPECT_DEATH(bit_array_rget(a.get(), ~uint64_t{0} - 63),
               "Ran out of memory resizing \\[10 -> 18446744073709551553\\]");
}

// ---- get_bits -------------------------------------------------------------------------

TEST(GetBits, Examples) {
  Bits bits(100);
  bits[3] = bits[64] = bits[99] = true;
  zt::Array a = zt::FromBits(bits);
  // 777 is no valid position in 100 bits, so an element that still holds it was not written.
  std::vector<uint64_t> pos(100, 777);
  EXPECT_EQ(bit_array_get_bits(a.get(), 0, 100, pos.data()), 3u);
  EXPECT_EQ(pos[0], 3u);
  EXPECT_EQ(pos[1], 64u);
  EXPECT_EQ(pos[2], 99u);
  EXPECT_EQ(pos[3], 777u);
  std::fill(pos.begin(), pos.end(), 777);
  // The range [4, 64) lies between the set bits 3 and 64, which shows that end is exclusive. The
  // next two calls pass an empty range and a start above the end; both must return 0 and write
  // nothing.
  EXPECT_EQ(bit_array_get_bits(a.get(), 4, 64, pos.data()), 0u);
  EXPECT_EQ(bit_array_get_bits(a.get(), 64, 64, pos.data()), 0u);
  EXPECT_EQ(bit_array_get_bits(a.get(), 90, 10, pos.data()), 0u);
  EXPECT_EQ(pos[0], 777u);
}

TEST(GetBits, RandomRangesAgainstModel) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 300; ++round) {
    const uint64_t n = zt::RandomLength(rng, 1500);
    const Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    const uint64_t end = n == 0 ? 0 : (rng() % 3 == 0 ? n : rng() % (n + 1));
    // start never exceeds end, so the subtraction that sizes the result buffer cannot wrap.
    const uint64_t start = rng() % 4 == 0 ? 0 : (end == 0 ? 0 : rng() % (end + 1));
    std::vector<uint64_t> want;
    for (uint64_t i = start; i < end; ++i)
      if (bits[i]) want.push_back(i);
    // One element more than the range has bits, so got[count] exists even when every bit is set.
    std::vector<uint64_t> got(end - start + 1, ~uint64_t{0});
    const uint64_t count = bit_array_get_bits(a.get(), start, end, got.data());
    ASSERT_EQ(count, want.size()) << "n " << n << " [" << start << ", " << end << ")";
    EXPECT_EQ(got[count], ~uint64_t{0}) << "wrote past the count";
    got.resize(count);
    ASSERT_EQ(got, want) << "n " << n << " [" << start << ", " << end << ")";
  }
}

// Densities from empty to full and lengths that cross the extractor's staging block many times;
// no element past the count may change.
TEST(GetBits, DensitiesAgainstModel) {
  std::mt19937_64 rng(21);
  // A bit is set with chance 1 in k: 1 fills the array, while 10000 leaves it almost empty.
  const uint64_t one_in[] = {1, 2, 5, 64, 300, 10000};
  for (int round = 0; round < 240; ++round) {
    const uint64_t n = round % 4 == 0 ? zt::RandomLength(rng, 200) : 1 + rng() % 9000;
    const uint64_t k = one_in[round % 6];
    Bits bits(n);
    for (uint64_t i = 0; i < n; ++i) bits[i] = rng() % k == 0;
    if (round % 5 == 0 && n > 0) {
      const uint64_t s = rng() % n;
      // 700 ones cover at least nine full words wherever they start, unless the array ends first.
      for (uint64_t i = s; i < n && i < s + 700; ++i) bits[i] = true;  // a long run of ones
    }
    zt::Array a = zt::FromBits(bits);
    const uint64_t end = n == 0 ? 0 : (round % 2 ? n : rng() % (n + 1));
    const uint64_t start = round % 3 == 0 || end == 0 ? 0 : rng() % (end + 1);
    std::vector<uint64_t> want;
    for (uint64_t i = start; i < end; ++i)
      if (bits[i]) want.push_back(i);
    const uint64_t room = end > start ? end - start : 0;
    // Eight spare elements follow the largest possible count, so a store that overruns is noticed
    // even when the whole range is set.
    std::vector<uint64_t> got(room + 8, 0x5a5a5a5a5a5a5a5au);
    const uint64_t count = bit_array_get_bits(a.get(), start, end, got.data());
    ASSERT_EQ(count, want.size()) << "n " << n << " density 1/" << k << " [" << start << ", " << end
                                  << ")";
    for (uint64_t i = count; i < got.size(); ++i)
      ASSERT_EQ(got[i], 0x5a5a5a5a5a5a5a5au) << "element " << i << " past the count " << count;
    got.resize(count);
    ASSERT_EQ(got, want) << "n " << n << " density 1/" << k << " [" << start << ", " << end << ")";
  }
}

// ---- lists of bits --------------------------------------------------------------------

TEST(BitLists, SetClearToggleInOrder) {
  zt::Array a(bit_array_create(128));
  // The second argument is the number of indices that follow.
  bit_array_set_bits(a.get(), 3, 1u, 5u, 70u);
  Bits want(128);
  want[1] = want[5] = want[70] = true;
  EXPECT_EQ(zt::ToBits(a.get()), want);
  bit_array_set_bits(a.get(), 0);
  bit_array_clear_bits(a.get(), 0);
  bit_array_toggle_bits(a.get(), 0);
  EXPECT_EQ(zt::ToBits(a.get()), want);
  // Indices act one after another: 9 flips twice, 127 goes from 0 to 1, and 5, set earlier, goes
  // back to 0.
  bit_array_toggle_bits(a.get(), 4, 9u, 127u, 9u, 5u);  // 9 twice: unchanged
  want[127] = true;
  want[5] = false;
  EXPECT_EQ(zt::ToBits(a.get()), want);
  // Bit 64 is already clear, and clearing it again has no effect.
  bit_array_clear_bits(a.get(), 2, 70u, 64u);
  want[70] = false;
  EXPECT_EQ(zt::ToBits(a.get()), want);
  EXPECT_INVARIANTS(a.get());
}

// ---- preconditions --------------------------------------------------------------------

TEST(SingleBitsDeathTest, IndexAtLengthIsRefused) {
  // Index 9 is the last valid one. 10 would still fall inside the first 64-bit word, so the
  // refusal must come from the length in bits, not from the storage.
  zt::Array a(bit_array_create(10));
  EXPECT_EQ(bit_array_get_bit(a.get(), 9), 0);
  const char* expr = "\\(\\): verification failed: b < bitarr->num_of_bits";
  EXPECT_DEATH(bit_array_get_bit(a.get(), 10), std::string("bit_array_get_bit") + expr);
  EXPECT_DEATH(bit_array_set_bit(a.get(), 10), std::string("bit_array_set_bit") + expr);
  EXPECT_DEATH(bit_array_clear_bit(a.get(), 64), std::string("bit_array_clear_bit") + expr);
  EXPECT_DEATH(bit_array_toggle_bit(a.get(), 10), std::string("bit_array_toggle_bit") + expr);
  EXPECT_DEATH(bit_array_assign_bit(a.get(), ~uint64_t{0}, 1),
               std::string("bit_array_assign_bit") + expr);
  // The lists pass each index through the strict operation, whose check then names it.
  EXPECT_DEATH(bit_array_set_bits(a.get(), 2, 3u, 10u), std::string("bit_array_set_bit") + expr);
  EXPECT_DEATH(bit_array_clear_bits(a.get(), 1, 4000000000u),
               std::string("bit_array_clear_bit") + expr);
  EXPECT_DEATH(bit_array_toggle_bits(a.get(), 1, 10u), std::string("bit_array_toggle_bit") + expr);
}

TEST(GetBitsDeathTest, EndPastLengthIsRefused) {
  Bits bits(100);
  zt::Array a = zt::FromBits(bits);
  std::vector<uint64_t> pos(200);
  // pos has room for 200 positions, so only the array's length can be the reason for the refusal.
  EXPECT_DEATH(bit_array_get_bits(a.get(), 0, 101, pos.data()),
               "bit_array_get_bits\\(\\): verification failed: end <= bitarr->num_of_bits");
}

// The indices before a bad one are applied when its check stops the process.
TEST(BitListsDeathTest, IndicesBeforeABadOneAreApplied) {
  // The statement runs in the death test's child process, and the pattern is matched against its
  // error output. Bits 1 and 5 are set, 10 is refused, and 7 is never reached, so the dump shows
  // it as 0.
  EXPECT_DEATH(
      {
        zt::Array a(bit_array_create(10));
        zt::DumpOnAbort(a.get());
        bit_array_set_bits(a.get(), 4, 1u, 5u, 10u, 7u);
      },
      "dump:0100010000\n");
  // Starting from all ones, toggling 0 and 9 clears both ends before 12 is refused.
  EXPECT_DEATH(
      {
        zt::Array a(bit_array_create(10));
        bit_array_set_all(a.get());
        zt::DumpOnAbort(a.get());
        bit_array_toggle_bits(a.get(), 3, 0u, 9u, 12u);
      },
      "dump:0111111110\n");
}

}  // namespace
