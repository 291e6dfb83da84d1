#include "tapefile/csw.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>

#include "tapefile/runs_testutil.h"

namespace tapefile {
namespace {

using bytes = std::vector<unsigned char>;

// The 23 bytes every CSW starts with.
bytes signature() {
  const std::string s = "Compressed Square Wave\x1a";
  return bytes(s.begin(), s.end());
}

// A v2 header: rate, pulse count, compression, flags, HDR and its bytes.
bytes v2(std::uint32_t rate, std::uint32_t pulses, unsigned compression, unsigned flags,
         const bytes& extension = {}) {
  bytes b = signature();
  const bytes rest = {2,
                      0,
                      static_cast<unsigned char>(rate),
                      static_cast<unsigned char>(rate >> 8),
                      static_cast<unsigned char>(rate >> 16),
                      static_cast<unsigned char>(rate >> 24),
                      static_cast<unsigned char>(pulses),
                      static_cast<unsigned char>(pulses >> 8),
                      0,
                      0,
                      static_cast<unsigned char>(compression),
                      static_cast<unsigned char>(flags),
                      static_cast<unsigned char>(extension.size())};
  b.insert(b.end(), rest.begin(), rest.end());
  const std::string encoder = "someone\0\0\0\0\0\0\0\0\0";
  b.insert(b.end(), encoder.begin(), encoder.begin() + 16);
  b.insert(b.end(), extension.begin(), extension.end());
  return b;
}

// Pulses 5, 10, 0xCDE9, 0 (a flip only) and 3 as RLE bytes, and compressed.
const bytes rle_data = {5, 0x0a, 0x00, 0xe9, 0xcd, 0, 0, 0, 0, 0, 0, 0, 3};
const bytes zrle_data = {0x78, 0x9c, 0x63, 0xe5, 0x62, 0x78, 0x79, 0x96,
                         0x81, 0x81, 0x19, 0x00, 0x08, 0x3a, 0x01, 0xc9};
// zrle_data holds only 5, 10, 0xCDE9, 3 (no pulse of 0).

struct read_result {
  outcome o;
  file_info info;
  std::vector<timed> runs;
};

read_result read(const bytes& file) {
  read_result r;
  source in = bytes_source(file);
  timed_keeper kept;
  r.o = read_csw(in, &kept, &r.info);
  r.runs = kept.runs;
  return r;
}

bytes join(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CswRead, ReadsEachVersionAndCompressionWithItsLevel) {
  // v1: a 2-byte rate at 0x19, compression at 0x1B, flags at 0x1C.
  bytes v1 = signature();
  const bytes v1_rest = {1, 1, 0x44, 0xac, 1, 1, 0, 0, 0};
  v1.insert(v1.end(), v1_rest.begin(), v1_rest.end());
  const read_result one = read(join(v1, rle_data));
  ASSERT_TRUE(one.o.ok) << one.o.why;
  EXPECT_EQ(one.info.version, "1.1");
  EXPECT_EQ(one.info.rate, 44100u);
  // Starts high (flag bit 0): 5 high, 10 low, 0xCDE9 high, the pulse of 0
  // only flips (to low), so 3 is high again.
  EXPECT_EQ(one.runs,
            (std::vector<timed>{{1, 5, 44100}, {0, 10, 44100}, {1, 0xcde9, 44100}, {1, 3, 44100}}));
  EXPECT_EQ(one.info.pulses, 5u);

  // v2 RLE with a 3-byte header extension, starting low.
  const read_result rle = read(join(v2(22050, 5, 1, 0, {9, 9, 9}), rle_data));
  ASSERT_TRUE(rle.o.ok) << rle.o.why;
  EXPECT_EQ(rle.runs,
            (std::vector<timed>{{0, 5, 22050}, {1, 10, 22050}, {0, 0xcde9, 22050}, {0, 3, 22050}}));
  EXPECT_EQ(rle.info.compression, "RLE");
  EXPECT_EQ(rle.info.encoder, "someone");
  EXPECT_TRUE(rle.info.warnings.empty());

  // v2 Z-RLE, starting high.
  const read_result z = read(join(v2(44100, 4, 2, 1), zrle_data));
  ASSERT_TRUE(z.o.ok) << z.o.why;
  EXPECT_EQ(z.runs,
            (std::vector<timed>{{1, 5, 44100}, {0, 10, 44100}, {1, 0xcde9, 44100}, {0, 3, 44100}}));
  EXPECT_EQ(z.info.compression, "Z-RLE");
}

TEST(CswRead, ACountThatDisagreesIsAWarningAndThePulsesAreKept) {
  const read_result r = read(join(v2(44100, 7, 2, 0), zrle_data));
  ASSERT_TRUE(r.o.ok);
  EXPECT_EQ(r.runs.size(), 4u);
  EXPECT_EQ(r.info.warnings,
            (std::vector<std::string>{"the header counts 7 pulses, the data holds 4"}));
}

TEST(CswRead, DamageIsSaid) {
  bytes bad_zlib = join(v2(44100, 4, 2, 0), zrle_data);
  bad_zlib[csw2_header_size + 5] ^= 0xff;
  bytes bad_adler = join(v2(44100, 4, 2, 0), zrle_data);
  bad_adler.back() ^= 1;
  const bytes plain_header = v2(44100, 0, 1, 0);
  bytes extension_cut = v2(44100, 0, 1, 0, bytes(2, 0));
  extension_cut.pop_back();
  bytes v3 = v2(44100, 0, 1, 0);
  v3[0x17] = 3;
  const struct {
    const char* what;
    bytes file;
    std::string why;
  } cases[] = {
      {"cut in a long pulse", join(v2(44100, 0, 1, 0), {5, 0, 1, 2}),
       "the CSW data ends inside a long pulse"},
      {"zlib cut off", join(v2(44100, 4, 2, 0), bytes(zrle_data.begin(), zrle_data.end() - 3)),
       "the zlib stream is cut off"},
      {"zlib bad", bad_zlib, "bad zlib stream ("},
      {"zlib check", bad_adler, "bad zlib stream (incorrect data check)"},
      {"header cut", bytes(plain_header.begin(), plain_header.begin() + 40),
       "the CSW header is cut off"},
      {"extension cut", extension_cut, "the CSW header extension is cut off"},
      {"version 3", v3, "CSW version 3 (1 or 2)"},
      {"compression 3", v2(44100, 0, 3, 0), "CSW compression 3 (1 RLE or 2 Z-RLE)"},
      {"rate 0", v2(0, 0, 1, 0), "a CSW rate of 0 Hz"},
  };
  for (const auto& c : cases) {
    const read_result r = read(c.file);
    EXPECT_FALSE(r.o.ok) << c.what;
    EXPECT_EQ(r.o.why.substr(0, c.why.size()), c.why) << c.what << ": " << r.o.why;
  }
}

TEST(CswWrite, WritesV2WithTheTrueCountFlagAndEncoder) {
  for (const auto compression : {csw_compression::rle, csw_compression::zrle}) {
    bytes file;
    sink out = bytes_sink(&file);
    csw_writer w(&out, 48000, compression);
    ASSERT_TRUE(w.run(1, 5));
    ASSERT_TRUE(w.run(0, 255));
    ASSERT_TRUE(w.run(1, 256));
    ASSERT_TRUE(w.run(0, 0x1234567));
    ASSERT_TRUE(w.finish());
    ASSERT_GE(file.size(), csw2_header_size);
    bytes header = signature();
    const bytes fields = {
        2, 0, 0x80, 0xbb, 0,   0,   4,   0,   0,   0,   static_cast<unsigned char>(compression),
        1, 0, 't',  'a',  'p', 'e', 't', 'o', 'o', 'l', 's',
        0, 0, 0,    0,    0,   0,   0};
    header.insert(header.end(), fields.begin(), fields.end());
    EXPECT_EQ(bytes(file.begin(), file.begin() + csw2_header_size), header);
    bytes data(file.begin() + csw2_header_size, file.end());
    if (compression == csw_compression::zrle) {
      bytes plain(64);
      uLongf size = static_cast<uLongf>(plain.size());
      ASSERT_EQ(uncompress(plain.data(), &size, data.data(), static_cast<uLong>(data.size())),
                Z_OK);
      plain.resize(size);
      data = plain;
    }
    EXPECT_EQ(data, (bytes{5, 255, 0, 0, 1, 0, 0, 0, 0x67, 0x45, 0x23, 0x01}));
  }
}

// Many pulses of lengths from 1 to 299 (some in the long form), as the
// model of their RLE bytes says (into *rle); `count` of them.
std::vector<std::uint32_t> many_pulses(std::size_t count, bytes* rle) {
  std::vector<std::uint32_t> pulses;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    const std::uint32_t p = 1 + (x >> 16) % 299;
    pulses.push_back(p);
    if (p < 256) {
      rle->push_back(static_cast<unsigned char>(p));
    } else {
      const bytes wide = {0, static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8), 0,
                          0};
      rle->insert(rle->end(), wide.begin(), wide.end());
    }
  }
  return pulses;
}

