// Unsigned addition and subtraction of arrays read as numbers.
//
// Every result is checked twice: its value against GMP, and its bits and length against a slow
// model that adds and subtracts one bit at a time and applies each operation's own length rule.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "bit_array.h"
#include "gmp_support.h"
#include "support.h"

namespace {

using zt::AddAt;
using zt::Array;
using zt::BitLength;
using zt::Bits;
using zt::Mpz;
using zt::SetLength;
using zt::WordBits;

constexpr uint64_t kMax = ~uint64_t{0};

// ---- GMP side ----------------------------------------------------------------------------------

void SetU64(mpz_t z, uint64_t v) { mpz_import(z, 1, -1, sizeof v, 0, 0, &v); }

// ---- the bit-by-bit model -----------------------------------------------------------------------

Bits ValueBits(uint64_t v, uint64_t len) {
  Bits b(len);
  for (uint64_t k = 0; k < len && k < 64; ++k) b[k] = (v >> k) & 1;
  return b;
}

uint64_t Words(uint64_t bits) { return (bits + 63) / 64; }

// a -= x * 2^off when that does not go below zero (then true); otherwise a is left alone.
bool SubAt(Bits& a, uint64_t off, const Bits& x) {
  Bits r = a;
  bool borrow = false;
  const uint64_t top = std::max<uint64_t>(a.size(), off + x.size());
  r.resize(top, false);
  for (uint64_t p = off; p < top; ++p) {
    const int y = int(p - off < x.size() && x[p - off]) + int(borrow);
    const int v = int(r[p]);
    r[p] = (v - y) & 1;
    borrow = v < y;
  }
  if (borrow) return false;
  r.resize(a.size());
  a = r;
  return true;
}

// bit_array_add_uint64: an empty array takes the bit length of the value; otherwise a carry out
// of the top word adds one bit past 64 * words, and a sum that reaches the top word's unused bits
// ends at its highest set bit.
void ModelAddUint64(Bits& a, uint64_t v) {
  if (v == 0) return;
  if (a.empty()) {
    a = ValueBits(v, BitLength(WordBits(v)));
    return;
  }
  const uint64_t len = a.size(), span = 64 * Words(len);
  AddAt(a, 0, WordBits(v));
  if (BitLength(a) > span)
    SetLength(a, span + 1);
  else
    SetLength(a, std::max(len, BitLength(a)));
}

// bit_array_add: D = the longest of the three; D + 1 when the sum reaches 2^D.
Bits ModelAdd(const Bits& dst, const Bits& s1, const Bits& s2) {
  const uint64_t d = std::max({dst.size(), s1.size(), s2.size()});
  Bits r = s1;
  AddAt(r, 0, s2);
  SetLength(r, BitLength(r) > d ? d + 1 : d);
  return r;
}

// bit_array_subtract: the length of src1, or dst's own when that is longer.
Bits ModelSubtract(const Bits& dst, const Bits& s1, const Bits& s2) {
  Bits r = s1;
  EXPECT_TRUE(SubAt(r, 0, s2)) << "model: src1 < src2";
  r.resize(std::max(dst.size(), s1.size()), false);
  return r;
}

// bit_array_add_word: the growth rule (at or past the end that is offset + bit length of value).
void ModelAddWord(Bits& a, uint64_t off, uint64_t v) {
  if (v == 0) return;
  const uint64_t len = a.size();
  AddAt(a, off, WordBits(v));
  SetLength(a, std::max(len, BitLength(a)));
}

// bit_array_add_words: at or past the end, offset + top bit of add + 1; at offset 0 of a
// non-empty array the rule of bit_array_add (add's leading zeros count); otherwise growth.
void ModelAddWords(Bits& a, uint64_t off, const Bits& x) {
  const uint64_t tx = BitLength(x);
  if (tx == 0) return;
  const uint64_t len = a.size();
  if (off == 0 && len != 0) {
    a = ModelAdd(a, a, x);
    return;
  }
  AddAt(a, off, x);
  SetLength(a, off >= len ? off + tx : std::max(len, BitLength(a)));
}

// ---- checks -------------------------------------------------------------------------------------

std::string Describe(const bit_array_t* a) {
  return std::to_string(a->num_of_bits) + " bits = 0x" + Mpz(a).Hex();
}
std::string Describe(const Bits& b) {
  return std::to_string(b.size()) + " bits = 0x" + Mpz(b).Hex();
}

// a has exactly the model's length and bits, holds the GMP value and keeps the invariants.
void ExpectResult(const bit_array_t* a, const Bits& model, const mpz_t want) {
  EXPECT_INVARIANTS(a);
  Mpz got(a);
  EXPECT_EQ(mpz_cmp(got.v, want), 0) << "got 0x" << got.Hex() << "\nwant 0x" << zt::HexOf(want);
  EXPECT_EQ(a->num_of_bits, model.size()) << "got " << Describe(a) << "\nmodel " << Describe(model);
  EXPECT_TRUE(zt::ToBits(a) == model) << "got " << Describe(a) << "\nmodel " << Describe(model);
}

// Operands with structure: the support mix, plus all ones (2^n - 1), a lone top bit (2^(n-1))
// and zero, so that carries and borrows run through whole words.
Bits Operand(std::mt19937_64& rng, uint64_t n) {
  switch (rng() % 6) {
    case 0:
      return Bits(n, true);
    case 1: {
      Bits b(n);
      if (n) b[n - 1] = true;
      return b;
    }
    case 2: {
      // 2^k - 1 with k below n: leading zeros over a block of ones.
      Bits b(n);
      const uint64_t k = n ? rng() % (n + 1) : 0;
      for (uint64_t i = 0; i < k; ++i) b[i] = true;
      return b;
    }
    default:
      return zt::RandomBits(rng, n);
  }
}

uint64_t Word(std::mt19937_64& rng) {
  switch (rng() % 5) {
    case 0:
      return kMax;
    case 1:
      return uint64_t{1} << (rng() % 64);
    case 2:
      return (uint64_t{1} << (rng() % 64)) - 1;
    case 3:
      return rng() % 1000;
    default:
      return rng();
  }
}

// An offset that often sits on or next to a word edge or the end of an array of len bits.
uint64_t Offset(std::mt19937_64& rng, uint64_t len) {
  const uint64_t edge = 64 * (rng() % (len / 64 + 2));
  switch (rng() % 7) {
    case 0:
      return 0;
    case 1:
      return edge;
    case 2:
      return edge + 1;
    case 3:
      return edge ? edge - 1 : 0;
    case 4:
      return len + rng() % 3;
    case 5:
      return len ? len - 1 - rng() % std::min<uint64_t>(len, 70) : 0;
    default:
      return rng() % (len + 130);
  }
}

// ---- conversion and comparison with a 64-bit value ---------------------------------------------

TEST(AddAsNum, FitsOnlyWhenNoSetBitAbove63) {
  struct Case {
    uint64_t len;
    std::vector<uint64_t> set;  // bits set
    uint8_t fits;
    uint64_t value;
  };
  const Case cases[] = {
      {0, {}, 1, 0},    {200, {0, 2}, 1, 5},
      {65, {64}, 0, 0}, {64, {63}, 1, uint64_t{1} << 63},
      {1000, {}, 1, 0}, {128, {0, 127}, 0, 0},
      {64, {}, 1, 0},   {300, {5, 63}, 1, (uint64_t{1} << 63) | 32},
  };
  for (const Case& c : cases) {
    Bits b(c.len);
    for (uint64_t i : c.set) b[i] = true;
    Array a = zt::FromBits(b);
    uint64_t result = 0xdeadbeef;
    EXPECT_EQ(bit_array_as_num(a.get(), &result), c.fits) << Describe(a.get());
    EXPECT_EQ(result, c.fits ? c.value : 0xdeadbeef) << Describe(a.get());
  }
}

TEST(AddCmpUint64, OrdersAgainstGmp) {
  std::mt19937_64 rng(11);
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t len = zt::RandomLength(rng, iter % 2 ? 130 : 2000);
    Array a = zt::FromBits(Operand(rng, len));
    uint64_t v = Word(rng);
    uint64_t small;
    if (rng() % 3 == 0 && bit_array_as_num(a.get(), &small)) v = small + (rng() % 3) - 1;
    Mpz x(a.get()), y;
    SetU64(y.v, v);
    const int want = mpz_cmp(x.v, y.v);
    EXPECT_EQ(bit_array_cmp_uint64(a.get(), v), (want > 0) - (want < 0))
        << Describe(a.get()) << " vs " << v;
  }
  // The 65-bit array holding 2^64 is above every 64-bit value; 5 in 10 bits against 5 and 6.
  Bits big(65);
  big[64] = true;
  EXPECT_EQ(bit_array_cmp_uint64(zt::FromBits(big).get(), kMax), 1);
  Array five = zt::FromBits(ValueBits(5, 10));
  EXPECT_EQ(bit_array_cmp_uint64(five.get(), 5), 0);
  EXPECT_EQ(bit_array_cmp_uint64(five.get(), 6), -1);
  EXPECT_EQ(bit_array_cmp_uint64(five.get(), 4), 1);
  EXPECT_EQ(bit_array_cmp_uint64(zt::FromBits({}).get(), 0), 0);
}

