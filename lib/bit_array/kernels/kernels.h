// The hot word loops, built for several instruction sets (portable.cpp, x86_64.cpp, aarch64.cpp);
// dispatch.cpp picks one set per process when the library is loaded.  Every kernel gives the same
// result at every level, and every kernel that depends on the CPU is reached through this table and
// nowhere else.
//
// Word counts are plain n; no kernel reads or writes past w[n - 1] unless it says so.  The logic
// kernels may be called with dst equal to a source (the same pointer, never a partial overlap):
// each word is read before its index is written.
#ifndef ZURO_BIT_ARRAY_KERNELS_H
#define ZURO_BIT_ARRAY_KERNELS_H

#include "../internal.h"

namespace zuro {

// The levels of this architecture, each including everything below it.  kPlain is the portable
// C++ of portable.cpp and runs everywhere.
enum class KernelLevel : int {
  kPlain,
#if defined(__x86_64__)
  kPopcnt,           // + the POPCNT instruction
  kAvx2,             // + AVX2 and BMI2 (every AVX2 processor since Haswell and Excavator)
  kAdx,              // + ADX, for the mulx/adx basecases (Broadwell, Zen and later)
  kAvx512bw,         // + AVX-512 F/BW/DQ
  kAvx512Vpopcntdq,  // + AVX-512 VPOPCNTDQ
#elif defined(__aarch64__)
  kNeon,  // Advanced SIMD, part of every ARMv8-A processor
#endif
  kCount
};

// The constants of the transform's reconstruction (natural/ntt.cpp): its three primes, and six
// multipliers with their Shoup quotients, w[i] and q[i] modulo p[0] (i = 0), p[1] (i = 1, 2) and
// p[2] (i = 3, 4, 5).
struct NttCrt {
  word_t p[3];
  word_t w[6], q[6];
};

// The kernels of the transform in double-precision arithmetic (natural/ntt_double.cpp), for a
// prime p < 2^50 held as the doubles p and pinv = 1 / p.  Residues are doubles holding integers
// of either sign; x w mod p for a table entry w (|w| <= p / 2, with wp = w / p) comes out with
// |result| <= p for |x| <= 4p.  Twiddle tables are as the integer transform's: the level pairing
// x[j] with x[j + h] uses w[h + j] = w_2h^j, and the inverse is the forward transform with the
// same (positive) powers in the opposite order.  The levels' tables have no quotients: the
// passes form w pinv, which is as good for the products (kernels/x86_64_ntt_double.cpp) and
// saves the table reads that the passes over large blocks wait on (squares of 10^8 bits took
// 6% less time than with the tables, 10^7 bits 5%, timed alternately on one core).  Values:
// |x| <= p into the forward passes and out of them; up to 1.6p into and out of the inverse passes;
// n a multiple of 16.
struct NttDoubleField {
  double p, pinv;
};
// The radix-r pass's twists v^tj (j < m, t = 1 .. r - 1) as v^(t (j mod B)) v^(tB floor(j / B)),
// one table of each factor, so that no table of m entries is written and read:
// fine[(t - 1) B + i] = g v^ti for i < B and coarse[(t - 1) m / B + k] = v^tkB for k < m / B, all
// balanced, with fine_p and coarse_p their quotients by p; g = 1 for r = 3 and 1/2 mod p for
// r = 5 (the five-point transform's halves).  B is a multiple of 8 dividing m.  zeta = v^m with
// zp = zeta / p; for r = 5 five[] = z + z^4, z^2 - z^3, (z - z^4) - (z^2 - z^3), (z - z^4) +
// (z^2 - z^3) for z = zeta, balanced, with five_p their quotients.
struct NttDoubleTwist {
  const double *fine, *fine_p, *coarse, *coarse_p;
  word_addr_t block;
  double zeta, zp;
  double five[4], five_p[4];
};
struct NttDoubleKernels {
  // Two levels in one pass, h and h / 2 (forward) or h / 2 and h (inverse), h >= 16; one level
  // h >= 8; the levels h = 4, 2, 1 (forward) or 1, 2, 4 (inverse) in one pass.
  void (*forward4)(const NttDoubleField& f, double* x, word_addr_t n, word_addr_t h,
                   const double* w);
  void (*forward2)(const NttDoubleField& f, double* x, word_addr_t n, word_addr_t h,
                   const double* w);
  void (*forward_tail)(const NttDoubleField& f, double* x, word_addr_t n, const double* w);
  void (*inverse4)(const NttDoubleField& f, double* x, word_addr_t n, word_addr_t h,
                   const double* w);
  void (*inverse2)(const NttDoubleField& f, double* x, word_addr_t n, word_addr_t h,
                   const double* w);
  // inverse_tail with y: the pointwise product x[i] y[i] mod p first (|x[i]|, |y[i]| <= p,
  // y may be x), which saves the product its own pass over memory; y null: none.
  void (*inverse_tail)(const NttDoubleField& f, double* x, const double* y, word_addr_t n,
                       const double* w);
  // The inverse radix-3 pass of a length-3m transform, m a multiple of 8, v of order 3m and
  // zeta = v^m: the twists v^j and v^2j of x[j + m] and x[j + 2m] first, then the three-point
  // transform, |x| <= 2.5p out.  Its forward pass is load_forward_radix3 (the three-point
  // transform of x[j], x[j+m], x[j+2m], its outputs 1 and 2 times v^j and v^2j).
  void (*inverse_radix3)(const NttDoubleField& f, double* x, word_addr_t m,
                         const NttDoubleTwist& t);
  // The inverse radix-5 pass of a length-5m transform over x[0 .. 5m), v of order 5m: the twists
  // v^tj of x[j + tm] (t = 1 .. 4) first, then the five-point transform, up to 1.6p in and 3p
  // out.  Its forward pass is load_forward_radix5 (outputs t times v^tj, |x| <= p out).
  void (*inverse_radix5)(const NttDoubleField& f, double* x, word_addr_t m,
                         const NttDoubleTwist& t);
  // x[i] = a[i] mod p, |x[i]| <= p, for i < n, and zeros up to the next multiple of 8; reads
  // a[0 .. n) only.  c = 2^32 mod p balanced, cp = c / p.
  void (*load)(const NttDoubleField& f, double* x, const word_t* a, word_addr_t n, double c,
               double cp);
  // w[j] = w[j - 32] s mod p for 32 <= j < n, balanced (|w[j]| <= p / 2), and wp[j] = w[j] / p
  // for j < n unless wp is null; w[0 .. 32) given balanced, s balanced with sp = s / p; n a
  // multiple of 8, >= 32.
  void (*powers)(const NttDoubleField& f, double* w, double* wp, word_addr_t n, double s,
                 double sp);
  // Garner's digits of n coefficients from residues read downwards (r_j[-k] for coefficient k,
  // |r_j| <= 4 p_j): x0 = r0 k0 mod p0, x1 = r1 k1 - x0 k2 mod p1, x2 = r2 k3 - x0 k4 - x1 k5
  // mod p2, each in [0, p_j), into x0[k], x1[k], x2[k] as words.  f[j] the primes; k[i] balanced
  // modulo its prime (p0: 0; p1: 1, 2; p2: 3, 4, 5) with kp[i] = k[i] / p.
  void (*crt_digits)(const NttDoubleField* f, const double* k, const double* kp, const double* r0,
                     const double* r1, const double* r2, word_addr_t n, word_t* x0, word_t* x1,
                     word_t* x2);
  // forward4 at its h and the forward radix-3 and radix-5 passes, taking their input from the
  // words a[0 .. an) mod p (zeros from an up, c and cp as for load) instead of x, which they only
  // write.
  void (*load_forward4)(const NttDoubleField& f, double* x, const word_t* a, word_addr_t an,
                        word_addr_t n, word_addr_t h, const double* w, double c, double cp);
  void (*load_forward_radix3)(const NttDoubleField& f, double* x, const word_t* a, word_addr_t an,
                              word_addr_t m, const NttDoubleTwist& t, double c, double cp);
  void (*load_forward_radix5)(const NttDoubleField& f, double* x, const word_t* a, word_addr_t an,
                              word_addr_t m, const NttDoubleTwist& t, double c, double cp);
};

struct KernelTable {
  KernelLevel level;
  const char* name;

