// reelplay: plays a tape image into a sound file.
#include "cli/finish.h"
#include "reelplay/reelplay.h"

int main(int argc, char** argv) { return cli::finish("reelplay", reelplay::run(argc, argv)); }
