// Bytes in and out of the pulse-level formats, through functions the
// caller gives (a file it opened), so that this stays format code: a
// buffered reader that can look ahead, take and skip, and a buffered writer
// that counts what it wrote and can write over bytes it wrote before (the
// counts and lengths a header gives before the data that fixes them).
#ifndef TAPEFILE_IO_H_
#define TAPEFILE_IO_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tapefile {

// Reads the next bytes into `buffer`: all of them but at the end, storing
// the count in *got; false if reading failed.
using read_function = std::function<bool(std::span<unsigned char> buffer, std::size_t* got)>;

// Writes all of `bytes` at the end; false if writing failed.
using write_function = std::function<bool(std::span<const unsigned char> bytes)>;

// Writes `bytes` over those written before at `offset`, then goes on at the
// end again; false if that failed.
using patch_function = std::function<bool(std::uint64_t offset, std::span<const unsigned char>)>;

// A reader of a file's bytes in order.
class source {
 public:
  explicit source(read_function read) : read_function_(std::move(read)), buffer_(1 << 16) {}
  // Up to `count` (at most 64 KiB) bytes ahead, without taking them; fewer
  // only at the end or when reading failed.
  std::span<const unsigned char> peek(std::size_t count);
  // Exactly out.size() bytes; false when the file ends first or reading fails.
  bool take(std::span<unsigned char> out);
  // Passes over `count` bytes; false as take.
  bool skip(std::uint64_t count);
  // The next buffered bytes, as many as there are (empty at the end or on failure).
  std::span<const unsigned char> some();
  // Takes `count` bytes of those some() or peek() showed.
  void consume(std::size_t count) {
    begin_ += count;
    offset_ += count;
  }
  // True when a read failed (not only the end came).
  bool failed() const { return failed_; }
  // The bytes taken so far.
  std::uint64_t offset() const { return offset_; }
  // The bytes the read function gave so far (taken or buffered).
  std::uint64_t bytes_read() const { return read_; }
  // True once the read function found the end of the file.
  bool at_end() const { return at_end_; }

 private:
  // Fills the buffer to at least `count` bytes if the file has them.
  void fill(std::size_t count);

  read_function read_function_;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  std::uint64_t offset_ = 0;
  std::uint64_t read_ = 0;
};

// A writer of a file's bytes in order, with patches.
class sink {
 public:
  sink(write_function write, patch_function patch)
      : write_(std::move(write)), patch_(std::move(patch)) {
    buffer_.reserve(1 << 16);
  }
  // Appends `bytes`; false once writing failed.
  bool put(std::span<const unsigned char> bytes);
  // Appends one byte.
  bool put(unsigned char byte) { return put(std::span<const unsigned char>(&byte, 1)); }
  // Writes over `bytes` at `offset` (already put); false if that failed.
  bool patch(std::uint64_t offset, std::span<const unsigned char> bytes);
  // Writes what is buffered; false if writing failed.
  bool flush();
  // The bytes put so far.
  std::uint64_t offset() const { return offset_; }

 private:
  write_function write_;
  patch_function patch_;
  std::vector<unsigned char> buffer_;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
};

// How a reading or a writing went.
struct outcome {
  bool ok = true;
  bool io_failed = false;  // the caller's read or write failed: its reason tells
  std::string why;         // else what is wrong with the data
};

// A failed outcome for `why`.
inline outcome damaged(std::string why) { return {false, false, std::move(why)}; }

// The outcome of an input or output function that failed.
inline outcome io_failure() { return {false, true, {}}; }

}  // namespace tapefile

#endif  // TAPEFILE_IO_H_
