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
#ifndef ZURO_BIT_ARRAY_NATURAL_H
#define ZURO_BIT_ARRAY_NATURAL_H

#include <cstddef>
#include <cstdint>

namespace zuro {

using limb_t = uint64_t;

// ---- single-word helpers ---------------------------------------------------------------------

// Full 64x64 -> 128-bit product: returns the high word, *lo gets the low word.
inline limb_t mul_wide(limb_t a, limb_t b, limb_t* lo) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  *lo = static_cast<limb_t>(p);
  return static_cast<limb_t>(p >> 64);
}

// Reciprocal of a normalized divisor d (top bit set): floor((2^128 - 1) / d) - 2^64.
// constexpr so that reciprocals of fixed divisors are constants, not run-time initialisations.
constexpr limb_t reciprocal_word(limb_t d) {
  // (2^128 - 1) - 2^64 * d = (~d : ~0); its quotient by d fits a word because ~d < d.
  const unsigned __int128 num = (static_cast<unsigned __int128>(~d) << 64) | ~limb_t{0};
  return static_cast<limb_t>(num / d);
}

// Divides the two-word number (u1:u0) by the normalized d, given u1 < d and v =
// reciprocal_word(d).  Returns the quotient (which fits one word) and stores the remainder.
// Two multiplications and no hardware division.
inline limb_t div_2by1(limb_t u1, limb_t u0, limb_t d, limb_t v, limb_t* rem) {
  const unsigned __int128 p = static_cast<unsigned __int128>(v) * u1 +
                              ((static_cast<unsigned __int128>(u1) << 64) | u0);
  limb_t q1 = static_cast<limb_t>(p >> 64) + 1;
  const limb_t q0 = static_cast<limb_t>(p);
  limb_t r = u0 - q1 * d;
  // The estimate q1 is at most one too large or one too small; r > q0 detects the first case
  // even though r has wrapped modulo 2^64.
  if (r > q0) {
    --q1;
    r += d;
  }
  if (__builtin_expect(r >= d, 0)) {
    ++q1;
    r -= d;
  }
  *rem = r;
  return q1;
}

// ---- linear kernels --------------------------------------------------------------------------

// r = a + b over n words; returns the carry out (0 or 1).  r may be a or b.
limb_t add_n(limb_t* r, const limb_t* a, const limb_t* b, size_t n);
// r = a - b over n words; returns the borrow out (0 or 1).  r may be a or b.
limb_t sub_n(limb_t* r, const limb_t* a, const limb_t* b, size_t n);
// r = a + w over n words (n >= 1); returns the carry out.  r may be a.
limb_t add_1(limb_t* r, const limb_t* a, size_t n, limb_t w);
// r = a - w over n words (n >= 1); returns the borrow out.  r may be a.
limb_t sub_1(limb_t* r, const limb_t* a, size_t n, limb_t w);
// r = a * m over n words; returns the high word of the product.  r may be a.
limb_t mul_1(limb_t* r, const limb_t* a, size_t n, limb_t m);
// r += a * m over n words; returns the word carried out of r[n-1].
limb_t addmul_1(limb_t* r, const limb_t* a, size_t n, limb_t m);
// r -= a * m over n words; returns the word borrowed out of r[n-1].
limb_t submul_1(limb_t* r, const limb_t* a, size_t n, limb_t m);

// Number of words of a[0..n) below its highest nonzero word + 1 (0 when all are zero).
size_t normalized_size(const limb_t* a, size_t n);
// Compares a and b, both n words: 1, 0 or -1.
int cmp_n(const limb_t* a, const limb_t* b, size_t n);

// r = a << s over n >= 1 words, 0 < s < 64; returns the bits shifted out.  r may be a.
limb_t lshift(limb_t* r, const limb_t* a, size_t n, unsigned s);
// r = a >> s over n >= 1 words, 0 < s < 64.  r may be a.
void rshift(limb_t* r, const limb_t* a, size_t n, unsigned s);

// ---- multiplication --------------------------------------------------------------------------

