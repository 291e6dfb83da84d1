// reelinfo: reports what tape images hold without changing them.
#include <cstdio>
#include <span>

#include "reelinfo/reelinfo.h"

int main(int argc, char** argv) {
  const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
  const int status = reelinfo::run(std::span<char* const>(argv + (argc > 0 ? 1 : 0), count), stdout);
  // The reports are the program's only output: if they could not be shown,
  // the run did not succeed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("reelinfo: can't write standard output\n", stderr);
    return reelinfo::exit_failure;
  }
  return status;
}
