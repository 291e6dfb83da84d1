// Reading the whole numbers that blankreel asks for.
#ifndef BLANKREEL_NUMBER_H_
#define BLANKREEL_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace blankreel {

// The most bytes read for one number, leading white space included.
inline constexpr std::size_t max_number_bytes = 64 * 1024;

// Reads the next white-space-separated token from `in` and returns it if it
// is an optional sign and one or more decimal digits whose value lies in
// 0..2147483647. Leading white space, line ends included, is skipped; the
// one character that ends the token is consumed, nothing after it. Gives up
// (nothing) once 64 KiB were read without finding the token's end.
std::optional<std::int32_t> read_whole_number(std::FILE* in);

}  // namespace blankreel

#endif  // BLANKREEL_NUMBER_H_
