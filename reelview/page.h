// The page: one self-contained HTML file (no network, no other file) with
// the picture inline, the input's facts under it and a script that zooms
// into the stretch dragged over the pulse map (a double click goes back)
// and shows the time and pulse length under the pointer.
#ifndef REELVIEW_PAGE_H_
#define REELVIEW_PAGE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reelview/draw.h"

namespace reelview {

// A line of facts: what, and its value.
using fact = std::pair<std::string, std::string>;

// The page around `svg` (the picture without its XML declaration), whose
// pulse map is `frame`, spanning from_us to to_us at `rate` samples a second.
std::string page_html(const std::string& title, const std::string& svg,
                      const std::vector<fact>& facts, const map_frame& frame, std::int64_t from_us,
                      std::int64_t to_us, std::int64_t rate);

}  // namespace reelview

#endif  // REELVIEW_PAGE_H_
