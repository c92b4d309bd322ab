// Helpers for the C++ face's tests: moving between zuro::bit_array and the std::vector<bool>
// model without going through the members under test.
#ifndef ZURO_TESTS_CPP_SUPPORT_H
#define ZURO_TESTS_CPP_SUPPORT_H

#include <zuro/bit_array.hpp>

#include <vector>

#include "support.h"

namespace zct {

using zt::Bits;

// Built from words packed here, bit by bit.
inline zuro::bit_array Make(const Bits& bits) {
  std::vector<std::uint64_t> w((bits.size() + 63) / 64 + 1);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) w[i / 64] |= std::uint64_t{1} << (i % 64);
  return zuro::bit_array::from_words(w.data(), bits.size());
}

// Read through the record's words; also checks the record's invariants.
inline Bits Model(const zuro::bit_array& a) {
  EXPECT_INVARIANTS(a.c_ptr());
  return zt::ToBits(a.c_ptr());
}

}  // namespace zct

#endif  // ZURO_TESTS_CPP_SUPPORT_H
