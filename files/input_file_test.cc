/*
 * Tests the reading side of input_file.h on real files made in a scratch folder. probe and
 * input_file are checked for the head they read, the length and identity they report, and their
 * refusals with the exact reason text. Other tests check that a named pipe is refused without
 * waiting, that identify follows links, and that a read after close fails. overwrite_start and
 * reopen are checked to act only on the file first identified, telling it apart from a replacement
 * by identity rather than content.
 */
#include "files/input_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tapeimage/layout.h"
#include "testing/support.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using tapetest::scratch_dir;
using tapetest::write_file;

// `size` bytes that begin with `start`, zero bytes after it.
std::string file_of(const std::string& start, std::size_t size) {
  // substr clips `start` to `size` and resize pads with zero bytes: file_of("TAPEname", 4) is
  // "TAPE", and file_of("\x44\xac", 4) is 44 ac 00 00.
  std::string bytes = start.substr(0, size);
  bytes.resize(size, '\0');
  return bytes;
}

// The 100-byte file holds more than head_capacity, so only 40 bytes come back; the 2-byte file
// shows that read_head takes all there is when the file is shorter.
TEST(Probe, ReadsTheFirstBytesLengthAndIdentityOfARegularFile) {
  scratch_dir dir;
  const std::string bytes = file_of("TAPEname", 100);
  write_file(dir / "t.tap", bytes);
  write_file(dir / "s.tap", "TA");
  const auto result = probe((dir / "t.tap").string().c_str());
  ASSERT_EQ(result.status, open_status::ok) << result.reason;
  EXPECT_EQ(result.size, 100u);
  EXPECT_EQ(result.head_size, 40u);
  EXPECT_EQ(std::string(result.head.begin(), result.head.end()), bytes.substr(0, 40));
  EXPECT_EQ(tapeimage::classify({result.head.data(), result.head_size}, result.size),
            tapeimage::layout::new_tape);
  EXPECT_EQ(result.id, identify((dir / "t.tap").string().c_str()));

  const auto shorter = probe((dir / "s.tap").string().c_str());
  ASSERT_EQ(shorter.status, open_status::ok);
  EXPECT_EQ(shorter.head_size, 2u);
  EXPECT_EQ(tapeimage::classify({shorter.head.data(), shorter.head_size}, shorter.size),
            tapeimage::layout::too_short);
  // Two distinct files in one folder must report different identities, even though both were just
  // written.
  EXPECT_NE(shorter.id, result.id);
}

// An empty path and a path under a missing folder both fail at the open with the system's text,
// while a folder and /dev/null open but are refused as not regular.
TEST(Probe, RefusesWhatIsNotARegularFileAndSaysWhy) {
  scratch_dir dir;
  fs::create_directory(dir / "folder");
  const struct {
    std::string path;
    open_status status;
    std::string reason;
  } cases[] = {
      {(dir / "none").string(), open_status::cant_open, "No such file or directory"},
      {(dir / "folder").string(), open_status::not_regular, "not a regular file"},
      {"", open_status::cant_open, "No such file or directory"},
#ifndef _WIN32
      {"/dev/null", open_status::not_regular, "not a regular file"},
      {(dir / "none" / "x").string(), open_status::cant_open, "No such file or directory"},
#endif
  };
  // Each failure is reported with its path, so a broken case names itself.
  for (const auto& c : cases) {
    const auto result = probe(c.path.c_str());
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_EQ(result.reason, c.reason) << c.path;
  }
}

#ifndef _WIN32
TEST(Probe, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  scratch_dir dir;
  const std::string pipe = (dir / "p").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Should the open wait for a writer, the alarm ends the test run: a
  // failure, not a hang.
  alarm(10);
  input_file file;
  // The pipe exists but has no writer, so this open returns only if it does not wait.
  EXPECT_EQ(file.open(pipe.c_str()), open_status::not_regular);
  EXPECT_EQ(file.reason(), "not a regular file");
  // Cancels the pending alarm so that it cannot fire during a later test.
  alarm(0);
}

// The symlink target "a" is relative to the link's own folder. "b" has the same bytes as "a" but
// another identity, so identity is not content.
TEST(Probe, IdentityFollowsLinksAndTellsFilesApart) {
  scratch_dir dir;
  write_file(dir / "a", "aaaa");
  write_file(dir / "b", "aaaa");
  fs::create_symlink("a", dir / "to-a");
  fs::create_hard_link(dir / "a", dir / "also-a");
  const auto a = identify((dir / "a").string().c_str());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(identify((dir / "to-a").string().c_str()), a);
  EXPECT_EQ(identify((dir / "also-a").string().c_str()), a);
  EXPECT_EQ(identify((dir / "." / "a").string().c_str()), a);
  EXPECT_NE(identify((dir / "b").string().c_str()), a);
  EXPECT_FALSE(identify((dir / "none").string().c_str()).has_value());
}

