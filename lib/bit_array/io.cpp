// The saved form on standard I/O streams, and the hash.
#include "internal.h"

namespace zuro {
namespace {

// The stored bits are the word storage's bytes in memory order, which is the saved bit order only
// on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the saved form assumes little-endian words");

inline size_t byte_count(bit_index_t nbits) { return size_t(nbits / 8 + (nbits % 8 != 0)); }

}  // namespace
}  // namespace zuro

using namespace zuro;

bit_index_t bit_array_save(const bit_array_t* bitarr, FILE* fout) {
  unsigned char count[8];
  for (unsigned i = 0; i < 8; ++i)
    count[i] = static_cast<unsigned char>(bitarr->num_of_bits >> (8 * i));
  bit_index_t written = std::fwrite(count, 1, sizeof count, fout);
  written += std::fwrite(bitarr->words, 1, byte_count(bitarr->num_of_bits), fout);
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
  const size_t got = std::fread(bitarr->words, 1, want, fin);
  // Drops stray bits above the count in the last stored byte.  A short read never reaches that
  // byte, so the mask changes nothing then.
  mask_top_word(bitarr);
  return got == want;
}

uint64_t bit_array_hash(const bit_array_t* bitarr, uint64_t seed) {
  return bitarr->num_of_bits ^ seed;
}
