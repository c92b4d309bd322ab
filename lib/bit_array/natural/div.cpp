// Division: by one word through a precomputed reciprocal, and long division of vectors,
// schoolbook and recursive (Burnikel-Ziegler), handing long divisors to newton.cpp.
#include <cstring>

#include "mul.h"

namespace zuro {

namespace {

Crossovers g_crossovers = kDefaultCrossovers;

// Transform length of an a by b product, the unit of the block choice's costs.
size_t product_length(size_t an, size_t bn) { return ntt_storage_words(an, bn, false) / 6; }

// Quotient words per block of the reciprocal division, which is also the length of the
// reciprocal (of the divisor's top words).  A block of m words costs an m by m product for its
// estimate and a dn by m one for its remainder; the reciprocal about three m by m.  Since the
// transform's time steps with its length (2^k or 3 2^k), the number of blocks per dn quotient
// words (1 to 4) is the one whose products have the least total length; ties go to more blocks,
// whose shorter reciprocal the lengths undercount.
size_t newton_block(size_t dn) {
  size_t parts = g_crossovers.div_block_parts;
  if (parts == 0) {
    size_t best = ~size_t{0};
    for (size_t b = 1; b <= 4; ++b) {
      const size_t m = (dn + b - 1) / b, mm = product_length(m, m);
      // A remainder whose product wraps around costs the wrap's length whatever m is.
      const size_t wrap = wrap_words(m, dn, dn + 2);
      const size_t rem = wrap ? ntt_wrap_transform_length(wrap) : product_length(dn, m);
      const size_t cost = b * (mm + rem) + 3 * mm;
      if (cost <= best) {
        best = cost;
        parts = b;
      }
    }
  }
  const size_t m = (dn + parts - 1) / parts;
  return m > kInverseBasecase ? m : kInverseBasecase + 1;
}

// Reciprocal division pays for its reciprocal only when the quotient has a whole block;
// shorter quotients go the recursive way.
bool use_newton(size_t un, size_t dn) {
  return dn >= g_crossovers.div_newton && dn > kInverseBasecase && un - dn + 1 >= newton_block(dn);
}

size_t newton_scratch(size_t dn) {
  const size_t m = newton_block(dn);
  // The first block may be shorter than m; a product's scratch never exceeds 6 times its longer
  // operand, which covers it.
  const size_t inv = inverse_scratch_words(m), div = (dn + m) + 6 * dn;
  return m + 1 + (inv > div ? inv : div);
}

}  // namespace

// The word loops here are one serial chain of about a dozen cycles per word, and their speed
// follows where the linker puts them: on the x86-64 Xeon of tuning.h, div_uint64 of 10^6 bits
// went from 0.87-0.94 of GMP's time to 1.05-1.19 when a change in another file moved them by 16
// bytes.  A 64-byte start fixes their place (0.89-1.01 there, the spread of the busy machine).
__attribute__((aligned(64))) word_t divrem_1_normalized(word_t* q, const word_t* a, size_t n,
                                                        word_t d, word_t v) {
  if (n == 0) return 0;
  word_t r = 0;
  size_t i = n;
  if (a[n - 1] < d) {  // the top quotient word is 0: skip one division
    r = a[n - 1];
    q[n - 1] = 0;
    --i;
  }
  while (i-- > 0) q[i] = div_2by1(r, a[i], d, v, &r);
  return r;
}

__attribute__((aligned(64))) word_t divrem_1(word_t* q, const word_t* a, size_t n, word_t d) {
  if (n == 0) return 0;
  const unsigned s = unsigned(__builtin_clzll(d));
  const word_t dn = d << s;
  const word_t v = reciprocal_word(dn);
  if (s == 0) return divrem_1_normalized(q, a, n, dn, v);
  // Divide a * 2^s by d * 2^s, feeding the shifted words as they are formed; the quotient is the
  // same and the remainder comes out scaled by 2^s.  a[i-1] is read before q[i-1] overwrites it.
  word_t r = a[n - 1] >> (64 - s);
  for (size_t i = n; i-- > 1;) {
    const word_t u = (a[i] << s) | (a[i - 1] >> (64 - s));
    q[i] = div_2by1(r, u, dn, v, &r);
  }
  q[0] = div_2by1(r, a[0] << s, dn, v, &r);
  return r >> s;
}

namespace {

// Reciprocal of the normalized two-word divisor (d1:d0) for div_3by2: floor((B^3 - 1) / (d1:d0))
// - B, from v = reciprocal_word(d1) (Moller and Granlund, Improved division by invariant
// integers, algorithm 6): the one-word reciprocal is never below it, and each of the two checks
// (the sum d1 v + d0, then the high word of v d0) pulls it down by at most 2.
word_t reciprocal_3by2(word_t d1, word_t d0, word_t v) {
  word_t p = d1 * v + d0;
  if (p < d0) {  // d1 v + d0 passed B: v is at least one too large
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  word_t t0;
  const word_t t1 = mul_wide(v, d0, &t0);
  p += t1;
  if (p < t1) {
    --v;
    if (p > d1 || (p == d1 && t0 >= d0)) --v;
  }
  return v;
}

// Divides (u2:u1:u0) by the normalized (d1:d0), given (u2:u1) < (d1:d0) and v =
// reciprocal_3by2(d1, d0) (the same paper, algorithm 5).  Returns the quotient (one word) and
// stores the remainder in (*r1:*r0).  The estimate q1 + 1 is at most one too large or too small;
// the first check selects, the second is rare.
inline word_t div_3by2(word_t u2, word_t u1, word_t u0, word_t d1, word_t d0, word_t v, word_t* r1,
                       word_t* r0) {
  using u128 = unsigned __int128;
  const u128 qq = u128(v) * u2 + ((u128(u2) << 64) | u1);
  word_t q1 = word_t(qq >> 64);
  const word_t q0 = word_t(qq);
  const u128 d = (u128(d1) << 64) | d0;
  // r = (u1 - q1 d1 : u0) - q1 d0 - d, mod B^2.
  u128 r = ((u128(u1 - q1 * d1) << 64) | u0) - u128(q1) * d0 - d;
  ++q1;
  const bool over = word_t(r >> 64) >= q0;
  q1 -= word_t(over);
  r += over ? d : 0;
  if (__builtin_expect(r >= d, 0)) {
    ++q1;
    r -= d;
  }
  *r1 = word_t(r >> 64);
  *r0 = word_t(r);
  return q1;
}

// Schoolbook division under divrem_normalized's contract.  Each quotient word is the 3/2
// division of the running remainder's top three words by the divisor's top two, at most one too
// large, which the borrow of the subtraction of the quotient word times the divisor's other
// words reveals.  The remainder's top two words come out of the 3/2 step itself and stay in
// registers into the next step, so submul_1 covers dn - 2 words.
void divrem_basecase(word_t* q, word_t* un, size_t n, const word_t* vn, size_t dn, word_t v) {
  const word_t d1 = vn[dn - 1], d0 = vn[dn - 2];
  const word_t v3 = reciprocal_3by2(d1, d0, v);
  word_t r1 = un[n], r0 = un[n - 1];  // the window's top two words
  for (size_t j = n - dn + 1; j-- > 0;) {
    word_t* u = un + j;  // the window u[0 .. dn] divided this step
    const word_t u0 = u[dn - 2];
    word_t qhat;
    if (__builtin_expect(r1 == d1 && r0 == d0, 0)) {
      // The window's top two words equal the divisor's (it is below B * vn): the quotient word
      // is B - 1 exactly, as the window is above (B - 1) vn.
      qhat = ~word_t{0};
      u[dn - 1] = r0;
      u[dn] = r1;
      submul_1(u, vn, dn, qhat);
      r1 = u[dn - 1];
      r0 = u[dn - 2];
    } else {
      qhat = div_3by2(r1, r0, u0, d1, d0, v3, &r1, &r0);
      const word_t borrow = submul_1(u, vn, dn - 2, qhat);
      const bool b0 = r0 < borrow;
      r0 -= borrow;
      const bool b1 = r1 < word_t(b0);
      r1 -= word_t(b0);
      if (__builtin_expect(b1, 0)) {
        // Rare: qhat was one too large; add the divisor back once (the carry out of the top
        // word cancels the borrow).
        --qhat;
        u[dn - 2] = r0;
        r1 += d1 + add_n(u, u, vn, dn - 1);
        r0 = u[dn - 2];
      }
    }
    q[j] = qhat;
  }
  un[dn - 1] = r1;
  un[dn - 2] = r0;
  // The window is now below vn, which fits dn words.
  std::memset(un + dn, 0, (n - dn + 1) * sizeof(word_t));
}

void divide_top(word_t* q, word_t* a, const word_t* d, size_t n, size_t k, word_t v, word_t* s);

// q[0..n) = a div d, a[0..n) = a mod d and a[n..2n) = 0, for a of 2n words whose top n words
// are below d; d normalized (n words), v the reciprocal of its top word.  Divides the high and
// then the low half of the quotient, each against the whole divisor.  s: 7n scratch words.
void divide_2n_by_n(word_t* q, word_t* a, const word_t* d, size_t n, word_t v, word_t* s) {
  if (n == 1) {
    word_t r;
    q[0] = div_2by1(a[1], a[0], d[0], v, &r);
    a[0] = r;
    a[1] = 0;
    return;
  }
  if (n < g_crossovers.div_recursive) {
    divrem_basecase(q, a, 2 * n - 1, d, n, v);
    return;
  }
  const size_t lo = n / 2, hi = n - lo;
  divide_top(q + lo, a + lo, d, n, hi, v, s);
  divide_top(q, a, d, n, lo, v, s);
}

// q[0..k) = a div d, a[0..n) = a mod d and a[n..n+k) = 0, for a of n + k words (k <= n) whose
// top n words are below d.  The quotient is first estimated from d's top k words alone; the
// estimate is at most 2 too large, which the subtraction of the estimate times d's low words
// reveals as a negative remainder.  s: 7n scratch words (the recursion's 7k, or the product's n
// words and its multiplication's 6n).
void divide_top(word_t* q, word_t* a, const word_t* d, size_t n, size_t k, word_t v, word_t* s) {
  if (k == n) {
    divide_2n_by_n(q, a, d, n, v, s);
    return;
  }
  const word_t* dh = d + (n - k);
  int64_t top = 0;  // the remainder's word at index n, signed while corrections run
  if (cmp_n(a + n, dh, k) == 0) {
    // The top k words of a equal dh: the estimate saturates to B^k - 1, and the remainder of
    // the top division is a[n-k..n) + dh, which may carry into word n.
    for (size_t i = 0; i < k; ++i) q[i] = ~word_t{0};
    top = int64_t(add_n(a + (n - k), a + (n - k), dh, k));
    std::memset(a + n, 0, k * sizeof(word_t));
  } else {
    divide_2n_by_n(q, a + (n - k), dh, k, v, s);
  }
  const size_t qn = normalized_size(q, k);
  if (qn) {
    word_t* p = s;
    mul_big(p, q, qn, d, n - k, s + n);  // qn + n - k <= n words
    std::memset(p + qn + (n - k), 0, (k - qn) * sizeof(word_t));
    top -= int64_t(sub_n(a, a, p, n));
  }
  while (top < 0) {
    sub_1(q, q, k, 1);
    top += int64_t(add_n(a, a, d, n));
  }
}

}  // namespace

Crossovers& crossovers() { return g_crossovers; }

size_t divrem_normalized_scratch_words(size_t dn) {
  if (dn < g_crossovers.div_recursive) return 0;
  const size_t rec = 7 * dn;
  if (dn < g_crossovers.div_newton) return rec;
  const size_t nw = newton_scratch(dn);
  return nw > rec ? nw : rec;
}

void divrem_normalized(word_t* q, word_t* u, size_t un, const word_t* d, size_t dn, word_t v,
                       word_t* scratch) {
  if (dn < g_crossovers.div_recursive) {
    divrem_basecase(q, u, un, d, dn, v);
    return;
  }
  // Quotient blocks from the top: the short one first, then whole blocks (of dn words, or of the
  // reciprocal's length).  Each block's remainder is the top of the next block's dividend, so
  // that stays below d.
  size_t j = un - dn + 1;
  const size_t first = j % dn;
  if (use_newton(un, dn)) {
    const size_t m = newton_block(dn);
    word_t* x = scratch;  // m + 1 words, kept over every block
    word_t* s = scratch + m + 1;
    inverse(x, d + (dn - m), m, s);
    divide_by_inverse_blocks(q, u, un, d, dn, x, m, s);
    return;
  }
  if (first != 0) {
    j -= first;
    divide_top(q + j, u + j, d, dn, first, v, scratch);
  }
  while (j > 0) {
    j -= dn;
    divide_2n_by_n(q + j, u + j, d, dn, v, scratch);
  }
}

size_t divide_by_inverse_blocks_scratch_words(size_t un, size_t dn, size_t m) {
  const size_t top = (un - dn + 1) % m, whole = divide_by_inverse_scratch_words(dn, m, m);
  const size_t first = top ? divide_by_inverse_scratch_words(dn, top, m) : 0;
  return whole > first ? whole : first;
}

void divide_by_inverse_blocks(word_t* q, word_t* u, size_t un, const word_t* d, size_t dn,
                              const word_t* x, size_t m, word_t* scratch) {
  size_t j = un - dn + 1;
  const size_t top = j % m;
  if (top != 0) {
    j -= top;
    divide_by_inverse(q + j, u + j, d, dn, top, x, m, scratch);
  }
  while (j > 0) {
    j -= m;
    divide_by_inverse(q + j, u + j, d, dn, m, x, m, scratch);
  }
}

size_t divrem_scratch_words(size_t an, size_t dn) {
  return dn == 1 ? 0 : an + 1 + dn + divrem_normalized_scratch_words(dn);
}

void divrem_with_scratch(word_t* q, word_t* r, const word_t* a, size_t an, const word_t* d,
                         size_t dn, word_t* scratch) {
  if (dn == 1) {
    r[0] = divrem_1(q, a, an, d[0]);
    return;
  }
  // Normalise so that the divisor's top bit is set; the quotient is unchanged and the
  // remainder comes out shifted by the same amount.
  const unsigned s = unsigned(__builtin_clzll(d[dn - 1]));
  word_t* un = scratch;
  word_t* vn = un + an + 1;
  if (s == 0) {
    std::memcpy(vn, d, dn * sizeof(word_t));
    std::memcpy(un, a, an * sizeof(word_t));
    un[an] = 0;
  } else {
    lshift(vn, d, dn, s);
    un[an] = lshift(un, a, an, s);
  }
  // When the shift spills nothing and the dividend's top word is below the divisor's, the top
  // quotient word is 0 (the top dn words are below vn): dividing one word less skips a whole
  // quotient step, 1/17 of the work of 2n by n at 16 words (GMP's tdiv_qr skips it the same way).
  size_t n = an;
  if (an > dn && un[an] == 0 && un[an - 1] < vn[dn - 1]) {
    q[an - dn] = 0;
    --n;
  }
  divrem_normalized(q, un, n, vn, dn, reciprocal_word(vn[dn - 1]), vn + dn);
  if (s == 0)
    std::memcpy(r, un, dn * sizeof(word_t));
  else
    rshift(r, un, dn, s);
}

void divrem(word_t* q, word_t* r, const word_t* a, size_t an, const word_t* d, size_t dn) {
  if (dn == 1) {
    r[0] = divrem_1(q, a, an, d[0]);
    return;
  }
  WordBuffer scratch(divrem_scratch_words(an, dn));
  divrem_with_scratch(q, r, a, an, d, dn, scratch.data());
}

}  // namespace zuro
