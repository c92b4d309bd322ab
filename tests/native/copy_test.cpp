// Copying within and between arrays, whole copies and clones, against a bit-by-bit model.
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "bit_array/internal.h"
#include "kernel_levels.h"
#include "support.h"

namespace {

// The copy as the caller sees it: the source run set aside first, then written; bits that would
// land at or past the destination's end are dropped.
void ModelCopy(zt::Bits& dst, uint64_t dstindx, const zt::Bits& src, uint64_t srcindx,
               uint64_t length) {
  const zt::Bits run(src.begin() + srcindx, src.begin() + srcindx + length);
  for (uint64_t k = 0; k < length; ++k)
    if (dstindx + k < dst.size()) dst[dstindx + k] = run[k];
}

// Runs every case at every kernel level this CPU has, the portable one included.
class CopyKernels : public zt::AtKernelLevel {};

// A record whose storage is exactly its word count plus one guard word that must stay untouched;
// under AddressSanitizer the guard is poisoned, so even a read of it stops the test.
class TightArray {
 public:
  explicit TightArray(const zt::Bits& bits) {
    const uint64_t nw = (bits.size() + 63) / 64;
    words_ = static_cast<uint64_t*>(std::calloc(nw + 1, sizeof(uint64_t)));
    for (uint64_t i = 0; i < bits.size(); ++i)
      if (bits[i]) words_[i / 64] |= uint64_t{1} << (i % 64);
    words_[nw] = kGuard;
    rec_ = bit_array_t{words_, bits.size(), nw, nw};
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(words_ + nw, sizeof(uint64_t));
#endif
  }
  ~TightArray() {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(words_ + rec_.num_of_words, sizeof(uint64_t));
#endif
    std::free(words_);
  }
  TightArray(const TightArray&) = delete;
  TightArray& operator=(const TightArray&) = delete;

  bit_array_t* get() { return &rec_; }
  bool GuardIntact() {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(words_ + rec_.num_of_words, sizeof(uint64_t));
#endif
    const bool ok = words_[rec_.num_of_words] == kGuard;
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(words_ + rec_.num_of_words, sizeof(uint64_t));
#endif
    return ok;
  }

 private:
  static constexpr uint64_t kGuard = 0xa5a5a5a5a5a5a5a5ULL;
  uint64_t* words_;
  bit_array_t rec_;
};

// Indices that matter for a run of `length` in an array of n bits: the ends, word edges, random.
std::vector<uint64_t> Positions(uint64_t hi, std::mt19937_64& rng) {
  std::vector<uint64_t> p = {0, hi};
  for (uint64_t c : {1, 2, 63, 64, 65, 127, 128, 129})
    if (c < hi) p.push_back(c);
  for (int k = 0; k < 3; ++k) p.push_back(rng() % (hi + 1));
  return p;
}

TEST_P(CopyKernels, BetweenArraysMatchesModel) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 60; ++round) {
    const uint64_t sn = zt::RandomLength(rng, 700);
    const uint64_t dn = zt::RandomLength(rng, 700);
    const zt::Bits sbits = zt::RandomBits(rng, sn);
    const zt::Bits dbits = zt::RandomBits(rng, dn);
    zt::Array src = zt::FromBits(sbits);
    for (uint64_t srcindx : Positions(sn, rng)) {
      for (uint64_t length : Positions(sn - srcindx, rng)) {
        // The destination run may reach past dst's end; only dstindx <= dn is required.
        for (uint64_t dstindx : Positions(dn, rng)) {
          zt::Array dst = zt::FromBits(dbits);
          zt::Bits want = dbits;
          bit_array_copy(dst.get(), dstindx, src.get(), srcindx, length);
          ModelCopy(want, dstindx, sbits, srcindx, length);
          ASSERT_EQ(zt::Str(zt::ToBits(dst.get())), zt::Str(want))
              << "dst " << dn << " bits at " << dstindx << ", src " << sn << " bits at " << srcindx
              << ", length " << length << "\nsrc  " << zt::Str(sbits) << "\ndst0 "
              << zt::Str(dbits);
          ASSERT_INVARIANTS(dst.get());
        }
      }
      ASSERT_EQ(zt::ToBits(src.get()), sbits) << "source changed";
    }
  }
}

