// The AVX-512 kernels of the transform in double-precision arithmetic (natural/ntt_double.cpp),
// eight residues to a vector.  Built on x86-64 only, reached through the AVX-512 levels' tables.
//
// A product x w mod p is exact in doubles: h = x w rounded and l = x w - h (by FMA) are the
// product's two halves, q = round(x w / p) comes from x (w / p) in parallel with h, and
// h - q p is an integer below 2^51 that FMA forms without rounding, so h - q p + l = x w - q p
// exactly.  The quotient's error is under 2^-52 |x w / p|, below a half for |x w / p| <= 2^51,
// so the remainder is within p of zero; it is not reduced further, and sums of two or three
// such values stay exact (below 2^53).  Rounding to an integer is one FMA with 1.5 2^52 (whose
// unit in the last place is 1) and one subtraction.
#if defined(__x86_64__)
#include <immintrin.h>

#include "kernels.h"

namespace zuro {
namespace {

// g++ 12 warns inside its own intrinsics headers here (their self-initialised "undefined"
// operands); the kernels use no uninitialised value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ZURO_FP512 __attribute__((target("avx512f,avx512dq")))

using V = __m512d;

struct Field {
  V p, pinv, magic;
};

ZURO_FP512 inline Field field(const NttDoubleField& f) {
  return {_mm512_set1_pd(f.p), _mm512_set1_pd(f.pinv), _mm512_set1_pd(0x1.8p52)};
}

ZURO_FP512 inline V ld(const double* p) { return _mm512_loadu_pd(p); }
ZURO_FP512 inline void st(double* p, V x) { _mm512_storeu_pd(p, x); }

// round(x y), for |x y| < 2^51.
ZURO_FP512 inline V round_product(V x, V y, const Field& f) {
  return _mm512_sub_pd(_mm512_fmadd_pd(x, y, f.magic), f.magic);
}
// x w mod p within p of zero, wp = w / p.
ZURO_FP512 inline V mulw(V x, V w, V wp, const Field& f) {
  const V h = _mm512_mul_pd(x, w);
  const V q = round_product(x, wp, f);
  const V l = _mm512_fmsub_pd(x, w, h);
  return _mm512_add_pd(_mm512_fnmadd_pd(q, f.p, h), l);
}
// a b mod p within p of zero, for |a b| <= 2^100.
ZURO_FP512 inline V mulv(V a, V b, const Field& f) {
  const V h = _mm512_mul_pd(a, b);
  const V q = round_product(h, f.pinv, f);
  const V l = _mm512_fmsub_pd(a, b, h);
  return _mm512_add_pd(_mm512_fnmadd_pd(q, f.p, h), l);
}
// x mod p within p / 2 (and a little) of zero, for |x| <= 2^52.
ZURO_FP512 inline V reduce(V x, const Field& f) {
  return _mm512_fnmadd_pd(round_product(x, f.pinv, f), f.p, x);
}

// A twiddle's quotient by p formed as w pinv: relatively within 2^-52 + 2^-106 of w / p (two
// roundings, pinv's and the product's), which for |x| <= 4p and |w| <= p / 2, so |x w / p| <= 2p
// < 2^51 - 2^39, still keeps the quotient's error under a half (above); the levels need no
// table of quotients.
ZURO_FP512 inline V over_p(V w, const Field& f) { return _mm512_mul_pd(w, f.pinv); }

// The transforms' inputs: the array itself, or (in the first pass of a forward transform) the
// operand's words, each word = hi 2^32 + lo with both halves exact in doubles and taken as
// hi c + lo mod p (c = 2^32 mod p): the product is within p / 2 (and a little, hi c / p being
// below 2^32), so the residue is within p.  Words from an up are zeros: the padding to the
// transform's length is never stored.
struct FromArray {
  const double* x;
  ZURO_FP512 V operator()(word_addr_t i) const { return ld(x + i); }
};

ZURO_FP512 inline V word_residues(__m512i v, V c, V cp, const Field& f) {
  const V hi = _mm512_cvtepu64_pd(_mm512_srli_epi64(v, 32));
  const V lo = _mm512_cvtepu64_pd(_mm512_and_si512(v, _mm512_set1_epi64(0xffffffff)));
  return _mm512_add_pd(mulw(hi, c, cp, f), lo);
}

struct FromWords {
  const word_t* a;
  word_addr_t an;
  V c, cp;
  Field f;
  ZURO_FP512 V operator()(word_addr_t i) const {
    if (i >= an) return _mm512_setzero_pd();
    if (an - i >= 8) return word_residues(_mm512_loadu_si512(a + i), c, cp, f);
    const __mmask8 mask = static_cast<__mmask8>((1u << (an - i)) - 1);
    return word_residues(_mm512_maskz_loadu_epi64(mask, a + i), c, cp, f);
  }
};

// The forward butterflies: sums reduced, differences through the twiddle.  The upper level's
// twiddles for x[j + q] are its ones for x[j] times the fourth root of unity i = w[h + q], so
// (a1 - a3) is turned by i and the pair shares the one twiddle w[h + j]: a product more per unit
// against a third less table read, which in the large blocks comes from memory.  Inputs within
// p, so a unit's first sums are within 2p and its second within 4p; a0 - a2 within 2p plus the
// turned difference within p is within 3p; all within what the twiddle products take.
template <class Source>
ZURO_FP512 inline void forward4_from(const Field& f, Source in, double* x, word_addr_t n,
                                     word_addr_t h, const double* w) {
  const word_addr_t q = h / 2;
  const V i4 = _mm512_set1_pd(w[h + q]), i4p = over_p(i4, f);
  for (word_addr_t b = 0; b < n; b += 2 * h) {
    double* x0 = x + b;
    double* x1 = x0 + q;
    double* x2 = x0 + h;
    double* x3 = x2 + q;
    for (word_addr_t j = 0; j < q; j += 8) {
      const V a0 = in(b + j), a1 = in(b + q + j), a2 = in(b + h + j), a3 = in(b + h + q + j);
      const V s0 = _mm512_add_pd(a0, a2), s1 = _mm512_add_pd(a1, a3);
      const V wq = ld(w + q + j), wqp = over_p(wq, f);
      st(x0 + j, reduce(_mm512_add_pd(s0, s1), f));
      st(x1 + j, mulw(_mm512_sub_pd(s0, s1), wq, wqp, f));
      const V t = _mm512_sub_pd(a0, a2), u = mulw(_mm512_sub_pd(a1, a3), i4, i4p, f);
      const V wh = ld(w + h + j), whp = over_p(wh, f);
      st(x2 + j, mulw(_mm512_add_pd(t, u), wh, whp, f));
      st(x3 + j, mulw(mulw(_mm512_sub_pd(t, u), wh, whp, f), wq, wqp, f));
    }
  }
}

ZURO_FP512 void forward4(const NttDoubleField& fd, double* x, word_addr_t n, word_addr_t h,
                         const double* w) {
  forward4_from(field(fd), FromArray{x}, x, n, h, w);
}

ZURO_FP512 void load_forward4(const NttDoubleField& fd, double* x, const word_t* a, word_addr_t an,
                              word_addr_t n, word_addr_t h, const double* w, double c, double cp) {
  const Field f = field(fd);
  forward4_from(f, FromWords{a, an, _mm512_set1_pd(c), _mm512_set1_pd(cp), f}, x, n, h, w);
}

ZURO_FP512 void forward2(const NttDoubleField& fd, double* x, word_addr_t n, word_addr_t h,
                         const double* w) {
  const Field f = field(fd);
  for (word_addr_t b = 0; b < n; b += 2 * h) {
    for (word_addr_t j = 0; j < h; j += 8) {
      const V a = ld(x + b + j), c = ld(x + b + h + j);
      st(x + b + j, reduce(_mm512_add_pd(a, c), f));
      const V wh = ld(w + h + j);
      st(x + b + h + j, mulw(_mm512_sub_pd(a, c), wh, over_p(wh, f), f));
    }
  }
}

// The inverse butterflies: the upper input through the twiddle (within p), the lower one
// reduced where it has grown (within p / 2), so the outputs stay within 1.6p.  As forward, the
// upper level's second twiddle is its first times i = w[h + q]: b3 (within 2.6p) is turned by i
// first, and both take w[h + j].
ZURO_FP512 void inverse4(const NttDoubleField& fd, double* x, word_addr_t n, word_addr_t h,
                         const double* w) {
  const Field f = field(fd);
  const word_addr_t q = h / 2;
  const V i4 = _mm512_set1_pd(w[h + q]), i4p = over_p(i4, f);
  for (word_addr_t b = 0; b < n; b += 2 * h) {
    double* x0 = x + b;
    double* x1 = x0 + q;
    double* x2 = x0 + h;
    double* x3 = x2 + q;
    for (word_addr_t j = 0; j < q; j += 8) {
      const V wq = ld(w + q + j), wqp = over_p(wq, f);
      const V a0 = ld(x0 + j), a2 = ld(x2 + j);
      const V t0 = mulw(ld(x1 + j), wq, wqp, f), t1 = mulw(ld(x3 + j), wq, wqp, f);
      const V b0 = reduce(_mm512_add_pd(a0, t0), f), b1 = reduce(_mm512_sub_pd(a0, t0), f);
      const V b2 = _mm512_add_pd(a2, t1), b3 = _mm512_sub_pd(a2, t1);
      const V wh = ld(w + h + j), whp = over_p(wh, f);
      const V u0 = mulw(b2, wh, whp, f);
      const V u1 = mulw(mulw(b3, i4, i4p, f), wh, whp, f);
      st(x0 + j, _mm512_add_pd(b0, u0));
      st(x2 + j, _mm512_sub_pd(b0, u0));
      st(x1 + j, _mm512_add_pd(b1, u1));
      st(x3 + j, _mm512_sub_pd(b1, u1));
    }
  }
}

ZURO_FP512 void inverse2(const NttDoubleField& fd, double* x, word_addr_t n, word_addr_t h,
                         const double* w) {
  const Field f = field(fd);
  for (word_addr_t b = 0; b < n; b += 2 * h) {
    for (word_addr_t j = 0; j < h; j += 8) {
      const V a = reduce(ld(x + b + j), f);
      const V wh = ld(w + h + j);
      const V t = mulw(ld(x + b + h + j), wh, over_p(wh, f), f);
      st(x + b + j, _mm512_add_pd(a, t));
      st(x + b + h + j, _mm512_sub_pd(a, t));
    }
  }
}

// The levels 4, 2 and 1 on sixteen values u, v at a time.  Each level's pairs are gathered into
// two vectors, first elements and second ones, by two-source permutes: level 4 takes A =
// (u0..u3, v0..v3) and B = (u4..u7, v4..v7); level 2 X = (u0 u1 v0 v1 u4 u5 v4 v5) and Y = (u2 u3
// v2 v3 u6 u7 v6 v7); level 1 P = (u0 v0 u4 v4 u2 v2 u6 v6) and Q = (u1 v1 u5 v5 u3 v3 u7 v7).
struct TailPlan {
  __m512i to_x, to_y, to_p, to_q, to_u, to_v;  // forward: A, B -> X, Y -> P, Q -> u, v
  __m512i back_x, back_y, back_a, back_b;      // inverse: u, v -> P, Q -> X, Y -> A, B
  V w4, w4p, w2, w2p, w1, w1p;                 // each lane's twiddle at the three levels
};

ZURO_FP512 inline TailPlan tail_plan(const double* w, const Field& f) {
  TailPlan t;
  t.to_x = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);
  t.to_y = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);
  t.to_p = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
  t.to_q = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
  t.to_u = _mm512_setr_epi64(0, 8, 4, 12, 2, 10, 6, 14);
  t.to_v = _mm512_setr_epi64(1, 9, 5, 13, 3, 11, 7, 15);
  t.back_x = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  t.back_y = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  t.back_a = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  t.back_b = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  t.w4 = _mm512_setr_pd(w[4], w[5], w[6], w[7], w[4], w[5], w[6], w[7]);
  t.w4p = over_p(t.w4, f);
  t.w2 = _mm512_setr_pd(w[2], w[3], w[2], w[3], w[2], w[3], w[2], w[3]);
  t.w2p = over_p(t.w2, f);
  t.w1 = _mm512_set1_pd(w[1]);
  t.w1p = over_p(t.w1, f);
  return t;
}

