// Helpers for the C++ face's tests: moving between zuro::bit_array and the std::vector<bool>
// model without going through the members under test.
#ifndef ZURO_TESTS_CPP_SUPPORT_H
#define ZURO_TESTS_CPP_SUPPORT_H

#include <vector>
#include <zuro/bit_array.hpp>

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

// Read through the record's words; also checks the record's invariants (but for the shared
// record of an array without storage, which has 0 bits and capacity 0).
inline Bits Model(const zuro::bit_array& a) {
  if (a.c_ptr()->capacity_in_words == 0) {
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.num_words(), 0u);
    EXPECT_EQ(a.data()[0], 0u);
    return Bits();
  }
  EXPECT_INVARIANTS(a.c_ptr());
  return zt::ToBits(a.c_ptr());
}

}  // namespace zct

#endif  // ZURO_TESTS_CPP_SUPPORT_H
