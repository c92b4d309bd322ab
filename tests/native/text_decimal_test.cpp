// Decimal text: parsing and rendering against GMP, final lengths against a digit-by-digit model
// of the parser's growth, the buffer rules of rendering, and the out-of-memory paths.
#include <gmp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bit_array/natural/natural.h"
#include "support.h"

namespace {

using zt::Array;
using zt::Bits;

// ---- GMP bridges ---------------------------------------------------------------------------

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(const std::string& dec) { mpz_init_set_str(v, dec.c_str(), 10); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

void ToMpz(const bit_array_t* a, Mpz& out) {
  mpz_import(out.v, a->num_of_words, -1, sizeof(word_t), 0, 0, a->words);
}

std::string Decimal(const Mpz& x) {
  std::string s(mpz_sizeinbase(x.v, 10) + 2, '\0');
  mpz_get_str(&s[0], 10, x.v);
  s.resize(std::strlen(s.c_str()));
  return s;
}

uint64_t BitLength(const Mpz& x) { return mpz_sgn(x.v) == 0 ? 0 : mpz_sizeinbase(x.v, 2); }

// An array of exactly `len` bits holding x (x must fit).
Array FromMpz(const Mpz& x, uint64_t len) {
  Array a(bit_array_create(len));
  size_t count = 0;
  std::vector<word_t> w((BitLength(x) + 63) / 64 + 1);
  mpz_export(w.data(), &count, -1, sizeof(word_t), 0, 0, x.v);
  for (size_t i = 0; i < count; ++i) a->words[i] = w[i];
  return a;
}

std::string Render(const bit_array_t* a) {
  std::string s(20 * a->num_of_words + 2, 'x');
  const uint64_t d = bit_array_to_decimal(a, &s[0], s.size());
  EXPECT_LT(d, s.size());
  s.resize(std::strlen(s.c_str()));
  EXPECT_EQ(d, s.size());
  return s;
}

// The parser's two forms: bit_array_from_decimal, and bit_array_try_from_decimal, which must
// succeed here (memory is plenty) and give the same array and count.
enum class Form { kAborting, kReporting };

// Parses text into a fresh array of old_len bits filled with old_bits, then checks the result
// count, the value and the final length max(old length, bit length of the value).
void CheckParse(const std::string& text, uint64_t want_count, const std::string& want_value,
                const Bits& old_bits, Form form = Form::kAborting) {
  Array a = zt::FromBits(old_bits);
  const std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
  uint64_t got = ~uint64_t{0};
  if (form == Form::kAborting)
    got = bit_array_from_decimal(a.get(), text.c_str());
  else
    EXPECT_EQ(bit_array_try_from_decimal(a.get(), text.c_str(), &got), 1) << "text " << shown;
  EXPECT_EQ(got, want_count) << "text " << shown
                             << (form == Form::kAborting ? "" : " (reporting form)");
  EXPECT_INVARIANTS(a.get());
  Mpz want(want_value), have;
  ToMpz(a.get(), have);
  EXPECT_EQ(mpz_cmp(have.v, want.v), 0) << "text " << shown << "\n got " << Decimal(have);
  const uint64_t bl = BitLength(want);
  EXPECT_EQ(a->num_of_bits, std::max<uint64_t>(old_bits.size(), bl))
      << "text " << shown << " old length " << old_bits.size();
}

// ---- the parser's growth, one digit at a time ----------------------------------------------
// The value as bits with an explicit length: clear, then per digit multiply by 10 and add the
// digit, lengthening to exactly the value's bit length whenever it outgrows the array.

struct SlowModel {
  Bits bits;
  // bits = bits * m + d, value arithmetic on a vector with room to spare.
  void MulAdd(unsigned m, unsigned d) {
    Bits wide(bits.size() + 8, false);
    unsigned carry = d;
    for (size_t i = 0; i < wide.size(); ++i) {
      const unsigned x = (i < bits.size() && bits[i]) ? m : 0;
      const unsigned s = x + carry;
      wide[i] = s & 1;
      carry = s >> 1;
    }
    size_t bl = wide.size();
    while (bl > 0 && !wide[bl - 1]) --bl;
    const size_t len = std::max(bits.size(), bl);
    wide.resize(len);
    bits = wide;
  }
};

uint64_t ModelParse(SlowModel& m, const std::string& text) {
  m.bits.assign(m.bits.size(), false);
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    m.MulAdd(i == 0 ? 0 : 10, unsigned(text[i] - '0'));
    ++i;
  }
  return i;
}

TEST(FromDecimal, TextsAndLengthsFromListedCases) {
  struct Case {
    const char* text;
    uint64_t old_len;
    uint64_t count;
    const char* value;
    uint64_t len;
  };
  const Case cases[] = {
      {"0", 0, 1, "0", 0},
      {"5", 0, 1, "5", 3},
      {"255", 0, 3, "255", 8},
      {"1000", 0, 4, "1000", 10},
      {"5", 100, 1, "5", 100},
      {"12a3", 0, 2, "12", 4},
      {"007", 0, 3, "7", 3},
      {"0000", 70, 4, "0", 70},
      {"", 37, 0, "0", 37},
      {"x12", 37, 0, "0", 37},
      {"-12", 0, 0, "0", 0},
      {" 12", 0, 0, "0", 0},
      {"18446744073709551616", 0, 20, "18446744073709551616", 65},
      {"18446744073709551615", 0, 20, "18446744073709551615", 64},
      {"18446744073709551615/", 200, 20, "18446744073709551615", 200},
      {"99:", 3, 2, "99", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Array a = zt::FromBits(Bits(c.old_len, true));
    EXPECT_EQ(bit_array_from_decimal(a.get(), c.text), c.count);
    EXPECT_INVARIANTS(a.get());
    EXPECT_EQ(a->num_of_bits, c.len);
    Mpz want(c.value), have;
    ToMpz(a.get(), have);
    EXPECT_EQ(mpz_cmp(have.v, want.v), 0) << "got " << Decimal(have);
  }
}

TEST(FromDecimal, LengthsFollowDigitByDigitGrowth) {
  std::mt19937_64 rng(11);
  for (int iter = 0; iter < 300; ++iter) {
    const uint64_t old_len = zt::RandomLength(rng, 700);
    std::string text(rng() % 5, '0');  // leading zeros
    const size_t digits = rng() % 200;
    for (size_t i = 0; i < digits; ++i) text.push_back(char('0' + rng() % 10));
    if (rng() % 2) text += "z9";

    SlowModel m;
    m.bits.assign(old_len, false);
    const uint64_t want_count = ModelParse(m, text);

    Array a = zt::FromBits(zt::RandomBits(rng, old_len));
    ASSERT_EQ(bit_array_from_decimal(a.get(), text.c_str()), want_count) << text;
    EXPECT_INVARIANTS(a.get());
    const Bits got = zt::ToBits(a.get());
    ASSERT_EQ(got, m.bits) << "text " << text << " old length " << old_len << "\n got  "
                           << zt::Str(got) << "\n want " << zt::Str(m.bits);
  }
}

// The digit count is found eight bytes at a time within spans free of the terminator: runs of
// every length around the word and span edges, ended by the terminator or by bytes just outside
// '0'..'9' (and bytes whose high nibble is 3, or that would carry into the next byte), with
// digits again after the stop that must not count.
TEST(FromDecimal, DigitRunsEndWhereTheFirstNonDigitIs) {
  std::mt19937_64 rng(18);
  std::vector<size_t> lengths;
  for (size_t l = 0; l <= 40; ++l) lengths.push_back(l);
  for (size_t edge : {256, 512, 768, 2048}) {
    for (size_t l = edge - 9; l <= edge + 9; ++l) lengths.push_back(l);
  }
  const std::string stops[] = {
      std::string(1, '\0'), ":", "/", "?", ";", "\xff", "\xfa", "\xf9", "\x80", " ", "a"};
  for (size_t len : lengths) {
    std::string digits;
    for (size_t i = 0; i < len; ++i) digits.push_back(char('0' + rng() % 10));
    if (len && rng() % 3 == 0) digits[0] = '0';
    for (const std::string& stop : stops) {
      const std::string text = digits + stop + "123456789012345678901234567890";
      SCOPED_TRACE("run of " + std::to_string(len) + " ended by byte " +
                   std::to_string(static_cast<unsigned char>(stop[0])));
      Array a = zt::FromBits(Bits(5, true));
      EXPECT_EQ(bit_array_from_decimal(a.get(), text.c_str()), len);
      Mpz want, have;
      if (len) mpz_set_str(want.v, digits.c_str(), 10);
      ToMpz(a.get(), have);
      EXPECT_EQ(mpz_cmp(have.v, want.v), 0) << "got " << Decimal(have);
      if (HasFailure()) return;
    }
  }
  // Digits and then a long text: only the digits count.
  const std::string text = std::string(300, '7') + std::string(100000, 'x');
  Array a(bit_array_create(0));
  EXPECT_EQ(bit_array_from_decimal(a.get(), text.c_str()), 300u);
}

// Values with runs, single bits and all-ones stretches, sizes up to several thousand bits, each
// rendered by GMP with leading zeros and a trailing non-digit, parsed into an array that held
// other bits.
TEST(FromDecimal, MatchesGmpOnStructuredValues) {
  std::mt19937_64 rng(12);
  for (int iter = 0; iter < 400; ++iter) {
    const uint64_t bits = iter < 40 ? zt::kEdgeLengths[iter % zt::kEdgeLengths.size()]
                                    : zt::RandomLength(rng, iter < 300 ? 3000 : 12000);
    Array src = zt::FromBits(zt::RandomBits(rng, bits));
    Mpz x;
    ToMpz(src.get(), x);
    const std::string dec = Decimal(x);
    const std::string zeros(rng() % 3 == 0 ? rng() % 40 : 0, '0');
    const char* tails[] = {"", "x", " 123", ".5", "\n"};
    const std::string text = zeros + dec + tails[rng() % 5];
    const Bits old = zt::RandomBits(rng, zt::RandomLength(rng, 4000));
    CheckParse(text, zeros.size() + dec.size(), dec, old,
               iter % 2 ? Form::kReporting : Form::kAborting);
  }
}

// Numbers at the joints of the chunked and halving methods: 10^(19k) - 1, 10^(19k), 10^(19k) + 1
// and 2^k - 1, 2^k, 2^k + 1.
std::vector<std::string> BoundaryValues() {
  std::vector<std::string> out;
  Mpz x;
  std::vector<unsigned long> tens;
  for (unsigned long k = 1; k <= 40; ++k) tens.push_back(19 * k);
  for (unsigned long k = 1; k <= 10; ++k) tens.push_back(19ul << k);
  for (unsigned long e : {18ul, 20ul, 37ul, 39ul, 911ul, 912ul, 913ul, 4864ul, 9728ul, 9729ul})
    tens.push_back(e);
  for (unsigned long e : tens) {
    mpz_ui_pow_ui(x.v, 10, e);
    mpz_sub_ui(x.v, x.v, 1);
    for (int d = 0; d < 3; ++d) {
      out.push_back(Decimal(x));
      mpz_add_ui(x.v, x.v, 1);
    }
  }
  for (unsigned long e : {1ul, 63ul, 64ul, 65ul, 127ul, 128ul, 129ul, 1024ul, 2048ul, 3000ul,
                          3071ul, 3072ul, 20000ul, 65536ul}) {
    mpz_ui_pow_ui(x.v, 2, e);
    mpz_sub_ui(x.v, x.v, 1);
    for (int d = 0; d < 3; ++d) {
      out.push_back(Decimal(x));
      mpz_add_ui(x.v, x.v, 1);
    }
  }
  // 2^(64k) 10^(19 2^j) - 1: divided by a power of ten, the quotient words are all ones, so the
  // quotient estimate of a long division saturates.
  for (unsigned long j = 4; j <= 10; ++j) {
    for (unsigned long k : {1ul, 2ul, 5ul, 17ul, 40ul, 100ul, 300ul}) {
      if (k > (19ul << j) / 20) continue;
      mpz_ui_pow_ui(x.v, 10, 19ul << j);
      mpz_mul_2exp(x.v, x.v, 64 * k);
      mpz_sub_ui(x.v, x.v, 1);
      out.push_back(Decimal(x));
    }
  }
  return out;
}

TEST(Decimal, BoundaryValuesBothWays) {
  for (const std::string& dec : BoundaryValues()) {
    SCOPED_TRACE("digits " + std::to_string(dec.size()) + " ending " +
                 dec.substr(dec.size() > 30 ? dec.size() - 30 : 0));
    CheckParse(dec, dec.size(), dec, Bits());
    Mpz x(dec);
    Array a = FromMpz(x, BitLength(x) + 7);
    EXPECT_EQ(Render(a.get()), dec);
  }
}

// The divide-and-conquer conversions and the division under them on small numbers: parsing
// joins halves from 2 chunks up, rendering splits down to single words, and its divisions run
// recursively and through the reciprocal.  Random, mpz_rrandomb-shaped, all-ones and boundary
// values, both ways, with the parser's final length.
TEST(Decimal, DivideAndConquerWithLoweredCrossovers) {
  struct Restore {
    ~Restore() { zuro::crossovers() = zuro::default_crossovers(); }
  } restore;
  zuro::crossovers().parse_basecase = 19;
  zuro::crossovers().render_basecase = 1;
  zuro::crossovers().div_recursive = 3;
  zuro::crossovers().div_newton = zuro::kInverseBasecase + 1;
  std::mt19937_64 rng(15);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 15);
  for (int iter = 0; iter < 300; ++iter) {
    const uint64_t bits = 1 + rng() % (iter < 200 ? 3000 : 20000);
    Mpz x;
    switch (iter % 3) {
      case 0:
        mpz_rrandomb(x.v, state, bits);
        break;
      case 1:
        mpz_urandomb(x.v, state, bits);
        break;
      default:
        mpz_setbit(x.v, bits);
        mpz_sub_ui(x.v, x.v, 1);
        break;  // all ones
    }
    const std::string dec = Decimal(x);
    SCOPED_TRACE("bits " + std::to_string(bits) + " form " + std::to_string(iter % 3));
    Array a = FromMpz(x, BitLength(x) + rng() % 70);
    ASSERT_EQ(Render(a.get()), dec);
    const Bits old = zt::RandomBits(rng, zt::RandomLength(rng, 4000));
    CheckParse(dec + "z", dec.size(), dec, old, iter % 2 ? Form::kReporting : Form::kAborting);
    if (HasFailure()) break;
  }
  // Rendering through the levels' reciprocals while single divisions stay recursive.
  zuro::crossovers() = zuro::default_crossovers();
  zuro::crossovers().render_basecase = 2;
  zuro::crossovers().render_newton = zuro::kInverseBasecase + 1;
  for (int iter = 0; iter < 60; ++iter) {
    const uint64_t bits = 1 + rng() % 40000;
    Mpz x;
    mpz_urandomb(x.v, state, bits);
    SCOPED_TRACE("reciprocal levels, bits " + std::to_string(bits));
    Array a = FromMpz(x, BitLength(x));
    ASSERT_EQ(Render(a.get()), Decimal(x));
  }
  gmp_randclear(state);
  for (const std::string& dec : BoundaryValues()) {
    SCOPED_TRACE("digits " + std::to_string(dec.size()));
    CheckParse(dec, dec.size(), dec, Bits());
    Mpz x(dec);
    Array a = FromMpz(x, BitLength(x) + 7);
    ASSERT_EQ(Render(a.get()), dec);
  }
}

// A split at H = 19 * 2^j digits divides a >> H by 5^H and puts the bits below H back under the
// remainder: values a 10^H + b whose parts sit at the edges of that (b below, at and above 2^H,
// b = 10^H - 1, a = 5^H or 2^H), at H both a multiple of 64 bits and not, with the recursive and
// the reciprocal divisions under the splits and the levels' reciprocals; both ways.
TEST(Decimal, SplitsAtTheOddPartsEdges) {
  struct Restore {
    ~Restore() { zuro::crossovers() = zuro::default_crossovers(); }
  } restore;
  for (int setting = 0; setting < 3; ++setting) {
    zuro::crossovers() = zuro::default_crossovers();
    zuro::crossovers().parse_basecase = 19;
    zuro::crossovers().render_basecase = 1;
    zuro::crossovers().div_recursive = 3;
    if (setting >= 1) zuro::crossovers().div_newton = zuro::kInverseBasecase + 1;
    if (setting == 2) zuro::crossovers().render_newton = zuro::kInverseBasecase + 1;
    for (unsigned j = 0; j <= 7; ++j) {
      const unsigned long h = 19ul << j;
      Mpz ten, five, two;
      mpz_ui_pow_ui(ten.v, 10, h);
      mpz_ui_pow_ui(five.v, 5, h);
      mpz_ui_pow_ui(two.v, 2, h);
      Mpz tm1;
      mpz_sub_ui(tm1.v, ten.v, 1);
      const Mpz* highs[] = {&tm1, &five, &two};
      for (const Mpz* a : highs) {
        for (int form = 0; form < 6; ++form) {
          Mpz b;
          if (form == 1) mpz_set_ui(b.v, 1);
          if (form == 2) mpz_sub_ui(b.v, two.v, 1);
          if (form == 3) mpz_set(b.v, two.v);
          if (form == 4) mpz_sub_ui(b.v, ten.v, 1);
          if (form == 5) mpz_sub(b.v, ten.v, two.v);
          Mpz x;
          mpz_mul(x.v, a->v, ten.v);
          mpz_add(x.v, x.v, b.v);
          const std::string dec = Decimal(x);
          SCOPED_TRACE("setting " + std::to_string(setting) + " H " + std::to_string(h) + " form " +
                       std::to_string(form));
          Array arr = FromMpz(x, BitLength(x));
          ASSERT_EQ(Render(arr.get()), dec);
          CheckParse(dec, dec.size(), dec, Bits());
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The scaled remainder tree from the smallest values on, with leaves of 1, 2, 3 and the default
// chunks, its levels' products full and wrapped around: its fractions are off by a few units, so
// the leaves whose digits below are a run of zeros or nines (powers of ten and their neighbours, d
// 10^k, a 10^k + 10^k - 1, such runs in the middle) go through the fix-up, the lowest leaf always;
// random and mpz_rrandomb-shaped values, all ones, and widths around the leaves' and the splits'
// edges.
TEST(ToDecimal, ScaledTreeMatchesGmp) {
  struct Restore {
    ~Restore() { zuro::crossovers() = zuro::default_crossovers(); }
  } restore;
  std::vector<std::string> values = BoundaryValues();
  std::mt19937_64 rng(16);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 16);
  for (unsigned long k : {19ul, 38ul, 57ul, 100ul, 455ul, 456ul, 457ul, 1000ul, 2000ul}) {
    Mpz ten, x, d;
    mpz_ui_pow_ui(ten.v, 10, k);
    mpz_urandomb(d.v, state, 1 + rng() % 3000);
    mpz_add_ui(d.v, d.v, 1);
    for (int off = -1; off <= 1; ++off) {  // d 10^k + off
      mpz_mul(x.v, d.v, ten.v);
      if (off < 0) mpz_sub_ui(x.v, x.v, 1);
      if (off > 0) mpz_add_ui(x.v, x.v, 1);
      values.push_back(Decimal(x));
    }
    mpz_mul(x.v, d.v, ten.v);  // d 10^k + 10^k - 1: nines below d
    mpz_add(x.v, x.v, ten.v);
    mpz_sub_ui(x.v, x.v, 1);
    values.push_back(Decimal(x));
    // A run of zeros or nines between random digits: (d 10^k + r) 10^k + s, r = 0 or 10^k - 1.
    Mpz r, s;
    mpz_urandomb(s.v, state, 3 * k);
    mpz_mod(s.v, s.v, ten.v);
    for (int nines = 0; nines < 2; ++nines) {
      mpz_set_ui(r.v, 0);
      if (nines) mpz_sub_ui(r.v, ten.v, 1);
      mpz_mul(x.v, d.v, ten.v);
      mpz_add(x.v, x.v, r.v);
      mpz_mul(x.v, x.v, ten.v);
      mpz_add(x.v, x.v, s.v);
      values.push_back(Decimal(x));
    }
  }
  for (int iter = 0; iter < 120; ++iter) {
    const uint64_t bits = iter < 60 ? 64 * (17 + iter) - iter % 3 : 1 + rng() % 40000;
    Mpz x;
    if (iter % 3 == 0) {
      mpz_rrandomb(x.v, state, bits);
    } else if (iter % 3 == 1) {
      mpz_urandomb(x.v, state, bits);
      mpz_setbit(x.v, bits - 1);
    } else {
      mpz_setbit(x.v, bits);
      mpz_sub_ui(x.v, x.v, 1);
    }
    values.push_back(Decimal(x));
  }
  gmp_randclear(state);
  // The last two settings wrap the levels' products around from small sizes on.
  const size_t leaves[] = {1, 2, 3, zuro::default_crossovers().render_basecase, 2, 24};
  for (size_t setting = 0; setting < 6; ++setting) {
    const size_t leaf = leaves[setting];
    zuro::crossovers() = zuro::default_crossovers();
    zuro::crossovers().render_scaled = 1;
    zuro::crossovers().render_basecase = leaf;
    if (setting >= 4) {
      zuro::crossovers().product_ntt = 64;
      zuro::crossovers().div_wrap = 2;  // also where the double transform takes the products
    }
    for (const std::string& dec : values) {
      SCOPED_TRACE("setting " + std::to_string(setting) + " digits " + std::to_string(dec.size()) +
                   " starting " + dec.substr(0, 30) + " ending " +
                   dec.substr(dec.size() > 30 ? dec.size() - 30 : 0));
      Mpz x(dec);
      Array a = FromMpz(x, BitLength(x) + rng() % 70);
      ASSERT_EQ(Render(a.get()), dec);
    }
  }
  // At the default crossovers: values at and past render_scaled words, 10^k - 1, 10^k and
  // 10^k + 1 among them, and random ones around the crossover.
  zuro::crossovers() = zuro::default_crossovers();
  const size_t from = zuro::default_crossovers().render_scaled;
  for (unsigned long k : {(19ul * 64 * from) / 63 + 40, 250000ul}) {
    Mpz ten;
    mpz_ui_pow_ui(ten.v, 10, k);
    mpz_sub_ui(ten.v, ten.v, 1);
    for (int d = 0; d < 3; ++d) {
      const std::string dec = Decimal(ten);
      SCOPED_TRACE("default crossovers, digits " + std::to_string(dec.size()));
      Array a = FromMpz(ten, BitLength(ten));
      ASSERT_EQ(Render(a.get()), dec);
      mpz_add_ui(ten.v, ten.v, 1);
    }
  }
  for (size_t words : {from - 1, from, from + 1}) {
    Array a = zt::FromBits(zt::RandomBits(rng, 64 * words));
    a->words[words - 1] |= uint64_t{1} << 63;
    Mpz x;
    ToMpz(a.get(), x);
    SCOPED_TRACE("default crossovers, words " + std::to_string(words));
    ASSERT_EQ(Render(a.get()), Decimal(x));
  }
}

// The scaled tree's root fraction x / 10^(19 C) comes from a reciprocal and one product, up to
// a unit low: values whose fraction sits on or next to a whole unit or a chunk's edge (10^k - 1,
// 10^k, 10^k + 1 with k at and around multiples of 19, also a few chunks below C) and values at
// the word edges of x and of its reciprocal (2^k - 1, 2^k, 2^k + 1 around multiples of 64), with
// values of 17 words and more (below, rendering is word by word), whose reciprocals take Newton's
// steps; leaves of one chunk and of the default's.
TEST(ToDecimal, ScaledTreeRootAtUnitEdges) {
  struct Restore {
    ~Restore() { zuro::crossovers() = zuro::default_crossovers(); }
  } restore;
  std::vector<std::string> values;
  auto around = [&values](unsigned base, unsigned long k) {
    Mpz p, x;
    mpz_ui_pow_ui(p.v, base, k);
    mpz_sub_ui(x.v, p.v, 1);
    values.push_back(Decimal(x));
    values.push_back(Decimal(p));
    mpz_add_ui(x.v, p.v, 1);
    values.push_back(Decimal(x));
  };
  for (unsigned long c : {17ul, 18ul, 33ul, 64ul, 65ul, 129ul, 300ul, 1000ul})
    for (unsigned long k : {19 * c - 1, 19 * c, 19 * c + 1}) around(10, k);
  for (unsigned long w : {17ul, 18ul, 19ul, 40ul, 100ul, 257ul, 1000ul})
    for (unsigned long k : {64 * w - 1, 64 * w, 64 * w + 1}) around(2, k);
  for (size_t leaf : {size_t{1}, zuro::default_crossovers().render_basecase}) {
    zuro::crossovers() = zuro::default_crossovers();
    zuro::crossovers().render_scaled = 1;
    zuro::crossovers().render_basecase = leaf;
    for (const std::string& dec : values) {
      const Mpz x(dec);
      SCOPED_TRACE("leaf " + std::to_string(leaf) + " digits " + std::to_string(dec.size()) +
                   " starting " + dec.substr(0, 20) + " ending " +
                   dec.substr(dec.size() > 20 ? dec.size() - 20 : 0));
      Array a = FromMpz(x, BitLength(x) + 5);
      ASSERT_EQ(Render(a.get()), dec);
    }
  }
}

TEST(ToDecimal, MatchesGmpAndLeavesArrayUnchanged) {
  std::mt19937_64 rng(13);
  for (int iter = 0; iter < 400; ++iter) {
    const uint64_t bits = iter < 40 ? zt::kEdgeLengths[iter % zt::kEdgeLengths.size()]
                                    : zt::RandomLength(rng, iter < 300 ? 3000 : 12000);
    const Bits before = zt::RandomBits(rng, bits);
    Array a = zt::FromBits(before);
    Mpz x;
    ToMpz(a.get(), x);
    const std::string got = Render(a.get());
    ASSERT_EQ(got, Decimal(x)) << "bits " << zt::Str(before);
    EXPECT_EQ(zt::ToBits(a.get()), before);
    EXPECT_INVARIANTS(a.get());
  }
}

TEST(Decimal, LargeValuesBothWays) {
  std::mt19937_64 rng(14);
  for (uint64_t bits : {100000ull, 100001ull, 131072ull, 1000000ull}) {
    SCOPED_TRACE(bits);
    Array a = zt::FromBits(zt::RandomBits(rng, bits));
    a->words[a->num_of_words - 1] |= uint64_t{1} << ((bits - 1) % 64);  // full length
    Mpz x;
    ToMpz(a.get(), x);
    const std::string dec = Decimal(x);
    EXPECT_EQ(Render(a.get()), dec);
    CheckParse(dec + "#", dec.size(), dec, Bits(64));
    CheckParse(dec + "#", dec.size(), dec, Bits(64), Form::kReporting);
  }
}

// Buffer sizes around the digit count: the buffer holds the last len-1 digits and a zero byte.
TEST(ToDecimal, ShortBuffersKeepTheLastDigits) {
  std::mt19937_64 rng(15);
  std::vector<std::string> values = {"1234", "7", "10000000000000000000", "18446744073709551616"};
  for (int i = 0; i < 6; ++i) {
    Array r = zt::FromBits(zt::RandomBits(rng, 64 * (1 + rng() % 40)));
    r->words[0] |= 1;
    Mpz x;
    ToMpz(r.get(), x);
    values.push_back(Decimal(x));
  }
  for (const std::string& dec : values) {
    Mpz x(dec);
    Array a = FromMpz(x, BitLength(x));
    const size_t d = dec.size();
    for (size_t len : {size_t{1}, size_t{2}, size_t{3}, d - 1, d, d + 1, d + 2, d + 40}) {
      if (len == 0) continue;
      std::string buf(len + 8, '#');
      const uint64_t got = bit_array_to_decimal(a.get(), &buf[0], len);
      EXPECT_EQ(got, d) << dec << " len " << len;
      const size_t k = std::min(d, len - 1);
      EXPECT_EQ(buf.substr(0, k), dec.substr(d - k)) << dec << " len " << len;
      EXPECT_EQ(buf[k], '\0') << dec << " len " << len;
      EXPECT_EQ(buf.substr(len), std::string(8, '#')) << "wrote past the buffer, len " << len;
    }
  }
}

TEST(ToDecimal, ZeroValues) {
  for (uint64_t bits : {0ull, 1ull, 64ull, 65ull, 1000ull}) {
    Array a(bit_array_create(bits));
    for (size_t len : {1, 2, 3, 10}) {
      std::string buf(len + 4, '#');
      EXPECT_EQ(bit_array_to_decimal(a.get(), &buf[0], len), 1u) << bits << " bits, len " << len;
      if (len == 1) {
        EXPECT_EQ(buf[0], '\0') << bits << " bits";
      } else {
        EXPECT_STREQ(buf.c_str(), "0") << bits << " bits, len " << len;
      }
      EXPECT_EQ(buf.substr(len), std::string(4, '#'));
    }
  }
}

// ---- the powers shared by all conversions ---------------------------------------------------
// The first conversion fills the process's table of small powers; conversions that meet it
// being filled square their own.  In a fresh process, threads that all start at once must
// each get GMP's digits both ways.
int ConcurrentFirstConversions() {
  constexpr int kThreads = 8;
  std::vector<Mpz> values(kThreads);
  std::vector<std::string> want(kThreads);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 19);
  for (int i = 0; i < kThreads; ++i) {
    mpz_urandomb(values[i].v, state, 20000 + 9000 * i);  // up to 83000 bits: every table entry
    want[i] = Decimal(values[i]);
  }
  gmp_randclear(state);
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Array a = FromMpz(values[i], BitLength(values[i]));
      std::string s(want[i].size() + 2, 'x');
      bit_array_to_decimal(a.get(), &s[0], s.size());
      Array b(bit_array_create(0));
      bit_array_from_decimal(b.get(), want[i].c_str());
      Mpz back;
      ToMpz(b.get(), back);
      ok[i] = std::strcmp(s.c_str(), want[i].c_str()) == 0 && mpz_cmp(back.v, values[i].v) == 0;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i)
    if (!ok[i]) return 1 + i;
  return 0;
}

TEST(DecimalDeathTest, FirstConversionsFromManyThreads) {
  if (zt::UnderEmulator()) GTEST_SKIP() << "the emulator cannot execute the test binary again";
  // "threadsafe" re-executes the binary, so the child starts with the table unfilled.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ConcurrentFirstConversions()), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- working storage that cannot be obtained -----------------------------------------------
// The child limits its address space just above what it uses, so that the conversion's working
// block (megabytes) cannot be mapped while small allocations still come from the heap.

TEST(ToDecimalDeathTest, NoWorkingStorageGivesEmptyTextAndEnomem) {
  if (!zt::AddressSpaceLimitsHold()) GTEST_SKIP() << "no enforced address-space limit here";
  std::mt19937_64 rng(16);
  Array a(bit_array_create(64 * 40000));
  for (uint64_t i = 0; i < a->num_of_words; ++i) a->words[i] = rng();
  EXPECT_EXIT(
      {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        zt::LimitAddressSpace(1u << 20);
        errno = 0;
        const uint64_t r = bit_array_to_decimal(a.get(), buf, sizeof buf);
        const bool ok = r == 0 && buf[0] == '\0' && errno == ENOMEM && buf[1] == '#';
        std::fprintf(stderr, ok ? "as expected\n" : "result %lu errno %d\n", (unsigned long)r,
                     errno);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "as expected");
}

TEST(FromDecimalDeathTest, NoWorkingStorageStillParses) {
  if (!zt::AddressSpaceLimitsHold()) GTEST_SKIP() << "no enforced address-space limit here";
  std::mt19937_64 rng(17);
  Array src(bit_array_create(64 * 20000));
  for (uint64_t i = 0; i < src->num_of_words; ++i) src->words[i] = rng();
  Mpz x;
  ToMpz(src.get(), x);
  const std::string dec = Decimal(x);
  // Long enough that the parse needs no growth, so only the working block is refused.
  Array a(bit_array_create(64 * 20000 + 10));
  EXPECT_EXIT(
      {
        zt::LimitAddressSpace(1u << 20);
        const uint64_t r = bit_array_from_decimal(a.get(), dec.c_str());
        bool ok = r == dec.size() && a->num_of_bits == 64 * 20000 + 10;
        for (uint64_t i = 0; ok && i < src->num_of_words; ++i) ok = a->words[i] == src->words[i];
        ok = ok && a->words[src->num_of_words] == 0;
        std::fprintf(stderr, ok ? "as expected\n" : "wrong value\n");
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "as expected");
  // The reporting form parses nowhere but in its block: 0 and ENOMEM, the array and the count
  // untouched.
  for (int i = 0; i < 20; ++i) a->words[i] = 0x9e3779b97f4a7c15ull * (i + 1);
  EXPECT_EXIT(
      {
        zt::LimitAddressSpace(1u << 20);
        errno = 0;
        uint64_t digits = 12345;
        const uint8_t r = bit_array_try_from_decimal(a.get(), dec.c_str(), &digits);
        bool ok = r == 0 && errno == ENOMEM && digits == 12345 && a->num_of_bits == 64 * 20000 + 10;
        for (int i = 0; ok && i < 20; ++i) ok = a->words[i] == 0x9e3779b97f4a7c15ull * (i + 1);
        for (uint64_t i = 20; ok && i < a->num_of_words; ++i) ok = a->words[i] == 0;
        std::fprintf(stderr, ok ? "as expected\n" : "result %d errno %d\n", r, errno);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "as expected");
}

}  // namespace
