// The exit statuses of every program in this project.
#ifndef CLI_EXIT_STATUS_H_
#define CLI_EXIT_STATUS_H_

namespace cli {

enum exit_status : int {
  exit_ok = 0,       // the program did all it was asked to
  exit_failure = 1,  // something could not be read, checked or written
  exit_usage = 2,    // the command line was wrong
};

}  // namespace cli

#endif  // CLI_EXIT_STATUS_H_
