// The viewer: draws a tape image (either layout) or a recording (any sound
// file reelrecord reads) as a picture (SVG) or a page (HTML).
//
//   reelview [OPTION]... INPUT [OUTPUT]
//
// OUTPUT's extension, .svg or .html, chooses what is written; by default
// INPUT's name with its extension replaced by .svg. A recording goes
// through the same signal path as in reelrecord, with the same options.
#ifndef REELVIEW_REELVIEW_H_
#define REELVIEW_REELVIEW_H_

namespace reelview {

// Runs the program with its command line; returns the exit status.
int run(int argc, char** argv);

}  // namespace reelview

#endif  // REELVIEW_REELVIEW_H_
