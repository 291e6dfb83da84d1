#include "files/whole_file.h"

#include <cerrno>
#include <cstdint>

#include "files/input_file.h"
#include "files/system.h"

namespace files {

namespace {

// The folder part of `path` with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of(sys::path_separators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The longest name of a file that the systems we run on allow.
constexpr std::size_t kNameMax = 255;

// A name for the temporary file beside `target`, ".NAME.XXXXXX", different
// on every call; NAME is cut short where the whole would pass kNameMax.
std::string temp_name(const std::string& target) {
  static unsigned counter = 0;
  // 2^64 divided by the golden ratio: consecutive counts land far apart.
  std::uint64_t mix = sys::name_seed() ^ (std::uint64_t{++counter} * 0x9e3779b97f4a7c15ull);
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[mix % 36];
    mix /= 36;
  }
  const std::string folder = folder_of(target);
  const std::string name = target.substr(folder.size());
  return folder + "." + name.substr(0, kNameMax - 2 - suffix.size()) + "." + suffix;
}

}  // namespace

whole_file::~whole_file() { discard(); }

bool whole_file::fail(int error) { return fail(error_text(error)); }

bool whole_file::fail(const std::string& text) {
  reason_ = text;
  discard();
  return false;
}

bool whole_file::create(const std::string& path, const std::optional<file_id>& not_over) {
  discard();
  in_place_ = false;
  replaced_.reset();
  ignore_file_size_signal();
  target_ = path;
  if (path.empty()) return fail(ENOENT);
  {
    // What the name leads to, links followed by the system: a pipe or a
    // device behind a name such as /dev/stdin is refused for what it is.
    sys::existing_file seen;
    if (sys::look_at(path, &seen) == 0 && seen.exists && !seen.regular) {
      return fail("not a regular file");
    }
  }
  if (const int error = sys::final_target(path, &target_)) return fail(error);

  sys::existing_file existing;
  if (const int error = sys::look_at(target_, &existing)) return fail(error);
  if (existing.exists) {
    // Looked at, never opened: opening a named pipe for writing can wait.
    if (!existing.regular) return fail("not a regular file");
    replaced_ = existing.id;
    if (not_over && replaced_ && *replaced_ == *not_over) return fail("the same file as the input");
    // Truncating it in place would have failed: refuse as that did.
    if (const int error = sys::check_writable(target_)) return fail(error);
  }

  sys::watch_for_interrupts();
  int create_error = EEXIST;
  for (int attempt = 0; attempt < 100 && create_error == EEXIST; ++attempt) {
    const std::string name = temp_name(target_);
    create_error = sys::create_temp(name, &stream_);
    if (create_error == 0) temp_ = name;
  }
  if (create_error != 0) {
    // The folder refuses new files, but the file itself may be written.
    if (existing.exists && (create_error == EACCES || create_error == EPERM)) {
      if (!in_place_allowed_) return fail("the folder does not allow a new file; write elsewhere");
      std::string why;
      if (!sys::open_in_place(target_, &stream_, &why)) return fail(why);
      in_place_ = true;
      return true;
    }
    return fail(create_error);
  }
  if (existing.exists) {
    if (const int error = sys::keep_attributes(stream_, existing)) return fail(error);
  }
  return true;
}

bool whole_file::commit() {
  if (stream_ == nullptr) return fail(EBADF);
  errno = 0;
  // ferror catches a write that failed before, even if this flush works.
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) return fail(errno != 0 ? errno : EIO);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (const int error = sys::close_written(stream, target_, in_place_)) return fail(error);
  if (in_place_) return true;
  if (const int error = sys::put_in_place(temp_, target_)) return fail(error);
  temp_.clear();
  return true;
}

void whole_file::discard() {
  if (stream_ != nullptr) {
    sys::close_discarded(stream_, target_, in_place_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    sys::remove_temp(temp_);
    temp_.clear();
  }
}

std::optional<std::uint64_t> free_space(const std::string& path) {
  std::string target;
  if (sys::final_target(path, &target) != 0) return std::nullopt;
  std::uint64_t bytes = 0;
  if (sys::free_space(folder_of(target), &bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace files
