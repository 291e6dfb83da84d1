// Real machines' schemes on worn cassettes, judged by their loaders: the
// blocks the tests record, the pulses of a decoded tape, and which blocks
// load. The tape's levels are one a tape sample, 0 or 1.
#ifndef DECODE_SCHEME_DECK_TESTUTIL_H_
#define DECODE_SCHEME_DECK_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "decode/wear_testutil.h"
#include "schemes/scheme.h"

namespace decode::scheme_deck {

// Whether the scheme's pulses are squares (pulse schemes) or tones (sines).
wear::shape shape_of(const schemes::scheme& s);

// A header (17 bytes, no name) and a data block of `bytes` random
// bytes from `seed`.
std::vector<schemes::block> blocks(std::uint32_t seed, int bytes);

// The scheme's pulses as the wear model takes them.
std::vector<wear::pulse> wear_pulses(const std::vector<schemes::pulse>& pulses);

// The pulses of a tape: each run of one level, its length in seconds at `rate`.
std::vector<schemes::pulse> pulses_of_levels(const std::vector<std::uint8_t>& levels,
                                             std::int64_t rate);

// The tape's levels in a packed stream of `count` samples, first sample in
// the most significant bit.
std::vector<std::uint8_t> unpack(const std::vector<unsigned char>& stream, std::uint64_t count);

// For each block of `want`, whether the loader of `s` loads it from
// `pulses`: a block found with outcome ok, the same kind and bytes.
std::vector<bool> loaded(const schemes::scheme& s, const std::vector<schemes::pulse>& pulses,
                         const std::vector<schemes::block>& want);

// How many are set.
int count(const std::vector<bool>& which);

}  // namespace decode::scheme_deck

#endif  // DECODE_SCHEME_DECK_TESTUTIL_H_
