#include "audio/sound_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/system.h"

namespace audio {

using files::sys::fd_read;
using files::sys::fd_seek;
using files::sys::more_input;

namespace {

// The width of a libsndfile subtype's samples.
int bits_of(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 8;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
      return 32;
    default:
      return 16;
  }
}

// The names libsndfile gives a format's container and encoding.
std::string kind_of(int format) {
  std::string text;
  for (const auto& [mask, command] : {std::pair{SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_MAJOR},
                                      std::pair{SF_FORMAT_SUBMASK, SFC_GET_FORMAT_SUBTYPE}}) {
    SF_FORMAT_INFO f{};
    f.format = format & mask;
    if (sf_command(nullptr, command, &f, sizeof f) == 0 && f.name != nullptr) {
      if (!text.empty()) text += ", ";
      text += f.name;
    }
  }
  return text;
}

// libsndfile's access to a file opened here, by its descriptor.
files::input_file& file_of(void* data) { return *static_cast<sound_source*>(data)->file; }
sf_count_t io_length(void* data) { return static_cast<sf_count_t>(file_of(data).size()); }
sf_count_t io_seek(sf_count_t offset, int whence, void* data) {
  return fd_seek(file_of(data).fd(), offset, whence);
}
sf_count_t io_read(void* buffer, sf_count_t count, void* data) {
  auto* source = static_cast<sound_source*>(data);
  const int fd = source->file->fd();
  auto* bytes = static_cast<char*>(buffer);
  sf_count_t done = 0;
  while (done < count) {
    const std::int64_t got = fd_read(fd, bytes + done, count - done);
    if (got < 0 && source->read_error == 0) source->read_error = errno != 0 ? errno : EIO;
    if (got <= 0) break;
    done += got;
  }
  return done;
}
sf_count_t io_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t io_tell(void* data) { return fd_seek(file_of(data).fd(), 0, SEEK_CUR); }

// A line of libsndfile's log that names a chunk: "  data : 1600 (should be
// 800)" gives the name "data" and what follows " : ".
struct log_entry {
  std::string name;
  std::string value;
};

// The lines of `log` that name a chunk, in order.
std::vector<log_entry> log_entries(const std::string& log) {
  std::vector<log_entry> entries;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    entries.push_back({std::move(name), line.substr(colon + 3)});
  }
  return entries;
}

// The size the log gives chunk `name` ("RIFF : 0"), or -1 if it names none.
long long size_in_log(const std::string& log, const std::string& wanted) {
  for (const log_entry& e : log_entries(log)) {
    if (e.name == wanted) return std::strtoll(e.value.c_str(), nullptr, 10);
  }
  return -1;
}

// Where the sound data of the RIFF WAVE file open as `fd` begins, found by
// walking its chunks from the 12th byte; -1 if no data chunk is among the
// first ones.
std::int64_t wav_data_start(int fd) {
  std::int64_t at = 12;
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char h[8];
    if (fd_seek(fd, at, SEEK_SET) != at || fd_read(fd, h, 8) != 8) return -1;
    if (h[0] == 'd' && h[1] == 'a' && h[2] == 't' && h[3] == 'a') return at + 8;
    const std::uint32_t size = std::uint32_t{h[4]} | std::uint32_t{h[5]} << 8 |
                               std::uint32_t{h[6]} << 16 | std::uint32_t{h[7]} << 24;
    at += 8 + std::int64_t{size} + (size & 1);
  }
  return -1;
}

// `n` of `noun`: "1 frame", "2 frames".
std::string counted(std::uint64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The hint for a WAV whose recorder was stopped before it wrote the sizes.
std::string unfinished_text(const std::string& follow) {
  return "the header says 0 frames but " + follow + ": the recorder did not finish the file";
}

// Why libsndfile could not open `path` (open as `input` unless it is "-"),
// in our words where we know better than its own.
std::string why_not_opened(const std::string& path, const files::input_file& input) {
  const std::string text = sf_strerror(nullptr);
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // libsndfile's FLAC decoder seeks in its input.
  if (path == "-" && lower.find("flac") != std::string::npos) {
    return "FLAC can't be read through a pipe; give the file's name";
  }
  // A header that gives no rate or no channels: libsndfile says its own
  // structure is incomplete, but its log gives what it read.
  char log[4096] = "";
  sf_command(nullptr, SFC_GET_LOG_INFO, log, sizeof log);
  if (size_in_log(log, "Sample Rate") == 0)
    return "no sound in it: its header gives a rate of 0 Hz";
  if (size_in_log(log, "Channels") == 0) return "no sound in it: its header gives 0 channels";
  if (sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT) return text;
  bool tape = false;
  if (path.size() >= 4) {
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    tape = ext == ".tap";
  }
  unsigned char magic[4] = {};
  if (path != "-" && fd_seek(input.fd(), 0, SEEK_SET) == 0 && fd_read(input.fd(), magic, 4) == 4 &&
      magic[0] == 'T' && magic[1] == 'A' && magic[2] == 'P' && magic[3] == 'E') {
    tape = true;
  }
  return tape ? "not a sound file: it looks like a tape image, which reelplay plays"
              : "not a sound file libsndfile reads (" + text + ")";
}

}  // namespace