// ---- adding and subtracting a 64-bit value ------------------------------------------------------

// Runs op on an array of the given bits and checks value, length, bits and invariants; the
// expectation comes from model (bits) and gmp_op (value).
template <class Op, class ModelOp, class GmpOp>
void CheckInPlace(const Bits& in, Op op, ModelOp model_op, GmpOp gmp_op, const std::string& what) {
  SCOPED_TRACE(what + " on " + Describe(in));
  Array a = zt::FromBits(in);
  Bits model = in;
  model_op(model);
  Mpz want(in);
  gmp_op(want.v);
  op(a.get());
  ExpectResult(a.get(), model, want.v);
}

TEST(AddUint64, ListedCases) {
  struct Case {
    uint64_t len;
    uint64_t value_bits;  // the array's value (fits a word)
    bool value_is_2_64;
    uint64_t add;
    uint64_t want_len;
  };
  const Case cases[] = {
      {0, 0, false, 255, 8},       // empty array takes the value's bit length
      {64, kMax, false, 1, 65},    // carry out of the top word
      {10, 1023, false, 1, 11},    // spill into the top word's unused bits
      {100, 5, false, 7, 100},     // fits: length kept
      {0, 0, false, 0, 0},         // 0 to an empty array: still empty
      {128, kMax, false, 1, 128},  // carry into word 1 of 2: no growth
      {65, 0, true, kMax, 65},     // 2^64 + (2^64 - 1) fits in 65 bits
      {63, (uint64_t{1} << 63) - 1, false, 1, 64},
  };
  for (const Case& c : cases) {
    Bits in = ValueBits(c.value_bits, c.len);
    if (c.value_is_2_64) in[64] = true;
    CheckInPlace(
        in, [&](bit_array_t* a) { bit_array_add_uint64(a, c.add); },
        [&](Bits& m) { ModelAddUint64(m, c.add); },
        [&](mpz_t z) {
          Mpz w;
          SetU64(w.v, c.add);
          mpz_add(z, z, w.v);
        },
        "add_uint64 " + std::to_string(c.add));
    Array a = zt::FromBits(in);
    bit_array_add_uint64(a.get(), c.add);
    EXPECT_EQ(a->num_of_bits, c.want_len) << c.len << " + " << c.add;
  }
}

