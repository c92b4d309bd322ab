// Differential target: the input is a program of operations over three arrays, run both on the
// library and on a vector-of-bools model (GMP for values).  Values, lengths and the record's
// invariants are compared after every step.  Operations whose preconditions the program would
// violate are skipped.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "model.h"

namespace {

using fz::Bits;
using fz::Z;

// Upper limit for random lengths and for most bit offsets. At 700 bits an array spans eleven
// 64-bit words with the last one partly used, so carries, shifts and searches cross several word
// boundaries.
constexpr uint64_t kMaxLen = 700;
// Operations that can double a length (products, interleaving) are skipped past this, so that a
// program of repeated products stays fast.
constexpr uint64_t kMaxGrowth = 4096;

// Pairs three library arrays with their models: between steps m[k] must hold the same length and
// bits as a[k], which check() enforces. The arrays are created and freed by the entry point; the
// operations borrow them and update the matching model.
struct State {
  bit_array_t* a[3];
  Bits m[3];
  int step = 0;
};

// Draws a length with extra weight on tiny arrays and word boundaries. The second case yields 64k,
// 64k + 1 or 64k + 2 for k from 0 to 10; the trailing + 1 brings a draw of -1 back to zero, so k =
// 0 cannot wrap below zero.
uint64_t pick_len(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange<uint64_t>(0, 3);
    case 1:
      return 64 * in.ConsumeIntegralInRange<uint64_t>(0, 10) +
             in.ConsumeIntegralInRange<int>(-1, 1) + 1;
    default:
      return in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
  }
}

// Favours words that stress carries and borrows: values near zero, values near the 64-bit maximum
// and single bits. For example, adding 1 to ~0 must carry through the whole word.
uint64_t pick_word(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return in.ConsumeIntegralInRange<uint64_t>(0, 3);
    case 1:
      return ~uint64_t{0} - in.ConsumeIntegralInRange<uint64_t>(0, 3);
    case 2:
      return uint64_t{1} << in.ConsumeIntegralInRange<int>(0, 63);
    default:
      return in.ConsumeIntegral<uint64_t>();
  }
}

// Starting contents with structure: runs, single bits, or words taken from the input.
Bits initial_bits(FuzzedDataProvider& in, uint64_t len) {
  // The vector starts all false, so the first case below needs no work to give an all-zero array.
  Bits b(len);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      break;
    case 1: {  // runs of ones and zeros
      bool v = in.ConsumeBool();
      for (uint64_t i = 0; i < len;) {
        // A run is 1 to 131 bits long, so it can cover a whole word and spill into both
        // neighbours.
        const uint64_t run = 1 + in.ConsumeIntegralInRange<uint64_t>(0, 130);
        for (uint64_t k = 0; k < run && i < len; ++k) b[i++] = v;
        v = !v;
      }
      break;
    }
    case 2:
      // The test on len matters for an empty array, where len - 1 would wrap to a huge index.
      // Positions may repeat, so the array can end up with fewer ones than draws.
      for (int k = in.ConsumeIntegralInRange<int>(1, 3); k > 0 && len; --k)
        b[in.ConsumeIntegralInRange<uint64_t>(0, len - 1)] = true;
      break;
    default:
      // One input word fills 64 positions, lowest bit first; the inner bound on len drops the
      // excess bits of the last word.
      for (uint64_t i = 0; i < len; i += 64) {
        const uint64_t w = pick_word(in);
        for (uint64_t k = 0; k < 64 && i + k < len; ++k) b[i + k] = (w >> k) & 1;
      }
  }
  return b;
}

// Compares all three arrays rather than just the destination, so a stray write into an operand is
// caught too. The invariants come first because bits_of reads words by num_of_bits and needs a
// consistent record.
void check(State& s, const char* what) {
  for (int k = 0; k < 3; ++k) {
    if (!fz::invariants_hold(s.a[k])) fz::fail(what, s.step);
    if (fz::bits_of(s.a[k]) != s.m[k]) fz::fail(what, s.step);
  }
}

// Model side of the length rule for in-place value growth.
uint64_t grown(uint64_t len, const Z& v) { return std::max(len, v.bitlen()); }

