// Helpers for tests that make one stdio call of a built program fail (see
// faultinject.cc for what each kind of fault does), or that let its files
// grow only so far.
#ifndef TESTING_FAULT_H_
#define TESTING_FAULT_H_

#include <cstddef>
#include <functional>
#include <string>

#include "testing/support.h"

namespace tapetest {

// The call to fail in the program.
struct fault {
  std::string call;      // fopen, fread, fwrite, fclose, open, read, write, close, ...
  int nth = 1;           // which call of it, counting from 1, files only
  int error = 0;         // the errno it fails with
  std::size_t pass = 0;  // for fread, fwrite, read and write: bytes moved before failing
};

// Why faults can't be injected into the built programs, or "" if they can.
// In a build that promises fault injection (TAPE_REQUIRE_FAULT_INJECTION)
// a reason is also a failure of the calling test, so that its skip can't
// pass for a success.
std::string fault_injection_unavailable();

// A run_options::in_child that makes `f` strike in the program it starts.
std::function<void()> inject(const fault& f);

// The same for a program that run_unprivileged starts: the injector is
// loaded from a copy in `dir`, where the unprivileged user can reach it.
std::function<void()> inject_reachable(const fault& f, const scratch_dir& dir);

// In tapetest_limit, for the tests labelled file_size_limit only (the limit
// also cuts short the counters of a coverage build):

// Why a file-size limit can't be set here, or "" if it can.
std::string file_size_limit_unavailable();

// A run_options::in_child that lets the program's files grow to `bytes` at
// most, as a full disk would, even for root. SIGXFSZ keeps its default
// action (but under valgrind, which writes files of its own): the program
// must ignore it to see a write error. POSIX only.
std::function<void()> limit_file_size(unsigned long bytes);

}  // namespace tapetest

#endif  // TESTING_FAULT_H_
