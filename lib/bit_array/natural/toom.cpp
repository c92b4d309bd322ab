// Toom-3, Toom-4, Toom-4:2, Toom-6:3 and Toom-6 multiplication.
#include <cstring>

#include "mul.h"

namespace zuro {

namespace {

// x[0 .. xn) += y[0 .. yn), yn <= xn; the carry out of x[xn-1] is dropped (callers know the sum
// fits).
void add_into(word_t* x, size_t xn, const word_t* y, size_t yn) {
  const word_t c = add_n(x, x, y, yn);
  if (xn > yn) add_1(x + yn, x + yn, xn - yn, c);
}

// x[0 .. xn) -= y[0 .. yn), yn <= xn; the callers know x >= y.
void sub_into(word_t* x, size_t xn, const word_t* y, size_t yn) {
  const word_t b = sub_n(x, x, y, yn);
  if (xn > yn) sub_1(x + yn, x + yn, xn - yn, b);
}

// x[0 .. xn) -= f y[0 .. yn), yn <= xn; the callers know x >= f y.
void submul_into(word_t* x, size_t xn, const word_t* y, size_t yn, word_t f) {
  const word_t b = submul_1(x, y, yn, f);
  if (xn > yn) sub_1(x + yn, x + yn, xn - yn, b);
}

// r = x + y when y is a negative value's magnitude (y_neg), else x - y: the step of the
// interpolations that takes a signed evaluation from its magnitude and sign.
void sub_signed(word_t* r, const word_t* x, const word_t* y, size_t w, bool y_neg) {
  if (y_neg)
    add_n(r, x, y, w);
  else
    sub_n(r, x, y, w);
}

// r = a / d over n words for an a that d divides, d a divisor of B - 1 (3, 15), also where a is
// negative in two's complement (the quotient is then too).  With f = (B - 1) / d, d f == -1
// (mod B), so -f divides by d modulo B; h carries the running remainder's correction, and only
// the subtraction chains from word to word: the products a[i] f are independent, where the form
// with the inverse of d chains two products per word.  The chain is one subtraction and one with
// its borrow (sub, sbb on x86-64): the borrow kept in a word took 2.1-3.5 ns a word on the
// development machine against 1.6-1.9 (524 words, g++ 12 -O2 and -O3).  The borrow comes from
// the overflow builtin, not the carry helpers: inlined into Toom-3's interpolation, g++ 12 kept
// their results in a stack slot, whose store and reload twice a word made the pass take 4 ns a
// word (108 words, the 10^4-bit square's), twice the loop's own time.
template <word_t d>
void divexact_by(word_t* r, const word_t* a, size_t n) {
  constexpr word_t f = ~word_t{0} / d;
  static_assert(f * d == ~word_t{0}, "d must divide B - 1");
  word_t h = 0;
  for (size_t i = 0; i < n; ++i) {
    word_t lo;
    const word_t hi = mul_wide(a[i], f, &lo);
    word_t q;
    const bool borrow = __builtin_sub_overflow(h, lo, &q);
    r[i] = q;
    h = q - hi - word_t(borrow);  // the borrow out of the word's top is the modulus's
  }
}

// e[0 .. k] = p0 + p2 (p0 of k words, p2 of p2n <= k words).
void add_parts(word_t* e, const word_t* p0, const word_t* p2, size_t k, size_t p2n) {
  const word_t c = add_n(e, p0, p2, p2n);
  e[k] = p2n < k ? add_1(e + p2n, p0 + p2n, k - p2n, c) : c;
}

// d[0 .. k] = |t - p1| for t of k + 1 words and p1 of k words; true when t < p1.
bool abs_diff_parts(word_t* d, const word_t* t, const word_t* p1, size_t k) {
  if (t[k] == 0 && cmp_n(t, p1, k) < 0) {
    sub_n(d, p1, t, k);
    d[k] = 0;
    return true;
  }
  d[k] = t[k] - sub_n(d, t, p1, k);
  return false;
}

// e[0 .. k] = 2 (e + p2) - p0, e holding p0 + p1 + p2 (k + 1 words) on entry.
void point_two(word_t* e, const word_t* p0, const word_t* p2, size_t k, size_t p2n) {
  add_into(e, k + 1, p2, p2n);
  add_n(e, e, e, k + 1);  // the doubling as a sum: the add chain runs faster than the shift
  sub_into(e, k + 1, p0, k);
}

// d[0 .. n) = |x - y| over n words; true when x < y.  d may be x or y.
bool abs_diff_n(word_t* d, const word_t* x, const word_t* y, size_t n) {
  if (cmp_n(x, y, n) < 0) {
    sub_n(d, y, x, n);
    return true;
  }
  sub_n(d, x, y, n);
  return false;
}

// The evaluations of Toom-4's x(t) = x0 + x1 t + x2 t^2 + x3 t^3, parts of n words (x3 of hn
// words, 1 <= hn <= n), each point in n + 1 words (x(2) and 8 x(1/2) stay below 15 B^n); t is
// n + 1 words of scratch.  p = x(1), m = |x(-1)|; true when x(-1) < 0.
bool toom4_points_pm1(word_t* p, word_t* m, const word_t* x, size_t n, size_t hn, word_t* t) {
  add_parts(p, x, x + 2 * n, n, n);
  add_parts(t, x + n, x + 3 * n, n, hn);
  const bool neg = abs_diff_n(m, p, t, n + 1);
  add_n(p, p, t, n + 1);
  return neg;
}

// y[0 .. n] = y0 + 4 y1, y0 of n words and y1 of y1n <= n words.
void add_times4(word_t* y, const word_t* y0, const word_t* y1, size_t n, size_t y1n) {
  std::memcpy(y, y0, n * sizeof(word_t));
  y[n] = 0;
  const word_t c = addmul_1(y, y1, y1n, 4);
  add_1(y + y1n, y + y1n, n + 1 - y1n, c);
}

// p = x(2) = (x0 + 4 x2) + 2 (x1 + 4 x3), m = |x(-2)|; true when x(-2) < 0.
bool toom4_points_pm2(word_t* p, word_t* m, const word_t* x, size_t n, size_t hn, word_t* t) {
  add_times4(p, x, x + 2 * n, n, n);
  add_times4(t, x + n, x + 3 * n, n, hn);
  add_n(t, t, t, n + 1);
  const bool neg = abs_diff_n(m, p, t, n + 1);
  add_n(p, p, t, n + 1);
  return neg;
}

// p = 8 x(1/2) = 2 (x2 + 4 x0) + (x3 + 4 x1).
void toom4_point_half(word_t* p, const word_t* x, size_t n, size_t hn, word_t* t) {
  add_times4(p, x + 2 * n, x, n, n);
  std::memcpy(t, x + 3 * n, hn * sizeof(word_t));
  std::memset(t + hn, 0, (n + 1 - hn) * sizeof(word_t));
  t[n] = addmul_1(t, x + n, n, 4);
  add_n(p, p, p, n + 1);
  add_n(p, p, t, n + 1);
}

// r = a / d over n words for an a that d divides, any odd d, also where a is negative in two's
// complement: the quotient's words come from d's inverse modulo B, each after the borrow of the
// word below, so the chain is two products deep per word; Toom-6 takes it for 42525 and 48195,
// multiples of 7, which divides no product of divisors of B - 1.
template <word_t d>
void divexact_odd(word_t* r, const word_t* a, size_t n) {
  static_assert(d % 2 == 1, "d must be odd");
  word_t inv = d;  // d d == 1 (mod 8): three bits, doubled by each Newton step
  for (int i = 0; i < 5; ++i) inv *= 2 - d * inv;
  word_t borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const word_t x = a[i] - borrow;
    borrow = word_t(a[i] < borrow);
    const word_t q = x * inv;
    r[i] = q;
    word_t lo;
    borrow += mul_wide(q, d, &lo);
  }
}

// x <- x + y', y <- x - y' over w words, y' = -y when y_neg, else y; the difference goes to the
// spare buffer, which then changes places with y.  Modulo B^w: either may go negative.
void sum_and_diff(word_t* x, word_t*& y, word_t*& spare, size_t w, bool y_neg) {
  if (y_neg) {
    add_n(spare, x, y, w);
    sub_n(x, x, y, w);
  } else {
    sub_n(spare, x, y, w);
    add_n(x, x, y, w);
  }
  word_t* const t = y;
  y = spare;
  spare = t;
}

// out[0 .. n] = f0 x0 + f1 x1 + f2 x2 for parts xi of ni words (1 <= ni <= n), which the caller
// knows stays below B^(n+1).
void lincomb3(word_t* out, size_t n, const word_t* x0, size_t n0, word_t f0, const word_t* x1,
              size_t n1, word_t f1, const word_t* x2, size_t n2, word_t f2) {
  out[n0] = mul_1(out, x0, n0, f0);
  if (n0 < n) std::memset(out + n0 + 1, 0, (n - n0) * sizeof(word_t));
  add_1(out + n1, out + n1, n + 1 - n1, addmul_1(out, x1, n1, f1));
  add_1(out + n2, out + n2, n + 1 - n2, addmul_1(out, x2, n2, f2));
}

// Toom-3's interpolation and recomposition, shared with Toom-4:2 (the same five points, a
// product of degree 4): r[0 .. rn) = c0 + c1 B^k + .. + c4 B^4k from v0 = c0 in r[0 .. 2k),
// vinf = c4 in r[4k .. rn), and v1, |vm1| (negative when vm1_neg), v2 of 2k + 2 words each,
// which it overwrites.
void toom3_interpolate(word_t* r, size_t rn, size_t k, word_t* v1, word_t* vm1, word_t* v2,
                       bool vm1_neg) {
  const size_t w = 2 * k + 2;
  word_t* vinf = r + 4 * k;
  const size_t vinf_n = rn - 4 * k;
  // Interpolation of c(x) = c0 + .. + c4 x^4 from v0 = c0, v1, vm1, v2 and vinf = c4.  Every
  // intermediate below is a nonnegative combination of the c's, so no step goes negative:
  //   v2  <- (v2 - vm1) / 3        = c1 + c2 + 3 c3 + 5 c4
  //   vm1 <- (v1 - vm1) / 2        = c1 + c3
  //   v1  <- v1 - v0               = c1 + c2 + c3 + c4
  //   v2  <- (v2 - v1) / 2 - 2 c4  = c3
  //   v1  <- v1 - vm1 - c4         = c2
  //   vm1 <- vm1 - v2              = c1
  sub_signed(v2, v2, vm1, w, vm1_neg);
  divexact_by<3>(v2, v2, w);
  sub_signed(vm1, v1, vm1, w, vm1_neg);
  rshift(vm1, vm1, w, 1);
  sub_into(v1, w, r, 2 * k);
  sub_n(v2, v2, v1, w);
  rshift(v2, v2, w, 1);
  // 2 c4 in one pass: v2 holds c3 + 2 c4, so the borrow out of the product's words stops below w.
  submul_into(v2, w, vinf, vinf_n, 2);
  sub_n(v1, v1, vm1, w);
  sub_into(v1, w, vinf, vinf_n);
  sub_n(vm1, vm1, v2, w);

  // r = c0 + c1 B^k + c2 B^2k + c3 B^3k + c4 B^4k; c0 and c4 are in place.  Each coefficient's
  // words beyond the product's end are zero, since the whole sum fits.  c2 fills the gap
  // r[2k .. 4k) by a copy (its top words go onto c4), which saves a pass over 2k words.
  const size_t c2n = w < rn - 2 * k ? w : rn - 2 * k;
  std::memcpy(r + 2 * k, v1, 2 * k * sizeof(word_t));
  if (c2n > 2 * k) add_into(vinf, vinf_n, v1 + 2 * k, c2n - 2 * k);
  const word_t* c[2] = {vm1, v2};
  for (size_t i = 0; i < 2; ++i) {
    const size_t off = (2 * i + 1) * k;
    const size_t room = rn - off;
    add_into(r + off, room, c[i], w < room ? w : room);
  }
}

}  // namespace

