// reelinfo: reports what tape images hold without changing them.
#include <cstdio>
#include <span>

#include "cli/finish.h"
#include "reelinfo/blocks.h"
#include "reelinfo/reelinfo.h"

int main(int argc, char** argv) {
  // Options (--blocks and the rest) when the first word is one; else files.
  if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0') {
    return cli::finish("reelinfo", reelinfo::run_blocks(argc, argv, stdout));
  }
  const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
  const std::span<char* const> paths(argv + (argc > 0 ? 1 : 0), count);
  return cli::finish("reelinfo", reelinfo::run(paths, stdout));
}