TEST(Probe, AFailedReadSaysWhy) {
  scratch_dir dir;
  input_file file;
  write_file(dir / "t.tap", file_of("\x08", 10));
  ASSERT_EQ(file.open((dir / "t.tap").string().c_str()), open_status::ok);
  ASSERT_EQ(file.close(), open_status::ok);
  EXPECT_EQ(file.fd(), -1);
  // got starts at 99 to show that a failed read stores 0 in it.
  std::size_t got = 99;
  unsigned char buffer[4];
  EXPECT_EQ(file.read(buffer, &got), open_status::cant_read);
  EXPECT_EQ(got, 0u);
  // After close, fd() is -1, so the read fails with the system's text for a bad descriptor.
  EXPECT_EQ(file.reason(), "Bad file descriptor");
}
#endif

TEST(OverwriteStart, WritesOnlyTheFileThatWasRead) {
  scratch_dir dir;
  write_file(dir / "t.tap", "0123456789");
  write_file(dir / "other", "abcdefghij");
  const auto id = identify((dir / "t.tap").string().c_str());
  ASSERT_TRUE(id.has_value());
  const unsigned char block[] = {'X', 'Y', 'Z'};
  std::string reason;
  EXPECT_EQ(overwrite_start((dir / "t.tap").string().c_str(), *id, block, &reason),
            update_status::ok);
  // Only the first three bytes change: "0123456789" becomes "XYZ3456789".
  EXPECT_EQ(tapetest::read_file(dir / "t.tap"), "XYZ3456789");

  // Another file put in its place since is left alone.
  fs::rename(dir / "other", dir / "t.tap");
  EXPECT_EQ(overwrite_start((dir / "t.tap").string().c_str(), *id, block, &reason),
            update_status::cant_open);
  EXPECT_EQ(reason, "replaced by another file since it was read");
  EXPECT_EQ(tapetest::read_file(dir / "t.tap"), "abcdefghij");

  fs::remove(dir / "t.tap");
  EXPECT_EQ(overwrite_start((dir / "t.tap").string().c_str(), *id, block, &reason),
            update_status::cant_open);
  EXPECT_EQ(reason, "No such file or directory");
  // A missing path is not created by overwrite_start.
  EXPECT_FALSE(fs::exists(dir / "t.tap"));
}

TEST(Reopen, ReadsTheSameFileAgainFromItsStartOrSaysWhyNot) {
  scratch_dir dir;
  std::string bytes = file_of("\x44\xac", 4);
  // The file is 4 + 100 = 104 bytes, so after the 40-byte head the 200-byte read brings 64, fewer
  // than asked, at the end of the file.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
  write_file(dir / "t.tap", bytes);
  write_file(dir / "other", bytes);
  const std::string path = (dir / "t.tap").string();
  input_file file;
  ASSERT_EQ(file.open(path.c_str()), open_status::ok);
  ASSERT_EQ(file.read_head(), open_status::ok);
  std::string rest(200, '\0');
  std::size_t got = 0;
  ASSERT_EQ(file.read({reinterpret_cast<unsigned char*>(rest.data()), rest.size()}, &got),
            open_status::ok);
  ASSERT_EQ(got, bytes.size() - 40);

  // A second pass: the head again, then the rest from where it ends.
  ASSERT_EQ(file.reopen(path.c_str()), open_status::ok) << file.reason();
  EXPECT_EQ(std::string(file.head().begin(), file.head().end()), bytes.substr(0, 40));
  ASSERT_EQ(file.read({reinterpret_cast<unsigned char*>(rest.data()), rest.size()}, &got),
            open_status::ok);
  EXPECT_EQ(rest.substr(0, got), bytes.substr(40));

  // Another file of the same bytes put in its place since is not the file read.
  ASSERT_EQ(file.close(), open_status::ok);
  // "other" holds the same bytes, so only its identity shows that it is not the file read.
  fs::rename(dir / "other", dir / "t.tap");
  EXPECT_EQ(file.reopen(path.c_str()), open_status::cant_open);
  EXPECT_EQ(file.reason(), "another file took its place while it was read");

  ASSERT_EQ(file.close(), open_status::ok);
  fs::remove(dir / "t.tap");
  EXPECT_EQ(file.reopen(path.c_str()), open_status::cant_open);
  EXPECT_EQ(file.reason(), "No such file or directory");
}

TEST(Probe, ReadsTheStreamAfterTheHead) {
  scratch_dir dir;
  std::string bytes = file_of("\x44\xac", 4);
  // 4 + 5000 = 5004 bytes; the 6000-byte buffer is cut to the 4964 bytes that follow the head.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i % 251);
  write_file(dir / "o.tap", bytes);
  input_file file;
  ASSERT_EQ(file.open((dir / "o.tap").string().c_str()), open_status::ok);
  ASSERT_EQ(file.read_head(), open_status::ok);
  EXPECT_EQ(tapeimage::classify(file.head(), file.size()), tapeimage::layout::old_tape);
  std::string rest(6000, '\0');
  std::size_t got = 0;
  ASSERT_EQ(file.read({reinterpret_cast<unsigned char*>(rest.data()), rest.size()}, &got),
            open_status::ok);
  rest.resize(got);
  EXPECT_EQ(rest, bytes.substr(40));
  EXPECT_EQ(file.close(), open_status::ok);
  // A second close still returns ok, as the header promises.
  EXPECT_EQ(file.close(), open_status::ok);
}

}  // namespace
}  // namespace files