std::string damage_in_log(const std::string& log) {
  // The sound data chunk's own size says more than the container's.
  std::string container;
  for (const log_entry& e : log_entries(log)) {
    const auto should = e.value.find("(should be ");
    if (should == std::string::npos) continue;
    const std::string& name = e.name;
    if (name != "data" && name != "SSND" && name != "Data Size" && name != "RIFF" &&
        name != "riff" && name != "FORM" && name != "RF64") {
      continue;
    }
    const unsigned long long said = std::strtoull(e.value.c_str(), nullptr, 10);
    const unsigned long long held = std::strtoull(e.value.c_str() + should + 11, nullptr, 10);
    if (said > held && said != 0xffffffffu && said != 0x7fffffffu && said != 0xfffffff8u) {
      const std::string text = "cut off: the header promises " + counted(said, "byte") + " of '" +
                               name + "', the file holds " + std::to_string(held);
      if (name == "data" || name == "SSND" || name == "Data Size") return text;
      if (container.empty()) container = text;
    }
  }
  return container;
}

std::uint64_t placeholder_in_log(const std::string& log) {
  for (const log_entry& e : log_entries(log)) {
    if (e.name != "data" && e.name != "SSND" && e.name != "Data Size") continue;
    const unsigned long long said = std::strtoull(e.value.c_str(), nullptr, 10);
    return said >= 0x7fff0000u && said <= 0xffffffffu ? said : 0;
  }
  return 0;
}

sound_reader::~sound_reader() { close(); }

bool sound_reader::open(const std::string& path) {
  SF_INFO sf{};
  if (path == "-") {
    // Standard input may be a pipe: libsndfile reads it forward only. Given
    // a file, its identity keeps the output from being that file.
    id_ = files::identify_descriptor(0);
    file_ = sf_open_fd(0, SFM_READ, &sf, SF_FALSE);
  } else {
    if (input_.open(path.c_str()) != files::open_status::ok) {
      reason_ = input_.reason();
      return false;
    }
    id_ = input_.id();
    SF_VIRTUAL_IO io{io_length, io_seek, io_read, io_write, io_tell};
    file_ = sf_open_virtual(&io, SFM_READ, &sf, &source_);
  }
  if (read_failed()) {
    close();
    return false;
  }
  if (file_ == nullptr) {
    reason_ = why_not_opened(path, input_);
    input_.close();
    return false;
  }
  info_.frames = sf.frames == SF_COUNT_MAX || sf.seekable == 0 ? -1 : sf.frames;
  info_.rate = sf.samplerate;
  info_.channels = sf.channels;
  info_.sample_bits = bits_of(sf.format);
  info_.kind = kind_of(sf.format);
  // Exact for PCM and float samples, libsndfile's estimate for the others,
  // which divides by the frames: an Ogg without sound pages has none.
  info_.byte_rate = sf.frames > 0 && sf.samplerate > 0 ? sf_current_byterate(file_) : -1;
  const int subtype = sf.format & SF_FORMAT_SUBMASK;
  floating_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
              subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;

  char log[4096] = "";
  sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
  // A recorder stopped before it finished the file leaves its sizes at 0.
  const bool unfinished = size_in_log(log, "RIFF") == 0 && size_in_log(log, "data") == 0;
  if (path == "-") {
    placeholder_ = placeholder_in_log(log);
    // Through a pipe the header's length is all there is to check against.
    if (placeholder_ == 0 && sf.frames != SF_COUNT_MAX && sf.frames >= 0) promised_ = sf.frames;
    unfinished_ = unfinished;
  } else if (unfinished) {
    const std::int64_t start = wav_data_start(input_.fd());
    const std::int64_t size = static_cast<std::int64_t>(input_.size());
    if (start > 0 && size > start) {
      const auto after = static_cast<std::uint64_t>(size - start);
      reason_ = unfinished_text(counted(after, "byte") + (after == 1 ? " follows" : " follow"));
      close();
      return false;
    }
  }
  if (const std::string damage = damage_in_log(log); !damage.empty()) {
    reason_ = damage;
    close();
    return false;
  }
  if (info_.rate <= 0 || info_.channels <= 0) {
    reason_ = "no sound in it (" + std::to_string(info_.channels) + " channels at " +
              std::to_string(info_.rate) + " Hz)";
    close();
    return false;
  }
  return true;
}

