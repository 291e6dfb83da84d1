/*
 * Checks each tape and WAV builder, and the literal kAbcHeader, against bytes written out by hand.
 */
#include "testing/tapes.h"

#include <string>

#include <gtest/gtest.h>

namespace tapetest {
namespace {

TEST(TestTapes, AreBuiltByteForByte) {
  using namespace std::string_literals;
  // The expected bytes use the s suffix so that embedded zero bytes count; built from a plain
  // literal, the string would stop at the first one.
  const struct {
    const char* what;
    std::string built;
    std::string bytes;
  } cases[] = {
      {"new, every field", new_tape({"ABC", 1, 2, 44100, 0x1000, 16}, "xy"),
       "TAPEABC\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\x02\x44\xac\0\0\0\x10\0\0\x10\0\0\0xy"s},
      {"new, the literal header", new_tape({"ABC", 1, 2, 44100, 0x1000, 16}, ""), kAbcHeader},
      {"new, a full name, negative numbers",
       new_tape({"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0xff, 0x80, -2, 0xfffffffe, INT32_MIN}, ""),
       "TAPEABCDEFGHIJKLMNOPQRSTUV\xff\x80\xfe\xff\xff\xff\xfe\xff\xff\xff\0\0\0\x80"s},
      {"old", old_tape(0x12345678, "s"), "\x78\x56\x34\x12s"s},
      {"old, negative", old_tape(-44100, ""), "\xbc\x53\xff\xff"s},
      {"lead-in", lead_in(8), "\x08\0\0\0"s + std::string(36, '\0')},
      {"WAV", square_wav(8000, 11),
       "RIFF\x3a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x16\0\0\0"s +
           "\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\xc0\xe0\x40\x1f"s},
  };
  // Each mismatch is reported with its case's label, and the remaining cases still run after one
  // fails.
  for (const auto& c : cases) EXPECT_EQ(c.built, c.bytes) << c.what;
  // Forty bytes, the same length as new_tape's fixed fields and as lead_in.
  EXPECT_EQ(kAbcHeader.size(), 40u);
}

}  // namespace
}  // namespace tapetest
