/*
 * Reads a sound in blocks of up to `frames` frames on a background thread, ahead of the consumer,
 * through `depth` buffers that cycle between a free queue and a full queue under one mutex and
 * condition variable. The thread fills free buffers; `next` hands out full ones in order.
 */
#include "reelrecord/block_reader.h"

namespace reelrecord {

block_reader::block_reader(audio::sound_reader* reader, std::int64_t frames, std::size_t depth)
    : reader_(reader), frames_(frames) {
  const auto size = static_cast<std::size_t>(frames) * static_cast<std::size_t>(reader->info().channels);
  buffers_.resize(depth);
  for (std::size_t i = 0; i < depth; ++i) {
    buffers_[i].resize(size);
    free_.push_back(i);
  }
  // The thread starts last, once every buffer is sized and free, because `run` takes them at once.
  thread_ = std::thread([this] { run(); });
}

block_reader::~block_reader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void block_reader::run() {
  for (;;) {
    std::size_t buffer = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      buffer = free_.front();
      free_.pop_front();
    }
    // Read outside the lock, so `next` can hand out other blocks meanwhile.
    const std::int64_t got = reader_->read(buffers_[buffer].data(), frames_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.emplace_back(buffer, got);
    }
    changed_.notify_all();
    // A read of zero or fewer frames ends the thread; its entry stays queued as the end marker.
    if (got <= 0) return;
  }
}

std::int64_t block_reader::next(const std::int32_t** samples) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The previously handed-out buffer is only released here, so its pointer stays valid until the
  // next call.
  if (held_ != SIZE_MAX) {
    free_.push_back(held_);
    held_ = SIZE_MAX;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !full_.empty(); });
  const auto [buffer, got] = full_.front();
  if (got <= 0) return got;  // stays at the front: the end is the end
  full_.pop_front();
  held_ = buffer;
  *samples = buffers_[buffer].data();
  return got;
}

}  // namespace reelrecord
