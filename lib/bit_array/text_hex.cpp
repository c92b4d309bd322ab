// Hexadecimal text: one digit per four bits, the digit for the lowest bits first.
#include <cctype>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "internal.h"

namespace zuro {
namespace {

#if !defined(__x86_64__)
constexpr word_t kBytes01 = 0x0101010101010101ULL;

// Value of an ASCII hexadecimal digit, 0xff for every other byte.
struct DigitTable {
  uint8_t v[256];
  constexpr DigitTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = 0xff;
    for (int c = '0'; c <= '9'; ++c) v[c] = uint8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) v[c] = uint8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) v[c] = uint8_t(c - 'A' + 10);
  }
};
constexpr DigitTable kDigit{};
#endif

// Sixteen characters that are all ASCII hexadecimal digits packed into one word, digit 0 in
// bits 0-3.  Returns false (out untouched) when any of them is not; the caller then asks
// bit_array_hex_to_nibble one character at a time, so the locale has the last word.
inline bool pack16(const char* str, word_t* out) {
#if defined(__x86_64__)
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(str));
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  // Unsigned "x <= limit" as min(x, limit) == x.
  const __m128i is_d = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i is_l = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  if (_mm_movemask_epi8(_mm_or_si128(is_d, is_l)) != 0xffff) return false;
  const __m128i v =
      _mm_or_si128(_mm_and_si128(is_d, d), _mm_and_si128(is_l, _mm_add_epi8(l, _mm_set1_epi8(10))));
  // In each 16-bit lane (digit 2k low, digit 2k+1 high) bring the high digit down beside the low.
  const __m128i pairs = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi16(v, 4)), _mm_set1_epi16(0xff));
  *out = word_t(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
  return true;
#else
  word_t lo = 0, hi = 0, bad = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const word_t a = kDigit.v[uint8_t(str[k])];
    const word_t b = kDigit.v[uint8_t(str[k + 8])];
    bad |= a | b;
    lo |= a << (4 * k);
    hi |= b << (4 * k);
  }
  // Only an 0xff entry has bit 4 set.
  if (bad & 0x10) return false;
  *out = lo | (hi << 32);
  return true;
#endif
}

// Packs blocks of 16 digits from str into chunk while they are all digits, at most `blocks` of
// them; returns how many.  The parser's whole time goes round this loop, so it has a function of
// its own at a fixed alignment: inlined, its place moved with every change of the code linked
// ahead of text_hex.cpp, and at some places its closing compare-and-jump crossed a 32-byte
// boundary, which cost FromHex a third of its speed on Skylake-SP.
__attribute__((noinline)) ZURO_HOT size_t pack_blocks(const char* str, size_t blocks,
                                                      word_t* chunk) {
  word_t* w = chunk;
  for (word_t* const end = chunk + blocks; w != end && pack16(str, w); ++w) str += 16;
  return size_t(w - chunk);
}

// The 16 digit characters of w, digit k (bits 4k..4k+3) at s[k].
inline void word_to_chars(word_t w, uint8_t uppercase, char* s) {
#if defined(__x86_64__)
  const __m128i x = _mm_cvtsi64_si128(int64_t(w));
  const __m128i lo = _mm_and_si128(x, _mm_set1_epi8(0x0f));
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0f));
  const __m128i v = _mm_unpacklo_epi8(lo, hi);  // byte 2j: low nibble of byte j, 2j+1: high
  const __m128i letter = _mm_cmpgt_epi8(v, _mm_set1_epi8(9));
  const char step = uppercase ? 'A' - '0' - 10 : 'a' - '0' - 10;
  const __m128i c =
      _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8(step)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), c);
