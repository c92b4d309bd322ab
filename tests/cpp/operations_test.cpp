// zuro::bit_array operations: logic, shifts and rotations, comparison, unsigned arithmetic,
// text and the saved form, each against the std::vector<bool> model, 128-bit integers or the C
// functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "cpp_support.h"

namespace {

using zct::Bits;
using zct::Make;
using zct::Model;
using zuro::bit_array;
using u128 = unsigned __int128;

// Value of a model up to 128 bits.
u128 Value(const Bits& b) {
  u128 v = 0;
  for (std::size_t i = b.size(); i-- > 0;) {
    EXPECT_TRUE(i < 128 || !b[i]);
    v = (v << 1) | u128(b[i]);
  }
  return v;
}
Bits FromValue(u128 v, std::size_t n) {
  Bits b(n);
  for (std::size_t i = 0; i < n && i < 128; ++i) b[i] = (v >> i) & 1;
  return b;
}
std::string Dec(u128 v) {
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// ---- logic ----------------------------------------------------------------------------

TEST(CppLogic, MixedLengthsAgainstModel) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 400; ++round) {
    const Bits x = zt::RandomBits(rng, zt::RandomLength(rng, 500));
    const Bits y = zt::RandomBits(rng, zt::RandomLength(rng, 500));
    const std::size_t n = std::max(x.size(), y.size());
    Bits band(n), bor(n), bxor(n), bnot(x.size());
    for (std::size_t i = 0; i < n; ++i) {
      const bool p = i < x.size() && x[i], q = i < y.size() && y[i];
      band[i] = p && q;
      bor[i] = p || q;
      bxor[i] = p != q;
    }
    for (std::size_t i = 0; i < x.size(); ++i) bnot[i] = !x[i];
    const bit_array a = Make(x), b = Make(y);
    const std::string what = "sizes " + std::to_string(x.size()) + ", " + std::to_string(y.size());
    ASSERT_EQ(Model(a & b), band) << what;
    ASSERT_EQ(Model(a | b), bor) << what;
    ASSERT_EQ(Model(a ^ b), bxor) << what;
    ASSERT_EQ(Model(~a), bnot) << what;
    bit_array c = a;
    c ^= b;
    ASSERT_EQ(Model(c), bxor) << what;
    c &= c;  // an operand may be the target
    ASSERT_EQ(Model(c), bxor) << what;
    c ^= c;
    ASSERT_EQ(Model(c), Bits(n)) << what;
    ASSERT_EQ(Model(a), x);  // operands untouched
  }
  bit_array e;
  e |= bit_array(70, true);
  EXPECT_EQ(Model(e), Bits(70, true));
}

// ---- shifts, rotations, reversal ------------------------------------------------------

TEST(CppShift, ShiftsRotationsReversalAgainstModel) {
  std::mt19937_64 rng(12);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = zt::RandomLength(rng, 400);
    const Bits m = zt::RandomBits(rng, n);
    const bit_array a = Make(m);
    const std::size_t d = round % 7 == 0 ? n + rng() % 3 : rng() % (n + 1);
    Bits left(n), right(n), rl(n), rr(n), ext(n + d), rev(m.rbegin(), m.rend());
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= d) left[i] = m[i - d];
      if (i + d < n) right[i] = m[i + d];
      rl[(i + d) % n] = m[i];
      rr[i] = m[(i + d) % n];
      ext[i + d] = m[i];
    }
    const std::string what = "n " + std::to_string(n) + " d " + std::to_string(d);
    ASSERT_EQ(Model(a << d), left) << what;
    ASSERT_EQ(Model(a >> d), right) << what;
    bit_array b = a;
    ASSERT_EQ(Model(b.rotate_left(d)), rl) << what;
    ASSERT_EQ(Model(b.rotate_right(d)), m) << what;
    ASSERT_EQ(Model(b.rotate_right(d)), rr) << what;
    b = a;
    ASSERT_EQ(Model(b.shift_left_extend(d)), ext) << what;
    b = a;
    ASSERT_EQ(Model(b.reverse()), rev) << what;
    const std::size_t pos = rng() % (n + 1), len = rng() % (n - pos + 1);
    Bits part = m;
    std::reverse(part.begin() + pos, part.begin() + pos + len);
    b = a;
    ASSERT_EQ(Model(b.reverse(pos, len)), part) << what << " pos " << pos << " len " << len;
  }
  bit_array e;
  EXPECT_TRUE(e.rotate_left(5).rotate_right(3).reverse().empty());
  e <<= 3;
  e >>= 3;
  EXPECT_EQ(Model(e.shift_left_extend(3)), Bits(3));
}

