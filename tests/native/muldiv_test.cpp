// Multiplication and division of arrays read as unsigned numbers.
//
// Values are checked against GMP.  Lengths (and values on small and medium operands) are checked
// against a slow model that follows the per-bit algorithms literally: one shifted addition per
// set bit, each with the length rule of the addition it stands for, and long division one bit
// at a time.  The reporting forms (bit_array_try_multiply, bit_array_try_divide) take every other
// batch of the random cases, held to the same model.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bit_array.h"
#include "bit_array/natural/mul.h"
#include "bit_array/natural/natural.h"
#include "gmp_support.h"
#include "mul_tuning_scope.h"
#include "support.h"

namespace {

using zt::AddAt;
using zt::Array;
using zt::BitLength;
using zt::Bits;
using zt::Mpz;
using zt::SetLength;
using zt::WordBits;

// ---- the literal model -----------------------------------------------------------------------

// bit_array_add_word: growth rule; at or past the end, offset + bit length of value.
void ModelAddWord(Bits& a, uint64_t off, uint64_t v) {
  if (v == 0) return;
  const uint64_t len = a.size();
  AddAt(a, off, WordBits(v));
  SetLength(a, off >= len ? off + BitLength(WordBits(v)) : std::max(len, BitLength(a)));
}

// bit_array_add_words: at or past the end, offset + t + 1; at offset 0 of a non-empty array,
// bit_array_add(a, a, x), whose length is D = max(lengths) or D + 1 when the sum needs it;
// otherwise the growth rule.
void ModelAddWords(Bits& a, uint64_t off, const Bits& x) {
  const uint64_t tx = BitLength(x);
  if (tx == 0) return;
  const uint64_t len = a.size();
  AddAt(a, off, x);
  uint64_t nl;
  if (off >= len) {
    nl = off + tx;
  } else if (off == 0) {
    const uint64_t d = std::max<uint64_t>(len, x.size());
    nl = BitLength(a) > d ? d + 1 : d;
  } else {
    nl = std::max(len, BitLength(a));
  }
  SetLength(a, nl);
}

void ModelMulUint64(Bits& a, uint64_t m) {
  if (m == 1 || a.empty()) return;
  if (m == 0) {
    a.assign(a.size(), false);
    return;
  }
  for (uint64_t i = a.size(); i-- > 0;) {
    if (a[i]) {
      a[i] = false;
      ModelAddWord(a, i, m);
    }
  }
}

enum class Alias { kNone, kDstIsSrc1, kDstIsSrc2, kSameSources };
const char* AliasName(Alias m) {
  switch (m) {
    case Alias::kNone:
      return "distinct";
    case Alias::kDstIsSrc1:
      return "dst == src1";
    case Alias::kDstIsSrc2:
      return "dst == src2";
    default:
      return "src1 == src2";
  }
}

// dst, s1, s2 are the three operands' bits at the call (equal where records alias).
Bits ModelMultiply(Bits dst, const Bits& s1, const Bits& s2, Alias mode) {
  if (s1.empty() || s2.empty()) {
    dst.assign(dst.size(), false);
    return dst;
  }
  if (mode == Alias::kDstIsSrc1 || mode == Alias::kDstIsSrc2) {
    const Bits& added = mode == Alias::kDstIsSrc1 ? s2 : s1;
    for (uint64_t i = dst.size(); i-- > 0;) {
      if (dst[i]) {
        dst[i] = false;
        ModelAddWords(dst, i, added);
      }
    }
    return dst;
  }
  dst.assign(dst.size(), false);
  for (uint64_t i = s2.size(); i-- > 0;)
    if (s2[i]) ModelAddWords(dst, i, s1);
  return dst;
}

uint64_t ModelDivUint64(Bits& a, uint64_t d) {
  const uint64_t bl = BitLength(a);
  if (bl == 0) return 0;
  const uint64_t t = bl - 1, dtop = 63 - __builtin_clzll(d);
  if (t < dtop) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < a.size() && i < 64; ++i) r |= uint64_t(a[i]) << i;
    a.assign(a.size(), false);
    return r;
  }
  const uint64_t p = t - dtop;
  uint64_t r = 0;
  for (uint64_t k = 0; k < 64 && p + k < a.size(); ++k) {
    r |= uint64_t(a[p + k]) << k;
    a[p + k] = false;
  }
  bool carried = false;
  for (uint64_t i = p;; --i) {
    if (r >= d || carried) {
      a[i] = true;
      r -= d;
    } else {
      a[i] = false;
    }
    if (i == 0) break;
    carried = r >> 63;
    r = (r << 1) | uint64_t(a[i - 1]);
  }
  return r;
}

// Sign of a - b * 2^off.
int CmpShifted(const Bits& a, uint64_t off, const Bits& b) {
  const uint64_t top = std::max<uint64_t>(a.size(), b.size() + off);
  for (uint64_t p = top; p-- > 0;) {
    const bool x = p < a.size() && a[p];
    const bool y = p >= off && p - off < b.size() && b[p - off];
    if (x != y) return x ? 1 : -1;
  }
  return 0;
}

// a -= b * 2^off bit by bit; a >= b * 2^off.
void SubAt(Bits& a, uint64_t off, const Bits& b) {
  bool borrow = false;
  for (uint64_t p = off; p < a.size(); ++p) {
    const int y = int(p - off < b.size() && b[p - off]) + int(borrow);
    const int x = int(a[p]);
    a[p] = (x - y) & 1;
    borrow = x < y;
  }
  if (borrow) ADD_FAILURE() << "model: subtraction went below zero";
}

