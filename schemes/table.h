// The schemes' entries, one defined in each scheme's file; scheme.cc lists
// them in the table that all() gives.
#ifndef SCHEMES_TABLE_H_
#define SCHEMES_TABLE_H_

#include "schemes/scheme.h"

namespace schemes::detail {

extern const scheme rom_scheme;
extern const scheme fsk1200_scheme;
extern const scheme fsk2400_scheme;
extern const scheme kcs300_scheme;
extern const scheme crc1200_scheme;
extern const scheme bell202_scheme;
extern const scheme three_pulse_scheme;
extern const scheme bursts_scheme;
extern const scheme fsk600_scheme;
extern const scheme leader770_scheme;

}  // namespace schemes::detail

#endif  // SCHEMES_TABLE_H_
