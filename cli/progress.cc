#include "cli/progress.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cli/terminal.h"
#include "files/whole_file.h"

namespace cli {

progress::progress(const char* program, std::string name, std::uint64_t total, std::FILE* terminal,
                   timing t)
    : program_(program),
      name_(std::move(name)),
      total_(total),
      out_(total > 0 ? terminal : nullptr),
      timing_(t),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void progress::update(std::uint64_t done) {
  if (out_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < timing_.after || (width_ > 0 && now - last_ < timing_.every)) return;
  last_ = now;
  const auto percent = static_cast<unsigned>(std::min(done, total_) * 100 / total_);
  char line[64];
  const int n = std::snprintf(line, sizeof line, ": %u%%", percent);
  const int width = static_cast<int>(std::strlen(program_) + 2 + name_.size()) + n;
  // A signal that ends the program part-way wipes the line too: it learns
  // the width before the line is drawn.
  if (out_ == stderr) files::note_progress_line(std::max(width_, width));
  if (std::fprintf(out_, "\r%s: %s%s", program_, name_.c_str(), line) > 0) {
    width_ = std::max(width_, width);
  }
  std::fflush(out_);
}

void progress::clear() {
  if (width_ == 0) return;
  if (out_ == stderr) files::note_progress_line(0);
  std::fprintf(out_, "\r%*s\r", width_, "");
  std::fflush(out_);
  width_ = 0;
}

std::FILE* progress_terminal(bool wanted) {
  return wanted && is_terminal(stderr) ? stderr : nullptr;
}

}  // namespace cli
