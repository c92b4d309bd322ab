// GMP side of the tests: an owning mpz_t read from an array's words or from a bit model.
#ifndef ZURO_TESTS_GMP_SUPPORT_H
#define ZURO_TESTS_GMP_SUPPORT_H

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "support.h"

namespace zt {

// Lower-case hexadecimal digits of v without a prefix ("0" for zero).
inline std::string HexOf(const mpz_t v) {
  std::string out(mpz_sizeinbase(v, 16) + 2, '\0');  // room for a sign and the terminator
  mpz_get_str(&out[0], 16, v);
  out.resize(std::strlen(out.c_str()));
  return out;
}

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  // The value of the array's words, word 0 least significant.
  explicit Mpz(const bit_array_t* a) {
    mpz_init(v);
    mpz_import(v, a->num_of_words, -1, sizeof(uint64_t), 0, 0, a->words);
  }
  // The value of the model, bit 0 least significant; built bit by bit, apart from the words.
  explicit Mpz(const Bits& b) {
    mpz_init(v);
    for (uint64_t i = 0; i < b.size(); ++i)
      if (b[i]) mpz_setbit(v, i);
  }
  // Digits as mpz_set_str reads them in this base.
  Mpz(const char* digits, int base) { mpz_init_set_str(v, digits, base); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  std::string Hex() const { return HexOf(v); }
  bool operator==(const Mpz& o) const { return mpz_cmp(v, o.v) == 0; }
};

// Failure messages show the value rather than the bytes of the struct.
inline void PrintTo(const Mpz& x, std::ostream* os) { *os << "0x" << x.Hex(); }

}  // namespace zt

#endif  // ZURO_TESTS_GMP_SUPPORT_H