TEST(AddUint64, RandomAgainstGmpAndModel) {
  std::mt19937_64 rng(12);
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t len = zt::RandomLength(rng, iter % 3 ? 300 : 4000);
    const uint64_t v = Word(rng);
    CheckInPlace(
        Operand(rng, len), [&](bit_array_t* a) { bit_array_add_uint64(a, v); },
        [&](Bits& m) { ModelAddUint64(m, v); },
        [&](mpz_t z) {
          Mpz x;
          SetU64(x.v, v);
          mpz_add(z, z, x.v);
        },
        "add_uint64 " + std::to_string(v));
  }
}

TEST(SubUint64, RandomAndListedAgainstGmp) {
  std::mt19937_64 rng(13);
  std::vector<std::pair<Bits, uint64_t>> inputs;
  Bits two64(65);
  two64[64] = true;
  inputs.push_back({two64, 1});  // word 0 all ones, word 1 zero
  Bits b128 = ValueBits(3, 128);
  b128[64] = b128[66] = true;  // 5 * 2^64 + 3
  inputs.push_back({b128, 10});
  inputs.push_back({ValueBits(5, 10), 10});  // refused
  inputs.push_back({ValueBits(5, 10), 5});
  inputs.push_back({Bits(), 1});
  inputs.push_back({Bits(), 0});
  Bits far(3000);
  far[2999] = true;  // borrow through 46 zero words
  inputs.push_back({far, kMax});
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t len = zt::RandomLength(rng, iter % 3 ? 300 : 4000);
    inputs.push_back({Operand(rng, len), Word(rng)});
  }
  for (const auto& [in, v] : inputs) {
    SCOPED_TRACE("sub_uint64 " + std::to_string(v) + " from " + Describe(in));
    Bits model = in;
    const bool ok = SubAt(model, 0, WordBits(v));
    Mpz want(in), x;
    SetU64(x.v, v);
    if (ok) mpz_sub(want.v, want.v, x.v);
    EXPECT_EQ(ok, mpz_cmp(Mpz(in).v, x.v) >= 0);
    Array a = zt::FromBits(in);
    EXPECT_EQ(bit_array_sub_uint64(a.get(), v), ok ? 1 : 0);
    ExpectResult(a.get(), model, want.v);
  }
}