ZURO_FP512 inline void forward_pair(V& a, V& b, V w, V wp, const Field& f) {
  const V s = reduce(_mm512_add_pd(a, b), f);
  b = mulw(_mm512_sub_pd(a, b), w, wp, f);
  a = s;
}
ZURO_FP512 inline void inverse_pair(V& a, V& b, V w, V wp, const Field& f) {
  const V r = reduce(a, f), t = mulw(b, w, wp, f);
  a = _mm512_add_pd(r, t);
  b = _mm512_sub_pd(r, t);
}

ZURO_FP512 void forward_tail(const NttDoubleField& fd, double* x, word_addr_t n, const double* w) {
  const Field f = field(fd);
  const TailPlan t = tail_plan(w, f);
  for (word_addr_t i = 0; i < n; i += 16) {
    const V u = ld(x + i), v = ld(x + i + 8);
    V a = _mm512_shuffle_f64x2(u, v, 0x44), b = _mm512_shuffle_f64x2(u, v, 0xee);
    forward_pair(a, b, t.w4, t.w4p, f);
    V xx = _mm512_permutex2var_pd(a, t.to_x, b), yy = _mm512_permutex2var_pd(a, t.to_y, b);
    forward_pair(xx, yy, t.w2, t.w2p, f);
    V pp = _mm512_permutex2var_pd(xx, t.to_p, yy), qq = _mm512_permutex2var_pd(xx, t.to_q, yy);
    forward_pair(pp, qq, t.w1, t.w1p, f);
    st(x + i, _mm512_permutex2var_pd(pp, t.to_u, qq));
    st(x + i + 8, _mm512_permutex2var_pd(pp, t.to_v, qq));
  }
}

