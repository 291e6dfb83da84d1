/*
 * Asks the file system for an open file's length through the descriptor behind its FILE (_fstat64
 * on Windows, fstat elsewhere), and reports a length only for a regular file.
 */
#include "reelinfo/file_size.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace reelinfo {

#ifdef _WIN32

size_status regular_file_size(std::FILE* file, std::uint64_t* size) {
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0) return size_status::failed;
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return size_status::not_regular;
  if (st.st_size < 0) return size_status::failed;
  *size = static_cast<std::uint64_t>(st.st_size);
  return size_status::ok;
}

#else

size_status regular_file_size(std::FILE* file, std::uint64_t* size) {
  // off_t is 64 bits here: the build asks for large-file offsets.
  static_assert(sizeof(off_t) >= 8, "file lengths need 64-bit offsets");
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return size_status::failed;
  // The kind is checked before the length, so a folder or pipe gives not_regular whatever its
  // st_size holds.
  if (!S_ISREG(st.st_mode)) return size_status::not_regular;
  // A negative length counts as failed, so the cast to unsigned below never wraps.
  if (st.st_size < 0) return size_status::failed;
  *size = static_cast<std::uint64_t>(st.st_size);
  return size_status::ok;
}

#endif

}  // namespace reelinfo
