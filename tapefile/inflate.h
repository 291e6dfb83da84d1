// A zlib stream (RFC 1950: a 2-byte header, deflate data, the Adler-32 of
// the plain bytes, most significant byte first) read from a source and
// inflated, the plain bytes handed on in chunks, in order. The inflate can
// run on a thread of its own (inflate_pipe) while the caller decodes the
// chunks before: the source is then read on that thread alone until the
// pipe is done with it.
#ifndef TAPEFILE_INFLATE_H_
#define TAPEFILE_INFLATE_H_

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "tapefile/io.h"

namespace tapefile {

// The reason of an outcome that stopped because its sink did.
inline const char* const sink_stopped = "";

// Feeds up to `length` bytes of `in` (all of it: nullopt) to `use`, which
// stores how many it used; *ended when it used fewer (it is done).
template <typename Use>
outcome each_chunk(source& in, std::optional<std::uint64_t> length, Use use, bool* ended) {
  std::uint64_t left = length.value_or(UINT64_MAX);
  *ended = false;
  while (left > 0) {
    std::span<const unsigned char> have = in.some();
    if (have.empty()) {
      if (in.failed()) return io_failure();
      if (length) return damaged("the file ends inside a block");
      break;
    }
    have = have.first(static_cast<std::size_t>(std::min<std::uint64_t>(have.size(), left)));
    std::size_t used = 0;
    outcome o = use(have, &used);
    in.consume(used);
    left -= used;
    if (!o.ok) return o;
    if (used < have.size()) {  // the user is done
      *ended = true;
      break;
    }
  }
  return {};
}

// Where inflated bytes go: room to inflate into, then how much of it was.
class plain_sink {
 public:
  virtual ~plain_sink() = default;
  // Room for the next plain bytes; empty when the taker stopped.
  virtual std::span<unsigned char> room() = 0;
  // Hands on the first `count` bytes of the last room(); false: stopped.
  virtual bool put(std::size_t count) = 0;
};

// Inflates the zlib stream in up to `length` bytes of `in` (nullopt: to
// the stream's end, leaving the bytes after it) into `out`. Not ok with
// the reason sink_stopped when `out` stopped; the bytes inflated before a
// damaged spot or a failed read are handed on first.
outcome inflate_into(source& in, std::optional<std::uint64_t> length, plain_sink* out);

// inflate_into on a thread of its own, its chunks handed over through a
// queue of four buffers of 256 KiB: 1 MiB however long the stream.
class inflate_pipe {
 public:
  // Starts the thread; threaded() is false if none could be had (then
  // nothing was read).
  inflate_pipe(source& in, std::optional<std::uint64_t> length);
  // Stops the thread where it is (if it is still going) and waits for it.
  ~inflate_pipe();
  inflate_pipe(const inflate_pipe&) = delete;
  inflate_pipe& operator=(const inflate_pipe&) = delete;
  bool threaded() const { return worker_.joinable(); }
  // The next plain bytes, valid until the next call; empty at the end.
  std::span<const unsigned char> next();
  // After next() gave nothing: how the stream ended.
  outcome result();

 private:
  static constexpr std::size_t slots = 4;
  // The thread's side of the queue.
  class filler;

  std::array<std::vector<unsigned char>, slots> buffers_;
  std::array<std::size_t, slots> sizes_{};
  std::size_t head_ = 0;   // the oldest full slot
  std::size_t count_ = 0;  // full slots
  bool holding_ = false;   // next() handed out the head slot
  bool stop_ = false;      // the caller is done: the thread ends
  bool finished_ = false;  // the thread put its last chunk
  outcome result_;         // how the stream ended, once finished_
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

}  // namespace tapefile

#endif  // TAPEFILE_INFLATE_H_
