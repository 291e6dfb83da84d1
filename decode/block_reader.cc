/*
 * A reading thread and the caller pass buffer indices through two queues under one mutex: run
 * takes an index from free_, reads and prepares that block, then appends it to full_; next takes
 * the oldest full index and returns the one held before to free_.
 */
#include "decode/block_reader.h"

namespace decode {

block_reader::block_reader(audio::sound_reader* reader, signal_path* path, std::int64_t frames,
                           std::size_t depth)
    : reader_(reader), path_(path), frames_(frames), blocks_(depth) {
  const auto size =
      static_cast<std::size_t>(frames) * static_cast<std::size_t>(reader->info().channels);
  for (std::size_t i = 0; i < depth; ++i) {
    blocks_[i].frames.resize(size);
    free_.push_back(i);
  }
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
    std::size_t i = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
      // stop_ is seen only here, so the destructor's join waits for any block in progress to
      // finish first.
      if (stop_) return;
      i = free_.front();
      free_.pop_front();
    }
    block& b = blocks_[i];
    b.count = reader_->read(b.frames.data(), frames_);
    if (b.count > 0) {
      b.status = block_status::more;
      const auto samples =
          static_cast<std::size_t>(b.count) * static_cast<std::size_t>(reader_->info().channels);
      path_->prepare({b.frames.data(), samples}, &b.signal, &b.segments);
    } else if (b.count == 0) {
      b.status = block_status::last;
      path_->prepare_end(&b.signal, &b.segments);
    } else {
      b.status = block_status::failed;
      b.signal.clear();
      b.segments.clear();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(i);
    }
    changed_.notify_all();
    // After the last or failed block the thread ends, so no further block is queued.
    if (b.status != block_status::more) return;
  }
}

block_status block_reader::next(std::span<const std::int32_t>* signal, std::int64_t* frames) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The held block goes back only on the next call, which keeps the returned span and segments()
  // valid until then and keeps reading at most depth − 1 blocks ahead.
  if (held_ != SIZE_MAX) {
    free_.push_back(held_);
    held_ = SIZE_MAX;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !full_.empty(); });
  held_ = full_.front();
  full_.pop_front();
  const block& b = blocks_[held_];
  *signal = b.signal;
  *frames = std::max<std::int64_t>(b.count, 0);
  return b.status;
}

}  // namespace decode
