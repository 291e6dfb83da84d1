// Helpers for the tests: scratch folders and whole-file reads and writes
// (the library tapetest_base, for every test), and running a built program
// with given input (tapetest, for the end-to-end tests only: a unit test
// that starts a program does not link).
#ifndef TESTING_SUPPORT_H_
#define TESTING_SUPPORT_H_

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tapetest {

// A fresh empty folder, removed with everything in it on destruction.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file as bytes; fails the test if it can't be read.
std::string read_file(const std::filesystem::path& path);

// Creates or replaces a file with `bytes`; fails the test if it can't.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// An empty file open for binary update that is removed when closed, as from
// std::tmpfile; on Windows it goes to the temporary folder, not to the root
// of the drive where the C runtime's tmpfile puts it.
std::FILE* temp_file();

// Running built programs: in tapetest, not in tapetest_base.

// What a program run produced.
struct run_result {
  int exit_code = -1;  // the exit status, or -1 if it did not exit normally
  int signal = 0;      // the signal that ended it, if any
  std::string out;     // all of its standard output
  std::string err;     // all of its standard error
};

// How to run it.
struct run_options {
  std::vector<std::string> args{};           // arguments after the program name
  std::filesystem::path cwd{};               // its working folder
  std::string input{};                       // its whole standard input
  std::function<void()> in_child = nullptr;  // called in the child just before exec
  bool launched = true;  // under the launcher (kLauncher); false for a system's program, not ours
};

// A copy of `program` in `dir`, which every user may then enter: for a child
// that drops to an unprivileged user, who may not reach the build folder.
// Fails the test if it can't be made.
std::filesystem::path reachable_copy(const std::filesystem::path& program, const scratch_dir& dir);

// Runs `program` to its end and collects what it printed. On Windows
// `in_child` is not supported: a test that needs it runs on POSIX only.
run_result run_program(const std::filesystem::path& program, const run_options& options);

// The program `name` in the first folder of PATH (folders parted by ':')
// that holds it, or an empty path: for the peer programs, which tests run
// without the launcher.
std::filesystem::path on_path(const std::string& name);

// Whether run_program starts the programs under an emulator or a checking
// tool (qemu, valgrind), where they run many times slower: heavy sweeps
// run a slice there.
bool programs_launched();

// Why a program's standard output can't be made unwritable here, or "".
std::string full_output_unavailable();

// A run_options::in_child that sends the program's standard output to
// /dev/full, where every write fails with ENOSPC. POSIX only.
std::function<void()> full_output();

// The command that starts `program` with `args`: the program's path, or in a
// cross build whose tests run under a user-mode emulator, the emulator first.
std::vector<std::string> command_line(const std::filesystem::path& program,
                                      const std::vector<std::string>& args);

// `text` as a program's standard output carries it on this platform: console
// text uses CR LF line ends on Windows, LF elsewhere.
std::string console_text(const std::string& text);

}  // namespace tapetest

#endif  // TESTING_SUPPORT_H_
