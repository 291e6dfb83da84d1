#include "tapefile/inflate.h"

#include <zlib.h>

#include <string>
#include <system_error>

namespace tapefile {

namespace {

// The plain bytes gathered into the sink's room, handed on when it is full.
class gatherer {
 public:
  explicit gatherer(plain_sink* out) : out_(out) {}
  // Room left in the buffer under way (empty: the sink stopped).
  std::span<unsigned char> room() {
    if (buffer_.empty()) buffer_ = out_->room();
    return buffer_.subspan(fill_);
  }
  // `count` more bytes are in the room; hands a full buffer on.
  bool add(std::size_t count) {
    fill_ += count;
    return fill_ < buffer_.size() || hand_on();
  }
  // Hands on what the buffer holds.
  bool hand_on() {
    const std::size_t n = fill_;
    fill_ = 0;
    buffer_ = {};
    return n == 0 || out_->put(n);
  }

 private:
  plain_sink* out_;
  std::span<unsigned char> buffer_;
  std::size_t fill_ = 0;
};

// One inflate() call into the gatherer's room; Z_ERRNO when the sink
// stopped. *made: the bytes the call made.
int inflate_step(z_stream* z, gatherer* g, std::size_t* made) {
  const std::span<unsigned char> room = g->room();
  if (room.empty()) return Z_ERRNO;
  z->next_out = room.data();
  z->avail_out = static_cast<uInt>(room.size());
  const int r = inflate(z, Z_NO_FLUSH);
  *made = room.size() - z->avail_out;
  return r;
}

// Inflates with `z`, started, into `g`; see inflate_into.
outcome inflate_with(z_stream& z, source& in, std::optional<std::uint64_t> length, gatherer& g) {
  bool done = false;
  bool ended = false;
  outcome o = each_chunk(
      in, length,
      [&](std::span<const unsigned char> bytes, std::size_t* used) {
        z.next_in = const_cast<Bytef*>(bytes.data());
        z.avail_in = static_cast<uInt>(bytes.size());
        while (z.avail_in > 0 && !done) {
          std::size_t made = 0;
          const int r = inflate_step(&z, &g, &made);
          *used = bytes.size() - z.avail_in;
          if (r == Z_ERRNO) return damaged(sink_stopped);
          // A call that found damage hands on nothing of its own.
          if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            return damaged(std::string("bad zlib stream (") + (z.msg ? z.msg : "error") + ")");
          }
          done = r == Z_STREAM_END;
          if (!g.add(made)) return damaged(sink_stopped);
        }
        *used = bytes.size() - z.avail_in;
        return outcome{};
      },
      &ended);
  // The last bytes inflate may still hold back.
  while (o.ok && !done) {
    z.next_in = nullptr;
    z.avail_in = 0;
    std::size_t made = 0;
    const int r = inflate_step(&z, &g, &made);
    if (r == Z_ERRNO) return damaged(sink_stopped);
    const bool full = z.avail_out == 0;
    if (!g.add(made)) return damaged(sink_stopped);
    if (r == Z_STREAM_END) done = true;
    if (r != Z_OK || !full) break;
  }
  if (o.ok && !done) o = damaged("the zlib stream is cut off");
  // What came before a failure is handed on first, as it was made.
  const bool stopped = !o.ok && !o.io_failed && o.why.empty();
  if (!stopped && !g.hand_on()) return damaged(sink_stopped);
  return o;
}

}  // namespace

outcome inflate_into(source& in, std::optional<std::uint64_t> length, plain_sink* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return damaged("zlib can't start: out of memory");
  gatherer g(out);
  const outcome o = inflate_with(z, in, length, g);
  inflateEnd(&z);
  return o;
}

// Fills the pipe's free slots on its thread.
class inflate_pipe::filler : public plain_sink {
 public:
  explicit filler(inflate_pipe* p) : p_(p) {}
  std::span<unsigned char> room() override {
    std::unique_lock<std::mutex> lock(p_->mutex_);
    p_->changed_.wait(lock, [&] { return p_->count_ < slots || p_->stop_; });
    if (p_->stop_) return {};
    slot_ = (p_->head_ + p_->count_) % slots;
    return p_->buffers_[slot_];
  }
  bool put(std::size_t count) override {
    std::lock_guard<std::mutex> lock(p_->mutex_);
    if (p_->stop_) return false;
    p_->sizes_[slot_] = count;
    ++p_->count_;
    p_->changed_.notify_all();
    return true;
  }

 private:
  inflate_pipe* p_;
  std::size_t slot_ = 0;
};

inflate_pipe::inflate_pipe(source& in, std::optional<std::uint64_t> length) {
  for (std::vector<unsigned char>& b : buffers_) b.resize(1 << 18);
  try {
    worker_ = std::thread([this, &in, length] {
      filler f(this);
      const outcome o = inflate_into(in, length, &f);
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = o;
      finished_ = true;
      changed_.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the caller inflates on its own.
  }
}

inflate_pipe::~inflate_pipe() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::span<const unsigned char> inflate_pipe::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (holding_) {
    holding_ = false;
    head_ = (head_ + 1) % slots;
    --count_;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return count_ > 0 || finished_; });
  if (count_ == 0) return {};
  holding_ = true;
  return {buffers_[head_].data(), sizes_[head_]};
}

outcome inflate_pipe::result() {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

}  // namespace tapefile
