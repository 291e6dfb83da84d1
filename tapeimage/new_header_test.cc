/*
 * Tests the new header through a real temporary file: read_bytes writes the bytes, rewinds and
 * runs read_new_header, so each case covers the stream read as well as the decoding. The cases
 * cover field offsets, length checked before magic, where the name ends, the raw protect byte,
 * sign handling in the 32-bit fields, the encode round trip and the magic test.
 */
#include "tapeimage/new_header.h"

#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace tapeimage {
namespace {

// A valid 40-byte header: "TAPE", name "ABC", protect 1, format 2,
// frequency 44100, data size 0x1000, position 16.
std::string sample_header() {
  // Starts all zero, so the name field ends after ABC with zero bytes.
  std::string h(40, '\0');
  h.replace(0, 4, "TAPE");
  h.replace(4, 3, "ABC");
  h[26] = 1;
  h[27] = 2;
  // 44 ac 00 00 is 0xac44, which is 44100 read little-endian.
  h.replace(28, 4, std::string("\x44\xac\x00\x00", 4));
  h.replace(32, 4, std::string("\x00\x10\x00\x00", 4));
  h.replace(36, 4, std::string("\x10\x00\x00\x00", 4));
  return h;
}

// Runs read_new_header on a file holding exactly `bytes`.
read_status read_bytes(const std::string& bytes, tape_header* header) {
  std::FILE* file = tapetest::temp_file();
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  // Rewind so the read starts at byte 0, not at the end the write left.
  std::rewind(file);
  const read_status status = read_new_header(file, header);
  std::fclose(file);
  return status;
}

TEST(NewHeader, DecodesEveryFieldAtItsOffset) {
  tape_header h;
  ASSERT_EQ(read_bytes(sample_header(), &h), read_status::ok);
  EXPECT_EQ(h.name, "ABC");
  EXPECT_EQ(h.protect, 1);
  EXPECT_EQ(h.format, 2);
  EXPECT_EQ(h.frequency, 44100);
  EXPECT_EQ(h.data_size, 0x1000u);
  EXPECT_EQ(h.position, 16);
}

TEST(NewHeader, StatusFollowsLengthThenMagic) {
  const std::string good = sample_header();
  const struct {
    const char* what;
    std::string bytes;
    read_status status;
  } cases[] = {
      {"exactly 40 bytes", good, read_status::ok},
      {"a stream behind the header", good + std::string(1000, '\x55'), read_status::ok},
      {"39 bytes", good.substr(0, 39), read_status::short_read},
      {"empty file", "", read_status::short_read},
      {"just the magic", "TAPE", read_status::short_read},
      {"lowercase magic", "tape" + good.substr(4), read_status::not_new},
      {"TAPF", "TAPF" + good.substr(4), read_status::not_new},
      {"already converted", std::string("\x44\xac\0\0", 4) + std::string(36, '\0'),
       read_status::not_new},
  };
  for (const auto& c : cases) {
    tape_header h;
    // A marker name shows whether a failed read wrote into the header.
    h.name = "untouched";
    EXPECT_EQ(read_bytes(c.bytes, &h), c.status) << c.what;
    if (c.status != read_status::ok) {
      EXPECT_EQ(h.name, "untouched") << c.what;
    }
  }
}

TEST(NewHeader, NameEndsAtFirstZeroOrFillsTheField) {
  const struct {
    const char* what;
    std::string field;  // the 22 bytes at offset 4
    std::string name;
  } cases[] = {
      {"ends at a zero", std::string("ABC\0XYZ", 7) + std::string(15, 'Q'), "ABC"},
      {"empty", std::string(22, '\0'), ""},
      {"fills all 22 bytes", "ABCDEFGHIJKLMNOPQRSTUV", "ABCDEFGHIJKLMNOPQRSTUV"},
      {"non-ASCII bytes", std::string("\xe9t\xe9\0", 4) + std::string(18, '\0'), "\xe9t\xe9"},
  };
  for (const auto& c : cases) {
    std::string bytes = sample_header();
    // replace writes exactly 22 bytes here, so every case field must be 22 long.
    bytes.replace(4, 22, c.field);
    // If the name scan ran past 22 bytes, this byte would join a name that fills the field.
    bytes[26] = '\x7f';  // a non-zero protect byte that must not join the name
    tape_header h;
    ASSERT_EQ(read_bytes(bytes, &h), read_status::ok) << c.what;
    EXPECT_EQ(h.name, c.name) << c.what;
  }
}

TEST(NewHeader, ProtectKeepsTheRawByte) {
  // 0x80 and 0xff show the byte is kept whole, not folded to 0 or 1.
  for (const int raw : {0x00, 0x01, 0x80, 0xff}) {
    std::string bytes = sample_header();
    bytes[26] = static_cast<char>(raw);
    tape_header h;
    ASSERT_EQ(read_bytes(bytes, &h), read_status::ok);
    EXPECT_EQ(h.protect, raw);
  }
}

TEST(NewHeader, TopBitsGiveNegativeSignedAndLargeUnsignedFields) {
  std::string bytes = sample_header();
  bytes.replace(28, 4, std::string("\xff\xff\xff\xff", 4));
  bytes.replace(32, 4, std::string("\xff\xff\xff\xff", 4));
  // 00 00 00 80 has only the sign bit set, the most negative signed value.
  bytes.replace(36, 4, std::string("\x00\x00\x00\x80", 4));
  tape_header h;
  ASSERT_EQ(read_bytes(bytes, &h), read_status::ok);
  EXPECT_EQ(h.frequency, -1);
  EXPECT_EQ(h.data_size, 0xffffffffu);
  EXPECT_EQ(h.position, INT32_MIN);
}

TEST(NewHeader, EncodeIsTheInverseOfDecode) {
  const std::string bytes = sample_header();
  std::array<unsigned char, new_header_size> raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  // Encoding the decoded fields must give back the exact 40 bytes.
  EXPECT_EQ(encode_new_header(decode_new_header(raw)), raw);

  // A name one byte or more too long is cut at 22 bytes: nothing spills
  // into the protect byte or beyond, as all 40 bytes show.
  for (const std::size_t length : {23u, 30u}) {
    tape_header long_name;
    long_name.name = std::string(length, 'N');
    long_name.protect = 0;
    long_name.format = 3;
    long_name.frequency = 44100;
    const auto encoded = encode_new_header(long_name);
    // 22 name bytes, protect 0, format 3, frequency 44100, then zero data size and position.
    const std::string want = std::string("TAPE") + std::string(22, 'N') +
                             std::string("\x00\x03\x44\xac\x00\x00", 6) + std::string(8, '\0');
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), want) << length;
    EXPECT_EQ(decode_new_header(encoded).name, std::string(22, 'N')) << length;
  }
}

TEST(NewHeader, MagicTestNeedsFourExactBytes) {
  // The fifth byte shows that bytes after the magic do not matter.
  const unsigned char tape[] = {'T', 'A', 'P', 'E', 0};
  const unsigned char tap[] = {'T', 'A', 'P'};
  EXPECT_TRUE(has_new_magic(tape));
  EXPECT_FALSE(has_new_magic(tap));
  // An empty span is shorter than the magic and so fails.
  EXPECT_FALSE(has_new_magic({}));
}

}  // namespace
}  // namespace tapeimage