// ---- array + array, array - array --------------------------------------------------------------

enum class Alias { kDistinct, kDstIsSrc1, kDstIsSrc2, kAllThree };

struct Three {
  Array dst, s1, s2;  // s1/s2 empty where they alias dst
  bit_array_t* d() { return dst.get(); }
  const bit_array_t* a(Alias m) {
    return m == Alias::kDstIsSrc1 || m == Alias::kAllThree ? dst.get() : s1.get();
  }
  const bit_array_t* b(Alias m) {
    return m == Alias::kDstIsSrc2 || m == Alias::kAllThree ? dst.get() : s2.get();
  }
};

// Operand bits as the call sees them: an aliased source is dst itself.
Three Make(const Bits& dst, const Bits& s1, const Bits& s2, Alias m) {
  Three t;
  t.dst = zt::FromBits(m == Alias::kDstIsSrc1 || m == Alias::kAllThree ? s1
                       : m == Alias::kDstIsSrc2                        ? s2
                                                                       : dst);
  if (m != Alias::kDstIsSrc1 && m != Alias::kAllThree) t.s1 = zt::FromBits(s1);
  if (m != Alias::kDstIsSrc2 && m != Alias::kAllThree) t.s2 = zt::FromBits(s2);
  return t;
}

const char* AliasName(Alias m) {
  switch (m) {
    case Alias::kDistinct:
      return "distinct";
    case Alias::kDstIsSrc1:
      return "dst == src1";
    case Alias::kDstIsSrc2:
      return "dst == src2";
    default:
      return "dst == src1 == src2";
  }
}

// One of the two operations on three arrays, with its GMP counterpart and its model.
struct ArrayOp {
  const char* name;
  void (*call)(bit_array_t* dst, const bit_array_t* src1, const bit_array_t* src2);
  void (*gmp)(mpz_ptr r, mpz_srcptr x, mpz_srcptr y);
  Bits (*model)(const Bits& dst, const Bits& s1, const Bits& s2);
};
const ArrayOp kAdd{"add", bit_array_add, mpz_add, ModelAdd};
const ArrayOp kSubtract{"subtract", bit_array_subtract, mpz_sub, ModelSubtract};

void CheckArrays(const ArrayOp& op, const Bits& dst, const Bits& s1, const Bits& s2, Alias m) {
  const Bits& s2v = m == Alias::kAllThree ? s1 : s2;
  const Bits& dv = m == Alias::kDstIsSrc1 || m == Alias::kAllThree ? s1
                   : m == Alias::kDstIsSrc2                        ? s2
                                                                   : dst;
  SCOPED_TRACE(std::string(op.name) + ", " + AliasName(m) + "\ndst " + Describe(dv) + "\nsrc1 " +
               Describe(s1) + "\nsrc2 " + Describe(s2v));
  Three t = Make(dst, s1, s2v, m);
  Mpz want(s1), y(s2v);
  op.gmp(want.v, want.v, y.v);
  op.call(t.d(), t.a(m), t.b(m));
  ExpectResult(t.d(), op.model(dv, s1, s2v), want.v);
  if (t.s1) EXPECT_TRUE(zt::ToBits(t.s1.get()) == s1) << "src1 changed";
  if (t.s2) EXPECT_TRUE(zt::ToBits(t.s2.get()) == s2v) << "src2 changed";
}

