/*
 * Runs samples through one signal_path in pieces, as a reading program would, then finishes the
 * path so the samples it still holds are decided; reports the tape's length and, where asked, its
 * figures.
 */
#include "decode/pieces_testutil.h"

#include <algorithm>

namespace decode {

std::vector<unsigned char> decode_in_pieces(const settings& s,
                                            const std::vector<std::int32_t>& samples,
                                            std::size_t piece, std::uint64_t* tape_samples,
                                            statistics* figures) {
  signal_path path(s);
  std::vector<unsigned char> out;
  // Pieces count frames, the span counts samples: 4096 frames of stereo is 8192 samples, and the
  // last piece takes what is left.
  const std::size_t step = piece * static_cast<std::size_t>(s.channels);
  for (std::size_t i = 0; i < samples.size(); i += step) {
    path.push({samples.data() + i, std::min(step, samples.size() - i)}, &out);
  }
  path.finish(&out);
  *tape_samples = path.tape_samples();
  if (figures != nullptr) *figures = path.figures();
  return out;
}

}  // namespace decode
