// The saved form (8-byte count, least significant byte first, then the packed bits) on standard
// I/O streams, and the hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bit_array.h"
#include "support.h"

namespace {

using zt::Array;
using zt::Bits;
using Bytes = std::vector<unsigned char>;

constexpr uint64_t kMaxBits = ~uint64_t{0} - 63;

// The expected record, built bit by bit from the layout rather than from the word storage.
Bytes Layout(const Bits& bits) {
  Bytes out;
  const uint64_t n = bits.size();
  for (unsigned i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(n >> (8 * i)));
  for (uint64_t k = 0; k < (n + 7) / 8; ++k) {
    unsigned char byte = 0;
    for (unsigned j = 0; j < 8 && 8 * k + j < n; ++j)
      byte |= static_cast<unsigned char>(bits[8 * k + j] << j);
    out.push_back(byte);
  }
  return out;
}

Bytes CountBytes(uint64_t n) {
  Bytes out;
  for (unsigned i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(n >> (8 * i)));
  return out;
}

// Everything written to the stream by f.
template <class F>
Bytes Written(F f) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  f(out);
  std::fclose(out);
  Bytes b(buf, buf + size);
  std::free(buf);
  return b;
}

// A read stream over a copy of bytes; closed and released with the object.
class Input {
 public:
  explicit Input(const Bytes& bytes) : data_(bytes.empty() ? Bytes{0} : bytes) {
    f_ = fmemopen(data_.data(), bytes.size() == 0 ? 1 : bytes.size(), "r");
    if (bytes.empty()) std::fgetc(f_);  // an empty stream: consume the placeholder byte
  }
  ~Input() { std::fclose(f_); }
  FILE* get() { return f_; }
  long pos() { return std::ftell(f_); }

 private:
  Bytes data_;
  FILE* f_;
};

std::string Hex(const Bytes& b) {
  std::string s;
  char tmp[4];
  for (unsigned char c : b) {
    std::snprintf(tmp, sizeof tmp, "%02x ", c);
    s += tmp;
  }
  return s;
}

TEST(SaveLoad, SavedBytesFollowTheLayout) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> lengths = zt::kEdgeLengths;
  for (uint64_t n : {3, 7, 8, 9, 10, 15, 16, 17, 1000, 4097}) lengths.push_back(n);
  for (uint64_t n : lengths) {
    const Bits bits = zt::RandomBits(rng, n);
    Array a = zt::FromBits(bits);
    bit_index_t ret = 0;
    const Bytes got = Written([&](FILE* f) { ret = bit_array_save(a.get(), f); });
    const Bytes want = Layout(bits);
    EXPECT_EQ(got, want) << n << " bits\ngot  " << Hex(got) << "\nwant " << Hex(want);
    EXPECT_EQ(ret, want.size()) << n;
    EXPECT_TRUE(zt::ToBits(a.get()) == bits) << "save changed the array";
  }
}

// tests/native/data/saved_on_x86_64.bin holds these arrays, saved one after another by the
// library on x86-64.  Every host must write the same bytes and read them back to the same bits.
const uint64_t kFixtureLengths[] = {0, 1, 5, 8, 13, 63, 64, 65, 100, 128, 200};

Bits FixtureBits(uint64_t n) {
  Bits b(n);
  for (uint64_t i = 0; i < n; ++i) b[i] = (i * i + 3 * i + n) % 7 < 3;
  return b;
}

Bytes FixtureFile() {
  const std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) +
                           "/data/saved_on_x86_64.bin";
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  return b;
}

TEST(SaveLoad, BytesAreThoseWrittenOnX86_64OnEveryHost) {
  const Bytes file = FixtureFile();
  ASSERT_EQ(file.size(), 172u) << "tests/native/data/saved_on_x86_64.bin missing or changed";
  const Bytes got = Written([&](FILE* f) {
    for (uint64_t n : kFixtureLengths) bit_array_save(zt::FromBits(FixtureBits(n)).get(), f);
  });
  EXPECT_EQ(got, file) << "got  " << Hex(got) << "\nwant " << Hex(file);

  Input in(file);
  for (uint64_t n : kFixtureLengths) {
    Array a(bit_array_create(3));
    bit_array_set_bit(a.get(), 2);  // a prior content the load must replace
    ASSERT_EQ(bit_array_load(a.get(), in.get()), 1) << n << " bits";
    EXPECT_EQ(zt::Str(zt::ToBits(a.get())), zt::Str(FixtureBits(n))) << n << " bits";
    EXPECT_INVARIANTS(a.get());
  }
  EXPECT_EQ(in.pos(), long(file.size()));
}