void CheckAdd(const Bits& dst, const Bits& s1, const Bits& s2, Alias m) {
  CheckArrays(kAdd, dst, s1, s2, m);
}
void CheckSubtract(const Bits& dst, const Bits& s1, const Bits& s2, Alias m) {
  CheckArrays(kSubtract, dst, s1, s2, m);
}

TEST(AddArrays, ListedCases) {
  const Bits ones64(64, true), one64 = ValueBits(1, 64);
  Bits b39(40);
  b39[39] = true;
  Bits five70 = ValueBits(5, 70);
  struct Case {
    Bits dst, s1, s2;
    Alias m;
    uint64_t want_len;
  };
  const Case cases[] = {
      {{}, ones64, one64, Alias::kDistinct, 65},                // new word for the carry
      {Bits(100, true), ones64, one64, Alias::kDistinct, 100},  // a longer dst keeps its length
      {Bits(100), b39, b39, Alias::kDistinct, 100},             // 2^40 in 100 bits
      {{}, ValueBits(1023, 10), ValueBits(1, 10), Alias::kDistinct, 11},  // one more bit in word 0
      {five70, {}, {}, Alias::kDistinct, 70},                             // zero at dst's length
      {{}, ones64, {}, Alias::kAllThree, 65},                             // 2^65 - 2
      {{}, Bits(200, true), Bits(3, true), Alias::kDstIsSrc1, 201},
      {{}, Bits(3, true), Bits(200, true), Alias::kDstIsSrc2, 201},
      {{}, Bits(192, true), Bits(192, true), Alias::kAllThree, 193},
  };
  for (const Case& c : cases) {
    CheckAdd(c.dst, c.s1, c.s2, c.m);
    Three t = Make(c.dst, c.s1, c.m == Alias::kAllThree ? c.s1 : c.s2, c.m);
    bit_array_add(t.d(), t.a(c.m), t.b(c.m));
    EXPECT_EQ(t.d()->num_of_bits, c.want_len);
  }
}

TEST(AddArrays, RandomAgainstGmpAndModel) {
  std::mt19937_64 rng(21);
  for (int iter = 0; iter < 2000; ++iter) {
    const uint64_t max_len = iter % 4 ? 300 : 4000;
    const Bits dst = zt::RandomBits(rng, zt::RandomLength(rng, max_len));
    const Bits s1 = Operand(rng, zt::RandomLength(rng, max_len));
    const Bits s2 = Operand(rng, zt::RandomLength(rng, max_len));
    CheckAdd(dst, s1, s2, Alias(iter % 4));
  }
}

// bit_array_cmp's order: by value, and at equal values the longer array is greater, except that
// an empty array equals any all-zero array.
bool SubtractAllowed(const Bits& s1, const Bits& s2) {
  const int c = mpz_cmp(Mpz(s1).v, Mpz(s2).v);
  if (c != 0) return c > 0;
  return s1.size() >= s2.size() || s1.empty();
}

TEST(SubtractArrays, ListedCases) {
  struct Case {
    Bits dst, s1, s2;
    Alias m;
    uint64_t want_len;
  };
  const Case cases[] = {
      {Bits(10, true), ValueBits(5, 64), ValueBits(3, 1000), Alias::kDistinct, 64},
      {{}, ValueBits(300, 100), ValueBits(99, 64), Alias::kDstIsSrc2, 100},
      {{}, ValueBits(300, 100), ValueBits(99, 1000), Alias::kDstIsSrc2, 1000},  // longer dst kept
      {{}, Bits(130, true), Bits(130, true), Alias::kAllThree, 130},            // zero, length kept
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SubtractAllowed(c.s1, c.m == Alias::kAllThree ? c.s1 : c.s2));
    CheckSubtract(c.dst, c.s1, c.s2, c.m);
    Three t = Make(c.dst, c.s1, c.m == Alias::kAllThree ? c.s1 : c.s2, c.m);
    bit_array_subtract(t.d(), t.a(c.m), t.b(c.m));
    EXPECT_EQ(t.d()->num_of_bits, c.want_len);
  }
  // A borrow that runs through every word: 2^3000 - 1.
  Bits top(3001);
  top[3000] = true;
  CheckSubtract(Bits(7, true), top, ValueBits(1, 1), Alias::kDistinct);
  // An empty src1 passes against an all-zero src2 of any length.
  CheckSubtract(Bits(9, true), {}, Bits(300), Alias::kDistinct);
}