// Runs one value operation on A, B and C, computing the expected value in GMP and the expected
// length separately. The indices may coincide, so MA can be the same vector as MB or MC: operand
// values and lengths must be read before MA is assigned. An early return comes before the mutating
// call and leaves both sides as they were.
void run_arith(State& s, FuzzedDataProvider& in, int x, int y, int z) {
  bit_array_t *A = s.a[x], *B = s.a[y], *C = s.a[z];
  Bits &MA = s.m[x], &MB = s.m[y], &MC = s.m[z];
  switch (in.ConsumeIntegralInRange<int>(0, 13)) {
    case 0: {  // add_uint64
      const uint64_t v = pick_word(in);
      Z r(MA), add;
      // Imports one native-endian 8-byte word, which works whatever the width of unsigned long;
      // the mpz _ui calls would depend on that width.
      mpz_import(add.v, 1, -1, 8, 0, 0, &v);
      mpz_add(r.v, r.v, add.v);
      bit_array_add_uint64(A, v);
      // The length grows only when the sum needs it: three bits holding 7 plus 1 become four bits,
      // while a ten-bit array holding 7 stays at ten.
      MA = fz::bits_at(r, grown(MA.size(), r));
      break;
    }
    case 1: {  // sub_uint64
      const uint64_t v = pick_word(in);
      Z r(MA), sub;
      mpz_import(sub.v, 1, -1, 8, 0, 0, &v);
      // Subtraction succeeds exactly when the result is not negative. On refusal the model is left
      // alone, so the check after the step also proves that A was not modified.
      const uint8_t want = mpz_cmp(r.v, sub.v) >= 0;
      if (bit_array_sub_uint64(A, v) != want) fz::fail("sub_uint64 result", s.step);
      if (want) {
        mpz_sub(r.v, r.v, sub.v);
        MA = fz::bits_at(r, MA.size());
      }
      break;
    }
    case 2: {  // add into a third
      Z r(MB), t(MC);
      mpz_add(r.v, r.v, t.v);
      // The old value of A is overwritten but its old length still counts: the result is as long
      // as the longest of the three arrays, or longer by the carry.
      uint64_t d = std::max({MA.size(), MB.size(), MC.size()});
      if (r.bitlen() > d) d = r.bitlen();
      bit_array_add(A, B, C);
      MA = fz::bits_at(r, d);
      break;
    }
    case 3: {  // subtract
      // Subtraction needs B >= C. The comparison breaks ties between equal values by length, so an
      // equal but shorter nonempty B is skipped as well.
      if (bit_array_cmp(B, C) < 0) return;
      Z r(MB), t(MC);
      mpz_sub(r.v, r.v, t.v);
      // The length of C plays no part: the difference is at most B, so it fits in B's length even
      // when C is longer.
      const uint64_t len = std::max(MA.size(), MB.size());
      bit_array_subtract(A, B, C);
      MA = fz::bits_at(r, len);
      break;
    }
    case 4: {  // add_word
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      const uint64_t v = pick_word(in);
      Z r(MA), t;
      mpz_import(t.v, 1, -1, 8, 0, 0, &v);
      mpz_mul_2exp(t.v, t.v, off);
      mpz_add(r.v, r.v, t.v);
      bit_array_add_word(A, off, v);
      if (v != 0) MA = fz::bits_at(r, grown(MA.size(), r));
      break;
    }
    case 5: {  // add_words
      if (A == B) return;
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      Z r(MA), t(MB);
      // A zero addend must leave A's length alone at any offset. It is handled apart because the
      // first length rule below would otherwise stretch A to off.
      if (mpz_sgn(t.v) == 0) {
        bit_array_add_words(A, off, B);
        break;
      }
      const uint64_t len_add = MB.size();
      const uint64_t old_len = MA.size();
      const uint64_t tb = t.bitlen();
      mpz_mul_2exp(t.v, t.v, off);
      mpz_add(r.v, r.v, t.v);
      // Three length rules. Past the end of A nothing overlaps, so the addend's top bit decides:
      // length 5, offset 10 and value 3 give 12. At offset 0 the full length of B counts, leading
      // zeros included. In between, A grows only as far as the sum needs. An empty A takes the
      // first rule even at offset 0.
      uint64_t len;
      if (off >= old_len)
        len = off + tb;
      else if (off == 0)
        len = std::max({old_len, len_add, r.bitlen()});
      else
        len = grown(old_len, r);
      bit_array_add_words(A, off, B);
      MA = fz::bits_at(r, len);
      break;
    }
    case 6: {  // sub_word
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      const uint64_t v = pick_word(in);
      Z r(MA), t;
      mpz_import(t.v, 1, -1, 8, 0, 0, &v);
      mpz_mul_2exp(t.v, t.v, off);
      // A nonzero word shifted by off is at least 2^off, so it can be subtracted only if off lies
      // inside A. A zero word succeeds at any offset.
      const bool ok = mpz_cmp(r.v, t.v) >= 0 && (v == 0 || off < MA.size());
      if (bit_array_sub_word(A, off, v) != ok) fz::fail("sub_word result", s.step);
      if (ok) {
        mpz_sub(r.v, r.v, t.v);
        MA = fz::bits_at(r, MA.size());
      }
      break;
    }
    case 7: {  // sub_words
      if (A == B) return;
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      Z r(MA), t(MB);
      mpz_mul_2exp(t.v, t.v, off);
      // Only values decide here, so a zero B succeeds at any offset and leaves A unchanged.
      const bool ok = mpz_cmp(r.v, t.v) >= 0;
      if (bit_array_sub_words(A, off, B) != ok) fz::fail("sub_words result", s.step);
      if (ok) {
        mpz_sub(r.v, r.v, t.v);
        MA = fz::bits_at(r, MA.size());
      }
      break;
    }
    case 8: {  // mul_uint64
      if (MA.size() > kMaxGrowth) return;
      const uint64_t v = pick_word(in);
      Z r(MA), t;
      mpz_import(t.v, 1, -1, 8, 0, 0, &v);
      mpz_mul(r.v, r.v, t.v);
      bit_array_mul_uint64(A, v);
      MA = fz::bits_at(r, grown(MA.size(), r));
      break;
    }
    case 9: {  // multiply
      // Squaring a nonempty array into itself is skipped; sharing the destination with just one
      // factor is exercised and has its own length rule below.
      if (A == B && A == C && !MB.empty()) return;
      if (MB.size() + MC.size() > kMaxGrowth) return;
      Z p(MB), t(MC);
      const bool b0 = !MB.empty() && MB[0], c0 = !MC.empty() && MC[0];
      // Looks for a set bit of C above bit 0. The conditional offset keeps the iterator from
      // stepping past the end of an empty vector.
      const bool c_other = std::find(MC.begin() + (MC.empty() ? 0 : 1), MC.end(), true) != MC.end();
      const bool b_nonzero = mpz_sgn(p.v) != 0, c_nonzero = mpz_sgn(t.v) != 0;
      mpz_mul(p.v, p.v, t.v);
      uint64_t len = MA.size();
      // The product's bit length is a lower bound for A, but a factor's full length can count too,
      // much like add_words at offset 0. With separate arrays, B of 8 bits holding 3, C holding 1
      // and A of 5 bits give 8, although the product needs 2. If A is empty and C has no bit above
      // bit 0, just those 2 bits remain.
      if (!MB.empty() && !MC.empty()) {
        if (A == B) {
          len = std::max(len, p.bitlen());
          if (b0 && c_nonzero) len = std::max<uint64_t>(len, MC.size());
        } else if (A == C) {
          len = std::max(len, p.bitlen());
          if (c0 && b_nonzero) len = std::max<uint64_t>(len, MB.size());
        } else {
          len = std::max(len, p.bitlen());
          if (c0 && b_nonzero && (MA.size() > 0 || c_other))
            len = std::max<uint64_t>(len, MB.size());
        }
      } else {
        // An empty factor counts as zero, so A is cleared at its old length.
        mpz_set_ui(p.v, 0);
      }
      bit_array_multiply(A, B, C);
      MA = fz::bits_at(p, len);
      break;
    }
    case 10: {  // div_uint64
      uint64_t v = pick_word(in);
      // Division by zero is outside the contract of both the library and GMP.
      if (v == 0) return;
      Z r(MA), d, q, rem;
      mpz_import(d.v, 1, -1, 8, 0, 0, &v);
      mpz_tdiv_qr(q.v, rem.v, r.v, d.v);
      uint64_t got_rem = 0;
      bit_array_div_uint64(A, v, &got_rem);
      // Must start at zero, because mpz_export writes nothing when the remainder is zero.
      uint64_t want_rem = 0;
      mpz_export(&want_rem, nullptr, -1, 8, 0, 0, rem.v);
      if (got_rem != want_rem) fz::fail("div_uint64 remainder", s.step);
      MA = fz::bits_at(q, MA.size());
      break;
    }
    case 11: {  // divide: dividend A, quotient C, divisor B
      // The quotient needs an array of its own. The dividend and divisor may be the same array,
      // which gives quotient 1 and remainder 0.
      if (C == A || C == B) return;
      Z n(MA), d(MB), q, r;
      if (mpz_sgn(d.v) == 0) return;
      mpz_tdiv_qr(q.v, r.v, n.v, d.v);
      // C never shrinks, and a dividend below the divisor leaves its length alone. For 100 / 7 the
      // quotient 14 needs 4 bits, so a C of 2 bits becomes 4 and a C of 10 bits stays at 10.
      uint64_t qlen = MC.size();
      const int c = mpz_cmp(n.v, d.v);
      if (c == 0)
        qlen = std::max<uint64_t>(qlen, 1);
      else if (c > 0)
        qlen = std::max(qlen, q.bitlen());
      bit_array_divide(A, C, B);
      MC = fz::bits_at(q, qlen);
      MA = fz::bits_at(r, MA.size());
      if (A == B) MB = MA;
      break;
    }
    case 12: {  // comparisons
      Z p(MB), t(MC);
      int want = mpz_cmp(p.v, t.v);
      // GMP promises just the sign of a comparison, while the library result is matched exactly,
      // so the sign is folded to -1, 0 or 1.
      want = (want > 0) - (want < 0);
      // Equal values are ordered by length, the longer one being greater: 5 in three bits compares
      // below 5 in eight bits. If either array is empty, equal values compare as 0.
      if (want == 0 && !(MB.empty() || MC.empty()))
        want = (MB.size() > MC.size()) - (MB.size() < MC.size());
      if (bit_array_cmp(B, C) != want) fz::fail("cmp", s.step);
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      // cmp_words compares B with C shifted up by off purely by value, so no length tie-break
      // applies here.
      mpz_mul_2exp(t.v, t.v, off);
      int w2 = mpz_cmp(p.v, t.v);
      w2 = (w2 > 0) - (w2 < 0);
      if (bit_array_cmp_words(B, off, C) != w2) fz::fail("cmp_words", s.step);
      uint64_t v = pick_word(in);
      Z u;
      mpz_import(u.v, 1, -1, 8, 0, 0, &v);
      Z pb(MB);
      int w3 = mpz_cmp(pb.v, u.v);
      w3 = (w3 > 0) - (w3 < 0);
      if (bit_array_cmp_uint64(B, v) != w3) fz::fail("cmp_uint64", s.step);
      uint64_t got = 12345;
      const uint8_t fits = bit_array_as_num(B, &got);
      // What must fit is the value, not the array: 700 bits holding 5 still convert to a number.
      if (fits != (pb.bitlen() <= 64)) fz::fail("as_num", s.step);
      if (fits) {
        uint64_t want_v = 0;
        mpz_export(&want_v, nullptr, -1, 8, 0, 0, pb.v);
        if (got != want_v) fz::fail("as_num value", s.step);
      }
      break;
    }
    default: {  // decimal round trip
      Z v(MA);
      // mpz_sizeinbase may overestimate by one digit, and mpz_get_str wants two more bytes for a
      // sign and the terminator; the string is trimmed to its real length afterwards.
      std::string want(mpz_sizeinbase(v.v, 10) + 2, '\0');
      mpz_get_str(&want[0], 10, v.v);
      want.resize(std::strlen(want.c_str()));
      // The drawn buffer sizes cover truncation, an exact fit with the terminator and spare room.
      const size_t len = in.ConsumeIntegralInRange<size_t>(1, want.size() + 2);
      std::string buf(len, '\x7f');
      const uint64_t digits = bit_array_to_decimal(A, &buf[0], len);
      if (digits != want.size()) fz::fail("to_decimal count", s.step);
      // The returned count is the full number of digits even when the buffer is too small, in
      // which case the buffer holds the last len - 1 digits. For 12345 and len 3 the count is 5
      // and the text is "45", found at offset 5 - 2 = 3.
      if (digits < len) {
        if (std::strcmp(buf.c_str(), want.c_str()) != 0) fz::fail("to_decimal text", s.step);
      } else if (std::strcmp(buf.c_str(), want.c_str() + (want.size() - (len - 1))) != 0) {
        fz::fail("to_decimal tail", s.step);
      }
      // Parse it back into B.
      const uint64_t used = bit_array_from_decimal(B, (want + "x").c_str());
      // The appended "x" must stop the parse without being counted.
      if (used != want.size()) fz::fail("from_decimal count", s.step);
      MB = fz::bits_at(v, grown(MB.size(), v));
      break;
    }
  }
}

