// Reads a sound file's blocks on a thread of its own and prepares each
// there (signal_path::prepare: channel, filters, the pause gate's measures),
// a few blocks ahead of the thread that decides them, so that decoding
// (FLAC), preparing and deciding run side by side. Memory: `depth` blocks of
// each.
#ifndef DECODE_BLOCK_READER_H_
#define DECODE_BLOCK_READER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "audio/sound_reader.h"
#include "decode/signal_path.h"

namespace decode {

// What next() found.
enum class block_status {
  more,    // a block; more may follow
  last,    // the last block (the signal still held at the end)
  failed,  // reading failed: the reader's reason says why
};

class block_reader {
 public:
  // Starts reading `reader` in blocks of `frames` frames, prepared by
  // `path`, whose preparing half then belongs to the reading thread.
  block_reader(audio::sound_reader* reader, signal_path* path, std::int64_t frames,
               std::size_t depth = 4);
  // Stops the reading thread (reading no further) and waits for it.
  ~block_reader();
  block_reader(const block_reader&) = delete;
  block_reader& operator=(const block_reader&) = delete;

  // The next block's filtered signal and the frames read for it; valid
  // until the next call. After `last` or `failed`, the reading thread has
  // ended.
  block_status next(std::span<const std::int32_t>* signal, std::int64_t* frames);

  // The measures of the segments the block from next() completes, for
  // signal_path::decide.
  std::span<const signal_path::segment_moments> segments() const { return blocks_[held_].segments; }

 private:
  // The reading thread's loop.
  void run();

  // A buffer: the frames as read and their filtered signal.
  struct block {
    std::vector<std::int32_t> frames;
    std::vector<std::int32_t> signal;
    std::vector<signal_path::segment_moments> segments;
    std::int64_t count = 0;
    block_status status = block_status::more;
  };

  audio::sound_reader* reader_;
  signal_path* path_;
  std::int64_t frames_;
  std::vector<block> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;  // blocks to read into
  std::deque<std::size_t> full_;  // blocks read, in order
  std::size_t held_ = SIZE_MAX;   // the block the caller has
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace decode

#endif  // DECODE_BLOCK_READER_H_
