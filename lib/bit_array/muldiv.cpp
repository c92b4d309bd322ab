// Unsigned multiplication and division of arrays read as numbers.
//
// The results equal those of accumulating one shifted addition per set bit and of long division
// one bit at a time, including every final length; the work is done on whole words by the
// kernels in natural.h.  The length rules that the per-bit additions imply are worked out where
// each function sets its result's length.
#include <cerrno>
#include <cstring>

#include "internal.h"
#include "natural/natural.h"

namespace zuro {
namespace {

// Word count of the value (words below the highest nonzero one + 1).
word_addr_t value_words(const bit_array_t* a) { return normalized_size(a->words, a->num_of_words); }

bit_index_t max_bits(bit_index_t x, bit_index_t y) { return x > y ? x : y; }

// Quotients and division scratch up to this many words are held on the stack: the heap's round
// trip was 10-29% of the time of an 8- to 24-word product.
constexpr word_addr_t kStackWords = 128;
// A product formed aside and its scratch, up to this many words (8 KiB), share one block on the
// stack: the 10^4-bit product (157 words, 314 of product and 648 of scratch) took two heap
// blocks before, each a round trip of 60-70 ns.
constexpr word_addr_t kStackProductWords = 1024;

// f(words) on n words of working storage, the stack's up to Cap, else the heap's: its result,
// or false with the shortfall in *miss when the heap has none.
template <word_addr_t Cap = kStackWords, class F>
bool with_words(size_t n, Shortfall* miss, F&& f) {
  if (n <= Cap) {
    word_t local[Cap];
    return f(local);
  }
  WordBuffer block(n, WordBuffer::kTry);
  if (!block.ok()) {
    *miss = {n, 0, 0};
    return false;
  }
  return f(block.data());
}

// The multiplication of both forms, once its operands are allowed: false, every operand
// unchanged and *miss telling what, when memory runs out.
bool multiply(bit_array_t* dst, const bit_array_t* src1, const bit_array_t* src2, Shortfall* miss) {
  if (src1->num_of_bits == 0 || src2->num_of_bits == 0) {
    bit_array_clear_all(dst);
    return true;
  }

  const word_addr_t n1 = value_words(src1), n2 = value_words(src2);
  if (n1 == 0 || n2 == 0) {
    // Nothing is added, and the bits that the per-bit form visits are all cleared.
    bit_array_clear_all(dst);
    return true;
  }

  // Every addition of the per-bit form keeps the growth rule, so dst ends at least as long as
  // the product and as it was.  The one exception is the addition at offset 0 into a non-empty
  // dst: it is a whole-array addition, which also keeps the added operand's full length, leading
  // zeros included.  That addition happens when bit 0 of the visited operand is set and dst is
  // not empty by then (it is, once an earlier addition has run).
  const bit_index_t dst_bits = dst->num_of_bits;
  bit_index_t floor_bits = dst_bits;
  if (dst == src1 || dst == src2) {
    const bit_array_t* visited = dst;
    const bit_array_t* added = dst == src1 ? src2 : src1;
    if (visited->words[0] & 1) floor_bits = max_bits(floor_bits, added->num_of_bits);
  } else {
    const bool more_bits = n2 > 1 || src2->words[0] > 1;
    if ((src2->words[0] & 1) && (dst_bits > 0 || more_bits))
      floor_bits = max_bits(floor_bits, src1->num_of_bits);
  }

  // When dst is neither source and its storage reaches the product's words, the product goes
  // straight into them, without the copy from aside.  Nothing can fail once it is formed: its
  // scratch (on the stack up to kStackProductWords) is had first, and the transform leaves r
  // untouched when it lacks its storage.  dst's words above its length are zero up to its
  // capacity; the product's are too, up to its bit length, so a longer length is a resize within
  // the capacity, which only sets the length.  (A 10^4-bit product's record, made for its bits,
  // holds 313 words of the product's 314.)  A schoolbook product needs no storage at all and
  // goes to the kernels without the choice of method: that choice and the scratch count were a
  // tenth of the time of a 16-word square.
  const word_addr_t both = n1 + n2;
  if (dst != src1 && dst != src2 && dst->capacity_in_words >= both) {
    auto finish = [&] {
      if (dst->num_of_words > both)
        std::memset(dst->words + both, 0, (dst->num_of_words - both) * sizeof(word_t));
      const bit_index_t bits = max_bits(floor_bits, value_bit_length(dst->words, both));
      if (bits > dst->num_of_bits) bit_array_resize_critical(dst, bits);
      return true;
    };
    if ((n1 < n2 ? n1 : n2) < kKaratsubaThreshold) {
      mul_schoolbook(dst->words, src1->words, n1, src2->words, n2);
      return finish();
    }
    auto multiply_in_place = [&](word_t* work) {
      if (const size_t missing = try_mul_on(dst->words, src1->words, n1, src2->words, n2, work)) {
        *miss = {missing, 0, 0};
        return false;
      }
      return finish();
    };
    const size_t scratch = try_mul_scratch_words(src1->words, n1, src2->words, n2);
    if (scratch == 0) return multiply_in_place(nullptr);
    return with_words<kStackProductWords>(scratch, miss, multiply_in_place);
  }

  // The product is formed aside, so dst (possibly a source) changes only once it has room; its
  // scratch follows it in the same block.
  const size_t scratch = try_mul_scratch_words(src1->words, n1, src2->words, n2);
  auto multiply_into = [&](word_t* product) {
    if (const size_t missing = try_mul_on(product, src1->words, n1, src2->words, n2,
                                          scratch == 0 ? nullptr : product + both)) {
      *miss = {missing, 0, 0};
      return false;
    }
    const word_addr_t pn = normalized_size(product, both);
    const bit_index_t bits = max_bits(floor_bits, value_bit_length(product, pn));
    return store_value(dst, bits, product, pn, miss);
  };
  return with_words<kStackProductWords>(both + scratch, miss, multiply_into);
}

// The division of both forms by a nonzero divisor, as multiply().
bool divide(bit_array_t* dividend, bit_array_t* quotient, bit_array_t* divisor, Shortfall* miss) {
  // divisor is only read: it ends exactly as it began.
  const word_addr_t na = value_words(dividend), nb = value_words(divisor);
  const int c = na != nb ? (na > nb ? 1 : -1) : cmp_n(dividend->words, divisor->words, na);
  if (c < 0) {
    bit_array_clear_all(quotient);
    return true;
  }
  if (c == 0) {
    const word_t one = 1;
    if (!store_value(quotient, 1, &one, 1, miss)) return false;
    bit_array_clear_all(dividend);
    return true;
  }

  // Each quotient bit set grows quotient to cover it, so quotient ends at max(its length, the
  // quotient's bit length); the remainder is below the dividend and keeps its length.  Both are
  // formed aside, so that the operands change only once quotient has room.
  const word_addr_t qn = na - nb + 1;
  const size_t scratch = divrem_scratch_words(na, nb);
  // The quotient is below 2^(bit length of dividend - bit length of divisor + 1).  A quotient
  // record already that long keeps its length, so nothing can fail once the division has run:
  // the remainder then goes straight into the dividend's words and the quotient, where its
  // record spans all qn words, straight into those, without their copies from aside (a tenth of
  // the time of 2n by n at 16 words went to the copies, the heap and the checks around them).
  const bit_index_t qbound =
      value_bit_length(dividend->words, na) - value_bit_length(divisor->words, nb) + 1;
  if (quotient->num_of_bits >= qbound) {
    const word_addr_t qw = quotient->num_of_words;
    auto divide_direct = [&](word_t* q, word_t* work) {
      divrem_with_scratch(q, dividend->words, dividend->words, na, divisor->words, nb, work);
      std::memset(dividend->words + nb, 0, (na - nb) * sizeof(word_t));
      // q's words at qw and above are zero, as the quotient fits quotient's length.
      if (q != quotient->words)
        std::memcpy(quotient->words, q, (qn < qw ? qn : qw) * sizeof(word_t));
      if (qw > qn) std::memset(quotient->words + qn, 0, (qw - qn) * sizeof(word_t));
      return true;
    };
    // The quotient's words from qw on are zero, so they may land in the record's spare capacity,
    // which is zero already: 2n by n words often has qn = qw + 1, and at 10^3 bits (16 words)
    // the time outside divrem_with_scratch went from 81-95 to 62-79 ns of about 830 without the
    // copy from aside.
    const bool in_place = quotient->capacity_in_words >= qn;
    return with_words((in_place ? 0 : qn) + scratch, miss, [&](word_t* block) {
      return in_place ? divide_direct(quotient->words, block) : divide_direct(block, block + qn);
    });
  }
  auto divide_into = [&](word_t* q, word_t* r, word_t* work) {
    divrem_with_scratch(q, r, dividend->words, na, divisor->words, nb, work);
    const word_addr_t qv = normalized_size(q, qn);
    const bit_index_t qbits = max_bits(quotient->num_of_bits, value_bit_length(q, qv));
    if (!store_value(quotient, qbits, q, qv, miss)) return false;
    std::memcpy(dividend->words, r, nb * sizeof(word_t));
    std::memset(dividend->words + nb, 0, (na - nb) * sizeof(word_t));
    return true;
  };
  if (qn + nb + scratch <= kStackWords) {
    word_t local[kStackWords];
    return divide_into(local, local + qn, local + qn + nb);
  }
  WordBuffer q(qn, WordBuffer::kTry);
  if (!q.ok()) {
    *miss = {qn, 0, 0};
    return false;
  }
  WordBuffer rest(nb + scratch, WordBuffer::kTry);
  if (!rest.ok()) {
    *miss = {nb + scratch, 0, 0};
    return false;
  }
  word_t* r = rest.take(nb);
  return divide_into(q.data(), r, rest.take(scratch));
}

}  // namespace
}  // namespace zuro

