// What was wrong with an option that getopt_long refused, in words: an
// unknown option, a prefix of several long options, or a value given to a
// long option that takes none.
#ifndef CLI_BAD_OPTION_H_
#define CLI_BAD_OPTION_H_

#include <getopt.h>

#include <string>

namespace cli {

// The message for the option `arg` (argv[optind - 1] after getopt_long
// returned '?'), `short_option` being getopt's optopt, against the long
// options `longs` (ended by an entry without a name):
//
//   unknown option '--bogus'
//   option '--b' is ambiguous (--bits, --bit-order)
//   option '--quiet' takes no value
//   unknown option '-x'
std::string bad_option(const ::option* longs, const char* arg, int short_option);

// The message when getopt_long returned ':' for `arg`: "option '-r' needs a
// value", or bad_option's for "--quiet=1" (as MinGW's getopt_long reports a
// value given to an option that takes none).
std::string missing_value(const ::option* longs, const char* arg, int short_option);

}  // namespace cli

#endif  // CLI_BAD_OPTION_H_
