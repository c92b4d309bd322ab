// Kernels on natural numbers held as little-endian vectors of 64-bit words (word 0 least
// significant).  They know nothing of bit_array_t: lengths are word counts, and every output
// buffer is the caller's.  Used by the multiplication, the division and the decimal text.
//
// Common rules, unless a function says otherwise:
//   - n, an, bn are word counts; a count of 0 is allowed where the result is then trivial.
//   - An output may be the same pointer as an input of the same length ("in place"), never a
//     partial overlap.  Products never share storage with their inputs.
//   - Nothing here allocates except mul() and divrem(), which take their scratch from a
//     WordBuffer; every other entry point works in caller scratch, whose size in words a
//     *_scratch_words() function tells.
//   - This is the library's one layer of carry chains: every family that adds or subtracts word
//     vectors calls add_n / sub_n (or their carry-in forms) and add_1 / sub_1 from here.
#ifndef ZURO_BIT_ARRAY_NATURAL_H
#define ZURO_BIT_ARRAY_NATURAL_H

#include <cstddef>
#include <cstdint>

#include "../kernels/kernels.h"
#include "tuning.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zuro {

// ---- single-word helpers ---------------------------------------------------------------------

// Full 64x64 -> 128-bit product: returns the high word, *lo gets the low word.
inline word_t mul_wide(word_t a, word_t b, word_t* lo) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  *lo = static_cast<word_t>(p);
  return static_cast<word_t>(p >> 64);
}

// floor((2^19 - 3 2^8) / d9) for the top nine bits d9 = 256 + i of a normalized word: the 11-bit
// start of reciprocal_word's Newton steps.
struct ReciprocalTable {
  unsigned short v[256];
};
constexpr ReciprocalTable make_reciprocal_table() {
  ReciprocalTable t{};
  for (unsigned i = 0; i < 256; ++i)
    t.v[i] = static_cast<unsigned short>(((1u << 19) - 3 * (1u << 8)) / (256 + i));
  return t;
}
inline constexpr ReciprocalTable kReciprocalTable = make_reciprocal_table();

// Reciprocal of a normalized divisor d (top bit set): floor((2^128 - 1) / d) - 2^64.  A constant
// expression, so fixed divisors get theirs at compile time.
constexpr word_t reciprocal_word(word_t d) {
  using u128 = unsigned __int128;
  if (__builtin_is_constant_evaluated()) {
    // (2^128 - 1) - 2^64 * d = (~d : ~0); its quotient by d fits a word because ~d < d.
    return static_cast<word_t>(((static_cast<u128>(~d) << 64) | ~word_t{0}) / d);
  }
  // At run time the 128-bit division is a library call of tens of cycles, a few percent of a
  // 16-word division; Moller and Granlund's algorithm 3 (Improved division by invariant
  // integers) gets the same word from the table by three Newton steps of 11, 21 and 32 bits and
  // a final one whose error the last product corrects, in word arithmetic.
  const word_t d0 = d & 1, d9 = d >> 55, d40 = (d >> 24) + 1, d63 = (d >> 1) + d0;
  const word_t v0 = kReciprocalTable.v[d9 - 256];
  const word_t v1 = (v0 << 11) - ((v0 * v0 * d40) >> 40) - 1;
  const word_t v2 = (v1 << 13) + ((v1 * ((word_t{1} << 60) - v1 * d40)) >> 47);
  const word_t e = ((v2 >> 1) & (0 - d0)) - v2 * d63;
  const word_t v3 = (v2 << 31) + (static_cast<word_t>((static_cast<u128>(v2) * e) >> 64) >> 1);
  return v3 - (static_cast<word_t>((static_cast<u128>(v3) * d + d) >> 64) + d);
}

// One step of a carry (borrow) chain: returns a + b + c (a - b - c) and sets c to the carry
// (borrow) out; c is 0 or 1.
using carry_t = unsigned char;
inline word_t add_carry(word_t a, word_t b, carry_t& c) {
#if defined(__x86_64__)
  unsigned long long r;
  c = _addcarry_u64(c, a, b, &r);
  return r;
#else
  const unsigned __int128 s = static_cast<unsigned __int128>(a) + b + c;
  c = carry_t(s >> 64);
  return word_t(s);
#endif
}
inline word_t sub_borrow(word_t a, word_t b, carry_t& c) {
#if defined(__x86_64__)
  unsigned long long r;
  c = _subborrow_u64(c, a, b, &r);
  return r;
#else
  const word_t d = a - b - c;
  c = carry_t((a < b) | ((a == b) & c));
  return d;
#endif
}

