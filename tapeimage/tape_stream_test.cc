// Reading a tape's stream in order: the facts of either layout, the order
// found before any signal byte is handed on, a last partial byte, and a
// file that fails or shrinks while it is read.
#include "tapeimage/tape_stream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/tapes.h"

namespace tapeimage {
namespace {

// Keeps what it is handed, with the order in force for each byte.
struct keeping_sink : stream_sink {
  std::string bytes;
  std::string orders;  // 'm' or 'l' for each byte, '?' before an order was set
  std::string tail;
  unsigned tail_bits = 0;
  bit_order order = bit_order::msb_first;
  bool told = false;
  void set_order(bit_order o) override {
    order = o;
    told = true;
  }
  bool take(std::span<const unsigned char> b) override {
    bytes.append(b.begin(), b.end());
    orders.append(b.size(), !told ? '?' : order == bit_order::msb_first ? 'm' : 'l');
    return true;
  }
  bool take_partial(unsigned char byte, unsigned bits) override {
    tail = std::string(1, static_cast<char>(byte));
    tail_bits = bits;
    return true;
  }
};

// Reads `file` (all of it) as a tape; `fail_after` bytes after the head the
// read fails, and the file seems to end after `ends_after`.
stream_result read_all(const std::string& file, keeping_sink* sink, bool find,
                       std::size_t fail_after = SIZE_MAX, std::size_t ends_after = SIZE_MAX) {
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  const std::size_t head_size = std::min<std::size_t>(file.size(), 40);
  std::size_t at = head_size;
  const tape_facts facts = read_facts({data, head_size}, file.size());
  return read_stream(
      {data, head_size},
      [&](std::span<unsigned char> buffer, std::size_t* got) {
        if (at - head_size >= fail_after) return false;
        const std::size_t end =
            file.size() - head_size > ends_after ? head_size + ends_after : file.size();
        *got = std::min(buffer.size(), end - std::min(end, at));
        std::copy_n(data + at, *got, buffer.begin());
        at += *got;
        return true;
      },
      facts, find, bit_order::lsb_first, sink);
}

TEST(TapeStream, ReadsTheFactsOfEitherLayout) {
  const tape_facts old =
      read_facts({reinterpret_cast<const unsigned char*>("\x44\xac\0\0abc"), 7}, 7);
  EXPECT_EQ(old.rate, 44100);
  EXPECT_EQ(old.stream_offset, 4u);
  EXPECT_EQ(old.bits, 24u);
  tape_header h;
  h.frequency = 8000;
  h.data_size = 20;
  const std::string tape = tapetest::new_tape(h, "ab");
  const tape_facts short_one =
      read_facts({reinterpret_cast<const unsigned char*>(tape.data()), 40}, tape.size());
  EXPECT_EQ(short_one.bits, 16u);
  EXPECT_TRUE(short_one.short_stream);
  EXPECT_EQ(short_one.data_size, 20u);
}

TEST(TapeStream, HandsOnSilenceAtOnceAndSignalOnlyInTheOrderFound) {
  // Silence, then pulses of 3 samples read MSB first (a pattern that is no
  // square wave of period 2, 4, 8 or 16), then a last byte of 5 samples.
  std::string stream(100000, '\0');
  const unsigned char period[3] = {0xe3, 0x8e, 0x38};
  for (int i = 0; i < 3000; ++i) stream += static_cast<char>(period[i % 3]);
  tape_header h;
  h.frequency = 44100;
  h.data_size = static_cast<std::uint32_t>(stream.size() * 8 + 5);
  stream += '\xf8';
  keeping_sink sink;
  const stream_result r = read_all(tapetest::new_tape(h, stream), &sink, true);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.finding.found);
  EXPECT_EQ(r.finding.order, bit_order::msb_first);
  EXPECT_EQ(sink.bytes, stream.substr(0, stream.size() - 1));
  // Some of the silence went on before any order was set (a read of it
  // alone), the signal only under the one found (not the one given).
  const std::size_t told = sink.orders.find_first_not_of('?');
  EXPECT_GT(told, 0u);
  EXPECT_LE(told, 100000u);
  EXPECT_EQ(sink.orders.substr(told), std::string(sink.orders.size() - told, 'm'));
  EXPECT_EQ(sink.tail, "\xf8");
  EXPECT_EQ(sink.tail_bits, 5u);
}

TEST(TapeStream, SaysWhenTheFileFailsOrShrinks) {
  const std::string tape = tapetest::old_tape(8000, std::string(200000, '\x55'));
  keeping_sink sink;
  const stream_result failed = read_all(tape, &sink, false, 70000);
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.read_failed);
  EXPECT_EQ(failed.why, "");
  const stream_result shrunk = read_all(tape, &sink, false, SIZE_MAX, 100000);
  EXPECT_TRUE(shrunk.read_failed);
  EXPECT_EQ(shrunk.why, "the file ended early: it shrank while it was read");
}

}  // namespace
}  // namespace tapeimage
