// Writing sound files with libsndfile into a stream the caller opened (the
// whole-or-nothing writer's temporary file), through libsndfile's virtual
// I/O, so that every byte goes through calls this writer checks.
//
//   type  extension      container                          widths
//   wav   .wav           plain WAV (RIFF, WAVE_FORMAT_PCM)   8 (unsigned), 16, 24
//                        while it stays below 4 GiB, else
//                        RF64 (EBU Tech 3306)
//   flac  .flac          FLAC, at most 2^36 - 1 frames      16, 24
//   aiff  .aif, .aiff    AIFF, at most 4 GiB                8, 16, 24
//
// The caller says how many frames will come, so a WAV file's container is
// chosen before its header is written: RF64 only when the data would pass
// the 32-bit sizes of a RIFF file (RF64 asked to fall back to WAV when it
// ends smaller, should fewer frames come).
// An 8-bit AIFF file of an odd number of frames reads back with one more,
// at the middle level: libsndfile pads the data to an even length and
// counts the pad byte. An empty FLAC file leaves its length unknown, as
// FLAC allows; it holds no samples.
//
// The type comes from the extension, in any case. Samples are handed over
// as libsndfile takes them: 16-bit values for widths 8 and 16, 32-bit
// values for 24, each with the sample in its top bits.
#ifndef AUDIO_SOUND_WRITER_H_
#define AUDIO_SOUND_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace audio {

// The kinds of sound file.
enum class sound_type { wav, flac, aiff };

// The extensions, for messages.
inline constexpr const char* sound_extensions = ".wav, .flac, .aif or .aiff";

// The highest rate libsndfile writes into a FLAC file (its frames can
// state no higher one).
inline constexpr std::uint32_t max_flac_rate = 655350;

// The type that `path`'s extension names, if any.
std::optional<sound_type> sound_type_for(std::string_view path);

// What to write.
struct sound_format {
  sound_type type = sound_type::wav;
  unsigned bits = 16;  // 8, 16 or 24
  std::uint32_t rate = 44100;
  unsigned channels = 1;
  std::uint64_t frames = 0;  // how many frames will be written
};

// True if a WAV file of `format` needs RF64: its data passes 4 GiB less
// room for the header's chunks.
bool needs_rf64(const sound_format& format);

// The size of the file that `format` makes: for WAV 44 bytes of header
// (112 for RF64, written from the start with room to fall back to WAV),
// for AIFF 54, then the samples, padded to an even length; nothing for
// FLAC, whose size depends on the samples.
std::optional<std::uint64_t> sound_bytes(const sound_format& format);

// Why `format` can't be written, or "" if it can: libsndfile here can't
// write it, or the file would pass what its container counts (4 GiB of
// AIFF, 2^36 - 1 frames of FLAC).
std::string format_problem(const sound_format& format);

// A sound file being written.
class sound_writer {
 public:
  sound_writer() = default;
  ~sound_writer();  // closes without checking, if still open
  sound_writer(const sound_writer&) = delete;
  sound_writer& operator=(const sound_writer&) = delete;

  // Starts a sound file of `format` at the current position of `stream`
  // (at its start, empty, open for writing, no byte through it yet: it is
  // made unbuffered), which must stay open until close(). False, with
  // reason(), on failure.
  bool open(std::FILE* stream, const sound_format& format);

  // Appends samples (frames, for one channel). False, with reason(), if
  // not all were written.
  bool write(std::span<const std::int16_t> samples);
  bool write(std::span<const std::int32_t> samples);

  // Completes the file (its header's lengths) and hands the last bytes to
  // the stream. False, with reason(), on failure. Safe to call twice.
  bool close();

  // Frames written so far.
  std::uint64_t frames() const { return frames_; }
  // Why the last step failed: the system's reason where a write or seek of
  // the stream failed, else libsndfile's.
  const std::string& reason() const { return reason_; }

  // The stream, for libsndfile's calls.
  struct io_state {
    std::FILE* stream = nullptr;
    int error = 0;  // errno of the first stream call that failed
  };

 private:
  // Records the reason for a failure and returns false.
  bool fail();

  void* file_ = nullptr;  // SNDFILE*
  io_state io_;
  std::uint64_t frames_ = 0;
  std::string reason_;
};

}  // namespace audio

#endif  // AUDIO_SOUND_WRITER_H_