TEST(SaveLoad, TenBitsAndEmpty) {
  Bits ten(10);
  ten[0] = ten[3] = ten[8] = ten[9] = true;
  Array a = zt::FromBits(ten);
  const Bytes got = Written([&](FILE* f) { EXPECT_EQ(bit_array_save(a.get(), f), 10u); });
  EXPECT_EQ(got, (Bytes{10, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x03})) << Hex(got);

  Array e(bit_array_create(0));
  const Bytes empty = Written([&](FILE* f) { EXPECT_EQ(bit_array_save(e.get(), f), 8u); });
  EXPECT_EQ(empty, Bytes(8, 0)) << Hex(empty);
}

TEST(SaveLoad, WriteErrorShowsInTheCount) {
  Bytes buf(64, 0);
  FILE* ro = fmemopen(buf.data(), buf.size(), "r");
  ASSERT_NE(ro, nullptr);
  Array a = zt::FromBits(Bits(100, true));
  EXPECT_LT(bit_array_save(a.get(), ro), 8u + 13u);
  std::fclose(ro);
}

// Several records back to back, each loaded into the same array whatever length it had.
TEST(SaveLoad, RecordsBackToBackRoundTrip) {
  std::mt19937_64 rng(2);
  std::vector<Bits> saved;
  Bytes stream;
  for (int i = 0; i < 40; ++i) {
    saved.push_back(zt::RandomBits(rng, i % 5 == 0 ? 0 : zt::RandomLength(rng, 3000)));
    Array a = zt::FromBits(saved.back());
    const Bytes rec = Written([&](FILE* f) { bit_array_save(a.get(), f); });
    stream.insert(stream.end(), rec.begin(), rec.end());
  }
  Input in(stream);
  Array dst = zt::FromBits(zt::RandomBits(rng, 700));
  long pos = 0;
  for (const Bits& want : saved) {
    ASSERT_EQ(bit_array_load(dst.get(), in.get()), 1) << want.size() << " bits";
    EXPECT_TRUE(zt::ToBits(dst.get()) == want)
        << "got  " << zt::Str(zt::ToBits(dst.get())) << "\nwant " << zt::Str(want);
    EXPECT_INVARIANTS(dst.get());
    pos += long(8 + (want.size() + 7) / 8);
    EXPECT_EQ(in.pos(), pos) << "a load reads exactly one record";
  }
  // At the end of the stream: nothing arrives, the array keeps the last record.
  EXPECT_EQ(bit_array_load(dst.get(), in.get()), 0);
  EXPECT_TRUE(zt::ToBits(dst.get()) == saved.back());
}

TEST(SaveLoad, StrayBitsAboveTheCountAreDropped) {
  for (uint64_t n : {1, 5, 10, 63, 65, 127}) {
    Bytes rec = CountBytes(n);
    rec.insert(rec.end(), (n + 7) / 8, 0xff);
    Input in(rec);
    Array a(bit_array_create(3));
    EXPECT_EQ(bit_array_load(a.get(), in.get()), 1) << n;
    EXPECT_TRUE(zt::ToBits(a.get()) == Bits(n, true)) << n;
    EXPECT_INVARIANTS(a.get());
  }
}

TEST(SaveLoad, ShortCountLeavesTheArrayAlone) {
  for (size_t have : {0, 1, 5, 7}) {
    Bytes rec = CountBytes(10);
    rec.resize(have);
    Input in(rec);
    const Bits before(77, true);
    Array a = zt::FromBits(before);
    EXPECT_EQ(bit_array_load(a.get(), in.get()), 0) << have << " bytes";
    EXPECT_TRUE(zt::ToBits(a.get()) == before) << have << " bytes";
    EXPECT_INVARIANTS(a.get());
  }
}