size_t toom33_scratch_words(size_t an, size_t bn) {
  // A square needs less; the product's figure covers both.
  const size_t k = (an + 2) / 3;
  size_t rec = mul_scratch_words(k + 1, k + 1);
  const size_t rec0 = mul_scratch_words(k, k), rec_inf = mul_scratch_words(an - 2 * k, bn - 2 * k);
  if (rec0 > rec) rec = rec0;
  if (rec_inf > rec) rec = rec_inf;
  return 4 * (k + 1) + 3 * (2 * k + 2) + rec;
}

void mul_toom33(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s) {
  const bool square = a == b && an == bn;
  const size_t k = (an + 2) / 3;
  const size_t a2n = an - 2 * k, b2n = bn - 2 * k;
  const size_t w = 2 * k + 2;  // each point's product
  word_t* ta = s;
  word_t* tb = ta + (k + 1);
  word_t* ea = tb + (k + 1);
  word_t* eb = ea + (k + 1);
  word_t* v1 = eb + (k + 1);
  word_t* vm1 = v1 + w;
  word_t* v2 = vm1 + w;
  word_t* rest = v2 + w;
  const word_t *a0 = a, *a1 = a + k, *a2 = a + 2 * k;
  const word_t *b0 = b, *b1 = b + k, *b2 = b + 2 * k;

  // Points -1, 1, 2 of a(x) = a0 + a1 x + a2 x^2 and of b(x), each in k + 1 words (a(2) < 8 B^k).
  add_parts(ta, a0, a2, k, a2n);
  bool vm1_neg = abs_diff_parts(ea, ta, a1, k);
  if (square) {
    mul_with_scratch(vm1, ea, k + 1, ea, k + 1, rest);
    vm1_neg = false;
    add_into(ta, k + 1, a1, k);  // ea = a(1)
    mul_with_scratch(v1, ta, k + 1, ta, k + 1, rest);
    point_two(ta, a0, a2, k, a2n);
    mul_with_scratch(v2, ta, k + 1, ta, k + 1, rest);
  } else {
    add_parts(tb, b0, b2, k, b2n);
    vm1_neg ^= abs_diff_parts(eb, tb, b1, k);
    mul_with_scratch(vm1, ea, k + 1, eb, k + 1, rest);
    add_into(ta, k + 1, a1, k);
    add_into(tb, k + 1, b1, k);
    mul_with_scratch(v1, ta, k + 1, tb, k + 1, rest);
    point_two(ta, a0, a2, k, a2n);
    point_two(tb, b0, b2, k, b2n);
    mul_with_scratch(v2, ta, k + 1, tb, k + 1, rest);
  }
  // Points 0 and infinity straight into place.
  mul_with_scratch(r, a0, k, b0, k, rest);
  word_t* vinf = r + 4 * k;
  if (a2n >= b2n)
    mul_with_scratch(vinf, a2, a2n, b2, b2n, rest);
  else
    mul_with_scratch(vinf, b2, b2n, a2, a2n, rest);

  toom3_interpolate(r, an + bn, k, v1, vm1, v2, vm1_neg);
}

