// reelconv: converts tapes between our layouts, CSW, TZX and PZX.
#include "cli/finish.h"
#include "reelconv/reelconv.h"

int main(int argc, char** argv) { return cli::finish("reelconv", reelconv::run(argc, argv)); }
