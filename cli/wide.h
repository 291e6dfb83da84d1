// Exact wide arithmetic: products of a sample count and a rate (or of
// microseconds and a rate) overflow 64 bits long before either factor does,
// so they are taken in 128 bits, then divided back. GCC and Clang give
// __int128 on every 64-bit target this builds for.
#ifndef CLI_WIDE_H_
#define CLI_WIDE_H_

namespace cli {

// An unsigned integer of 128 bits.
__extension__ typedef unsigned __int128 wide_unsigned;
// A signed integer of 128 bits.
__extension__ typedef __int128 wide_signed;

}  // namespace cli

#endif  // CLI_WIDE_H_