// Divides the two-word number (u1:u0) by the normalized d, given u1 < d and v =
// reciprocal_word(d).  Returns the quotient (which fits one word) and stores the remainder.
// Two multiplications and no hardware division.
inline word_t div_2by1(word_t u1, word_t u0, word_t d, word_t v, word_t* rem) {
  const unsigned __int128 p =
      static_cast<unsigned __int128>(v) * u1 + ((static_cast<unsigned __int128>(u1) << 64) | u0);
  const word_t hi = static_cast<word_t>(p >> 64), q0 = static_cast<word_t>(p);
  // The estimate is hi + 1, at most one too large or one too small.  Its remainder
  // u0 - (hi + 1) d is formed as (u0 - d) - hi d, so that the subtraction of d does not wait
  // for the product.  r > q0 detects the too-large case even though r has wrapped modulo 2^64;
  // it is data-dependent and frequent, so it selects rather than branches (a branch there
  // costs a misprediction on about every other word of a long division).
  const word_t r0 = (u0 - d) - hi * d;
  const bool over = r0 > q0;
  word_t r = over ? r0 + d : r0;
  word_t q1 = hi + 1 - word_t(over);
  if (__builtin_expect(r >= d, 0)) {
    ++q1;
    r -= d;
  }
  *rem = r;
  return q1;
}

// ---- linear kernels --------------------------------------------------------------------------

// The carry chains and single-word products are CPU kernels (kernels/kernels.h).  Their entry
// points here are inline, so each caller reaches the table in one call: Karatsuba's sums and the
// long division's one submul_1 per quotient word would otherwise pay a second.

// r = a + b + c over n words, c in {0, 1}; returns the carry out (0 or 1).  r may be a or b.
inline word_t add_nc(word_t* r, const word_t* a, const word_t* b, size_t n, word_t c) {
  return kernels.add_nc(r, a, b, n, c);
}
// r = a - b - c over n words, c in {0, 1}; returns the borrow out (0 or 1).  r may be a or b.
inline word_t sub_nc(word_t* r, const word_t* a, const word_t* b, size_t n, word_t c) {
  return kernels.sub_nc(r, a, b, n, c);
}
inline word_t add_n(word_t* r, const word_t* a, const word_t* b, size_t n) {
  return add_nc(r, a, b, n, 0);
}
inline word_t sub_n(word_t* r, const word_t* a, const word_t* b, size_t n) {
  return sub_nc(r, a, b, n, 0);
}
// r = a + w over n words (n may be 0); returns the carry out.  r is a or does not overlap it;
// once the carry dies the rest is a plain copy (nothing in place).
word_t add_1(word_t* r, const word_t* a, size_t n, word_t w);
// r = a - w over n words (n may be 0); returns the borrow out.  Aliasing as add_1.
word_t sub_1(word_t* r, const word_t* a, size_t n, word_t w);
// r = a * m over n words; returns the high word of the product.  r may be a.
inline word_t mul_1(word_t* r, const word_t* a, size_t n, word_t m) {
  return kernels.mul_1(r, a, n, m);
}
// r += a * m over n words; returns the word carried out of r[n-1].
inline word_t addmul_1(word_t* r, const word_t* a, size_t n, word_t m) {
  return kernels.addmul_1(r, a, n, m);
}
// r -= a * m over n words; returns the word borrowed out of r[n-1].
inline word_t submul_1(word_t* r, const word_t* a, size_t n, word_t m) {
  return kernels.submul_1(r, a, n, m);
}

// Number of words of a[0..n) below its highest nonzero word + 1 (0 when all are zero).  Inline:
// every product and division of the array functions starts with two of them.
inline size_t normalized_size(const word_t* a, size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}
// Compares a and b, both n words: 1, 0 or -1.
int cmp_n(const word_t* a, const word_t* b, size_t n);