ZURO_FP512 void inverse_tail(const NttDoubleField& fd, double* x, const double* y, word_addr_t n,
                             const double* w) {
  const Field f = field(fd);
  const TailPlan t = tail_plan(w, f);
  for (word_addr_t i = 0; i < n; i += 16) {
    V u = ld(x + i), v = ld(x + i + 8);
    if (y != nullptr) {
      u = mulv(u, ld(y + i), f);
      v = mulv(v, ld(y + i + 8), f);
    }
    // u, v -> P, Q is the same gather as P, Q -> u, v.
    V pp = _mm512_permutex2var_pd(u, t.to_u, v), qq = _mm512_permutex2var_pd(u, t.to_v, v);
    inverse_pair(pp, qq, t.w1, t.w1p, f);
    V xx = _mm512_permutex2var_pd(pp, t.back_x, qq), yy = _mm512_permutex2var_pd(pp, t.back_y, qq);
    inverse_pair(xx, yy, t.w2, t.w2p, f);
    V a = _mm512_permutex2var_pd(xx, t.back_a, yy), b = _mm512_permutex2var_pd(xx, t.back_b, yy);
    inverse_pair(a, b, t.w4, t.w4p, f);
    st(x + i, _mm512_shuffle_f64x2(a, b, 0x44));
    st(x + i + 8, _mm512_shuffle_f64x2(a, b, 0xee));
  }
}