void ModelDivide(Bits& a, Bits& q, const Bits& b) {
  q.assign(q.size(), false);
  const int c = CmpShifted(a, 0, b);
  if (c < 0) return;
  if (c == 0) {
    if (q.empty()) q.resize(1);
    q[0] = true;
    a.assign(a.size(), false);
    return;
  }
  const uint64_t s = BitLength(a) - BitLength(b);
  for (uint64_t k = s;; --k) {
    if (CmpShifted(a, k, b) >= 0) {
      SubAt(a, k, b);
      if (q.size() < k + 1) q.resize(k + 1, false);
      q[k] = true;
    }
    if (k == 0) break;
  }
}

// ---- GMP views -------------------------------------------------------------------------------

std::string ValueHex(const bit_array_t* a) { return Mpz(a).Hex(); }

// A new array of len bits holding the hexadecimal value hex (which must fit).
Array Num(uint64_t len, const char* hex) {
  Array a(bit_array_create(len));
  Mpz z(hex, 16);
  if (mpz_sizeinbase(z.v, 2) > len && mpz_sgn(z.v) != 0) ADD_FAILURE() << hex << " exceeds " << len;
  size_t count = 0;
  if (mpz_sgn(z.v) != 0) mpz_export(a->words, &count, -1, sizeof(uint64_t), 0, 0, z.v);
  return a;
}

Bits RandomOperand(std::mt19937_64& rng, uint64_t max_len) {
  return zt::RandomBits(rng, zt::RandomLength(rng, max_len));
}

// Either form of multiply and divide; the reporting one must succeed here (memory is plenty).
enum class Form { kAborting, kReporting };

const char* FormName(Form f) { return f == Form::kAborting ? "aborting form" : "reporting form"; }

void Multiply(Form f, bit_array_t* dst, const bit_array_t* a, const bit_array_t* b) {
  if (f == Form::kAborting)
    bit_array_multiply(dst, a, b);
  else
    EXPECT_EQ(bit_array_try_multiply(dst, a, b), 1);
}

void Divide(Form f, bit_array_t* dividend, bit_array_t* quotient, bit_array_t* divisor) {
  if (f == Form::kAborting)
    bit_array_divide(dividend, quotient, divisor);
  else
    EXPECT_EQ(bit_array_try_divide(dividend, quotient, divisor), 1);
}

// ---- bit_array_mul_uint64 --------------------------------------------------------------------

struct MulWordCase {
  uint64_t len;
  const char* value;
  uint64_t multiplier;
  uint64_t want_len;
  const char* want;
};

void PrintTo(const MulWordCase& c, std::ostream* os) {
  *os << c.len << "-bit 0x" << c.value << " * " << c.multiplier;
}

class MulUint64Cases : public ::testing::TestWithParam<MulWordCase> {};

TEST_P(MulUint64Cases, ValueAndLength) {
  const MulWordCase& c = GetParam();
  Array a = Num(c.len, c.value);
  bit_array_mul_uint64(a.get(), c.multiplier);
  EXPECT_INVARIANTS(a.get());
  EXPECT_EQ(a->num_of_bits, c.want_len) << c.value << " * " << c.multiplier;
  EXPECT_EQ(ValueHex(a.get()), Mpz(c.want, 16).Hex()) << c.value << " * " << c.multiplier;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, MulUint64Cases,
    ::testing::Values(MulWordCase{100, "12c", 0, 100, "0"},  // by 0: cleared, length kept
                      MulWordCase{100, "12c", 1, 100, "12c"}, MulWordCase{0, "0", 5, 0, "0"},
                      MulWordCase{70, "0", 7, 70, "0"},
                      MulWordCase{64, "ffffffffffffffff", ~uint64_t{0}, 128,
                                  "fffffffffffffffe0000000000000001"},
                      MulWordCase{10, "3ff", 2, 11, "7fe"},  // grows within the word
                      MulWordCase{10, "5", 3, 10, "f"},      // fits: length kept
                      MulWordCase{64, "8000000000000000", 2, 65, "10000000000000000"},
                      MulWordCase{3, "1", uint64_t{1} << 63, 64, "8000000000000000"},
                      MulWordCase{200, "1", 6, 200, "6"}));

TEST(MulUint64, MatchesModelAndGmp) {
  std::mt19937_64 rng(101);
  const uint64_t edge[] = {
      0, 1, 2, 3, 10, uint64_t{1} << 63, ~uint64_t{0}, (uint64_t{1} << 32) + 1};
  for (int iter = 0; iter < 400; ++iter) {
    const Bits in = RandomOperand(rng, iter < 300 ? 700 : 6000);
    const uint64_t m = iter % 2 ? edge[rng() % 8] : rng() >> (rng() % 64);
    Array a = zt::FromBits(in);
    Mpz want(a.get());
    mpz_mul_ui(want.v, want.v, m);
    bit_array_mul_uint64(a.get(), m);
    ASSERT_INVARIANTS(a.get());
    ASSERT_EQ(Mpz(a.get()), want) << "in=" << zt::Str(in) << " m=" << m;
    if (in.size() <= 1500) {
      Bits model = in;
      ModelMulUint64(model, m);
      ASSERT_EQ(zt::ToBits(a.get()), model) << "in=" << zt::Str(in) << " m=" << m;
    } else {
      ASSERT_EQ(a->num_of_bits, std::max<uint64_t>(in.size(), mpz_sizeinbase(want.v, 2)));
    }
  }
}

// ---- bit_array_multiply ----------------------------------------------------------------------

