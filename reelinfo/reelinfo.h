// The viewer: reports what any tape image holds, new or old layout, without
// changing it. It opens each file for reading only, reads at most its first
// 40 bytes and takes the length from the file system.
#ifndef REELINFO_REELINFO_H_
#define REELINFO_REELINFO_H_

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace reelinfo {

// Bytes needed to hold `bits` samples: whole bytes, a partial one rounded up.
std::uint64_t bytes_for_bits(std::uint32_t bits);

// Prints the report on the file at `path`, or its one-line problem, to
// `out`; true when the report was printed.
bool report_file(const char* path, std::FILE* out);

// Reports every file in `paths` in order, an empty line between them;
// returns the exit status.
int run(std::span<char* const> paths, std::FILE* out);

}  // namespace reelinfo

#endif  // REELINFO_REELINFO_H_