// The twists of block k of B points of a radix-r pass: x v^tj = (x v^t(j mod B)) v^(tkB), two
// products of which the second's factor is one per block; each product is within p out, as
// the single one with a table of v^tj would be.
template <int kRadix>
struct Twists {
  V c[kRadix - 1], cp[kRadix - 1];
  const NttDoubleTwist* t;
  ZURO_FP512 Twists(const NttDoubleTwist& tw, word_addr_t m, word_addr_t k) : t(&tw) {
    const word_addr_t blocks = m / tw.block;
    for (int s = 0; s < kRadix - 1; ++s) {
      c[s] = _mm512_set1_pd(tw.coarse[s * blocks + k]);
      cp[s] = _mm512_set1_pd(tw.coarse_p[s * blocks + k]);
    }
  }
  // x v^sj (times the fine tables' factor) for j = kB + i, 1 <= s < kRadix.
  ZURO_FP512 V by(int s, V x, word_addr_t i, const Field& f) const {
    const word_addr_t j = (s - 1) * t->block + i;
    return mulw(mulw(x, ld(t->fine + j), ld(t->fine_p + j), f), c[s - 1], cp[s - 1], f);
  }
};

// The three-point transform (1, 1, 1; 1, z, z^2; 1, z^2, z) with z^2 = -1 - z: the second and
// third outputs are a - c + z (b - c) and a - b - z (b - c), one product.
template <class Source>
ZURO_FP512 inline void forward_radix3_from(const Field& f, Source in, double* x, word_addr_t m,
                                           const NttDoubleTwist& t) {
  const V z = _mm512_set1_pd(t.zeta), zq = _mm512_set1_pd(t.zp);
  for (word_addr_t j0 = 0, k = 0; j0 < m; j0 += t.block, ++k) {
    const Twists<3> tw(t, m, k);
    for (word_addr_t i = 0; i < t.block; i += 8) {
      const word_addr_t j = j0 + i;
      const V a = in(j), b = in(m + j), c = in(2 * m + j);
      const V u = mulw(_mm512_sub_pd(b, c), z, zq, f);
      st(x + j, reduce(_mm512_add_pd(_mm512_add_pd(a, b), c), f));
      st(x + m + j, tw.by(1, _mm512_add_pd(_mm512_sub_pd(a, c), u), i, f));
      st(x + 2 * m + j, tw.by(2, _mm512_sub_pd(_mm512_sub_pd(a, b), u), i, f));
    }
  }
}

