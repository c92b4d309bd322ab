// Decimal text: parsing into and rendering from an array read as an unsigned integer.
//
// Both directions work 19 digits to a word (10^19 is the largest power of ten below 2^64) and
// switch to divide and conquer for long numbers: parsing joins halves with one multiplication
// by a power of ten, rendering splits with one division by a power of ten.  Of each power
// 10^L = 5^L 2^L only the odd part 5^L is multiplied or divided by, the 2^L being a shift: it is
// 30% shorter, and so are the products and divisions of every level.  All working storage
// of a conversion comes from one block (a WordBuffer), so a conversion either gets its memory up
// front or falls back / reports before it has touched anything.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "internal.h"
#include "natural/mul.h"
#include "natural/natural.h"

namespace zuro {
namespace {

constexpr word_t kTen19 = 10000000000000000000ull;
constexpr word_t kFive19 = 19073486328125ull;  // 5^19
constexpr unsigned kChunkDigits = 19;

// Numbers up to this many words are converted with storage on the stack.
constexpr size_t kSmallWords = 16;

// ---- kernels on block scratch ------------------------------------------------------------

// r[0..an+bn) = a * b, an, bn >= 1, r overlapping neither input.
void mul_any(word_t* r, const word_t* a, size_t an, const word_t* b, size_t bn, WordBuffer& ar) {
  const size_t m0 = ar.mark();
  mul_big(r, a, an, b, bn, ar.take(mul_scratch_words(an, bn)));
  ar.release(m0);
}

// ---- digits ------------------------------------------------------------------------------

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the eight digits at s, all in one word: byte i holds digit i (read
// little-endian whatever the machine's order), and three multiply-adds join neighbouring lanes
// into pairs, quads and the whole, instead of a chain of eight dependent multiply-adds.
word_t parse_eight(const char* s) {
  word_t v = 0;
  for (unsigned i = 0; i < 8; ++i) v |= word_t(static_cast<unsigned char>(s[i])) << (8 * i);
  v -= 0x3030303030303030ull;  // '0' in every byte: the digits 0..9
  v = v * 10 + (v >> 8);       // byte 2i: 10 d[2i] + d[2i+1], below 100
  // Bytes 0 and 4 (the pairs 0, 2) and 2 and 6 (the pairs 1, 3), weighted 10^6, 10^2 and 10^4,
  // 1 in the top half: the sum of four pairs lands in bits 32..63.
  constexpr word_t kPairs = 0x000000ff000000ffull;
  constexpr word_t kMulEven = 100 + (1000000ull << 32), kMulOdd = 1 + (10000ull << 32);
  return ((v & kPairs) * kMulEven + ((v >> 16) & kPairs) * kMulOdd) >> 32;
}

// The value of the k <= 19 digits at s.
word_t parse_chunk(const char* s, size_t k) {
  word_t v = 0;
  size_t i = 0;
  for (; i + 8 <= k; i += 8) v = v * 100000000 + parse_eight(s + i);
  for (; i < k; ++i) v = v * 10 + word_t(s[i] - '0');
  return v;
}

// Writes the eight digits of v < 10^8, zero padded, as one word of lanes: v splits into two
// four-digit halves (32-bit lanes), each into two pairs (16-bit lanes), each into two digits
// (bytes).  The multiply-shifts stand for the divisions by 100 and 10 within each lane's range
// (v < 10^4: floor(v 10486 / 2^20) = floor(v / 100); v < 100: floor(v 103 / 2^10) = floor(v / 10))
// and never carry across lanes, so all lanes split at once instead of in a chain of divisions.
void write_eight(char* p, word_t v) {
  const word_t hi = v / 10000;
  word_t x = hi | ((v - hi * 10000) << 32);
  constexpr word_t kLow7 = 0x0000007f0000007full, kLow4 = 0x000f000f000f000full;
  const word_t h = ((x * 10486) >> 20) & kLow7;
  x = h | ((x - h * 100) << 16);
  const word_t t = ((x * 103) >> 10) & kLow4;
  x = (t | ((x - t * 10) << 8)) + 0x3030303030303030ull;  // '0' in every byte
  x = little_endian(x);  // byte 0, the first digit, at p[0] on any host
  std::memcpy(p, &x, 8);
}

// Writes the 19 digits of v < 10^19, zero padded: three, then two groups of eight.
void write_chunk(char* p, word_t v) {
  const word_t lo = v % 100000000, mid = (v / 100000000) % 100000000;
  const unsigned top = unsigned(v / 10000000000000000ull);  // below 1000
  p[0] = char('0' + top / 100);
  p[1] = char('0' + top / 10 % 10);
  p[2] = char('0' + top % 10);
  write_eight(p + 3, mid);
  write_eight(p + 11, lo);
}

// ---- parsing -----------------------------------------------------------------------------

// Value of nd >= 1 digits into out (ceil(nd / 19) words); returns its word count.
size_t parse_basecase(const char* s, size_t nd, word_t* out) {
  size_t n = 0;
  size_t first = nd % kChunkDigits;
  if (first == 0) first = kChunkDigits;
  const word_t v = parse_chunk(s, first);
  if (v) out[n++] = v;
  for (size_t i = first; i < nd; i += kChunkDigits) {
    const word_t c = mul_1(out, out, n, kTen19);
    word_t lo = parse_chunk(s + i, kChunkDigits);
    // out * 10^19 + chunk: the addition can carry into the new top word only.
    const word_t top = n ? c + add_1(out, out, n, lo) : lo;
    if (top) out[n++] = top;
  }
  return n;
}

// pow[j] = 5^(19 * 2^j), j = 0 .. count-1: 10^(19 * 2^j) without its factor 2^(19 * 2^j).
struct Powers {
  static constexpr unsigned kMax = 60;
  word_t* p[kMax];
  size_t n[kMax];
  unsigned count = 0;
};

// The first powers 5^(19 * 2^j), j < kCount (up to 706 words, enough for conversions of 10^5
// bits), squared once per process: conversions of those sizes would otherwise spend a tenth of
// their time and more squaring them again on every call.  Schoolbook squares, which need no
// scratch, write each entry straight after the last; the table holds the entries exactly.
struct SmallPowers {
  static constexpr unsigned kCount = 11;
  static constexpr size_t kWords = 1417;  // the entries' words: 1, 2, 3, 6, ..., 353, 706
  word_t w[kWords];
  size_t at[kCount];
  size_t n[kCount];
};

SmallPowers g_small_powers;
// 0: not filled, 1: being filled by one thread, 2: filled.  A bare atomic rather than a
// function-local static, whose guard would tie the library to the C++ runtime.
std::atomic<int> g_small_powers_state{0};

void fill_small_powers(SmallPowers& t) {
  t.w[0] = kFive19;
  t.at[0] = 0;
  t.n[0] = 1;
  size_t end = 1;
  for (unsigned j = 1; j < SmallPowers::kCount; ++j) {
    const word_t* a = t.w + t.at[j - 1];
    const size_t an = t.n[j - 1];
    mul_basecase(t.w + end, a, an, a, an);  // 2 an words, within kWords up to the last
    t.at[j] = end;
    t.n[j] = normalized_size(t.w + end, 2 * an);
    end += t.n[j];
  }
}

// The table, filled by the first conversion that asks; null while another thread fills it
// (the caller then squares on its own).
const SmallPowers* small_powers() {
  int state = g_small_powers_state.load(std::memory_order_acquire);
  if (state == 2) return &g_small_powers;
  if (state != 0 ||
      !g_small_powers_state.compare_exchange_strong(state, 1, std::memory_order_acquire))
    return nullptr;
  fill_small_powers(g_small_powers);
  g_small_powers_state.store(2, std::memory_order_release);
  return &g_small_powers;
}

// 5^(19 * 2^j) while 19 * 2^j < digits, from the table or squared.  Entry j takes at most 2^j
// words.
void build_powers(Powers& pw, size_t digits, WordBuffer& ar) {
  const SmallPowers* sp = small_powers();
  pw.p[0] = ar.take(1);
  pw.p[0][0] = kFive19;
  pw.n[0] = 1;
  pw.count = 1;
  while ((size_t(kChunkDigits) << pw.count) < digits) {
    const unsigned j = pw.count;
    if (sp != nullptr && j < SmallPowers::kCount) {
      const size_t n = sp->n[j];
      pw.p[j] = ar.take(n);  // a copy: the rendering normalizes its divisors in place
      std::memcpy(pw.p[j], sp->w + sp->at[j], n * sizeof(word_t));
      pw.n[j] = n;
    } else {
      const size_t pn = pw.n[j - 1];
      word_t* r = ar.take(2 * pn);
      mul_any(r, pw.p[j - 1], pn, pw.p[j - 1], pn, ar);
      pw.p[j] = r;
      pw.n[j] = normalized_size(r, 2 * pn);
    }
    pw.count = j + 1;
  }
}

// r = a 2^bits (an >= 1 words, a's top word nonzero); returns its word count, at most
// an + bits / 64 + 1, and writes no word beyond it.  r does not overlap a.
size_t shift_up(word_t* r, const word_t* a, size_t an, size_t bits) {
  const size_t off = bits / 64;
  const unsigned s = unsigned(bits % 64);
  std::memset(r, 0, off * sizeof(word_t));
  if (s == 0) {
    std::memcpy(r + off, a, an * sizeof(word_t));
    return off + an;
  }
  const word_t spill = lshift(r + off, a, an, s);
  if (spill == 0) return off + an;
  r[off + an] = spill;
  return off + an + 1;
}

// Value of nd digits into out (ceil(nd / 19) words); returns its word count.
size_t parse_dc(const char* s, size_t nd, word_t* out, const Powers& pw, WordBuffer& ar) {
  if (nd <= crossovers().parse_basecase) return parse_basecase(s, nd, out);
  // The low part is the largest 19 * 2^j digits below nd, so that it halves evenly below here
  // and the high part has at most as many digits.
  unsigned j = 0;
  while ((size_t(kChunkDigits) << (j + 1)) < nd) ++j;
  const size_t lo_digits = size_t(kChunkDigits) << j;
  const size_t hi_digits = nd - lo_digits;
  const size_t m0 = ar.mark();
  word_t* lo = ar.take(size_t{1} << j);
  const size_t ln = parse_dc(s + hi_digits, lo_digits, lo, pw, ar);
  word_t* hi = ar.take((hi_digits + kChunkDigits - 1) / kChunkDigits);
  const size_t hn = parse_dc(s, hi_digits, hi, pw, ar);
  size_t n;
  if (hn == 0) {
    std::memcpy(out, lo, ln * sizeof(word_t));
    n = ln;
  } else {
    // hi 10^L + lo = (hi 5^L) 2^L + lo with L = lo_digits; the value has nd digits, so out
    // holds it, and lo < 10^L <= hi 10^L is no longer than the shifted product.
    const size_t pn = pw.n[j];
    word_t* t = ar.take(hn + pn);
    mul_any(t, hi, hn, pw.p[j], pn, ar);
    n = shift_up(out, t, normalized_size(t, hn + pn), lo_digits);
    if (ln) {
      word_t c = add_n(out, out, lo, ln);
      if (c) c = add_1(out + ln, out + ln, n - ln, c);
      if (c) out[n++] = c;
    }
  }
  ar.release(m0);
  return n;
}

// The digits at the start of a text: all of them, and the significant ones (from the first
// nonzero digit on).  Leading zeros count as consumed but take no part in the value.
struct DecimalText {
  const char* s;
  size_t sig;
  size_t consumed;
};

// Whether the eight bytes at s are all digits: each byte's high nibble is 3 ('0'..'?'), and
// still is with 6 added ('0'..'9'); with the first true no byte carries into the next.
bool eight_digits(const char* s) {
  word_t w;
  std::memcpy(&w, s, 8);
  constexpr word_t kHigh = 0xf0f0f0f0f0f0f0f0ull, kThree = 0x3030303030303030ull;
  return ((w & kHigh) ^ kThree) == 0 && (((w + 0x0606060606060606ull) & kHigh) ^ kThree) == 0;
}

// The number of digits at the start of str, eight at a time.  The text's length is unknown, so
// words are read only within spans that strnlen has found to hold no terminator, one span
// at a time: digits followed by a long text cost a span beyond them, not the whole text.
size_t count_digits(const char* str) {
  constexpr size_t kSpan = 256;
  size_t nd = 0;
  for (;;) {
    const char* s = str + nd;
    const size_t k = strnlen(s, kSpan);
    size_t i = 0;
    while (i + 8 <= k && eight_digits(s + i)) i += 8;
    while (i < k && is_digit(s[i])) ++i;
    nd += i;
    if (i < kSpan) return nd;  // a non-digit or the terminator within the span
  }
}

DecimalText scan_digits(const char* str) {
  const size_t nd = count_digits(str);
  size_t lead = 0;
  while (lead < nd && str[lead] == '0') ++lead;
  return {str + lead, nd - lead, nd};
}

// Parses into the array's own storage, growing it chunk by chunk; needs no other memory.
void parse_in_place(bit_array_t* bitarr, const char* s, size_t nd) {
  size_t n = 0;
  size_t first = nd % kChunkDigits;
  if (first == 0) first = kChunkDigits;
  for (size_t i = 0, k = first; i < nd; i += k, k = kChunkDigits) {
    word_t* w = bitarr->words;
    const word_t lo = parse_chunk(s + i, k);
    word_t top = lo;
    if (n) top = mul_1(w, w, n, kTen19) + add_1(w, w, n, lo);
    // Until the resize below, the top word may hold bits at or above the length; the resize
    // keeps them (they lie below the new length).
    if (top) {
      bit_array_ensure_size_critical(bitarr, 64 * n + word_bit_length(top));
      bitarr->words[n++] = top;
    } else if (n) {
      bit_array_ensure_size_critical(bitarr, value_bit_length(w, n));
    }
  }
}

// The value of t's digits (t.sig > 0) into the array, by the block conversion: false, the array
// unchanged and *miss telling what, when the working block or the array's growth cannot be had.
bool parse_into(bit_array_t* bitarr, const DecimalText& t, Shortfall* miss) {
  if (t.sig <= kSmallWords * kChunkDigits) {
    word_t v[kSmallWords];
    const size_t n = parse_basecase(t.s, t.sig, v);
    return store_value(bitarr, value_bit_length(v, n), v, n, miss);
  }
  const size_t words = (t.sig + kChunkDigits - 1) / kChunkDigits;
  // Powers: at most 2 * words; the result: words; recursion: the lo and hi buffers and the
  // product of the levels above, halving level by level, at most 5 * words + 2 per level; the
  // scratch of one multiplication, whose operands have at most words words each.
  const size_t block = 8 * words + 256 + 6 * words;
  WordBuffer ar(block, WordBuffer::kTry);
  if (!ar.ok()) {
    *miss = {block, 0, 0};
    return false;
  }
  Powers pw;
  build_powers(pw, t.sig, ar);
  word_t* v = ar.take(words);
  const size_t n = parse_dc(t.s, t.sig, v, pw, ar);
  return store_value(bitarr, value_bit_length(v, n), v, n, miss);
}

// ---- rendering ---------------------------------------------------------------------------

// Writes exactly width digits (a multiple of 19) of a < 10^width, zero padded; destroys a.
void render_basecase(word_t* a, size_t n, char* out, size_t width) {
  constexpr word_t kInv = reciprocal_word(kTen19);  // 10^19 has its top bit set
  char* p = out + width;
  while (n > 0) {
    const word_t r = divrem_1_normalized(a, a, n, kTen19, kInv);
    if (a[n - 1] == 0) --n;
    p -= kChunkDigits;
    write_chunk(p, r);
  }
  std::memset(out, '0', size_t(p - out));
}

// Renders a and b (an, bn words, each below 10^width) as render_basecase does each, into pa and
// pb, dividing both by 10^19 in one pass per chunk: a division's chain of dependent 2/1 steps
// is latency bound, and two chains side by side run in about the time of one.  Destroys both.
void render_basecase_pair(word_t* a, size_t an, char* pa, word_t* b, size_t bn, char* pb,
                          size_t width) {
  constexpr word_t kInv = reciprocal_word(kTen19);
  char* ea = pa + width;
  char* eb = pb + width;
  while (an > 0 && bn > 0) {
    if (an < bn) {
      std::swap(a, b);
      std::swap(an, bn);
      std::swap(pa, pb);
      std::swap(ea, eb);
    }
    word_t ra = 0, rb = 0;
    size_t i = an;
    while (i > bn) {
      --i;
      a[i] = div_2by1(ra, a[i], kTen19, kInv, &ra);
    }
    while (i > 0) {
      --i;
      a[i] = div_2by1(ra, a[i], kTen19, kInv, &ra);
      b[i] = div_2by1(rb, b[i], kTen19, kInv, &rb);
    }
    if (a[an - 1] == 0) --an;
    if (b[bn - 1] == 0) --bn;
    ea -= kChunkDigits;
    eb -= kChunkDigits;
    write_chunk(ea, ra);
    write_chunk(eb, rb);
  }
  render_basecase(a, an, pa, size_t(ea - pa));
  render_basecase(b, bn, pb, size_t(eb - pb));
}

// Powers 5^(19 * 2^j) shifted left to have their top bit set, for long division.
// Levels whose divisor reaches crossovers().render_newton also keep the divisor's reciprocal,
// computed once for every split of the level; it pays from smaller divisors than the reciprocal
// division of one pair does.
struct Divisors {
  word_t* d[Powers::kMax];
  size_t n[Powers::kMax];
  unsigned shift[Powers::kMax];
  word_t inv[Powers::kMax];         // reciprocal of the top word
  word_t* whole_inv[Powers::kMax];  // reciprocal of the whole divisor (n + 1 words), or null
};

// Whether the splits by a level's divisor of dn words, about `splits` of them, divide through
// the whole divisor's reciprocal: where at least four share it.  Fewer splits divide on their
// own (divrem_normalized), through the reciprocal of the divisor's top words where that pays,
// which is shorter.
bool split_by_reciprocal(size_t dn, size_t splits) {
  if (dn <= kInverseBasecase) return false;
  return dn >= crossovers().render_newton && splits >= 4;
}

// levels: the rendering's top t; level j then splits about 2^(t-1-j) times.
void build_divisors(Divisors& dv, const Powers& pw, unsigned levels, WordBuffer& ar) {
  for (unsigned j = 0; j < pw.count; ++j) {
    word_t* p = pw.p[j];
    const size_t n = pw.n[j];
    const unsigned s = clz(p[n - 1]);
    if (s) lshift(p, p, n, s);
    dv.d[j] = p;
    dv.n[j] = n;
    dv.shift[j] = s;
    dv.inv[j] = reciprocal_word(p[n - 1]);
    dv.whole_inv[j] = nullptr;
    const unsigned above = levels - 1 - j;  // j < levels
    const size_t splits = above >= 63 ? ~size_t{0} : size_t{1} << above;
    if (split_by_reciprocal(n, splits)) {
      word_t* x = ar.take(n + 1);
      const size_t m = ar.mark();
      inverse(x, p, n, ar.take(inverse_scratch_words(n)));
      ar.release(m);
      dv.whole_inv[j] = x;
    }
  }
}

// Up to two chunks the value is rendered word by word: the split's divisor would be 10^19,
// a single word, which the long division does not take.
bool renders_as_basecase(size_t n, unsigned t) {
  return t <= 1 || n <= crossovers().render_basecase;
}

// Writes exactly 19 * 2^t digits of a < 10^(19 * 2^t), zero padded.
void render_dc(const word_t* a, size_t n, char* out, unsigned t, const Divisors& dv,
               WordBuffer& ar) {
  const size_t width = size_t(kChunkDigits) << t;
  if (n == 0) {
    std::memset(out, '0', width);
    return;
  }
  const size_t m0 = ar.mark();
  if (renders_as_basecase(n, t)) {
    word_t* c = ar.take(n);
    std::memcpy(c, a, n * sizeof(word_t));
    render_basecase(c, n, out, width);
    ar.release(m0);
    return;
  }
  // a = q 10^H + r (H = width / 2) through the odd part of 10^H: with a' = floor(a / 2^H),
  // q = floor(a' / 5^H) and r = (a' mod 5^H) 2^H + (a mod 2^H).
  const size_t half = width / 2;
  const unsigned j = t - 1;
  const size_t dn = dv.n[j], off = half / 64;
  const unsigned hb = unsigned(half % 64);
  size_t an = n > off ? n - off : 0;
  word_t* u = ar.take(an + 1);
  if (an) {
    if (hb)
      rshift(u, a + off, an, hb);
    else
      std::memcpy(u, a + off, an * sizeof(word_t));
    an = normalized_size(u, an);
  }
  if (an < dn) {  // a' < 5^H: q = 0
    std::memset(out, '0', half);
    ar.release(m0);
    render_dc(a, n, out + half, j, dv, ar);
    return;
  }
  // Normalize a' by the divisor's shift; the spill word is below the divisor's top word.
  const unsigned s = dv.shift[j];
  u[an] = s ? lshift(u, u, an, s) : 0;
  const size_t qn = an - dn + 1;
  word_t* q = ar.take(qn);
  const size_t m1 = ar.mark();
  if (dv.whole_inv[j] != nullptr) {
    divide_by_inverse_blocks(q, u, an, dv.d[j], dn, dv.whole_inv[j], dn,
                             ar.take(divide_by_inverse_blocks_scratch_words(an, dn, dn)));
  } else {
    divrem_normalized(q, u, an, dv.d[j], dn, dv.inv[j],
                      ar.take(divrem_normalized_scratch_words(dn)));
  }
  ar.release(m1);
  if (s) rshift(u, u, dn, s);
  // r: a's low H bits under the remainder shifted up by H; u's words above dn are zero, so
  // that shift reads u[0 .. dn) alone.
  const size_t un = normalized_size(u, dn);
  word_t* r = ar.take(off + dn + 1);
  size_t rn = un ? shift_up(r, u, un, half) : 0;
  if (rn < off + 1) {
    std::memset(r + rn, 0, (off + 1 - rn) * sizeof(word_t));
    rn = off + 1;
  }
  std::memcpy(r, a, off * sizeof(word_t));  // n > off: a' is nonzero
  if (hb) r[off] |= keep_low(a[off], hb);
  const size_t qs = normalized_size(q, qn), rs = normalized_size(r, rn);
  if (renders_as_basecase(qs, j) && renders_as_basecase(rs, j)) {
    render_basecase_pair(q, qs, out, r, rs, out + half, half);
  } else {
    render_dc(q, qs, out, j, dv, ar);
    render_dc(r, rs, out + half, j, dv, ar);
  }
  ar.release(m0);
}

// Copies the last min(count, len - 1) of the digits and a zero byte into str.  A buffer of no
// bytes gets nothing.
bit_index_t deliver(const char* digits, size_t count, char* str, size_t len) {
  if (len == 0) return count;
  const size_t k = count < len - 1 ? count : len - 1;
  std::memcpy(str, digits + count - k, k);
  str[k] = '\0';
  return count;
}

// ---- rendering by the scaled remainder tree ----------------------------------------------
//
// From crossovers().render_scaled words the digits come from y = x / 10^(19 C) (C chunks hold
// every digit) as a binary fraction, from one product with a reciprocal (root_fraction); below
// it only products.
// The splits halve the chunks, so no level is wider than the value needs.  A node
// of c chunks holds the fraction of the number's value modulo 10^(19 c) at its position; its
// upper part (the level's e chunks) has the same fraction to fewer words, its lower part the
// fraction of y 10^(19 e) = (y 5^(19 e)) 2^(19 e), the middle of one product with the level's
// odd power.  A leaf multiplies its fraction by 10^19 once per chunk, the spill being the
// chunk's digits.  Each level moves a fraction by a few units of its last word (a truncation
// low, a wrapped product's fold high), modulo 1, and every fraction carries kGuardWords words
// beyond the digits it stands for: a leaf's digits are wrong only when the part below them lies
// within that error of a whole unit, which the leaf sees as a residual fraction within kFuzz
// units of 0 or 1.  Those leaves are fixed from the digits just below them, lowest first (below
// the last leaf nothing is left: its residual is 0).

constexpr size_t kGuardWords = 1;
// A residual's top word this close to 0 or to 2^64 marks a leaf for its fix-up.  The error of a
// leaf's fraction, three units per level and one per word the leaf drops, in units of 2^-64 of
// its last chunk, stays far below it.
constexpr word_t kFuzz = word_t{1} << 24;

using u128 = unsigned __int128;

// Upper bound of log2 10^(19 c): 19 c log2 10 with log2 10 rounded up to 10 places.
size_t ten_bits(size_t chunks) {
  return size_t((u128(19 * chunks) * 33219280949u + 9999999999u) / 10000000000u);
}

// Words of 5^(19 e) at most: 19 e log2 5 + 1 bits with log2 5 rounded up to 10 places.
size_t five_words(size_t e) {
  return size_t((u128(19 * e) * 23219280949u) / 10000000000u + 1 + 63) / 64;
}

struct ScaledTree {
  static constexpr unsigned kMax = 64;
  static constexpr size_t kMemo = 64;
  size_t chunks;        // C
  size_t leaf;          // nodes of at most this many chunks are leaves
  unsigned levels = 0;  // level k splits nodes of more than e[k] chunks
  size_t e[kMax];
  word_t* p[kMax];  // 5^(19 e[k])
  size_t pn[kMax];
  word_t* memo;   // need(c, k) at memo[k * kMemo + (above(k) - c)], 0 when not yet known
  word_t* fixes;  // leaves to fix: (position * 2 + near one, width) pairs
  size_t fix_count = 0;
};

// Chunks of the nodes at level k at most: C at the root, e[k - 1] below.
size_t above(const ScaledTree& st, unsigned k) { return k == 0 ? st.chunks : st.e[k - 1]; }

// r[0 .. rn) = floor(a / 2^bit) mod B^rn, a's words from an on read as zero.
void extract_bits(word_t* r, size_t rn, const word_t* a, size_t an, size_t bit) {
  const size_t off = bit / 64;
  const unsigned sh = unsigned(bit % 64);
  auto at = [&](size_t i) { return i < an ? a[i] : word_t{0}; };
  for (size_t i = 0; i < rn; ++i)
    r[i] = sh == 0 ? at(off + i) : (at(off + i) >> sh) | (at(off + i + 1) << (64 - sh));
}

// Fraction words a node of c chunks at level k needs: a leaf its digits' bits and the guard,
// an inner node its upper part's, and its lower part's plus 19 e[k] log2 10 bits, which the
// product by 10^(19 e[k]) takes off the top (so that it amplifies no error of the node).
size_t need(ScaledTree& st, size_t c, unsigned k) {
  if (c <= st.leaf) return (ten_bits(c) + 63) / 64 + kGuardWords;
  const size_t j = above(st, k) - c;
  word_t* slot = j < ScaledTree::kMemo ? &st.memo[k * ScaledTree::kMemo + j] : nullptr;
  if (slot != nullptr && *slot != 0) return *slot;
  size_t r;
  if (c <= st.e[k]) {
    r = need(st, c, k + 1);
  } else {
    const size_t eu = st.e[k];
    r = std::max(need(st, eu, k + 1), need(st, c - eu, k + 1) + (ten_bits(eu) + 63) / 64);
  }
  if (slot != nullptr) *slot = r;
  return r;
}

// Writes the c chunks' digits of the fraction y (fw = need(c) words) and marks the leaf for the
// fix-up when its residual lies within kFuzz of a whole unit.
void render_scaled_leaf(const word_t* y, size_t fw, size_t c, char* out, size_t pos, ScaledTree& st,
                        WordBuffer& ar) {
  const size_t m0 = ar.mark();
  word_t* f = ar.take(fw);
  std::memcpy(f, y, fw * sizeof(word_t));
  size_t lo = 0;
  for (size_t i = 0; i < c; ++i) {
    write_chunk(out + kChunkDigits * i, mul_1(f + lo, f + lo, fw - lo, kTen19));
    // The chunks left need fewer words; the dropped one costs one unit of the new last word.
    const size_t keep = (ten_bits(c - i - 1) + 63) / 64 + kGuardWords;
    if (fw - lo > keep) ++lo;
  }
  const word_t top = f[fw - 1];
  if (top < kFuzz || top > ~word_t{0} - kFuzz) {
    st.fixes[2 * st.fix_count] = 2 * pos + (top > ~word_t{0} - kFuzz ? 1 : 0);
    st.fixes[2 * st.fix_count + 1] = kChunkDigits * c;
    ++st.fix_count;
  }
  ar.release(m0);
}

// Digits of the node of c chunks at level k with fraction y (fw >= need(c, k) words, its top
// ones used) into out[0 .. 19 c), which is at `pos` in the whole.
void render_scaled(const word_t* y, size_t fw, size_t c, unsigned k, char* out, size_t pos,
                   ScaledTree& st, WordBuffer& ar) {
  if (c <= st.leaf) {
    const size_t w = need(st, c, k);
    render_scaled_leaf(y + (fw - w), w, c, out, pos, st, ar);
    return;
  }
  while (c <= st.e[k]) ++k;
  const size_t w = need(st, c, k);
  y += fw - w;
  const size_t eu = st.e[k], cl = c - eu, lw = need(st, cl, k + 1);
  const size_t m0 = ar.mark();
  word_t* low = ar.take(lw);
  const size_t pn = st.pn[k];
  word_t* prod = ar.take(w + pn);
  // y 10^eu's fraction: bits [top - 64 lw, top) of y 5^eu with top = 64 w - 19 eu, the bits
  // above being the upper part's digits.  need() keeps the low end at or above bit 0.
  const size_t top_bit = 64 * w - kChunkDigits * eu, lo_bit = top_bit - 64 * lw;
  // Where the transform pays, the product mod B^M - 1 with M >= w + pn - lo_bit / 64: the words
  // from M on fold onto words below the fraction's, which comes out high by at most two units
  // (the fold's carry and the reduction's), or one unit low modulo 1 (0 as all ones).
  const size_t wrap = wrap_words(w, pn, std::max(w, w + pn - lo_bit / 64) - 1);
  if (wrap != 0 && wrap < w + pn && mulmod_ntt(prod, wrap, y, w, st.p[k], pn)) {
    extract_bits(low, lw, prod, wrap, lo_bit);
  } else {
    mul_any(prod, y, w, st.p[k], pn, ar);
    extract_bits(low, lw, prod, w + pn, lo_bit);
  }
  ar.release(m0 + lw);
  render_scaled(y, w, eu, k + 1, out, pos, st, ar);
  render_scaled(low, lw, cl, k + 1, out + kChunkDigits * eu, pos + kChunkDigits * eu, st, ar);
  ar.release(m0);
}

// Fixes the marked leaves, the lowest first, from the first digit below each (or none below
// the last leaf): where that says the part below is near 0 but the residual was near 1, the
// leaf's digits are one too low, and in the opposite case one too high, modulo 10^w (a fraction
// that the error has moved across a whole unit renders a true 0 as all nines, or the reverse).
void fix_leaves(char* digits, size_t total, const ScaledTree& st) {
  for (size_t i = st.fix_count; i-- > 0;) {
    const size_t pos = st.fixes[2 * i] / 2, w = st.fixes[2 * i + 1];
    const bool near_one = st.fixes[2 * i] & 1;
    const bool below_one = pos + w < total && digits[pos + w] >= '5';
    if (near_one == below_one) continue;
    const char wrap = near_one ? '9' : '0', reset = near_one ? '0' : '9';
    for (char* p = digits + pos + w; p-- > digits + pos;) {
      if (*p != wrap) {
        *p = char(*p + (near_one ? 1 : -1));
        break;
      }
      *p = reset;
    }
  }
}

// 5^(19 e) into r (five_words(e) words), the product of e words 5^19; returns its words.
size_t five_power_directly(word_t* r, size_t e) {
  r[0] = kFive19;
  size_t n = 1;
  for (size_t i = 1; i < e; ++i) {
    const word_t c = mul_1(r, r, n, kFive19);
    if (c) r[n++] = c;
  }
  return n;
}

// 5^(19 e) from a = 5^(19 ceil(e / 2)) (an words): its square, divided by 5^19 when e is odd.
// r holds 2 an words.
size_t five_power_from_half(word_t* r, const word_t* a, size_t an, size_t e, WordBuffer& ar) {
  mul_any(r, a, an, a, an, ar);
  size_t n = normalized_size(r, 2 * an);
  if (e % 2) {
    divrem_1(r, r, n, kFive19);  // exact
    n = normalized_size(r, n);
  }
  return n;
}

// Precision of the root's reciprocal: one word beyond the fraction's F.
size_t root_words(size_t F, size_t dn) { return std::max(F, dn) + 1; }

// Working words of root_fraction for a divisor of at most dn words.
size_t root_fraction_words(size_t n, size_t F, size_t dn) {
  const size_t m = root_words(F, dn);
  return 2 * m + 1 + std::max(inverse_scratch_words(m), n + m + 1 + mul_scratch_words(n, m + 1));
}

// y = floor(x 2^s / d) less at most one unit (F words; x < d B^F 2^-s), from the reciprocal X
// of A = d 2^t normalized to m = root_words(F, dn) words rather than by dividing:
// the tree takes its fractions a few units off anyway, and the reciprocal with one product
// costs less than the division's quotient blocks with their remainders.  With
// A X < B^(2m) <= A (X + 2), the value x 2^(s+t) X / B^(2m) lies below x 2^s / d by less than
// 2 x 2^(s+t) / B^(2m), which is below 2 B^(F-m) <= 2 / B as x 2^(s+t) < A B^F < B^(m+F).
void root_fraction(word_t* y, size_t F, const word_t* x, size_t n, size_t s, const word_t* d,
                   size_t dn, WordBuffer& ar) {
  const size_t m = root_words(F, dn), m0 = ar.mark();
  const unsigned c = clz(d[dn - 1]);
  word_t* a = ar.take(m);
  std::memset(a, 0, (m - dn) * sizeof(word_t));
  if (c)
    lshift(a + (m - dn), d, dn, c);  // the spill is zero: c is d's leading zeros
  else
    std::memcpy(a + (m - dn), d, dn * sizeof(word_t));
  word_t* inv = ar.take(m + 1);
  const size_t m1 = ar.mark();
  inverse(inv, a, m, ar.take(inverse_scratch_words(m)));
  ar.release(m1);
  // t = 64 (m - dn) + c: the fraction is the product's bits from 128 m - s - t on.
  word_t* p = ar.take(n + m + 1);
  mul_any(p, x, n, inv, m + 1, ar);
  extract_bits(y, F, p, n + m + 1, 64 * m + 64 * dn - c - s);
  ar.release(m0);
}

// The digits of the n-word value x (no more than max_digits of them) through the scaled tree,
// delivered as bit_array_to_decimal does; an empty text and ENOMEM when the working storage
// cannot be had.
bit_index_t to_decimal_scaled(const word_t* x, size_t n, size_t max_digits, char* str, size_t len) {
  ScaledTree st;
  st.chunks = (max_digits + kChunkDigits - 1) / kChunkDigits;
  st.leaf = std::max<size_t>(crossovers().render_basecase, 1);
  for (size_t prev = st.chunks; prev > st.leaf; prev = st.e[st.levels - 1])
    st.e[st.levels++] = (prev + 1) / 2;
  const size_t C = st.chunks;
  const unsigned L = st.levels;
  WordBuffer memo(size_t{L + 1} * ScaledTree::kMemo, WordBuffer::kTry);
  if (!memo.ok()) {
    if (len) str[0] = '\0';
    errno = ENOMEM;
    return 0;
  }
  st.memo = memo.data();
  std::memset(st.memo, 0, size_t{L + 1} * ScaledTree::kMemo * sizeof(word_t));
  const size_t F = need(st, C, 0);
  // The powers' words are within one of five_words; the level below each squares into twice
  // its own.  Products and squares take at most 6 times their longer operand as scratch.
  auto scratch_of = [](size_t a, size_t b) { return 6 * std::max(a, b) + 64; };
  size_t powers = 0, squares = 0;
  for (unsigned k = 0; k < L; ++k) {
    const size_t below = k + 1 < L ? five_words(st.e[k + 1]) : 0;
    powers += below ? 2 * below : five_words(st.e[k]);
    if (below) squares = std::max(squares, scratch_of(below, below));
  }
  // The root's fraction: floor(x 2^s / 5^(19 C)) with s = 64 F - 19 C, below B^F as
  // x < 10^(19 C); the dividend and the quotient take at most an words.
  const size_t s = 64 * F - kChunkDigits * C;
  const size_t top_below = L ? five_words(st.e[0]) : 0;
  const size_t dn_max = top_below ? 2 * top_below : five_words(C);
  const size_t root = dn_max + std::max(top_below ? scratch_of(top_below, top_below) : 0,
                                        root_fraction_words(n, F, dn_max));
  const size_t pn0 = L ? five_words(st.e[0]) : 1;
  const size_t tree = 3 * F + 4 * size_t{L} * L + pn0 + 1 + scratch_of(F, pn0) + 64;
  const size_t digit_words = (kChunkDigits * C + 7) / 8;
  WordBuffer ar(2 * C + 2 + digit_words + powers + squares + F + std::max(root, tree),
                WordBuffer::kTry);
  if (!ar.ok()) {
    if (len) str[0] = '\0';
    errno = ENOMEM;
    return 0;
  }
  st.fixes = ar.take(2 * C + 2);
  char* digits = reinterpret_cast<char*>(ar.take(digit_words));
  // Powers from the deepest level up, each from the one below.
  for (unsigned k = L; k-- > 0;) {
    if (k + 1 == L) {
      st.p[k] = ar.take(five_words(st.e[k]));
      st.pn[k] = five_power_directly(st.p[k], st.e[k]);
    } else {
      st.p[k] = ar.take(2 * five_words(st.e[k + 1]));
      st.pn[k] = five_power_from_half(st.p[k], st.p[k + 1], st.pn[k + 1], st.e[k], ar);
    }
  }
  word_t* y = ar.take(F);
  {
    const size_t m0 = ar.mark();
    word_t* d = ar.take(dn_max);
    const size_t dn =
        L ? five_power_from_half(d, st.p[0], st.pn[0], C, ar) : five_power_directly(d, C);
    root_fraction(y, F, x, n, s, d, dn, ar);
    ar.release(m0);
  }
  render_scaled(y, F, C, 0, digits, 0, st, ar);
  const size_t width = kChunkDigits * C;
  fix_leaves(digits, width, st);
  size_t f = 0;
  while (f + 1 < width && digits[f] == '0') ++f;
  return deliver(digits + f, width - f, str, len);
}

}  // namespace
}  // namespace zuro

using namespace zuro;

bit_index_t bit_array_from_decimal(bit_array_t* bitarr, const char* str) {
  const DecimalText t = scan_digits(str);
  Shortfall miss;
  if (t.sig != 0 && parse_into(bitarr, t, &miss)) return t.consumed;
  if (t.sig != 0 && miss.storage_words == 0) stop_for(miss);
  // Digits whose working block cannot be had are parsed in place, which needs no memory but the
  // array's own growth.
  bit_array_clear_all(bitarr);
  parse_in_place(bitarr, t.s, t.sig);
  return t.consumed;
}

uint8_t bit_array_try_from_decimal(bit_array_t* bitarr, const char* str, bit_index_t* digits) {
  const DecimalText t = scan_digits(str);
  Shortfall miss;
  if (t.sig == 0) {
    bit_array_clear_all(bitarr);
  } else if (!parse_into(bitarr, t, &miss)) {
    errno = ENOMEM;
    return 0;
  }
  *digits = t.consumed;
  return 1;
}

bit_index_t bit_array_to_decimal(const bit_array_t* bitarr, char* str, size_t len) {
  const size_t n = normalized_size(bitarr->words, bitarr->num_of_words);
  if (n == 0) return deliver("0", 1, str, len);
  // An n-word value has at most floor(64 n log10 2) + 1 <= 20 n digits.
  if (n <= kSmallWords) {
    word_t a[kSmallWords];
    char digits[20 * kSmallWords + kChunkDigits];
    std::memcpy(a, bitarr->words, n * sizeof(word_t));
    const size_t width = kChunkDigits * ((20 * n + kChunkDigits - 1) / kChunkDigits);
    render_basecase(a, n, digits, width);
    size_t f = 0;
    while (digits[f] == '0') ++f;
    return deliver(digits + f, width - f, str, len);
  }
  const size_t max_digits =
      size_t((static_cast<unsigned __int128>(n) * 192659197225u) / 10000000000u) + 1;
  if (n >= crossovers().render_scaled)
    return to_decimal_scaled(bitarr->words, n, max_digits, str, len);
  unsigned t = 0;
  // The fewest halvings whose width holds every n-word value: at most
  // floor(64 n log10 2) + 1 digits, with log10 2 rounded up to 10 places.  A width of 20 n would
  // sometimes ask for one level more, whose power (the largest squaring) no split then uses.
  while ((size_t(kChunkDigits) << t) < max_digits) ++t;
  const size_t width = size_t(kChunkDigits) << t;
  // With T = 2^t (T < 2.2 n): powers up to 10^(width / 2), below T + 2 words; digits; the
  // recursion, whose level k holds at most 2^(t-k+1) + 4 words (the shifted dividend, the
  // quotient and the remainder), plus one leaf copy; the scratch of a squaring (at most
  // 6 * T / 2 words) or of a division by at most T / 2 words.
  const size_t T = size_t{1} << t;
  // With a level that splits through its reciprocal, also the reciprocal's computation and a
  // division through it.
  const size_t h = T / 2 + 1;
  size_t kernel = std::max(6 * (T / 2), divrem_normalized_scratch_words(h));
  if (h > kInverseBasecase && h >= crossovers().render_newton)
    // The blocks' scratch is a block's window and one product's, never above 6 h.
    kernel = std::max({kernel, inverse_scratch_words(h), 8 * h});
  // The levels' reciprocals: at most 2^j + 1 words at level j < t, below T + t in all.
  WordBuffer ar(T + 2 + (width + 7) / 8 + 5 * T + 4 * t + 64 + kernel + (T + t), WordBuffer::kTry);
  if (!ar.ok()) {
    if (len) str[0] = '\0';
    errno = ENOMEM;
    return 0;
  }
  char* digits = reinterpret_cast<char*>(ar.take((width + 7) / 8));
  Powers pw;
  build_powers(pw, width / 2 + 1, ar);  // up to 10^(width / 2)
  Divisors dv;
  build_divisors(dv, pw, t, ar);
  render_dc(bitarr->words, n, digits, t, dv, ar);
  size_t f = 0;
  while (digits[f] == '0') ++f;
  return deliver(digits + f, width - f, str, len);
}
