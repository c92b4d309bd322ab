// Multiplication through number-theoretic transforms in double-precision arithmetic: residues
// modulo three primes below 2^50 held as doubles, their products exact through FMA (the kernels,
// kernels/x86_64_ntt_double.cpp, say how), so that eight residues go to an AVX-512 vector where
// the integer transform (ntt.cpp) spends a 64-bit product and its reduction on each.
//
// Each operand word is one coefficient.  A product coefficient is below min(an, bn) 2^128,
// under the primes' product (above 2^149.9993) while the shorter operand has at most
// kMaxShort words; longer ones take the integer transform.  The length is a power of two, three
// times one, as the integer transform's, with the same radix-3 pass around three transforms of
// the power of two and the same order of levels (decimation in frequency forward, in time
// inverse, the inverse with the positive powers, read backwards), or five times one with a
// radix-5 pass around five.  Residues carry either sign and are reduced only where a bound needs
// it (kernels.h gives the ranges).
#include <algorithm>
#include <cstring>

#include "../kernels/kernels.h"
#include "mul.h"
#include "tuning.h"

namespace zuro {

namespace {

using u128 = unsigned __int128;

// p = 15 c 2^30 + 1, the three largest such primes below 2^50 with their least generators:
// lengths reach 2^30, 3 2^29 and 5 2^28.
constexpr TransformPrime kPrimes[3] = {
    {0x3ffed00000001ull, 7},
    {0x3ffe1c0000001ull, 7},
    {0x3ffc000000001ull, 11},
};
// The longest shorter operand: kMaxShort (2^64 - 1)^2 < p0 p1 p2 (and one word more is not).
constexpr size_t kMaxShort = 4192492;
constexpr size_t kMaxLength = size_t{1} << 30;

// Residue arithmetic modulo p < 2^50 for the set-up (roots, twiddle tables, Garner's constants):
// mul.h's mulmod_word divides 128 bits by p, a library call that made the set-up cost more than
// the transform below a few thousand points (a product of 40 words by 40, 96 points, took 88 us
// with it and 23 us with this, pinned to one core).  Here
// the quotient of a b (a, b < p) comes from doubles: a b / p < 2^50 with a relative error below
// 2^-51, so truncated it is floor(a b / p) or one off either way, and a b - q p, exact modulo
// 2^64, lies in [-p, 2p).
struct Modulus {
  word_t p;
  double pinv;
  explicit Modulus(word_t prime) : p(prime), pinv(1.0 / static_cast<double>(prime)) {}
  word_t mul(word_t a, word_t b) const {
    const word_t q = static_cast<word_t>(static_cast<double>(a) * static_cast<double>(b) * pinv);
    word_t r = a * b - q * p;
    if (r >> 63) r += p;  // negative
    return r >= p ? r - p : r;
  }
  word_t pow(word_t a, word_t e) const {
    word_t r = 1;
    for (; e != 0; e >>= 1) {
      if (e & 1) r = mul(r, a);
      a = mul(a, a);
    }
    return r;
  }
  word_t inv(word_t a) const { return pow(a % p, p - 2); }
};

// The representative of x mod p (x < p) within p / 2 of zero; exact, p < 2^50.
double balanced(word_t x, word_t p) {
  return x > p / 2 ? -static_cast<double>(p - x) : static_cast<double>(x);
}

NttDoubleField field_of(word_t p) { return {static_cast<double>(p), 1.0 / static_cast<double>(p)}; }

// len = radix m points, radix 1, 3 or 5, m a power of two >= 16 (the kernels' tail takes
// sixteen at a time).
struct Layout {
  size_t m, len;
  int radix;
};

// The shortest that holds the coefficients: after 2^k come 5 2^(k-2) (from 5 kNttDoubleRadix5From,
// tuning.h), 3 2^(k-1), then 2^(k+1).
Layout layout(size_t coefficients) {
  for (size_t m = 16;; m *= 2) {
    if (m >= coefficients) return {m, m, 1};
    if (m / 4 >= kNttDoubleRadix5From && 5 * (m / 4) >= coefficients) {
      return {m / 4, 5 * (m / 4), 5};
    }
    if (m >= 32 && 3 * (m / 2) >= coefficients) return {m / 2, 3 * (m / 2), 3};
  }
}

// The radix-3 and radix-5 passes' block B (NttDoubleTwist): the least power of two from 8 whose
// square reaches m, which keeps both of its tables short (a few thousand entries at 10^8 bits,
// where the tables of v^j and v^2j for every j were 32 MB per prime to write and read back; the
// products of 10^8 bits took an eighth less time without them, anchors_bench).  The second
// product per twist costs the pass nothing measurable: it waits on memory.
size_t twist_block(size_t m) {
  size_t b = 8;
  while (b * b < m) b *= 2;
  return b;
}

// The doubles of one power table of count entries and its quotients (power_table writes up to
// 32 more), or of several where each next one starts count after the last (v^j, v^2j, ..., each
// over the overflow of the one before).
size_t table_doubles(size_t count) { return 2 * (count + 32); }

// The doubles of storage for a transform of lay.len points: the residues of the three primes,
// the second operand's transform (not for a square), the levels' twiddles (m + 32: their
// quotients are formed in the passes, kernels.h) and the radix pass's twist tables with theirs,
// radix - 1 of each factor.
size_t storage_doubles(const Layout& lay, bool square) {
  const size_t b = twist_block(lay.m), tables = static_cast<size_t>(lay.radix - 1);
  return (square ? 3 : 4) * lay.len + lay.m + 32 +
         (tables != 0 ? table_doubles(tables * b) + table_doubles(tables * (lay.m / b)) : 0);
}

// w[j] = first root^j mod p balanced, and wp[j] = w[j] / p unless wp is null, for j < count;
// writes up to max(32, count rounded up to 8) entries.
void power_table(const NttDoubleKernels& k, const NttDoubleField& f, const Modulus& mod,
                 word_t root, double* w, double* wp, size_t count, word_t first = 1) {
  const size_t n = std::max<size_t>(32, (count + 7) & ~size_t{7});
  const word_t p = mod.p;
  // Eight in a chain, then eight chains of steps root^8, which overlap (a dependent chain of 32
  // products was most of the set-up's time).
  word_t x[32];
  x[0] = first;
  for (size_t j = 1; j < 8; ++j) x[j] = mod.mul(x[j - 1], root);
  const word_t r8 = mod.pow(root, 8);
  for (size_t j = 8; j < 32; ++j) x[j] = mod.mul(x[j - 8], r8);
  for (size_t j = 0; j < 32; ++j) w[j] = balanced(x[j], p);
  const double s = balanced(mod.mul(mod.mul(r8, r8), mod.mul(r8, r8)), p);  // root^32
  k.powers(f, w, wp, n, s, s / f.p);
}

// Blocks up to this many points run level by level (with their twiddles they sit in the
// second-level cache); larger ones split in four after their first two levels.  1024, 16384
// and 65536 were no faster (three transforms of 2^20 points, every pass timed, alike within
// the shared machine's noise of a fifth).
constexpr size_t kInCacheBlock = 4096;

// The levels of a block of 32 <= n <= kInCacheBlock points below its top two, which a pass
// has done.
void forward_below_top(const NttDoubleKernels& k, const NttDoubleField& f, double* x, size_t n,
                       const double* w) {
  size_t h = n / 8;
  for (; h >= 16; h /= 4) k.forward4(f, x, n, h, w);
  if (h == 8) k.forward2(f, x, n, 8, w);
  k.forward_tail(f, x, n, w);
}

// The forward transform of the shortest block, 16 points: all its levels.
void forward16(const NttDoubleKernels& k, const NttDoubleField& f, double* x, const double* w) {
  k.forward2(f, x, 16, 8, w);
  k.forward_tail(f, x, 16, w);
}

// The inverse transform of the pointwise product x y (y = x for a square) of a block of
// n <= kInCacheBlock points: the product is taken in the first pass.
void inverse(const NttDoubleKernels& k, const NttDoubleField& f, double* x, const double* y,
             size_t n, const double* w) {
  k.inverse_tail(f, x, y, n, w);
  // The levels 8 .. n / 2: 8 alone where their count is odd, then two at a time upwards.
  size_t h = n / 2;
  while (h >= 32) h /= 4;  // the lowest pair's upper level, or 8 alone
  if (h == 8) {
    k.inverse2(f, x, n, 8, w);
    h = 32;
  }
  for (; h < n; h *= 4) k.inverse4(f, x, n, h, w);
}

void convolve(const NttDoubleKernels& k, const NttDoubleField& f, double* x, double* y, size_t n,
              const double* w);

// The cyclic product of a block of n points of x and y (y = x for a square) whose top two
// levels of the forward transform are done, into x: depth first, each quarter's forward
// transforms, pointwise product and inverse levels one after the other, then the inverse's top
// two levels.  A quarter's data is then read back from the cache where the forward transform
// left it, not in another sweep over the whole arrays (at 10^8 bits the residues, 25 MB per
// operand and prime, are beyond the last-level cache).
void convolve_below_top(const NttDoubleKernels& k, const NttDoubleField& f, double* x, double* y,
                        size_t n, const double* w) {
  if (n <= kInCacheBlock) {
    forward_below_top(k, f, x, n, w);
    if (y != x) forward_below_top(k, f, y, n, w);
    inverse(k, f, x, y, n, w);
    return;
  }
  for (size_t i = 0; i < 4; ++i) convolve(k, f, x + i * (n / 4), y + i * (n / 4), n / 4, w);
  k.inverse4(f, x, n, n / 2, w);
}

// The same with the whole forward transform to do.
void convolve(const NttDoubleKernels& k, const NttDoubleField& f, double* x, double* y, size_t n,
              const double* w) {
  if (n == 16) {
    forward16(k, f, x, w);
    if (y != x) forward16(k, f, y, w);
    inverse(k, f, x, y, n, w);
    return;
  }
  k.forward4(f, x, n, n / 2, w);
  if (y != x) k.forward4(f, y, n, n / 2, w);
  convolve_below_top(k, f, x, y, n, w);
}

// 2^32 mod p balanced, and its quotient by p, for reading words (hi 2^32 + lo).
struct WordScale {
  double c, cp;
};
WordScale word_scale(const NttDoubleField& f, word_t p) {
  const double c = balanced((word_t{1} << 32) % p, p);
  return {c, c / f.p};
}

// The residues of the cyclic product of a and b modulo each prime, into res[0 .. 3 len): residue
// i at res + i len holds len c mod p_i (c the product coefficient), within 2.5 p_i, in reversed
// order.  work: the rest of storage_doubles.
void residues(double* res, double* work, const word_t* a, size_t an, const word_t* b, size_t bn,
              const Layout& lay, bool square) {
  const NttDoubleKernels& k = *kernels.ntt_double;
  const size_t len = lay.len, m = lay.m;
  double* fb = work;
  double* tw = square ? work : work + len;
  // The twist tables follow where there is a radix pass (storage_doubles has them only then).
  const size_t block = twist_block(m), blocks = m / block;
  const size_t tables = static_cast<size_t>(lay.radix - 1);
  double* fine = tables != 0 ? tw + m + 32 : nullptr;
  double* fine_p = tables != 0 ? fine + tables * block + 32 : nullptr;
  double* coarse = tables != 0 ? fine_p + tables * block + 32 : nullptr;
  double* coarse_p = tables != 0 ? coarse + tables * blocks + 32 : nullptr;
  for (int i = 0; i < 3; ++i) {
    const word_t p = kPrimes[i].p;
    const NttDoubleField f = field_of(p);
    const Modulus mod(p);
    const word_t root = mod.pow(kPrimes[i].generator, (p - 1) / len);     // of order len
    const word_t root_m = mod.pow(root, static_cast<word_t>(lay.radix));  // of order m
    // The top level's powers, then each level below takes every other power of the one above.
    power_table(k, f, mod, root_m, tw + m / 2, nullptr, m / 2);
    for (size_t h = m / 4; h >= 1; h /= 2) {
      for (size_t j = 0; j < h; ++j) tw[h + j] = tw[2 * h + 2 * j];
    }
    NttDoubleTwist twist{fine, fine_p, coarse, coarse_p, block, 0, 0, {}, {}};
    if (tables != 0) {
      // Each table of v^tj after the one of v^(t-1)j overwrites its steps past the end.  The
      // radix-5 pass's fine tables carry a factor 1/2 (kernels.h).
      const word_t step = mod.pow(root, block), scale = lay.radix == 5 ? (p + 1) / 2 : 1;
      for (size_t t = 1; t <= tables; ++t) {
        const size_t o = (t - 1) * block, c = (t - 1) * blocks;
        power_table(k, f, mod, mod.pow(root, t), fine + o, fine_p + o, block, scale);
        power_table(k, f, mod, mod.pow(step, t), coarse + c, coarse_p + c, blocks);
      }
      // a primitive cube or fifth root of unity, root^m
      const word_t z = mod.pow(root, m);
      twist.zeta = balanced(z, p);
      twist.zp = twist.zeta / f.p;
      if (lay.radix == 5) {
        // residues below p < 2^50, whose sums do not wrap
        const word_t z2 = mod.mul(z, z), z3 = mod.mul(z2, z), z4 = mod.mul(z3, z);
        const word_t s = (z + p - z4) % p, s2 = (z2 + p - z3) % p;
        const word_t five[4] = {(z + z4) % p, s2, (s + p - s2) % p, (s + s2) % p};
        for (int j = 0; j < 4; ++j) {
          twist.five[j] = balanced(five[j], p);
          twist.five_p[j] = twist.five[j] / f.p;
        }
      }
    }
    const WordScale ws = word_scale(f, p);
    // The first pass of a's transform reads its words: the radix pass, or the top two levels
    // (the sixteen points of the shortest length go through a copy, and all their levels are
    // left to convolve).
    auto load_words = [&](double* x, const word_t* a, size_t an) {
      if (tables != 0) {
        (lay.radix == 5 ? k.load_forward_radix5 : k.load_forward_radix3)(f, x, a, an, m, twist,
                                                                         ws.c, ws.cp);
      } else if (m == 16) {
        k.load(f, x, a, an, ws.c, ws.cp);
        std::memset(x + 8 * ((an + 7) / 8), 0, (len - 8 * ((an + 7) / 8)) * sizeof(double));
      } else {
        k.load_forward4(f, x, a, an, m, m / 2, tw, ws.c, ws.cp);
      }
    };

    double* fa = res + i * len;
    load_words(fa, a, an);
    double* fy = fa;
    if (!square) {
      load_words(fb, b, bn);
      fy = fb;
    }
    if (tables != 0) {
      for (int t = 0; t < lay.radix; ++t) convolve(k, f, fa + t * m, fy + t * m, m, tw);
      (lay.radix == 5 ? k.inverse_radix5 : k.inverse_radix3)(f, fa, m, twist);
    } else if (m == 16) {
      convolve(k, f, fa, fy, m, tw);
    } else {
      convolve_below_top(k, f, fa, fy, m, tw);
    }
  }
}

// r[0 .. nc + 1) = the sum of the nc coefficients, coefficient i at word i: each one's Garner
// digits (len^-1 folded into the constants), its three words, and one running carry of two
// words, so that every word of r is written once.
void reconstruct(word_t* r, size_t nc, const double* res, const Layout& lay) {
  const size_t len = lay.len;
  const word_t p0 = kPrimes[0].p, p1 = kPrimes[1].p, p2 = kPrimes[2].p;
  const NttDoubleField f[3] = {field_of(p0), field_of(p1), field_of(p2)};
  // x0 = r0 / len mod p0, x1 = (r1 / len - x0) / p0 mod p1,
  // x2 = ((r2 / len - x0) / p0 - x1) / p1 mod p2, and c = x0 + x1 p0 + x2 p0 p1.
  const Modulus m0(p0), m1(p1), m2(p2);
  const word_t inv_p0_1 = m1.inv(p0);
  const word_t inv_p0p1_2 = m2.inv(m2.mul(p0 % p2, p1 % p2));
  const word_t kw[6] = {m0.inv(len), m1.mul(m1.inv(len), inv_p0_1),
                        inv_p0_1,    m2.mul(m2.inv(len), inv_p0p1_2),
                        inv_p0p1_2,  m2.mul(p0 % p2, inv_p0p1_2)};
  const word_t of[6] = {p0, p1, p1, p2, p2, p2};
  double kd[6], kp[6];
  for (int j = 0; j < 6; ++j) {
    kd[j] = balanced(kw[j], of[j]);
    kp[j] = kd[j] / static_cast<double>(of[j]);
  }
  const double* rr[3] = {res, res + len, res + 2 * len};

  // The sum of the coefficients below i over B^i is below 2^151 (each coefficient is below
  // 2^150), so the carry into word i is below 2^87: two words, carry_hi below 2^23.  They are
  // kept as two words rather than one u128, which the compiler spilled to the stack on the
  // carry's path (twice the loop's time).
  word_t carry_lo = 0, carry_hi = 0;
  constexpr size_t kBlock = 256;
  word_t digits[3 * kBlock];
  word_t* const x[3] = {digits, digits + kBlock, digits + 2 * kBlock};
  const NttDoubleKernels& k = *kernels.ntt_double;
  for (size_t i0 = 0; i0 < nc; i0 += kBlock) {
    const size_t count = std::min(kBlock, nc - i0);
    // Coefficient i sits at (len - i) mod len of the inverse transform's output.
    size_t done = 0;
    if (i0 == 0) {
      k.crt_digits(f, kd, kp, rr[0], rr[1], rr[2], 1, x[0], x[1], x[2]);
      done = 1;
    }
    const size_t ri = len - i0 - done;
    k.crt_digits(f, kd, kp, rr[0] + ri, rr[1] + ri, rr[2] + ri, count - done, x[0] + done,
                 x[1] + done, x[2] + done);
    // c = x0 + p0 (x1 + p1 x2) by Horner's rule: y = x1 + p1 x2 is below 2^100, so its high
    // word is below 2^36 and p0 times it, with the carry of p0 y_lo + x0, stays in two words.
    for (size_t j = 0; j < count; ++j) {
      const u128 y = static_cast<u128>(x[2][j]) * p1 + x[1][j];
      const u128 lo = static_cast<u128>(static_cast<word_t>(y)) * p0 + x[0][j];
      const u128 hi = static_cast<u128>(static_cast<word_t>(y >> 64)) * p0 + (lo >> 64);
      carry_t c = 0;
      r[i0 + j] = add_carry(static_cast<word_t>(lo), carry_lo, c);
      carry_lo = add_carry(static_cast<word_t>(hi), carry_hi, c);
      carry_hi = static_cast<word_t>(hi >> 64) + c;
    }
  }
  r[nc] = carry_lo;  // the product fits nc + 1 words, so the carry is below B here
}

}  // namespace

bool ntt_double_applies(size_t an, size_t bn) {
  return kernels.ntt_double != nullptr && std::min(an, bn) <= kMaxShort && an + bn <= kMaxLength;
}

size_t ntt_double_storage_words(size_t an, size_t bn, bool square) {
  return storage_doubles(layout(an + bn - 1), square);
}

bool mul_ntt_double(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn) {
  const bool square = a == b && an == bn;
  const Layout lay = layout(an + bn - 1);
  // Words and doubles are both eight bytes; the block is only ever read as doubles.
  static_assert(sizeof(double) == sizeof(word_t), "a double per word of storage");
  WordBuffer storage(storage_doubles(lay, square), WordBuffer::kTry);
  if (!storage.ok()) return false;
  double* res = reinterpret_cast<double*>(storage.data());
  residues(res, res + 3 * lay.len, a, an, b, bn, lay, square);
  reconstruct(r, an + bn - 1, res, lay);
  return true;
}

}  // namespace zuro