size_t toom42_scratch_words(size_t an, size_t bn) {
  const size_t k = (bn + 1) / 2;
  size_t rec = mul_scratch_words(k + 1, k + 1);
  const size_t rec0 = mul_scratch_words(k, k), rec_inf = mul_scratch_words(an - 3 * k, bn - k);
  if (rec0 > rec) rec = rec0;
  if (rec_inf > rec) rec = rec_inf;
  return 4 * (k + 1) + 3 * (2 * k + 2) + rec;
}

void mul_toom42(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s) {
  const size_t k = (bn + 1) / 2;
  const size_t a3n = an - 3 * k, b1n = bn - k;
  const size_t w = 2 * k + 2;
  word_t* ta = s;
  word_t* ea = ta + (k + 1);
  word_t* tb = ea + (k + 1);
  word_t* eb = tb + (k + 1);
  word_t* v1 = eb + (k + 1);
  word_t* vm1 = v1 + w;
  word_t* v2 = vm1 + w;
  word_t* rest = v2 + w;
  word_t* t = v2;  // the evaluations' k + 1 words until v2 is made

  // a(x) = a0 + a1 x + a2 x^2 + a3 x^3 at 1 and -1 as Toom-4 takes them; b(x) = b0 + b1 x.
  bool vm1_neg = toom4_points_pm1(ta, ea, a, k, a3n, t);
  add_parts(tb, b, b + k, k, b1n);
  std::memcpy(t, b + k, b1n * sizeof(word_t));
  std::memset(t + b1n, 0, (k - b1n) * sizeof(word_t));
  vm1_neg ^= abs_diff_n(eb, b, t, k);
  eb[k] = 0;
  mul_with_scratch(v1, ta, k + 1, tb, k + 1, rest);
  mul_with_scratch(vm1, ea, k + 1, eb, k + 1, rest);
  // At 2: a(2) below 15 B^k, b(2) = b0 + 2 b1 below 3 B^k.
  toom4_points_pm2(ta, ea, a, k, a3n, t);
  add_into(tb, k + 1, b + k, b1n);
  mul_with_scratch(v2, ta, k + 1, tb, k + 1, rest);
  mul_with_scratch(r, a, k, b, k, rest);
  if (a3n >= b1n)
    mul_with_scratch(r + 4 * k, a + 3 * k, a3n, b + k, b1n, rest);
  else
    mul_with_scratch(r + 4 * k, b + k, b1n, a + 3 * k, a3n, rest);
  toom3_interpolate(r, an + bn, k, v1, vm1, v2, vm1_neg);
}

