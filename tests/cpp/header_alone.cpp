// The C++ header on its own, first and only: it must bring everything it uses.
#include <zuro/bit_array.hpp>

// Instantiates the members a caller touches first, so their bodies are checked too.
std::size_t header_alone_use() {
  zuro::bit_array a(100, true);
  a.push_back(false);
  a ^= ~a;
  std::size_t n = 0;
  for (std::size_t i : a.ones()) n += i;
  return n + std::hash<zuro::bit_array>()(a) + a.to_decimal().size();
}
