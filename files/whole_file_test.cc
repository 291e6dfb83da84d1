/*
 * Exercises whole_file end to end in scratch folders: replacing, refusing, discarding, long names,
 * and on POSIX the mode, owner, links, pipes and file-size limits it must respect, plus
 * free_space. Each test writes through create, the stream and commit (or leaves them unfinished)
 * and then checks both the bytes on disk and the folder's listing. The listing is how a leftover
 * temporary file would show: after every commit, discard or failure only the expected names may
 * remain.
 */
#include "files/whole_file.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/input_file.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using tapetest::listing;
using tapetest::read_file;
using tapetest::scratch_dir;
using tapetest::write_file;

// Writes `bytes` to `path` through a whole_file and commits; the reason on
// failure.
std::string write_whole(const fs::path& path, const std::string& bytes) {
  whole_file file;
  // The reason is prefixed with the step that failed, so a failing expectation shows where; an
  // empty string means every step worked.
  if (!file.create(path.string())) return "create: " + file.reason();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) return "fwrite";
  if (!file.commit()) return "commit: " + file.reason();
  return "";
}

TEST(WholeFile, MakesANewFileAndReplacesAnOldOne) {
  scratch_dir dir;
  EXPECT_EQ(write_whole(dir / "t.tap", "first"), "");
  EXPECT_EQ(read_file(dir / "t.tap"), "first");
  EXPECT_EQ(write_whole(dir / "t.tap", "second, longer"), "");
  EXPECT_EQ(read_file(dir / "t.tap"), "second, longer");
  // An empty write still commits and empties the file; the listing then proves no temporary name
  // was left behind.
  EXPECT_EQ(write_whole(dir / "t.tap", ""), "");
  EXPECT_EQ(read_file(dir / "t.tap"), "");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
}

TEST(WholeFile, NothingChangesUntilTheCommit) {
  scratch_dir dir;
  write_file(dir / "t.tap", "old");
  {
    whole_file file;
    ASSERT_TRUE(file.create((dir / "t.tap").string()));
    // The scratch folder accepts new files, so create takes the temporary-file route, not the
    // in-place one.
    EXPECT_FALSE(file.in_place());
    ASSERT_NE(std::fputs("new", file.stream()), EOF);
    // Without the flush the bytes could still sit in the stream's buffer and the temporary file
    // would read empty.
    ASSERT_EQ(std::fflush(file.stream()), 0);
    EXPECT_EQ(read_file(dir / "t.tap"), "old");
    // The bytes wait in a hidden file of the same folder.
    const auto names = listing(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // The listing's order is not relied on: whichever name is not t.tap is the temporary one.
    const std::string temp = names[0] == "t.tap" ? names[1] : names[0];
    EXPECT_TRUE(temp.starts_with(".t.tap.")) << temp;
    EXPECT_EQ(read_file(dir / temp), "new");
  }  // destroyed without a commit
  EXPECT_EQ(read_file(dir / "t.tap"), "old");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});

  whole_file file;
  ASSERT_TRUE(file.create((dir / "t.tap").string()));
  file.discard();
  // The second discard finds no stream and no temporary name and does nothing; commit then fails
  // on the missing stream.
  file.discard();
  EXPECT_EQ(file.stream(), nullptr);
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
}

TEST(WholeFile, RefusesWhatItMustNotReplaceAndLeavesIt) {
  scratch_dir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "input", "input bytes");
  const auto input = identify((dir / "input").string().c_str());
  const struct {
    std::string name;
    std::optional<file_id> not_over;
    std::string reason;
  } cases[] = {
      {"folder", std::nullopt, "not a regular file"},
      {"input", input, "the same file as the input"},
      {"no-folder/t.tap", std::nullopt, "No such file or directory"},
      {"", std::nullopt, "No such file or directory"},
  };
  for (const auto& c : cases) {
    whole_file file;
    const std::string path = c.name.empty() ? "" : (dir / c.name).string();
    EXPECT_FALSE(file.create(path, c.not_over)) << c.name;
    EXPECT_EQ(file.reason(), c.reason) << c.name;
    EXPECT_EQ(file.stream(), nullptr) << c.name;
  }
  EXPECT_EQ(read_file(dir / "input"), "input bytes");
  // Only "folder" and "input" remain: no case left a temporary file.
  EXPECT_EQ(listing(dir.path()).size(), 2u);
}

