#include "files/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/system.h"
#include "files/whole_file.h"

namespace files {

open_status input_file::fail(open_status status, int error) {
  reason_ = error_text(error);
  return status;
}

input_file::~input_file() { close(); }

open_status input_file::open(const char* path) {
  close();
  // A look first, so that a device is never opened (opening some has effects
  // of its own); the open then checks again what it got.
  sys::file_facts facts;
  if (const int error = sys::look(path, &facts)) return fail(open_status::cant_open, error);
  if (!facts.regular) {
    reason_ = "not a regular file";
    return open_status::not_regular;
  }
  // Opened without waiting: a named pipe put in its place has no writer.
  const int fd = sys::open_for_reading(path);
  if (fd < 0) return fail(open_status::cant_open, errno);
  fd_ = fd;
  if (const int error = sys::look(fd, &facts)) return fail(open_status::cant_read, error);
  if (!facts.regular) {
    reason_ = "not a regular file";
    return open_status::not_regular;
  }
  if (const int error = sys::make_blocking(fd)) return fail(open_status::cant_read, error);
  size_ = facts.size;
  id_ = facts.id;
  return open_status::ok;
}

open_status input_file::read_head() {
  // All 40 asked for whatever the length: a file whose length the system
  // can't tell (shown as 0) must still fail to read rather than pass for
  // an empty one.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size_, head_.size()));
  head_size_ = 0;
  const open_status status = read(head_, &head_size_);
  if (status != open_status::ok) return status;
  // A file cut shorter since its length was taken is not what it claimed.
  if (head_size_ < wanted) {
    reason_ = "only " + std::to_string(head_size_) + " of its first " + std::to_string(wanted) +
              " bytes could be read";
    return open_status::cant_read;
  }
  return open_status::ok;
}

open_status input_file::read(std::span<unsigned char> buffer, std::size_t* got) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::int64_t n = sys::read_some(fd_, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      return fail(open_status::cant_read, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return open_status::ok;
}

open_status input_file::close() {
  if (fd_ < 0) return open_status::ok;
  const int fd = fd_;
  fd_ = -1;
  if (const int error = sys::close_file(fd)) return fail(open_status::cant_read, error);
  return open_status::ok;
}

open_status input_file::reopen(const char* path) {
  const file_id was = id_;
  open_status status = close();
  if (status == open_status::ok) status = open(path);
  if (status == open_status::ok) status = read_head();
  if (status != open_status::ok) return status;
  if (id_ != was) {
    reason_ = "another file took its place while it was read";
    return open_status::cant_open;
  }
  return open_status::ok;
}

update_status overwrite_start(const char* path, const file_id& id,
                              std::span<const unsigned char> bytes, std::string* reason) {
  ignore_file_size_signal();
  // Opened without waiting, in case a named pipe was put in its place.
  const int fd = sys::open_for_update(path);
  if (fd < 0) {
    *reason = error_text(errno);
    return update_status::cant_open;
  }
  sys::file_facts facts;
  const int looked = sys::look(fd, &facts);
  if (looked != 0 || facts.id != id) {
    *reason = looked != 0 ? error_text(looked) : "replaced by another file since it was read";
    sys::close_file(fd);
    return update_status::cant_open;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::int64_t n = sys::write_some(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *reason = error_text(n < 0 ? errno : EIO);
      sys::close_file(fd);
      return update_status::write_error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (const int error = sys::close_file(fd)) {
    *reason = error_text(error);
    return update_status::write_error;
  }
  return update_status::ok;
}

probe_result probe(const char* path) {
  probe_result result;
  input_file file;
  result.status = file.open(path);
  if (result.status == open_status::ok) result.status = file.read_head();
  // Nothing was written, but a failed close still casts doubt on the read.
  const open_status closed = file.close();
  if (result.status == open_status::ok) result.status = closed;
  result.reason = file.reason();
  result.size = file.size();
  result.id = file.id();
  std::copy(file.head().begin(), file.head().end(), result.head.begin());
  result.head_size = file.head().size();
  return result;
}

std::optional<file_id> identify_descriptor(int fd) {
  sys::file_facts facts;
  if (sys::look(fd, &facts) != 0 || !facts.regular) return std::nullopt;
  return facts.id;
}

std::string error_text(int error) {
  const char* text = std::strerror(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace files
