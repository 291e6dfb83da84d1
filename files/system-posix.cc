// The system calls of system.h on POSIX systems, and identify() of
// file_id.h. Reading and updating open without waiting (O_NONBLOCK); the
// whole-or-nothing writer's temporary file is removed by a signal handler
// when a signal ends the program (a file written in place is emptied), and
// rename puts it in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "files/input_file.h"
#include "files/system.h"
#include "files/whole_file.h"

namespace files {

// Reading and updating.

// off_t is 64 bits here: the build asks for large-file offsets.
static_assert(sizeof(off_t) >= 8, "file lengths need 64-bit offsets");

namespace {

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// What `st` tells, or EOVERFLOW for a length below 0.
int facts_of(const struct stat& st, sys::file_facts* facts) {
  if (st.st_size < 0) return EOVERFLOW;
  facts->regular = S_ISREG(st.st_mode);
  facts->size = static_cast<std::uint64_t>(st.st_size);
  facts->id = id_of(st);
  return 0;
}

}  // namespace

std::optional<file_id> identify(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::nullopt;
  return id_of(st);
}

namespace sys {

int look(const char* path, file_facts* facts) {
  struct stat st;
  return stat(path, &st) != 0 ? errno : facts_of(st, facts);
}

int look(int fd, file_facts* facts) {
  struct stat st;
  return fstat(fd, &st) != 0 ? errno : facts_of(st, facts);
}

// Without O_NONBLOCK, opening a named pipe for reading waits for a writer.
int open_for_reading(const char* path) {
  return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int open_for_update(const char* path) {
  return ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int make_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : 0;
}

std::int64_t read_some(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }

std::int64_t write_some(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

// The descriptor is gone after close, even when it reports EINTR.
int close_file(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

// Sound files.

std::int64_t fd_read(int fd, void* buffer, std::int64_t size) {
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, static_cast<std::size_t>(size));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t fd_seek(int fd, std::int64_t offset, int whence) {
  return lseek(fd, static_cast<off_t>(offset), whence);
}

bool seek_stream(std::FILE* stream, std::int64_t offset, int whence) {
  return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t stream_position(std::FILE* stream) { return ftello(stream); }

bool more_input() {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

}  // namespace sys

// Writing a file whole or not at all.

namespace {

// The temporary file that a signal handler removes: its path and whether
// it exists; or the descriptor of a file written in place, which it
// empties. Changed only with the signals below blocked.
char pending_path[4096];
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t pending_fd = -1;

// What the clean-up calls last, if anything (on_ending_signal).
void (*volatile ending_hook)() = nullptr;

// The signals whose default action ends the program, but for SIGKILL,
// which can't be caught, SIGXFSZ, which the writer ignores, and the faults
// of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS),
// after which the memory that names the file can't be trusted. The
// real-time signals are added where they are caught.
constexpr int kCleanupSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
    SIGUSR1,   SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Calls `f` with each signal that removes the pending file.
template <typename F>
void for_each_cleanup_signal(F f) {
  for (const int sig : kCleanupSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// Removes the pending temporary file (in place: empties the file), calls the
// ending hook, then ends the program by `sig` as if it had not been
// caught. Only async-signal-safe calls.
extern "C" void remove_and_die(int sig) {
  if (pending != 0) unlink(pending_path);
  if (pending_fd >= 0) (void)ftruncate(pending_fd, 0);
  if (void (*hook)() = ending_hook; hook != nullptr) hook();
  std::signal(sig, SIG_DFL);
  raise(sig);  // delivered when this handler returns
}

// Blocks the clean-up signals while alive, so that the pending path and
// the files it names change together.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for_each_cleanup_signal([&](int sig) { sigaddset(&set, sig); });
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void on_ending_signal(void (*hook)()) { ending_hook = hook; }

namespace sys {

const char path_separators[] = "/";

int final_target(const std::string& start, std::string* target) {
  std::string path = start;
  // At most 40 links, as Linux follows (MAXSYMLINKS): more is a loop (ELOOP).
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    const bool found = lstat(path.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return errno;
    if (!found || !S_ISLNK(st.st_mode)) {
      *target = path;
      return 0;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    // Longer than lstat said: the link grew since it was looked at.
    if (static_cast<std::size_t>(length) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    path = link.starts_with('/') || slash == std::string::npos ? link
                                                               : path.substr(0, slash + 1) + link;
  }
  return ELOOP;
}

int look_at(const std::string& target, existing_file* found) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  found->exists = true;
  found->regular = S_ISREG(st.st_mode);
  found->id = file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  found->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  found->owner = st.st_uid;
  found->group = st.st_gid;
  return 0;
}

int check_writable(const std::string& target) {
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
}

// Catches the signals that end a program with a clean-up chance, except
// those that were ignored when it started (as under nohup).
void watch_for_interrupts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for_each_cleanup_signal([](int sig) {
    struct sigaction old {};
    // Left alone: ignored (as under nohup) or handled by someone else.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = remove_and_die;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  });
}

std::uint64_t name_seed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 20);
}

int create_temp(const std::string& name, std::FILE** stream) {
  if (name.size() >= sizeof pending_path) return ENAMETOOLONG;
  signals_held held;
  // "x": created here or not at all; "e": not handed to child processes.
  *stream = std::fopen(name.c_str(), "wbxe");
  if (*stream == nullptr) return errno;
  std::memcpy(pending_path, name.c_str(), name.size() + 1);
  pending = 1;
  return 0;
}

bool open_in_place(const std::string& target, std::FILE** stream, std::string* why) {
  // Without waiting, so that a pipe put in its place can't block.
  const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = error_text(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = error_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && ftruncate(fd, 0) == 0) {
      signals_held held;
      *stream = fdopen(fd, "wb");
      if (*stream != nullptr) {
        pending_fd = fd;
        return true;
      }
    }
    *why = error_text(errno);
  }
  ::close(fd);
  return false;
}

// Only root may give a file away; the group alone may still be allowed.
int keep_attributes(std::FILE* stream, const existing_file& old) {
  const int fd = fileno(stream);
  const auto owner = static_cast<uid_t>(old.owner);
  const auto group = static_cast<gid_t>(old.group);
  if (fchown(fd, owner, group) != 0) (void)fchown(fd, static_cast<uid_t>(-1), group);
  return fchmod(fd, static_cast<mode_t>(old.mode)) != 0 ? errno : 0;
}

int close_written(std::FILE* stream, const std::string&, bool in_place) {
  if (!in_place) return std::fclose(stream) != 0 ? errno : 0;
  // Should the last flush fail, the file is emptied as by close_discarded.
  // Until the close is done a signal empties it too.
  signals_held held;
  pending_fd = -1;
  const int fd = dup(fileno(stream));
  const bool closed = std::fclose(stream) == 0;
  const int error = errno;
  if (!closed && fd >= 0) (void)ftruncate(fd, 0);
  if (fd >= 0) ::close(fd);
  return closed ? 0 : error;
}

void close_discarded(std::FILE* stream, const std::string&, bool in_place) {
  // In place, a cut-off file would pass for a shorter one: empty it once
  // the close has flushed what the stream still held.
  signals_held held;
  pending_fd = -1;
  const int fd = in_place ? dup(fileno(stream)) : -1;
  std::fclose(stream);
  if (fd >= 0) {
    (void)ftruncate(fd, 0);
    ::close(fd);
  }
}

int put_in_place(const std::string& temp, const std::string& target) {
  signals_held held;
  if (std::rename(temp.c_str(), target.c_str()) != 0) return errno;
  pending = 0;
  return 0;
}

void remove_temp(const std::string& temp) {
  signals_held held;
  unlink(temp.c_str());
  pending = 0;
}

int free_space(const std::string& folder, std::uint64_t* bytes) {
  struct statvfs st;
  if (statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return errno;
  const std::uint64_t blocks = st.f_bavail;
  const std::uint64_t size = st.f_frsize;
  *bytes = size != 0 && blocks > UINT64_MAX / size ? UINT64_MAX : blocks * size;
  return 0;
}

}  // namespace sys

}  // namespace files
