// bit_array_load on arbitrary byte streams: records back to back, truncated records, huge counts.
#include <cstring>

#include "model.h"

namespace {

constexpr uint64_t kMaxBits = ~uint64_t{0} - 63;

uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Counts whose storage could really be obtained here but would take gigabytes to clear are
  // left out; smaller ones load, and larger ones must be refused without touching the array.
  for (size_t pos = 0; pos + 8 <= size;) {
    const uint64_t n = le64(data + pos);
    if (n >= (uint64_t{1} << 20) && n < (uint64_t{1} << 45)) return 0;
    pos += 8 + (n <= kMaxBits ? (n + 7) / 8 : 0);
    if (n > kMaxBits) break;
  }
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
  if (size == 0) {
    std::fclose(f);
    return 0;
  }
  bit_array_t* a = bit_array_create(77);
  bit_array_set_region(a, 5, 60);
  size_t pos = 0;
  for (;;) {
    const fz::Bits before = fz::bits_of(a);
    const uint8_t ok = bit_array_load(a, f);
    if (!fz::invariants_hold(a)) fz::fail("load invariants", 0);
    if (pos + 8 > size) {  // short count: unchanged
      if (ok || fz::bits_of(a) != before) fz::fail("short count", 0);
      break;
    }
    const uint64_t n = le64(data + pos);
    if (n > kMaxBits || n >= (uint64_t{1} << 45)) {  // refused, unchanged
      if (ok || fz::bits_of(a) != before) fz::fail("huge count", 0);
      break;
    }
    const uint64_t nbytes = (n + 7) / 8;
    const size_t have = size - pos - 8 < nbytes ? size - pos - 8 : nbytes;
    if (a->num_of_bits != n) fz::fail("loaded length", 0);
    for (uint64_t i = 0; i < n; ++i) {
      bool want;
      if (i / 8 < have)
        want = (data[pos + 8 + i / 8] >> (i % 8)) & 1;
      else
        want = i < before.size() && before[i];
      if (bit_array_get_bit(a, i) != want) fz::fail("loaded bits", 0);
    }
    if (ok != (have == nbytes)) fz::fail("load result", 0);
    if (!ok) break;
    pos += 8 + nbytes;
  }
  std::fclose(f);
  bit_array_free(a);
  return 0;
}
