// Fixtures for the tests that make a program's file steps fail, by a fault
// injected into one call (fault_test) or by a file-size limit (limit_test):
// each runs the program in a scratch folder that holds given files, and
// checks that a failed run said why and left the folder as it found it,
// file for file and byte for byte.
#ifndef TESTING_FAULT_FIXTURE_H_
#define TESTING_FAULT_FIXTURE_H_

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"

namespace tapetest {

// A folder's files: each one's name and bytes.
using folder_files = std::map<std::string, std::string>;

// A run of a program in a folder, and the folder's files after it.
struct folder_run {
  run_result result;
  folder_files after;
};

// What both fixtures share.
class failing_runs : public ::testing::Test {
 protected:
  // Runs `program` with `args` in a new scratch folder that holds `files`;
  // `in_child` sets up the child as run_options::in_child does.
  static folder_run run_in(const std::filesystem::path& program, std::vector<std::string> args,
                           const folder_files& files, std::function<void()> in_child);

  // Checks that `run` left exactly `files` in its folder: none added, none
  // removed, none changed.
  static void expect_left(const folder_run& run, const folder_files& files,
                          const std::string& what);

  // Checks that `run` failed: exit status 1, nothing on standard output,
  // `err` on standard error, and `files` left as they were.
  static void expect_failed(const folder_run& run, const std::string& err,
                            const folder_files& files, const std::string& what);
};

// For the fault tests: skips where faults can't be injected (and fails too,
// in a build that promises fault injection).
class fault_test : public failing_runs {
 protected:
  void SetUp() override {
    if (const auto why = fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

// For the file-size limit tests (tapetest_limit): skips where no limit can
// be set.
class limit_test : public failing_runs {
 protected:
  void SetUp() override {
    if (const auto why = file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

}  // namespace tapetest

#endif  // TESTING_FAULT_FIXTURE_H_
