// reelview: draws a tape image or a recording as a picture or a page.
#include "cli/finish.h"
#include "reelview/reelview.h"

int main(int argc, char** argv) { return cli::finish("reelview", reelview::run(argc, argv)); }
