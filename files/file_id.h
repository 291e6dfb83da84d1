// Which file a path or an open file is: the device and the file number on
// that device (inode; on Windows the volume serial number and file index).
// Two names of one file, through links or different spellings, give equal
// identities; a file put in another's place gives a different one.
#ifndef FILES_FILE_ID_H_
#define FILES_FILE_ID_H_

#include <cstdint>
#include <optional>

namespace files {

// The identity of one file.
struct file_id {
  std::uint64_t device = 0;  // st_dev, or the volume serial number
  std::uint64_t inode = 0;   // st_ino, or the file index
  friend bool operator==(const file_id&, const file_id&) = default;
};

// The identity of the file `path` names, links followed; nothing if it does
// not exist or can't be examined (errno says why). Never opens the file.
std::optional<file_id> identify(const char* path);

// The identity of the regular file open as `fd` (standard input is 0);
// nothing for a pipe, a terminal or a device, which no output can be.
std::optional<file_id> identify_descriptor(int fd);

}  // namespace files

#endif  // FILES_FILE_ID_H_