// r = a << s over n >= 1 words, 0 < s < 64; returns the bits shifted out.  r may be a.
word_t lshift(word_t* r, const word_t* a, size_t n, unsigned s);
// r = a >> s over n >= 1 words, 0 < s < 64.  r may be a.
void rshift(word_t* r, const word_t* a, size_t n, unsigned s);

// ---- multiplication --------------------------------------------------------------------------

// r[0 .. an+bn) = a * b, schoolbook, an >= bn >= 1.  r overlaps neither input.
void mul_basecase(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn);

// Scratch words that mul_with_scratch needs for these operand sizes (either order); 0 below the
// Karatsuba threshold, and never more than 6 * max(an, bn).
size_t mul_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b for any an, bn >= 1 (either order): schoolbook, Karatsuba above the
// threshold, Toom-3, Toom-4 and Toom-4:2 above their crossovers (mul.h), operands far apart in
// size in slices of the shorter one's length or twice it; the same pointer and length for a and b
// takes the squaring forms.  r overlaps neither input.  scratch holds mul_scratch_words(an, bn)
// words (may be null when that is 0).  Allocates nothing.
void mul_with_scratch(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn,
                      word_t* scratch);
// The same product on storage of its own (WordBuffers): a number-theoretic transform from its
// crossover in the shorter operand (storage below 12 (an + bn) + 160 words, see mul.h), below
// it mul_with_scratch (6 max(an, bn) words).  Returns 0, or the words of storage that could not
// be had (r then untouched).
size_t try_mul(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn);
// try_mul in two steps, for a caller that holds the scratch in storage of its own:
// try_mul_scratch_words(a, an, b, bn) words (0 where the schoolbook method or the transform
// takes the product), then try_mul_on with them (may be null when that is 0), which returns
// what try_mul does.
size_t try_mul_scratch_words(const word_t* a, size_t an, const word_t* b, size_t bn);
size_t try_mul_on(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn,
                  word_t* scratch);
// r[0 .. an+bn) = a * b by the schoolbook kernels for any an, bn >= 1 (either order; the same
// pointer and length for a and b takes the square's), without mul_with_scratch's choice of
// method: what it and try_mul do below kKaratsubaThreshold words of the shorter operand.  r
// overlaps neither input.  Needs no storage.
inline void mul_schoolbook(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  if (a == b && an == bn)
    kernels.sqr_basecase(r, a, an);
  else if (an >= bn)
    kernels.mul_basecase(r, a, an, b, bn);
  else
    kernels.mul_basecase(r, b, bn, a, an);
}
// try_mul, stopping with the working-storage report when the storage cannot be had.
void mul(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn);

// ---- division --------------------------------------------------------------------------------

// q = a div d over n words for a normalized d (top bit set), v = reciprocal_word(d); returns
// a mod d.  q may be a.  n may be 0 (returns 0).
word_t divrem_1_normalized(word_t* q, const word_t* a, size_t n, word_t d, word_t v);
// q = a div d over n words, returns a mod d; d != 0.  q may be a.  n may be 0 (returns 0).
word_t divrem_1(word_t* q, const word_t* a, size_t n, word_t d);

// Division by a normalized divisor d (dn >= 2 words, top bit set), v = reciprocal_word(d[dn-1]).
// u holds un + 1 words (un >= dn), and its top dn words u[un-dn+1 .. un] are below d, as they are
// after a dividend has been shifted left by d's normalizing shift with the spill in u[un].
// Writes q[0 .. un-dn+1) = u div d; u[0 .. dn) becomes u mod d and u[dn .. un] zero.  q overlaps
// neither u nor d.  Schoolbook below crossovers().div_recursive divisor words, recursive
// (Burnikel-Ziegler) on blocks of dn quotient words above, and from crossovers().div_newton,
// given a quotient of one block at least, in blocks through the reciprocal of d's top words.
// scratch holds divrem_normalized_scratch_words(dn) words (may be null when that is 0): 7 dn for
// the recursive form, at most 8 dn + 256 with the reciprocal (checked up to 10^7-word divisors).
// Allocates nothing of its own; products through the transform (mul_big) take its storage
// (mul.h) for the time of each product.
size_t divrem_normalized_scratch_words(size_t dn);
void divrem_normalized(word_t* q, word_t* u, size_t un, const word_t* d, size_t dn, word_t v,
                       word_t* scratch);

