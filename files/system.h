// The system calls that differ between POSIX and Windows, as the shared code
// of input_file.cc and whole_file.cc, and audio/'s sound files, use them. system-posix.cc gives
// them on POSIX systems and system-win32.cc on Windows; each also gives identify() (file_id.h) and
// ignore_file_size_signal() (whole_file.h). Failures come back as errno values (0 for none),
// Windows errors turned into the nearest one.
#ifndef FILES_SYSTEM_H_
#define FILES_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "files/file_id.h"

namespace files::sys {

// Reading and updating (input_file.cc).

// What a look at a file finds.
struct file_facts {
  bool regular = false;    // a regular file, not a folder, device or pipe
  std::uint64_t size = 0;  // its length
  file_id id{};            // its identity (from an open file, and on Windows only a regular one)
};

// Looks at `path`, links followed, without opening it.
int look(const char* path, file_facts* facts);
// Looks at the open file `fd`.
int look(int fd, file_facts* facts);
// Opens `path` for reading without waiting for a writer: a descriptor, or
// -1 with errno.
int open_for_reading(const char* path);
// Opens `path` for reading and writing without waiting: a descriptor, or -1
// with errno.
int open_for_update(const char* path);
// Makes reads of `fd`, opened without waiting, wait for their bytes again.
int make_blocking(int fd);
// Reads or writes at most `size` bytes: how many, or -1 with errno (EINTR:
// try again).
std::int64_t read_some(int fd, void* data, std::size_t size);
std::int64_t write_some(int fd, const void* data, std::size_t size);
// Closes `fd`; it is gone afterwards even when this reports a failure.
int close_file(int fd);

// Writing a file whole or not at all (whole_file.cc).

// What was at the file's place before it was written.
struct existing_file {
  bool exists = false;
  bool regular = false;
  std::optional<file_id> id;  // its identity, where it can be learned
  std::uint32_t mode = 0;     // POSIX: its permission bits, owner and group
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};

// What separates folders in a path.
extern const char path_separators[];
// Follows `path` through symbolic links to the name that is not one (which
// may not exist); Windows takes `path` as it is.
int final_target(const std::string& path, std::string* target);
// Looks at `target` without opening it; exists false if there is nothing.
int look_at(const std::string& target, existing_file* found);
// Whether the existing regular file `target` may be written.
int check_writable(const std::string& target);
// From now on a SIGINT, SIGTERM, SIGHUP (POSIX) or a console Ctrl-C
// (Windows) removes the temporary file that create_temp registered.
void watch_for_interrupts();
// A number that differs between calls and between processes.
std::uint64_t name_seed();
// Creates `name` exclusively for writing and registers it as the temporary
// file to remove on an interrupt; EEXIST if it was there already.
int create_temp(const std::string& name, std::FILE** stream);
// Opens the existing regular file `target` for writing in place, emptied,
// without waiting; false, with *why, if it can't.
bool open_in_place(const std::string& target, std::FILE** stream, std::string* why);
// Gives the new file what truncating `old` in place would have kept.
int keep_attributes(std::FILE* stream, const existing_file& old);
// Closes the written stream. In place, a failed close leaves `target` empty.
int close_written(std::FILE* stream, const std::string& target, bool in_place);
// Closes a stream whose bytes are given up; in place, empties `target`.
void close_discarded(std::FILE* stream, const std::string& target, bool in_place);
// Renames `temp` to `target`, replacing it, and unregisters `temp`.
int put_in_place(const std::string& temp, const std::string& target);
// Removes `temp` and unregisters it.
void remove_temp(const std::string& temp);
// The bytes that a user without privileges may still write on the disk
// that holds `folder` ("": the current folder).
int free_space(const std::string& folder, std::uint64_t* bytes);

// Sound files (audio/): 64-bit offsets on every platform, for libsndfile
// to read a file opened here (a descriptor of this program's C runtime is
// not one of the library's on Windows) and to write past 2 GiB.

// Reads up to `size` bytes of `fd`; the count read, 0 at the end, -1 on
// failure. Retries a read that a signal interrupted.
std::int64_t fd_read(int fd, void* buffer, std::int64_t size);
// Moves in `fd` to `offset` from `whence` (SEEK_SET, SEEK_CUR, SEEK_END);
// the new position, or -1 on failure.
std::int64_t fd_seek(int fd, std::int64_t offset, int whence);
// Moves `stream` to `offset` from `whence`; true on success.
bool seek_stream(std::FILE* stream, std::int64_t offset, int whence);
// The current position of `stream`, or -1 on failure.
std::int64_t stream_position(std::FILE* stream);
// Reads one more byte from standard input (descriptor 0): true if one came.
// Blocks until a byte or the end arrives, as any read of the input.
bool more_input();

}  // namespace files::sys

#endif  // FILES_SYSTEM_H_