using namespace zuro;

void bit_array_mul_uint64(bit_array_t* bitarr, uint64_t multiplier) {
  if (multiplier == 1 || bitarr->num_of_bits == 0) return;
  if (multiplier == 0) {
    bit_array_clear_all(bitarr);
    return;
  }
  // The partial products of the per-bit form never exceed the final one, so the length ends at
  // max(old length, bit length of the product).
  const word_addr_t nw = bitarr->num_of_words;
  const word_t hi = mul_1(bitarr->words, bitarr->words, nw, multiplier);
  if (hi != 0) {
    bit_array_resize_critical(bitarr, 64 * nw + word_bit_length(hi));
    bitarr->words[nw] = hi;
    return;
  }
  const word_t top = bitarr->words[nw - 1];
  const bit_index_t bits = 64 * (nw - 1) + word_bit_length(top);
  if (bits > bitarr->num_of_bits) bitarr->num_of_bits = bits;  // same word count, no reallocation
}

void bit_array_multiply(bit_array_t* dst, const bit_array_t* src1, const bit_array_t* src2) {
  if (src1->num_of_bits != 0 && src2->num_of_bits != 0) BA_VERIFY(dst != src1 || dst != src2);
  Shortfall miss;
  if (!multiply(dst, src1, src2, &miss)) stop_for(miss);
}

