/*
 * Tests the old layout: the rate header against fixed bytes, whole files built from a header and a
 * blank stream, and, on glibc, piece sizes and failure reports seen through a recording stream.
 */
#include "tapeimage/old_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace tapeimage {
namespace {

// Everything written to `file` so far, read back from its start.
std::string contents(std::FILE* file) {
  // A failed flush is caught here; rewind then moves to byte 0 for the read.
  EXPECT_EQ(std::fflush(file), 0);
  std::rewind(file);
  std::string bytes;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  EXPECT_FALSE(std::ferror(file));
  return bytes;
}

TEST(OldImage, EncodesTheRateAsSignedLittleEndian) {
  const struct {
    std::int32_t rate;
    std::array<unsigned char, 4> bytes;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},         {8, {0x08, 0x00, 0x00, 0x00}},
      {-1, {0xff, 0xff, 0xff, 0xff}},        {44100, {0x44, 0xac, 0x00, 0x00}},
      {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_old_header(c.rate), c.bytes) << c.rate;
    EXPECT_EQ(decode_old_header(c.bytes), c.rate) << c.rate;
  }
}

TEST(OldImage, HeaderAndBlankStreamMakeAnExactFile) {
  // Counts sit around 256 so the loop runs zero, one and two times, with and without a final short
  // piece.
  for (const std::uint32_t count : {0u, 1u, 7u, 60u, 255u, 256u, 257u, 511u, 512u, 1000u, 65536u}) {
    std::FILE* file = tapetest::temp_file();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(write_old_header(file, 8));
    ASSERT_TRUE(write_blank_stream(file, count));
    const std::string bytes = contents(file);
    std::fclose(file);
    // 4 header bytes plus count; 257 gives 261 bytes.
    ASSERT_EQ(bytes.size(), 4 + count) << count;
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x08\0\0\0", 4));
    EXPECT_TRUE(std::all_of(bytes.begin() + 4, bytes.end(), [](char b) { return b == 0; }))
        << count;
  }
}

TEST(OldImage, BlankBlockStaysZero) {
  std::FILE* file = tapetest::temp_file();
  ASSERT_NE(file, nullptr);
  // Fifty writes of 1000 bytes each go out from the shared block, which must still be all zero
  // after.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(write_blank_stream(file, 1000));
  std::fclose(file);
  const auto& block = blank_block();
  EXPECT_EQ(block.size(), 256u);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char b) { return b == 0; }));
}

#ifdef __GLIBC__
// A stream that records the size of each write it is handed and refuses
// everything once `budget` bytes have gone through.
struct recorder {
  std::vector<std::size_t> writes;
  std::size_t budget = SIZE_MAX;
};

std::FILE* open_recorder(recorder* r) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
    auto* self = static_cast<recorder*>(cookie);
    // A write that does not fit the remaining budget is refused whole, with nothing taken.
    if (size > self->budget) return -1;
    self->budget -= size;
    self->writes.push_back(size);
    return static_cast<ssize_t>(size);
  };
  std::FILE* file = fopencookie(r, "w", io);
  // Unbuffered, so each piece reaches the recorder as it was written.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

TEST(OldImage, BlankStreamIsWrittenInPiecesOfAtMost256Bytes) {
  const struct {
    std::uint32_t count;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {0, {}}, {255, {255}}, {256, {256}}, {257, {256, 1}}, {600, {256, 256, 88}},
  };
  for (const auto& c : cases) {
    recorder r;
    std::FILE* file = open_recorder(&r);
    ASSERT_NE(file, nullptr);
    // 600 splits as 256, 256, 88; 0 records nothing, since a zero-length final piece never reaches
    // the recorder.
    EXPECT_TRUE(write_blank_stream(file, c.count));
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(r.writes, c.pieces) << c.count;
  }
}

TEST(OldImage, WritersReportAFailedWrite) {
  recorder r;
  // A budget of 3 cannot take the 4-byte header, so it is refused.
  r.budget = 3;
  std::FILE* file = open_recorder(&r);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(write_old_header(file, 8));
  std::fclose(file);

  recorder s;
  // 516 bytes take the header and two 256-byte pieces; the third piece is refused and writing
  // stops.
  s.budget = 4 + 512;
  file = open_recorder(&s);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(write_old_header(file, 8));
  EXPECT_FALSE(write_blank_stream(file, 1000));
  std::fclose(file);
  EXPECT_EQ(s.writes, (std::vector<std::size_t>{4, 256, 256}));
}

TEST(OldImage, WritersReportAStreamThatFailedBefore) {
  // A buffered stream goes on taking bytes after a failed flush; only its
  // error flag still tells that they will not arrive.
  std::FILE* file = std::fopen("/dev/full", "wb");
  if (file == nullptr) GTEST_SKIP() << "no /dev/full here";
  ASSERT_EQ(std::fputc('x', file), 'x');
  // The failed flush sets the stream's error flag, which both writers must see.
  ASSERT_NE(std::fflush(file), 0);
  EXPECT_FALSE(write_old_header(file, 8));
  EXPECT_FALSE(write_blank_stream(file, 10));
  std::fclose(file);
}
#endif

}  // namespace
}  // namespace tapeimage