TEST(CswWrite, KeepsEveryPulseAcrossManyBuffersAndSaysAWriteThatFailed) {
  // Z-RLE data of 2.3 MiB of RLE bytes, three pieces deflated apart (by
  // the deflate's two threads): one zlib stream, every RLE byte comes back,
  // in order.
  bytes rle;
  const std::vector<std::uint32_t> pulses = many_pulses(1500000, &rle);
  ASSERT_GT(rle.size(), 2u << 20);
  for (const auto compression : {csw_compression::rle, csw_compression::zrle}) {
    bytes file;
    sink out = bytes_sink(&file);
    csw_data_writer w(&out, compression);
    for (const std::uint32_t p : pulses) ASSERT_TRUE(w.pulse(p));
    ASSERT_TRUE(w.finish());
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(w.pulses(), pulses.size());
    bytes data = file;
    if (compression == csw_compression::zrle) {
      bytes plain(rle.size() + 1);
      uLongf size = static_cast<uLongf>(plain.size());
      ASSERT_EQ(uncompress(plain.data(), &size, file.data(), static_cast<uLong>(file.size())),
                Z_OK);
      plain.resize(size);
      data = plain;
    }
    EXPECT_EQ(data, rle) << static_cast<int>(compression);
  }
  // A write that fails fails the writer, with the write's errno where the
  // caller looks for it.
  for (const auto compression : {csw_compression::rle, csw_compression::zrle}) {
    sink out([](std::span<const unsigned char>) { return errno = ENOSPC, false; },
             [](std::uint64_t, std::span<const unsigned char>) { return false; });
    csw_data_writer w(&out, compression);
    errno = 0;
    bool ok = true;
    for (const std::uint32_t p : pulses) {
      if (!w.pulse(p)) {
        ok = false;
        break;
      }
    }
    if (ok) ok = w.finish() && out.flush();
    EXPECT_FALSE(ok) << static_cast<int>(compression);
    EXPECT_EQ(errno, ENOSPC) << static_cast<int>(compression);
  }
}