ZURO_FP512 void load_forward_radix3(const NttDoubleField& fd, double* x, const word_t* a,
                                    word_addr_t an, word_addr_t m, const NttDoubleTwist& t,
                                    double c, double cp) {
  const Field f = field(fd);
  forward_radix3_from(f, FromWords{a, an, _mm512_set1_pd(c), _mm512_set1_pd(cp), f}, x, m, t);
}

ZURO_FP512 void inverse_radix3(const NttDoubleField& fd, double* x, word_addr_t m,
                               const NttDoubleTwist& t) {
  const Field f = field(fd);
  const V z = _mm512_set1_pd(t.zeta), zq = _mm512_set1_pd(t.zp);
  for (word_addr_t j0 = 0, k = 0; j0 < m; j0 += t.block, ++k) {
    const Twists<3> tw(t, m, k);
    for (word_addr_t i = 0; i < t.block; i += 8) {
      const word_addr_t j = j0 + i;
      const V a = reduce(ld(x + j), f);
      const V b = tw.by(1, ld(x + m + j), i, f);
      const V c = tw.by(2, ld(x + 2 * m + j), i, f);
      const V u = mulw(_mm512_sub_pd(b, c), z, zq, f);
      st(x + j, _mm512_add_pd(_mm512_add_pd(a, b), c));
      st(x + m + j, _mm512_add_pd(_mm512_sub_pd(a, c), u));
      st(x + 2 * m + j, _mm512_sub_pd(_mm512_sub_pd(a, b), u));
    }
  }
}

// The five-point transform by z, a primitive fifth root of unity, with c = z + z^4 (and
// z^2 + z^3 = -1 - c), s = z - z^4, s' = z^2 - z^3.  For t1 = x1 + x4, t2 = x2 + x3,
// t3 = x1 - x4, t4 = x2 - x3 the outputs are X0 = x0 + t1 + t2 and, twice over,
//   2 X1 = 2 x0 + R + Q,  2 X4 = 2 x0 + R - Q,  2 X2 = 2 x0 + R' + Q',  2 X3 = 2 x0 + R' - Q'
// with P = c (t1 - t2), R = P - t2, R' = -P - t1 and Q = s t3 + s' t4 = s' (t3 + t4) + (s - s')
// t3, Q' = s' t3 - s t4 = s' (t3 + t4) - (s + s') t4: four products.  The halves go into the
// twists (the fine tables hold v^ti / 2): forward, X_t v^tj is (2 X_t) (v^tj / 2); inverse, on
// y_t = x_t v^tj / 2 the five-point transform of x0, 2 y1 .. 2 y4 has the outputs above, with
// y in place of x, taken whole (X0 = x0 + 2 (t1 + t2)).
struct Five {
  V c, cp, s2, s2p, d, dp, e, ep;  // c, s', s - s', s + s' with their quotients
  ZURO_FP512 explicit Five(const NttDoubleTwist& t)
      : c(_mm512_set1_pd(t.five[0])),
        cp(_mm512_set1_pd(t.five_p[0])),
        s2(_mm512_set1_pd(t.five[1])),
        s2p(_mm512_set1_pd(t.five_p[1])),
        d(_mm512_set1_pd(t.five[2])),
        dp(_mm512_set1_pd(t.five_p[2])),
        e(_mm512_set1_pd(t.five[3])),
        ep(_mm512_set1_pd(t.five_p[3])) {}
  // P, Q and Q' from x1 .. x4 within 2p each: |t| <= 4p into the products, P within p, Q and
  // Q' within 2p.
  ZURO_FP512 void products(V t1, V t2, V t3, V t4, V& p, V& q, V& q2, const Field& f) const {
    p = mulw(_mm512_sub_pd(t1, t2), c, cp, f);
    const V u = mulw(_mm512_add_pd(t3, t4), s2, s2p, f);
    q = _mm512_add_pd(u, mulw(t3, d, dp, f));
    q2 = _mm512_sub_pd(u, mulw(t4, e, ep, f));
  }
};

