/*
 * Runs a program in a new scratch folder seeded with given files, then reads back every file left
 * there, by name and bytes, while the folder is still in scope. The checks compare that snapshot
 * with the files a failed run must leave untouched.
 */
#include "testing/fault_fixture.h"

#include "testing/tapes.h"

namespace tapetest {

folder_run failing_runs::run_in(const std::filesystem::path& program, std::vector<std::string> args,
                                const folder_files& files, std::function<void()> in_child) {
  scratch_dir dir;
  for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
  folder_run run;
  run.result = run_program(
      program, {.args = std::move(args), .cwd = dir.path(), .in_child = std::move(in_child)});
  // Reads every listed name, so a file the program created also lands in `after` and makes
  // expect_left fail.
  for (const std::string& name : listing(dir.path())) run.after[name] = read_file(dir / name);
  return run;
}

namespace {

// The names of `files`, in order.
std::vector<std::string> names(const folder_files& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.first);
  return out;
}

}  // namespace

void failing_runs::expect_left(const folder_run& run, const folder_files& files,
                               const std::string& what) {
  // Both maps iterate sorted by name, so equal name lists mean no file was added or removed.
  EXPECT_EQ(names(run.after), names(files)) << what;
  for (const auto& [name, bytes] : files) {
    // A file missing from `after` counts as changed rather than matching.
    const auto left = run.after.find(name);
    // Not EXPECT_EQ: the bytes of a tape or a sound file say little.
    EXPECT_TRUE(left != run.after.end() && left->second == bytes)
        << what << ": " << name << " changed";
  }
}

void failing_runs::expect_failed(const folder_run& run, const std::string& err,
                                 const folder_files& files, const std::string& what) {
  EXPECT_EQ(run.result.exit_code, 1) << what;
  EXPECT_EQ(run.result.out, "") << what;
  EXPECT_EQ(run.result.err, err) << what;
  expect_left(run, files, what);
}

}  // namespace tapetest
