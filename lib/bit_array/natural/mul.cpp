// The multiplication's entry points: the schoolbook rows of the kernel table, Karatsuba's method,
// slices of unbalanced operands, and the choice among them, Toom-3, Toom-4, Toom-4:2, Toom-6:3,
// Toom-6 and the transform.
#include "mul.h"

#include <cstring>

#include "../kernels/kernels.h"

namespace zuro {

MulTuning mul_tuning = kDefaultMulTuning;

void mul_basecase(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  kernels.mul_basecase(r, a, an, b, bn);
}
void sqr_basecase(word_t* r, const word_t* a, size_t n) { kernels.sqr_basecase(r, a, n); }

namespace {

// The algorithm mul_rec takes at the top for an >= bn >= 1; mul_rec and its scratch count both
// follow it.
enum class Method { kSchoolbook, kToom6, kToom4, kToom3, kToom63, kToom42, kSlices, kKaratsuba };
Method method(size_t an, size_t bn, bool square) {
  const size_t floor = square              ? mul_tuning.karatsuba_sqr
                       : an - bn <= bn / 8 ? mul_tuning.karatsuba
                                           : mul_tuning.karatsuba_long;
  if (bn < kKaratsubaThreshold || bn < floor) return Method::kSchoolbook;
  if (toom66_applies(an, bn, square)) return Method::kToom6;
  if (toom44_applies(an, bn, square)) return Method::kToom4;
  const size_t m = (an + 1) / 2;
  if (bn > m && toom33_applies(an, bn, square)) return Method::kToom3;
  if (toom63_applies(an, bn)) return Method::kToom63;
  if (toom42_applies(an, bn)) return Method::kToom42;
  return bn <= m ? Method::kSlices : Method::kKaratsuba;
}

size_t mul_rec_scratch(size_t an, size_t bn);

// The slices of an operand far longer than b: six parts of Toom-6:3 where it applies (its eight
// products of a third of b's length cost less than Toom-4:2's five of half of it), else twice
// b's length where Toom-4:2 takes that shape, which is cheaper than two balanced products, else
// b's length.
size_t slice_width(size_t bn) {
  const size_t k63 = 3 * ((bn + 2) / 3);
  if (toom63_applies(2 * k63, bn)) return 2 * k63;
  return toom42_applies(2 * bn, bn) ? 2 * bn : bn;
}

size_t method_scratch(Method how, size_t an, size_t bn) {
  const size_t m = (an + 1) / 2;
  switch (how) {
    case Method::kSchoolbook:
      return 0;
    case Method::kToom6:
      return toom66_scratch_words(an, bn);
    case Method::kToom4:
      return toom44_scratch_words(an, bn);
    case Method::kToom3:
      return toom33_scratch_words(an, bn);
    case Method::kToom63:
      return toom63_scratch_words(an, bn);
    case Method::kToom42:
      return toom42_scratch_words(an, bn);
    case Method::kSlices: {
      // b's Toom-6:3 points where the slices take it, then the top of the sum so far.
      const size_t width = slice_width(bn);
      const bool given = toom63_applies(width, bn);
      size_t need = given ? toom63_given_scratch_words(width, bn) : mul_rec_scratch(width, bn);
      const size_t last = an % width;
      if (last != 0) {
        const size_t tail = last >= bn ? mul_rec_scratch(last, bn) : mul_rec_scratch(bn, last);
        if (tail > need) need = tail;
      }
      return (given ? toom63_points_words(bn) : 0) + bn + need;
    }
    case Method::kKaratsuba:
      break;
  }
  const size_t lo = 4 * m + mul_rec_scratch(m, m);
  const size_t hi = mul_rec_scratch(an - m, bn - m);
  return hi > lo ? hi : lo;
}

// Scratch words that mul_rec(an, bn) needs, an >= bn: where a square and a product of these
// sizes part ways (their crossovers differ) the larger need.  By induction it stays within 6 an:
// the split takes 4m + 6m with m <= (an + 1) / 2, the slices bn + 6 bn with bn <= m (or
// bn + 10 (k + 1) + 6 (k + 1) with k = ceil(bn / 2) and an > 2 bn, when Toom-4:2 makes them,
// or 3 k + 6 (k + 1) + 14 (k + 1) + 6 (k + 1) with k = ceil(bn / 3) and an > 6k, when Toom-6:3
// does, b's points made once), Toom-6:3 26 (k + 1) with an > 5k, from bn >= 13,
// Toom-3 10 (k + 1) + 6 (k + 1) with k = ceil(an / 3), which is within 6 an from an >= 40,
// Toom-4:2 16 (k + 1) with an > 1.5 bn, from bn >= 24, and Toom-4 10 n + 6 + 6 (n + 1) with
// n = ceil(an / 4), within 6 an from an >= 12, and Toom-6 22 (n + 1) + 6 (n + 1) with
// n = ceil(an / 6), within 6 an from an >= 60.
size_t mul_rec_scratch(size_t an, size_t bn) {
  const Method product = method(an, bn, false);
  size_t need = method_scratch(product, an, bn);
  if (an == bn) {
    const Method square = method(an, bn, true);
    if (square != product) {
      const size_t sq = method_scratch(square, an, bn);
      if (sq > need) need = sq;
    }
  }
  return need;
}

// d[0 .. m) = |x0 - x1| for x0 = x[0 .. m) and x1 = x[m .. m+hn), hn <= m; true when x0 < x1.
bool abs_diff(word_t* d, const word_t* x, size_t m, size_t hn) {
  const word_t* x1 = x + m;
  // x0's words above hn have no partner in x1; any of them nonzero makes x0 the larger.
  if (normalized_size(x + hn, m - hn) == 0 && cmp_n(x, x1, hn) < 0) {
    sub_n(d, x1, x, hn);
    std::memset(d + hn, 0, (m - hn) * sizeof(word_t));
    return true;
  }
  const word_t bw = sub_n(d, x, x1, hn);
  if (m > hn) sub_1(d + hn, x + hn, m - hn, bw);
  return false;
}

// r[0 .. an+bn) = a * b with an >= bn >= 1; s is scratch of mul_rec_scratch(an, bn) words.
void mul_rec(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s) {
  const bool square = a == b && an == bn;
  const Method how = method(an, bn, square);
  if (how == Method::kSchoolbook) {
    mul_schoolbook(r, a, an, b, bn);
    return;
  }
  if (how == Method::kToom6) {
    mul_toom66(r, a, an, b, bn, s);
    return;
  }
  if (how == Method::kToom4) {
    mul_toom44(r, a, an, b, bn, s);
    return;
  }
  if (how == Method::kToom3) {
    mul_toom33(r, a, an, b, bn, s);
    return;
  }
  if (how == Method::kToom63) {
    mul_toom63(r, a, an, b, bn, s);
    return;
  }
  if (how == Method::kToom42) {
    mul_toom42(r, a, an, b, bn, s);
    return;
  }
  const size_t m = (an + 1) / 2;
  if (how == Method::kSlices) {
    // Far from square: multiply slices of a by b and add the partial products in.  Each slice's
    // product goes straight into place; only the bn words it shares with the sum so far (that
    // sum's top, the words above it not written yet) are set aside and added back.
    const size_t width = slice_width(bn);
    const bool given = toom63_applies(width, bn);
    bool bneg[3];
    word_t* bp = s;
    if (given) {
      toom63_points_of(bp, bneg, b, bn, s + toom63_points_words(bn));
      s += toom63_points_words(bn);
    }
    word_t* top = s;
    s += bn;
    for (size_t i = 0; i < an; i += width) {
      const size_t len = an - i < width ? an - i : width;
      if (i != 0) std::memcpy(top, r + i, bn * sizeof(word_t));
      if (len == width && given)
        mul_toom63_given(r + i, a + i, len, b, bn, bp, bneg, s);
      else if (len >= bn)
        mul_rec(r + i, a + i, len, b, bn, s);
      else
        mul_rec(r + i, b, bn, a + i, len, s);
      if (i != 0) add_1(r + i + bn, r + i + bn, len, add_n(r + i, r + i, top, bn));
    }
    return;
  }

  // a = a1*B^m + a0, b = b1*B^m + b0, with 1 <= bn-m <= an-m <= m.  The middle term
  // a0*b1 + a1*b0 = z0 + z2 - (a0 - a1)(b0 - b1) needs the differences only, which fit m words
  // where the sums a0 + a1 would carry.
  const size_t ahn = an - m, bhn = bn - m;
  mul_rec(r, a, m, b, m, s);                      // z0 in r[0 .. 2m)
  mul_rec(r + 2 * m, a + m, ahn, b + m, bhn, s);  // z2 in r[2m .. an+bn)

  word_t* da = s;
  word_t* db = s + m;
  word_t* t = s + 2 * m;  // 2m words
  // A square's differences are the same number, and their product is a square again.
  const bool neg = square ? (abs_diff(da, a, m, ahn), false)
                          : abs_diff(da, a, m, ahn) != abs_diff(db, b, m, bhn);
  mul_rec(t, da, m, square ? da : db, m, s + 4 * m);

  // With z0 = L0 + H0 B^m and z2 = L2 + H2 B^m (L2 is m words whole, as z2n >= m), the product
  // is L0 + (L0 + S) B^m + (S + H2) B^2m + H2 B^3m -/+ t B^m with S = H0 + L2: the one shared sum
  // saves a pass over 2m words on adding z0 + z2 whole.  H2 is in place at 3m already.
  const size_t z2n = an + bn - 2 * m;
  const size_t h2n = z2n - m;
  word_t* mid = r + m;
  word_t* top = r + 2 * m;
  const word_t cs = add_n(top, mid, top, m);  // S over L2
  const word_t c2 = cs + add_n(mid, top, r, m);
  const word_t ch = add_n(top, top, r + 3 * m, h2n);
  word_t c3 = cs + add_1(top + h2n, top + h2n, m - h2n, ch);
  // The carries into 2m (0..2) and 3m (-1..3) are applied modulo B^(an+bn), where the whole
  // product fits, so an intermediate wrap above its top cancels out.
  if (neg)
    c3 += add_n(mid, mid, t, 2 * m);
  else
    c3 -= sub_n(mid, mid, t, 2 * m);
  add_1(top, top, z2n, c2);
  if (c3 + 1 == 0)
    sub_1(r + 3 * m, r + 3 * m, h2n, 1);
  else
    add_1(r + 3 * m, r + 3 * m, h2n, c3);
}

}  // namespace

size_t mul_scratch_words(size_t an, size_t bn) {
  return an >= bn ? mul_rec_scratch(an, bn) : mul_rec_scratch(bn, an);
}

void mul_with_scratch(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn,
                      word_t* scratch) {
  if (an >= bn)
    mul_rec(r, a, an, b, bn, scratch);
  else
    mul_rec(r, b, bn, a, an, scratch);
}

size_t transform_from(size_t an, size_t bn, bool square) {
  if (ntt_double_applies(an, bn)) return square ? mul_tuning.ntt_double_sqr : mul_tuning.ntt_double;
  return square ? mul_tuning.ntt_sqr : mul_tuning.ntt;
}

size_t mul_transform(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  const bool square = a == b && an == bn;
  if (ntt_double_applies(an, bn))
    return mul_ntt_double(r, a, an, b, bn) ? 0 : ntt_double_storage_words(an, bn, square);
  return mul_ntt(r, a, an, b, bn) ? 0 : ntt_storage_words(an, bn, square);
}

size_t try_mul_scratch_words(const word_t* a, size_t an, const word_t* b, size_t bn) {
  const size_t shorter = an < bn ? an : bn;
  // Only the schoolbook method needs no scratch, and the transform takes storage of its own.
  if (shorter < kKaratsubaThreshold || shorter >= transform_from(an, bn, a == b && an == bn))
    return 0;
  return mul_scratch_words(an, bn);
}

size_t try_mul_on(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn,
                  word_t* scratch) {
  const bool square = a == b && an == bn;
  const size_t shorter = an < bn ? an : bn;
  if (shorter >= transform_from(an, bn, square)) return mul_transform(r, a, an, b, bn);
  // Short operands go straight to the kernel: the calls through mul_rec made a one-word square
  // take 1.9 times GMP's, 1.3 times without them (a wash from 16 words on).
  if (shorter < kKaratsubaThreshold)
    mul_schoolbook(r, a, an, b, bn);
  else
    mul_with_scratch(r, a, an, b, bn, scratch);
  return 0;
}

size_t try_mul(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  const size_t words = try_mul_scratch_words(a, an, b, bn);
  if (words == 0) return try_mul_on(r, a, an, b, bn, nullptr);
  WordBuffer scratch(words, WordBuffer::kTry);
  if (!scratch.ok()) return words;
  return try_mul_on(r, a, an, b, bn, scratch.data());
}

void mul(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  const size_t missing = try_mul(r, a, an, b, bn);
  if (missing != 0) out_of_working_storage(missing);
}

}  // namespace zuro
