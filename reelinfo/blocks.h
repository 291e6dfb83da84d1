// reelinfo --blocks: reads a tape image's samples as pulses (runs of equal
// samples, in seconds at the tape's rate) and feeds them to the loaders of
// schemes/, listing per block its start, scheme, kind, length, name, how
// it loaded and the pulse lengths measured; optionally writes each block's
// bytes to a file of its own.
#ifndef REELINFO_BLOCKS_H_
#define REELINFO_BLOCKS_H_

#include <cstdio>

namespace reelinfo {

// Runs `reelinfo` with options (argv[1] begins with '-'); returns the exit
// status.
int run_blocks(int argc, char** argv, std::FILE* out);

}  // namespace reelinfo

#endif  // REELINFO_BLOCKS_H_
