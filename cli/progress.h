// How far a long run is, on a terminal: one line on standard error, the
// share done when the work's size is known (a file), else the bytes read
// so far (a pipe), in cli::format_size's units:
//
//   \rPROGRAM: NAME: N%
//   \rPROGRAM: NAME: 12.3 MiB read
//
// drawn over itself once the work has taken a second, at most four times a
// second, padded with spaces to the widest line drawn so far, and wiped
// (spaces, back to its start) at the end, or by wipe_progress_line when a
// signal ends the program.
#ifndef CLI_PROGRESS_H_
#define CLI_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cli {

class progress {
 public:
  // When the line first shows, and how often it changes.
  struct timing {
    std::chrono::steady_clock::duration after = std::chrono::seconds(1);
    std::chrono::steady_clock::duration every = std::chrono::milliseconds(250);
  };

  // Shows the progress of `total` units of work on `terminal`, or with
  // `total` unknown (nullopt) the bytes read; nothing if `terminal` is null
  // (not a terminal, or --quiet) or `total` is 0.
  progress(const char* program, std::string name, std::optional<std::uint64_t> total,
           std::FILE* terminal, timing t);
  progress(const char* program, std::string name, std::optional<std::uint64_t> total,
           std::FILE* terminal)
      : progress(program, std::move(name), total, terminal, timing{}) {}
  ~progress() { clear(); }
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;

  // Notes that `done` of the total is done, or without a total that `done`
  // bytes were read.
  void update(std::uint64_t done);

  // Wipes the line, if anything was shown.
  void clear();

 private:
  const char* program_;
  std::string name_;
  std::optional<std::uint64_t> total_;
  std::FILE* out_;
  timing timing_;
  std::chrono::steady_clock::time_point start_, last_;
  int width_ = 0;  // of the longest line shown
};

// Standard error if it is a terminal and `wanted`, else null: where a
// progress line may be drawn.
std::FILE* progress_terminal(bool wanted);

// Wipes a progress line that stands on standard error, if one does: for a
// program's clean-up when a signal ends it (files::on_ending_signal).
// Async-signal-safe.
void wipe_progress_line();

}  // namespace cli

#endif  // CLI_PROGRESS_H_