  // ---- counting, logic, search ----
  // Set bits in w[0..n).
  uint64_t (*count_ones)(const word_t* w, word_addr_t n);
  // Set bits in a[i] ^ b[i] (a[i] & b[i], a[i] | b[i]) over i < n.
  uint64_t (*count_xor)(const word_t* a, const word_t* b, word_addr_t n);
  uint64_t (*count_and)(const word_t* a, const word_t* b, word_addr_t n);
  uint64_t (*count_or)(const word_t* a, const word_t* b, word_addr_t n);
  void (*and_words)(word_t* dst, const word_t* a, const word_t* b, word_addr_t n);
  void (*or_words)(word_t* dst, const word_t* a, const word_t* b, word_addr_t n);
  void (*xor_words)(word_t* dst, const word_t* a, const word_t* b, word_addr_t n);
  void (*not_words)(word_t* dst, const word_t* a, word_addr_t n);
  // The OR of a[i] & (b[i] ^ flip) over i < n: not zero exactly when some word of a & b (flip 0)
  // or of a & ~b (flip all ones) is.
  word_t (*or_and)(const word_t* a, const word_t* b, word_addr_t n, word_t flip);
  // Index of the first / last word that is not zero (not all ones), n when there is none.
  word_addr_t (*first_nonzero)(const word_t* w, word_addr_t n);
  word_addr_t (*first_not_ones)(const word_t* w, word_addr_t n);
  word_addr_t (*last_nonzero)(const word_t* w, word_addr_t n);
  word_addr_t (*last_not_ones)(const word_t* w, word_addr_t n);

