// Tape images and folder listings for the tests to build files from and
// compare files with.
#ifndef TESTING_TAPES_H_
#define TESTING_TAPES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tapeimage/new_header.h"

namespace tapetest {

// A new tape image: the encoded header, then `stream`.
std::string new_tape(const tapeimage::tape_header& header, const std::string& stream);

// An old tape image: the rate, then `stream`.
std::string old_tape(std::int32_t rate, const std::string& stream);

// A stream of `size` bytes that differ from their neighbours and from zero.
std::string patterned(std::size_t size);

// The names of the entries in `dir`, in the order the system lists them.
std::vector<std::string> listing(const std::filesystem::path& dir);

}  // namespace tapetest

#endif  // TESTING_TAPES_H_
