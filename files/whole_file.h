// Writing a file whole or not at all.
//
// The bytes go into a new temporary file, created exclusively in the folder
// of the file they are for (".NAME.XXXXXX", NAME that file's name), and
// take that file's place by a rename only once the last of them was written
// and the close succeeded. Until then the file of that name, if any, stays
// as it was; a failure, a destructor or any signal whose default action ends
// the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, ...; not
// SIGKILL, nor the faults of a crash) removes the temporary file first (the
// signal then ends the program as it would have).
//
//   new file               mode 0666 less the umask, as a plain create
//   existing regular file  keeps its permission bits, and its owner and
//                          group where the system allows
//   symbolic link(s)       every link stays; the final target is replaced
//   folder, pipe, device   refused, never opened (a pipe can't block)
//   read-only file         refused
//   folder refuses a new   refused ("the folder does not allow a new
//   file, file writable    file; write elsewhere"), the file left as it
//                          was; or, where allow_in_place was called, the
//                          file is truncated and written in place: a
//                          failure or a signal then leaves it empty, never
//                          cut off
//
// The temporary name is cut to fit 255 bytes, so that any legal name can be
// written.
//
// A rename gives the file a new identity: other hard links to the old file
// keep the old bytes. One writer per program may hold a temporary file at
// a time.
#ifndef FILES_WHOLE_FILE_H_
#define FILES_WHOLE_FILE_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "files/file_id.h"

namespace files {

// A file being written whole or not at all.
class whole_file {
 public:
  whole_file() = default;
  ~whole_file();  // discards what was not committed
  whole_file(const whole_file&) = delete;
  whole_file& operator=(const whole_file&) = delete;

  // Lets create write the existing file in place when its folder refuses a
  // new one (see above); call before create.
  void allow_in_place() { in_place_allowed_ = true; }

  // Gets ready to write `path`: follows its links, checks what is there and
  // creates the temporary file (or opens the file in place). Refuses the
  // file identified as `not_over` (the input being read, for instance).
  // False, with reason(), if `path` can't be written.
  // Also sets SIGXFSZ to be ignored for the whole process, for good (see
  // ignore_file_size_signal): a write past the file-size limit then fails
  // as a write.
  bool create(const std::string& path, const std::optional<file_id>& not_over = std::nullopt);

  // Where to write the bytes, after create succeeded.
  std::FILE* stream() const { return stream_; }

  // Flushes, checks and closes the stream, then puts the file in place.
  // False, with reason(), if any step failed; nothing is left behind then.
  bool commit();

  // Closes the stream and removes the temporary file (in place: leaves the
  // file empty). Does nothing once committed; safe to call twice.
  void discard();

  // The file that a link chain ends at: the one that is replaced.
  const std::string& target() const { return target_; }
  // The identity of the file that was there when create ran, if any.
  const std::optional<file_id>& replaced() const { return replaced_; }
  // True when the folder refused a new file and the file is written in place.
  bool in_place() const { return in_place_; }
  // Why the last step failed, as the system says it.
  const std::string& reason() const { return reason_; }

 private:
  // Records the system's text for `error`, discards, and returns false.
  bool fail(int error);
  // Records `text`, discards, and returns false.
  bool fail(const std::string& text);

  std::FILE* stream_ = nullptr;
  std::string target_;
  std::string temp_;
  std::optional<file_id> replaced_;
  bool in_place_ = false;
  bool in_place_allowed_ = false;
  std::string reason_;
};

// The bytes free on the disk that `path` would be written to (its folder,
// links followed), as a user without privileges may use them (POSIX's
// f_bavail: the blocks reserved for root are not counted, for root either;
// Windows: what the caller's quota allows); nothing if the system won't
// tell.
std::optional<std::uint64_t> free_space(const std::string& path);

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, an
// ordinary write error, instead of ending the program by SIGXFSZ. The
// change is process-wide and stays; create() and overwrite_start() make it
// themselves. Does nothing on Windows, which has no such signal.
void ignore_file_size_signal();

// Has the clean-up when a signal ends the program (or Windows's Ctrl-C)
// call `hook` after it removed the temporary file, before the program
// ends: for the console to tidy its line. The hook runs in the signal
// handler (on Windows, the console's handler thread): async-signal-safe
// calls only. nullptr: none.
void on_ending_signal(void (*hook)());

}  // namespace files

#endif  // FILES_WHOLE_FILE_H_