TEST(CswWrite, EachZrlePieceGoesOnFromTheByteBeforeIt) {
  // Runs of equal RLE bytes that a piece may begin with, after a byte of
  // another value: a piece deflated as if another byte came before it
  // would copy the wrong one. Each of seven shifts puts the pieces' starts
  // at another place in the pattern.
  for (std::size_t shift = 0; shift < 7; ++shift) {
    bytes rle(shift, 9);
    const bytes period = {1, 1, 1, 1, 2, 2, 2};
    while (rle.size() < (5u << 19)) rle.insert(rle.end(), period.begin(), period.end());
    bytes file;
    sink out = bytes_sink(&file);
    csw_data_writer w(&out, csw_compression::zrle);
    for (const unsigned char b : rle) ASSERT_TRUE(w.pulse(b));
    ASSERT_TRUE(w.finish());
    ASSERT_TRUE(out.flush());
    bytes plain(rle.size() + 1);
    uLongf size = static_cast<uLongf>(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &size, file.data(), static_cast<uLong>(file.size())), Z_OK)
        << shift;
    plain.resize(size);
    EXPECT_TRUE(plain == rle) << shift;
  }
}

TEST(CswWrite, RefusesAPulseLongerThanFourBytes) {
  bytes file;
  sink out = bytes_sink(&file);
  csw_writer w(&out, 44100, csw_compression::rle);
  EXPECT_FALSE(w.run(1, 0x100000000));
  EXPECT_EQ(w.why(), "a pulse of 4294967296 samples, longer than CSW holds");
}

}  // namespace
}  // namespace tapefile
