// The whole-or-nothing writer on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tapeimage/probe.h"
#include "tapeimage/whole_file.h"

namespace tapeimage {

namespace {

// The temporary file that a signal handler removes: its path and whether
// it exists. Changed only with the signals below blocked.
char pending_path[4096];
volatile std::sig_atomic_t pending = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the pending temporary file, then ends the program by `sig` as
// if it had not been caught. Only async-signal-safe calls.
extern "C" void remove_and_die(int sig) {
  if (pending != 0) unlink(pending_path);
  std::signal(sig, SIG_DFL);
  raise(sig);  // delivered when this handler returns
}

// Catches the signals that end a program with a clean-up chance, except
// those that were ignored when it started (as under nohup).
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int sig : kCleanupSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_die;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Blocks the clean-up signals while alive, so that the pending path and
// the files it names change together.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

// The folder part of `path` with its slash ("" for a bare name).
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows `path` through symbolic links to the name that is not one (which
// may not exist). False, with errno, on a loop or a failed look.
bool final_target(std::string path, std::string* target) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    const bool found = lstat(path.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return false;
    if (!found || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= link.size()) {
      errno = ENAMETOOLONG;  // the link grew since it was looked at
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    path = link.starts_with('/') ? link : folder_of(path) + link;
  }
  errno = ELOOP;
  return false;
}

// A name for the temporary file beside `target`, different on every call.
std::string temp_name(const std::string& target) {
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 20) ^
                           (static_cast<unsigned long long>(++counter) * 0x9e3779b97f4a7c15ull);
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[mix % 36];
    mix /= 36;
  }
  const auto slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder_of(target) + "." + base + "." + suffix;
}

// Opens the regular file `path` for writing without waiting (a pipe put in
// its place can't block) and empties it; -1, with *why, on failure.
int open_in_place(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = error_text(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = error_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && ftruncate(fd, 0) == 0) {
      return fd;
    }
    *why = error_text(errno);
  }
  ::close(fd);
  return -1;
}

}  // namespace

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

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
  if (path.empty()) return fail(ENOENT);
  if (!final_target(path, &target_)) return fail(errno);

  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists) {
    // Looked at, never opened: opening a named pipe for writing can wait.
    if (!S_ISREG(existing.st_mode)) return fail("not a regular file");
    replaced_ = file_id{static_cast<std::uint64_t>(existing.st_dev),
                        static_cast<std::uint64_t>(existing.st_ino)};
    if (not_over && *replaced_ == *not_over) return fail("the same file as the input");
    // Truncating it in place would have failed: refuse as that did.
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
  }

  install_handlers();
  int create_error = EEXIST;
  for (int attempt = 0; attempt < 100 && create_error == EEXIST; ++attempt) {
    const std::string name = temp_name(target_);
    if (name.size() >= sizeof pending_path) return fail(ENAMETOOLONG);
    signals_held held;
    // "x": created here or not at all; "e": not handed to child processes.
    stream_ = std::fopen(name.c_str(), "wbxe");
    if (stream_ != nullptr) {
      temp_ = name;
      std::memcpy(pending_path, name.c_str(), name.size() + 1);
      pending = 1;
      break;
    }
    create_error = errno;
  }
  if (stream_ == nullptr) {
    // The folder refuses new files, but the file itself may be written.
    if (exists && (create_error == EACCES || create_error == EPERM)) {
      std::string why;
      const int fd = open_in_place(target_, &why);
      if (fd < 0) return fail(why);
      stream_ = fdopen(fd, "wb");
      if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        return fail(error);
      }
      in_place_ = true;
      return true;
    }
    return fail(create_error);
  }

  if (exists) {
    // What truncating the file in place kept: owner, group, permission bits.
    // Only root may give a file away; the group alone may still be allowed.
    const int fd = fileno(stream_);
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      (void)fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    if (fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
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
  if (in_place_) {
    // Should the last flush fail, the file is emptied as by discard.
    const int fd = dup(fileno(stream));
    const bool closed = std::fclose(stream) == 0;
    const int error = errno;
    if (!closed && fd >= 0) (void)ftruncate(fd, 0);
    if (fd >= 0) ::close(fd);
    return closed || fail(error);
  }
  if (std::fclose(stream) != 0) return fail(errno);
  signals_held held;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  pending = 0;
  temp_.clear();
  return true;
}

void whole_file::discard() {
  if (stream_ != nullptr) {
    // In place, a cut-off file would pass for a shorter one: empty it once
    // the close has flushed what the stream still held.
    const int fd = in_place_ ? dup(fileno(stream_)) : -1;
    std::fclose(stream_);
    stream_ = nullptr;
    if (fd >= 0) {
      (void)ftruncate(fd, 0);
      ::close(fd);
    }
  }
  if (!temp_.empty()) {
    signals_held held;
    unlink(temp_.c_str());
    pending = 0;
    temp_.clear();
  }
}

}  // namespace tapeimage
