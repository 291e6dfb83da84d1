// The blank tape maker: asks for a sampling rate and a length in minutes and
// writes a silent old tape image "C<minutes>.tap" into the current directory.
#ifndef BLANKREEL_BLANKREEL_H_
#define BLANKREEL_BLANKREEL_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace blankreel {

// Bytes of stream for `minutes` at `rate` Hz (rate x minutes x 60 one-bit
// samples, a last partial byte dropped); nothing if the sample count is
// more than 4294967295. Both arguments must be zero or positive.
std::optional<std::uint32_t> stream_byte_count(std::int32_t rate, std::int32_t minutes);

// The tape's file name: "C<minutes>.tap".
std::string tape_file_name(std::int32_t minutes);

// Runs the whole dialogue on `in` and `out`; returns the exit status.
int run(std::FILE* in, std::FILE* out);

}  // namespace blankreel

#endif  // BLANKREEL_BLANKREEL_H_
