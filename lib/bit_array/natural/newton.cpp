// Division through a reciprocal: Newton's iteration for the reciprocal of a long divisor, and
// blocks of quotient words by one multiplication with it.  Every product goes through the
// multiplication of mul.cpp, so this form costs a few multiplications at any size, where the
// recursive (Burnikel-Ziegler) form costs a multiplication times the recursion depth once the
// multiplication is quasi-linear.
#include <cstring>

#include "mul.h"
#include "natural.h"

namespace zuro {

namespace {

// Whether the transform beats mul_with_scratch on an a by b product, an >= bn.  The transform's
// time follows its length L (2^k or 3 2^k), Toom's slices take about (an / bn) bn^1.5; with n0 =
// crossovers().product_ntt the balanced size at which a transform of length 2 n0 breaks even,
// it wins when an sqrt(bn / n0) > L / 2.
bool transform_pays(size_t an, size_t bn) {
  const size_t n0 = crossovers().product_ntt;
  if (bn < kKaratsubaThreshold || an + bn < n0) return false;
  using u128 = unsigned __int128;
  const u128 len = ntt_storage_words(an, bn, false) / 6;
  return u128(4) * an * an * bn > len * len * n0;
}

}  // namespace

// The wrap-around length for a product of an by bn words (either order) whose value is known
// within B^(w - 1) (w words hold it as a signed number, one word to spare), or 0 when the full
// product is as cheap.  The wrap is taken when its transform is shorter than the full product's
// and the full product would not go through Toom instead (mul_big's rule: a shorter operand past
// mul()'s crossover, or Toom's estimate of transform_pays longer than the wrap's length).
size_t wrap_words(size_t an, size_t bn, size_t w) {
  if (an < bn) return wrap_words(bn, an, w);
  const size_t n0 = crossovers().product_ntt;
  if (bn < kKaratsubaThreshold || an + bn < n0 || crossovers().div_wrap == 0) return 0;
  // The wrap is the integer transform, which takes about twice the double-precision one's time
  // per point (x86-64 Xeon of tuning.h, core 10: 1563 by 781 words mod B^1584 - 1 349 us, the
  // full 1563 by 1563 product through the double transform 350 us); the wrap's length is never
  // below half the full product's, so it cannot win where the full product has that transform
  // (div_wrap 2, for the tests, wraps there all the same).
  if (crossovers().div_wrap < 2 && ntt_double_applies(an, bn)) return 0;
  const size_t words = ntt_wrap_length(w + 1);
  if (words > an + bn) return 0;
  using u128 = unsigned __int128;
  const u128 wrap = ntt_wrap_transform_length(words), full = ntt_storage_words(an, bn, false) / 6;
  if (wrap >= full) return 0;
  return bn >= transform_from(an, bn, false) || u128(4) * an * an * bn > wrap * wrap * n0 ? words
                                                                                          : 0;
}

namespace {

// p[0 .. w) = V mod B^w, two's complement, from p[0 .. L) = t, V = t mod (B^L - 1), for
// |V| < B^(L-1) and w < L: t's top word is 0 when V >= 0 and all ones when V < 0 (t = B^L - 1 +
// V, also the form of V = 0 that is all ones), which is then V + 1 mod B^w.
void wrap_to_signed(word_t* p, size_t words, size_t w) {
  if (p[words - 1] != 0) add_1(p, p, w, 1);
}

}  // namespace

void mul_big(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* scratch) {
  // The division's products are often unbalanced (n by n / 2 in a Newton step, a quotient block
  // by the divisor), and there the transform wins from a shorter operand well below mul()'s
  // balanced crossover.  Without the transform's storage the product still fits the caller's
  // scratch, only slower: the division and the conversions never stop halfway through for memory.
  if ((an < bn ? an : bn) >= transform_from(an, bn, false)) {
    if (try_mul(r, a, an, b, bn) == 0) return;
  } else if ((an >= bn ? transform_pays(an, bn) : transform_pays(bn, an)) &&
             mul_transform(r, a, an, b, bn) == 0) {
    return;
  }
  mul_with_scratch(r, a, an, b, bn, scratch);
}

namespace {

// Top part of the reciprocal's split: the high h words of an n-word divisor, with n - h <= h.
size_t high_part(size_t n) { return n - (n - 1) / 2; }

// Scratch words for inverse_rec(n), following its structure.
size_t inverse_scratch(size_t n) {
  if (n <= kInverseBasecase) return 3 * n + 1 + divrem_scratch_words(2 * n, n);
  const size_t h = high_part(n);
  // T = A X_h (n + h + 1 words), then U = T_m X_h ((h + 1) + (h + 1) words), each with the
  // multiplication's scratch; T_m lives inside T.
  const size_t m1 = mul_scratch_words(n, h + 1), m2 = mul_scratch_words(h + 1, h + 1);
  const size_t step = (n + h + 1) + (2 * h + 2) + (m1 > m2 ? m1 : m2);
  const size_t inner = inverse_scratch(h);
  return step > inner ? step : inner;
}

// x[0 .. n] = X with A X < B^(2n) <= A (X + 2), for the normalized n-word A (B = 2^64); X lies in
// [B^n, 2 B^n), so x[n] is 1.  This is Newton's iteration on the top half (Brent and Zimmermann,
// Modern Computer Arithmetic, algorithm ApproximateReciprocal): one step from h to n words costs
// a product of n by h words and one of h by h.
void inverse_rec(word_t* x, const word_t* a, size_t n, word_t* s) {
  if (n <= kInverseBasecase) {
    // floor((B^(2n) - 1) / A), exactly: the dividend is 2n words of ones, one word above.
    word_t* u = s;
    for (size_t i = 0; i < 2 * n; ++i) u[i] = ~word_t{0};
    u[2 * n] = 0;
    word_t* r = u + 2 * n + 1;  // n words, then the division's scratch
    // The quotient has n + 1 words; its top word is 1 because B^n <= X < 2 B^n.
    divrem_with_scratch(x, r, u, 2 * n, a, n, r + n);
    return;
  }
  const size_t h = high_part(n), l = n - h;
  // X_h, the reciprocal of the top h words, in x[l .. n] (h + 1 words).
  word_t* xh = x + l;
  inverse_rec(xh, a + l, h, s);

  // T = A X_h, n + h + 1 words.  A X_h < B^(n+h) (1 + small): pull X_h down until T fits n + h.
  word_t* t = s;
  const size_t tn = n + h + 1;
  word_t* ms = s + tn + 2 * h + 2;
  // A X_h - B^(n+h) lies in (-2 A, 2 B^n) (A_h X_h < B^(2h) and A's low l words times X_h add
  // below 2 B^n), so n + 2 words hold it as a signed number and a wrap-around product of the
  // next length past them finds it from T mod (B^L - 1), where B^(n+h) is B^(n+h-L).
  const size_t words = wrap_words(n, h + 1, n + 2);
  if (words != 0 && words <= n + h && mulmod_ntt(t, words, a, n, xh, h + 1)) {
    const size_t e = n + h - words;
    if (sub_1(t + e, t + e, words - e, 1)) sub_1(t, t, words, 1);
    wrap_to_signed(t, words, n + 2);
    // E = A X_h - B^(n+h) in t[0 .. n + 2): pull X_h down until E < 0, then T = -E.
    while (int64_t(t[n + 1]) >= 0) {
      sub_1(xh, xh, h + 1, 1);
      if (sub_n(t, t, a, n)) sub_1(t + n, t + n, 2, 1);
    }
    for (size_t i = 0; i < n + 2; ++i) t[i] = ~t[i];
    add_1(t, t, n + 2, 1);
  } else {
    mul_big(t, a, n, xh, h + 1, ms);
    while (t[n + h] != 0) {
      sub_1(xh, xh, h + 1, 1);
      t[n + h] -= sub_n(t, t, a, n) ? sub_1(t + n, t + n, h, 1) : 0;
    }
    // T = B^(n+h) - T, the two's complement over n + h words.  A_h X_h >= B^(2h) - 2 A_h makes
    // it at most 2 A < 2 B^n, so it fits n + 1 words and the words above are zero.
    for (size_t i = 0; i < n + h; ++i) t[i] = ~t[i];
    add_1(t, t, n + h, 1);
  }
  // U = T_m X_h with T_m = floor(T / B^l), h + 1 words.
  word_t* u = t + tn;
  mul_big(u, t + l, h + 1, xh, h + 1, ms);
  // X = X_h B^l + floor(U / B^(2h - l)).  U < 4 B^(2h), so the added part is l words and a
  // word 2h of at most 3, which carries into X_h.
  const size_t shift = 2 * h - l;
  std::memcpy(x, u + shift, l * sizeof(word_t));
  if (u[2 * h]) add_1(xh, xh, h + 1, u[2 * h]);
}

}  // namespace

size_t inverse_scratch_words(size_t n) { return inverse_scratch(n); }

void inverse(word_t* x, const word_t* a, size_t n, word_t* scratch) {
  inverse_rec(x, a, n, scratch);
}

size_t divide_by_inverse_scratch_words(size_t n, size_t k, size_t m) {
  // Y I (k + m words), then q D (k + n words) in the same place, and the multiplications' scratch.
  const size_t yi = mul_scratch_words(k, m), qd = mul_scratch_words(k, n);
  return (n + k) + (yi > qd ? yi : qd);
}

void divide_by_inverse(word_t* q, word_t* u, const word_t* d, size_t n, size_t k, const word_t* x,
                       size_t m, word_t* s) {
  // With Y = floor(U / B^n) (k words) and X = B^m + I the reciprocal of d's top m words Dm,
  // q' = floor(Y X / B^m) = Y + floor(Y I / B^m) lies in [Q - 4, Q + 2] for the quotient Q: the
  // reciprocal's error and the words of U below Y cost it at most 4 + 1 units, d's words below Dm
  // add at most 2 (Q < B^k <= B^m and Dm >= B^m / 2 bound both).
  const word_t* y = u + n;
  word_t* p = s;
  word_t* ms = s + (n + k);
  const size_t yn = normalized_size(y, k);
  if (yn == 0) {
    std::memset(q, 0, k * sizeof(word_t));
  } else {
    mul_big(p, y, yn, x, m, ms);
    std::memset(p + yn + m, 0, (k - yn) * sizeof(word_t));
    // q' < 2 B^k; it spills out of k words only when Q >= B^k - 2, and B^k - 1 is then within
    // one of Q.
    if (add_n(q, p + m, y, k))
      for (size_t i = 0; i < k; ++i) q[i] = ~word_t{0};
  }
  // R = U - q' D lies in [-2 D, 5 D), so its low n + 1 words hold it, word n read as signed.
  const size_t qn = normalized_size(q, k);
  word_t top = u[n];
  // A wrap-around product finds R from U - q' D mod (B^L - 1), L >= n + 3 (R fits n + 1 words
  // signed, with a word to spare): U folds onto its low L words, B^L being 1.
  const size_t words = qn ? wrap_words(qn, n, n + 2) : 0;
  if (words != 0 && words <= n + qn && mulmod_ntt(p, words, q, qn, d, n)) {
    if (sub_n(p, u, p, words)) sub_1(p, p, words, 1);
    const size_t hi = n + k - words;  // < words
    if (add_1(p + hi, p + hi, words - hi, add_n(p, p, u + words, hi))) add_1(p, p, words, 1);
    wrap_to_signed(p, words, n + 1);
    std::memcpy(u, p, n * sizeof(word_t));
    top = p[n];
  } else if (qn) {
    mul_big(p, q, qn, d, n, ms);  // qn + n > n words
    const word_t borrow = sub_n(u, u, p, n);
    top = top - p[n] - borrow;
  }
  while (int64_t(top) < 0) {
    sub_1(q, q, k, 1);
    top += add_n(u, u, d, n);
  }
  while (top != 0 || cmp_n(u, d, n) >= 0) {
    top -= sub_n(u, u, d, n);
    add_1(q, q, k, 1);
  }
  std::memset(u + n, 0, k * sizeof(word_t));
}

}  // namespace zuro
