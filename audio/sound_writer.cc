#include "audio/sound_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "files/system.h"

namespace audio {

namespace {

using files::sys::seek_stream;
using files::sys::stream_position;
using io_state = sound_writer::io_state;

io_state* state(void* user) { return static_cast<io_state*>(user); }

// Records the first failing call's errno.
void note(io_state* io) {
  if (io->error == 0) io->error = errno != 0 ? errno : EIO;
}

sf_count_t io_length(void* user) {
  io_state* io = state(user);
  const std::int64_t here = stream_position(io->stream);
  if (here < 0 || !seek_stream(io->stream, 0, SEEK_END)) {
    note(io);
    return -1;
  }
  const std::int64_t end = stream_position(io->stream);
  if (end < 0 || !seek_stream(io->stream, here, SEEK_SET)) {
    note(io);
    return -1;
  }
  return end;
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
  io_state* io = state(user);
  if (!seek_stream(io->stream, offset, whence)) {
    note(io);
    return -1;
  }
  const std::int64_t at = stream_position(io->stream);
  if (at < 0) note(io);
  return at;
}

sf_count_t io_read(void*, sf_count_t, void*) {
  // The file is only written; reading back could spoil the stream's state.
  return 0;
}

sf_count_t io_write(const void* data, sf_count_t count, void* user) {
  io_state* io = state(user);
  if (count <= 0) return 0;
  errno = 0;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t done = std::fwrite(data, 1, n, io->stream);
  if (done != n || std::ferror(io->stream)) note(io);
  return static_cast<sf_count_t>(done);
}

sf_count_t io_tell(void* user) {
  io_state* io = state(user);
  const std::int64_t at = stream_position(io->stream);
  if (at < 0) note(io);
  return at;
}

// libsndfile's format code for `f`.
int format_code(const sound_format& f) {
  int container = SF_FORMAT_RF64;
  int width = SF_FORMAT_PCM_16;
  switch (f.type) {
    case sound_type::wav:
      container = needs_rf64(f) ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
      width = f.bits == 8 ? SF_FORMAT_PCM_U8 : f.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
      break;
    case sound_type::flac:
      container = SF_FORMAT_FLAC;
      width = f.bits == 8 ? SF_FORMAT_PCM_S8 : f.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
      break;
    case sound_type::aiff:
      container = SF_FORMAT_AIFF;
      width = f.bits == 8 ? SF_FORMAT_PCM_S8 : f.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
      break;
  }
  return container | width;
}

SF_INFO info_for(const sound_format& f) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(f.rate);
  info.channels = static_cast<int>(f.channels);
  info.format = format_code(f);
  return info;
}

}  // namespace

bool needs_rf64(const sound_format& format) {
  // RIFF sizes are 32-bit; 1 MiB is far more than the header chunks take.
  constexpr std::uint64_t kLimit = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 20);
  const std::uint64_t frame_bytes = std::uint64_t{format.channels} * ((format.bits + 7) / 8);
  return format.frames > kLimit / frame_bytes;
}

std::optional<sound_type> sound_type_for(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (ext == "wav") return sound_type::wav;
  if (ext == "flac") return sound_type::flac;
  if (ext == "aif" || ext == "aiff") return sound_type::aiff;
  return std::nullopt;
}

std::optional<std::uint64_t> sound_bytes(const sound_format& format) {
  if (format.type == sound_type::flac) return std::nullopt;
  const std::uint64_t frame_bytes = std::uint64_t{format.channels} * ((format.bits + 7) / 8);
  // A count too large for 64 bits (no file system holds one) stays there.
  constexpr std::uint64_t kMost = UINT64_MAX - 1024;
  const std::uint64_t data =
      format.frames > kMost / frame_bytes ? kMost : format.frames * frame_bytes;
  const std::uint64_t header = format.type == sound_type::aiff ? 54 : needs_rf64(format) ? 112 : 44;
  return header + data + data % 2;
}

