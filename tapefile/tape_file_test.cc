#include "tapefile/tape_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapefile {
namespace {

using bytes = std::vector<unsigned char>;

// A CSW v1 file, RLE, starting low, at `rate` Hz: its pulses in samples.
bytes csw1(unsigned rate, const bytes& pulses) {
  const std::string signature = "Compressed Square Wave\x1a";
  bytes b(signature.begin(), signature.end());
  const bytes rest = {
      1, 1, static_cast<unsigned char>(rate), static_cast<unsigned char>(rate >> 8), 1, 0, 0, 0, 0};
  b.insert(b.end(), rest.begin(), rest.end());
  b.insert(b.end(), pulses.begin(), pulses.end());
  return b;
}

// The first `head` bytes of `file` as read already, the rest to read.
struct split_file {
  bytes file;
  std::size_t head;
  std::size_t at = head;  // the next byte of the rest
  bool fail = false;      // the reads of the rest fail

  read_function rest() {
    return [this](std::span<unsigned char> buffer, std::size_t* got) {
      if (fail) return false;
      const std::size_t n = std::min(buffer.size(), file.size() - at);
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
      at += n;
      *got = n;
      return true;
    };
  }
  read_function from_start() { return after_head({file.data(), head}, rest()); }
};

// `file` as a program has it open: up to 40 bytes read already.
split_file opened(const bytes& file, bool fail = false) {
  const std::size_t head = std::min<std::size_t>(40, file.size());
  return {file, head, head, fail};
}

// Keeps the stream it is given; stops at the first bytes if asked.
class stream_keeper : public tapeimage::stream_sink {
 public:
  explicit stream_keeper(bool stop = false) : stop_(stop) {}
  void set_order(tapeimage::bit_order o) override { order = o; }
  bool take(std::span<const unsigned char> b) override {
    stream.insert(stream.end(), b.begin(), b.end());
    return !stop_;
  }
  bool take_partial(unsigned char byte, unsigned bits) override {
    partial = {byte, static_cast<unsigned char>(bits)};
    return true;
  }
  tapeimage::bit_order order = tapeimage::bit_order::lsb_first;
  bytes stream;
  bytes partial;

 private:
  bool stop_;
};

TEST(AfterHead, ReadsTheHeadThenTheRestWhateverTheBuffer) {
  const bytes file = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  const struct {
    std::size_t head;
    std::size_t buffer;
    std::vector<std::size_t> counts;  // each read's count, the last at the end
  } cases[] = {
      {4, 3, {3, 3, 3, 1, 0}},   // a read across the head's end
      {4, 4, {4, 4, 2, 0}},      // the head in one read
      {4, 20, {10, 0}},          // all in one read
      {0, 4, {4, 4, 2, 0}},      // no head
      {10, 3, {3, 3, 3, 1, 0}},  // the whole file read already
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "head " << c.head << ", buffer " << c.buffer);
    split_file f{file, c.head};
    const read_function read = f.from_start();
    bytes got_all;
    for (const std::size_t count : c.counts) {
      bytes buffer(c.buffer, 0);
      std::size_t got = 99;
      ASSERT_TRUE(read(buffer, &got));
      EXPECT_EQ(got, count);
      got_all.insert(got_all.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    EXPECT_EQ(got_all, file);
  }
}

TEST(AfterHead, AFailedReadOfTheRestFails) {
  split_file f{{'a', 'b', 'c', 'd', 'e', 'f'}, 4, 4, true};
  const read_function read = f.from_start();
  bytes buffer(3);
  std::size_t got = 0;
  ASSERT_TRUE(read(buffer, &got));
  EXPECT_EQ(got, 3u);
  EXPECT_FALSE(read(buffer, &got));
}

TEST(MeasureTape, ReadsThePulsesForTheirRateAndLength) {
  // 3 + 5 + 2 + 6 samples at 1000 Hz.
  const bytes file = csw1(1000, {3, 5, 2, 6});
  const struct {
    std::uint32_t rate;
    std::uint32_t read_at;
    std::uint64_t samples;
  } cases[] = {{0, 1000, 16}, {1000, 1000, 16}, {2000, 2000, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    split_file f = opened(file);
    source src(f.from_start());
    file_info info;
    const tape_length length = measure_tape(src, file.size(), c.rate, &info);
    ASSERT_TRUE(length.got.ok) << length.got.why;
    EXPECT_EQ(length.rate, c.read_at);
    EXPECT_EQ(length.samples, c.samples);
    EXPECT_EQ(info.format, "CSW");
    EXPECT_EQ(info.pulses, 4u);
  }

  split_file failing = opened(file, true);
  source src(failing.from_start());
  file_info info;
  const tape_length failed = measure_tape(src, file.size(), 0, &info);
  EXPECT_FALSE(failed.got.ok);
  EXPECT_TRUE(failed.got.io_failed);
}

TEST(MeasureTape, AFileWithoutPulsesKeepsItsOwnRate) {
  // No pulse to take a rate from: the one asked for, else the header's.
  const bytes file = csw1(1000, {});
  for (const std::uint32_t rate : {0u, 2000u}) {
    split_file f = opened(file);
    source src(f.from_start());
    file_info info;
    const tape_length length = measure_tape(src, file.size(), rate, &info);
    ASSERT_TRUE(length.got.ok) << length.got.why;
    EXPECT_EQ(length.rate, rate == 0 ? 1000u : rate);
    EXPECT_EQ(length.samples, 0u);
  }
}

TEST(ReadTapeStream, PacksThePulsesMostSignificantBitFirst) {
  // Low for 3, high 5, low 2, high 6, low 4: 00011111 00111111 0000.
  const bytes file = csw1(1000, {3, 5, 2, 6, 4});
  split_file f = opened(file);
  source src(f.from_start());
  stream_keeper sink;
  const outcome got = read_tape_stream(src, file.size(), 1000, &sink);
  ASSERT_TRUE(got.ok) << got.why;
  EXPECT_EQ(sink.order, tapeimage::bit_order::msb_first);
  EXPECT_EQ(sink.stream, (bytes{0x1f, 0x3f}));
  EXPECT_EQ(sink.partial, (bytes{0x00, 4}));
}

TEST(ReadTapeStream, SaysWhetherTheFileOrTheSinkFailed) {
  const bytes file = csw1(1000, {3, 5, 2, 6, 4});
  {
    split_file f = opened(file, true);
    source src(f.from_start());
    stream_keeper sink;
    const outcome got = read_tape_stream(src, file.size(), 1000, &sink);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.io_failed);
  }
  {
    split_file f = opened(file);
    source src(f.from_start());
    stream_keeper sink(true);
    const outcome got = read_tape_stream(src, file.size(), 1000, &sink);
    EXPECT_FALSE(got.ok);
    EXPECT_FALSE(got.io_failed);
    EXPECT_EQ(got.why, "");
  }
  {
    split_file f{csw1(1000, {3, 0, 0, 0}), 35};  // a 4-byte length cut short
    source src(f.from_start());
    stream_keeper sink;
    const outcome got = read_tape_stream(src, f.file.size(), 1000, &sink);
    EXPECT_FALSE(got.ok);
    EXPECT_FALSE(got.io_failed);
    EXPECT_NE(got.why, "");
  }
}

}  // namespace
}  // namespace tapefile
