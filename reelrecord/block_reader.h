// Reads a sound file's blocks on a thread of its own, a few blocks ahead of
// the thread that decides them, so that decoding (FLAC) and deciding run
// side by side. Memory: `depth` blocks.
#ifndef REELRECORD_BLOCK_READER_H_
#define REELRECORD_BLOCK_READER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/sound_reader.h"

namespace reelrecord {

class block_reader {
 public:
  // Starts reading `reader` in blocks of `frames` frames.
  block_reader(audio::sound_reader* reader, std::int64_t frames, std::size_t depth = 4);
  // Stops the reading thread (reading no further) and waits for it.
  ~block_reader();
  block_reader(const block_reader&) = delete;
  block_reader& operator=(const block_reader&) = delete;

  // The next block: its frame count (0 at the end, -1 on a failure, with
  // the reader's reason) and its samples, valid until the next call.
  std::int64_t next(const std::int32_t** samples);

 private:
  // The reading thread's loop.
  void run();

  audio::sound_reader* reader_;
  std::int64_t frames_;
  std::vector<std::vector<std::int32_t>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;                          // buffers to read into
  std::deque<std::pair<std::size_t, std::int64_t>> full_;  // buffers read, and their counts
  std::size_t held_ = SIZE_MAX;                           // the buffer the caller has
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace reelrecord

#endif  // REELRECORD_BLOCK_READER_H_