size_t toom44_scratch_words(size_t an, size_t bn) {
  const size_t n = (an + 3) / 4;
  size_t rec = mul_scratch_words(n + 1, n + 1);
  const size_t rec0 = mul_scratch_words(n, n), rec_inf = mul_scratch_words(an - 3 * n, bn - 3 * n);
  if (rec0 > rec) rec = rec0;
  if (rec_inf > rec) rec = rec_inf;
  return 5 * (2 * n + 1) + 1 + rec;
}

void mul_toom44(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s) {
  const bool square = a == b && an == bn;
  const size_t n = (an + 3) / 4;
  const size_t a3n = an - 3 * n, b3n = bn - 3 * n;
  const size_t rn = an + bn;
  // The five inner points' products, 2n + 1 words apart: each is below 225 B^(2n), so a product's
  // top word is zero, and the next product, made after it, may overwrite it.
  const size_t w = 2 * n + 1;
  word_t* v1 = s;
  word_t* vm1 = v1 + w;
  word_t* v2 = vm1 + w;
  word_t* vm2 = v2 + w;
  word_t* vh = vm2 + w;
  word_t* rest = vh + w + 1;

  // Infinity first, in place at r[6n ..); the evaluations then use r[0 .. 5n+5) (5n + 5 <= 6n
  // for the n >= 8 of every size Toom-4 takes), and the point 0 goes in last.
  word_t* vinf = r + 6 * n;
  const size_t vinf_n = a3n + b3n;
  if (a3n >= b3n)
    mul_with_scratch(vinf, a + 3 * n, a3n, b + 3 * n, b3n, rest);
  else
    mul_with_scratch(vinf, b + 3 * n, b3n, a + 3 * n, a3n, rest);
  word_t* pa = r;
  word_t* ma = pa + (n + 1);
  word_t* pb = ma + (n + 1);
  word_t* mb = pb + (n + 1);
  word_t* t = mb + (n + 1);
  bool vm1_neg = false, vm2_neg = false;
  if (square) {
    toom4_points_pm1(pa, ma, a, n, a3n, t);
    mul_with_scratch(v1, pa, n + 1, pa, n + 1, rest);
    mul_with_scratch(vm1, ma, n + 1, ma, n + 1, rest);
    toom4_points_pm2(pa, ma, a, n, a3n, t);
    mul_with_scratch(v2, pa, n + 1, pa, n + 1, rest);
    mul_with_scratch(vm2, ma, n + 1, ma, n + 1, rest);
    toom4_point_half(pa, a, n, a3n, t);
    mul_with_scratch(vh, pa, n + 1, pa, n + 1, rest);
  } else {
    vm1_neg = toom4_points_pm1(pa, ma, a, n, a3n, t) != toom4_points_pm1(pb, mb, b, n, b3n, t);
    mul_with_scratch(v1, pa, n + 1, pb, n + 1, rest);
    mul_with_scratch(vm1, ma, n + 1, mb, n + 1, rest);
    vm2_neg = toom4_points_pm2(pa, ma, a, n, a3n, t) != toom4_points_pm2(pb, mb, b, n, b3n, t);
    mul_with_scratch(v2, pa, n + 1, pb, n + 1, rest);
    mul_with_scratch(vm2, ma, n + 1, mb, n + 1, rest);
    toom4_point_half(pa, a, n, a3n, t);
    toom4_point_half(pb, b, n, b3n, t);
    mul_with_scratch(vh, pa, n + 1, pb, n + 1, rest);
  }
  mul_with_scratch(r, a, n, b, n, rest);  // v0 = c0 in r[0 .. 2n)

  // Interpolation of c(x) = c0 + .. + c6 x^6 from v0 = c0, v1, vm1, v2, vm2, vh = 64 c(1/2) and
  // vinf = c6, modulo B^w, after Bodrato's sequence.  The values marked "mod" may go negative on
  // the way (two's complement, fine for the exact odd divisions); every right shift acts on a
  // value that is nonnegative and far below B^w, so it is exact:
  //   vh  <- vh + v2
  //   vm2 <- (v2 - vm2) / 2                  = 2 c1 + 8 c3 + 32 c5
  //   v2  <- (v2 - v0 - vm2) / 4 - 16 c6     = c2 + 4 c4
  //   vm1 <- (v1 - vm1) / 2                  = c1 + c3 + c5
  //   v1  <- v1 - vm1                        = c0 + c2 + c4 + c6
  //   vh  <- vh - 65 v1                      (mod)
  //   v1  <- v1 - c6 - c0                    = c2 + c4
  //   vh  <- (vh + 45 v1) / 2                (nonnegative again)
  //   v2  <- (v2 - v1) / 3                   = c4
  //   v1  <- v1 - v2                         = c2
  //   vm2 <- vh - vm2                        (mod)
  //   vh  <- (vh - 8 vm1) / 9                = c1 + c5
  //   vm1 <- vm1 - vh                        = c3
  //   vm2 <- (vm2 / 15 + vh) / 2             = c1
  //   vh  <- vh - vm2                        = c5
  // Division by 9 is two divisions by 3: 9 does not divide B - 1, and the form for other odd
  // divisors chains two products per word.
  add_n(vh, vh, v2, w);
  sub_signed(vm2, v2, vm2, w, vm2_neg);
  rshift(vm2, vm2, w, 1);
  sub_into(v2, w, r, 2 * n);
  sub_n(v2, v2, vm2, w);
  rshift(v2, v2, w, 2);
  submul_into(v2, w, vinf, vinf_n, 16);
  sub_signed(vm1, v1, vm1, w, vm1_neg);
  rshift(vm1, vm1, w, 1);
  sub_n(v1, v1, vm1, w);
  submul_1(vh, v1, w, 65);
  sub_into(v1, w, vinf, vinf_n);
  sub_into(v1, w, r, 2 * n);
  addmul_1(vh, v1, w, 45);
  rshift(vh, vh, w, 1);
  sub_n(v2, v2, v1, w);
  divexact_by<3>(v2, v2, w);
  sub_n(v1, v1, v2, w);
  sub_n(vm2, vh, vm2, w);
  submul_1(vh, vm1, w, 8);
  divexact_by<3>(vh, vh, w);
  divexact_by<3>(vh, vh, w);
  sub_n(vm1, vm1, vh, w);
  divexact_by<15>(vm2, vm2, w);
  add_n(vm2, vm2, vh, w);
  rshift(vm2, vm2, w, 1);
  sub_n(vh, vh, vm2, w);

  // r = c0 + c1 B^n + .. + c6 B^6n; c0 and c6 are in place, r[2n .. 6n) holds the evaluations.
  // Each coefficient's words beyond the product's end are zero, since the whole sum fits.
  std::memset(r + 2 * n, 0, 4 * n * sizeof(word_t));
  const word_t* c[5] = {vm2, v1, vm1, v2, vh};  // c1 .. c5
  for (size_t i = 0; i < 5; ++i) {
    const size_t off = (i + 1) * n;
    const size_t room = rn - off;
    add_into(r + off, room, c[i], w < room ? w : room);
  }
}