uint8_t bit_array_try_multiply(bit_array_t* dst, const bit_array_t* src1, const bit_array_t* src2) {
  if (src1->num_of_bits != 0 && src2->num_of_bits != 0) BA_VERIFY(dst != src1 || dst != src2);
  Shortfall miss;
  if (multiply(dst, src1, src2, &miss)) return 1;
  errno = ENOMEM;
  return 0;
}

void bit_array_div_uint64(bit_array_t* bitarr, uint64_t divisor, uint64_t* remainder) {
  BA_VERIFY(divisor != 0);
  // The quotient is no longer than the dividend: the length stays, and the words above the
  // value stay zero.
  const word_addr_t n = value_words(bitarr);
  *remainder = divrem_1(bitarr->words, bitarr->words, n, divisor);
}

void bit_array_divide(bit_array_t* dividend, bit_array_t* quotient, bit_array_t* divisor) {
  BA_VERIFY(bit_array_cmp_uint64(divisor, 0) != 0);
  Shortfall miss;
  if (!divide(dividend, quotient, divisor, &miss)) stop_for(miss);
}

uint8_t bit_array_try_divide(bit_array_t* dividend, bit_array_t* quotient, bit_array_t* divisor) {
  BA_VERIFY(bit_array_cmp_uint64(divisor, 0) != 0);
  Shortfall miss;
  if (divide(dividend, quotient, divisor, &miss)) return 1;
  errno = ENOMEM;
  return 0;
}
