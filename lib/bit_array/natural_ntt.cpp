// Multiplication through number-theoretic transforms modulo three primes near 2^62, joined by the
// Chinese remainder theorem.  Each operand word is one coefficient; a coefficient of the product
// is below min(an, bn) 2^128 < 2^186, under the primes' product, so the three residues fix it.
//
// Arithmetic follows Harvey's lazy butterflies: values stay in [0, 2p) or [0, 4p) (4p < 2^64),
// products by a constant use Shoup's precomputed quotient, and the pointwise products use
// Montgomery's reduction.  The scale factors this leaves (the transform length and the Montgomery
// radix) are folded into the constants of the reconstruction.  The forward transform is
// decimation in frequency (natural order in, bit-reversed out) and the inverse decimation in time
// (bit-reversed in, natural out), so no permutation pass is needed.
#include <cstring>

#include "natural_mul.h"

namespace zuro {

namespace {

using u128 = unsigned __int128;

struct Prime {
  limb_t p;
  limb_t generator;  // of the multiplicative group modulo p
};
// p = c 2^40 + 1, the three largest such primes below 2^62; the transform length can reach 2^40.
constexpr Prime kPrimes[3] = {
    {0x3fffc00000000001ull, 11},
    {0x3fffbe0000000001ull, 3},
    {0x3fff840000000001ull, 19},
};

limb_t mulmod_slow(limb_t a, limb_t b, limb_t p) {
  return static_cast<limb_t>(static_cast<u128>(a) * b % p);
}

limb_t powmod(limb_t a, u128 e, limb_t p) {
  limb_t r = 1;
  while (e != 0) {
    if (e & 1) r = mulmod_slow(r, a, p);
    a = mulmod_slow(a, a, p);
    e >>= 1;
  }
  return r;
}

// A constant w < p with its Shoup quotient floor(w 2^64 / p).
struct Twiddle {
  limb_t w;
  limb_t q;
};

// Per-prime constants.
struct Field {
  limb_t p, p2;            // p and 2p
  limb_t pinv;             // p^-1 mod 2^64
  limb_t recip_hi, recip_lo;  // floor(2^128 / p) = recip_hi 2^64 + recip_lo
  explicit Field(limb_t prime) : p(prime), p2(2 * prime) {
    limb_t x = prime;  // Newton's iteration doubles the correct low bits: 3, 6, .. 96
    for (int i = 0; i < 5; ++i) x *= 2 - prime * x;
    pinv = x;
    const u128 r = ~u128{0} / prime;  // 2^128 / p is not an integer, so this is the floor
    recip_hi = static_cast<limb_t>(r >> 64);
    recip_lo = static_cast<limb_t>(r);
  }
  // The Shoup quotient of w < p without a division: w 2^128 / p estimated through the reciprocal
  // is the floor or one below it, and the remainder's low word tells which.
  Twiddle twiddle(limb_t w) const {
    limb_t q = w * recip_hi + static_cast<limb_t>((static_cast<u128>(w) * recip_lo) >> 64);
    const limb_t rem = limb_t{0} - q * p;  // w 2^64 - q p, which is below 2p
    if (rem >= p) ++q;
    return {w, q};
  }
  // x w mod p in [0, 2p), for any x < 2^64.
  limb_t mul_shoup(limb_t x, Twiddle t) const {
    const limb_t qt = static_cast<limb_t>((static_cast<u128>(x) * t.q) >> 64);
    return x * t.w - qt * p;
  }
  // x y 2^-64 mod p in [0, p), for x y < p 2^64.
  limb_t mul_montgomery(limb_t x, limb_t y) const {
    const u128 t = static_cast<u128>(x) * y;
    const limb_t m = static_cast<limb_t>(t) * pinv;
    const limb_t mp_hi = static_cast<limb_t>((static_cast<u128>(m) * p) >> 64);
    const limb_t t_hi = static_cast<limb_t>(t >> 64);
    return t_hi - mp_hi + (t_hi < mp_hi ? p : 0);
  }
  limb_t reduce_2p(limb_t x) const { return x >= p2 ? x - p2 : x; }  // [0, 4p) -> [0, 2p)
  limb_t reduce_p(limb_t x) const { return x >= p ? x - p : x; }     // [0, 2p) -> [0, p)
};

// Length-n transforms inside a transform of length N: tw[j] = w_N^j for j < N / 2, and a block of
// n uses w_n^j = tw[j stride] with stride = N / n.

// Decimation in frequency, values in [0, 2p) in and out.
void forward_levels(const Field& f, limb_t* x, size_t n, const Twiddle* tw, size_t stride) {
  for (size_t half = n / 2; half >= 2; half /= 2, stride *= 2) {
    for (limb_t* blk = x; blk != x + n; blk += 2 * half) {
      for (size_t j = 0; j < half; ++j) {
        const limb_t u = blk[j], v = blk[j + half];
        blk[j] = f.reduce_2p(u + v);
        blk[j + half] = f.mul_shoup(u - v + f.p2, tw[j * stride]);
      }
    }
  }
  for (size_t j = 0; j < n; j += 2) {  // the last level's twiddle is 1
    const limb_t u = x[j], v = x[j + 1];
    x[j] = f.reduce_2p(u + v);
    x[j + 1] = f.reduce_2p(u - v + f.p2);
  }
}

// Blocks up to this many words run level by level (they sit in the first-level cache); larger
// ones split in two after their first level.
constexpr size_t kInCacheBlock = 1024;

void forward(const Field& f, limb_t* x, size_t n, const Twiddle* tw, size_t stride) {
  if (n <= kInCacheBlock) {
    forward_levels(f, x, n, tw, stride);
    return;
  }
  const size_t half = n / 2;
  for (size_t j = 0; j < half; ++j) {
    const limb_t u = x[j], v = x[j + half];
    x[j] = f.reduce_2p(u + v);
    x[j + half] = f.mul_shoup(u - v + f.p2, tw[j * stride]);
  }
  forward(f, x, half, tw, 2 * stride);
  forward(f, x + half, half, tw, 2 * stride);
}

// One level of the inverse: x[j] + w^-j x[j+half] and x[j] - w^-j x[j+half], with
// w^-j = -w^(half-j) (w^half = -1), so the table of positive powers serves; [0, 4p) in and out.
void inverse_level(const Field& f, limb_t* x, size_t half, const Twiddle* tw, size_t stride) {
  {
    const limb_t u = f.reduce_2p(x[0]), t = f.reduce_2p(x[half]);
    x[0] = u + t;
    x[half] = u - t + f.p2;
  }
  for (size_t j = 1; j < half; ++j) {
    const limb_t u = f.reduce_2p(x[j]);
    const limb_t t = f.mul_shoup(x[j + half], tw[(half - j) * stride]);  // -w^-j x[j+half]
    x[j] = u - t + f.p2;
    x[j + half] = u + t;
  }
}

void inverse(const Field& f, limb_t* x, size_t n, const Twiddle* tw, size_t stride) {
  if (n <= kInCacheBlock) {
    // Level by level from the pairs up; a level of half h uses stride N / 2h.
    const size_t n_stride = stride;  // stride of the whole block (N / n)
    for (size_t half = 1; half < n; half *= 2) {
      const size_t s = n_stride * (n / (2 * half));
      for (limb_t* blk = x; blk != x + n; blk += 2 * half) inverse_level(f, blk, half, tw, s);
    }
    return;
  }
  const size_t half = n / 2;
  inverse(f, x, half, tw, 2 * stride);
  inverse(f, x + half, half, tw, 2 * stride);
  inverse_level(f, x, half, tw, stride);
}

// x[0 .. N) = a mod p in [0, 2p), zero above an.
void load(const Field& f, limb_t* x, const limb_t* a, size_t an, size_t len) {
  for (size_t i = 0; i < an; ++i) x[i] = f.reduce_2p(f.reduce_2p(a[i]));
  std::memset(x + an, 0, (len - an) * sizeof(limb_t));
}

size_t transform_length(size_t an, size_t bn) {
  size_t len = 2;
  while (len < an + bn - 1) len *= 2;
  return len;
}

}  // namespace

size_t ntt_storage_words(size_t an, size_t bn, bool square) {
  return (square ? 4 : 5) * transform_length(an, bn);
}

void mul_ntt(limb_t* r, const limb_t* a, size_t an, const limb_t* b, size_t bn) {
  const bool square = a == b && an == bn;
  const size_t len = transform_length(an, bn);
  size_t log_len = 0;
  while ((size_t{1} << log_len) < len) ++log_len;
  // len <= 2^40, the largest the primes allow, for any an + bn words that fit in memory.

  WordBuffer storage(ntt_storage_words(an, bn, square));
  limb_t* res[3] = {storage.data(), storage.data() + len, storage.data() + 2 * len};
  Twiddle* tw = reinterpret_cast<Twiddle*>(storage.data() + 3 * len);  // len / 2 pairs
  limb_t* fb = storage.data() + 4 * len;

  // Residue i holds c N 2^-64 mod p_i after the inverse transform (c the product coefficient).
  for (int i = 0; i < 3; ++i) {
    const Field f(kPrimes[i].p);
    const limb_t root = powmod(kPrimes[i].generator, (f.p - 1) >> log_len, f.p);
    const Twiddle step = f.twiddle(root);
    tw[0] = f.twiddle(1);
    for (size_t j = 1; j < len / 2; ++j) tw[j] = f.twiddle(f.reduce_p(f.mul_shoup(tw[j - 1].w, step)));

    limb_t* fa = res[i];
    load(f, fa, a, an, len);
    forward(f, fa, len, tw, 1);
    if (square) {
      for (size_t j = 0; j < len; ++j) fa[j] = f.mul_montgomery(fa[j], fa[j]);
    } else {
      load(f, fb, b, bn, len);
      forward(f, fb, len, tw, 1);
      for (size_t j = 0; j < len; ++j) fa[j] = f.mul_montgomery(fa[j], fb[j]);
    }
    inverse(f, fa, len, tw, 1);
  }

  // Garner's reconstruction, c = x0 + x1 p0 + x2 p0 p1 with x_i < p_i, each residue first
  // scaled by 2^64 N^-1 (folded into the constants).
  const Field f0(kPrimes[0].p), f1(kPrimes[1].p), f2(kPrimes[2].p);
  const limb_t p0 = f0.p, p1 = f1.p, p2 = f2.p;
  auto scale = [&](const Field& f) {  // 2^64 N^-1 mod p
    const limb_t r64 = static_cast<limb_t>((u128{1} << 64) % f.p);
    return mulmod_slow(r64, powmod(powmod(2, log_len, f.p), f.p - 2, f.p), f.p);
  };
  const limb_t inv_p0_mod_p1 = powmod(p0 % p1, p1 - 2, p1);
  const limb_t p0p1_mod_p2 = mulmod_slow(p0 % p2, p1 % p2, p2);
  const limb_t inv_p0p1_mod_p2 = powmod(p0p1_mod_p2, p2 - 2, p2);
  const Twiddle k0 = f0.twiddle(scale(f0));
  const Twiddle k1 = f1.twiddle(mulmod_slow(scale(f1), inv_p0_mod_p1, p1));
  const Twiddle k1x0 = f1.twiddle(inv_p0_mod_p1);
  const Twiddle k2 = f2.twiddle(mulmod_slow(scale(f2), inv_p0p1_mod_p2, p2));
  const Twiddle k2x0 = f2.twiddle(inv_p0p1_mod_p2);
  const Twiddle k2x1 = f2.twiddle(mulmod_slow(p0 % p2, inv_p0p1_mod_p2, p2));
  const u128 p0p1 = static_cast<u128>(p0) * p1;
  const limb_t p0p1_lo = static_cast<limb_t>(p0p1), p0p1_hi = static_cast<limb_t>(p0p1 >> 64);

  const size_t rn = an + bn;
  // The coefficients overlap by two words; acc (two words, below 2^128 after each shift) is the
  // part of the sum not yet written, from word i up.
  limb_t acc0 = 0, acc1 = 0;
  for (size_t i = 0; i < rn; ++i) {
    limb_t c0 = 0, c1 = 0, c2 = 0;
    if (i + 1 < rn) {
      const limb_t x0 = f0.reduce_p(f0.mul_shoup(res[0][i], k0));
      // x1 = (r1 - x0) / p0 mod p1
      const limb_t y1 = f1.mul_shoup(res[1][i], k1), z1 = f1.mul_shoup(x0, k1x0);
      const limb_t x1 = f1.reduce_p(f1.reduce_2p(y1 - z1 + f1.p2));
      // x2 = (r2 - x0 - x1 p0) / (p0 p1) mod p2
      const limb_t y2 = f2.mul_shoup(res[2][i], k2), z2 = f2.mul_shoup(x0, k2x0);
      const limb_t w2 = f2.reduce_2p(y2 - z2 + f2.p2);
      const limb_t x2 = f2.reduce_p(f2.reduce_2p(w2 - f2.mul_shoup(x1, k2x1) + f2.p2));
      // c = x0 + x1 p0 + x2 p0p1
      const u128 lo_part = static_cast<u128>(x1) * p0 + x0;
      const u128 t_lo = static_cast<u128>(x2) * p0p1_lo;
      const u128 t_hi = static_cast<u128>(x2) * p0p1_hi;
      const u128 s0 = static_cast<u128>(static_cast<limb_t>(lo_part)) + static_cast<limb_t>(t_lo);
      c0 = static_cast<limb_t>(s0);
      const u128 s1 = (s0 >> 64) + (lo_part >> 64) + (t_lo >> 64) + static_cast<limb_t>(t_hi);
      c1 = static_cast<limb_t>(s1);
      c2 = static_cast<limb_t>(s1 >> 64) + static_cast<limb_t>(t_hi >> 64);
    }
    const u128 s0 = static_cast<u128>(acc0) + c0;
    const u128 s1 = static_cast<u128>(acc1) + c1 + static_cast<limb_t>(s0 >> 64);
    r[i] = static_cast<limb_t>(s0);
    acc0 = static_cast<limb_t>(s1);
    acc1 = c2 + static_cast<limb_t>(s1 >> 64);
  }
}

}  // namespace zuro
