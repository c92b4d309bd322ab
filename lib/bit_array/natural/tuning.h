// Every crossover of the big-number layer, in one table, each with where and how it was measured,
// and the map of which algorithm runs from which size.  Sizes are in words of the shorter operand
// (of the divisor for division) unless a line says otherwise.
//
//   add_nc, sub_nc, mul_1, addmul_1, submul_1   kernel table (kernels/): an unbroken adc/sbb
//                                               chain on x86-64 (mul_1, addmul_1 and submul_1
//                                               with mulx/adcx/adox at the ADX level and
//                                               above), portable C++ elsewhere
//   mul_basecase, sqr_basecase                  kernel table: schoolbook, one addmul_1 row per
//                                               word of b (a square's cross products once,
//                                               doubled), at the ADX level with rows of fixed
//                                               length up to 40 words of a (32 for squares);
//                                               products below MulTuning::karatsuba (a within
//                                               an eighth of b's length; karatsuba_long for
//                                               longer a), squares below karatsuba_sqr (none
//                                               below kKaratsubaThreshold)
//   mul_rec (mul.cpp)                           Karatsuba with subtractive middle term
//                                               (|a0 - a1| |b0 - b1|) from those floors;
//                                               operands far from square are cut into slices of
//                                               the shorter one's size (twice that from
//                                               MulTuning::toom42, for Toom-4:2, and 6
//                                               ceil(bn / 3) from MulTuning::toom63)
//   mul_toom33 (toom.cpp)                       Toom-3 at 0, 1, -1, 2, infinity from
//                                               MulTuning::toom3, squares toom3_sqr
//   mul_toom42 (toom.cpp)                       Toom-4:2 (a in four parts, b in two, Toom-3's
//                                               points) for a 1.5 to 2 times as long as b, and
//                                               the slices of longer a in twice b's length,
//                                               from MulTuning::toom42 words of b
//   mul_toom63 (toom.cpp)                       Toom-6:3 (a in six parts, b in three, points
//                                               0, +-1, +-2, +-1/2, infinity) in Toom-4:2's
//                                               place, and the slices of longer a in six
//                                               parts of ceil(bn / 3) words, from
//                                               MulTuning::toom63 words of b
//   mul_toom44 (toom.cpp)                       Toom-4 at 0, 1, -1, 2, -2, 1/2, infinity from
//                                               MulTuning::toom4, squares toom4_sqr
//   mul_toom66 (toom.cpp)                       Toom-6 at 0, +-1, +-2, +-4, +-1/2, +-1/4 (no
//                                               infinity: each pair's half sum and half
//                                               difference give two polynomials of degree 4 at
//                                               the same five points) from MulTuning::toom6,
//                                               squares toom6_sqr
//   mul_ntt (ntt.cpp)                           three-prime number-theoretic transform of length
//                                               2^k or 3 2^k, in mul() only, from
//                                               MulTuning::ntt, squares ntt_sqr
//   mul_ntt_double (ntt_double.cpp)             the same in double-precision arithmetic (primes
//                                               below 2^50, AVX-512 kernels), in its place where
//                                               the kernel level has it and the shorter operand
//                                               is at most 4192492 words, from
//                                               MulTuning::ntt_double, squares ntt_double_sqr;
//                                               also of length 5 2^k from 5 kNttDoubleRadix5From
//   div_2by1, divrem_1 (div.cpp)                Moller-Granlund 2/1 division by a precomputed
//                                               reciprocal (reciprocal_word); one-word divisors
//   div_3by2, divrem_basecase (div.cpp)         schoolbook division, each quotient word by
//                                               Moller-Granlund's 3/2 division by the reciprocal
//                                               of the divisor's top two words; below
//                                               Crossovers::div_recursive
//   divide_2n_by_n, divide_top (div.cpp)        Burnikel-Ziegler recursive division from
//                                               div_recursive, on blocks of dn quotient words
//   inverse, divide_by_inverse (newton.cpp)     Newton's reciprocal (one long division up to
//                                               kInverseBasecase words) of the divisor's top
//                                               words, and quotient blocks of its length from
//                                               one product with it, from div_newton with a
//                                               quotient of a whole block; blocks per divisor
//                                               length by div_block_parts
//   mul_big (newton.cpp)                        the division's and the conversion's products:
//                                               the transform where it pays (product_ntt),
//                                               mul_with_scratch otherwise
//   mulmod_ntt (ntt.cpp), wrap_words            the transform's cyclic product mod B^L - 1 for
//   (newton.cpp)                                the products whose high part is known (each
//                                               block's remainder, Newton's A X_h), where its
//                                               length is the shorter; on by div_wrap
//   text_decimal.cpp                            divide-and-conquer radix conversion by the odd
//                                               parts 5^L of the powers 10^L: parsing above
//                                               parse_basecase digits, rendering above
//                                               render_basecase words, each level's splits
//                                               through its reciprocal from render_newton; 19
//                                               digits to a word below; from render_scaled
//                                               words the scaled remainder tree (one
//                                               reciprocal, then products only)
#ifndef ZURO_BIT_ARRAY_NATURAL_TUNING_H
#define ZURO_BIT_ARRAY_NATURAL_TUNING_H