// ---- comparison -----------------------------------------------------------------------

TEST(CppCompare, EqualityAndIntegerOrder) {
  std::mt19937_64 rng(13);
  for (int round = 0; round < 2000; ++round) {
    const Bits x = zt::RandomBits(rng, rng() % 100);
    Bits y = round % 3 == 0 ? x : zt::RandomBits(rng, rng() % 100);
    if (round % 5 == 1) y.resize(x.size() + rng() % 3);  // the same value, maybe longer
    const bit_array a = Make(x), b = Make(y);
    ASSERT_EQ(a == b, x == y);
    ASSERT_EQ(a != b, x != y);
    const u128 vx = Value(x), vy = Value(y);
    // Equal values: the longer is greater, except that an empty array ties with zeros.
    int want = vx < vy ? -1 : vx > vy ? 1 : 0;
    if (want == 0 && !x.empty() && !y.empty())
      want = x.size() < y.size() ? -1 : x.size() > y.size();
    ASSERT_EQ(bit_array_cmp(a.c_ptr(), b.c_ptr()), want);
    ASSERT_EQ(a < b, want < 0) << zt::Str(x) << " " << zt::Str(y);
    ASSERT_EQ(a > b, want > 0);
    ASSERT_EQ(a <= b, want <= 0);
    ASSERT_EQ(a >= b, want >= 0);
  }
  EXPECT_NE(bit_array(3), bit_array(4));
  EXPECT_TRUE(bit_array() <= bit_array(5) && bit_array(5) <= bit_array());
}

// ---- arithmetic -----------------------------------------------------------------------

TEST(CppArithmetic, SmallValuesAgainst128BitIntegers) {
  std::mt19937_64 rng(14);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t nx = 1 + rng() % 63, ny = 1 + rng() % 63;
    const u128 vx = rng() >> (64 - nx), vy = rng() >> (64 - ny);
    const bit_array a = Make(FromValue(vx, nx)), b = Make(FromValue(vy, ny));
    const std::string what = Dec(vx) + " (" + std::to_string(nx) + " bits), " + Dec(vy) + " (" +
                             std::to_string(ny) + " bits)";
    ASSERT_EQ(Value(Model(a + b)), vx + vy) << what;
    ASSERT_EQ(Value(Model(a * b)), vx * vy) << what;
    ASSERT_EQ(Value(Model(a + std::uint64_t(vy))), vx + vy) << what;
    ASSERT_EQ(Value(Model(a * std::uint64_t(vy))), vx * vy) << what;
    if (vx >= vy) {
      const bit_array d = a - b;
      ASSERT_EQ(Value(Model(d)), vx - vy) << what;
      ASSERT_EQ(d.size(), nx) << what;
      ASSERT_EQ(Value(Model(a - std::uint64_t(vy))), vx - vy) << what;
    } else {
      bit_array c = a;
      EXPECT_THROW(c -= b, std::domain_error) << what;
      EXPECT_THROW(c -= std::uint64_t(vy), std::domain_error) << what;
      ASSERT_EQ(c, a) << "changed by a failed subtraction: " << what;
    }
    if (vy != 0) {
      const auto qr = zuro::divmod(a, b);
      ASSERT_EQ(Value(Model(qr.first)), vx / vy) << what;
      ASSERT_EQ(Value(Model(qr.second)), vx % vy) << what;
      ASSERT_EQ(qr.first.size(), nx) << what;
      ASSERT_EQ(qr.second.size(), nx) << what;
      ASSERT_EQ(a / b, qr.first) << what;
      ASSERT_EQ(a % b, qr.second) << what;
      ASSERT_EQ(Value(Model(a / std::uint64_t(vy))), vx / vy) << what;
      ASSERT_EQ(Value(Model(a % std::uint64_t(vy))), vx % vy) << what;
      ASSERT_EQ((a % std::uint64_t(vy)).size(), nx) << what;
    }
  }
}