TEST(SubtractArrays, RandomAgainstGmpAndModel) {
  std::mt19937_64 rng(22);
  for (int iter = 0; iter < 2000; ++iter) {
    const uint64_t max_len = iter % 4 ? 300 : 4000;
    const Bits dst = zt::RandomBits(rng, zt::RandomLength(rng, max_len));
    Bits s1 = Operand(rng, zt::RandomLength(rng, max_len));
    Bits s2 = Operand(rng, zt::RandomLength(rng, max_len));
    if (rng() % 4 == 0) {
      s2 = s1;  // equal values, perhaps with fewer leading zeros
      s2.resize(BitLength(s1) + rng() % (s1.size() - BitLength(s1) + 1));
    }
    if (!SubtractAllowed(s1, s2)) std::swap(s1, s2);
    ASSERT_TRUE(SubtractAllowed(s1, s2));
    const Alias m = Alias(iter % 4);
    if (m == Alias::kAllThree) s2 = s1;
    CheckSubtract(dst, s1, s2, m);
  }
}

TEST(SubtractArraysDeathTest, SmallerFirstOperandIsRefused) {
  const char* want =
      "bit_array_subtract\\(\\): verification failed: bit_array_cmp\\(src1, src2\\) >= 0";
  Array d(bit_array_create(10));
  Array small = zt::FromBits(ValueBits(3, 64)), big = zt::FromBits(ValueBits(4, 8));
  EXPECT_DEATH(bit_array_subtract(d.get(), small.get(), big.get()), want);
  // Equal values: src1 may not be the shorter array.
  Array shorter = zt::FromBits(ValueBits(3, 10)), longer = zt::FromBits(ValueBits(3, 100));
  EXPECT_DEATH(bit_array_subtract(d.get(), shorter.get(), longer.get()), want);
}

// ---- a 64-bit value at a bit offset
// --------------------------------------------------------------

void CheckAddWord(const Bits& in, uint64_t off, uint64_t v) {
  SCOPED_TRACE("add_word " + std::to_string(v) + " at " + std::to_string(off));
  CheckInPlace(
      in, [&](bit_array_t* a) { bit_array_add_word(a, off, v); },
      [&](Bits& m) { ModelAddWord(m, off, v); },
      [&](mpz_t z) {
        Mpz x;
        SetU64(x.v, v);
        mpz_mul_2exp(x.v, x.v, off);
        mpz_add(z, z, x.v);
      },
      "");
}

TEST(AddWordAtOffset, ListedCases) {
  struct Case {
    Bits in;
    uint64_t off, v, want_len;
  };
  const Case cases[] = {
      {Bits(64, true), 1, 1, 65},       // 2^64 + 1
      {ValueBits(5, 10), 100, 3, 102},  // past the end: offset + bit length
      {ValueBits(5, 10), 10, 0, 10},    // zero adds nothing
      {{}, 0, 1, 1},                    // empty array, offset 0
      {{}, 130, kMax, 194},
      {Bits(128, true), 64, 1, 129},      // carry out of the top word
      {Bits(100, true), 40, kMax, 105},   // sum spills past the top word's used bits
      {Bits(200, true), 70, 1, 201},      // carry through a word of ones into the top word
      {ValueBits(0, 70), 69, kMax, 133},  // the value's high part lands above the words
      {Bits(190, true), 1, uint64_t{1} << 63,
       191},  // carry chain to the top word, all its bits set
  };
  for (const Case& c : cases) {
    CheckAddWord(c.in, c.off, c.v);
    Array a = zt::FromBits(c.in);
    bit_array_add_word(a.get(), c.off, c.v);
    EXPECT_EQ(a->num_of_bits, c.want_len) << c.in.size() << " bits + " << c.v << " << " << c.off;
  }
}

TEST(AddWordAtOffset, RandomAgainstGmpAndModel) {
  std::mt19937_64 rng(31);
  for (int iter = 0; iter < 4000; ++iter) {
    const uint64_t len = zt::RandomLength(rng, iter % 3 ? 300 : 3000);
    CheckAddWord(Operand(rng, len), Offset(rng, len), Word(rng));
  }
}

