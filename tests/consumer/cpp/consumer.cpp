// A C++17 caller of the installed library through zuro/bit_array.hpp.
#include <iostream>
#include <stdexcept>
#include <zuro/bit_array.hpp>

int main() {
  zuro::bit_array b(10);
  b.set(3);
  b.push_back(true);
  std::size_t sum = 0;
  for (std::size_t i : b.ones()) sum += i;
  if (b.to_string() != "00010000001" || sum != 13 || b.size() != 11) {
    std::cerr << "unexpected bits " << b << "\n";
    return 1;
  }
  bool threw = false;
  try {
    b.test(11);
  } catch (const std::out_of_range&) {
    threw = true;
  }
  zuro::bit_array n = zuro::bit_array::from_decimal("1234567890123456789012345") * 1000;
  if (!threw || n.to_decimal() != "1234567890123456789012345000") return 1;
  bit_array_toggle_bit(b.c_ptr(), 0);  // the C functions work on the same record
  if (!b.test(0)) return 1;
  std::cout << "c++ consumer ok\n";
  return 0;
}