TEST(CppArithmetic, LargeValuesAgainstTheCFunctions) {
  std::mt19937_64 rng(15);
  for (int round = 0; round < 60; ++round) {
    const bit_array a = Make(zt::RandomBits(rng, 1 + rng() % 3000));
    const bit_array b = Make(zt::RandomBits(rng, 1 + rng() % 1500));
    zt::Array want(bit_array_create(0));
    bit_array_add(want.get(), a.c_ptr(), b.c_ptr());
    ASSERT_EQ(Model(a + b), zt::ToBits(want.get()));
    bit_array_multiply(want.get(), a.c_ptr(), b.c_ptr());
    bit_array p = a;
    p *= b;
    ASSERT_EQ(bit_array_cmp_words(p.c_ptr(), 0, want.get()), 0) << "product value";
    bit_array self = a;
    self *= self;  // both operands one array
    zt::Array sq(bit_array_clone(a.c_ptr()));
    bit_array_multiply(sq.get(), a.c_ptr(), a.c_ptr());
    ASSERT_EQ(bit_array_cmp_words(self.c_ptr(), 0, sq.get()), 0) << "square value";
    if (bit_array_cmp_uint64(b.c_ptr(), 0) != 0) {
      const auto qr = zuro::divmod(a, b);
      // a == q * b + r and r < b, as values.
      bit_array back = qr.first * b + qr.second;
      ASSERT_EQ(bit_array_cmp_words(back.c_ptr(), 0, a.c_ptr()), 0);
      ASSERT_LT(bit_array_cmp_words(qr.second.c_ptr(), 0, b.c_ptr()), 0);
    }
    if (a.any()) {
      bit_array r = a;
      r %= r;  // a value modulo itself
      ASSERT_TRUE(r.none());
      ASSERT_EQ(r.size(), a.size());
    }
    bit_array same = a;
    same -= a;
    ASSERT_TRUE(same.none());
    bit_array longer = a;
    longer.resize(a.size() + 10);
    bit_array c = a;
    c -= longer;  // equal values, the subtrahend longer: 0, length kept
    ASSERT_TRUE(c.none());
    ASSERT_EQ(c.size(), a.size());
  }
}

TEST(CppArithmetic, DivisionByZeroAndEmptyOperands) {
  bit_array a(70, true);
  const bit_array zero(100);
  EXPECT_THROW(a /= zero, std::domain_error);
  EXPECT_THROW(a %= zero, std::domain_error);
  EXPECT_THROW(a /= std::uint64_t{0}, std::domain_error);
  EXPECT_THROW(a %= std::uint64_t{0}, std::domain_error);
  EXPECT_THROW((void)zuro::divmod(a, bit_array()), std::domain_error);
  EXPECT_EQ(a, bit_array(70, true));
  bit_array e;
  e += std::uint64_t{5};
  EXPECT_EQ(Value(Model(e)), 5u);
  EXPECT_EQ(e.size(), 3u);
  bit_array f;
  EXPECT_THROW(f -= std::uint64_t{1}, std::domain_error);
  f -= std::uint64_t{0};
  f *= a;
  EXPECT_TRUE(f.empty());
  EXPECT_EQ(Value(Model(bit_array(64, true) + std::uint64_t{1})), u128(1) << 64);
}

// ---- text -----------------------------------------------------------------------------

TEST(CppText, BinaryHexDecimalAgainstModelAndC) {
  std::mt19937_64 rng(16);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = zt::RandomLength(rng, 700);
    const Bits m = zt::RandomBits(rng, n);
    const bit_array a = Make(m);
    std::string want, want_xo;
    for (bool b : m) {
      want += b ? '1' : '0';
      want_xo += b ? 'x' : 'o';
    }
    ASSERT_EQ(a.to_string(), want);
    ASSERT_EQ(a.to_string('x', 'o'), want_xo);
    ASSERT_EQ(a.to_string_msb_first(), std::string(want.rbegin(), want.rend()));
    ASSERT_EQ(bit_array::from_string(want), a);
    ASSERT_EQ(bit_array::from_string(want_xo, 'x', 'o'), a);
    std::ostringstream os;
    os << a;
    ASSERT_EQ(os.str(), want);

    std::string hex((n + 3) / 4 + 1, '\0');
    hex.resize(bit_array_to_hex(a.c_ptr(), 0, n, &hex[0], 1));
    ASSERT_EQ(a.to_hex(true), hex);
    const bit_array h = bit_array::from_hex(a.to_hex());
    ASSERT_EQ(h.size(), (n + 3) / 4 * 4);
    ASSERT_EQ(bit_array_cmp_words(h.c_ptr(), 0, a.c_ptr()), 0);

    const std::string dec = a.to_decimal();
    const bit_array d = bit_array::from_decimal(dec);
    ASSERT_EQ(bit_array_cmp_words(d.c_ptr(), 0, a.c_ptr()), 0) << dec;
    ASSERT_EQ(d.size(), zt::BitLength(m)) << dec;
  }
  const std::uint64_t v = 12345678901234567890u;
  EXPECT_EQ(bit_array::from_words(&v, 64).to_decimal(), "12345678901234567890");
  EXPECT_EQ(bit_array().to_decimal(), "0");
  EXPECT_EQ(bit_array::from_decimal("00042").get_word(0), 42u);
  EXPECT_EQ(bit_array::from_hex("0xA1").to_string(), "01011000");  // digit k: bits 4k .. 4k+3
  EXPECT_EQ(bit_array::from_hex("0X").size(), 0u);
  EXPECT_EQ(bit_array::from_string("").size(), 0u);
}

