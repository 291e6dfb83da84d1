/*
 * Buffered reading and writing over caller-given functions. A source keeps a window of unread
 * bytes (begin_ to end_) in its buffer and refills it from the read function, and take, skip and
 * some all draw on that window. A sink gathers bytes in its buffer and writes them out when they
 * no longer fit. Once a read or write fails, the object stays failed.
 */
#include "tapefile/io.h"

#include <algorithm>
#include <cstring>

namespace tapefile {

// The count is capped at the buffer's size, so peek never gives more than one buffer. Unread bytes
// are moved to the front to make room. A read shorter than its room marks the end: for example, 40
// bytes got into a room of 100 sets at_end_.
void source::fill(std::size_t count) {
  count = std::min(count, buffer_.size());
  if (end_ - begin_ >= count || at_end_ || failed_) return;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < count && !at_end_) {
    std::size_t got = 0;
    const std::span<unsigned char> room(buffer_.data() + end_, buffer_.size() - end_);
    if (!read_function_(room, &got)) {
      failed_ = true;
      return;
    }
    end_ += got;
    read_ += got;
    if (got < room.size()) at_end_ = true;
  }
}

std::span<const unsigned char> source::peek(std::size_t count) {
  fill(count);
  return {buffer_.data() + begin_, std::min(count, end_ - begin_)};
}

bool source::take(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::span<const unsigned char> have = some();
    if (have.empty()) return false;
    const std::size_t n = std::min(have.size(), out.size() - done);
    std::memcpy(out.data() + done, have.data(), n);
    begin_ += n;
    offset_ += n;
    done += n;
  }
  return true;
}

bool source::skip(std::uint64_t count) {
  while (count > 0) {
    const std::span<const unsigned char> have = some();
    if (have.empty()) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(have.size(), count));
    begin_ += n;
    offset_ += n;
    count -= n;
  }
  return true;
}

std::span<const unsigned char> source::some() {
  if (begin_ == end_) fill(buffer_.size());
  return {buffer_.data() + begin_, end_ - begin_};
}

// The buffer is flushed before a large piece is written on its own, so bytes still go out in
// order.
bool sink::put(std::span<const unsigned char> bytes) {
  if (failed_) return false;
  offset_ += bytes.size();
  if (buffer_.size() + bytes.size() > buffer_.capacity()) {
    if (!flush()) return false;
    if (bytes.size() >= buffer_.capacity()) {
      if (!write_(bytes)) failed_ = true;
      return !failed_;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool sink::flush() {
  if (failed_) return false;
  if (!buffer_.empty() && !write_(buffer_)) failed_ = true;
  buffer_.clear();
  return !failed_;
}

// The flush comes first so that the bytes at `offset` have been written out before they are
// overwritten.
bool sink::patch(std::uint64_t offset, std::span<const unsigned char> bytes) {
  if (!flush()) return false;
  if (!patch_(offset, bytes)) failed_ = true;
  return !failed_;
}

}  // namespace tapefile