struct MulCase {
  const char* name;
  Alias mode;
  uint64_t dst_len;
  const char* dst;  // ignored when dst is a source
  uint64_t len1;
  const char* v1;
  uint64_t len2;
  const char* v2;
  uint64_t want_len;
  const char* want;
};

void PrintTo(const MulCase& c, std::ostream* os) { *os << c.name; }

class MultiplyCases : public ::testing::TestWithParam<MulCase> {};

TEST_P(MultiplyCases, ValueAndLength) {
  const MulCase& c = GetParam();
  Array d = Num(c.dst_len, c.dst), s1 = Num(c.len1, c.v1), s2 = Num(c.len2, c.v2);
  bit_array_t* dst = d.get();
  const bit_array_t* a = s1.get();
  const bit_array_t* b = s2.get();
  if (c.mode == Alias::kDstIsSrc1) a = dst = s1.get();
  if (c.mode == Alias::kDstIsSrc2) b = dst = s2.get();
  if (c.mode == Alias::kSameSources) b = a;
  bit_array_multiply(dst, a, b);
  EXPECT_INVARIANTS(dst);
  EXPECT_EQ(dst->num_of_bits, c.want_len) << c.name;
  EXPECT_EQ(ValueHex(dst), Mpz(c.want, 16).Hex()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, MultiplyCases,
    ::testing::Values(
        MulCase{"65-bit squares into empty", Alias::kNone, 0, "0", 65, "10000000000000001", 65,
                "10000000000000001", 129, "100000000000000020000000000000001"},
        MulCase{"one record as both sources", Alias::kSameSources, 0, "0", 65, "10000000000000001",
                0, "0", 129, "100000000000000020000000000000001"},
        MulCase{"empty src1 clears dst", Alias::kNone, 30, "2aaaaaaa", 0, "0", 10, "3", 30, "0"},
        MulCase{"empty src2 clears dst", Alias::kNone, 30, "2aaaaaaa", 10, "3", 0, "0", 30, "0"},
        MulCase{"zero-valued source clears dst", Alias::kNone, 30, "2aaaaaaa", 10, "3", 40, "0", 30,
                "0"},
        MulCase{"dst == src1, src2 zero", Alias::kDstIsSrc1, 0, "0", 50, "12345", 100, "0", 50,
                "0"},
        // Offset 0 into an empty dst resizes to the product's bit length only.
        MulCase{"times 1 into empty dst", Alias::kNone, 0, "0", 10, "3", 1, "1", 2, "3"},
        // Offset 0 into a non-empty dst is a whole-array addition: src1's leading zeros count.
        MulCase{"times 1 into 5-bit dst", Alias::kNone, 5, "11", 10, "3", 1, "1", 10, "3"},
        MulCase{"times 3 into empty dst", Alias::kNone, 0, "0", 10, "3", 2, "3", 10, "9"},
        MulCase{"times 2 into empty dst", Alias::kNone, 0, "0", 10, "3", 4, "2", 3, "6"},
        MulCase{"dst == src1 odd", Alias::kDstIsSrc1, 0, "0", 8, "1", 100, "5", 100, "5"},
        MulCase{"dst == src1 even", Alias::kDstIsSrc1, 0, "0", 8, "2", 100, "5", 8, "a"},
        MulCase{"dst == src2 odd", Alias::kDstIsSrc2, 0, "0", 50, "1", 8, "3", 50, "3"},
        MulCase{"dst == src1 all ones", Alias::kDstIsSrc1, 0, "0", 64, "ffffffffffffffff", 64,
                "ffffffffffffffff", 128, "fffffffffffffffe0000000000000001"},
        MulCase{"long dst keeps its length", Alias::kNone, 300, "1", 64, "ffff", 64, "ffff", 300,
                "fffe0001"}),
    [](const ::testing::TestParamInfo<MulCase>& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// Random operands (runs of ones and zeros among them) in every aliasing form: the value against
// GMP, and below 600 bits the whole array against the per-bit model.
// The last sixth of the iterations take operands of up to 9000 bits, checked against GMP only.
void MultiplyMatchesModelAndGmpInEveryAliasing(uint64_t seed, int iterations) {
  std::mt19937_64 rng(seed);
  const Alias modes[] = {Alias::kNone, Alias::kDstIsSrc1, Alias::kDstIsSrc2, Alias::kSameSources};
  for (int iter = 0; iter < iterations; ++iter) {
    const Alias mode = modes[iter % 4];
    const Form form = (iter / 4) % 2 ? Form::kReporting : Form::kAborting;
    const bool big = iter >= iterations * 5 / 6;
    const Bits b1 = RandomOperand(rng, big ? 9000 : 600);
    const Bits b2 = mode == Alias::kSameSources ? b1 : RandomOperand(rng, big ? 9000 : 600);
    const Bits bd = RandomOperand(rng, big ? 3000 : 700);
    Array d = zt::FromBits(bd), s1 = zt::FromBits(b1), s2 = zt::FromBits(b2);
    bit_array_t* dst = d.get();
    const bit_array_t* a = s1.get();
    const bit_array_t* b = s2.get();
    if (mode == Alias::kDstIsSrc1) a = dst = s1.get();
    if (mode == Alias::kDstIsSrc2) b = dst = s2.get();
    if (mode == Alias::kSameSources) b = a;
    Mpz want;
    mpz_mul(want.v, Mpz(a).v, Mpz(b).v);
    const Bits dst_in = mode == Alias::kDstIsSrc1 ? b1 : mode == Alias::kDstIsSrc2 ? b2 : bd;

    Multiply(form, dst, a, b);
    ASSERT_INVARIANTS(dst);
    ASSERT_EQ(Mpz(dst), want) << AliasName(mode) << ", " << FormName(form) << " a=" << zt::Str(b1)
                              << " b=" << zt::Str(b2);
    if (!big) {
      const Bits model = ModelMultiply(dst_in, b1, b2, mode);
      ASSERT_EQ(zt::ToBits(dst), model)
          << AliasName(mode) << ", " << FormName(form) << "\ndst=" << zt::Str(dst_in)
          << "\na=" << zt::Str(b1) << "\nb=" << zt::Str(b2);
    }
    // A source that is not dst is read only.
    if (mode != Alias::kDstIsSrc1) ASSERT_EQ(zt::ToBits(a), b1);
    if (mode != Alias::kDstIsSrc2 && mode != Alias::kSameSources) ASSERT_EQ(zt::ToBits(b), b2);
  }
}

TEST(Multiply, MatchesModelAndGmpInEveryAliasing) {
  MultiplyMatchesModelAndGmpInEveryAliasing(102, 480);
}

// A dst that is neither source takes the product in its own words whenever its storage reaches
// them, also when its length does not: the product's words above that length are then written
// within the capacity, and the length grows only as far as the product's bits.  Lengths a word
// and a bit short of the product, at it, and past it (old bits set everywhere, to be cleared),
// below the Karatsuba threshold and above it (the 10^4-bit shape, 313 words for 314), for
// products and squares of random, all-ones and sparse operands.  b is even, so that dst's length
// ends at max(its old length, the product's bit length).
TEST(Multiply, IntoDstWhoseStorageHoldsTheProduct) {
  std::mt19937_64 rng(107);
  const uint64_t shapes[][2] = {{1000, 1000},   {1984, 1000},  {2047, 2040},
                                {10000, 10000}, {10000, 6000}, {20000, 19937}};
  for (const auto& shape : shapes) {
    for (int kind = 0; kind < 3; ++kind) {
      for (bool square : {false, true}) {
        auto operand = [&](uint64_t bits) {
          Array x(bit_array_create(bits));
          for (uint64_t w = 0; w < x->num_of_words; ++w)
            x->words[w] = kind == 0 ? rng() : kind == 1 ? ~uint64_t{0} : (w % 7 == 0 ? 1 : 0);
          x->words[0] &= ~uint64_t{1};
          bit_array_resize(x.get(), bits);  // masks the top word
          bit_array_set_bit(x.get(), bits - 1);
          return x;
        };
        const Array a = operand(shape[0]);
        const Array b = square ? nullptr : operand(shape[1]);
        const bit_array_t* bp = square ? a.get() : b.get();
        Mpz want;
        mpz_mul(want.v, Mpz(a.get()).v, Mpz(bp).v);
        const uint64_t pbits = mpz_sizeinbase(want.v, 2);
        const uint64_t pwords = a->num_of_words + bp->num_of_words;
        for (uint64_t len : {pbits - 64, pbits - 1, pbits, 64 * pwords, 64 * pwords + 65}) {
          Array d(bit_array_create(len));
          bit_array_set_all(d.get());
          bit_array_multiply(d.get(), a.get(), bp);
          const std::string where =
              "a=" + std::to_string(shape[0]) +
              " bits, b=" + (square ? std::string("a") : std::to_string(shape[1])) +
              " bits, kind " + std::to_string(kind) + ", dst length " + std::to_string(len);
          ASSERT_INVARIANTS(d.get());
          ASSERT_EQ(Mpz(d.get()), want) << where;
          ASSERT_EQ(bit_array_length(d.get()), len > pbits ? len : pbits) << where;
        }
      }
    }
  }
}

using zt::MulTuningScope;

TEST(Multiply, ToomAndTransformForcedDownMatchModelAndGmp) {
  constexpr size_t kNever = ~size_t{0};
  {
    SCOPED_TRACE("Toom-3 from the Karatsuba crossover up");
    zuro::MulTuning t = zuro::mul_tuning;
    t.karatsuba = t.karatsuba_long = t.karatsuba_sqr = t.toom3 = t.toom3_sqr =
        zuro::kKaratsubaThreshold;
    t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    MulTuningScope scope(t);
    MultiplyMatchesModelAndGmpInEveryAliasing(103, 240);
  }
  {
    SCOPED_TRACE("Toom-4 and Toom-4:2 from the Karatsuba crossover up, Toom-3 never");
    zuro::MulTuning t = zuro::mul_tuning;
    t.karatsuba = t.karatsuba_long = t.karatsuba_sqr = t.toom4 = t.toom4_sqr = t.toom42 =
        zuro::kKaratsubaThreshold;
    t.toom3 = t.toom3_sqr = t.ntt = t.ntt_sqr = t.ntt_double = t.ntt_double_sqr = kNever;
    MulTuningScope scope(t);
    MultiplyMatchesModelAndGmpInEveryAliasing(105, 240);
  }
  {
    SCOPED_TRACE("the integer transform for every product");
    zuro::MulTuning t = zuro::mul_tuning;
    t.ntt = t.ntt_sqr = 1;
    t.ntt_double = t.ntt_double_sqr = kNever;
    MulTuningScope scope(t);
    MultiplyMatchesModelAndGmpInEveryAliasing(104, 240);
  }
  {
    // Where the kernel level has no double-precision transform, Toom's at every size.
    SCOPED_TRACE("the double-precision transform for every product");
    zuro::MulTuning t = zuro::mul_tuning;
    t.ntt = t.ntt_sqr = kNever;
    t.ntt_double = t.ntt_double_sqr = 1;
    MulTuningScope scope(t);
    MultiplyMatchesModelAndGmpInEveryAliasing(106, 240);
  }
}

// ---- bit_array_div_uint64 --------------------------------------------------------------------

struct DivWordCase {
  uint64_t len;
  const char* value;
  uint64_t divisor;
  const char* want;
  uint64_t want_rem;
};

void PrintTo(const DivWordCase& c, std::ostream* os) {
  *os << c.len << "-bit 0x" << c.value << " / " << c.divisor;
}

class DivUint64Cases : public ::testing::TestWithParam<DivWordCase> {};

TEST_P(DivUint64Cases, QuotientRemainderLength) {
  const DivWordCase& c = GetParam();
  Array a = Num(c.len, c.value);
  uint64_t rem = 0xbadbadbad;
  bit_array_div_uint64(a.get(), c.divisor, &rem);
  EXPECT_INVARIANTS(a.get());
  EXPECT_EQ(a->num_of_bits, c.len);
  EXPECT_EQ(ValueHex(a.get()), Mpz(c.want, 16).Hex()) << c.value << " / " << c.divisor;
  EXPECT_EQ(rem, c.want_rem) << c.value << " / " << c.divisor;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DivUint64Cases,
    ::testing::Values(
        DivWordCase{128, "80000000000000000000000000000005", (uint64_t{1} << 63) + 1,
                    "fffffffffffffffe", 7},
        DivWordCase{70, "0", 3, "0", 0}, DivWordCase{0, "0", 3, "0", 0},
        DivWordCase{70, "3039", 99999, "0", 12345},  // below the divisor: handed out whole
        DivWordCase{64, "ffffffffffffffff", ~uint64_t{0}, "1", 0},
        DivWordCase{200, "ffffffffffffffffffffffffffffffff", ~uint64_t{0}, "10000000000000001", 0},
        DivWordCase{65, "10000000000000000", uint64_t{1} << 63, "2", 0},
        DivWordCase{10, "3ff", 1, "3ff", 0}));

TEST(DivUint64, MatchesModelAndGmp) {
  std::mt19937_64 rng(103);
  const uint64_t edge[] = {1,
                           2,
                           3,
                           7,
                           10,
                           10000000000000000000ull,
                           (uint64_t{1} << 63) - 1,
                           uint64_t{1} << 63,
                           (uint64_t{1} << 63) + 1,
                           ~uint64_t{0}};
  for (int iter = 0; iter < 500; ++iter) {
    const Bits in = RandomOperand(rng, iter < 400 ? 900 : 8000);
    uint64_t d;
    switch (iter % 3) {
      case 0:
        d = edge[rng() % 10];
        break;
      case 1:
        d = rng() | (uint64_t{1} << 63);
        break;  // at and above 2^63
      default:
        d = (rng() >> (rng() % 64)) | 1;
        break;
    }
    Array a = zt::FromBits(in);
    Mpz q(a.get()), r;
    mpz_tdiv_qr_ui(q.v, r.v, q.v, d);
    uint64_t rem = 0;
    bit_array_div_uint64(a.get(), d, &rem);
    ASSERT_INVARIANTS(a.get());
    ASSERT_EQ(a->num_of_bits, in.size());
    ASSERT_EQ(Mpz(a.get()), q) << "in=" << zt::Str(in) << " d=" << d;
    ASSERT_EQ(rem, mpz_get_ui(r.v)) << "in=" << zt::Str(in) << " d=" << d;
    if (in.size() <= 900) {
      Bits model = in;
      const uint64_t model_rem = ModelDivUint64(model, d);
      ASSERT_EQ(zt::ToBits(a.get()), model) << "in=" << zt::Str(in) << " d=" << d;
      ASSERT_EQ(rem, model_rem);
    }
  }
}

// ---- bit_array_divide ------------------------------------------------------------------------

struct DivCase {
  const char* name;
  uint64_t len_a;
  const char* a;
  uint64_t len_q;
  const char* q_before;
  uint64_t len_d;
  const char* d;
  uint64_t want_len_q;
  const char* want_q;
  const char* want_r;
};

void PrintTo(const DivCase& c, std::ostream* os) { *os << c.name; }

class DivideCases : public ::testing::TestWithParam<DivCase> {};

TEST_P(DivideCases, QuotientRemainderLengths) {
  const DivCase& c = GetParam();
  Array a = Num(c.len_a, c.a), q = Num(c.len_q, c.q_before), d = Num(c.len_d, c.d);
  const Bits d_before = zt::ToBits(d.get());
  bit_array_divide(a.get(), q.get(), d.get());
  EXPECT_INVARIANTS(a.get());
  EXPECT_INVARIANTS(q.get());
  EXPECT_INVARIANTS(d.get());
  EXPECT_EQ(a->num_of_bits, c.len_a) << c.name;
  EXPECT_EQ(q->num_of_bits, c.want_len_q) << c.name;
  EXPECT_EQ(ValueHex(q.get()), Mpz(c.want_q, 16).Hex()) << c.name;
  EXPECT_EQ(ValueHex(a.get()), Mpz(c.want_r, 16).Hex()) << c.name;
  EXPECT_EQ(zt::ToBits(d.get()), d_before) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DivideCases,
    ::testing::Values(
        DivCase{"equal values, longer divisor", 70, "5", 0, "0", 200, "5", 1, "1", "0"},
        DivCase{"equal values, long quotient", 70, "5", 90, "123456789", 200, "5", 90, "1", "0"},
        DivCase{"smaller dividend", 70, "5", 40, "fff", 200, "6", 40, "0", "5"},
        DivCase{"zero dividend", 70, "0", 0, "0", 10, "6", 0, "0", "0"},
        // An empty quotient ends exactly as long as the quotient's bit length.
        DivCase{"empty quotient", 200, "ffffffffffffffffffffffffffffffff", 0, "0", 64,
                "ffffffffffffffff", 65, "10000000000000001", "0"},
        DivCase{"quotient longer than needed", 128, "80000000000000000000000000000005", 300, "77",
                64, "8000000000000001", 300, "fffffffffffffffe", "7"},
        DivCase{"dividend shorter than divisor", 66, "30000000000000001", 0, "0", 500, "2", 65,
                "18000000000000000", "1"}),
    [](const ::testing::TestParamInfo<DivCase>& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(Divide, DividendIsDivisor) {
  Array a = Num(70, "200000000000000000");  // 2^69
  Array q(bit_array_create(0));
  bit_array_divide(a.get(), q.get(), a.get());
  EXPECT_INVARIANTS(a.get());
  EXPECT_INVARIANTS(q.get());
  EXPECT_EQ(a->num_of_bits, 70u);
  EXPECT_EQ(ValueHex(a.get()), "0");
  EXPECT_EQ(q->num_of_bits, 1u);
  EXPECT_EQ(ValueHex(q.get()), "1");
}

// The divisor is only read: its bits, length and the words above its length are as before.
TEST(Divide, MatchesModelAndGmpAndLeavesDivisorAlone) {
  std::mt19937_64 rng(104);
  for (int iter = 0; iter < 500; ++iter) {
    const bool big = iter >= 420;
    const Bits ba = RandomOperand(rng, big ? 9000 : 700);
    Bits bd = RandomOperand(rng, big ? 5000 : 500);
    if (BitLength(bd) == 0) {
      bd = zt::RandomBits(rng, 1 + rng() % 200);
      bd[rng() % bd.size()] = true;
    }
    const Bits bq = RandomOperand(rng, 300);
    Array a = zt::FromBits(ba), q = zt::FromBits(bq), d = zt::FromBits(bd);
    Mpz wq, wr;
    mpz_tdiv_qr(wq.v, wr.v, Mpz(a.get()).v, Mpz(d.get()).v);

    const Form form = (iter / 4) % 2 ? Form::kReporting : Form::kAborting;
    SCOPED_TRACE(FormName(form));
    Divide(form, a.get(), q.get(), d.get());
    ASSERT_INVARIANTS(a.get());
    ASSERT_INVARIANTS(q.get());
    ASSERT_INVARIANTS(d.get());
    ASSERT_EQ(Mpz(q.get()), wq) << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bd);
    ASSERT_EQ(Mpz(a.get()), wr) << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bd);
    ASSERT_EQ(a->num_of_bits, ba.size());
    ASSERT_EQ(zt::ToBits(d.get()), bd);
    if (!big) {
      Bits ma = ba, mq = bq;
      ModelDivide(ma, mq, bd);
      ASSERT_EQ(zt::ToBits(a.get()), ma) << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bd);
      ASSERT_EQ(zt::ToBits(q.get()), mq)
          << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bd) << "\nq before=" << zt::Str(bq);
    } else {
      const uint64_t qbits = mpz_sgn(wq.v) ? mpz_sizeinbase(wq.v, 2) : 0;
      ASSERT_EQ(q->num_of_bits, std::max<uint64_t>(bq.size(), qbits));
    }
  }
}

// A quotient record at least as long as the quotient's bound (dividend bits - divisor bits + 1)
// takes the quotient and the dividend the remainder without copies from aside; one bit shorter
// it may grow, and goes the general way.  Records one bit below, at and above the bound, and
// spanning one word more than the bound, on dividends whose working words fit the stack and ones
// that do not, one-word divisors among them, all-ones and random operands, in both forms; the
// quotient's words above the value (stale before the call) must end cleared.
TEST(Divide, QuotientRecordAtTheBoundMatchesGmp) {
  std::mt19937_64 rng(106);
  for (int iter = 0; iter < 240; ++iter) {
    const uint64_t dbits = iter % 5 == 0 ? 1 + rng() % 64 : 65 + rng() % (iter % 2 ? 900 : 6000);
    const uint64_t abits = dbits + rng() % (iter % 3 ? 1200 : 7000);
    Bits ba = zt::RandomBits(rng, abits), bd = zt::RandomBits(rng, dbits);
    if (iter % 4 == 1) ba.assign(abits, true);
    if (iter % 4 == 2) bd.assign(dbits, true);
    ba[abits - 1] = bd[dbits - 1] = true;
    const uint64_t bound = abits - dbits + 1;
    const int64_t shape = int64_t(iter % 4) - 1;  // -1, 0, +1 bits, or one word more (2)
    const uint64_t qlen = shape == 2 ? bound + 64 : bound + shape;
    Bits bq = zt::RandomBits(rng, qlen);  // stale bits, all overwritten
    Array a = zt::FromBits(ba), q = zt::FromBits(bq), d = zt::FromBits(bd);
    Mpz wq, wr;
    mpz_tdiv_qr(wq.v, wr.v, Mpz(a.get()).v, Mpz(d.get()).v);
    const Form form = (iter / 2) % 2 ? Form::kReporting : Form::kAborting;
    SCOPED_TRACE(FormName(form));
    Divide(form, a.get(), q.get(), d.get());
    const std::string what = "abits=" + std::to_string(abits) + " dbits=" + std::to_string(dbits) +
                             " qlen=" + std::to_string(qlen);
    ASSERT_INVARIANTS(a.get());
    ASSERT_INVARIANTS(q.get());
    ASSERT_EQ(Mpz(q.get()), wq) << what;
    ASSERT_EQ(Mpz(a.get()), wr) << what;
    ASSERT_EQ(a->num_of_bits, abits) << what;
    const uint64_t qbits = mpz_sgn(wq.v) ? mpz_sizeinbase(wq.v, 2) : 0;
    ASSERT_EQ(q->num_of_bits, std::max<uint64_t>(qlen, qbits)) << what;
    ASSERT_EQ(zt::ToBits(d.get()), bd) << what;
  }
}

// ---- the large division algorithms on small operands -----------------------------------------

// Lowers the division crossovers for a scope (the recursive form from 3 divisor words, the
// reciprocal one just above its long-division base), so that both run on operands the model
// can follow; restores the defaults after.
class LoweredDivision {
 public:
  LoweredDivision() {
    zuro::crossovers().div_recursive = 3;
    zuro::crossovers().div_newton = zuro::kInverseBasecase + 1;
  }
  ~LoweredDivision() { zuro::crossovers() = zuro::default_crossovers(); }
};

// Operands in GMP's mpz_rrandomb shape (long runs of ones and zeros), all ones, and 2^k - 1,
// 2^k, 2^k + 1, each exactly len bits long.
Bits ShapedOperand(std::mt19937_64& rng, gmp_randstate_t state, uint64_t len) {
  Mpz x;
  switch (rng() % 4) {
    case 0:
      mpz_rrandomb(x.v, state, len);
      break;
    case 1:
      mpz_setbit(x.v, len);
      mpz_sub_ui(x.v, x.v, 1);
      break;  // all ones
    case 2: {
      const uint64_t k = len - 1 - rng() % 2;
      mpz_setbit(x.v, k);
      if (rng() % 2)
        mpz_sub_ui(x.v, x.v, 1);
      else
        mpz_add_ui(x.v, x.v, 1);
      break;
    }
    default:
      mpz_urandomb(x.v, state, len);
      break;
  }
  Bits b(len, false);
  for (uint64_t i = 0; i < len; ++i) b[i] = mpz_tstbit(x.v, i);
  return b;
}

// Dividend and divisor sizes around one and two blocks of the divisor, divisors from 2 to 24
// words, in every aliasing form the header allows; values against GMP, and the quotient's
// and the remainder's final lengths and bits against the bit-at-a-time model.
TEST(Divide, LargeAlgorithmsMatchModelWithLoweredCrossovers) {
  LoweredDivision lowered;
  std::mt19937_64 rng(105);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 105);
  // Divisors of 17 words and more divide through the reciprocal; the model follows dividends up
  // to 2400 bits (its cost grows with the cube of the size), the length rule the rest.
  for (int iter = 0; iter < 48; ++iter) {
    const uint64_t dwords = iter % 4 == 0 ? 17 + rng() % 2 : 2 + rng() % 23;
    const uint64_t dbits = 64 * (dwords - 1) + 1 + rng() % 64;
    const uint64_t qwords = std::vector<uint64_t>{
        1, dwords - 1, dwords, dwords + 1, 2 * dwords, 2 * dwords + 1}[rng() % 6];
    const uint64_t abits = dbits + 64 * qwords - rng() % 64;
    const Bits ba = ShapedOperand(rng, state, abits);
    Bits bd = ShapedOperand(rng, state, dbits);
    bd[dbits - 1] = true;
    const bool self = iter % 8 == 0;  // the dividend as the divisor too
    const Bits bq = RandomOperand(rng, 300);
    Array a = zt::FromBits(ba), q = zt::FromBits(bq), d = zt::FromBits(bd);
    bit_array_t* dv = self ? a.get() : d.get();
    const Bits& bdv = self ? ba : bd;
    Mpz wq, wr;
    mpz_tdiv_qr(wq.v, wr.v, Mpz(a.get()).v, Mpz(dv).v);
    const Form form = (iter / 3) % 2 ? Form::kReporting : Form::kAborting;
    SCOPED_TRACE(FormName(form));
    Divide(form, a.get(), q.get(), dv);
    ASSERT_INVARIANTS(a.get());
    ASSERT_INVARIANTS(q.get());
    ASSERT_EQ(Mpz(q.get()), wq) << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bdv);
    ASSERT_EQ(Mpz(a.get()), wr) << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bdv);
    if (abits <= 2400) {
      Bits ma = ba, mq = bq;
      ModelDivide(ma, mq, bdv);
      ASSERT_EQ(zt::ToBits(a.get()), ma) << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bdv);
      ASSERT_EQ(zt::ToBits(q.get()), mq)
          << "a=" << zt::Str(ba) << "\nd=" << zt::Str(bdv) << "\nq before=" << zt::Str(bq);
    } else {  // the model's lengths, as Divide.MatchesModelAndGmpAndLeavesDivisorAlone states them
      ASSERT_EQ(a->num_of_bits, ba.size());
      const uint64_t qbits = mpz_sgn(wq.v) ? mpz_sizeinbase(wq.v, 2) : 0;
      ASSERT_EQ(q->num_of_bits, std::max<uint64_t>(bq.size(), qbits));
    }
    if (!self) ASSERT_EQ(zt::ToBits(d.get()), bd);
  }
  gmp_randclear(state);
}