TEST(CppText, CharactersOutsideTheSetThrow) {
  const struct {
    const char* text;
    int parser;  // 0 binary, 1 hex, 2 decimal
  } bad[] = {{"0102", 0},  {"01 ", 0}, {"1x", 0},  {"0xg", 1}, {"12 3", 1}, {"x12", 1},
             {"0x0x1", 1}, {"", 2},    {"12a", 2}, {"-1", 2},  {" 1", 2},   {"1.0", 2}};
  for (const auto& c : bad) {
    if (c.parser == 0) {
      EXPECT_THROW(bit_array::from_string(c.text), std::invalid_argument) << c.text;
    } else if (c.parser == 1) {
      EXPECT_THROW(bit_array::from_hex(c.text), std::invalid_argument) << c.text;
    } else {
      EXPECT_THROW(bit_array::from_decimal(c.text), std::invalid_argument) << c.text;
    }
  }
  EXPECT_THROW(bit_array::from_string(std::string_view("01\0", 3)), std::invalid_argument);
  EXPECT_THROW(bit_array::from_decimal(std::string_view("1\0", 2)), std::invalid_argument);
  EXPECT_THROW(bit_array::from_string("aa", 'a', 'a'), std::invalid_argument);
  EXPECT_THROW(bit_array::from_string("a", 'a', '\0'), std::invalid_argument);
}

// ---- saved form -----------------------------------------------------------------------

std::string FileBytes(std::FILE* f) {
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  return s;
}

TEST(CppSave, BothStreamKindsWriteAndReadTheLibrarysForm) {
  std::mt19937_64 rng(17);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = zt::RandomLength(rng, 40000);
    const bit_array a = Make(zt::RandomBits(rng, n));
    std::FILE* c = std::tmpfile();
    ASSERT_NE(c, nullptr);
    bit_array_save(a.c_ptr(), c);
    const std::string want = FileBytes(c);
    std::fclose(c);
    ASSERT_EQ(want.size(), 8 + (n + 7) / 8);

    std::FILE* f = std::tmpfile();
    a.save(f);
    ASSERT_EQ(FileBytes(f), want) << "n " << n;
    std::rewind(f);
    ASSERT_EQ(bit_array::load(f), a);
    std::fclose(f);

    std::ostringstream os;
    a.save(os);
    ASSERT_EQ(os.str(), want) << "n " << n;
    std::istringstream is(want);
    ASSERT_EQ(bit_array::load(is), a);
  }
}

TEST(CppSave, ShortOrRefusedInputThrows) {
  const bit_array a = Make(zt::BitsWith(100, {0, 50, 99}));
  std::ostringstream os;
  a.save(os);
  const std::string full = os.str();
  std::string too_long = full;
  for (int i = 0; i < 8; ++i) too_long[i] = char(0xff);  // a count above the maximum
  for (const std::string& bytes : {full.substr(0, 5), full.substr(0, full.size() - 1), too_long}) {
    std::istringstream is(bytes);
    EXPECT_THROW((void)bit_array::load(is), std::runtime_error) << bytes.size() << " bytes";
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    EXPECT_THROW((void)bit_array::load(f), std::runtime_error) << bytes.size() << " bytes";
    std::fclose(f);
  }
  // Stray bits above the count in the last byte are dropped, as bit_array_load does.
  std::string stray = full;
  stray.back() = char(0xff);
  std::istringstream is(stray);
  const bit_array s = bit_array::load(is);
  EXPECT_EQ(s.size(), 100u);
  EXPECT_EQ(s.count(), 3u + 3u);  // bits 96..99 of the last byte: 99 was set, 96..98 now too
}

}  // namespace
