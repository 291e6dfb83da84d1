#include "cli/progress.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "cli/size.h"
#include "cli/terminal.h"

namespace cli {

namespace {

// The width of the progress line on standard error, 0 if none: read by a
// signal handler (or Windows's console handler thread).
std::atomic<int> error_line_width{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

}  // namespace

progress::progress(const char* program, std::string name, std::optional<std::uint64_t> total,
                   std::FILE* terminal, timing t)
    : program_(program),
      name_(std::move(name)),
      total_(total),
      out_(total != 0 ? terminal : nullptr),
      timing_(t),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void progress::update(std::uint64_t done) {
  if (out_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < timing_.after || (width_ > 0 && now - last_ < timing_.every)) return;
  last_ = now;
  std::string line = std::string(program_) + ": " + name_ + ": ";
  if (total_) {
    line += std::to_string(std::min(done, *total_) * 100 / *total_) + "%";
  } else {
    line += format_size(done) + " read";
  }
  const int width = static_cast<int>(line.size());
  // A signal that ends the program part-way wipes the line too: it learns
  // the width before the line is drawn.
  if (out_ == stderr) error_line_width = std::max(width_, width);
  // Spaces cover what is left of a wider line drawn before.
  if (std::fprintf(out_, "\r%-*s", width_, line.c_str()) > 0) width_ = std::max(width_, width);
  std::fflush(out_);
}

void progress::clear() {
  if (width_ == 0) return;
  if (out_ == stderr) error_line_width = 0;
  std::fprintf(out_, "\r%*s\r", width_, "");
  std::fflush(out_);
  width_ = 0;
}

void wipe_progress_line() {
  if (const int width = error_line_width.exchange(0); width > 0) blank_error_line(width);
}

std::FILE* progress_terminal(bool wanted) {
  return wanted && is_terminal(stderr) ? stderr : nullptr;
}

}  // namespace cli
