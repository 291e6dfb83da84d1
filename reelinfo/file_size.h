// The length of an open file, from the file system, in 64 bits on every
// platform.
#ifndef REELINFO_FILE_SIZE_H_
#define REELINFO_FILE_SIZE_H_

#include <cstdint>
#include <cstdio>

namespace reelinfo {

// Outcome of regular_file_size.
enum class size_status {
  ok,           // a regular file; its length is known
  not_regular,  // a folder, device, pipe or the like: no tape image
  failed,       // the file system would not say
};

// Asks the file system about the file open as `file`; on `ok` stores its
// length in bytes in *size.
size_status regular_file_size(std::FILE* file, std::uint64_t* size);

}  // namespace reelinfo

#endif  // REELINFO_FILE_SIZE_H_