namespace {

// Toom-6's five pairs of points: t and -t for t = 1, 2, 4, and the same of the reversed
// polynomials t^5 x(1/t) (the points 1/2 and 1/4, scaled so that they stay integers).
struct Toom6Pair {
  word_t t;
  unsigned log_t;
  bool reversed;
};
constexpr Toom6Pair kToom6Pairs[5] = {
    {1, 0, false}, {2, 1, false}, {4, 2, false}, {2, 1, true}, {4, 2, true}};

// p = x(t), m = |x(-t)| (or of the reversed x) for x in six parts of n words, the top one of hn
// words, each in n + 1 words (below 1365 B^n); t is n + 1 words of scratch.  True when negative.
bool toom6_points(word_t* p, word_t* m, const word_t* x, size_t n, size_t hn, const Toom6Pair& pt,
                  word_t* t) {
  const word_t t2 = pt.t * pt.t, t3 = t2 * pt.t, t4 = t2 * t2, t5 = t4 * pt.t;
  const word_t *x0 = x, *x1 = x + n, *x2 = x + 2 * n, *x3 = x + 3 * n, *x4 = x + 4 * n;
  const word_t* x5 = x + 5 * n;
  if (pt.t == 1) {  // sums, faster than the products by one
    add_parts(p, x0, x2, n, n);
    add_into(p, n + 1, x4, n);
    add_parts(t, x1, x3, n, n);
    add_into(t, n + 1, x5, hn);
  } else if (pt.reversed) {
    lincomb3(p, n, x5, hn, 1, x3, n, t2, x1, n, t4);  // the even powers of t
    lincomb3(t, n, x4, n, pt.t, x2, n, t3, x0, n, t5);
  } else {
    lincomb3(p, n, x0, n, 1, x2, n, t2, x4, n, t4);
    lincomb3(t, n, x1, n, pt.t, x3, n, t3, x5, hn, t5);
  }
  const bool neg = abs_diff_n(m, p, t, n + 1);
  add_n(p, p, t, n + 1);
  return neg;
}

// The coefficients q0 .. q4 of a polynomial q of degree 4 from w = q(1), a4 = q(4), a16 = q(16),
// r4 = 4^4 q(1/4) and r16 = 16^4 q(1/16), modulo B^wn; on return out[i] points at q_i.  With
// s0 = q0 + q4, s1 = q1 + q3, e0 = q4 - q0, e1 = q3 - q1:
//   a4 + r4   = 257 s0 + 68 s1 + 32 q2        a4 - r4   = 255 e0 + 60 e1
//   a16 + r16 = 65537 s0 + 4112 s1 + 512 q2   a16 - r16 = 65535 e0 + 4080 e1
// so a4 + r4 - 32 w = 225 s0 + 36 s1 and a16 + r16 - 512 w = 65025 s0 + 3600 s1, whose difference
// less 100 times the first is 42525 s0; the differences less 68 times the first give 48195 e0.
// Dividing by those two odd numbers, once each, takes the solve from eight division passes (by
// 15, 255, 3, 3, 15, 15, 189, 189, when each pair's values were divided first) to five (48195,
// 42525, then 3, 3 for s1 and 15 for e1): its own share of a 1563-word product's time fell from
// 4.6-4.8% to 2.8-3.3% (perf, one core).  Only the e's and the values that hold them go
// negative; every right shift acts on a nonnegative value.
void toom6_solve(word_t* w, word_t* a4, word_t* a16, word_t* r4, word_t* r16, word_t*& spare,
                 size_t wn, word_t* out[5]) {
  sum_and_diff(a4, r4, spare, wn, false);    // r4 = 255 e0 + 60 e1
  sum_and_diff(a16, r16, spare, wn, false);  // r16 = 65535 e0 + 4080 e1
  submul_1(r16, r4, wn, 68);
  divexact_odd<48195>(r16, r16, wn);  // r16 = e0
  submul_1(a4, w, wn, 32);            // a4 = 225 s0 + 36 s1
  submul_1(a16, w, wn, 512);
  submul_1(a16, a4, wn, 100);
  divexact_odd<42525>(a16, a16, wn);  // a16 = s0
  submul_1(a4, a16, wn, 225);
  rshift(a4, a4, wn, 2);
  // 9 as 3 3: two passes of the unchained division beat one chained.
  divexact_by<3>(a4, a4, wn);
  divexact_by<3>(a4, a4, wn);  // a4 = s1
  sub_n(w, w, a16, wn);
  sub_n(w, w, a4, wn);          // w = q2
  submul_1(r4, r16, wn, 255);   // r4 = 60 e1
  divexact_by<15>(r4, r4, wn);  // r4 = 4 e1
  addmul_1(r4, a4, wn, 4);
  rshift(r4, r4, wn, 3);  // r4 = (s1 + e1) / 2 = q3
  sub_n(a4, a4, r4, wn);  // a4 = q1
  add_n(r16, r16, a16, wn);
  rshift(r16, r16, wn, 1);   // r16 = q4
  sub_n(a16, a16, r16, wn);  // a16 = q0
  out[0] = a16;
  out[1] = a4;
  out[2] = w;
  out[3] = r4;
  out[4] = r16;
}

// p = y(t), m = |y(-t)| (or of the reversed t^2 y(1/t)) for y in three parts of n words, the top
// one of hn words, each in n + 1 words (below (1 + t + t^2) B^n); t is n + 1 words of scratch.
// True when negative.  Toom-6:3's second operand, at Toom-6's pairs.
bool toom3_points(word_t* p, word_t* m, const word_t* y, size_t n, size_t hn, const Toom6Pair& pt,
                  word_t* t) {
  const word_t t2 = pt.t * pt.t;
  const word_t *y0 = y, *y1 = y + n, *y2 = y + 2 * n;
  if (pt.reversed) {
    std::memcpy(p, y2, hn * sizeof(word_t));
    std::memset(p + hn, 0, (n - hn) * sizeof(word_t));
    p[n] = addmul_1(p, y0, n, t2);
  } else {
    std::memcpy(p, y0, n * sizeof(word_t));
    p[n] = 0;
    add_1(p + hn, p + hn, n + 1 - hn, addmul_1(p, y2, hn, t2));
  }
  t[n] = mul_1(t, y1, n, pt.t);
  const bool neg = abs_diff_n(m, p, t, n + 1);
  add_n(p, p, t, n + 1);
  return neg;
}

// The coefficients q0, q1, q2 of a polynomial q of degree 2 from w = q(1), a4 = q(4) and
// r4 = 4^2 q(1/4), modulo B^wn; on return out[i] points at q_i.  With s = q0 + q2 and
// e = q2 - q0: a4 + r4 - 8 w = 9 s and a4 - r4 = 15 e; only e goes negative, and the one right
// shift acts on 2 q2.
void toom63_solve(word_t* w, word_t* a4, word_t* r4, word_t*& spare, size_t wn, word_t* out[3]) {
  sum_and_diff(a4, r4, spare, wn, false);  // a4 = 17 s + 8 q1, r4 = 15 e
  submul_1(a4, w, wn, 8);
  divexact_by<3>(a4, a4, wn);
  divexact_by<3>(a4, a4, wn);   // a4 = s
  divexact_by<15>(r4, r4, wn);  // r4 = e
  sub_n(w, w, a4, wn);          // w = q1
  add_n(r4, r4, a4, wn);
  rshift(r4, r4, wn, 1);  // r4 = q2
  sub_n(a4, a4, r4, wn);  // a4 = q0
  out[0] = a4;
  out[1] = w;
  out[2] = r4;
}

// v[0 .. wn) = (v - f c) / 2^shift for c of cn < wn words, where the caller knows the result is
// exact and nonnegative: a known coefficient taken off a pair's sum or difference.
void take_known(word_t* v, size_t wn, const word_t* c, size_t cn, word_t f, unsigned shift) {
  submul_into(v, wn, c, cn, f);
  rshift(v, v, wn, shift);
}

// Toom-6:3's pairs at 1, 2 and the reversed 2 (the point 1/2): with 0 and infinity the eight
// points of a product of degree 7.
const Toom6Pair* const kToom63Pairs[3] = {&kToom6Pairs[0], &kToom6Pairs[1], &kToom6Pairs[3]};

}  // namespace