#else
  for (unsigned half = 0; half < 2; ++half) {
    // Spread 8 nibbles to the low halves of 8 bytes, nibble k into byte k.
    word_t x = (w >> (32 * half)) & 0xffffffffULL;
    x = (x | (x << 16)) & 0x0000ffff0000ffffULL;
    x = (x | (x << 8)) & 0x00ff00ff00ff00ffULL;
    x = (x | (x << 4)) & 0x0f0f0f0f0f0f0f0fULL;
    // Bit 4 of (v + 6) is set exactly for v >= 10; no byte carries into the next.
    const word_t letter = ((x + 6 * kBytes01) >> 4) & kBytes01;
    const word_t step = uppercase ? 'A' - '0' - 10 : 'a' - '0' - 10;
    x += '0' * kBytes01 + letter * step;
    x = little_endian(x);  // character k in byte k of memory
    std::memcpy(s + 8 * half, &x, 8);
  }
#endif
}

// Writes m whole windows from src at bit p; all of them lie below num_of_bits, so no bit at or
// above the length changes.  A run of windows shares its inner words, so this is a word loop.
void write_windows(bit_array_t* bitarr, bit_index_t p, const word_t* src, size_t m) {
  word_t* w = bitarr->words + word_of(p);
  const unsigned off = offset_in_word(p);
  if (off == 0) {
    std::memcpy(w, src, m * sizeof(word_t));
    return;
  }
  // Unaligned, the last window ends inside word m, which therefore exists.
  w[0] = keep_low(w[0], off) | (src[0] << off);
  for (size_t i = 1; i < m; ++i) w[i] = (src[i - 1] >> (64 - off)) | (src[i] << off);
  w[m] = (w[m] & high_mask_from(off)) | (src[m - 1] >> (64 - off));
}

// Grows the array for digits written at p, p + 4, ... up to end (end > p; a sum past 2^64 - 1
// saturates) to the length and the capacity that growing to each digit's end before writing it
// leaves, with at most one reallocation.  The growth is the aborting one: a length that cannot
// be held or allocated stops the process with the out-of-memory report, so no digit is ever
// written outside the storage.
void grow_for_digits(bit_array_t* bitarr, bit_index_t p, bit_index_t end) {
  if (bitarr->num_of_bits >= end) return;
  if (end <= kMaxBits) {
    // Digit by digit, the first digit may jump to any length; every later one adds at most one
    // word in use, so it reallocates exactly when it needs one word more than the capacity.
    word_addr_t cap = bitarr->capacity_in_words;
    word_addr_t last = 0;  // words in use at the last growth that reallocates
    if (bitarr->num_of_bits < p + 4 && nwords(p + 4) > cap) {
      last = nwords(p + 4);
      cap = capacity_for(last);
    }
    while (cap < nwords(end)) {
      last = cap + 1;
      cap = capacity_for(last);
    }
    // Reallocating at `last` words gives that capacity; the rest of the way only sets the length.
    if (last != 0 && 64 * bit_index_t(last) < end)
      bit_array_ensure_size_critical(bitarr, 64 * bit_index_t(last));
  }
  bit_array_ensure_size_critical(bitarr, end);
}

// The digits of [start, start + length) into out (no zero byte).  Returns the digit count.
size_t render(const bit_array_t* bitarr, bit_index_t start, bit_index_t length, char* out,
              uint8_t uppercase) {
  const bit_index_t end = start + length;
  bit_index_t p = start;
  char* s = out;
  if (end - p >= 64) {
    // Whole windows straight from the words: every window here ends at or below end, so when
    // it straddles two words both exist.
    const word_t* w = bitarr->words + word_of(p);
    const unsigned off = offset_in_word(p);
    const size_t blocks = size_t((end - p) / 64);
    if (off == 0) {
      for (size_t i = 0; i < blocks; ++i, s += 16) word_to_chars(w[i], uppercase, s);
    } else {
      for (size_t i = 0; i < blocks; ++i, s += 16)
        word_to_chars((w[i] >> off) | (w[i + 1] << (64 - off)), uppercase, s);
    }
    p += 64 * bit_index_t(blocks);
  }
  if (p < end) {
    // Fewer than 64 bits remain; whatever the window holds above them is masked off, so the
    // last partial digit carries zeros above its bits.
    const unsigned rest = unsigned(end - p);
    word_t w = keep_low(window_read(bitarr, p), rest);
    for (unsigned d = 0; d < rest; d += 4, w >>= 4)
      *s++ = bit_array_nibble_to_hex(uint8_t(w & 0xf), uppercase);
  }
  return size_t(s - out);
}

}  // namespace
}  // namespace zuro