// The products of the division and of the decimal conversion: r[0 .. an+bn) = a * b as
// mul_with_scratch computes it on scratch of mul_scratch_words(an, bn) words, except that from
// mul()'s transform crossover on, and on shapes where the transform's length pays
// (crossovers().product_ntt), it goes through the transform, which takes storage of its own;
// when that cannot be had it falls back to mul_with_scratch, so it never stops.
void mul_big(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* scratch);

// Reciprocal of a normalized n-word d: x[0 .. n] = X, B^n <= X < 2 B^n (B = 2^64), with
// d X < B^(2n) <= d (X + 2).  scratch holds inverse_scratch_words(n) words.
// Up to kInverseBasecase words the reciprocal is one long division; Newton's steps double from
// there.
size_t inverse_scratch_words(size_t n);
void inverse(word_t* x, const word_t* d, size_t n, word_t* scratch);
// Divides the window u[0 .. n+k) whose top n words are below the normalized d (n words) through
// the reciprocal x (from inverse(), m + 1 words) of d's top m words, k <= m <= n:
// q[0 .. k) = u div d, u[0 .. n) = u mod d and u[n .. n+k) = 0.  q overlaps nothing.  scratch
// holds divide_by_inverse_scratch_words(n, k, m) words.
size_t divide_by_inverse_scratch_words(size_t n, size_t k, size_t m);
void divide_by_inverse(word_t* q, word_t* u, const word_t* d, size_t n, size_t k, const word_t* x,
                       size_t m, word_t* scratch);
// divrem_normalized's division of u (un + 1 words) by d (dn words) through the reciprocal x of
// d's top m words (m <= dn): quotient blocks of m words from the top, the short one first.
// scratch holds divide_by_inverse_blocks_scratch_words(un, dn, m) words.
size_t divide_by_inverse_blocks_scratch_words(size_t un, size_t dn, size_t m);
void divide_by_inverse_blocks(word_t* q, word_t* u, size_t un, const word_t* d, size_t dn,
                              const word_t* x, size_t m, word_t* scratch);

// Long division of a (an words) by d (dn words), an >= dn >= 1, d[dn-1] != 0:
// q[0 .. an-dn+1) = a div d and r[0 .. dn) = a mod d.  q and r overlap neither input nor each
// other, except that r may be a (the remainder then replaces the low dn words of a).  scratch
// holds divrem_scratch_words(an, dn) words (room for the normalized operands and for
// divrem_normalized).  Allocates nothing.
size_t divrem_scratch_words(size_t an, size_t dn);
void divrem_with_scratch(word_t* q, word_t* r, const word_t* a, size_t an, const word_t* d,
                         size_t dn, word_t* scratch);
// divrem_with_scratch on scratch storage of its own (a WordBuffer).
void divrem(word_t* q, word_t* r, const word_t* a, size_t an, const word_t* d, size_t dn);

// ---- working storage -------------------------------------------------------------------------

// The library's one scratch allocator: uninitialised words from the heap, owned by a scope and
// handed out in stack order.  take() carves words off the block; mark() / release() give back
// everything taken since the mark.  An aborting buffer stops the process with the working-storage
// report ("Ran out of memory: working storage for N words could not be obtained") when the heap
// cannot supply it; a trying buffer leaves the choice to its caller through ok().
class WordBuffer {
 public:
  enum Try { kTry };
  explicit WordBuffer(size_t n);  // aborting
  WordBuffer(size_t n, Try);      // trying
  ~WordBuffer();
  WordBuffer(const WordBuffer&) = delete;
  WordBuffer& operator=(const WordBuffer&) = delete;

  bool ok() const { return p_ != nullptr; }
  word_t* data() { return p_; }
  // The next n words of the block; taking more than the block holds is a fault of the caller's
  // sizing and stops the process.
  word_t* take(size_t n);
  size_t mark() const { return top_; }
  void release(size_t m) { top_ = m; }

 private:
  word_t* p_;
  size_t cap_;
  size_t top_ = 0;
};

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_NATURAL_H
