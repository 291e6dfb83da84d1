// For the tests: a recording's samples (interleaved 32-bit integers, as
// libsndfile's sf_readf_int gives them) run through a signal path in
// pieces, as a program reads them; out comes the tape's stream, eight
// samples a byte (decode/signal_path.h).
#ifndef DECODE_PIECES_TESTUTIL_H_
#define DECODE_PIECES_TESTUTIL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/signal_path.h"

namespace decode {

// The tape's stream a signal_path with `s` makes of `samples`, pushed in
// pieces of `piece` frames (s.channels samples each) and finished; the
// tape's length in samples in *tape_samples, and the path's figures in
// *figures where it is not null.
std::vector<unsigned char> decode_in_pieces(const settings& s,
                                            const std::vector<std::int32_t>& samples,
                                            std::size_t piece, std::uint64_t* tape_samples,
                                            statistics* figures = nullptr);

}  // namespace decode

#endif  // DECODE_PIECES_TESTUTIL_H_
