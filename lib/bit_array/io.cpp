// The saved form on standard I/O streams, and the hash.
#include "internal.h"

namespace zuro {
namespace {

// The saved bits are the value's bytes least significant first, on every host.  A little-endian
// host's word storage is that byte sequence already; a big-endian one converts its words on the
// way out, and on the way in converts the words the read lands in, so that a short read leaves
// exactly what it leaves on a little-endian host.

inline size_t byte_count(bit_index_t nbits) { return size_t(nbits / 8 + (nbits % 8 != 0)); }

// Converts w[0..n) between host order and little-endian byte order (either way: its own inverse).
inline void convert_words(word_t* w, word_addr_t n) {
  if (little_endian(1) != 1)
    for (word_addr_t i = 0; i < n; ++i) w[i] = little_endian(w[i]);
}

// Writes the first `bytes` bytes of the value in w, least significant first; returns how many
// were written.
size_t write_value_bytes(const word_t* w, size_t bytes, FILE* fout) {
  if (little_endian(1) == 1) return std::fwrite(w, 1, bytes, fout);
  // 4 KiB at a time through a buffer of converted words.
  constexpr size_t kChunk = 512;
  word_t buf[kChunk];
  size_t written = 0;
  for (size_t at = 0; at < bytes;) {
    const size_t words = (bytes - at + 7) / 8 < kChunk ? (bytes - at + 7) / 8 : kChunk;
    for (size_t i = 0; i < words; ++i) buf[i] = little_endian(w[at / 8 + i]);
    const size_t want = bytes - at < 8 * words ? bytes - at : 8 * words;
    const size_t got = std::fwrite(buf, 1, want, fout);
    written += got;
    if (got != want) break;
    at += want;
  }
  return written;
}

}  // namespace
}  // namespace zuro

using namespace zuro;

bit_index_t bit_array_save(const bit_array_t* bitarr, FILE* fout) {
  unsigned char count[8];
  for (unsigned i = 0; i < 8; ++i)
    count[i] = static_cast<unsigned char>(bitarr->num_of_bits >> (8 * i));
  bit_index_t written = std::fwrite(count, 1, sizeof count, fout);
  written += write_value_bytes(bitarr->words, byte_count(bitarr->num_of_bits), fout);
  return written;
}

uint8_t bit_array_load(bit_array_t* bitarr, FILE* fin) {
  unsigned char count[8];
  if (std::fread(count, 1, sizeof count, fin) != sizeof count) return 0;
  bit_index_t n = 0;
  for (unsigned i = 0; i < 8; ++i) n |= bit_index_t(count[i]) << (8 * i);
  // The count is file content: a length no record can hold, or one the heap cannot supply, is
  // refused with the array left as it was.
  if (n > kMaxBits) return 0;
  if (!bit_array_resize(bitarr, n)) return 0;
  const size_t want = byte_count(n);
  convert_words(bitarr->words, bitarr->num_of_words);
  const size_t got = std::fread(bitarr->words, 1, want, fin);
  convert_words(bitarr->words, bitarr->num_of_words);
  // Drops stray bits above the count in the last stored byte.  A short read never reaches that
  // byte, so the mask changes nothing then.
  mask_top_word(bitarr);
  return got == want;
}

uint64_t bit_array_hash(const bit_array_t* bitarr, uint64_t seed) {
  return bitarr->num_of_bits ^ seed;
}
