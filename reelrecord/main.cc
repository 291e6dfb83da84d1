// reelrecord: records a cassette's sound onto a tape image.
#include "cli/finish.h"
#include "reelrecord/reelrecord.h"

int main(int argc, char** argv) { return cli::finish("reelrecord", reelrecord::run(argc, argv)); }