size_t toom63_points_words(size_t bn) { return 6 * ((bn + 2) / 3 + 1); }

void toom63_points_of(word_t* p, bool neg[3], const word_t* b, size_t bn, word_t* t) {
  const size_t k = (bn + 2) / 3;
  for (size_t i = 0; i < 3; ++i)
    neg[i] = toom3_points(p + 2 * i * (k + 1), p + (2 * i + 1) * (k + 1), b, k, bn - 2 * k,
                          *kToom63Pairs[i], t);
}

size_t toom63_given_scratch_words(size_t an, size_t bn) {
  const size_t k = (bn + 2) / 3;
  size_t rec = mul_scratch_words(k + 1, k + 1);
  const size_t rec0 = mul_scratch_words(k, k), rec_inf = mul_scratch_words(an - 5 * k, bn - 2 * k);
  if (rec0 > rec) rec = rec0;
  if (rec_inf > rec) rec = rec_inf;
  return 7 * (2 * k + 2) + rec;
}

size_t toom63_scratch_words(size_t an, size_t bn) {
  return toom63_points_words(bn) + toom63_given_scratch_words(an, bn);
}

void mul_toom63(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s) {
  bool neg[3];
  toom63_points_of(s, neg, b, bn, r);  // r's first k + 1 words as scratch
  mul_toom63_given(r, a, an, b, bn, s, neg, s + toom63_points_words(bn));
}