// Overlapping runs in one record, moved up and down by every small distance.
TEST_P(CopyKernels, WithinOneArrayEveryDistance) {
  std::mt19937_64 rng(7);
  const uint64_t n = 457;
  for (uint64_t dist = 0; dist <= 130; ++dist) {
    for (uint64_t base : {0, 1, 63, 64, 65}) {
      for (uint64_t length : {1, 2, 63, 64, 65, 127, 128, 129, 200, 300}) {
        for (bool up : {true, false}) {
          // up: src at base, dst at base + dist; down: the other way round.
          const uint64_t lo = base, hi = base + dist;
          const uint64_t srcindx = up ? lo : hi, dstindx = up ? hi : lo;
          if (srcindx + length > n) continue;
          const zt::Bits bits = zt::RandomBits(rng, n);
          zt::Array a = zt::FromBits(bits);
          zt::Bits want = bits;
          bit_array_copy(a.get(), dstindx, a.get(), srcindx, length);
          ModelCopy(want, dstindx, bits, srcindx, length);
          ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(want))
              << "from " << srcindx << " to " << dstindx << ", length " << length << "\nbefore "
              << zt::Str(bits);
          ASSERT_INVARIANTS(a.get());
        }
      }
    }
  }
}

// Runs that reach past dst's end, in records whose storage ends right at the last word in use:
// no word at or past num_of_words may be read or written.
TEST_P(CopyKernels, NoWordPastTheEndIsTouched) {
  std::mt19937_64 rng(9);
  for (uint64_t n : {1, 63, 64, 65, 100, 128, 129, 200, 256, 300}) {
    for (int round = 0; round < 40; ++round) {
      const zt::Bits bits = zt::RandomBits(rng, n);
      const uint64_t length = rng() % (n + 1);
      const uint64_t srcindx = rng() % (n - length + 1);
      const uint64_t dstindx = rng() % (n + 1);
      // Within one record.
      {
        TightArray a(bits);
        zt::Bits want = bits;
        bit_array_copy(a.get(), dstindx, a.get(), srcindx, length);
        ModelCopy(want, dstindx, bits, srcindx, length);
        ASSERT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(want))
            << "same record, n " << n << ", from " << srcindx << " to " << dstindx << ", length "
            << length;
        ASSERT_TRUE(a.GuardIntact());
      }
      // Between records of different lengths: the whole source into a shorter destination.
      {
        const uint64_t dn = 1 + rng() % n;
        const zt::Bits dbits = zt::RandomBits(rng, dn);
        TightArray src(bits), dst(dbits);
        zt::Bits want = dbits;
        const uint64_t at = rng() % (dn + 1);
        bit_array_copy(dst.get(), at, src.get(), 0, n);
        ModelCopy(want, at, bits, 0, n);
        ASSERT_EQ(zt::Str(zt::ToBits(dst.get())), zt::Str(want))
            << "src " << n << " dst " << dn << " at " << at;
        ASSERT_TRUE(src.GuardIntact());
        ASSERT_TRUE(dst.GuardIntact());
      }
    }
  }
}

ZT_INSTANTIATE_AT_EVERY_KERNEL_LEVEL(CopyKernels);

TEST(Copy, LargeUnalignedCopiesMatchModel) {
  // Long enough for the vector loop to run many steps, with every alignment pair mod 64 sampled.
  std::mt19937_64 rng(13);
  const uint64_t n = 64 * 300 + 17;
  for (int round = 0; round < 60; ++round) {
    const zt::Bits bits = zt::RandomBits(rng, n);
    const uint64_t srcindx = rng() % 200, dstindx = rng() % 200;
    const uint64_t length = n - 200 - rng() % 50;
    const bool same = round % 2 == 0;
    zt::Array a = zt::FromBits(bits);
    zt::Array b = zt::FromBits(zt::Bits(n, round % 4 == 1));
    bit_array_t* dst = same ? a.get() : b.get();
    zt::Bits want = same ? bits : zt::ToBits(b.get());
    bit_array_copy(dst, dstindx, a.get(), srcindx, length);
    ModelCopy(want, dstindx, bits, srcindx, length);
    ASSERT_EQ(zt::ToBits(dst), want) << "from " << srcindx << " to " << dstindx << ", length "
                                     << length << (same ? " in one record" : "");
    ASSERT_INVARIANTS(dst);
  }
}

