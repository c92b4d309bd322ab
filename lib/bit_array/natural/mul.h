// The multiplication algorithms above Karatsuba's: Toom-3, Toom-4, Toom-4:2, Toom-6:3 and Toom-6
// (toom.cpp), squaring forms, and the number-theoretic transform over three primes (ntt.cpp).
// mul.cpp's mul_with_scratch and mul pick among them by the crossovers of tuning.h; the rules of
// natural.h hold.
#ifndef ZURO_BIT_ARRAY_NATURAL_MUL_H
#define ZURO_BIT_ARRAY_NATURAL_MUL_H

#include "natural.h"

namespace zuro {

// A transform's prime and a generator of its multiplicative group, from which the roots of
// unity of every length are powers.
struct TransformPrime {
  word_t p;
  word_t generator;
};

// a b mod p and a^e mod p through 128-bit products, for the transforms' constants (roots,
// inverses, reconstruction factors), computed once per product; p < 2^63.
inline word_t mulmod_word(word_t a, word_t b, word_t p) {
  return static_cast<word_t>(static_cast<unsigned __int128>(a) * b % p);
}
inline word_t powmod_word(word_t a, word_t e, word_t p) {
  word_t r = 1;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = mulmod_word(r, a, p);
    a = mulmod_word(a, a, p);
  }
  return r;
}
// a^-1 mod p for a prime p not dividing a (Fermat: a^(p - 2)).
inline word_t invmod_word(word_t a, word_t p) { return powmod_word(a % p, p - 2, p); }

// Arithmetic modulo a prime p < 2^62 of the transform, shared by its kernels at every level.
// x w mod p in [0, 2p), for any x < 2^64, given Shoup's quotient q = floor(w 2^64 / p), w < p.
inline word_t shoup_product(word_t x, word_t w, word_t q, word_t p) {
  const word_t qt = static_cast<word_t>((static_cast<unsigned __int128>(x) * q) >> 64);
  return x * w - qt * p;
}
// x - m when x >= m: [0, 2m) -> [0, m).
inline word_t reduce_below(word_t x, word_t m) { return x >= m ? x - m : x; }

// r[0 .. 2n) = a^2, schoolbook (each cross product once, doubled), n >= 1.  r does not overlap a.
void sqr_basecase(word_t* r, const word_t* a, size_t n);

// Toom-3 applies when a splits into three k-word parts, k = ceil(an / 3), with b's top part
// nonempty (bn > 2k); an >= bn.
inline bool toom33_applies(size_t an, size_t bn, bool square) {
  return bn >= (square ? mul_tuning.toom3_sqr : mul_tuning.toom3) && bn > 2 * ((an + 2) / 3);
}
// Scratch words of mul_toom33(an, bn), its recursive products included.
size_t toom33_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b by Toom-3 (points 0, 1, -1, 2, infinity) where toom33_applies applies;
// a == b with an == bn squares.  s: toom33_scratch_words(an, bn) words.
void mul_toom33(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s);

