// What a run of reelview has learned and gathered so far, step by step, and
// the steps of the tape view (tape_view.cc), the sound view (sound_view.cc)
// and the output (output.cc). Each step returns go_on to let the run go on,
// any other value being the exit status.
//
// The stretch drawn is [first, end) in samples of the tape (a recording's
// tape as the signal path makes it), from_us to to_us in microseconds; with
// no --to it ends at the input's exact end.
#ifndef REELVIEW_VIEW_RUN_H_
#define REELVIEW_VIEW_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_reader.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "reelview/draw.h"
#include "reelview/options.h"
#include "reelview/page.h"
#include "reelview/pulses.h"
#include "reelview/trace.h"
#include "tapefile/info.h"
#include "tapeimage/tape_stream.h"

namespace reelview {

// The name in messages.
inline constexpr const char* program_name = "reelview";
// What a step returns to let the run go on.
inline constexpr int go_on = -1;

// The run's state, filled in step by step.
struct view_run {
  options o;
  bool sound = false;                            // a recording, else a tape image
  files::input_file tape;                        // a tape image
  tapeimage::tape_facts facts;                   // its header's
  bool pulse_file = false;                       // a CSW, TZX or PZX, not our layout
  tapefile::file_info info;                      // what a pulse file holds
  audio::sound_reader reader;                    // a recording
  std::uint64_t frames = 0;                      // its frames
  std::uint64_t frame_first = 0, frame_end = 0;  // the stretch in them
  std::int64_t rate = 0;                         // tape samples a second
  std::uint64_t samples = 0;                     // the tape's samples
  std::int64_t from_us = 0, to_us = 0;           // the stretch drawn
  std::uint64_t first = 0, end = 0;              // the same in tape samples
  files::whole_file out;                         // the picture or the page
  std::optional<pulse_stats> stats;
  std::optional<trace> zoom;     // the stretch's signal, for --from or --to
  view_input view;               // what the picture shows
  std::vector<fact> page_facts;  // the page's facts
  std::string said;              // the summary line, without its line end
};

// The stretch of an input of `count` samples at `rate` Hz that the
// options ask for, in microseconds into *from_us and *to_us and in samples
// into *first and *end; false with a reason when --from lies at or past the
// end.
bool find_stretch(const options& o, std::uint64_t count, std::int64_t rate, std::int64_t* from_us,
                  std::int64_t* to_us, std::uint64_t* first, std::uint64_t* end, std::string* why);

// How long `samples` play at `rate` Hz (at most 2^31 - 1), as m:ss.mmm.
std::string length_of(std::uint64_t samples, std::int64_t rate);

// Says what the command line got wrong: exit status 2.
int usage_error(const std::string& message);

// The tape view: checks the header and the stretch; reads the stream.
int check_tape(view_run* r);
int read_tape(view_run* r);

// The sound view: opens the recording and checks it and the stretch;
// decodes it.
int check_sound(view_run* r);
int read_sound(view_run* r);

// The blocks the loaders found, when they found any: counted in the
// summary line, the page's facts and the line on standard output.
void note_blocks(view_run* r);

// The output: made ready (a temporary file beside it) before the input is
// read; then written whole and put in place.
int create_output(view_run* r);
int write_output(view_run* r);

}  // namespace reelview

#endif  // REELVIEW_VIEW_RUN_H_
