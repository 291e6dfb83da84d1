// reelback: turns a new tape image into an old one in place.
#include <cstdio>

#include "reelback/reelback.h"

int main(int argc, char** argv) {
  const int status = reelback::run(argc > 1 ? argv[1] : nullptr, stdout);
  // The report is the program's only output: if it could not be shown,
  // say so and fail, whatever happened to the file.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("reelback: can't write standard output\n", stderr);
    return reelback::exit_failure;
  }
  return status;
}