// Picks three arrays, possibly the same one, and one of 25 choices: 0 to 20 are handled here and
// the remaining four go to run_arith. n keeps A's length from before the operation, even after MA
// has been resized.
void run_step(State& s, FuzzedDataProvider& in) {
  const int x = in.ConsumeIntegralInRange<int>(0, 2);
  const int y = in.ConsumeIntegralInRange<int>(0, 2);
  const int z = in.ConsumeIntegralInRange<int>(0, 2);
  bit_array_t *A = s.a[x], *B = s.a[y], *C = s.a[z];
  Bits &MA = s.m[x], &MB = s.m[y], &MC = s.m[z];
  const uint64_t n = MA.size();
  switch (in.ConsumeIntegralInRange<int>(0, 24)) {
    case 0: {  // resize
      const uint64_t len = pick_len(in);
      bit_array_resize_critical(A, len);
      // Growing must expose zero bits, and shrinking must discard the cut bits for good, so that a
      // later growth does not bring them back.
      MA.resize(len, false);
      break;
    }
    case 1: {  // single bits, strict and growing
      const uint64_t b = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      const int what = in.ConsumeIntegralInRange<int>(0, 9);
      // Choices 0 to 4 are the strict calls, which need an existing bit; 5 to 9 are the same
      // actions in growing form. Growing applies even to reads and clears: rget of bit 20 in a
      // ten-bit array leaves it 21 bits long.
      if (what < 5 && b >= n) return;
      if (what >= 5) {
        if (b >= n) MA.resize(b + 1, false);
      }
      switch (what % 5) {
        case 0:
          if ((what < 5 ? bit_array_get_bit(A, b) : bit_array_rget(A, b)) != MA[b])
            fz::fail("get", s.step);
          break;
        case 1:
          what < 5 ? bit_array_set_bit(A, b) : bit_array_rset(A, b);
          MA[b] = true;
          break;
        case 2:
          what < 5 ? bit_array_clear_bit(A, b) : bit_array_rclear(A, b);
          MA[b] = false;
          break;
        case 3:
          what < 5 ? bit_array_toggle_bit(A, b) : bit_array_rtoggle(A, b);
          MA[b] = !MA[b];
          break;
        default: {
          const uint8_t v = in.ConsumeIntegral<uint8_t>();
          what < 5 ? bit_array_assign_bit(A, b, v) : bit_array_rassign(A, b, v);
          // Any nonzero byte sets the bit, not just 1.
          MA[b] = v != 0;
        }
      }
      break;
    }
    case 2: {  // regions
      // start may equal n, which forces an empty region at the very end and must change nothing.
      const uint64_t start = in.ConsumeIntegralInRange<uint64_t>(0, n);
      const uint64_t len = in.ConsumeIntegralInRange<uint64_t>(0, n - start);
      const int what = in.ConsumeIntegralInRange<int>(0, 2);
      if (what == 0) bit_array_set_region(A, start, len);
      if (what == 1) bit_array_clear_region(A, start, len);
      if (what == 2) bit_array_toggle_region(A, start, len);
      for (uint64_t i = start; i < start + len; ++i)
        MA[i] = what == 0 ? true : what == 1 ? false : !MA[i];
      break;
    }
    case 3: {  // whole-array fills
      const int what = in.ConsumeIntegralInRange<int>(0, 2);
      if (what == 0) bit_array_set_all(A);
      if (what == 1) bit_array_clear_all(A);
      if (what == 2) bit_array_toggle_all(A);
      for (uint64_t i = 0; i < n; ++i) MA[i] = what == 0 ? true : what == 1 ? false : !MA[i];
      break;
    }
    case 4: {  // word fields
      if (n == 0) return;
      const uint64_t start = in.ConsumeIntegralInRange<uint64_t>(0, n - 1);
      const int w = in.ConsumeIntegralInRange<int>(0, 64);
      uint64_t want = 0;
      // A field may run past the end: missing bits read as zero, and the write below drops them.
      // With n = 70, start = 68 and w = 8, just two bits take part.
      for (int k = 0; k < w && start + k < n; ++k) want |= uint64_t(MA[start + k]) << k;
      if (bit_array_get_wordn(A, start, w) != want) fz::fail("get_wordn", s.step);
      if (w == 64 && bit_array_get_word64(A, start) != want) fz::fail("get_word64", s.step);
      const uint64_t v = pick_word(in);
      bit_array_set_wordn(A, start, v, w);
      for (int k = 0; k < w && start + k < n; ++k) MA[start + k] = (v >> k) & 1;
      break;
    }
    case 5: {  // copy, possibly within one record
      const uint64_t srcindx = in.ConsumeIntegralInRange<uint64_t>(0, MB.size());
      const uint64_t length = in.ConsumeIntegralInRange<uint64_t>(0, MB.size() - srcindx);
      const uint64_t dstindx = in.ConsumeIntegralInRange<uint64_t>(0, n);
      // A snapshot is needed because B may be A: with overlapping ranges the model loop would
      // otherwise read bits it had already overwritten.
      const Bits src = MB;
      bit_array_copy(A, dstindx, B, srcindx, length);
      // The destination does not grow: copying 5 bits to index 8 of a ten-bit array stores two.
      for (uint64_t k = 0; k < length && dstindx + k < n; ++k) MA[dstindx + k] = src[srcindx + k];
      break;
    }
    case 6: {  // logic
      const int what = in.ConsumeIntegralInRange<int>(0, 3);
      const Bits s1 = MB, s2 = MC;
      // The result is as long as the longest array involved, and missing operand bits read as
      // zero. For NOT, C is ignored and the positions beyond B become ones: B of 3 bits into A of
      // 10 sets bits 3 to 9.
      const uint64_t len = std::max({n, s1.size(), what == 3 ? 0 : s2.size()});
      Bits out(len);
      for (uint64_t i = 0; i < len; ++i) {
        const bool p = i < s1.size() && s1[i], q = i < s2.size() && s2[i];
        out[i] = what == 0 ? (p && q) : what == 1 ? (p || q) : what == 2 ? (p != q) : !p;
      }
      if (what == 0) bit_array_and(A, B, C);
      if (what == 1) bit_array_or(A, B, C);
      if (what == 2) bit_array_xor(A, B, C);
      if (what == 3) bit_array_not(A, B);
      MA = out;
      break;
    }
    case 7: {  // shifts
      // The distance can exceed the array length, in which case the plain shifts leave nothing but
      // fill bits.
      const uint64_t d = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen + 70);
      const uint8_t fill = in.ConsumeIntegral<uint8_t>();
      const int what = in.ConsumeIntegralInRange<int>(0, 2);
      const Bits old = MA;
      if (what == 0) {
        bit_array_shift_left(A, d, fill);
        for (uint64_t i = 0; i < n; ++i) MA[i] = i < d ? fill != 0 : old[i - d];
      } else if (what == 1) {
        bit_array_shift_right(A, d, fill);
        // d < n is tested first because n - d is unsigned and would wrap.
        for (uint64_t i = 0; i < n; ++i) MA[i] = (d < n && i < n - d) ? old[i + d] : fill != 0;
      } else {
        // Bounds the extended length at 2100 bits so that repeated extensions cannot grow the
        // array without limit.
        if (n + d > 3 * kMaxLen) return;
        bit_array_shift_left_extend(A, d, fill);
        MA.assign(n + d, false);
        for (uint64_t i = 0; i < n + d; ++i) MA[i] = i < d ? fill != 0 : old[i - d];
      }
      break;
    }
    case 8: {  // rotations and reversal
      const uint64_t d = in.ConsumeIntegral<uint64_t>();
      const int what = in.ConsumeIntegralInRange<int>(0, 3);
      const Bits old = MA;
      if (what == 0 || what == 1) {
        if (what == 0)
          bit_array_cycle_left(A, d);
        else
          bit_array_cycle_right(A, d);
        // An empty array is still passed to the library, but the model must avoid the remainder by
        // zero.
        if (n) {
          const uint64_t r = d % n;
          // Left means towards higher indices: with n = 5 and r = 2, bit 2 receives old bit 0.
          // Adding n before subtracting r keeps the index from wrapping below zero.
          for (uint64_t i = 0; i < n; ++i)
            MA[i] = what == 0 ? old[(i + n - r) % n] : old[(i + r) % n];
        }
      } else if (what == 2) {
        bit_array_reverse(A);
        std::reverse(MA.begin(), MA.end());
      } else {
        const uint64_t start = in.ConsumeIntegralInRange<uint64_t>(0, n);
        const uint64_t len = in.ConsumeIntegralInRange<uint64_t>(0, n - start);
        bit_array_reverse_region(A, start, len);
        std::reverse(MA.begin() + start, MA.begin() + start + len);
      }
      break;
    }
    case 9:  // permutation step
      bit_array_next_permutation(A);
      fz::next_permutation(MA);
      break;
    case 10: {  // counting and searching
      if (bit_array_num_bits_set(A) != fz::popcount(MA)) fz::fail("num_bits_set", s.step);
      if (bit_array_num_bits_cleared(A) != n - fz::popcount(MA))
        fz::fail("num_bits_cleared", s.step);
      if (bit_array_parity(A) != (fz::popcount(MA) & 1)) fz::fail("parity", s.step);
      // The shorter array is treated as zero-extended, so ones in the longer array's tail count as
      // differences.
      uint64_t hd = 0;
      for (uint64_t i = 0; i < std::max(n, MB.size()); ++i)
        hd += (i < n && MA[i]) != (i < MB.size() && MB[i]);
      if (bit_array_hamming_distance(A, B) != hd) fz::fail("hamming", s.step);
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, n);
      for (int val = 0; val < 2; ++val) {
        // The marker value shows whether a failed search wrote to its output, which must stay
        // untouched.
        uint64_t got = 777777, want = 0;
        bool found = false;
        // The forward search includes off and so needs an existing bit; the backward search starts
        // just below off and therefore also accepts off == n.
        if (off < n) {
          for (uint64_t i = off; i < n && !found; ++i)
            if (MA[i] == bool(val)) found = true, want = i;
          const uint8_t r = val ? bit_array_find_next_set_bit(A, off, &got)
                                : bit_array_find_next_clear_bit(A, off, &got);
          if (r != found || (found && got != want) || (!found && got != 777777))
            fz::fail("find_next", s.step);
        }
        found = false;
        got = 777777;
        // The test decrements i before the body runs, so the first bit examined is off - 1, and
        // off == 0 finds nothing.
        for (uint64_t i = off; i-- > 0 && !found;)
          if (MA[i] == bool(val)) found = true, want = i;
        const uint8_t r = val ? bit_array_find_prev_set_bit(A, off, &got)
                              : bit_array_find_prev_clear_bit(A, off, &got);
        if (r != found || (found && got != want) || (!found && got != 777777))
          fz::fail("find_prev", s.step);
      }
      break;
    }
    case 11: {  // sorts
      const uint64_t k = fz::popcount(MA);
      if (in.ConsumeBool()) {
        bit_array_sort_bits(A);
        // Ones collect at the high end: with n = 5 and two ones, bits 3 and 4 are set.
        for (uint64_t i = 0; i < n; ++i) MA[i] = i >= n - k;
      } else {
        bit_array_sort_bits_rev(A);
        for (uint64_t i = 0; i < n; ++i) MA[i] = i < k;
      }
      break;
    }
    case 12: {  // binary text
      std::string txt(n + 1, '?');
      bit_array_to_str(A, &txt[0]);
      for (uint64_t i = 0; i < n; ++i)
        if (txt[i] != (MA[i] ? '1' : '0')) fz::fail("to_str", s.step);
      if (txt[n] != '\0') fz::fail("to_str end", s.step);
      bit_array_from_str(B, txt.c_str());
      // Parsing text can lengthen B but not shorten it; bits of B beyond the text keep their
      // values.
      if (MB.size() < n) MB.resize(n, false);
      for (uint64_t i = 0; i < n; ++i) MB[i] = MA[i];
      break;
    }
    case 13: {  // hex text
      const uint64_t start = in.ConsumeIntegralInRange<uint64_t>(0, n);
      const uint64_t len = in.ConsumeIntegralInRange<uint64_t>(0, n - start);
      // One digit per four bits, rounded up, plus the terminator.
      std::string txt((len + 3) / 4 + 1, '?');
      const size_t digits = bit_array_to_hex(A, start, len, &txt[0], in.ConsumeBool());
      if (digits != (len + 3) / 4) fz::fail("to_hex count", s.step);
      const uint64_t off = in.ConsumeIntegralInRange<uint64_t>(0, kMaxLen);
      const uint64_t parsed = bit_array_from_hex(B, off, txt.c_str(), digits);
      if (parsed != 4 * digits) fz::fail("from_hex count", s.step);
      const Bits src = MA;
      // Parsing writes whole digits: 5 bits print as 2 digits, so 8 bits are stored and the top
      // three are zero. At offset 10 that makes B at least 18 bits long. Without digits B keeps
      // its length, even if off lies beyond its end.
      if (digits && MB.size() < off + 4 * digits) MB.resize(off + 4 * digits, false);
      for (uint64_t k = 0; k < 4 * digits; ++k) MB[off + k] = k < len && src[start + k];
      break;
    }
    case 14: {  // interleave
      // The sources must have equal lengths and differ from the destination, though B and C may be
      // the same array.
      if (A == B || A == C || MB.size() != MC.size() || 2 * MB.size() > kMaxGrowth) return;
      Bits out(2 * MB.size());
      for (uint64_t i = 0; i < MB.size(); ++i) out[2 * i] = MB[i], out[2 * i + 1] = MC[i];
      bit_array_interleave(A, B, C);
      MA = out;
      break;
    }
    case 15: {  // shuffle keeps the count
      const uint64_t k = fz::popcount(MA);
      bit_array_shuffle(A);
      // The order is random, so the model adopts the library's result; the count and length are
      // what can be verified.
      MA = fz::bits_of(A);
      if (fz::popcount(MA) != k || MA.size() != n) fz::fail("shuffle", s.step);
      break;
    }
    case 16: {  // copy_all and clone
      if (in.ConsumeBool()) {
        bit_array_copy_all(A, B);
        MA = MB;
      } else {
        bit_array_t* c = bit_array_clone(B);
        if (!c || fz::bits_of(c) != MB || !fz::invariants_hold(c)) fz::fail("clone", s.step);
        // The clone is a separate record that State does not track, so it has to be freed here.
        bit_array_free(c);
      }
      break;
    }
    case 17: {  // save and load through a memory stream
      char* buf = nullptr;
      size_t size = 0;
      FILE* f = open_memstream(&buf, &size);
      const uint64_t written = bit_array_save(A, f);
      // The stream must be closed before buf and size are used, since open_memstream updates them
      // on flush or close.
      std::fclose(f);
      // A record is an 8-byte bit count followed by the bits rounded up to bytes: 9 bits take 10
      // bytes. Even an empty array gives 8, so fmemopen is not handed a zero size.
      if (written != 8 + (n + 7) / 8 || size != written) fz::fail("save", s.step);
      FILE* g = fmemopen(buf, size, "rb");
      if (bit_array_load(B, g) != 1) fz::fail("load", s.step);
      std::fclose(g);
      std::free(buf);
      MB = MA;
      if (bit_array_hash(A, 99) != (n ^ 99)) fz::fail("hash", s.step);
      break;
    }
    case 18: {  // comparisons in bit order
      int want = 0;
      const uint64_t m = std::max(n, MB.size());
      // Bit 0 is the most significant here, so the first difference decides, with missing bits
      // read as zero. Equal contents fall back to length, the longer array being greater.
      for (uint64_t i = 0; i < m && want == 0; ++i) {
        const bool p = i < n && MA[i], q = i < MB.size() && MB[i];
        if (p != q) want = p ? 1 : -1;
      }
      if (want == 0) want = (n > MB.size()) - (n < MB.size());
      if (bit_array_cmp_big_endian(A, B) != want) fz::fail("cmp_big_endian", s.step);
      break;
    }
    case 19: {  // random fill at the two exact probabilities
      if (in.ConsumeBool()) {
        bit_array_random(A, 1.0f);
        MA.assign(n, true);
      } else {
        bit_array_random(A, 0.5f);
        // A fill at one half cannot be predicted, so its bits are adopted; the length test here
        // and the invariants in check() still apply.
        MA = fz::bits_of(A);
        if (MA.size() != n) fz::fail("random length", s.step);
      }
      break;
    }
    case 20: {  // get_bits
      const uint64_t end = in.ConsumeIntegralInRange<uint64_t>(0, n);
      const uint64_t start = in.ConsumeIntegralInRange<uint64_t>(0, end);
      // The extra element keeps pos.data() usable when the range is empty.
      std::vector<uint64_t> pos(end - start + 1);
      const uint64_t got = bit_array_get_bits(A, start, end, pos.data());
      uint64_t k = 0;
      for (uint64_t i = start; i < end; ++i)
        if (MA[i]) {
          // Positions must come out in ascending order; k is tested against got first so that
          // unwritten entries are not read. The test after the loop catches surplus results.
          if (k >= got || pos[k] != i) fz::fail("get_bits", s.step);
          ++k;
        }
      if (k != got) fz::fail("get_bits count", s.step);
      break;
    }
    default:
      run_arith(s, in, x, y, z);
      (void)A, (void)B, (void)C, (void)MB, (void)MC;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  State s;
  for (int k = 0; k < 3; ++k) {
    const uint64_t len = pick_len(in);
    s.a[k] = bit_array_create(len);
    s.m[k] = initial_bits(in, len);
    // Only ones are written, so the comparison with the model relies on a new array starting out
    // all zero.
    for (uint64_t i = 0; i < len; ++i)
      if (s.m[k][i]) bit_array_set_bit(s.a[k], i);
  }
  // Input that runs out in the middle of a step is harmless, because the provider then returns the
  // lower bound of each requested range. The cap of 64 steps bounds the time spent on long inputs.
  while (in.remaining_bytes() > 0 && s.step < 64) {
    run_step(s, in);
    // The check runs before the counter moves, so a reported step number is the zero-based index
    // of the operation that failed.
    check(s, "after step");
    ++s.step;
  }
  for (auto* a : s.a) bit_array_free(a);
  return 0;
}
