// blankreel: makes a silent old tape image of a given rate and length.
#include <cstdio>

#include "blankreel/blankreel.h"

int main() {
  const int status = blankreel::run(stdin, stdout);
  // The dialogue is the program's only output: if it could not be shown,
  // the run did not succeed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("blankreel: can't write standard output\n", stderr);
    return blankreel::exit_failure;
  }
  return status;
}