void CheckSubWord(const Bits& in, uint64_t off, uint64_t v) {
  SCOPED_TRACE("sub_word " + std::to_string(v) + " at " + std::to_string(off) + " from " +
               Describe(in));
  Bits model = in;
  const bool ok = SubAt(model, off, WordBits(v));
  Mpz want(in), x;
  SetU64(x.v, v);
  mpz_mul_2exp(x.v, x.v, off);
  EXPECT_EQ(ok, mpz_cmp(want.v, x.v) >= 0);
  if (ok) mpz_sub(want.v, want.v, x.v);
  Array a = zt::FromBits(in);
  EXPECT_EQ(bit_array_sub_word(a.get(), off, v), ok ? 1 : 0);
  ExpectResult(a.get(), model, want.v);
}

TEST(SubWordAtOffset, ListedAndRandomAgainstGmp) {
  Bits p150(200);
  p150[150] = true;
  CheckSubWord(p150, 10, 1);  // 2^150 - 2^10
  Bits b128 = ValueBits(3, 128);
  b128[64] = b128[66] = true;
  CheckSubWord(b128, 0, 10);              // 5 * 2^64 - 7
  CheckSubWord(ValueBits(5, 10), 10, 1);  // offset at the end
  CheckSubWord(ValueBits(5, 10), 500, 1);
  CheckSubWord(ValueBits(5, 10), 3, 0);
  CheckSubWord(ValueBits(8, 10), 3, 1);   // exactly the value: zero
  CheckSubWord(ValueBits(8, 10), 3, 2);   // one more than the value
  CheckSubWord(Bits(65, true), 1, kMax);  // both words, no borrow beyond
  CheckSubWord(ValueBits(1, 63), 0, 2);   // the operand's high part passes the end
  std::mt19937_64 rng(32);
  for (int iter = 0; iter < 4000; ++iter) {
    const uint64_t len = zt::RandomLength(rng, iter % 3 ? 300 : 3000);
    CheckSubWord(Operand(rng, len), Offset(rng, len), Word(rng));
  }
}

// ---- an array at a bit offset
// ----------------------------------------------------------------------

void CheckAddWords(const Bits& in, uint64_t off, const Bits& x) {
  SCOPED_TRACE("add_words at " + std::to_string(off) + "\nbitarr " + Describe(in) + "\nadd " +
               Describe(x));
  Array add = zt::FromBits(x);
  CheckInPlace(
      in, [&](bit_array_t* a) { bit_array_add_words(a, off, add.get()); },
      [&](Bits& m) { ModelAddWords(m, off, x); },
      [&](mpz_t z) {
        Mpz y(x);
        mpz_mul_2exp(y.v, y.v, off);
        mpz_add(z, z, y.v);
      },
      "");
  EXPECT_TRUE(zt::ToBits(add.get()) == x) << "add changed";
}

TEST(AddWordsAtOffset, ListedCases) {
  struct Case {
    Bits in;
    uint64_t off;
    Bits add;
    uint64_t want_len;
  };
  Bits one300 = ValueBits(1, 300);
  const Case cases[] = {
      {Bits(64, true), 1, ValueBits(1, 1), 65},      // 2^64 + 1
      {ValueBits(1, 1), 0, ValueBits(3, 128), 128},  // offset 0: add's leading zeros count
      {ValueBits(5, 10), 3, Bits(500), 10},          // no set bit: nothing
      {Bits(10, true), 500, one300, 501},            // past the end: top bit of add + 1
      {{}, 0, one300, 1},                            // empty array at offset 0: past the end
      {Bits(64, true), 0, ValueBits(1, 2), 65},      // offset 0 with a carry out
      {ValueBits(5, 100), 0, ValueBits(1, 1), 100},
      {Bits(200, true), 1, Bits(199, true), 201},  // shifted carry through every word
      {Bits(130, true), 64, Bits(66, true), 131},
      {ValueBits(1, 70), 1, ValueBits(1, 500), 70},  // leading zeros do not lengthen
  };
  for (const Case& c : cases) {
    CheckAddWords(c.in, c.off, c.add);
    Array a = zt::FromBits(c.in), add = zt::FromBits(c.add);
    bit_array_add_words(a.get(), c.off, add.get());
    EXPECT_EQ(a->num_of_bits, c.want_len) << c.in.size() << " bits + add << " << c.off;
  }
}

