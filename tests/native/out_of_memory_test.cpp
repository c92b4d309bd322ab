// Out of memory at every allocation: each allocating operation runs one representative call with
// allocation k failing, for k = 1, 2, ... until the call completes without a failure, once with
// only allocation k failing and once with every allocation from k on failing.  At each k the
// operation either reports the failure (its failure result, errno = ENOMEM, every operand
// unchanged to the last stored word), works around it (the same outcome as without a failure),
// does one or the other at each point, or stops with its report (a death test).  Afterwards the
// operands are still usable and nothing is held.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "bit_array/natural/mul.h"
#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZT_LEAK_CHECK() (__lsan_do_recoverable_leak_check() == 0)
#else
#define ZT_LEAK_CHECK() true
#endif

namespace {

using zt::Array;
using zt::Bits;
using zt::FailMode;
using Operands = std::vector<Array>;

enum class OnFailure {
  kReports,            // returns its failure result with errno = ENOMEM; every operand as it was
  kRecovers,           // works around the failure: result and operands as without it
  kReportsOrRecovers,  // either of the two, depending on which allocation failed
  kStops,              // writes its report to stderr and aborts
};

// What a completed call left: its result, any text it wrote, every operand's length and bits.
struct Outcome {
  uint64_t result = 0;
  std::string text;
  std::vector<Bits> arrays;
};

struct OomCase {
  const char* name;
  OnFailure on_failure;
  std::function<Operands()> make;
  // The call; its result as a number (1 for an operation that returns nothing).  New records it
  // makes are appended to the operands; text it writes goes to `text`.
  std::function<uint64_t(Operands&, std::string& text)> call;
  // kReports: the failure result and what it writes to stderr.  kStops: a regular expression for
  // the report, given the outcome of the call without a failure.
  uint64_t failure_result = 0;
  std::string failure_stderr;
  std::function<std::string(const Outcome&)> report;
};

void PrintTo(const OomCase& c, std::ostream* os) { *os << c.name; }

// ---- operands ----------------------------------------------------------------------------

Array Random(uint64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  return zt::FromBits(zt::RandomBits(rng, n));
}

// n random bits with bit n-1 set (a value of exactly n bits).
Array RandomTop(uint64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Bits b = zt::RandomBits(rng, n);
  b[n - 1] = true;
  return zt::FromBits(b);
}

// 512 set bits in a record of capacity 8: the 8 words in use fill the storage, so any carry out
// of the top word has to reallocate.
Array FullStorage() {
  Array a(bit_array_create(448));
  bit_array_resize(a.get(), 512);
  bit_array_set_all(a.get());
  return a;
}

Operands Ops(Array a) {
  Operands v;
  v.push_back(std::move(a));
  return v;
}
Operands Ops(Array a, Array b) {
  Operands v = Ops(std::move(a));
  v.push_back(std::move(b));
  return v;
}
Operands Ops(Array a, Array b, Array c) {
  Operands v = Ops(std::move(a), std::move(b));
  v.push_back(std::move(c));
  return v;
}

// A saved array of n bits (count and bytes), as bit_array_save writes it.
std::string SavedArray(uint64_t n) {
  std::string s;
  for (unsigned i = 0; i < 8; ++i) s.push_back(char(n >> (8 * i)));
  for (uint64_t i = 0; i < (n + 7) / 8; ++i) s.push_back(char(0x5a ^ i));
  if (n % 8) s.back() = char(s.back() & ((1 << (n % 8)) - 1));
  return s;
}

// A reader over a saved record for bit_array_load_with.
struct Source {
  std::string bytes;
  size_t at = 0;
  static size_t Read(void* ctx, void* data, size_t n) {
    auto* s = static_cast<Source*>(ctx);
    const size_t k = std::min(n, s->bytes.size() - s->at);
    std::memcpy(data, s->bytes.data() + s->at, k);
    s->at += k;
    return k;
  }
};

// The transform for every product of the call, so that its storage is among the allocations of
// operands this small.
template <class F>
uint64_t WithTransform(F f) {
  const zuro::MulTuning saved = zuro::mul_tuning;
  zuro::mul_tuning.ntt = zuro::mul_tuning.ntt_sqr = 1;
  zuro::mul_tuning.ntt_double = zuro::mul_tuning.ntt_double_sqr = 1;
  const uint64_t r = f();
  zuro::mul_tuning = saved;
  return r;
}

// Decimal text of `digits` digits, no leading zero.
std::string Digits(size_t digits) {
  std::string s;
  std::mt19937_64 rng(digits);
  for (size_t i = 0; i < digits; ++i)
    s.push_back(char('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10)));
  return s;
}

// The reporting forms on operands 0, 1, 2 (dst or dividend first).
uint64_t TryMultiply(Operands& o) {
  return bit_array_try_multiply(o[0].get(), o[1].get(), o[2].get());
}
uint64_t TryDivide(Operands& o) { return bit_array_try_divide(o[0].get(), o[1].get(), o[2].get()); }

// The digit count that bit_array_try_from_decimal reports for Digits(digits), 0 on failure.
uint64_t TryParse(bit_array_t* a, size_t digits) {
  bit_index_t consumed = 7;
  return bit_array_try_from_decimal(a, Digits(digits).c_str(), &consumed) ? consumed : 0;
}

// The report of a failed critical resize from old to new bits.
std::string ResizeReport(uint64_t from, uint64_t to) {
  return "resize realloc: " + std::string(std::strerror(ENOMEM)) +
         "\nRan out of memory resizing \\[" + std::to_string(from) + " -> " + std::to_string(to) +
         "\\]";
}
std::function<std::string(const Outcome&)> Resize(uint64_t from, uint64_t to) {
  return [=](const Outcome&) { return ResizeReport(from, to); };
}
// The critical resize of operand i to the length it reaches without a failure.
std::function<std::string(const Outcome&)> ResizeOf(size_t i, uint64_t from) {
  return [=](const Outcome& done) { return ResizeReport(from, done.arrays[i].size()); };
}
// Multiplication and division stop on their working storage with a report of their own, or on
// the growth of the result.
std::function<std::string(const Outcome&)> ScratchOrResizeOf(size_t i, uint64_t from) {
  return [=](const Outcome& done) {
    return "(" + ResizeReport(from, done.arrays[i].size()) +
           ")|(Ran out of memory: working storage for [0-9]+ words could not be obtained)";
  };
}

const std::string kResizeRealloc = "resize realloc: " + std::string(std::strerror(ENOMEM)) + "\n";

// ---- the table ---------------------------------------------------------------------------

std::vector<OomCase> Cases() {
  const auto R = OnFailure::kReports;
  const auto S = OnFailure::kStops;
  std::vector<OomCase> v;
  // Records and storage.
  v.push_back({"create", R, [] { return Operands{}; },
               [](Operands& o, std::string&) {
                 bit_array_t* a = bit_array_create(5000);
                 if (a == nullptr) return 0;
                 o.emplace_back(a);
                 return 1;
               }});
  v.push_back({"alloc", R,
               [] {
                 Array a(bit_array_create(0));
                 bit_array_dealloc(a.get());  // an emptied record, ready for bit_array_alloc
                 return Ops(std::move(a));
               },
               [](Operands& o, std::string&) {
                 return uint64_t(bit_array_alloc(o[0].get(), 5000) != nullptr);
               }});
  v.push_back({"clone", R, [] { return Ops(Random(3000, 1)); },
               [](Operands& o, std::string&) {
                 bit_array_t* c = bit_array_clone(o[0].get());
                 if (c == nullptr) return 0;
                 o.emplace_back(c);
                 return 1;
               }});
  v.push_back(
      {"resize", R, [] { return Ops(Random(100, 2)); },
       [](Operands& o, std::string&) { return uint64_t(bit_array_resize(o[0].get(), 5000)); }, 0,
       kResizeRealloc});
  v.push_back(
      {"ensure_size", R, [] { return Ops(Random(100, 3)); },
       [](Operands& o, std::string&) { return uint64_t(bit_array_ensure_size(o[0].get(), 5000)); },
       0, kResizeRealloc});
  v.push_back({"resize_critical", S, [] { return Ops(Random(100, 4)); },
               [](Operands& o, std::string&) {
                 bit_array_resize_critical(o[0].get(), 5000);
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"ensure_size_critical", S, [] { return Ops(Random(100, 5)); },
               [](Operands& o, std::string&) {
                 bit_array_ensure_size_critical(o[0].get(), 5000);
                 return 1;
               },
               0, "", Resize(100, 5000)});
  // The growing single-bit operations.
  using Grow = uint64_t (*)(bit_array_t*);
  const std::pair<const char*, Grow> growing[] = {
      {"rget", [](bit_array_t* a) { return uint64_t(bit_array_rget(a, 4999)); }},
      {"rset", [](bit_array_t* a) { return bit_array_rset(a, 4999), uint64_t{1}; }},
      {"rclear", [](bit_array_t* a) { return bit_array_rclear(a, 4999), uint64_t{1}; }},
      {"rtoggle", [](bit_array_t* a) { return bit_array_rtoggle(a, 4999), uint64_t{1}; }},
      {"rassign", [](bit_array_t* a) { return bit_array_rassign(a, 4999, 1), uint64_t{1}; }},
  };
  for (const auto& g : growing) {
    const Grow f = g.second;
    v.push_back({g.first, S, [] { return Ops(Random(100, 6)); },
                 [f](Operands& o, std::string&) { return f(o[0].get()); }, 0, "",
                 Resize(100, 5000)});
  }
  // Text.
  v.push_back({"from_substr", S, [] { return Ops(Random(100, 7)); },
               [](Operands& o, std::string&) {
                 const std::string text(1000, '1');
                 bit_array_from_substr(o[0].get(), 4000, text.c_str(), text.size(), "1", "0", 1);
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"from_str", S, [] { return Ops(Random(100, 8)); },
               [](Operands& o, std::string&) {
                 bit_array_from_str(o[0].get(), std::string(5000, '1').c_str());
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"from_decimal_growing", S, [] { return Ops(Random(10, 9)); },
               [](Operands& o, std::string&) {
                 return bit_array_from_decimal(o[0].get(), Digits(250).c_str());
               },
               0, "", ResizeOf(0, 10)});
  // A long text into an array long enough for its value: only the conversion's working block is
  // allocated, and without it the digits are parsed in place.
  v.push_back({"from_decimal_in_place", OnFailure::kRecovers, [] { return Ops(Random(2000, 10)); },
               [](Operands& o, std::string&) {
                 return bit_array_from_decimal(o[0].get(), Digits(500).c_str());
               }});
  v.push_back({"to_decimal", R, [] { return Ops(RandomTop(40 * 64, 11)); },
               [](Operands& o, std::string& text) {
                 char buf[1000];
                 std::memset(buf, 'x', sizeof buf);
                 const uint64_t r = bit_array_to_decimal(o[0].get(), buf, sizeof buf);
                 text = buf;
                 return r;
               }});
  v.push_back({"from_hex", S, [] { return Ops(Random(10, 12)); },
               [](Operands& o, std::string&) {
                 const std::string hex(40, 'f');
                 return bit_array_from_hex(o[0].get(), 5000, hex.c_str(), hex.size());
               },
               // The one reallocation is where growing digit by digit makes it: at the first
               // digit's word, 79 words.
               0, "", Resize(10, 79 * 64)});
  // Saved form: a stored count whose storage cannot be had is refused.
  v.push_back({"load", R, [] { return Ops(Random(100, 13)); },
               [](Operands& o, std::string&) {
                 std::string saved = SavedArray(5000);
                 FILE* f = fmemopen(&saved[0], saved.size(), "rb");
                 if (f == nullptr)
                   return uint64_t{99};  // not a failure of load: shows as a mismatch
                 const uint64_t r = bit_array_load(o[0].get(), f);
                 std::fclose(f);
                 return r;
               },
               0, kResizeRealloc});
  // Copying, logic, shifts, interleaving.
  v.push_back({"copy_all", S, [] { return Ops(Random(100, 14), Random(5000, 15)); },
               [](Operands& o, std::string&) {
                 bit_array_copy_all(o[0].get(), o[1].get());
                 return 1;
               },
               0, "", Resize(100, 5000)});
  using Logic = void (*)(bit_array_t*, const bit_array_t*, const bit_array_t*);
  const std::pair<const char*, Logic> logic[] = {
      {"and", bit_array_and}, {"or", bit_array_or}, {"xor", bit_array_xor}};
  for (const auto& l : logic) {
    const Logic f = l.second;
    v.push_back({l.first, S, [] { return Ops(Random(100, 16), Random(100, 17), Random(5000, 18)); },
                 [f](Operands& o, std::string&) {
                   f(o[0].get(), o[1].get(), o[2].get());
                   return 1;
                 },
                 0, "", Resize(100, 5000)});
  }
  v.push_back({"not", S, [] { return Ops(Random(100, 19), Random(5000, 20)); },
               [](Operands& o, std::string&) {
                 bit_array_not(o[0].get(), o[1].get());
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"shift_left_extend", S, [] { return Ops(Random(4000, 21)); },
               [](Operands& o, std::string&) {
                 bit_array_shift_left_extend(o[0].get(), 1000, 1);
                 return 1;
               },
               0, "", Resize(4000, 5000)});
  // 2 x 47 words out of a capacity of 8: the storage grows to 128 words.
  v.push_back({"interleave", S,
               [] { return Ops(Random(100, 22), Random(3000, 23), Random(3000, 24)); },
               [](Operands& o, std::string&) {
                 bit_array_interleave(o[0].get(), o[1].get(), o[2].get());
                 return 1;
               },
               0, "",
               [](const Outcome&) {
                 return std::string(
                     "\\[bit_array/permute\\.cpp:[0-9]+:bit_array_interleave\\(\\)\\] "
                     "Ran out of memory resizing \\[64 -> 1024\\]");
               }});
  // Arithmetic.
  v.push_back({"add_uint64", S, [] { return Ops(FullStorage()); },
               [](Operands& o, std::string&) {
                 bit_array_add_uint64(o[0].get(), 1);
                 return 1;
               },
               0, "", Resize(512, 513)});
  v.push_back({"add", S, [] { return Ops(Random(100, 25), RandomTop(5000, 26), Random(100, 27)); },
               [](Operands& o, std::string&) {
                 bit_array_add(o[0].get(), o[1].get(), o[2].get());
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"add_carry", S, [] { return Ops(FullStorage(), Random(100, 28)); },
               [](Operands& o, std::string&) {
                 bit_array_add(o[0].get(), o[0].get(), o[1].get());
                 return 1;
               },
               0, "", Resize(512, 513)});
  v.push_back({"subtract", S,
               [] { return Ops(Random(100, 29), RandomTop(5000, 30), Random(100, 31)); },
               [](Operands& o, std::string&) {
                 bit_array_subtract(o[0].get(), o[1].get(), o[2].get());
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"add_word", S, [] { return Ops(Random(100, 32)); },
               [](Operands& o, std::string&) {
                 bit_array_add_word(o[0].get(), 4999, 1);
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"add_word_carry", S, [] { return Ops(FullStorage()); },
               [](Operands& o, std::string&) {
                 bit_array_add_word(o[0].get(), 64, 1);
                 return 1;
               },
               0, "", Resize(512, 513)});
  v.push_back({"add_words", S, [] { return Ops(Random(100, 33), RandomTop(200, 34)); },
               [](Operands& o, std::string&) {
                 bit_array_add_words(o[0].get(), 4800, o[1].get());
                 return 1;
               },
               0, "", Resize(100, 5000)});
  v.push_back({"mul_uint64", S, [] { return Ops(FullStorage()); },
               [](Operands& o, std::string&) {
                 bit_array_mul_uint64(o[0].get(), 3);
                 return 1;
               },
               0, "", Resize(512, 514)});
  // Large enough for the fast multiplication and division, whose working storage is allocated.
  v.push_back({"multiply", S,
               [] { return Ops(Random(100, 35), RandomTop(6000, 36), RandomTop(5000, 37)); },
               [](Operands& o, std::string&) {
                 bit_array_multiply(o[0].get(), o[1].get(), o[2].get());
                 return 1;
               },
               0, "", ScratchOrResizeOf(0, 100)});
  v.push_back({"divide", S,
               [] { return Ops(RandomTop(12000, 38), Random(100, 39), RandomTop(5000, 40)); },
               [](Operands& o, std::string&) {
                 bit_array_divide(o[0].get(), o[1].get(), o[2].get());
                 return 1;
               },
               0, "", ScratchOrResizeOf(1, 100)});
  // The reporting forms: every failure reported, every operand unchanged, nothing printed.
  const auto RR = OnFailure::kReportsOrRecovers;
  v.push_back(
      {"try_resize", R, [] { return Ops(Random(100, 41)); },
       [](Operands& o, std::string&) { return uint64_t(bit_array_try_resize(o[0].get(), 5000)); }});
  v.push_back({"try_multiply", R,
               [] { return Ops(Random(100, 42), RandomTop(6000, 43), RandomTop(5000, 44)); },
               [](Operands& o, std::string&) { return TryMultiply(o); }});
  v.push_back({"try_multiply_into_source", R,
               [] { return Ops(RandomTop(6000, 45), RandomTop(5000, 46)); },
               [](Operands& o, std::string&) {
                 return uint64_t(bit_array_try_multiply(o[0].get(), o[0].get(), o[1].get()));
               }});
  // dst long enough to take the product in its own words: the scratch (past the stack's block
  // here) and the transform's storage are had before any of them changes.
  v.push_back({"try_multiply_in_place", R,
               [] { return Ops(Random(80000, 60), RandomTop(40000, 61), RandomTop(30000, 62)); },
               [](Operands& o, std::string&) { return TryMultiply(o); }});
  v.push_back(
      {"try_multiply_transform_in_place", R,
       [] { return Ops(Random(6000, 63), RandomTop(3000, 64), RandomTop(2000, 65)); },
       [](Operands& o, std::string&) { return WithTransform([&] { return TryMultiply(o); }); }});
  // The product's own transform storage, whose failure the product cannot work around.
  v.push_back(
      {"try_multiply_transform", R,
       [] { return Ops(Random(100, 47), RandomTop(3000, 48), RandomTop(2000, 49)); },
       [](Operands& o, std::string&) { return WithTransform([&] { return TryMultiply(o); }); }});
  v.push_back({"try_divide", R,
               [] { return Ops(RandomTop(12000, 50), Random(100, 51), RandomTop(5000, 52)); },
               [](Operands& o, std::string&) { return TryDivide(o); }});
  // Inside the division and the conversions a product without its transform storage is formed
  // in the scratch already held: a failure there is worked around.
  v.push_back(
      {"try_divide_transform", RR,
       [] { return Ops(RandomTop(12000, 53), Random(100, 54), RandomTop(5000, 55)); },
       [](Operands& o, std::string&) { return WithTransform([&] { return TryDivide(o); }); }});
  v.push_back({"to_decimal_transform", RR, [] { return Ops(RandomTop(120 * 64, 56)); },
               [](Operands& o, std::string& text) {
                 return WithTransform([&] {
                   std::vector<char> buf(3000, 'x');
                   const uint64_t r = bit_array_to_decimal(o[0].get(), buf.data(), buf.size());
                   text = buf.data();
                   return r;
                 });
               }});
  v.push_back({"try_from_decimal_growing", R, [] { return Ops(Random(10, 57)); },
               [](Operands& o, std::string&) { return TryParse(o[0].get(), 250); }});
  v.push_back({"try_from_decimal_block", R, [] { return Ops(Random(2000, 58)); },
               [](Operands& o, std::string&) { return TryParse(o[0].get(), 500); }});
  v.push_back({"try_from_decimal_transform", RR, [] { return Ops(Random(100, 59)); },
               [](Operands& o, std::string&) {
                 return WithTransform([&] { return TryParse(o[0].get(), 2000); });
               }});
  v.push_back({"load_with", R, [] { return Ops(Random(100, 60)); },
               [](Operands& o, std::string&) {
                 Source s{SavedArray(5000)};
                 return uint64_t(bit_array_load_with(o[0].get(), Source::Read, &s));
               }});
  // A record of more than one load step, whose first growth (to the first step's 4 KiB) is its
  // one reallocation: the capacity it gets holds the rest.
  v.push_back({"load_with_first_step", R, [] { return Ops(Random(100, 61)); },
               [](Operands& o, std::string&) {
                 Source s{SavedArray(8 * 4096 + 64)};
                 return uint64_t(bit_array_load_with(o[0].get(), Source::Read, &s));
               }});
  return v;
}

// ---- the checks --------------------------------------------------------------------------

// Every field and every stored word up to the capacity.
struct Record {
  const word_t* words;
  uint64_t bits, num_words, capacity;
  std::vector<word_t> storage;
};

Record Take(const bit_array_t* a) {
  Record r{a->words, a->num_of_bits, a->num_of_words, a->capacity_in_words, {}};
  if (a->words != nullptr) r.storage.assign(a->words, a->words + a->capacity_in_words);
  return r;
}

::testing::AssertionResult Unchanged(const Record& was, const bit_array_t* a) {
  const Record now = Take(a);
  if (now.words != was.words || now.bits != was.bits || now.num_words != was.num_words ||
      now.capacity != was.capacity)
    return ::testing::AssertionFailure()
           << "record changed: bits " << was.bits << " -> " << now.bits << ", words "
           << was.num_words << " -> " << now.num_words << ", capacity " << was.capacity << " -> "
           << now.capacity << ", storage " << was.words << " -> " << now.words;
  for (size_t i = 0; i < was.storage.size(); ++i)
    if (now.storage[i] != was.storage[i])
      return ::testing::AssertionFailure() << "stored word " << i << " changed: 0x" << std::hex
                                           << was.storage[i] << " -> 0x" << now.storage[i];
  return ::testing::AssertionSuccess();
}

Outcome Complete(uint64_t result, const std::string& text, const Operands& ops) {
  Outcome out{result, text, {}};
  for (const Array& a : ops)
    out.arrays.push_back(a->words == nullptr ? Bits{} : zt::ToBits(a.get()));
  return out;
}

void ExpectSameOutcome(const Outcome& want, const Outcome& got, const std::string& where) {
  EXPECT_EQ(got.result, want.result) << where;
  EXPECT_EQ(got.text, want.text) << where;
  ASSERT_EQ(got.arrays.size(), want.arrays.size()) << where;
  for (size_t i = 0; i < want.arrays.size(); ++i)
    EXPECT_TRUE(got.arrays[i] == want.arrays[i])
        << where << ", operand " << i << ": length " << got.arrays[i].size() << ", want "
        << want.arrays[i].size();
}

// The operands still work: a set-up record grows, reads in full and keeps its bits; an emptied
// one (no storage) is set up again.
void ExpectUsable(Operands& ops, const std::string& where) {
  for (size_t i = 0; i < ops.size(); ++i) {
    bit_array_t* a = ops[i].get();
    if (a->words == nullptr) {
      EXPECT_EQ(a->num_of_bits | a->num_of_words | a->capacity_in_words, 0u) << where;
      ASSERT_EQ(bit_array_alloc(a, 3000), a) << where;
      EXPECT_INVARIANTS(a) << where;
      continue;
    }
    EXPECT_INVARIANTS(a) << where << ", operand " << i;
    const Bits before = zt::ToBits(a);
    const uint64_t n = a->num_of_bits;
    ASSERT_EQ(bit_array_resize(a, 2 * n + 9000), 1) << where;
    EXPECT_INVARIANTS(a) << where << ", operand " << i << " grown";
    Bits after = zt::ToBits(a);
    Bits want = before;
    want.resize(2 * n + 9000, false);
    EXPECT_TRUE(after == want) << where << ", operand " << i << " lost bits when grown";
    ASSERT_EQ(bit_array_resize(a, n / 2), 1) << where;
    EXPECT_INVARIANTS(a) << where << ", operand " << i << " shrunk";
  }
}

// Runs the call in this process with allocation k failing; false when a failure was injected
// (and checked), true when the call made fewer than k allocations and completed.
bool RunFailingAt(const OomCase& c, uint64_t k, FailMode mode, const Outcome& done, Operands& ops,
                  const std::string& where) {
  std::vector<Record> before;
  for (const Array& a : ops) before.push_back(Take(a.get()));
  const size_t count_before = ops.size();
  std::string text;
  ::testing::internal::CaptureStderr();
  errno = 0;
  zt::FailAllocations(k, mode);
  const uint64_t r = c.call(ops, text);
  const int err = errno;
  zt::StopFailingAllocations();
  const std::string err_text = ::testing::internal::GetCapturedStderr();
  if (zt::FailuresInjected() == 0) {
    ExpectSameOutcome(done, Complete(r, text, ops), where + ", completed");
    return true;
  }
  const bool recovered =
      c.on_failure == OnFailure::kReportsOrRecovers && r == done.result && r != c.failure_result;
  if (c.on_failure == OnFailure::kRecovers || recovered) {
    ExpectSameOutcome(done, Complete(r, text, ops), where);
    return false;
  }
  EXPECT_NE(c.on_failure, OnFailure::kStops) << where << ": expected to stop, but returned";
  EXPECT_EQ(r, c.failure_result) << where;
  EXPECT_EQ(err, ENOMEM) << where;
  EXPECT_EQ(err_text, c.failure_stderr) << where;
  EXPECT_EQ(text, "") << where;
  EXPECT_EQ(ops.size(), count_before) << where << ": a record was returned on failure";
  for (size_t i = 0; i < count_before && i < ops.size(); ++i)
    EXPECT_TRUE(Unchanged(before[i], ops[i].get())) << where << ", operand " << i;
  return false;
}

class OutOfMemory : public ::testing::TestWithParam<OomCase> {};

TEST_P(OutOfMemory, EveryAllocationFailsInTurn) {
  const OomCase& c = GetParam();
  std::string text;
  // The call without a failure: the outcome to reach and the number of allocations.
  const int64_t live_at_start = zt::LiveBlocks();
  Outcome done;
  uint64_t allocations;
  {
    Operands ops = c.make();
    zt::FailAllocations(0, FailMode::kOnce);
    const uint64_t r = c.call(ops, text);
    zt::StopFailingAllocations();
    allocations = zt::AllocationsSeen();
    done = Complete(r, text, ops);
  }
  ASSERT_EQ(zt::LiveBlocks(), live_at_start) << "the call without a failure holds blocks";
  ASSERT_GE(allocations, 1u) << c.name << " allocates nothing: not an out-of-memory case";

  uint64_t points = 0;
  for (const FailMode mode : {FailMode::kOnce, FailMode::kFromThenOn}) {
    const char* mode_name = mode == FailMode::kOnce ? "once" : "from then on";
    bool completed = false;
    for (uint64_t k = 1; !completed; ++k) {
      const std::string where =
          std::string(c.name) + ", allocation " + std::to_string(k) + " failing " + mode_name;
      ASSERT_LE(k, allocations + 1) << where << ": more allocations than without a failure";
      const int64_t live_before = zt::LiveBlocks();
      {
        Operands ops = c.make();
        if (c.on_failure == OnFailure::kStops && k <= allocations) {
          // The allocations before the k-th are those of the call without a failure.
          EXPECT_DEATH(
              {
                zt::FailAllocations(k, mode);
                c.call(ops, text);
              },
              c.report(done))
              << where;
          ++points;
        } else {
          completed = RunFailingAt(c, k, mode, done, ops, where);
          if (completed)
            EXPECT_EQ(k, allocations + 1) << where << ": completed early";
          else
            ++points;
        }
        if (!completed) ExpectUsable(ops, where);
      }
      EXPECT_EQ(zt::LiveBlocks(), live_before) << where << ": blocks left behind";
      EXPECT_TRUE(ZT_LEAK_CHECK()) << where << ": leak";
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("[ failure points ] %s: %llu (%llu allocations)\n", c.name,
              (unsigned long long)points, (unsigned long long)allocations);
  RecordProperty("failure_points", std::to_string(points));
}

INSTANTIATE_TEST_SUITE_P(Table, OutOfMemory, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<OomCase>& info) {
                           return std::string(info.param.name);
                         });

// The hook itself: it fails exactly the chosen allocations and counts the rest.
TEST(AllocationFailureHook, FailsTheChosenAllocationsOnly) {
  zt::FailAllocations(2, FailMode::kOnce);
  void* a = std::malloc(8);
  void* b = std::calloc(1, 8);
  const int err = errno;
  void* c = std::realloc(nullptr, 8);
  zt::StopFailingAllocations();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(err, ENOMEM);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(zt::AllocationsSeen(), 3u);
  EXPECT_EQ(zt::FailuresInjected(), 1u);
  std::free(a);
  std::free(c);

  const int64_t live = zt::LiveBlocks();
  zt::FailAllocations(2, FailMode::kFromThenOn);
  void* d = std::malloc(8);
  void* e = std::realloc(d, 4096);  // fails: d stays valid
  void* f = std::malloc(8);
  zt::StopFailingAllocations();
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(zt::FailuresInjected(), 2u);
  EXPECT_EQ(zt::LiveBlocks(), live + 1);
  std::free(d);
  EXPECT_EQ(zt::LiveBlocks(), live);
}

}  // namespace