  // ---- moving bits ----
  // dst[i] = the 64 bits that start at bit k (1..63) of src[i], for i < n; reads src[0..n].
  // dst and src may share storage: the upward walk needs dst <= src, the downward one dst > src.
  // The movers of copy and shift, and the big numbers' rshift and lshift (natural.cpp).
  void (*shifted_run_up)(word_t* dst, const word_t* src, word_addr_t n, unsigned k);
  void (*shifted_run_down)(word_t* dst, const word_t* src, word_addr_t n, unsigned k);
  // Reverses the n >= 2 words at p as one 64n-bit block and shifts the result by delta bits
  // (-63..63) in the same pass: word k of the result is the 64 bits at 64k + delta of the
  // reversed block.  Bits that would come from beyond the block's ends are unspecified.
  void (*reverse_shift_block)(word_t* p, word_addr_t n, int delta);
  // out[2i], out[2i+1] = the bits of a[i] at even and of b[i] at odd positions, i < n.
  void (*interleave_words)(word_t* out, const word_t* a, const word_t* b, word_addr_t n);

  // ---- carry chains and big-number basecases (natural/natural.h gives their contracts) ----
  word_t (*add_nc)(word_t* r, const word_t* a, const word_t* b, word_addr_t n, word_t c);
  word_t (*sub_nc)(word_t* r, const word_t* a, const word_t* b, word_addr_t n, word_t c);
  word_t (*mul_1)(word_t* r, const word_t* a, word_addr_t n, word_t m);
  word_t (*addmul_1)(word_t* r, const word_t* a, word_addr_t n, word_t m);
  word_t (*submul_1)(word_t* r, const word_t* a, word_addr_t n, word_t m);
  void (*mul_basecase)(word_t* r, const word_t* a, word_addr_t an, const word_t* b, word_addr_t bn);
  void (*sqr_basecase)(word_t* r, const word_t* a, word_addr_t n);