TEST(AddWordsAtOffset, RandomAgainstGmpAndModel) {
  std::mt19937_64 rng(41);
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t max_len = iter % 3 ? 300 : 3000;
    const uint64_t len = zt::RandomLength(rng, max_len);
    CheckAddWords(Operand(rng, len), Offset(rng, len),
                  Operand(rng, zt::RandomLength(rng, max_len)));
  }
}

void CheckSubWords(const Bits& in, uint64_t off, const Bits& x) {
  SCOPED_TRACE("sub_words at " + std::to_string(off) + "\nbitarr " + Describe(in) + "\nminus " +
               Describe(x));
  Bits model = in;
  const bool ok = SubAt(model, off, x);
  Mpz want(in), y(x);
  mpz_mul_2exp(y.v, y.v, off);
  EXPECT_EQ(ok, mpz_cmp(want.v, y.v) >= 0);
  if (ok) mpz_sub(want.v, want.v, y.v);
  Array a = zt::FromBits(in), minus = zt::FromBits(x);
  EXPECT_EQ(bit_array_sub_words(a.get(), off, minus.get()), ok ? 1 : 0);
  ExpectResult(a.get(), model, want.v);
  EXPECT_TRUE(zt::ToBits(minus.get()) == x) << "minus changed: " << Describe(minus.get());
  EXPECT_INVARIANTS(minus.get());
}

TEST(SubWordsAtOffset, ListedCases) {
  Bits v = ValueBits(0b1011, 200);
  v[150] = true;
  Bits m(140);
  m[147 - 10] = true;
  CheckSubWords(v, 13, m);                                   // 2^150 - 2^150 leaves 11
  CheckSubWords(ValueBits(88, 100), 3, ValueBits(11, 300));  // equal: cleared, length kept
  CheckSubWords(ValueBits(88, 100), 3, ValueBits(12, 4));    // larger: refused
  CheckSubWords(ValueBits(88, 100), 100, ValueBits(1, 1));   // offset at the end
  CheckSubWords(ValueBits(88, 100), 5, Bits(1000));          // zero minus
  CheckSubWords({}, 0, Bits(64));
  CheckSubWords({}, 0, ValueBits(1, 1));
  Bits top(3000);
  top[2999] = true;
  CheckSubWords(top, 1, Bits(64, true));  // borrow through every word above
  CheckSubWords(Bits(256, true), 64,
                Bits(192, true));  // exactly the top three words: cleared above
}

TEST(SubWordsAtOffset, RandomAgainstGmpAndModel) {
  std::mt19937_64 rng(42);
  for (int iter = 0; iter < 3000; ++iter) {
    const uint64_t max_len = iter % 3 ? 300 : 3000;
    const Bits in = Operand(rng, zt::RandomLength(rng, max_len));
    const uint64_t off = Offset(rng, in.size());
    Bits x;
    if (rng() % 3 == 0 && off < in.size()) {
      // A minus just below, at or above the matching part of the array, so that the comparison
      // is decided in low words.
      x.assign(in.begin() + off, in.end());
      const uint64_t flip = rng() % (x.size() + 1);
      if (flip < x.size()) x[flip] = !x[flip];
    } else {
      x = Operand(rng, zt::RandomLength(rng, max_len));
    }
    CheckSubWords(in, off, x);
  }
}

TEST(AddSubWordsDeathTest, SelfOperandIsRefused) {
  Array a = zt::FromBits(ValueBits(5, 100));
  EXPECT_DEATH(bit_array_add_words(a.get(), 3, a.get()),
               "bit_array_add_words\\(\\): verification failed: bitarr != add");
  EXPECT_DEATH(bit_array_sub_words(a.get(), 0, a.get()),
               "bit_array_sub_words\\(\\): verification failed: bitarr != minus");
}

// A length that would wrap past 2^64 is not allocated short: the growth stops the process with
// the out-of-memory report instead of writing past the storage.
TEST(AddAtOffsetDeathTest, WrappingLengthStopsInTheGrowth) {
  Array a = zt::FromBits(ValueBits(5, 10));
  EXPECT_DEATH(bit_array_add_word(a.get(), kMax - 3, 0xff),
               "Ran out of memory resizing \\[10 -> 18446744073709551615\\]");
  Array add = zt::FromBits(ValueBits(0xff, 8));
  EXPECT_DEATH(bit_array_add_words(a.get(), kMax - 3, add.get()),
               "Ran out of memory resizing \\[10 -> 18446744073709551615\\]");
}

}  // namespace