// The internal mover checks nothing and reads source bits at or past src's end as 0.
TEST(ArrayCopy, SourceBitsPastTheEndReadZero) {
  std::mt19937_64 rng(19);
  for (int round = 0; round < 200; ++round) {
    const uint64_t sn = zt::RandomLength(rng, 300), dn = zt::RandomLength(rng, 300);
    const zt::Bits sbits = zt::RandomBits(rng, sn), dbits = zt::RandomBits(rng, dn);
    const uint64_t srcindx = rng() % (sn + 70), dstindx = rng() % (dn + 1);
    const uint64_t length = rng() % 400;
    const bool same = round % 3 == 0;
    zt::Array src = zt::FromBits(sbits), dst = zt::FromBits(same ? sbits : dbits);
    bit_array_t* d = same ? src.get() : dst.get();
    zt::Bits want = same ? sbits : dbits;
    for (uint64_t k = 0; k < length && dstindx + k < want.size(); ++k)
      want[dstindx + k] = srcindx + k < sn && sbits[srcindx + k];
    zuro::_array_copy(d, dstindx, src.get(), srcindx, length);
    ASSERT_EQ(zt::Str(zt::ToBits(d)), zt::Str(want))
        << (same ? "one record" : "two records") << ", src " << sn << " at " << srcindx
        << ", dst at " << dstindx << ", length " << length;
    ASSERT_INVARIANTS(d);
  }
}

TEST(CopyDeath, Preconditions) {
  zt::Array a(bit_array_create(100));
  zt::Array b(bit_array_create(50));
  // The source check comes first, also when the destination index is out of range as well.
  EXPECT_DEATH(bit_array_copy(b.get(), 51, a.get(), 60, 41),
               "bit_array_copy\\(\\): verification failed: srcindx \\+ length <= src->num_of_bits");
  EXPECT_DEATH(bit_array_copy(b.get(), 51, a.get(), 0, 1),
               "bit_array_copy\\(\\): verification failed: dstindx <= dst->num_of_bits");
}

TEST(Copy, DestinationEndCopiesNothing) {
  zt::Array a = zt::FromBits(zt::Bits(70, true));
  zt::Array b(bit_array_create(50));
  bit_array_copy(b.get(), 50, a.get(), 0, 70);
  EXPECT_EQ(zt::ToBits(b.get()), zt::Bits(50, false));
  EXPECT_INVARIANTS(b.get());
}

struct CopyAllCase {
  uint64_t src_len, dst_len;
};

class CopyAll : public ::testing::TestWithParam<CopyAllCase> {};

TEST_P(CopyAll, DestinationBecomesExactCopy) {
  std::mt19937_64 rng(GetParam().src_len * 1000 + GetParam().dst_len);
  const zt::Bits sbits = zt::RandomBits(rng, GetParam().src_len);
  zt::Array src = zt::FromBits(sbits);
  zt::Array dst = zt::FromBits(zt::Bits(GetParam().dst_len, true));
  bit_array_copy_all(dst.get(), src.get());
  EXPECT_EQ(dst->num_of_bits, GetParam().src_len);
  EXPECT_EQ(zt::ToBits(dst.get()), sbits);
  EXPECT_EQ(zt::ToBits(src.get()), sbits);
  EXPECT_INVARIANTS(dst.get());  // also: the words that left use are zero
}

INSTANTIATE_TEST_SUITE_P(Lengths, CopyAll,
                         ::testing::Values(CopyAllCase{10, 500}, CopyAllCase{500, 10},
                                           CopyAllCase{0, 70}, CopyAllCase{70, 0},
                                           CopyAllCase{129, 129}, CopyAllCase{4000, 64}));

TEST(CopyAll, OntoItselfChangesNothing) {
  std::mt19937_64 rng(3);
  const zt::Bits bits = zt::RandomBits(rng, 300);
  zt::Array a = zt::FromBits(bits);
  bit_array_copy_all(a.get(), a.get());
  EXPECT_EQ(zt::ToBits(a.get()), bits);
  EXPECT_INVARIANTS(a.get());
}

TEST(Clone, EqualAndIndependent) {
  std::mt19937_64 rng(17);
  for (uint64_t n : zt::kEdgeLengths) {
    const zt::Bits bits = zt::RandomBits(rng, n);
    zt::Array a = zt::FromBits(bits);
    zt::Array c(bit_array_clone(a.get()));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->words, a->words);
    EXPECT_EQ(c->num_of_bits, n);
    EXPECT_EQ(zt::ToBits(c.get()), bits);
    EXPECT_INVARIANTS(c.get());
    if (n == 0) EXPECT_EQ(c->capacity_in_words, 8u);
    if (n != 0) {
      c->words[0] ^= 1;  // a change in the clone does not reach the original
      EXPECT_EQ(zt::ToBits(a.get()), bits);
    }
    a.reset();  // released independently: the clone stays readable
    if (n != 0) EXPECT_EQ(bool(c->words[0] & 1), !bits[0]);
  }
}

}  // namespace