using namespace zuro;

uint8_t bit_array_hex_to_nibble(char c, uint8_t* nibble) {
  const int lc = std::tolower(static_cast<unsigned char>(c));
  if (lc >= '0' && lc <= '9') {
    *nibble = uint8_t(lc - '0');
    return 1;
  }
  if (lc >= 'a' && lc <= 'f') {
    *nibble = uint8_t(10 + lc - 'a');
    return 1;
  }
  return 0;
}

char bit_array_nibble_to_hex(uint8_t nibble, uint8_t uppercase) {
  if (nibble <= 9) return char('0' + nibble);
  return char((uppercase ? 'A' : 'a') + (nibble - 10));
}

bit_index_t bit_array_from_hex(bit_array_t* bitarr, bit_index_t offset, const char* str,
                               size_t len) {
  if (len >= 2 && str[0] == '0' && std::tolower(static_cast<unsigned char>(str[1])) == 'x') {
    str += 2;
    len -= 2;
  }
  if (len == 0) return 0;

  // Whole blocks of 16 digits are packed a chunk at a time; the array grows to the end of each
  // chunk before it is written, as growing digit by digit would leave it.
  size_t k = 0;
  bit_index_t p = offset;
  word_t chunk[64];
  for (;;) {
    const size_t avail = (len - k) / 16;
    const size_t m = pack_blocks(str + k, avail < 64 ? avail : 64, chunk);
    if (m == 0) break;
    grow_for_digits(bitarr, p, length_sum(p, 64 * bit_index_t(m)));
    write_windows(bitarr, p, chunk, m);
    k += 16 * m;
    p += 64 * bit_index_t(m);
    if (m < 64) break;  // short text or a block that is not all digits
  }
  // The rest one character at a time, flushed every 16 digits and at the first non-digit.
  word_t block = 0;
  unsigned digits = 0;
  uint8_t nib;
  for (; k < len && bit_array_hex_to_nibble(str[k], &nib); ++k) {
    block |= word_t(nib) << (4 * digits);
    if (++digits == 16) {
      grow_for_digits(bitarr, p, length_sum(p, 64));
      window_write(bitarr, p, block);
      p += 64;
      block = 0;
      digits = 0;
    }
  }
  if (digits != 0) {
    grow_for_digits(bitarr, p, length_sum(p, 4 * digits));
    window_write(bitarr, p, merge_low(window_read(bitarr, p), block, 4 * digits));
  }
  return 4 * bit_index_t(k);
}

size_t bit_array_to_hex(const bit_array_t* bitarr, bit_index_t start, bit_index_t length, char* str,
                        uint8_t uppercase) {
  BA_VERIFY(start + length <= bitarr->num_of_bits);
  BA_VERIFY(start + length >= start);  // a sum that wraps would pass the check above
  const size_t n = render(bitarr, start, length, str, uppercase);
  str[n] = '\0';
  return n;
}

size_t bit_array_print_hex(const bit_array_t* bitarr, bit_index_t start, bit_index_t length,
                           FILE* fout, uint8_t uppercase) {
  BA_VERIFY(start + length <= bitarr->num_of_bits);
  BA_VERIFY(start + length >= start);  // a sum that wraps would pass the check above
  // Render a block at a time into a small buffer, then hand the digits out one by one.
  constexpr bit_index_t kChunkBits = 64 * 64;
  char buf[kChunkBits / 4];
  size_t total = 0;
  for (bit_index_t p = start, end = start + length; p < end;) {
    const bit_index_t step = end - p < kChunkBits ? end - p : kChunkBits;
    const size_t n = render(bitarr, p, step, buf, uppercase);
    for (size_t d = 0; d < n; ++d) std::fputc(buf[d], fout);
    total += n;
    p += step;
  }
  return total;
}
