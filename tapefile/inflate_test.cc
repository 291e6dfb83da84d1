#include "tapefile/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapefile {
namespace {

using bytes = std::vector<unsigned char>;

// `size` bytes like a busy tape's RLE bytes (mostly 1 to 4), or any bytes
// at all when `noise`.
bytes plain_bytes(std::size_t size, bool noise) {
  bytes b(size);
  std::uint32_t x = 99;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(noise ? x >> 24 : 1 + ((x >> 16) & 3));
  }
  return b;
}

// `plain` as one zlib stream, by zlib's own compress2.
bytes zlib_stream(const bytes& plain) {
  bytes z(compressBound(static_cast<uLong>(plain.size())));
  uLongf size = static_cast<uLongf>(z.size());
  EXPECT_EQ(compress2(z.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 1), Z_OK);
  z.resize(size);
  return z;
}

// A source over `file` that fails its read once `fail_at` bytes are read
// (never: SIZE_MAX), and counts in *read the bytes it gave.
source file_source(const bytes& file, std::size_t fail_at, std::shared_ptr<std::size_t> read) {
  return source([&file, fail_at, read](std::span<unsigned char> buffer, std::size_t* got) {
    const std::size_t n = std::min(buffer.size(), file.size() - *read);
    if (*read + n > fail_at) return false;
    std::memcpy(buffer.data(), file.data() + *read, n);
    *read += n;
    *got = n;
    return true;
  });
}

// Keeps every byte handed on, in rooms of 256 KiB as the pipe's.
class keeper : public plain_sink {
 public:
  std::span<unsigned char> room() override { return room_; }
  bool put(std::size_t count) override {
    kept.insert(kept.end(), room_.begin(), room_.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
  }
  bytes kept;

 private:
  bytes room_ = bytes(1 << 18);
};

// What inflating `file` gave: the bytes in order and the outcome.
struct inflated {
  bytes plain;
  outcome o;
  std::uint64_t offset = 0;  // where the source was left
};

// Inflates `file` through the pipe's thread, or without one.
inflated inflate_file(const bytes& file, bool threaded, std::size_t fail_at = SIZE_MAX) {
  inflated r;
  source in = file_source(file, fail_at, std::make_shared<std::size_t>(0));
  if (threaded) {
    inflate_pipe pipe(in, std::nullopt);
    EXPECT_TRUE(pipe.threaded());
    for (auto b = pipe.next(); !b.empty(); b = pipe.next())
      r.plain.insert(r.plain.end(), b.begin(), b.end());
    r.o = pipe.result();
  } else {
    keeper k;
    r.o = inflate_into(in, std::nullopt, &k);
    r.plain = k.kept;
  }
  r.offset = in.offset();
  return r;
}

TEST(Inflate, HandsOnEveryByteInOrderAndStopsAtTheStreamsEnd) {
  // Over 3 MiB: many of the pipe's buffers, more than its queue holds,
  // the last one part full.
  const bytes plain = plain_bytes((3 << 20) + 12345, false);
  const bytes stream = zlib_stream(plain);
  bytes file = stream;
  file.insert(file.end(), {'m', 'o', 'r', 'e'});
  for (const bool threaded : {true, false}) {
    const inflated r = inflate_file(file, threaded);
    ASSERT_TRUE(r.o.ok) << threaded << ": " << r.o.why;
    EXPECT_TRUE(r.plain == plain) << threaded << ": " << r.plain.size();
    // The bytes after the stream are left for the next reader.
    EXPECT_EQ(r.offset, stream.size()) << threaded;
  }
}

TEST(Inflate, DamageACutAndAFailedReadAreSaidAfterTheBytesBefore) {
  const bytes plain = plain_bytes(3 << 20, false);
  const bytes stream = zlib_stream(plain);
  bytes bad = stream;
  for (std::size_t i = 0; i < 64; ++i) bad[bad.size() * 3 / 4 + i] ^= 0x5a;
  const bytes cut(stream.begin(),
                  stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 3 / 4));
  const struct {
    const char* what;
    const bytes& file;
    std::size_t fail_at;
    bool io_failed;
    std::string why;
  } cases[] = {
      {"damaged", bad, SIZE_MAX, false, "bad zlib stream ("},
      {"cut off", cut, SIZE_MAX, false, "the zlib stream is cut off"},
      {"read failed", stream, stream.size() * 3 / 4, true, ""},
  };
  for (const auto& c : cases) {
    const inflated alone = inflate_file(c.file, false, c.fail_at);
    const inflated piped = inflate_file(c.file, true, c.fail_at);
    for (const inflated* r : {&alone, &piped}) {
      EXPECT_FALSE(r->o.ok) << c.what;
      EXPECT_EQ(r->o.io_failed, c.io_failed) << c.what;
      EXPECT_EQ(r->o.why.substr(0, c.why.size()), c.why) << c.what << ": " << r->o.why;
      // The bytes before the trouble came, as they are.
      ASSERT_GE(r->plain.size(), plain.size() / 2) << c.what;
      EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + (1 << 20) * 3 / 2, r->plain.begin()))
          << c.what;
    }
    // The thread hands on just what the caller's own inflate does.
    EXPECT_TRUE(piped.plain == alone.plain) << c.what;
  }
}

TEST(Inflate, ACallerThatStopsEndsTheThreadWhereItIs) {
  // 8 MiB that do not compress: the thread reads ahead only as far as its
  // queue of 1 MiB holds, then waits; the caller's end stops it there.
  const bytes stream = zlib_stream(plain_bytes(8 << 20, true));
  const auto read = std::make_shared<std::size_t>(0);
  source in = file_source(stream, SIZE_MAX, read);
  {
    inflate_pipe pipe(in, std::nullopt);
    ASSERT_TRUE(pipe.threaded());
    ASSERT_FALSE(pipe.next().empty());
    // Time for a thread that would not wait to read on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_GT(*read, 0u);
  EXPECT_LT(*read, std::size_t{2} << 20);
}

}  // namespace
}  // namespace tapefile