#include <cstddef>

namespace zuro {

// ---- fixed ------------------------------------------------------------------------------------

// Below this many words of the shorter operand, products always use the schoolbook method, and
// need no scratch (muldiv.cpp and newton.cpp count on it); MulTuning::karatsuba and
// karatsuba_sqr, never below it, say where Karatsuba's method starts.  Checked on an x86-64 Xeon
// at 2.0 GHz (AVX-512 level) by timing square products of 16 to 128 words with the threshold at
// 16, 32, 64 and off: Karatsuba wins from about 40 words and is even at 32.  The scratch bounds
// and the slicing of unbalanced products rely on it being fixed.
constexpr size_t kKaratsubaThreshold = 32;

// Divisor words up to which a reciprocal is one long division, and from which Newton's steps
// double.  No sweep of it is recorded; the reciprocal division only starts at thousands of
// words, where the base case is a negligible part of the time.
constexpr size_t kInverseBasecase = 16;

// The double-precision transform (ntt_double.cpp) takes the lengths 5 m from m = this many
// points, and below it 3 2^(k-1) where 5 2^(k-2) would hold the product.  Timed on the AVX-512
// level, pinned to one core of the shared machine, as balanced products and squares filling
// 5 m points, radix 5 against radix 3 (two builds, three runs each alternating per size, the
// best of each): 1.1-1.5 of the time at m = 16 .. 64 (the four more twist tables' set-up),
// 0.97 / 1.05 at 128, 0.99 / 0.96 at 256, 1.01 / 0.91 at 512, 0.79-0.90 from 1024 to 2^16 and
// 0.63 at 2^17 (products / squares).
constexpr size_t kNttDoubleRadix5From = 256;

// ---- the multiplication -----------------------------------------------------------------------

// Variables, so that the tuning program (bench/tune/mul_tune.cpp) can sweep them and the tests
// can force the large algorithms down to small sizes; the library itself never changes them.
struct MulTuning {
  size_t karatsuba;       // products below this are schoolbook, Karatsuba from here, for
                          // operands within an eighth of each other's length
  size_t karatsuba_sqr;   // the same for squares
  size_t karatsuba_long;  // the same for a longer than that (Karatsuba or slices of b's length)
  size_t toom3;           // Toom-3 from here (balanced operands), Karatsuba below
  size_t toom3_sqr;       // the same for squares
  size_t toom4;           // Toom-4 from here (balanced operands), Toom-3 below
  size_t toom4_sqr;       // the same for squares
  size_t toom6;           // Toom-6 from here (balanced operands), Toom-4 below
  size_t toom6_sqr;       // the same for squares
  size_t toom42;          // Toom-4:2 from here (shorter operand), for a about twice as long as
                          // b and for a product's slices of twice the shorter operand's length
  size_t toom63;          // Toom-6:3 from here (shorter operand), in Toom-4:2's place
  size_t ntt;             // the transform from here (in mul(), which may allocate)
  size_t ntt_sqr;         // the same for squares
  size_t ntt_double;      // the double-precision transform from here, where it applies (it
                          // takes the place of the integer one there)
  size_t ntt_double_sqr;  // the same for squares
};

// Measured with bench/tune/mul_tune.cpp on the development machine: a 15-core Intel Xeon at
// 2.0 GHz with AVX-512 BW/DQ and ADX (1 MiB L2 per core), shared with other jobs, g++ 12 -O3,
// with the eight-word mulx/adx basecases of the ADX level; each value is the sweep's crossover
// (the smallest size from which the larger algorithm wins there and at the next three sizes of
// the sweep), the median of several runs, since the busy machine moves them.
//   karatsuba_sqr  80, 56, 56, 80 (the methods are within a few percent from 48 to 80 words);
//                  after the fixed-length rows were unrolled whole and the squares' fixed forms
//                  reached 32 words, mul_tune karatsuba_sqr pinned to one core, steps of 8
//                  words: 48, 40; steps of 4: 44, 44 (schoolbook 0.97-1.15 of Karatsuba up to
//                  40 words, Karatsuba 0.87-0.96 from 44); once the rows' first words lost their
//                  carry-in: 40 (0.94 at 40, 0.98 at 44, 0.85-0.9 from 48); after the
//                  combination's shared half-sum and the flag-kept add/sub chains, two sweeps
//                  on core 11: 36, 36 (1.03-1.06 at 32, 0.84-0.94 at 36 to 48), but 36 in the
//                  library itself, interleaved per call against 44 in one process, took
//                  1.08-1.2 of the time for squares of 36 to 44 words in two runs; 44 stays.
//                  Rechecked on core 12 (main's c7ce506, the machine's other cores busy): two
//                  sweeps 32, 36 (0.95-0.96 at 36, 0.87-0.90 at 40 and 44, 0.83-0.97 above); in
//                  the library itself, mul_with_scratch interleaved with 44 and GMP's mpn_sqr in
//                  one process (medians of 41 batches), two runs: 36 took 0.92-0.98 of 44's time
//                  at 36 and 38 words, 0.85-0.91 at 40 to 43 and 0.94 at 76, equal from 44 (the
//                  same split), 1.035 at 34 (below both); so 36
//   karatsuba      mul_tune karatsuba (Karatsuba at the top against the schoolbook product),
//                  pinned to one core, with the unrolled fixed forms up to 32 words of a: 40,
//                  40 (steps of 8; 32 lost, 1.03-1.11); with them up to 40 words, steps of 4:
//                  44, 44 (0.98-1.05 from 36 to 40, 0.73-0.83 from 44); once the rows' first
//                  words lost their carry-in: 32 (0.95-0.96 at 32 and 40, 0.72-0.76 from 44);
//                  44 stays, the median, with the methods within 5% from 32 to 40.  After the
//                  combination's shared half-sum and the flag-kept add/sub chains, two sweeps
//                  on core 11: 32, 32 (the sweep's first size, 0.69 and 0.97 there; 0.92-0.99 at
//                  36 and 40, 0.72-0.75 from 44); in the library itself 36 against 44, interleaved
//                  per call, came to 0.99-1.04 from 36 to 44 words in two runs, so 44 stays.
//                  Rechecked on core 5 (load 5-7): mul_tune karatsuba 32 (0.89 at 36, 0.87 at
//                  40 and 44); in the library, mul_with_scratch of n x n interleaved in one
//                  process (medians of 7): 36 against 44 took 0.92-0.95 from 36 to 40 words and
//                  0.76 at 42 (past the fixed forms' 40 words the schoolbook rows are slower),
//                  32 against 36 0.96-0.98 from 32 to 35; the recursive division, whose
//                  products at 2n / n of 79 and 157 words are 39 to 40 words deep down, took
//                  0.95-0.96 of its time with 32 (0.97-0.98 at 313 words, even from 782), so 32
//                  for operands within an eighth of each other (the division's within a word)
//   karatsuba_long the same session: with a longer than b by more than an eighth, Karatsuba from
//                  32 against the schoolbook up to 44 words of b took 1.03-1.07 of the time at
//                  33 to 35 words of b (100 x 33, 1000 x 35, 50 x 34), Karatsuba from 36 took
//                  1.02-1.06 from 36 to 39 (60 x 36, 72 x 38, 100 x 37, 200 x 36 and 39, 1000
//                  x 36), 0.98-1.01 at 40 (1000, 300, 90, 64 x 40) and 0.89-0.91 from 41 (150 x
//                  41, 70 x 42, 2000 x 43): the schoolbook rows of a short b hold up below 40;
//                  44, the value before, stays for these shapes until a sweep of its own
//   toom3          240, 144, 200, 328, 224, 136; after the exact division by 3 lost its chained
//                  product and the doubling became a sum, three sweeps pinned to one core
//                  (taskset, load 5-6): 152, 136, 232 (Toom-3 0.88-0.97 of Karatsuba from 136
//                  to 400, within 5% below).  After the combination's shared half-sum and the
//                  flag-kept add/sub chains, two sweeps on core 11 (load 11 on 15 cores): 280,
//                  136 (Karatsuba 0.8-0.99 of Toom-3 from 176 to 256 in the first, but for 200;
//                  Toom-3 0.74-1.0 from 136 to 184 in the second); the spread holds 152, which
//                  stays
//   toom3_sqr      216, 216, 216, 232, 272, 216; after: 136, 248, 152 (within 3% from 128 to
//                  248, then 0.80-0.95).  Two more on core 11 after divexact_by's borrow went
//                  into sbb: products 272, 160, squares 192, 176 (0.86-1.03 from 136 but for
//                  single outliers of 0.4-2.5 from the busy machine); within the earlier
//                  spread, the values stay.  Two sweeps on core 11 after the combination's
//                  shared half-sum and the flag-kept add/sub chains: 136, 272; toom3_sqr 136
//                  against 152 in the library itself, interleaved per call, came to 0.95-1.08
//                  from 136 to 160 words in two runs (no gain), so 152 stays.  The 10^4-bit
//                  square (157 words) in the library itself, one process on core 6, each
//                  setting's call interleaved with the others' and GMP's mpn_sqr (medians of
//                  2000): Toom-3 at the top took 0.98 of Karatsuba at the top (toom3_sqr 160),
//                  and karatsuba_sqr 56 or 64 (its 53- and 54-word points by the basecase)
//                  1.09-1.10 of 44's time; karatsuba_sqr 32 changes no length there.  Again on
//                  core 12 (c7ce506, the other cores busy), two sweeps: products 144, 120,
//                  squares 144, 136 (squares 0.92-0.97 from 144 to 216 in both; products
//                  0.97-0.99 from 144 to 176 in one, 1.04-1.07 at 152-168 in the other); the
//                  157-word (10^4-bit) product and square in the library itself, interleaved in
//                  one process with GMP (medians of 41 batches), three runs: Karatsuba at the
//                  top took 1.01-1.04 of Toom-3's time for the product and 1.06-1.08 for the
//                  square, Toom-4 at the top 1.03 (product, one run) and 1.04-1.09 (square);
//                  152 stays for both
//   toom4, toom4_sqr  mul_tune toom4 (Toom-4 at the top against Toom-3 at the top), three
//                  sweeps pinned to one core: products 224, 320, 320 (0.89-0.97 from 192 with
//                  losses until about 320, 0.83-0.91 from 1000), squares 352, 352, 352
//                  (0.90-0.98 from there, even below).  Two more on core 11 after divexact_by's
//                  borrow went into sbb: products 160, 320, squares 256, 160, each ratio of 160
//                  to 640 words within 0.86-1.03 of the other algorithm but for single outliers;
//                  the values stay
//   toom6, toom6_sqr  mul_tune toom6 (Toom-6 at the top against Toom-4 at the top), four
//                  sweeps pinned to one core at load 5-6: products 1088, 944, 848, 1136
//                  (0.93-0.98 from about 1100, within 3% either way from 560), squares
//                  1232, 2144, 1616, 1568 (0.95-1.0 from about 1300, 1.02-1.1 below 1000).
//                  After the solve went from eight division passes to five (toom6_solve),
//                  three sweeps on core 11 (taskset): products 560, 560, 800 (mean ratio
//                  0.94-0.97 over 560 to 1600, points above 1 in 0, 6 and 5 of 22), squares
//                  464, 560, 992 (means 0.97-1.0, 3 to 7 points of 22 above 1; 0.92-0.95 at
//                  1616); the medians, 560 and 560, against 1000 and 1600 in the library
//                  itself, per call interleaved in one process on core 11: squares of 10^5
//                  bits 0.97 of the time, 700 and 938 words 0.90-0.98 (products and squares)
//   toom42         mul_tune toom42 (a 2n x n product by Toom-4:2 at the top against its two
//                  n x n slices), two sweeps pinned to one core: 120, 112 (0.88-0.98 from
//                  there, 1.07-1.22 below 72)
//   toom63         mul_tune toom63 (a 6k x n product, k = ceil(n / 3), by Toom-6:3 at the top
//                  against Toom-4:2 at the top, n from 40 to 400 in steps of 8), two sweeps on
//                  core 6 (taskset): 136, 128 (0.76-0.98 from 136 to 200 and from 264 to 400,
//                  1.0-1.15 in both at 208-256, where its 81 to 87-word products take a
//                  second Karatsuba level; 0.92 and 0.91 at 152 words, the 10^4-bit slices).
//                  A third, on to 1200 words in steps of 32 above 400: 136 again, 0.85-0.96
//                  from 432 to 688 and 0.84-1.05 to 1200 (1.04-1.13 at 720-784)
//   ntt, ntt_sqr   4813 / 4279, 3382 / 6851, 4813 / 3804; the transform's time steps with its
//                  power-of-two length, so below its crossover it still wins at some sizes
//                  and loses at others.  After the wide coefficients' cutting lost its bounds
//                  checks: 7707 / 6851 in one sweep at load 12-14 on 15 cores, where single
//                  points moved by 2-3x between neighbours; not taken, the values stay.
//                  With lengths of 3 2^k besides 2^k (the time now steps by 4/3 and 3/2) and
//                  the cutting, the reconstruction's digits and the twiddles in vector kernels
//                  (AVX-512 level), four sweeps on one core (taskset) at load 5-7:
//                  1670 / 1044, 1878 / 3382, 1878 / 1878, 1670 / 1878; the transform takes
//                  0.6-0.95 of Toom-3's time from 1878 to 3007 words and 0.35-0.7 from 3382 to
//                  8670.  (The code before it, swept in the same session: 2112 / 2376.)
//                  Over Toom-4 (toom4 and toom4_sqr as below), two sweeps at once on two
//                  cores at load 12-14: 1670 / 1670 and 1670 / 1878; 1878 stays, the six
//                  sweeps' median for squares and within their spread for products.  Again on
//                  core 11 over the Toom-6 solve with fewer divisions: 1878 / 1878; stays.
//   ntt_double, ntt_double_sqr  mul_tune ntt_double (the double-precision transform against
//                  the Toom recursion as tuned here), three sweeps pinned to one core (taskset)
//                  of the shared 15-core machine: 734 / 1044, 734 / 1044, 825 / 825.  Products win
//                  from 825 in all three (0.80-0.92), squares from 1044 (0.84-0.97; 928 lost
//                  in one sweep).  The integer transform's values above stay for the levels
//                  without it.  Again after its set-up lost the 128-bit divisions (a third of
//                  the time of a 1280-point product) and gained radix-5 lengths, four sweeps on
//                  core 12: products 653 / 653 / 653 / 581, winning from 653 in all four
//                  (0.81-0.82 there, 0.67-0.89 above; 581 at 0.98-1.15); squares 734 / 653 /
//                  653 / 653, at 653 0.88-1.01 and from 734 0.69-0.88.  Those sweeps time
//                  each product alone, with its operands and Toom's scratch warm; inside the
//                  division of 2 10^5 by 10^5 bits the 782-word products then went to the
//                  transform and the division took 0.99-1.59 ms against 0.70-0.75 ms with 825 /
//                  1044 (bench BM_Divide/100000, quiet core, medians of five), so 825 / 1044
//                  stay until the division's products have a floor of their own.
constexpr MulTuning kDefaultMulTuning = {
    /*karatsuba=*/32,
    /*karatsuba_sqr=*/36,
    /*karatsuba_long=*/44,
    /*toom3=*/152,
    /*toom3_sqr=*/152,
    /*toom4=*/320,
    /*toom4_sqr=*/352,
    /*toom6=*/560,
    /*toom6_sqr=*/560,
    /*toom42=*/120,
    /*toom63=*/136,
    /*ntt=*/1878,
    /*ntt_sqr=*/1878,
    /*ntt_double=*/825,
    /*ntt_double_sqr=*/1044,
};

// The multiplication's crossovers in use (mul.cpp), kDefaultMulTuning unless a test or the
// tuning program has set them.
extern MulTuning mul_tuning;

// ---- the division and the decimal conversion -------------------------------------------------

// Constant in use; the tests lower them so that the large algorithms run on small operands, and
// bench/tune/division_tune.cpp sweeps them.  Change them only while no other thread divides or
// converts.
struct Crossovers {
  size_t div_recursive;    // divisor words from which division is recursive, not schoolbook
  size_t div_newton;       // divisor words from which division goes through a reciprocal
  size_t parse_basecase;   // digits up to which parsing is one pass of word products
  size_t render_basecase;  // words up to which rendering divides by 10^19 word by word
  size_t render_newton;    // divisor words from which rendering splits through a reciprocal
  size_t product_ntt;      // balanced size from which a transform filled to its length beats
                           // Toom in the division's and the conversion's products
  size_t div_block_parts;  // reciprocal division: blocks per divisor length, 0 for the least
                           // total transform length (div.cpp)
  size_t div_wrap;         // 1: the reciprocal's and the remainders' products whose high part
                           // is known wrap around (mod B^L - 1, newton.cpp) where shorter and
                           // the full product lacks the double transform; 2: wherever shorter
                           // (tests); 0: no
  size_t render_scaled;    // words of a value from which rendering goes through the scaled
                           // remainder tree (one division, then products), not the splits
};

// From bench/tune/division_tune.cpp (processor time, best of several runs per point) on an Intel
// Xeon at 2.0 GHz, 15 cores shared with other jobs, GCC 12 -O2, over the Toom-3 and transform
// multiplication as tuned in kDefaultMulTuning.  The sweeps that name the odd parts or the
// blocks were rerun on the same machine pinned to one core (taskset), g++ 12.2 Release (-O3),
// the machine busy enough to move single points by 10-30%.
constexpr Crossovers kDefaultCrossovers = {
    // div_recursive: flat within 5% from 24 to 96 words in four sweeps.  Rechecked after
    // submul_1's words below its four-word passes joined its flag chains (the schoolbook step
    // got cheaper), pinned to one core: three sweeps of division_tune div_recursive gave best
    // 32, 56 and 40, all candidates within 5% of each other except where the machine's speed
    // moved mid-sweep; 24 to 128 timed in turn in one process on 2n / n of 40 to 1563 words
    // and 20000 / 157: within 8% of 40, none ahead at 157 words (10^4 bits).  After the
    // schoolbook step became the 3/2 division and submul_1 went to eight-word passes, three
    // sweeps on core 9 (load 13): best 56, 96, 56, every candidate from 32 to 96 within 5% of
    // the best but for single points; 40, 56 and 80 on 2n / n of 157 words and 25000 / 157,
    // alternated five times against GMP in one session: medians 1.13, 1.13, 1.11 and 1.13,
    // 1.16, 1.15 of GMP's time, so 40 stays.  Rechecked on 313 / 157 words (10^4 bits, the
    // divisor unnormalized) after the top quotient word's skip, core 10 (load 7-9): each of 24 to
    // 160 alternated with mpn_tdiv_qr 200 times in one process, medians of zuro / GMP 1.01-1.02
    // from 24 to 64 (spread 0.93-1.06), 1.06 at 80 and 100, 1.25 at 160; 40 stays.  After
    // Karatsuba from 32 words, core 5 (load 5-7): division_tune div_recursive best 40 (16 to 96
    // within 12%, 40 to 96 within 6%); 32, 48, 56, 64 and 80 each interleaved with 40 in one
    // process on 2n / n of 79 to 1563 words, medians of 3: 0.97-1.02 of 40's time up to 64,
    // 0.98-1.05 at 80; 40 stays.
    40,
    // div_newton: with the reciprocal of the divisor's top words in blocks (div_block_parts),
    // the reciprocal wins (2n / n) from 4374 and from 9841 words on in two sweeps of
    // division_tune div_newton (ratios at 6561: 0.80 and 1.02; at 4374: 0.98 and 0.94); the
    // whole-divisor reciprocal of before won from 9841 in two sweeps.  Two more sweeps, pinned
    // to one core after submul_1's tails joined its flag chains: from 4374 in both (ratios at
    // 4374: 0.90 and 0.94; at 6561: 0.84 and 0.93), so 4374, the median of the four.  After the
    // transform's 3 2^k lengths and vector kernels and the 3/2 schoolbook step, two sweeps on
    // core 9 (load 13): from 1296 and from 1944 (ratios at 1296: 0.97, 1.04; at 1944: 0.92,
    // 0.84; at 2916: 0.82, 0.89; at 4374: 0.74, 0.80).  Both forms timed against GMP in turn, five
    // times each (medians of zuro / GMP, recursive then reciprocal): 1296 words 1.21, 1.52; 1563
    // 1.27, 1.68; 1800 1.20, 1.31; 1944 1.51, 1.31; 2100 1.26, 1.27; 2400 1.59, 1.33; 3000 1.66,
    // 1.37; 3700 1.65, 1.17: so 1944.  Again once the reciprocal's products left the wrap for
    // the double transform (div_wrap), 2n / n timed in one process on core 10 interleaved with
    // mpn_tdiv_qr, 7 rounds, medians of zuro / GMP, recursive then reciprocal: 1563 words 1.05,
    // 1.27; 1600 1.09, 1.14; 1650 1.25, 1.47; 1700 1.28, 1.29; 1750 1.17, 1.30; 1800 1.28, 1.09;
    // 1944 1.27, 1.27; 2400 1.33, 1.05; 3000 1.22, 0.93; 3700 1.26, 0.93 (the machine moved
    // GMP's own time by 2x between sizes): no clear crossover below 1944, which stays.
    1944,
    // parse_basecase: with the odd parts 5^L, two sweeps of division_tune parse_basecase
    // (3000 to 10^5 bits): best 1216 and 912 digits, 1216 the least summed (2.50 ms against
    // 2.59 for 912 and 2.71 for 608, best before in three sweeps of four).  With the small
    // powers from a table (squared at compile time then; the table is now squared once per
    // process) and the digits counted eight at a time, four sweeps on core 11 of a machine
    // under changing load: best 1824, 1824, 608, 1216, all of 456 to 1824 within 5% of each
    // other in every sweep but one (whose load fell mid-sweep); kept
    19 * 64,
    // render_basecase: 24 words best in two sweeps (by 2-4% over 32); before, 32 best in three
    // sweeps of six, 24 in the others.  With the leaves rendered in pairs, five sweeps on core
    // 11 under changing load: best 12, 12, 48, 32, 24, all of 12 to 48 within 5% in each; kept
    24,
    // render_newton: two sweeps on 10^6, 3 10^6 and 10^7 bits, levels of four splits and more:
    // best 4096 and 16384 words, flat within 5% from 512 to 16384, 7-10% over none
    4096,
    // product_ntt: products of 1000 to 8000 words in shapes 1/4 to 1, each through the
    // transform and through mul_with_scratch: the transform wins on filled lengths from about
    // 1300 words (2000 x 2000: 0.76, 1000 x 1000: 1.12, 1500 x 1000 on a 2048 length: 0.74);
    // division_tune product_ntt (2n / n, 3000 to 15625 words) flat within 3% from 800 to 3000,
    // best 1300, 5% over none.  With lengths of 3 2^k: one sweep with mul()'s transform still
    // from 4813 words and one from 1878, flat within 8% and 2% from 800 to 3000 (best 1600 in
    // both), 30% and 5% over none; the value stays.
    1300,
    // div_block_parts: division_tune div_block_parts (2n / n, 10^4 to 5 10^4 words): chosen by
    // lengths 246 ms, fixed 1: 313, 2: 244, 3: 235, 4: 256; the choice is within 5% of the best
    // fixed count, which differs from size to size.  Rerun pinned to one core: chosen 248 ms,
    // fixed 1: 317, 2: 260, 3: 243, 4: 269; on 2n / n of 7813, 15625, 31250, 78125 and 156250
    // words, each count timed in turn in one process, twice, the choice was the best or within
    // 2% of it at every size.  With the remainders wrapping around (div_wrap) the choice counts
    // them at the wrap's length, which does not shrink with the block: 2n / n of 5000, 15625,
    // 50000 and 156250 words, each count timed in turn (best of 4, 2 at the last), one core:
    // chosen 5.4, 16.2, 74.0, 206 ms; best fixed 5.4 (2), 15.9 (2), 70.7 (2), 208 (2) ms.
    0,
    // div_wrap: anchors_bench divide 2n by n, on against off (the tree before it), interleaved
    // twice on one core: 10^6 bits 20.7 / 21.2 ms to 17.5 / 17.8 (zuro / GMP 0.99, 1.03 to
    // 0.82, 0.84), 10^7 bits 263 / 262 ms to 217 / 212; to_decimal 10^6 1.33 to 1.24 of GMP.
    // Where it applies is the cost rule of newton.cpp's wrap_words, not a size.  Once the
    // double-precision transform took the full products, the wrap (the integer transform) lost
    // to them: 2n / n of 15625 words (10^6 bits) timed in one process on core 10, interleaved
    // with mpn_tdiv_qr, 7 rounds: wrap on 0.80 of GMP's time, off 0.73; with the wrap kept to
    // the products without the double transform (1 now), 0.67 against off's 0.67.
    1,
    // render_scaled: the scaled tree's splits halve the value's chunks, where the splits'
    // widths are 19 2^j digits, and its levels are products, the ones past product_ntt
    // wrapping around.  Both timed in one process on one core (taskset), alternating, median of
    // 5 to 11 calls each, on a machine at load 9-10 that moved single points by 30%: scaled /
    // splits 1.33-1.74 at 3 10^5 and 4 10^5 bits, 0.92-1.29 at 5 10^5, 0.64 at 7 10^5,
    // 0.79-0.89 at 10^6, 0.80-0.94 at 3 10^6, 0.68-0.74 at 10^7.  Rerun after the products
    // from 825 words went through the double-precision transform, which sped the splits'
    // divisions more than the tree: the same alternation (median of 5 to 9 each, core 12, load 7)
    // gave scaled / splits 1.88 at 10^5 bits, 1.61 at 2 10^5, 1.05 at 10^6, 0.91 at 10^7; with
    // the root's fraction through a reciprocal, 1.06 at 7 10^5, 1.10 at 10^6, 1.03 at 1.5 10^6,
    // 1.01 at 2 10^6, 0.96 at 3 10^6, 0.94 at 10^7; so from 2.56 10^6 bits.
    40000,
};

// The division's crossovers in use (div.cpp), kDefaultCrossovers unless a test or the tuning
// program has set them.
Crossovers& crossovers();
inline const Crossovers& default_crossovers() { return kDefaultCrossovers; }

}  // namespace zuro

#endif  // ZURO_BIT_ARRAY_NATURAL_TUNING_H