std::int64_t sound_reader::read(std::int32_t* samples, std::int64_t frames) {
  sf_count_t got = 0;
  if (info_.sample_bits <= 16) {
    // libsndfile reads narrow samples as 16-bit ones several times faster
    // than as 32-bit ones; they widen here.
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(info_.channels);
    if (narrow_.size() < count) narrow_.resize(count);
    got = sf_readf_short(file_, narrow_.data(), frames);
    const auto n = static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) *
                   static_cast<std::size_t>(info_.channels);
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::int32_t>(narrow_[i]) * 65536;
  } else if (floating_) {
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(info_.channels);
    if (wide_.size() < count) wide_.resize(count);
    got = sf_readf_float(file_, wide_.data(), frames);
    widen_floats(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)), samples);
  } else {
    got = sf_readf_int(file_, samples, frames);
  }
  if (read_failed()) return -1;
  if (sf_error(file_) != SF_ERR_NO_ERROR) {
    reason_ = std::string("damaged: ") + sf_strerror(file_);
    return -1;
  }
  note_range(samples, static_cast<std::size_t>(got) * static_cast<std::size_t>(info_.channels));
  read_ += got;
  return got;
}

void sound_reader::widen_floats(std::size_t frames, std::int32_t* samples) {
  // Full scale 1.0 becomes 2^31, clipped; libsndfile's own scaling of float
  // files to integers would first read the whole file for its peak. A NaN
  // is a dropout: its channel keeps its previous value. An infinity is
  // clipped as any sample beyond full scale.
  const auto channels = static_cast<std::size_t>(info_.channels);
  if (held_.size() != channels) held_.assign(channels, 0);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      const float x = wide_[f * channels + c];
      std::int32_t& out = samples[f * channels + c];
      if (std::isnan(x)) {
        ++record_.nan;
        out = held_[c];
        continue;
      }
      if (std::isinf(x)) ++record_.infinite;
      const float v = x * 2147483648.0f;
      // 2147483520 is 2^31 - 128, the largest float below 2^31: from there up
      // a sample is clipped, as 2^31 itself does not fit.
      out = v >= 2147483520.0f    ? INT32_MAX
            : v <= -2147483648.0f ? INT32_MIN
                                  : static_cast<std::int32_t>(v);
      held_[c] = out;
    }
  }
}

void sound_reader::note_range(const std::int32_t* samples, std::size_t count) {
  std::int32_t lo = record_.lowest;
  std::int32_t hi = record_.highest;
  for (std::size_t i = 0; i < count; ++i) {
    lo = std::min(lo, samples[i]);
    hi = std::max(hi, samples[i]);
  }
  record_.lowest = lo;
  record_.highest = hi;
}

bool sound_reader::read_failed() const {
  if (source_.read_error == 0) return false;
  reason_ = files::error_text(source_.read_error);
  return true;
}

bool sound_reader::complete() const {
  if (read_failed()) return false;
  if (unfinished_ && read_ == 0 && more_input()) {
    reason_ = unfinished_text("more bytes follow");
    return false;
  }
  if (promised_ >= 0 && read_ < promised_) {
    reason_ = "cut off: the header promises " +
              counted(static_cast<std::uint64_t>(promised_), "frame") + ", the stream holds " +
              std::to_string(read_);
    return false;
  }
  if (placeholder_ > 0 && more_input()) {
    reason_ = "more sound follows the " + std::to_string(placeholder_) +
              " bytes its header gives (a length its writer could not know); give it as a file";
    return false;
  }
  if (info_.frames < 0 || read_ >= info_.frames) return true;
  reason_ = "cut off: the header promises " +
            counted(static_cast<std::uint64_t>(info_.frames), "frame") + ", the file holds " +
            std::to_string(read_);
  return false;
}

void sound_reader::close() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  input_.close();
}

}  // namespace audio
