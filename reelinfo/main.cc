// reelinfo: reports what tape images hold without changing them.
#include <cstdio>
#include <span>
#include <string_view>

#include "cli/finish.h"
#include "reelinfo/blocks.h"
#include "reelinfo/reelinfo.h"

int main(int argc, char** argv) {
  // Options when the first word is a long option (not "--") or -b; else
  // every word is a file, as always.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if ((first.starts_with("--") && first.size() > 2) || first.starts_with("-b")) {
    return cli::finish("reelinfo", reelinfo::run_blocks(argc, argv, stdout));
  }
  const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
  const std::span<char* const> paths(argv + (argc > 0 ? 1 : 0), count);
  return cli::finish("reelinfo", reelinfo::run(paths, stdout));
}
