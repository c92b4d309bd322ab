// Text parsers on arbitrary bytes: binary digits with any character sets, hexadecimal and decimal.
// Each parse is compared with a model and rendered back wherever the format allows a round trip.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "model.h"

namespace {

void binary(FuzzedDataProvider& in) {
  bit_array_t* a = bit_array_create(in.ConsumeIntegralInRange<uint64_t>(0, 300));
  fz::Bits m = fz::bits_of(a);
  const std::string on = in.ConsumeRandomLengthString(4);
  const std::string off = in.ConsumeRandomLengthString(4);
  const uint64_t offset = in.ConsumeIntegralInRange<uint64_t>(0, 300);
  const uint8_t ltr = in.ConsumeIntegral<uint8_t>();
  const std::string text = in.ConsumeRandomLengthString(400);
  // A character in neither set (a zero byte included) stops the process by design: keep to texts
  // whose every character belongs to a set.
  for (char c : text)
    if (c == '\0' || (!std::strchr(on.c_str(), c) && !std::strchr(off.c_str(), c))) {
      bit_array_free(a);
      return;
    }
  bit_array_from_substr(a, offset, text.data(), text.size(), on.c_str(), off.c_str(), ltr);
  if (m.size() < offset + text.size()) m.resize(offset + text.size(), false);
  for (size_t k = 0; k < text.size(); ++k) {
    const bool v = std::strchr(on.c_str(), text[k]) != nullptr;
    m[ltr ? offset + k : offset + text.size() - 1 - k] = v;
  }
  if (fz::bits_of(a) != m || !fz::invariants_hold(a)) fz::fail("from_substr", 0);
  // Render the range back with one representative of each set.
  if (!text.empty() && !on.empty() && !off.empty() && on[0] != off[0]) {
    std::string back(text.size(), '?');
    bit_array_to_substr(a, offset, text.size(), &back[0], on[0], off[0], ltr);
    for (size_t k = 0; k < text.size(); ++k) {
      const bool v = std::strchr(on.c_str(), text[k]) != nullptr;
      if (back[k] != (v ? on[0] : off[0])) fz::fail("to_substr round trip", 0);
    }
  }
  bit_array_free(a);
}

void hex(FuzzedDataProvider& in) {
  bit_array_t* a = bit_array_create(in.ConsumeIntegralInRange<uint64_t>(0, 300));
  for (uint64_t i = 0; i < a->num_of_bits; i += 3) bit_array_set_bit(a, i);
  fz::Bits m = fz::bits_of(a);
  const uint64_t offset = in.ConsumeIntegralInRange<uint64_t>(0, 300);
  const std::string text = in.ConsumeRandomLengthString(300);
  const uint64_t parsed = bit_array_from_hex(a, offset, text.data(), text.size());
  size_t k = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) k = 2;
  uint64_t digits = 0;
  for (; k < text.size(); ++k, ++digits) {
    const char c = text[k];
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      break;
    const uint64_t p = offset + 4 * digits;
    if (m.size() < p + 4) m.resize(p + 4, false);
    for (int j = 0; j < 4; ++j) m[p + j] = (v >> j) & 1;
  }
  if (parsed != 4 * digits) fz::fail("from_hex count", 0);
  if (fz::bits_of(a) != m || !fz::invariants_hold(a)) fz::fail("from_hex bits", 0);
  if (digits == 0) {  // nothing parsed, and the offset may lie past the end
    bit_array_free(a);
    return;
  }
  std::string back(digits + 1, '?');
  if (bit_array_to_hex(a, offset, 4 * digits, &back[0], 0) != digits) fz::fail("to_hex count", 0);
  bit_array_t* b = bit_array_create(0);
  if (bit_array_from_hex(b, offset, back.c_str(), digits) != 4 * digits) fz::fail("reparse", 0);
  for (uint64_t i = 0; i < 4 * digits; ++i)
    if (bit_array_get_bit(b, offset + i) != bit_array_get_bit(a, offset + i))
      fz::fail("hex round trip", 0);
  bit_array_free(b);
  bit_array_free(a);
}

void decimal(FuzzedDataProvider& in) {
  bit_array_t* a = bit_array_create(in.ConsumeIntegralInRange<uint64_t>(0, 300));
  bit_array_set_all(a);
  const uint64_t old_len = a->num_of_bits;
  const std::string text = in.ConsumeRandomLengthString(400);
  const uint64_t used = bit_array_from_decimal(a, text.c_str());
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (used != digits) fz::fail("from_decimal count", 0);
  fz::Z want;
  if (digits) mpz_set_str(want.v, text.substr(0, digits).c_str(), 10);
  const uint64_t len = old_len > want.bitlen() ? old_len : want.bitlen();
  if (fz::bits_of(a) != fz::bits_at(want, len) || !fz::invariants_hold(a))
    fz::fail("from_decimal", 0);
  std::string rendered(mpz_sizeinbase(want.v, 10) + 2, '\0');
  mpz_get_str(&rendered[0], 10, want.v);
  rendered.resize(std::strlen(rendered.c_str()));
  std::string back(rendered.size() + 1, '?');
  if (bit_array_to_decimal(a, &back[0], back.size()) != rendered.size())
    fz::fail("to_decimal count", 0);
  if (std::strcmp(back.c_str(), rendered.c_str()) != 0) fz::fail("decimal round trip", 0);
  bit_array_free(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      binary(in);
      break;
    case 1:
      hex(in);
      break;
    default:
      decimal(in);
      break;
  }
  return 0;
}