// A stream that ends inside the bit bytes: the array already has the stored length, the bytes
// that came hold the stream's bits, the rest is what the resize left (old bits below both
// lengths, zero above the old length).
TEST(SaveLoad, ShortBitBytesKeepTheStoredLength) {
  struct Case {
    uint64_t old_len, count;
    size_t bytes;
  };
  const Case cases[] = {{200, 100, 3}, {30, 100, 2}, {0, 100, 0}, {5, 64, 7}, {1000, 4096, 100}};
  for (const Case& c : cases) {
    Bytes rec = CountBytes(c.count);
    for (size_t k = 0; k < c.bytes; ++k) rec.push_back(static_cast<unsigned char>(0x5a + 17 * k));
    Input in(rec);
    Array a = zt::FromBits(Bits(c.old_len, true));
    EXPECT_EQ(bit_array_load(a.get(), in.get()), 0) << c.count;
    Bits want(c.count);
    for (uint64_t i = 0; i < c.count; ++i) {
      if (i < 8 * c.bytes)
        want[i] = (rec[8 + i / 8] >> (i % 8)) & 1;
      else
        want[i] = i < c.old_len;
    }
    EXPECT_TRUE(zt::ToBits(a.get()) == want)
        << "got  " << zt::Str(zt::ToBits(a.get())) << "\nwant " << zt::Str(want);
    EXPECT_INVARIANTS(a.get());
  }
}

TEST(SaveLoad, ZeroCountGivesAnEmptyArray) {
  Bytes rec = CountBytes(0);
  const Bytes next = Layout(Bits(3, true));
  rec.insert(rec.end(), next.begin(), next.end());
  Input in(rec);
  Array a = zt::FromBits(Bits(300, true));
  EXPECT_EQ(bit_array_load(a.get(), in.get()), 1);
  EXPECT_EQ(a->num_of_bits, 0u);
  EXPECT_INVARIANTS(a.get());
  EXPECT_EQ(in.pos(), 8);
  EXPECT_EQ(bit_array_load(a.get(), in.get()), 1);
  EXPECT_TRUE(zt::ToBits(a.get()) == Bits(3, true));
}

// Counts no record can hold are refused before anything is allocated; counts the heap cannot
// supply are refused after the reporting resize fails.  Either way the array is as it was.
TEST(SaveLoad, HugeCountsAreRefused) {
  std::vector<uint64_t> counts = {~uint64_t{0}, kMaxBits + 1};
  if (zt::HugeAllocationsReturnNull()) {
    counts.push_back(uint64_t{1} << 63);
    counts.push_back(kMaxBits);
  }
  for (uint64_t n : counts) {
    Bytes rec = CountBytes(n);
    rec.insert(rec.end(), 64, 0xff);
    Input in(rec);
    const Bits before = {true, false, true, true, false};
    Array a = zt::FromBits(before);
    word_t* storage = a->words;
    EXPECT_EQ(bit_array_load(a.get(), in.get()), 0) << n;
    EXPECT_TRUE(zt::ToBits(a.get()) == before) << n;
    EXPECT_EQ(a->words, storage) << n;
    EXPECT_EQ(a->capacity_in_words, 8u) << n;
    EXPECT_INVARIANTS(a.get());
  }
}

TEST(Hash, LengthXorSeed) {
  std::mt19937_64 rng(3);
  for (uint64_t n : zt::kEdgeLengths) {
    const uint64_t seed = rng();
    Array a = zt::FromBits(zt::RandomBits(rng, n)), b = zt::FromBits(zt::RandomBits(rng, n));
    EXPECT_EQ(bit_array_hash(a.get(), seed), n ^ seed);
    EXPECT_EQ(bit_array_hash(a.get(), seed), bit_array_hash(b.get(), seed));  // bits do not enter
  }
  Array h = zt::FromBits(zt::RandomBits(rng, 100));
  EXPECT_EQ(bit_array_hash(h.get(), 0), 100u);
  EXPECT_EQ(bit_array_hash(h.get(), 100), 0u);
}

}  // namespace
