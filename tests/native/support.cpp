#include "support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zt {

const std::vector<uint64_t> kEdgeLengths = {0,   1,   2,   63,  64,  65,  127, 128,
                                            129, 191, 192, 193, 255, 256, 257, 511};

::testing::AssertionResult Invariants(const bit_array_t* a) {
  std::ostringstream why;
  const uint64_t want_words = (a->num_of_bits + 63) / 64;
  if (a->num_of_words != want_words)
    why << "num_of_words " << a->num_of_words << " != " << want_words << "; ";
  const uint64_t cap = a->capacity_in_words;
  if (cap < 8 || (cap & (cap - 1)) != 0) why << "capacity " << cap << " not a power of two >= 8; ";
  if (cap < a->num_of_words) why << "capacity " << cap << " below word count; ";
  if (a->words == nullptr) why << "no storage; ";
  if (why.str().empty()) {
    for (uint64_t w = 0; w < cap; ++w) {
      const uint64_t first_bit = w * 64;
      uint64_t allowed = 0;  // bits of this word that lie below the length
      if (first_bit < a->num_of_bits) {
        const uint64_t in_use = a->num_of_bits - first_bit;
        allowed = in_use >= 64 ? ~uint64_t{0} : (uint64_t{1} << in_use) - 1;
      }
      if (a->words[w] & ~allowed) {
        why << "stray bits in word " << w << " (length " << a->num_of_bits << "): 0x" << std::hex
            << (a->words[w] & ~allowed) << std::dec << "; ";
        break;
      }
    }
  }
  if (why.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why.str();
}

Bits ToBits(const bit_array_t* a) {
  Bits out(a->num_of_bits);
  for (uint64_t i = 0; i < a->num_of_bits; ++i) out[i] = (a->words[i / 64] >> (i % 64)) & 1;
  return out;
}

Array FromBits(const Bits& bits) {
  Array a(bit_array_create(bits.size()));
  for (uint64_t i = 0; i < bits.size(); ++i)
    if (bits[i]) a->words[i / 64] |= uint64_t{1} << (i % 64);
  return a;
}

std::string Str(const Bits& bits) {
  std::string s;
  s.reserve(bits.size());
  for (bool b : bits) s.push_back(b ? '1' : '0');
  return s;
}

Bits BitsWith(uint64_t n, const std::vector<uint64_t>& ones) {
  Bits b(n);
  for (uint64_t i : ones) b[i] = true;
  return b;
}

uint64_t BitLength(const Bits& b) {
  for (uint64_t i = b.size(); i > 0; --i)
    if (b[i - 1]) return i;
  return 0;
}

Bits WordBits(uint64_t v) {
  Bits b(64);
  for (unsigned k = 0; k < 64; ++k) b[k] = (v >> k) & 1;
  return b;
}

void AddAt(Bits& a, uint64_t off, const Bits& x) {
  bool carry = false;
  for (uint64_t i = 0; i < x.size() || carry; ++i) {
    const uint64_t p = off + i;
    if (p >= a.size()) a.resize(p + 1, false);
    const int s = int(a[p]) + int(i < x.size() && x[i]) + int(carry);
    a[p] = s & 1;
    carry = s >> 1;
  }
}

void SetLength(Bits& a, uint64_t len) {
  for (uint64_t i = len; i < a.size(); ++i)
    if (a[i]) ADD_FAILURE() << "model: set bit " << i << " beyond the length " << len;
  a.resize(len, false);
}

Bits RandomBits(std::mt19937_64& rng, uint64_t n) {
  Bits out(n);
  switch (rng() % 5) {
    case 0:  // uniform
      for (uint64_t i = 0; i < n; ++i) out[i] = rng() & 1;
      break;
    case 1: {  // runs of ones and zeros with random lengths
      bool v = rng() & 1;
      for (uint64_t i = 0; i < n;) {
        uint64_t run = 1 + rng() % 150;
        for (uint64_t k = 0; k < run && i < n; ++k) out[i++] = v;
        v = !v;
      }
      break;
    }
    case 2:  // a single set bit
      if (n) out[rng() % n] = true;
      break;
    case 3:  // a pair of set bits
      if (n) {
        out[rng() % n] = true;
        out[rng() % n] = true;
      }
      break;
    default:  // all ones with a few holes
      for (uint64_t i = 0; i < n; ++i) out[i] = true;
      for (int k = 0; k < 3 && n; ++k) out[rng() % n] = false;
      break;
  }
  return out;
}

namespace {

const bit_array_t* g_dump_array = nullptr;

extern "C" void WriteDumpedArray(int) {
  static char text[4096];
  bit_array_to_str(g_dump_array, text);
  const size_t n = std::strlen(text);
  text[n] = '\n';
  if (write(2, "dump:", 5) < 0 || write(2, text, n + 1) < 0) _exit(3);
  if (UnderEmulator()) _exit(134);
}

}  // namespace

void DumpOnAbort(const bit_array_t* a) {
  if (a->num_of_bits >= 4096) std::abort();  // too long for the handler's buffer
  g_dump_array = a;
  std::signal(SIGABRT, WriteDumpedArray);
}

bool LimitAddressSpace(uint64_t headroom) {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages <= 0) return false;
  rlimit rl{};
  if (getrlimit(RLIMIT_AS, &rl) != 0) return false;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < limit) return false;
  rl.rlim_cur = limit;
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

bool AddressSpaceLimitsHold() {
#if defined(__SANITIZE_ADDRESS__)
  return false;  // the sanitizer's own mappings fail under the limit and stop the process
#endif
  rlimit saved{};
  if (getrlimit(RLIMIT_AS, &saved) != 0) return false;
  bool holds = false;
  if (LimitAddressSpace(uint64_t{1} << 20)) {
    void* probe = std::malloc(size_t{64} << 20);
    holds = probe == nullptr;
    std::free(probe);
  }
  setrlimit(RLIMIT_AS, &saved);
  return holds;
}

namespace {

extern "C" void QuietAbort(int) { _exit(134); }

// Read once, before any test runs; under an emulator every abort from then on is quiet.
const bool kUnderEmulator = [] {
  const bool on = std::getenv("ZURO_TEST_EMULATOR") != nullptr;
  if (on) std::signal(SIGABRT, QuietAbort);
  return on;
}();

}  // namespace

bool UnderEmulator() { return kUnderEmulator; }

bool HugeAllocationsReturnNull() {
#if defined(__SANITIZE_ADDRESS__)
  const char* opts = std::getenv("ASAN_OPTIONS");
  return opts != nullptr && std::strstr(opts, "allocator_may_return_null=1") != nullptr;
#else
  return true;
#endif
}

uint64_t RandomLength(std::mt19937_64& rng, uint64_t max_len) {
  if (rng() % 2) {
    uint64_t l = kEdgeLengths[rng() % kEdgeLengths.size()];
    return l <= max_len ? l : max_len;
  }
  return rng() % (max_len + 1);
}

}  // namespace zt