TEST(WholeFile, NamesUpToTheLongestAFolderAllowsCanBeWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows limits a whole path to 260 characters, so a name of 246 or more "
                  "can't be made in a scratch folder";
#endif
  scratch_dir dir;
  // The temporary name adds 8 bytes: it is cut to fit.
  for (const std::size_t length : {246u, 247u, 248u, 255u}) {
    const std::string name(length, 'n');
    {
      whole_file file;
      ASSERT_TRUE(file.create((dir / name).string())) << length << ": " << file.reason();
      const auto names = listing(dir.path());
      ASSERT_EQ(names.size(), 1u);
      EXPECT_LE(names[0].size(), 255u);
      // Only the first 10 characters are compared, since a long name is cut short in the temporary
      // name.
      EXPECT_TRUE(names[0].starts_with("." + name.substr(0, 10))) << names[0];
      ASSERT_NE(std::fputs("bytes", file.stream()), EOF);
      ASSERT_TRUE(file.commit()) << length << ": " << file.reason();
    }
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(read_file(dir / name), "bytes");
    fs::remove(dir / name);
  }
}

#ifndef _WIN32
TEST(WholeFile, ANamedPipeIsRefusedWithoutBlocking) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
  // The pipe is only looked at, never opened, so create returns at once; if it did open it,
  // SIGALRM's default action would end the run.
  alarm(10);  // a blocked open ends the test run: a failure, not a hang
  whole_file file;
  EXPECT_FALSE(file.create((dir / "p").string()));
  EXPECT_EQ(file.reason(), "not a regular file");
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(dir / "p"));
}

TEST(WholeFile, ANewFileGetsTheModeOfAPlainCreate) {
  scratch_dir dir;
  // A plain create gives 0666 less the mask: 022 gives 0644, 077 gives 0600, and 0 the full 0666.
  for (const mode_t mask : {022u, 077u, 0u}) {
    const mode_t old = umask(mask);
    const std::string reason = write_whole(dir / "new.tap", "x");
    // The old mask comes back before the assertion, so a failure does not leave later tests with
    // this one.
    umask(old);
    ASSERT_EQ(reason, "");
    struct stat st;
    ASSERT_EQ(stat((dir / "new.tap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    fs::remove(dir / "new.tap");
  }
}

TEST(WholeFile, AnOldFileKeepsItsModeAndOwnerWhileHardLinksKeepTheOldBytes) {
  scratch_dir dir;
  write_file(dir / "t.tap", "old");
  ASSERT_EQ(chmod((dir / "t.tap").c_str(), 0640), 0);
  // Root may give the file away; so the owner and group must come back.
  const bool root = geteuid() == 0;
  if (root) {
    // Only root may give the file to another user; then keep_attributes must carry the owner and
    // group over to the new file.
    ASSERT_EQ(chown((dir / "t.tap").c_str(), 65534, 65534), 0);
  }
  fs::create_hard_link(dir / "t.tap", dir / "copy.tap");
  struct stat before;
  ASSERT_EQ(stat((dir / "t.tap").c_str(), &before), 0);

  ASSERT_EQ(write_whole(dir / "t.tap", "new"), "");
  struct stat after;
  ASSERT_EQ(stat((dir / "t.tap").c_str(), &after), 0);
  EXPECT_EQ(read_file(dir / "t.tap"), "new");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // The rename puts a new file at the name, so the inode changes while the hard link still holds
  // the old bytes.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(dir / "copy.tap"), "old");
}

TEST(WholeFile, LinksStayAndTheirFinalTargetIsReplaced) {
  scratch_dir dir;
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "real.tap", "old");
  fs::create_symlink("sub/real.tap", dir / "middle");            // relative to its folder
  fs::create_symlink((dir / "middle").string(), dir / "t.tap");  // absolute
  fs::create_symlink("gone.tap", dir / "dangling");

  {
    whole_file file;
    ASSERT_TRUE(file.create((dir / "t.tap").string()));
    // The chain is followed through an absolute link and then a relative one, the latter resolved
    // against the folder it lies in.
    EXPECT_EQ(file.target(), (dir / "sub/real.tap").string());
    EXPECT_EQ(file.replaced(), identify((dir / "sub" / "real.tap").c_str()));
    // The temporary file lies beside the target, so the rename stays in
    // one folder and one file system.
    EXPECT_EQ(listing(dir / "sub").size(), 2u);
    ASSERT_NE(std::fputs("new", file.stream()), EOF);
    ASSERT_TRUE(file.commit()) << file.reason();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "t.tap"));
  EXPECT_TRUE(fs::is_symlink(dir / "middle"));
  EXPECT_EQ(read_file(dir / "sub" / "real.tap"), "new");
  EXPECT_EQ(listing(dir / "sub"), std::vector<std::string>{"real.tap"});

  // A failure leaves the links and the target as they were.
  {
    whole_file file;
    ASSERT_TRUE(file.create((dir / "t.tap").string()));
    ASSERT_NE(std::fputs("lost", file.stream()), EOF);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "t.tap"));
  EXPECT_EQ(read_file(dir / "sub" / "real.tap"), "new");
  EXPECT_EQ(listing(dir / "sub"), std::vector<std::string>{"real.tap"});

  // A dangling link gets its target made, as a plain create would.
  ASSERT_EQ(write_whole(dir / "dangling", "made"), "");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  // The dangling link's target is resolved as "gone.tap" beside it and created there; the link
  // itself stays.
  EXPECT_EQ(read_file(dir / "gone.tap"), "made");

  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  whole_file loop;
  EXPECT_FALSE(loop.create((dir / "loop-a").string()));
  // The loop makes following the links fail with ELOOP, whose system text is the reason.
  EXPECT_EQ(loop.reason(), "Too many levels of symbolic links");
}

