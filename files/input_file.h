// Opening a file for reading, reading its first bytes, and overwriting the
// start of a file that was read. Only regular files are accepted. The open
// never waits: a named pipe with no writer, a device or a folder is refused
// once opened, before a byte is read. Lengths are 64-bit on every platform.
#ifndef FILES_INPUT_FILE_H_
#define FILES_INPUT_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "files/file_id.h"

namespace files {

// The most bytes read_head reads: as many as a new tape's header holds.
inline constexpr std::size_t head_capacity = 40;

// Outcome of a step of reading a file.
enum class open_status {
  ok,           // the step worked
  cant_open,    // the open failed: missing, no permission, ...
  not_regular,  // it opened, but is a folder, device, pipe or the like
  cant_read,    // learning its length, reading or closing it failed
};

// A regular file open for reading. Closed by close() or on destruction.
class input_file {
 public:
  input_file() = default;
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // Opens `path` for reading without waiting for a writer, and accepts it
  // only if it is a regular file; learns its length and identity.
  open_status open(const char* path);

  // Reads the first 40 bytes, or all there are (the file must be at its
  // start); cant_read if the read fails or brings fewer bytes than the
  // length says.
  open_status read_head();

  // Reads up to `buffer.size()` bytes from the current position into
  // `buffer`, retrying interrupted and partial reads; stores the count in
  // *got (less only at the end of the file). cant_read on failure.
  open_status read(std::span<unsigned char> buffer, std::size_t* got);

  // Closes the file; cant_read if the close fails. Safe to call twice.
  open_status close();

  // Closes the file and opens `path` again from its start, its head read,
  // for a second pass; cant_open, "another file took its place while it
  // was read", if `path` now names another file than the one open.
  open_status reopen(const char* path);

  // The file's length in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  // The file's identity.
  const file_id& id() const { return id_; }
  // The bytes read_head brought.
  std::span<const unsigned char> head() const { return {head_.data(), head_size_}; }
  // The descriptor, or -1 once closed.
  int fd() const { return fd_; }
  // Why the last step failed, as the system says it ("Permission denied",
  // "not a regular file", ...).
  const std::string& reason() const { return reason_; }

 private:
  // Records a failure of `status` with the system's text for `error`.
  open_status fail(open_status status, int error);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  file_id id_{};
  std::array<unsigned char, head_capacity> head_{};
  std::size_t head_size_ = 0;
  std::string reason_;
};

// Outcome of overwrite_start.
enum class update_status {
  ok,           // the bytes were written and the file closed
  cant_open,    // it can't be opened for writing, or is not the file read
  write_error,  // a write or the close failed
};

// Opens `path` for update without waiting, checks that it is still the file
// `id` (not another one put in its place since), writes `bytes` over its
// start and closes it; on failure stores why in *reason. A write past the
// file-size limit fails as a write, it does not end the program: SIGXFSZ
// is ignored from then on, process-wide (ignore_file_size_signal).
update_status overwrite_start(const char* path, const file_id& id,
                              std::span<const unsigned char> bytes, std::string* reason);

// Everything a look at a file learns: open, read the head, close.
struct probe_result {
  open_status status = open_status::cant_open;
  std::string reason;                               // why it failed, if it did
  std::uint64_t size = 0;                           // the file's length
  file_id id{};                                     // its identity
  std::array<unsigned char, head_capacity> head{};  // its first bytes
  std::size_t head_size = 0;                        // how many of them
};

// Opens `path`, reads its first bytes and closes it again.
probe_result probe(const char* path);

// The system's text for `error`, as strerror gives it.
std::string error_text(int error);

}  // namespace files

#endif  // FILES_INPUT_FILE_H_
