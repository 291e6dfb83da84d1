// Reading sound files of any kind libsndfile reads (WAV, RF64, W64, AIFF,
// FLAC, ...) as frames of interleaved signed 32-bit samples, full scale
// -2^31 .. 2^31 - 1, whatever the file's sample width: 8-, 16- and 24-bit
// samples are shifted up, float samples scaled by 2^31 (full scale 1.0) and
// clipped. A NaN sample is a dropout: its channel holds its previous value
// (0 at the start). An infinite one is clipped. Both are counted.
//
// A file whose header promises more sound than the file holds is damaged:
// libsndfile quietly reads what is there and only its log says so. The
// reader compares the sizes its log reports, and at the end the frames read
// with the frames promised, through a pipe too (where the header's length is
// all there is). The note about an odd-length data chunk of a valid 8-bit
// file is not damage. A WAV whose RIFF and data sizes are both 0 but that
// holds bytes after its header was left by a recorder that was stopped: it
// is refused with that hint rather than read as empty.
#ifndef AUDIO_SOUND_READER_H_
#define AUDIO_SOUND_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/file_id.h"
#include "files/input_file.h"

typedef struct sf_private_tag SNDFILE;

namespace audio {

// What a sound file's header says.
struct sound_info {
  std::int64_t frames = -1;  // frames promised, -1 if unknown (a pipe)
  int rate = 0;              // frames per second
  int channels = 0;          // samples per frame
  int sample_bits = 16;      // width of a sample: 8, 16, 24 or 32 (float)
  int byte_rate = -1;        // bytes of the file a second of sound takes, -1 if unknown
  std::string kind;          // the container and encoding, as libsndfile names them
};

// What the samples read so far held beyond their values.
struct sample_record {
  std::uint64_t nan = 0;             // NaN samples, each replaced by its channel's previous one
  std::uint64_t infinite = 0;        // infinite samples, clipped to full scale
  std::int32_t lowest = INT32_MAX;   // the lowest sample read, after the above
  std::int32_t highest = INT32_MIN;  // the highest sample read, after the above
};

// A file libsndfile reads through calls of ours, and the first error a
// read of it met (libsndfile itself takes a failed read for the end).
struct sound_source {
  files::input_file* file;
  int read_error = 0;
};

// One sound file open for reading.
class sound_reader {
 public:
  sound_reader() = default;
  ~sound_reader();
  sound_reader(const sound_reader&) = delete;
  sound_reader& operator=(const sound_reader&) = delete;

  // Opens `path` ("-": standard input). Only a regular file is opened by
  // name, without waiting for a writer. False, with reason(), if it can't
  // be opened or is not a sound file libsndfile reads, or if its header
  // promises more than the file holds.
  bool open(const std::string& path);

  const sound_info& info() const { return info_; }

  // The file's identity (for standard input, that of the file it is, if
  // any).
  const std::optional<files::file_id>& id() const { return id_; }

  // Reads up to `frames` frames into `samples` (room for frames * channels);
  // returns the frames read, 0 at the end, -1 on a failure (reason()).
  std::int64_t read(std::int32_t* samples, std::int64_t frames);

  // After read returned 0: false, with reason(), if fewer frames arrived
  // than the header promised, or if standard input goes on past a length
  // its header gave as a placeholder.
  bool complete() const;

  // The frames read so far.
  std::int64_t frames_read() const { return read_; }

  // What the samples read so far held: NaNs, infinities, their range.
  const sample_record& record() const { return record_; }

  // True if the samples are floating point (NaN and infinity are possible).
  bool floating() const { return floating_; }

  // Closes the file.
  void close();

  const std::string& reason() const { return reason_; }

 private:
  SNDFILE* file_ = nullptr;
  files::input_file input_;
  sound_source source_{&input_};
  sound_info info_;
  std::optional<files::file_id> id_;
  std::int64_t read_ = 0;
  std::uint64_t placeholder_ = 0;     // a data length that only stands in for "unknown"
  std::int64_t promised_ = -1;        // frames a stream's header promises, -1 if none
  bool unfinished_ = false;           // a stream whose header's sizes were never written
  bool floating_ = false;             // float samples: read as such and scaled here
  std::vector<std::int16_t> narrow_;  // samples of 16 bits or fewer, as read
  std::vector<float> wide_;           // float samples, as read
  std::vector<std::int32_t> held_;    // each channel's last sample, for NaNs
  sample_record record_;
  mutable std::string reason_;

  // True, with the reason, if a read of the file has failed.
  bool read_failed() const;
  // Turns the first `frames` frames of wide_ into `samples`.
  void widen_floats(std::size_t frames, std::int32_t* samples);
  // Takes `count` samples into the lowest and highest seen.
  void note_range(const std::int32_t* samples, std::size_t count);
};

// The damage a libsndfile log describes: a sound data or container chunk
// whose size in the header is larger than what the file holds ("data :
// 16000 (should be 9956)"); "" if none. Sizes that writers put in when they
// can't know the length (0xffffffff, 0x7fffffff) are not damage.
std::string damage_in_log(const std::string& log);

// The length of the sound data a libsndfile log gives when it is one that
// writers put in for "unknown" (2^31 - 4096 from sox, 2^32 - 1, ...): a
// stream written through a pipe may hold more. 0 for any other length.
std::uint64_t placeholder_in_log(const std::string& log);

}  // namespace audio

#endif  // AUDIO_SOUND_READER_H_
