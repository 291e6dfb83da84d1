#include "cli/progress.h"

#include <algorithm>
#include <utility>

#include "cli/terminal.h"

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
  const int n = std::fprintf(out_, "\r%s: %s: %u%%", program_, name_.c_str(), percent);
  if (n > 0) width_ = std::max(width_, n - 1);
  std::fflush(out_);
}

void progress::clear() {
  if (width_ == 0) return;
  std::fprintf(out_, "\r%*s\r", width_, "");
  std::fflush(out_);
  width_ = 0;
}

std::FILE* progress_terminal(bool wanted) {
  return wanted && is_terminal(stderr) ? stderr : nullptr;
}

}  // namespace cli