void mul_toom63_given(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn,
                      const word_t* bp, const bool bneg[3], word_t* s) {
  const size_t k = (bn + 2) / 3;
  const size_t a5n = an - 5 * k, b2n = bn - 2 * k;
  const size_t rn = an + bn;
  // Each point's product is below 63 * 7 B^(2k); 2k + 2 words hold the pairs' sums and
  // differences and the solve's values as two's complement.
  const size_t w = 2 * k + 2;
  word_t* vp[3];
  word_t* vm[3];
  for (size_t i = 0; i < 3; ++i) {
    vp[i] = s + 2 * i * w;
    vm[i] = vp[i] + w;
  }
  word_t* spare = s + 6 * w;
  word_t* rest = spare + w;
  // a's evaluations in r (3k + 3 <= 7k words), which the points 0 and infinity then overwrite.
  word_t* pa = r;
  word_t* ma = pa + (k + 1);
  word_t* t = ma + (k + 1);
  bool neg[3];
  for (size_t i = 0; i < 3; ++i) {
    neg[i] = toom6_points(pa, ma, a, k, a5n, *kToom63Pairs[i], t) != bneg[i];
    mul_with_scratch(vp[i], pa, k + 1, bp + 2 * i * (k + 1), k + 1, rest);
    mul_with_scratch(vm[i], ma, k + 1, bp + (2 * i + 1) * (k + 1), k + 1, rest);
  }
  mul_with_scratch(r, a, k, b, k, rest);  // v0 = c0 in r[0 .. 2k)
  word_t* vinf = r + 7 * k;
  const size_t vinf_n = a5n + b2n;
  if (a5n >= b2n)
    mul_with_scratch(vinf, a + 5 * k, a5n, b + 2 * k, b2n, rest);
  else
    mul_with_scratch(vinf, b + 2 * k, b2n, a + 5 * k, a5n, rest);

  // With c(x) = E(x^2) + x O(x^2), E(y) = c0 + c2 y + c4 y^2 + c6 y^3 and O(y) = c1 + c3 y +
  // c5 y^2 + c7 y^3, the pair at t gives 2 E(t^2) and 2t O(t^2); the reversed pair at 2 gives
  // 2 4^3 O(1/4) as its sum and 4 4^3 E(1/4) as its difference.  Taking off the known c0 and c7
  // leaves two polynomials of degree 2, (E(y) - c0) / y with c2, c4, c6 and O(y) - c7 y^3 with
  // c1, c3, c5, each at 1, 4 and (scaled by 4^2) 1/4:
  //   E: (vp1 - 2 c0) / 2, (vp2 - 2 c0) / 8, (vm3 - 256 c0) / 4
  //   O: (vm1 - 2 c7) / 2, (vm2 - 256 c7) / 4, (vp3 - 2 c7) / 8
  for (size_t i = 0; i < 3; ++i) sum_and_diff(vp[i], vm[i], spare, w, neg[i]);
  take_known(vp[0], w, r, 2 * k, 2, 1);
  take_known(vp[1], w, r, 2 * k, 2, 3);
  take_known(vm[2], w, r, 2 * k, 256, 2);
  take_known(vm[0], w, vinf, vinf_n, 2, 1);
  take_known(vm[1], w, vinf, vinf_n, 256, 2);
  take_known(vp[2], w, vinf, vinf_n, 2, 3);
  word_t* even[3];
  word_t* odd[3];
  toom63_solve(vp[0], vp[1], vm[2], spare, w, even);  // c2, c4, c6
  toom63_solve(vm[0], vm[1], vp[2], spare, w, odd);   // c1, c3, c5

  // r = c0 + c1 B^k + .. + c7 B^7k; c0 and c7 are in place, r[2k .. 7k) holds the evaluations.
  // Each coefficient's words beyond the product's end are zero, since the whole sum fits.
  std::memset(r + 2 * k, 0, 5 * k * sizeof(word_t));
  for (size_t i = 1; i <= 6; ++i) {
    const word_t* c = i % 2 ? odd[(i - 1) / 2] : even[(i - 2) / 2];
    const size_t off = i * k;
    const size_t room = rn - off;
    add_into(r + off, room, c, w < room ? w : room);
  }
}

