// Multiplication through number-theoretic transforms modulo three primes near 2^62, joined by the
// Chinese remainder theorem.  Each operand word is one coefficient (or a cut of 65 to 92
// bits); a coefficient of the product is below min(na, nb) 2^(2 bits), under the primes' product
// (above 2^185.99), so the three residues fix it.
//
// The transform's length is a power of two or three times one, whichever is the shorter that
// holds the product: a length of 3M runs one radix-3 pass over the whole array (forward: first,
// inverse: last) around three independent transforms of the power of two M, which caps the
// unused part of the transform at a third instead of a half.
//
// Arithmetic follows Harvey's lazy butterflies: values stay in [0, 2p) or [0, 4p) (4p < 2^64),
// products by a constant use Shoup's precomputed quotient, and the pointwise products use
// Montgomery's reduction.  The scale factors this leaves (the transform length and the Montgomery
// radix) are folded into the constants of the reconstruction.  The forward transform is
// decimation in frequency (natural order in, bit-reversed out) and the inverse decimation in time
// (bit-reversed in, natural out), so no permutation pass is needed.
//
// The same transform without the zero padding is the cyclic product: mulmod_ntt gives
// a b mod (B^L - 1) for the L whose len coefficients of `bits` bits are exactly L words, so that
// coefficient len wraps onto coefficient 0 at a word boundary (B^L = 1); the division uses it
// where the product's high part is known.
#include <algorithm>
#include <cstring>

#include "../kernels/kernels.h"
#include "mul.h"

