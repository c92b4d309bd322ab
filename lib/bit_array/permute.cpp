// Next arrangement of the same set bits, interleaving, random fill and shuffle.
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "internal.h"

namespace zuro {

namespace {

// Bit k of b moved to bit 2k + shift.
constexpr word_t spread_byte(unsigned b, unsigned shift) {
  word_t r = 0;
  for (unsigned k = 0; k < 8; ++k) r |= word_t((b >> k) & 1) << (2 * k + shift);
  return r;
}

constexpr word_t spread_even(unsigned b) { return spread_byte(b, 0); }
constexpr word_t spread_odd(unsigned b) { return spread_byte(b, 1); }

}  // namespace

#define Z_4(f, i) f(i), f(i + 1), f(i + 2), f(i + 3)
#define Z_16(f, i) Z_4(f, i), Z_4(f, i + 4), Z_4(f, i + 8), Z_4(f, i + 12)
#define Z_64(f, i) Z_16(f, i), Z_16(f, i + 16), Z_16(f, i + 32), Z_16(f, i + 48)
#define Z_256(f) Z_64(f, 0), Z_64(f, 64), Z_64(f, 128), Z_64(f, 192)
const word_t morton_table0[256] = {Z_256(spread_even)};
const word_t morton_table1[256] = {Z_256(spread_odd)};
#undef Z_256
#undef Z_64
#undef Z_16
#undef Z_4

// Set once the generator has been seeded by this library; never cleared.
uint8_t rand_initiated = 0;

// Interleaving kernels: out[2i], out[2i+1] from a[i] (even bits) and b[i] (odd bits), i < w.
// Both give the same words; the pdep one is picked at run time where the CPU has BMI2.

void interleave_words_table(word_t* out, const word_t* a, const word_t* b, word_addr_t w) {
  for (word_addr_t i = 0; i < w; ++i) {
    const word_t x = a[i], y = b[i];
    word_t lo = 0, hi = 0;
    for (unsigned j = 0; j < 4; ++j) {
      lo |= (morton_table0[(x >> (8 * j)) & 0xff] | morton_table1[(y >> (8 * j)) & 0xff])
            << (16 * j);
      hi |= (morton_table0[(x >> (8 * j + 32)) & 0xff] |
             morton_table1[(y >> (8 * j + 32)) & 0xff])
            << (16 * j);
    }
    out[2 * i] = lo;
    out[2 * i + 1] = hi;
  }
}

#if defined(__x86_64__)
__attribute__((target("bmi2"))) void interleave_words_pdep(word_t* out, const word_t* a,
                                                           const word_t* b, word_addr_t w) {
  constexpr word_t kEven = 0x5555555555555555ULL;
  constexpr word_t kOdd = 0xaaaaaaaaaaaaaaaaULL;
  for (word_addr_t i = 0; i < w; ++i) {
    const word_t x = a[i], y = b[i];
    out[2 * i] = _pdep_u64(x, kEven) | _pdep_u64(y, kOdd);
    out[2 * i + 1] = _pdep_u64(x >> 32, kEven) | _pdep_u64(y >> 32, kOdd);
  }
}

namespace {
// Read once at load; before this file's initialiser runs the table kernel is used, same bits.
const bool g_has_bmi2 = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2") != 0);
}  // namespace

bool interleave_pdep_available() { return g_has_bmi2; }
#else
void interleave_words_pdep(word_t* out, const word_t* a, const word_t* b, word_addr_t w) {
  interleave_words_table(out, a, b, w);
}
bool interleave_pdep_available() { return false; }
#endif

namespace {

void seed_generator() {
  if (rand_initiated) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint32_t pid = uint32_t(getpid());
  const uint32_t seed = (pid ^ uint32_t(tv.tv_sec)) * 1000001u + uint32_t(tv.tv_usec);
  srand(seed);
  rand_initiated = 1;
}

// Sets bits 0 .. count-1; the word holding the last of them is ORed so that bits above it stay.
void set_low_bits(bit_array_t* bitarr, bit_index_t count) {
  const word_addr_t full = count / 64;
  for (word_addr_t i = 0; i < full; ++i) bitarr->words[i] = kAllOnes;
  if (count % 64) bitarr->words[full] |= low_mask(unsigned(count % 64));
}

inline uint8_t get(const bit_array_t* a, bit_index_t b) {
  return uint8_t((a->words[b / 64] >> (b % 64)) & 1);
}
inline void put(bit_array_t* a, bit_index_t b, uint8_t v) {
  word_t& w = a->words[b / 64];
  w = (w & ~(word_t{1} << (b % 64))) | (word_t(v) << (b % 64));
}

}  // namespace
}  // namespace zuro

using namespace zuro;