size_t toom66_scratch_words(size_t an, size_t /*bn*/) {
  // Every point's product is (n + 1) x (n + 1) words, the point 0's n x n, whatever b's length.
  const size_t n = (an + 5) / 6;
  size_t rec = mul_scratch_words(n + 1, n + 1);
  const size_t rec0 = mul_scratch_words(n, n);
  if (rec0 > rec) rec = rec0;
  return 11 * (2 * n + 2) + rec;
}

void mul_toom66(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s) {
  const bool square = a == b && an == bn;
  const size_t n = (an + 5) / 6;
  const size_t a5n = an - 5 * n, b5n = bn - 5 * n;
  const size_t rn = an + bn;
  // Each point's product is below 2^21 B^(2n); the interpolation's values stay within
  // 2^41 B^(2n) in magnitude, so 2n + 2 words hold them as two's complement.
  const size_t w = 2 * n + 2;
  word_t* vp[5];
  word_t* vm[5];
  for (size_t k = 0; k < 5; ++k) {
    vp[k] = s + 2 * k * w;
    vm[k] = vp[k] + w;
  }
  word_t* spare = s + 10 * w;
  word_t* rest = spare + w;
  // The evaluations in r (5n + 5 <= 10n + 2 words), which the point 0 then overwrites.
  word_t* pa = r;
  word_t* ma = pa + (n + 1);
  word_t* pb = ma + (n + 1);
  word_t* mb = pb + (n + 1);
  word_t* t = mb + (n + 1);
  bool neg[5];
  for (size_t k = 0; k < 5; ++k) {
    const Toom6Pair& pt = kToom6Pairs[k];
    neg[k] = toom6_points(pa, ma, a, n, a5n, pt, t);
    if (square) {
      neg[k] = false;
      mul_with_scratch(vp[k], pa, n + 1, pa, n + 1, rest);
      mul_with_scratch(vm[k], ma, n + 1, ma, n + 1, rest);
    } else {
      neg[k] = neg[k] != toom6_points(pb, mb, b, n, b5n, pt, t);
      mul_with_scratch(vp[k], pa, n + 1, pb, n + 1, rest);
      mul_with_scratch(vm[k], ma, n + 1, mb, n + 1, rest);
    }
  }
  mul_with_scratch(r, a, n, b, n, rest);  // v0 = c0 in r[0 .. 2n)

  // From the pair at t, with c(x) = E(x^2) + x O(x^2): (c(t) + c(-t)) / 2 = E(t^2) and
  // (c(t) - c(-t)) / 2t = O(t^2); the reversed pairs give t^10 E(t^-2) and t^8 O(t^-2).  O is a
  // polynomial of degree 4, and so is (E(x) - c0) / x; toom6_solve finds both.
  for (size_t k = 0; k < 5; ++k) {
    const Toom6Pair& pt = kToom6Pairs[k];
    sum_and_diff(vp[k], vm[k], spare, w, neg[k]);
    rshift(vm[k], vm[k], w, 1 + pt.log_t);
    // 2 c0 t^10 off the reversed sum, 2 c0 off the direct one (then over 2 t^2).
    const word_t f = pt.reversed ? word_t{2} << (10 * pt.log_t) : 2;
    take_known(vp[k], w, r, 2 * n, f, pt.reversed ? 1 : 1 + 2 * pt.log_t);
  }
  word_t* even[5];
  word_t* odd[5];
  toom6_solve(vp[0], vp[1], vp[2], vp[3], vp[4], spare, w, even);  // c2, c4, .., c10
  toom6_solve(vm[0], vm[1], vm[2], vm[3], vm[4], spare, w, odd);   // c1, c3, .., c9

  // r = c0 + c1 B^n + .. + c10 B^10n; c0 is in place.  Each coefficient's words beyond the
  // product's end are zero, since the whole sum fits.
  std::memset(r + 2 * n, 0, (rn - 2 * n) * sizeof(word_t));
  for (size_t i = 1; i <= 10; ++i) {
    const word_t* c = i % 2 ? odd[(i - 1) / 2] : even[(i - 2) / 2];
    const size_t off = i * n;
    const size_t room = rn - off;
    add_into(r + off, room, c, w < room ? w : room);
  }
}

}  // namespace zuro
