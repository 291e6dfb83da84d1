// reelback: turns a new tape image into an old one in place.
#include <cstdio>

#include "cli/finish.h"
#include "reelback/reelback.h"

int main(int argc, char** argv) {
  return cli::finish("reelback", reelback::run(argc > 1 ? argv[1] : nullptr, stdout));
}
