// Fuzz target: blankreel's number reading on any input.
//
// Reads numbers one after another until one is refused, and checks each
// against a reference reading of the same token: a number is accepted
// exactly when the token is an optional sign and decimal digits worth 0 to
// 2147483647; an accepted number prints back to the token's value; reading
// takes the token and the one character after it, and a refusal never reads
// past that character.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "blankreel/number.h"
#include "fuzz/byte_stream.h"

using fuzz::fail;

namespace {

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The reference reading of the first token at or after `begin`: its value
// in decimal without leading zeros if it is to be accepted. Sets *end to
// where the token ends.
std::optional<std::string> reference(const std::uint8_t* data, std::size_t size, std::size_t begin,
                                     std::size_t* end) {
  std::size_t i = begin;
  while (i < size && is_space(data[i])) ++i;
  std::size_t j = i;
  while (j < size && !is_space(data[j])) ++j;
  *end = j;
  if (i == j) return std::nullopt;  // no token before the end
  bool negative = false;
  if (data[i] == '+' || data[i] == '-') {
    negative = data[i] == '-';
    ++i;
  }
  if (i == j) return std::nullopt;  // a sign alone
  for (std::size_t k = i; k < j; ++k) {
    if (data[k] < '0' || data[k] > '9') return std::nullopt;
  }
  while (i + 1 < j && data[i] == '0') ++i;
  const std::string digits(data + i, data + j);
  if (negative && digits != "0") return std::nullopt;
  if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")) return std::nullopt;
  return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Unbuffered, so the bytes taken from the source are the bytes read.
  fuzz::byte_source source{data, size, 1};
  std::FILE* in = fuzz::open_bytes(&source);
  if (in == nullptr) return 0;
  std::setvbuf(in, nullptr, _IONBF, 0);

  std::size_t at = 0;  // bytes read so far
  for (;;) {
    std::size_t end = 0;
    const std::optional<std::string> expected = reference(data, size, at, &end);
    const std::optional<std::int32_t> number = blankreel::read_whole_number(in);
    const std::size_t read = size - source.size;
    const std::size_t limit = end < size ? end + 1 : end;  // the token and its end
    if (read > limit) fail("read past the character that ends the token");
    if (!expected) {
      if (number) fail("a refused token gave a number");
      break;
    }
    if (!number) fail("an accepted token gave no number");
    if (*number < 0) fail("a negative number was accepted");
    if (std::to_string(*number) != *expected) fail("the number does not print back to the token");
    if (read != limit) fail("an accepted number did not stop after the token's end");
    at = read;
  }
  std::fclose(in);
  return 0;
}