// Below this many words of the shorter operand, products use the schoolbook method.
constexpr size_t kKaratsubaThreshold = 32;

// r[0 .. an+bn) = a * b, schoolbook, an >= bn >= 1.  r overlaps neither input.
void mul_basecase(limb_t* r, const limb_t* a, size_t an, const limb_t* b, size_t bn);

// Scratch words that mul_with_scratch needs for these operand sizes (either order); 0 below the
// Karatsuba threshold, and never more than 6 * max(an, bn).
size_t mul_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b for any an, bn >= 1 (either order), by Karatsuba's method above the
// threshold; r overlaps neither input, a and b may be the same pointer.  scratch holds
// mul_scratch_words(an, bn) words (may be null when that is 0).  Allocates nothing.
void mul_with_scratch(limb_t* r, const limb_t* a, size_t an, const limb_t* b, size_t bn,
                      limb_t* scratch);
// mul_with_scratch on scratch storage of its own (a WordBuffer).
void mul(limb_t* r, const limb_t* a, size_t an, const limb_t* b, size_t bn);

// ---- division --------------------------------------------------------------------------------

// q = a div d over n words for a normalized d (top bit set), v = reciprocal_word(d); returns
// a mod d.  q may be a.  n may be 0 (returns 0).
limb_t divrem_1_normalized(limb_t* q, const limb_t* a, size_t n, limb_t d, limb_t v);
// q = a div d over n words, returns a mod d; d != 0.  q may be a.  n may be 0 (returns 0).
limb_t divrem_1(limb_t* q, const limb_t* a, size_t n, limb_t d);

// Below this many divisor words, divisions use the schoolbook method alone.
constexpr size_t kDivRecursiveThreshold = 40;

// Division by a normalized divisor d (dn >= 2 words, top bit set), v = reciprocal_word(d[dn-1]).
// u holds un + 1 words (un >= dn), and its top dn words u[un-dn+1 .. un] are below d, as they are
// after a dividend has been shifted left by d's normalizing shift with the spill in u[un].
// Writes q[0 .. un-dn+1) = u div d; u[0 .. dn) becomes u mod d and u[dn .. un] zero.  q overlaps
// neither u nor d.  Schoolbook below kDivRecursiveThreshold divisor words, else recursive
// (Burnikel-Ziegler) on blocks of dn quotient words.  scratch holds
// divrem_normalized_scratch_words(dn) words (may be null when that is 0).  Allocates nothing.
size_t divrem_normalized_scratch_words(size_t dn);
void divrem_normalized(limb_t* q, limb_t* u, size_t un, const limb_t* d, size_t dn, limb_t v,
                       limb_t* scratch);

// Long division of a (an words) by d (dn words), an >= dn >= 1, d[dn-1] != 0:
// q[0 .. an-dn+1) = a div d and r[0 .. dn) = a mod d.  q and r overlap neither input nor each
// other, except that r may be a (the remainder then replaces the low dn words of a).  scratch
// holds divrem_scratch_words(an, dn) words (room for the normalized operands and for
// divrem_normalized).  Allocates nothing.
size_t divrem_scratch_words(size_t an, size_t dn);
void divrem_with_scratch(limb_t* q, limb_t* r, const limb_t* a, size_t an, const limb_t* d,
                         size_t dn, limb_t* scratch);
// divrem_with_scratch on scratch storage of its own (a WordBuffer).
void divrem(limb_t* q, limb_t* r, const limb_t* a, size_t an, const limb_t* d, size_t dn);

// ---- scratch storage -------------------------------------------------------------------------

// Uninitialised word storage owned by a scope.  When the heap is exhausted the process stops
// with the library's out-of-memory report ("Ran out of memory resizing [...]"), as the growth of
// an array does.
class WordBuffer {
 public:
  explicit WordBuffer(size_t n);
  ~WordBuffer();
  WordBuffer(const WordBuffer&) = delete;
  WordBuffer& operator=(const WordBuffer&) = delete;
  limb_t* data() { return p_; }

 private:
  limb_t* p_;
};

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_NATURAL_H