namespace zuro {

namespace {

using u128 = unsigned __int128;

// p = 3 c 2^40 + 1, the three largest such primes below 2^62, so that every p - 1 has the
// factor 3 of the radix-3 pass; transform lengths reach 2^40 and 3 2^40.
constexpr TransformPrime kPrimes[3] = {
    {0x3fffc00000000001ull, 11},
    {0x3fff840000000001ull, 19},
    {0x3fff810000000001ull, 5},
};

// A constant w < p with its Shoup quotient floor(w 2^64 / p).
struct Twiddle {
  word_t w;
  word_t q;
};

// Per-prime constants.
struct Field {
  word_t p, p2;               // p and 2p
  word_t pinv;                // p^-1 mod 2^64
  word_t recip_hi, recip_lo;  // floor(2^128 / p) = recip_hi 2^64 + recip_lo
  explicit Field(word_t prime) : p(prime), p2(2 * prime) {
    word_t x = prime;  // Newton's iteration doubles the correct low bits: 3, 6, .. 96
    for (int i = 0; i < 5; ++i) x *= 2 - prime * x;
    pinv = x;
    const u128 r = ~u128{0} / prime;  // 2^128 / p is not an integer, so this is the floor
    recip_hi = static_cast<word_t>(r >> 64);
    recip_lo = static_cast<word_t>(r);
  }
  // The Shoup quotient of w < p without a division: w 2^128 / p estimated through the reciprocal
  // is the floor or one below it, and the remainder's low word tells which.
  Twiddle twiddle(word_t w) const {
    word_t q = w * recip_hi + static_cast<word_t>((static_cast<u128>(w) * recip_lo) >> 64);
    const word_t rem = word_t{0} - q * p;  // w 2^64 - q p, which is below 2p
    if (rem >= p) ++q;
    return {w, q};
  }
  word_t mul_shoup(word_t x, Twiddle t) const { return shoup_product(x, t.w, t.q, p); }
  // x y 2^-64 mod p in [0, p), for x y < p 2^64.
  word_t mul_montgomery(word_t x, word_t y) const {
    const u128 t = static_cast<u128>(x) * y;
    const word_t m = static_cast<word_t>(t) * pinv;
    const word_t mp_hi = static_cast<word_t>((static_cast<u128>(m) * p) >> 64);
    const word_t t_hi = static_cast<word_t>(t >> 64);
    return t_hi - mp_hi + (t_hi < mp_hi ? p : 0);
  }
  word_t reduce_2p(word_t x) const { return reduce_below(x, p2); }  // [0, 4p) -> [0, 2p)
  word_t reduce_p(word_t x) const { return reduce_below(x, p); }    // [0, 2p) -> [0, p)
};

// The twiddles of a length-N transform, one table per level: a level whose butterflies pair x[j]
// with x[j + h] uses w[h + j] = w_2h^j (j < h) and its Shoup quotient q[h + j].  Both
// transforms use the positive powers: the inverse is the forward transform read backwards
// (x[-k mod N]), which the reconstruction does.  The butterflies are CPU kernels (kernels.h).

// Blocks up to this many words run level by level (they sit in the first-level cache); larger
// ones split in four after their first two levels, which keeps the passes over the whole array
// few.  Levels go two to a pass where they can, which halves the loads and stores between them.
constexpr size_t kInCacheBlock = 2048;

// All levels of a block of n words (a power of two >= 2).
void forward(word_t p, word_t* x, size_t n, const word_t* w, const word_t* q) {
  if (n > kInCacheBlock) {
    kernels.ntt_forward_wide2(p, x, n, n / 2, w, q);
    for (int k = 0; k < 4; ++k) forward(p, x + k * (n / 4), n / 4, w, q);
    return;
  }
  if (n < 16) {  // shorter than the vector kernels take: the plain level's, which take any h
    const KernelTable& plain = *kernels_for(KernelLevel::kPlain);
    for (size_t h = n / 2; h >= 1; h /= 2) plain.ntt_forward_wide(p, x, n, h, w, q);
    return;
  }
  size_t h = n / 2;
  for (; h >= 16; h /= 4) kernels.ntt_forward_wide2(p, x, n, h, w, q);
  if (h == 8) kernels.ntt_forward_wide(p, x, n, 8, w, q);
  kernels.ntt_forward_tail(p, x, n, 4, w, q);
}

void inverse(word_t p, word_t* x, size_t n, const word_t* w, const word_t* q) {
  if (n > kInCacheBlock) {
    for (int k = 0; k < 4; ++k) inverse(p, x + k * (n / 4), n / 4, w, q);
    kernels.ntt_inverse_wide2(p, x, n, n / 2, w, q);
    return;
  }
  if (n < 16) {
    const KernelTable& plain = *kernels_for(KernelLevel::kPlain);
    for (size_t h = 1; h < n; h *= 2) plain.ntt_inverse_wide(p, x, n, h, w, q);
    return;
  }
  kernels.ntt_inverse_tail(p, x, n, 4, w, q);
  // The levels 8 .. n / 2, two at a time from the top down to the last one or two.
  size_t h = n / 2;
  while (h >= 32) h /= 4;  // the lowest pair's upper level, or 8 alone
  if (h == 8) {
    kernels.ntt_inverse_wide(p, x, n, 8, w, q);
    h = 32;
  }
  for (; h < n; h *= 4) kernels.ntt_inverse_wide2(p, x, n, h, w, q);
}

// How the operands are cut: coefficients of `bits` bits, a transform of len = m or 3 m points,
// m a power of two.
struct Layout {
  unsigned bits;
  bool radix3;
  size_t m, len, na, nb;  // points, and the coefficients of each operand
};

// The shortest transform that holds the product's na + nb - 1 coefficients, with the widest
// coefficient it needs.  A product coefficient is below min(na, nb) 2^(2 bits), and
// min(na, nb) <= (len + 1) / 2 <= 2^(ceil(log2 len) - 1), so
// 2 bits + ceil(log2 len) <= 186 keeps it below 2^185, under the primes' product.
Layout choose_layout(size_t an, size_t bn) {
  for (unsigned k = 1;; ++k) {
    // 2^k, then 3 2^(k-1) (below 2^(k+1)); radix-3 lengths from 6 (m >= 2) up.
    for (int three = 0; three < 2; ++three) {
      if (three && k < 2) continue;
      const size_t m = size_t{1} << (three ? k - 1 : k), len = three ? 3 * m : m;
      const unsigned max_bits = (186 - (three ? k + 1 : k)) / 2;
      // Whole words where they fit: their loading needs no bit extraction.
      if (an + bn - 1 <= len && 64 <= max_bits) return {64, bool(three), m, len, an, bn};
      // The fewest bits per coefficient whose counts fit len points (sizes in bits: 64 an, 64 bn).
      const size_t total = 64 * (an + bn);
      unsigned bits = unsigned(total / len);
      if (bits == 0) bits = 1;
      for (; bits <= max_bits; ++bits) {
        const size_t na = (64 * an + bits - 1) / bits, nb = (64 * bn + bits - 1) / bits;
        if (na + nb - 1 <= len) return {bits, bool(three), m, len, na, nb};
      }
    }
  }
}

// The bits of x that x << s (s = 0..63) moves out of the word: x >> (64 - s), in two steps.
inline word_t shifted_out(word_t x, unsigned s) { return (x >> 1) >> (63 - s); }

// x[0 .. len) = the coefficients of a (na of them) mod p in [0, 2p), zeros above.
void load(const Field& f, word_t* x, const word_t* a, size_t an, const Layout& lay, size_t na) {
  size_t i = 0;
  if (lay.bits == 64) {
    for (; i < an; ++i) x[i] = f.reduce_2p(f.reduce_2p(a[i]));
  } else {
    // Coefficients whose three words a[w .. w+2] all exist are cut in place; the last one or two
    // (from bit 64 (an - 2) up), which reach past a's end, from a copy of a's top words with
    // zeros above.
    const Twiddle r64 = f.twiddle(static_cast<word_t>((u128{1} << 64) % f.p));  // 2^64 mod p
    const unsigned bits = lay.bits;
    i = an < 3 ? 0 : std::min(na, (64 * (an - 2) + bits - 1) / bits);
    kernels.ntt_load_cut(f.p, x, a, i, 0, bits, r64.w, r64.q);
    if (i < na) {
      const size_t pos = i * bits, w = pos / 64;
      word_t top[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      std::memcpy(top, a + w, (an - w) * sizeof(word_t));
      kernels.ntt_load_cut(f.p, x + i, top, na - i, unsigned(pos % 64), bits, r64.w, r64.q);
      i = na;
    }
  }
  std::memset(x + i, 0, (lay.len - i) * sizeof(word_t));
}

// w[j] = root^j with its Shoup quotient q[j], j < count: the first eight, then eight interleaved
// chains of products (w^(j+8) = w^j w^8), so that consecutive steps do not wait for each other.
void powers(const Field& f, word_t root, size_t count, word_t* w, word_t* q) {
  word_t wj = 1;
  word_t first[8];
  for (size_t j = 0; j < 8; ++j) {
    first[j] = wj;
    wj = mulmod_word(wj, root, f.p);
  }
  const Twiddle step8 = f.twiddle(wj);  // root^8
  if (count < 8) {                      // the table is shorter than the first eight
    word_t qs[8];
    kernels.ntt_powers(f.p, f.recip_hi, f.recip_lo, step8.w, step8.q, first, qs, 8);
    std::memcpy(w, first, count * sizeof(word_t));
    std::memcpy(q, qs, count * sizeof(word_t));
    return;
  }
  std::memcpy(w, first, sizeof(first));
  kernels.ntt_powers(f.p, f.recip_hi, f.recip_lo, step8.w, step8.q, w, q, count);
}

// The residues of the product (cyclic, of length lay.len) of a and b cut by lay, into
// res[0 .. 3 len) of storage: residue i at res + i len holds c len 2^-64 mod p_i after the
// inverse transform (c the product coefficient), in reversed order.  storage: 6 len words, or 5
// for a square.
void residues(word_t* storage, const word_t* a, size_t an, const word_t* b, size_t bn,
              const Layout& lay, bool square) {
  const size_t len = lay.len, m = lay.m;
  word_t* res[3] = {storage, storage + len, storage + 2 * len};
  // [1 .. m): the levels' twiddles (index 0 unused); [m .. 3m): the radix-3 pass's twists.
  word_t* tw_w = storage + 3 * len;
  word_t* tw_q = storage + 4 * len;
  word_t* fb = storage + 5 * len;
  for (int i = 0; i < 3; ++i) {
    const Field f(kPrimes[i].p);
    const word_t root = powmod_word(kPrimes[i].generator, (f.p - 1) / len, f.p);  // of order len
    const word_t root_m = lay.radix3 ? mulmod_word(mulmod_word(root, root, f.p), root, f.p) : root;
    // The top level's powers, then each level below takes every other power of the one above.
    const size_t top = m / 2;
    powers(f, root_m, top, tw_w + top, tw_q + top);
    for (size_t h = top / 2; h >= 1; h /= 2) {
      for (size_t j = 0; j < h; ++j) {
        tw_w[h + j] = tw_w[2 * h + 2 * j];
        tw_q[h + j] = tw_q[2 * h + 2 * j];
      }
    }
    Twiddle zeta = {0, 0};  // a primitive cube root of unity, root^m, for the radix-3 pass
    if (lay.radix3) {
      powers(f, root, m, tw_w + m, tw_q + m);
      powers(f, mulmod_word(root, root, f.p), m, tw_w + 2 * m, tw_q + 2 * m);
      zeta = f.twiddle(powmod_word(root, m, f.p));
    }
    auto transform = [&](word_t* x, bool fwd) {
      if (!lay.radix3) return fwd ? forward(f.p, x, m, tw_w, tw_q) : inverse(f.p, x, m, tw_w, tw_q);
      if (fwd) kernels.ntt_forward_radix3(f.p, x, m, tw_w + m, tw_q + m, zeta.w, zeta.q);
      for (int t = 0; t < 3; ++t)
        fwd ? forward(f.p, x + t * m, m, tw_w, tw_q) : inverse(f.p, x + t * m, m, tw_w, tw_q);
      if (!fwd) kernels.ntt_inverse_radix3(f.p, x, m, tw_w + m, tw_q + m, zeta.w, zeta.q);
    };

    word_t* fa = res[i];
    load(f, fa, a, an, lay, lay.na);
    transform(fa, true);
    if (square) {
      for (size_t j = 0; j < len; ++j) fa[j] = f.mul_montgomery(fa[j], fa[j]);
    } else {
      load(f, fb, b, bn, lay, lay.nb);
      transform(fb, true);
      for (size_t j = 0; j < len; ++j) fa[j] = f.mul_montgomery(fa[j], fb[j]);
    }
    transform(fa, false);
  }
}

// r[0 .. rn) = the sum of the first nc coefficients of the residues, coefficient i at bit
// i lay.bits (the transform's coefficients, not its other storage, are read: res[0 .. 3 len)).
void reconstruct(word_t* r, size_t rn, const word_t* storage, const Layout& lay, size_t nc) {
  const size_t len = lay.len;
  const word_t* res[3] = {storage, storage + len, storage + 2 * len};
  // Garner's reconstruction, c = x0 + x1 p0 + x2 p0 p1 with x_i < p_i, each residue first
  // scaled by 2^64 len^-1 (folded into the constants).
  const Field f0(kPrimes[0].p), f1(kPrimes[1].p), f2(kPrimes[2].p);
  const word_t p0 = f0.p, p1 = f1.p, p2 = f2.p;
  auto scale = [&](const Field& f) {  // 2^64 len^-1 mod p
    const word_t r64 = static_cast<word_t>((u128{1} << 64) % f.p);
    return mulmod_word(r64, invmod_word(len, f.p), f.p);
  };
  const word_t inv_p0_mod_p1 = invmod_word(p0, p1);
  const word_t p0p1_mod_p2 = mulmod_word(p0 % p2, p1 % p2, p2);
  const word_t inv_p0p1_mod_p2 = invmod_word(p0p1_mod_p2, p2);
  NttCrt crt = {{p0, p1, p2}, {}, {}};
  const Twiddle ks[6] = {
      f0.twiddle(scale(f0)),       f1.twiddle(mulmod_word(scale(f1), inv_p0_mod_p1, p1)),
      f1.twiddle(inv_p0_mod_p1),   f2.twiddle(mulmod_word(scale(f2), inv_p0p1_mod_p2, p2)),
      f2.twiddle(inv_p0p1_mod_p2), f2.twiddle(mulmod_word(p0 % p2, inv_p0p1_mod_p2, p2))};
  for (int j = 0; j < 6; ++j) {
    crt.w[j] = ks[j].w;
    crt.q[j] = ks[j].q;
  }
  const u128 p0p1 = static_cast<u128>(p0) * p1;
  const word_t p0p1_lo = static_cast<word_t>(p0p1), p0p1_hi = static_cast<word_t>(p0p1 >> 64);

  // The coefficients in blocks: first each one's three words from its residues (independent
  // steps, which overlap), then the block's sum into r.  Coefficient i is added at bit
  // pos = i bits, into the four words from w = pos / 64 up.  The sum S of the coefficients
  // before it (each below 2^185) is below 2^(186 + pos - bits), so S over 2^(64 w) is below
  // 2^(186 + 63 - 64) and adding the new one, below 2^(185 + 63) after its shift, carries out of
  // none of the four words.  Words at rn and above stay zero, so the last coefficients, whose
  // four words pass r's end, drop them.
  std::memset(r, 0, rn * sizeof(word_t));
  constexpr size_t kBlock = 128;
  word_t cw[3 * kBlock];
  for (size_t i0 = 0; i0 < nc; i0 += kBlock) {
    const size_t count = std::min(kBlock, nc - i0);
    // Garner's digits, x0 + x1 p0 + x2 p0 p1 = c with x_j < p_j, from the inverse transform's
    // output reversed: coefficient i at (len - i) mod len.
    word_t* const x[3] = {cw, cw + kBlock, cw + 2 * kBlock};
    size_t done = 0;
    if (i0 == 0) {
      kernels.ntt_crt_digits(crt, res[0], res[1], res[2], 1, x[0], x[1], x[2]);
      done = 1;
    }
    const size_t ri = len - i0 - done;
    kernels.ntt_crt_digits(crt, res[0] + ri, res[1] + ri, res[2] + ri, count - done, x[0] + done,
                           x[1] + done, x[2] + done);
    for (size_t k = 0; k < count; ++k) {  // c, three words
      const word_t x0 = x[0][k], x1 = x[1][k], x2 = x[2][k];
      const u128 lo_part = static_cast<u128>(x1) * p0 + x0;
      const u128 t_lo = static_cast<u128>(x2) * p0p1_lo;
      const u128 t_hi = static_cast<u128>(x2) * p0p1_hi;
      const u128 s0 = static_cast<u128>(static_cast<word_t>(lo_part)) + static_cast<word_t>(t_lo);
      const u128 s1 = (s0 >> 64) + (lo_part >> 64) + (t_lo >> 64) + static_cast<word_t>(t_hi);
      x[0][k] = static_cast<word_t>(s0);
      x[1][k] = static_cast<word_t>(s1);
      x[2][k] = static_cast<word_t>(s1 >> 64) + static_cast<word_t>(t_hi >> 64);
    }
    for (size_t k = 0; k < count; ++k) {
      const size_t pos = (i0 + k) * lay.bits, w = pos / 64;
      const unsigned sh = unsigned(pos % 64);
      const word_t c0 = x[0][k], c1 = x[1][k], c2 = x[2][k];
      const word_t d[4] = {c0 << sh, shifted_out(c0, sh) | (c1 << sh),
                           shifted_out(c1, sh) | (c2 << sh), shifted_out(c2, sh)};
      word_t tail[4];
      word_t* t = w + 4 <= rn ? r + w : tail;
      if (t == tail)
        for (size_t j = 0; j < 4; ++j) tail[j] = w + j < rn ? r[w + j] : 0;
      u128 sum = 0;
      for (size_t j = 0; j < 4; ++j) {
        sum += static_cast<u128>(t[j]) + d[j];
        t[j] = static_cast<word_t>(sum);
        sum >>= 64;
      }
      if (t == tail)
        for (size_t j = 0; w + j < rn; ++j) r[w + j] = tail[j];
    }
  }
}

// The largest coefficient a cyclic product of len points takes: its coefficients are sums of up
// to len (not min(na, nb)) products of two, so len 2^(2 bits) <= 2^185 keeps them under the
// primes' product; lg2 >= log2 len.
unsigned wrap_max_bits(unsigned lg2) { return (185 - lg2) / 2; }

// The shortest transform of at least 64 points (so that len bits is whole words for any bits)
// whose len points of bits = max(64, ceil(64 words / len)) bits hold `words` words, bits within
// wrap_max_bits (the cutting takes whole words or 65 bits and more).  A `words` that is
// len bits / 64 for the layout found this way finds the same layout again: a shorter transform
// did not hold the fewer words it was found for.
Layout wrap_layout(size_t words) {
  for (unsigned k = 6;; ++k) {
    for (int three = 0; three < 2; ++three) {
      if (three && k < 7) continue;
      const size_t m = size_t{1} << (three ? k - 1 : k), len = three ? 3 * m : m;
      const size_t bits = std::max<size_t>(64, (64 * words + len - 1) / len);
      if (bits <= wrap_max_bits(three ? k + 1 : k)) {
        const size_t n = 64 * words;
        const size_t na = (n + bits - 1) / bits;
        return {unsigned(bits), bool(three), m, len, na, na};
      }
    }
  }
}

}  // namespace

size_t ntt_storage_words(size_t an, size_t bn, bool square) {
  return (square ? 5 : 6) * choose_layout(an, bn).len;
}

bool mul_ntt(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  const bool square = a == b && an == bn;
  const Layout lay = choose_layout(an, bn);
  // len <= 3 2^40, the largest the primes allow, for any an + bn words that fit in memory.
  WordBuffer storage(ntt_storage_words(an, bn, square), WordBuffer::kTry);
  if (!storage.ok()) return false;
  residues(storage.data(), a, an, b, bn, lay, square);
  reconstruct(r, an + bn, storage.data(), lay, lay.na + lay.nb - 1);
  return true;
}

size_t ntt_wrap_length(size_t min_words) {
  const Layout lay = wrap_layout(min_words < 4 ? 4 : min_words);
  return lay.len * lay.bits / 64;
}

size_t ntt_wrap_transform_length(size_t words) { return wrap_layout(words).len; }

bool mulmod_ntt(word_t* r, size_t words, const word_t* a, size_t an, const word_t* b, size_t bn) {
  const bool square = a == b && an == bn;
  Layout lay = wrap_layout(words);
  // words = len bits / 64 exactly (ntt_wrap_length's lengths): coefficient len, at bit
  // 64 words, is coefficient 0 again, so the cyclic convolution is the product mod B^words - 1.
  lay.na = (64 * an + lay.bits - 1) / lay.bits;
  lay.nb = (64 * bn + lay.bits - 1) / lay.bits;
  const size_t len = lay.len;
  WordBuffer storage((square ? 5 : 6) * len, WordBuffer::kTry);
  if (!storage.ok()) return false;
  residues(storage.data(), a, an, b, bn, lay, square);
  // The sum of all len coefficients reaches bit 64 words - bits + 186, within words + 3 words; it
  // goes where the twiddles were (2 len words, more than words + 3 since bits <= 92 and
  // len >= 64).  Its words from `words` up fold onto the bottom: B^words = 1.
  word_t* sum = storage.data() + 3 * len;
  reconstruct(sum, words + 3, storage.data(), lay, len);
  std::memcpy(r, sum, words * sizeof(word_t));
  word_t carry = add_n(r, r, sum + words, 3);
  carry = add_1(r + 3, r + 3, words - 3, carry);
  // The second fold adds 1 to a sum below B^3, so it carries no further.
  if (carry) add_1(r, r, words, carry);
  return true;
}

}  // namespace zuro
