// The converter: reads every INPUT through the one tape reader (our
// layouts, CSW, TZX, PZX), joins them in order at one rate, cuts the part
// asked for and writes OUTPUT whole or not at all, in the format asked for.
#ifndef REELCONV_REELCONV_H_
#define REELCONV_REELCONV_H_

namespace reelconv {

// Runs the program on its command line; returns the exit status.
int run(int argc, char** argv);

}  // namespace reelconv

#endif  // REELCONV_REELCONV_H_
