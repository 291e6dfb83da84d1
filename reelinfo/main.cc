// reelinfo: reports what tape images hold without changing them.
#include <cstdio>
#include <span>

#include "cli/finish.h"
#include "reelinfo/reelinfo.h"

int main(int argc, char** argv) {
  const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
  const std::span<char* const> paths(argv + (argc > 0 ? 1 : 0), count);
  return cli::finish("reelinfo", reelinfo::run(paths, stdout));
}