// Toom-4:2 (a in four parts, b in two, the points of Toom-3) applies to operands about twice as
// long as the other: k = ceil(bn / 2), an <= 2 bn and a's top part nonempty (an > 3k).
inline bool toom42_applies(size_t an, size_t bn) {
  return bn >= mul_tuning.toom42 && an <= 2 * bn && an > 3 * ((bn + 1) / 2);
}
// Scratch words of mul_toom42(an, bn), its recursive products included.
size_t toom42_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b by Toom-4:2 where toom42_applies applies.  s: toom42_scratch_words(an,
// bn) words.
void mul_toom42(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s);

// Toom-6:3 (a in six parts, b in three, the points 0, +-1, +-2, +-1/2, infinity) applies to
// operands about twice as long as the other: k = ceil(bn / 3), b's and a's top parts nonempty
// (bn > 2k, an > 5k), an <= 6k.
inline bool toom63_applies(size_t an, size_t bn) {
  const size_t k = (bn + 2) / 3;
  return bn >= mul_tuning.toom63 && bn > 2 * k && an > 5 * k && an <= 6 * k;
}
// Scratch words of mul_toom63(an, bn), its recursive products and b's points included.
size_t toom63_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b by Toom-6:3 where toom63_applies applies.  s: toom63_scratch_words(an,
// bn) words.
void mul_toom63(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s);
// b's six points for Toom-6:3 (b(t) and |b(-t)| at t = 1, 2 and the reversed 2, k + 1 words
// each, k = ceil(bn / 3)), made once where one b multiplies many slices of a: p holds
// toom63_points_words(bn) words, neg[i] is true where b(-t) < 0; t: k + 1 words of scratch.
size_t toom63_points_words(size_t bn);
void toom63_points_of(word_t* p, bool neg[3], const word_t* b, size_t bn, word_t* t);
// mul_toom63 given b's points from toom63_points_of; s: toom63_given_scratch_words(an, bn) words.
size_t toom63_given_scratch_words(size_t an, size_t bn);
void mul_toom63_given(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn,
                      const word_t* bp, const bool bneg[3], word_t* s);

// Toom-4 applies when a splits into four n-word parts, n = ceil(an / 4), with b's top part
// nonempty (bn > 3n); an >= bn.
inline bool toom44_applies(size_t an, size_t bn, bool square) {
  return bn >= (square ? mul_tuning.toom4_sqr : mul_tuning.toom4) && bn > 3 * ((an + 3) / 4);
}
// Scratch words of mul_toom44(an, bn), its recursive products included.
size_t toom44_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b by Toom-4 (points 0, 1, -1, 2, -2, 1/2, infinity) where toom44_applies
// applies; a == b with an == bn squares.  s: toom44_scratch_words(an, bn) words.
void mul_toom44(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s);

// Toom-6 applies when a splits into six n-word parts, n = ceil(an / 6), with b's top part
// nonempty (bn > 5n); an >= bn.
inline bool toom66_applies(size_t an, size_t bn, bool square) {
  return bn >= (square ? mul_tuning.toom6_sqr : mul_tuning.toom6) && bn > 5 * ((an + 5) / 6);
}
// Scratch words of mul_toom66(an, bn), its recursive products included.
size_t toom66_scratch_words(size_t an, size_t bn);
// r[0 .. an+bn) = a * b by Toom-6 (points 0, +-1, +-2, +-4, +-1/2, +-1/4) where toom66_applies
// applies; a == b with an == bn squares.  s: toom66_scratch_words(an, bn) words.
void mul_toom66(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, word_t* s);

// r[0 .. an+bn) = a * b through the transform, any an, bn >= 1; a == b with an == bn squares
// (one forward transform less).  Takes its storage from one WordBuffer: ntt_storage_words(an, bn)
// words, 6 transform lengths for a product and 5 for a square (three residues, the twiddles and
// their quotients, the second operand); the length (a power of two or three times one) is at most
// the power of two at or above an + bn - 1, so the storage stays below 12 (an + bn) words, or
// 10 (an + bn) for a square.  Returns false,
// r untouched, when that storage cannot be had.
size_t ntt_storage_words(size_t an, size_t bn, bool square);
bool mul_ntt(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn);

// The transform in double-precision arithmetic (ntt_double.cpp): three primes below 2^50, one
// word a coefficient, lengths 2^k, 3 2^k and 5 2^k from 16, 48 and 1280 points.  It applies where
// the kernel level has it (kernels.ntt_double, the AVX-512 levels) and the shorter operand has at
// most 4192492 words (its coefficients stay under the primes' product).
bool ntt_double_applies(size_t an, size_t bn);
// r[0 .. an+bn) = a * b where ntt_double_applies; a == b with an == bn squares (one forward
// transform less).  Takes ntt_double_storage_words(an, bn, square) words from one WordBuffer
// (4 transform lengths and the twiddles, 3 for a square: below 9 (an + bn) + 160 words);
// returns false, r untouched, when that storage cannot be had.
size_t ntt_double_storage_words(size_t an, size_t bn, bool square);
bool mul_ntt_double(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn);

// The transform mul() takes, of either kind: the double-precision one where it applies, the
// integer one elsewhere.  transform_from is the shorter operand's length from which mul() takes
// it (MulTuning::ntt_double or ntt, or their squares' values); mul_transform forms r[0 .. an+bn)
// = a * b through it and returns 0, or, r untouched, the storage words it could not have.
size_t transform_from(size_t an, size_t bn, bool square);
size_t mul_transform(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn);

// The wrap-around product: the transform's cyclic convolution without the zero padding to the
// product's length, for where the caller knows the product's high or low part in advance.  The
// modulus B^L - 1 has to line up with the coefficients: L = len bits / 64 for the transform's
// len points of `bits` bits, so only the lengths ntt_wrap_length returns are allowed.
// ntt_wrap_length(w) is the least of them >= max(w, 4): the shortest transform (of at least 64
// points) whose coefficients hold w words, filled to its last bit.
size_t ntt_wrap_length(size_t min_words);
// The transform length behind ntt_wrap_length's L, the unit of its cost next to ntt_storage_words'
// len (6 len words of storage, 5 for a square).
size_t ntt_wrap_transform_length(size_t words);
// r[0 .. L) = a * b mod (B^L - 1), L from ntt_wrap_length, 1 <= an, bn <= L; a == b with
// an == bn squares.  The result is reduced but for one form: 0 may come out as B^L - 1 (all
// ones).  r does not overlap a or b.  Returns false, r untouched, when the transform's storage
// cannot be had.
bool mulmod_ntt(word_t* r, size_t L, const word_t* a, size_t an, const word_t* b, size_t bn);
// The division's choice (newton.cpp): the L of a wrap-around product of an by bn words whose
// value is known within B^(w-1) (so w words hold it signed, one to spare), or 0 where the full
// product (the transform or Toom's, by mul_big's rule) costs no more.
size_t wrap_words(size_t an, size_t bn, size_t w);

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_NATURAL_MUL_H