  // ---- butterflies of the number-theoretic transform (natural/ntt.cpp) ----
  // One level over x[0 .. n) modulo p < 2^62, in blocks of 2h: x[j] pairs with x[j + h] and
  // uses w[h + j] = w_2h^j with its Shoup quotient q[h + j].
  //   forward: x[j], x[j+h] <- x[j] + x[j+h], (x[j] - x[j+h]) w^j; values in [0, 2p) in and out;
  //   inverse: x[j], x[j+h] <- x[j] + w^j x[j+h], x[j] - w^j x[j+h]; values in [0, 4p).
  // The `wide` kernels need h >= 8 above the plain level (which takes any h); the `tail` ones
  // run the levels h = 4, 2, 1 (forward) or 1, 2, 4 (inverse) in one pass, n a multiple of 16,
  // and ignore their h.  Results are the same residues at every level, not the same words.
  void (*ntt_forward_wide)(word_t p, word_t* x, word_addr_t n, word_addr_t h, const word_t* w,
                           const word_t* q);
  void (*ntt_forward_tail)(word_t p, word_t* x, word_addr_t n, word_addr_t h, const word_t* w,
                           const word_t* q);
  void (*ntt_inverse_wide)(word_t p, word_t* x, word_addr_t n, word_addr_t h, const word_t* w,
                           const word_t* q);
  void (*ntt_inverse_tail)(word_t p, word_t* x, word_addr_t n, word_addr_t h, const word_t* w,
                           const word_t* q);
  // Operand cutting for wide coefficients: x[i] = bits [first + i bits, first + (i + 1) bits)
  // of a, mod p, in [0, 2p), for i < count; 64 < bits <= 92, first < 64, r = 2^64 mod p with
  // Shoup quotient rq.  Reads a's words up to the third from each coefficient's lowest.
  void (*ntt_load_cut)(word_t p, word_t* x, const word_t* a, word_addr_t count, unsigned first,
                       unsigned bits, word_t r, word_t rq);
  // Twiddle tables: w[0 .. 8) given below p, w[j] = w[j - 8] s mod p in [0, p) for 8 <= j < n
  // (s with Shoup quotient sq), and the Shoup quotients q[j] = floor(w[j] 2^64 / p) for j < n,
  // with floor(2^128 / p) = rh 2^64 + rl.
  void (*ntt_powers)(word_t p, word_t rh, word_t rl, word_t s, word_t sq, word_t* w, word_t* q,
                     word_addr_t n);
  // Garner's digits of n coefficients from the residues r0, r1, r2, read downwards (r_j[-k]
  // for coefficient k): x0 = r0 w0 mod p0, x1 = r1 w1 - x0 w2 mod p1,
  // x2 = r2 w3 - x0 w4 - x1 w5 mod p2, each in [0, p_j), into x0[k], x1[k], x2[k].
  void (*ntt_crt_digits)(const NttCrt& c, const word_t* r0, const word_t* r1, const word_t* r2,
                         word_addr_t n, word_t* x0, word_t* x1, word_t* x2);
  // Two levels in one pass over x: h and h / 2 (forward) or h / 2 and h (inverse), as two calls
  // of the wide kernels would do them; h >= 16 above the plain level.
  void (*ntt_forward_wide2)(word_t p, word_t* x, word_addr_t n, word_addr_t h, const word_t* w,
                            const word_t* q);
  void (*ntt_inverse_wide2)(word_t p, word_t* x, word_addr_t n, word_addr_t h, const word_t* w,
                            const word_t* q);
  // The radix-3 pass of a length-3m transform over x[0 .. 3m), any m >= 1: w[j] = v^j and
  // w[m + j] = v^2j (j < m, v of order 3m) with their Shoup quotients in q, zeta = v^m with
  // quotient zq.  forward: the three-point transform of x[j], x[j+m], x[j+2m], its outputs 1 and
  // 2 times v^j and v^2j; [0, 2p) in and out.  inverse: the twists first, then the three-point
  // transform; [0, 4p) in and out.
  void (*ntt_forward_radix3)(word_t p, word_t* x, word_addr_t m, const word_t* w, const word_t* q,
                             word_t zeta, word_t zq);
  void (*ntt_inverse_radix3)(word_t p, word_t* x, word_addr_t m, const word_t* w, const word_t* q,
                             word_t zeta, word_t zq);

  // The transform in double-precision arithmetic, null at the levels without one (there the
  // products take the integer transform above).
  const NttDoubleKernels* ntt_double = nullptr;
};

// The table in use.  It holds the plain kernels from the start (constant initialisation, so it is
// valid even for code that runs before the load-time constructors) and is switched once, before
// any ordinary static constructor runs, to the best level this CPU and OS support.
// The environment variable ZURO_KERNELS, read then, can name a lower level (a name of
// kernel_level_name); a name it does not know, or a level this CPU lacks, is refused with one line
// on stderr.
extern KernelTable kernels;

// The table of one level, or null when this CPU cannot run it.  For tests and benchmarks.
const KernelTable* kernels_for(KernelLevel level);
// The level's name ("plain", "avx2", ...), whether or not this CPU runs it.
const char* kernel_level_name(KernelLevel level);

// Every level's table, indexed by level, and whether this CPU and OS run a level: given by the
// file of this architecture, for dispatch.cpp to choose from.
extern const KernelTable kLevelTables[int(KernelLevel::kCount)];
bool cpu_runs(KernelLevel level);

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_KERNELS_H