void bit_array_next_permutation(bit_array_t* bitarr) {
  const word_addr_t nw = bitarr->num_of_words;
  if (nw == 0) return;
  word_t* const w = bitarr->words;
  const word_addr_t top = nw - 1;
  const word_t top_mask = low_mask(top_word_bits(bitarr->num_of_bits));

  // The lowest set bit starts the lowest run of ones.
  word_addr_t i = 0;
  while (i < nw && w[i] == 0) ++i;
  if (i == nw) return;
  const word_addr_t run_word = i;
  const unsigned run_off = ctz(w[i]);

  // The first clear bit above the run, as the first set bit of the complement.
  word_t inv = ~w[i] & high_mask_from(run_off) & (i == top ? top_mask : kAllOnes);
  while (inv == 0 && i < top) {
    ++i;
    inv = ~w[i] & (i == top ? top_mask : kAllOnes);
  }
  const bit_index_t run_start = bit_index_t(run_word) * 64 + run_off;

  if (inv == 0) {
    // The run reaches the top of the array, so it holds every one: this is the largest
    // arrangement and the next is the smallest.
    const bit_index_t ones = bitarr->num_of_bits - run_start;
    for (word_addr_t k = run_word; k < nw; ++k) w[k] = 0;
    set_low_bits(bitarr, ones);
    return;
  }

  // Clear bit z just above the run: it takes the run's top one and the other ones of the run
  // move to bits 0 upward.  Everything below the run is already clear.
  const unsigned z_off = ctz(inv);
  const bit_index_t z = bit_index_t(i) * 64 + z_off;
  for (word_addr_t k = run_word; k < i; ++k) w[k] = 0;
  w[i] = (w[i] & high_mask_from(z_off)) | (word_t{1} << z_off);
  set_low_bits(bitarr, z - run_start - 1);
}

void bit_array_interleave(bit_array_t* dst, const bit_array_t* src1, const bit_array_t* src2) {
  BA_VERIFY(dst != src1 && dst != src2);
  BA_VERIFY(src1->num_of_bits == src2->num_of_bits);

  const bit_index_t n = src1->num_of_bits;
  const word_addr_t w = src1->num_of_words;
  const word_addr_t out_words = 2 * w;

  if (dst->capacity_in_words < out_words) {
    const word_addr_t old_cap = dst->capacity_in_words;
    const word_addr_t new_cap = word_addr_t{1} << word_bit_length(out_words);
    word_t* grown = static_cast<word_t*>(std::realloc(dst->words, new_cap * sizeof(word_t)));
    if (grown == nullptr) {
      std::fprintf(stderr, "[%s:%i:%s()] Ran out of memory resizing [%zu -> %zu]",
                   source_name(__FILE__), __LINE__, __func__, size_t(old_cap * sizeof(word_t)),
                   size_t(new_cap * sizeof(word_t)));
      std::abort();
    }
    // The words of the old capacity are all rewritten or cleared below; only the new ones are
    // cleared here.
    std::memset(grown + old_cap, 0, (new_cap - old_cap) * sizeof(word_t));
    dst->words = grown;
    dst->capacity_in_words = new_cap;
  }

  const word_addr_t old_words = dst->num_of_words;
  dst->num_of_bits = 2 * n;
  dst->num_of_words = nwords(2 * n);

  if (interleave_pdep_available())
    interleave_words_pdep(dst->words, src1->words, src2->words, w);
  else
    interleave_words_table(dst->words, src1->words, src2->words, w);

  // A longer previous content leaves words above the 2w written ones.  Word 2w - 1 may lie
  // past the new word count; it is zero because the sources are zero above n.
  if (old_words > out_words)
    std::memset(dst->words + out_words, 0, (old_words - out_words) * sizeof(word_t));
}

void bit_array_random(bit_array_t* bitarr, float prob) {
  BA_VERIFY(prob >= 0 && prob <= 1);
  const bit_index_t n = bitarr->num_of_bits;
  if (n == 0) return;
  if (prob == 1) {
    bit_array_set_all(bitarr);
    return;
  }
  // The product is formed in single precision, as the threshold has always been defined.
  const int64_t threshold = int64_t(prob * 2147483648.0f);
  seed_generator();

  const word_addr_t top = bitarr->num_of_words - 1;
  for (word_addr_t i = 0; i <= top; ++i) {
    const unsigned bits = i == top ? top_word_bits(n) : 64;
    word_t v = 0;
    for (unsigned k = 0; k < bits; ++k) v |= word_t(int64_t(rand()) <= threshold) << k;
    bitarr->words[i] = v;
  }
}

void bit_array_shuffle(bit_array_t* bitarr) {
  const bit_index_t n = bitarr->num_of_bits;
  if (n == 0) return;
  seed_generator();
  for (bit_index_t i = n - 1; i >= 1; --i) {
    const bit_index_t j = bit_index_t(rand()) % i;
    const uint8_t bi = get(bitarr, i), bj = get(bitarr, j);
    put(bitarr, i, bj);
    put(bitarr, j, bi);
  }
}