TEST(WholeFile, AFileSizeLimitFailsTheCommitAndKeepsTheOldFile) {
  scratch_dir dir;
  write_file(dir / "t.tap", "old");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  whole_file file;
  // The limit is lowered only after create, so SIGXFSZ is already ignored and the oversize write
  // fails with EFBIG instead of ending the run.
  ASSERT_TRUE(file.create((dir / "t.tap").string()));  // SIGXFSZ is ignored from here
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string bytes(1000, 'x');
  // The stream's buffer may hold the bytes, so the failure can first show in commit's flush;
  // either way commit fails.
  std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  const bool committed = file.commit();
  // The limit is restored before the checks so that reading the file and later tests are not cut
  // short.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(committed);
  EXPECT_EQ(file.reason(), "File too large");
  EXPECT_EQ(read_file(dir / "t.tap"), "old");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
}

TEST(WholeFile, AWriteThatFailedEarlierFailsTheCommitThoughTheFlushWorks) {
  scratch_dir dir;
  write_file(dir / "t.tap", "old");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  whole_file file;
  ASSERT_TRUE(file.create((dir / "t.tap").string()));
  // Unbuffered: the failed write leaves nothing for the commit's flush.
  ASSERT_EQ(std::setvbuf(file.stream(), nullptr, _IONBF, 0), 0);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string bytes(1000, 'x');
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_LT(written, bytes.size());
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(read_file(dir / "t.tap"), "old");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
}
#endif

TEST(WholeFile, TellsTheFreeSpaceWhereAFileWouldBeWritten) {
  scratch_dir dir;
  fs::create_directory(dir / "sub");
  const auto free = free_space((dir / "sub" / "new.wav").string());
  ASSERT_TRUE(free);
  // The disk is shared: others may write while this test runs.
  const std::uintmax_t seen = fs::space(dir.path()).available;
  const std::uintmax_t slack = std::uintmax_t{1} << 30;
  EXPECT_LE(*free, seen + slack);
  EXPECT_GE(*free + slack, seen);
  // The folder does not exist, so no free space can be reported and the result is empty.
  EXPECT_FALSE(free_space((dir / "none" / "new.wav").string()));
}

}  // namespace
}  // namespace files