// ---- preconditions ---------------------------------------------------------------------------

TEST(MulDivDeathTest, Preconditions) {
  Array a = Num(70, "5");
  EXPECT_DEATH(bit_array_multiply(a.get(), a.get(), a.get()),
               "bit_array_multiply\\(\\): verification failed: dst != src1 \\|\\| dst != src2");
  EXPECT_DEATH(
      {
        uint64_t r;
        bit_array_div_uint64(a.get(), 0, &r);
      },
      "bit_array_div_uint64\\(\\): verification failed: divisor != 0");
  Array q(bit_array_create(0)), zero = Num(100, "0");
  EXPECT_DEATH(
      bit_array_divide(a.get(), q.get(), zero.get()),
      "bit_array_divide\\(\\): verification failed: bit_array_cmp_uint64\\(divisor, 0\\) != 0");
  // The reporting forms check the same preconditions; they only report running out of memory.
  EXPECT_DEATH(bit_array_try_multiply(a.get(), a.get(), a.get()),
               "bit_array_try_multiply\\(\\): verification failed: dst != src1 \\|\\| dst != src2");
  EXPECT_DEATH(
      bit_array_try_divide(a.get(), q.get(), zero.get()),
      "bit_array_try_divide\\(\\): verification failed: bit_array_cmp_uint64\\(divisor, 0\\) "
      "!= 0");
}