std::string format_problem(const sound_format& format) {
  // AIFF's sizes are 32-bit: past them the file would lie about its length.
  // Its FORM chunk counts all but its own first 8 bytes.
  if (format.type == sound_type::aiff && *sound_bytes(format) - 8 > 0xffffffffu) {
    return "an AIFF file holds at most 4 GiB; name the output .wav (RF64 past 4 GiB) or .flac";
  }
  // FLAC counts its frames in 36 bits.
  if (format.type == sound_type::flac && format.frames > (std::uint64_t{1} << 36) - 1) {
    return "a FLAC file holds at most 68719476735 frames; name the output .wav (RF64 past 4 GiB)";
  }
  SF_INFO info = info_for(format);
  if (sf_format_check(&info)) return "";
  if (format.type == sound_type::flac) {
    // A libsndfile built without its external libraries has no FLAC.
    SF_FORMAT_INFO probe{};
    probe.format = SF_FORMAT_FLAC;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &probe, sizeof probe) != 0) {
      return "this build of libsndfile can't write FLAC";
    }
  }
  return "libsndfile can't write " + std::to_string(format.bits) + "-bit samples at " +
         std::to_string(format.rate) + " Hz in this type";
}

sound_writer::~sound_writer() {
  if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
}

bool sound_writer::open(std::FILE* stream, const sound_format& format) {
  io_ = io_state{stream, 0};
  // libsndfile hands over large blocks: each goes to the file in one write,
  // not cut into the stream's buffer and copied through it.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  SF_VIRTUAL_IO vio{io_length, io_seek, io_read, io_write, io_tell};
  SF_INFO info = info_for(format);
  SNDFILE* file = sf_open_virtual(&vio, SFM_WRITE, &info, &io_);
  if (file == nullptr) return fail();
  file_ = file;
  if (format.type == sound_type::wav && needs_rf64(format)) {
    // Plain WAV after all if fewer frames come than were announced.
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  if (format.type == sound_type::flac) {
    // libsndfile starts the FLAC stream at the first samples; without any,
    // it would leave no file at all rather than a valid empty one.
    sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (io_.error != 0 || sf_error(file) != SF_ERR_NO_ERROR) return fail();
  }
  return true;
}

bool sound_writer::write(std::span<const std::int16_t> samples) {
  if (file_ == nullptr) return false;
  const auto n = static_cast<sf_count_t>(samples.size());
  const sf_count_t done = sf_write_short(static_cast<SNDFILE*>(file_), samples.data(), n);
  if (done > 0) frames_ += static_cast<std::uint64_t>(done);
  if (done != n || io_.error != 0) return fail();
  return true;
}

bool sound_writer::write(std::span<const std::int32_t> samples) {
  if (file_ == nullptr) return false;
  const auto n = static_cast<sf_count_t>(samples.size());
  const sf_count_t done = sf_write_int(static_cast<SNDFILE*>(file_), samples.data(), n);
  if (done > 0) frames_ += static_cast<std::uint64_t>(done);
  if (done != n || io_.error != 0) return fail();
  return true;
}

bool sound_writer::close() {
  if (file_ == nullptr) return reason_.empty();
  SNDFILE* file = static_cast<SNDFILE*>(file_);
  file_ = nullptr;
  // The header's lengths are written on close; its errors show in sf_error
  // before it, in the stream's state after it.
  const int error = sf_close(file);
  if (error != 0 || io_.error != 0 || std::ferror(io_.stream)) {
    if (io_.error == 0 && std::ferror(io_.stream)) io_.error = EIO;
    if (io_.error != 0) {
      reason_ = std::strerror(io_.error);
    } else {
      reason_ = sf_error_number(error);
    }
    return false;
  }
  return true;
}

bool sound_writer::fail() {
  if (io_.error != 0) {
    reason_ = std::strerror(io_.error);
  } else {
    reason_ = sf_strerror(static_cast<SNDFILE*>(file_));
  }
  return false;
}

}  // namespace audio
