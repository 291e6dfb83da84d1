/*
 * Shared parts of running built programs: the command line with kLauncher's words in front, a copy
 * of a program that any user can reach, and a PATH search. When kLauncher is empty, the programs
 * run directly.
 */
#include <cstdlib>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/launcher.h"
#include "testing/support.h"

namespace tapetest {

bool programs_launched() { return !kLauncher.empty(); }

namespace fs = std::filesystem;

fs::path reachable_copy(const fs::path& program, const scratch_dir& dir) {
  const fs::path copy = dir / program.filename().string();
  std::error_code error;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  // The folder's permissions change only after the copy succeeds, and either failure is reported
  // once; the copy's path is returned even then.
  if (!error) {
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
  }
  if (error) ADD_FAILURE() << "can't copy " << program << " to " << copy << ": " << error.message();
  return copy;
}

fs::path on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream folders(path);
  std::string folder;
  // An empty entry is skipped rather than taken as the current folder, and the first folder
  // holding a regular file of that name wins.
  while (std::getline(folders, folder, ':')) {
    std::error_code error;
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && fs::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

std::vector<std::string> command_line(const fs::path& program,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> command(std::begin(kLauncher), std::end(kLauncher));
  command.push_back(program.string());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace tapetest
