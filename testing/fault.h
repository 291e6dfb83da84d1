// Helpers for tests that make one stdio call of a built program fail (see
// faultinject.cc for what each kind of fault does).
#ifndef TESTING_FAULT_H_
#define TESTING_FAULT_H_

#include <cstddef>
#include <functional>
#include <string>

namespace tapetest {

// The call to fail in the program.
struct fault {
  std::string call;      // fopen, fread, fwrite, fclose, open, read, write, close, ...
  int nth = 1;           // which call of it, counting from 1, files only
  int error = 0;         // the errno it fails with
  std::size_t pass = 0;  // for fread, fwrite, read and write: bytes moved before failing
};

// Why faults can't be injected into the built programs, or "" if they can.
std::string fault_injection_unavailable();

// A run_options::in_child that makes `f` strike in the program it starts.
std::function<void()> inject(const fault& f);

// A run_options::in_child that lets the program's files grow to `bytes` at
// most, as a full disk would, even for root. SIGXFSZ keeps its default
// action: the program must ignore it to see a write error. POSIX only.
std::function<void()> limit_file_size(unsigned long bytes);

}  // namespace tapetest

#endif  // TESTING_FAULT_H_