// Inputs within p: 2 x0 + R and 2 x0 + R' are within 5p, reduced, so that the twists take
// 2.5p.
template <class Source>
ZURO_FP512 inline void forward_radix5_from(const Field& f, Source in, double* x, word_addr_t m,
                                           const NttDoubleTwist& t) {
  const Five five(t);
  for (word_addr_t j0 = 0, k = 0; j0 < m; j0 += t.block, ++k) {
    const Twists<5> tw(t, m, k);
    for (word_addr_t i = 0; i < t.block; i += 8) {
      const word_addr_t j = j0 + i;
      const V x0 = in(j), x1 = in(m + j), x2 = in(2 * m + j), x3 = in(3 * m + j);
      const V x4 = in(4 * m + j);
      const V t1 = _mm512_add_pd(x1, x4), t2 = _mm512_add_pd(x2, x3);
      const V t3 = _mm512_sub_pd(x1, x4), t4 = _mm512_sub_pd(x2, x3);
      V p, q, q2;
      five.products(t1, t2, t3, t4, p, q, q2, f);
      const V x00 = _mm512_add_pd(x0, x0);
      const V r = reduce(_mm512_add_pd(x00, _mm512_sub_pd(p, t2)), f);
      const V r2 = reduce(_mm512_sub_pd(x00, _mm512_add_pd(p, t1)), f);
      st(x + j, reduce(_mm512_add_pd(x0, _mm512_add_pd(t1, t2)), f));
      st(x + m + j, tw.by(1, _mm512_add_pd(r, q), i, f));
      st(x + 2 * m + j, tw.by(2, _mm512_add_pd(r2, q2), i, f));
      st(x + 3 * m + j, tw.by(3, _mm512_sub_pd(r2, q2), i, f));
      st(x + 4 * m + j, tw.by(4, _mm512_sub_pd(r, q), i, f));
    }
  }
}

ZURO_FP512 void load_forward_radix5(const NttDoubleField& fd, double* x, const word_t* a,
                                    word_addr_t an, word_addr_t m, const NttDoubleTwist& t,
                                    double c, double cp) {
  const Field f = field(fd);
  forward_radix5_from(f, FromWords{a, an, _mm512_set1_pd(c), _mm512_set1_pd(cp), f}, x, m, t);
}

// x0 within 1.6p and the twisted y within p: x0 + R and x0 + R' (within 4.6p) and t1 + t2
// (4p) reduced, so that the outputs are within 2.5p and X0 within 2.6p.
ZURO_FP512 void inverse_radix5(const NttDoubleField& fd, double* x, word_addr_t m,
                               const NttDoubleTwist& t) {
  const Field f = field(fd);
  const Five five(t);
  for (word_addr_t j0 = 0, k = 0; j0 < m; j0 += t.block, ++k) {
    const Twists<5> tw(t, m, k);
    for (word_addr_t i = 0; i < t.block; i += 8) {
      const word_addr_t j = j0 + i;
      const V x0 = ld(x + j);
      const V y1 = tw.by(1, ld(x + m + j), i, f), y2 = tw.by(2, ld(x + 2 * m + j), i, f);
      const V y3 = tw.by(3, ld(x + 3 * m + j), i, f), y4 = tw.by(4, ld(x + 4 * m + j), i, f);
      const V t1 = _mm512_add_pd(y1, y4), t2 = _mm512_add_pd(y2, y3);
      const V t3 = _mm512_sub_pd(y1, y4), t4 = _mm512_sub_pd(y2, y3);
      V p, q, q2;
      five.products(t1, t2, t3, t4, p, q, q2, f);
      const V r = reduce(_mm512_add_pd(x0, _mm512_sub_pd(p, t2)), f);
      const V r2 = reduce(_mm512_sub_pd(x0, _mm512_add_pd(p, t1)), f);
      const V u = reduce(_mm512_add_pd(t1, t2), f);
      st(x + j, _mm512_add_pd(x0, _mm512_add_pd(u, u)));
      st(x + m + j, _mm512_add_pd(r, q));
      st(x + 2 * m + j, _mm512_add_pd(r2, q2));
      st(x + 3 * m + j, _mm512_sub_pd(r2, q2));
      st(x + 4 * m + j, _mm512_sub_pd(r, q));
    }
  }
}