// An operand of 2^24 words (128 MiB of untouched zero pages, top word 1) and an address-space
// limit 32 MiB above what the process maps: the operations' working storage (the product's and
// the quotient's 2^24 words) cannot be had, and both ask for it before they read more than the
// operands' top and bottom words.
TEST(MulDivDeathTest, WorkingStorageThatCannotBeHadIsReportedAsSuch) {
  if (!zt::AddressSpaceLimitsHold()) GTEST_SKIP() << "no enforced address-space limit here";
  constexpr word_addr_t kWords = word_addr_t{1} << 24;
  std::unique_ptr<word_t, decltype(&std::free)> words(
      static_cast<word_t*>(std::calloc(kWords, sizeof(word_t))), &std::free);
  ASSERT_NE(words, nullptr);
  words.get()[kWords - 1] = 1;
  bit_array_t big{words.get(), 64 * (kWords - 1) + 1, kWords, kWords};
  Array three = Num(2, "3"), q(bit_array_create(0)), dst(bit_array_create(0));
  // The product takes 2^24 + 1 words, the quotient 2^24; neither destination is resized.
  const char* product =
      "^Ran out of memory: working storage for 16777217 words could not be obtained\n$";
  const char* quotient =
      "^Ran out of memory: working storage for 16777216 words could not be obtained\n$";
  const uint64_t headroom = uint64_t{32} << 20;
  EXPECT_DEATH(
      {
        if (zt::LimitAddressSpace(headroom)) bit_array_multiply(dst.get(), &big, three.get());
      },
      product);
  EXPECT_DEATH(
      {
        if (zt::LimitAddressSpace(headroom)) bit_array_multiply(dst.get(), three.get(), &big);
      },
      product);
  EXPECT_DEATH(
      {
        if (zt::LimitAddressSpace(headroom)) bit_array_divide(&big, q.get(), three.get());
      },
      quotient);

  // The reporting forms, in a child each: 0 and ENOMEM, every operand as it was (lengths and
  // bits; the big operand's end words), and the process goes on.
  q = Num(70, "123456789abcdef01");
  dst = Num(100, "fedcba9876543210f");
  const Bits q_was = zt::ToBits(q.get()), dst_was = zt::ToBits(dst.get()),
             three_was = zt::ToBits(three.get());
  // Exit status 0 when the call reported and left everything alone; 1 when it did not; 2 when
  // the limit could not be set.
  auto child = [&](uint8_t (*call)(bit_array_t*, bit_array_t*, bit_array_t*, bit_array_t*)) {
    if (!zt::LimitAddressSpace(headroom)) std::_Exit(2);
    errno = 0;
    const uint8_t r = call(&big, three.get(), q.get(), dst.get());
    const bool same = zt::ToBits(q.get()) == q_was && zt::ToBits(dst.get()) == dst_was &&
                      zt::ToBits(three.get()) == three_was &&
                      big.num_of_bits == 64 * (kWords - 1) + 1 && words.get()[kWords - 1] == 1 &&
                      words.get()[0] == 0;
    std::_Exit(r == 0 && errno == ENOMEM && same ? 0 : 1);
  };
  using Call = uint8_t (*)(bit_array_t*, bit_array_t*, bit_array_t*, bit_array_t*);
  const std::pair<const char*, Call> calls[] = {
      {"big * three", [](bit_array_t* b, bit_array_t* t, bit_array_t*,
                         bit_array_t* d) { return bit_array_try_multiply(d, b, t); }},
      {"three * big", [](bit_array_t* b, bit_array_t* t, bit_array_t*,
                         bit_array_t* d) { return bit_array_try_multiply(d, t, b); }},
      {"big / three", [](bit_array_t* b, bit_array_t* t, bit_array_t* q,
                         bit_array_t*) { return bit_array_try_divide(b, q, t); }},
  };
  for (const auto& c : calls)
    EXPECT_EXIT(child(c.second), ::testing::ExitedWithCode(0), "") << c.first;
}

// Squaring into itself is refused only when there is something to multiply.
TEST(Multiply, EmptyArrayIntoItselfIsCleared) {
  Array a(bit_array_create(0));
  bit_array_multiply(a.get(), a.get(), a.get());
  EXPECT_INVARIANTS(a.get());
  EXPECT_EQ(a->num_of_bits, 0u);
}

}  // namespace