ZURO_FP512 void load(const NttDoubleField& fd, double* x, const word_t* a, word_addr_t n, double c,
                     double cp) {
  const Field f = field(fd);
  const FromWords in{a, n, _mm512_set1_pd(c), _mm512_set1_pd(cp), f};
  for (word_addr_t i = 0; i < n; i += 8) st(x + i, in(i));
}

ZURO_FP512 void powers(const NttDoubleField& fd, double* w, double* wp, word_addr_t n, double s,
                       double sp) {
  const Field f = field(fd);
  const V sv = _mm512_set1_pd(s), spv = _mm512_set1_pd(sp);
  for (word_addr_t j = 32; j < n; j += 8) st(w + j, reduce(mulw(ld(w + j - 32), sv, spv, f), f));
  if (wp == nullptr) return;
  for (word_addr_t j = 0; j < n; j += 8) st(wp + j, _mm512_div_pd(ld(w + j), f.p));
}

// x mod p in [0, p) for |x| <= 2^52: within p / 2 of zero, then p added to the negative.
ZURO_FP512 inline V canonical(V x, const Field& f) {
  const V r = reduce(x, f);
  return _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ), r, f.p);
}

ZURO_FP512 void crt_digits(const NttDoubleField* fd, const double* k, const double* kp,
                           const double* r0, const double* r1, const double* r2, word_addr_t n,
                           word_t* x0, word_t* x1, word_t* x2) {
  const Field f0 = field(fd[0]), f1 = field(fd[1]), f2 = field(fd[2]);
  V kv[6], kpv[6];
  for (int i = 0; i < 6; ++i) {
    kv[i] = _mm512_set1_pd(k[i]);
    kpv[i] = _mm512_set1_pd(kp[i]);
  }
  const __m512i lanes = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  for (word_addr_t i = 0; i < n; i += 8) {
    // Coefficients i .. i + count - 1 sit at r[-i - count + 1 .. -i], reversed; the last block
    // reads only its count values, and the lanes from count up are not stored.
    const word_addr_t count = n - i < 8 ? n - i : 8;
    const __mmask8 mask = static_cast<__mmask8>(0xff >> (8 - count));
    const __m512i reverse = _mm512_and_si512(
        _mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(count - 1)), lanes),
        _mm512_set1_epi64(7));
    const word_addr_t back = i + count - 1;
    const V a0 = _mm512_permutexvar_pd(reverse, _mm512_maskz_loadu_pd(mask, r0 - back));
    const V a1 = _mm512_permutexvar_pd(reverse, _mm512_maskz_loadu_pd(mask, r1 - back));
    const V a2 = _mm512_permutexvar_pd(reverse, _mm512_maskz_loadu_pd(mask, r2 - back));
    const V d0 = canonical(mulw(a0, kv[0], kpv[0], f0), f0);
    const V d1 =
        canonical(_mm512_sub_pd(mulw(a1, kv[1], kpv[1], f1), mulw(d0, kv[2], kpv[2], f1)), f1);
    const V d2 = canonical(
        _mm512_sub_pd(_mm512_sub_pd(mulw(a2, kv[3], kpv[3], f2), mulw(d0, kv[4], kpv[4], f2)),
                      mulw(d1, kv[5], kpv[5], f2)),
        f2);
    _mm512_mask_storeu_epi64(x0 + i, mask, _mm512_cvtpd_epu64(d0));
    _mm512_mask_storeu_epi64(x1 + i, mask, _mm512_cvtpd_epu64(d1));
    _mm512_mask_storeu_epi64(x2 + i, mask, _mm512_cvtpd_epu64(d2));
  }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

extern const NttDoubleKernels kNttDoubleAvx512 = {
    forward4,
    forward2,
    forward_tail,
    inverse4,
    inverse2,
    inverse_tail,
    inverse_radix3,
    inverse_radix5,
    load,
    powers,
    crt_digits,
    load_forward4,
    load_forward_radix3,
    load_forward_radix5,
};

}  // namespace zuro

#endif  // defined(__x86_64__)
