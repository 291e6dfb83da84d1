// reelinfo --blocks end to end: ROM-scheme tapes made here by their own
// model (pulses in T-states put on samples at 44100 Hz), read by the built
// program, and the same tape's sound read by a decoder nobody here wrote.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schemes/scheme.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

using bytes = std::vector<unsigned char>;

// A ROM block on tape: flag, payload, XOR of both.
bytes rom_block(unsigned char flag, const bytes& payload) {
  bytes b(payload.size() + 2);
  b[0] = flag;
  unsigned x = flag;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    b[i + 1] = payload[i];
    x ^= payload[i];
  }
  b.back() = static_cast<unsigned char>(x);
  return b;
}

// An old-layout tape at 44100 Hz of `blocks`, each after its pilot and sync
// and followed by a 1 s pause; `flip` flips one bit of block 1.
std::string rom_tape(const std::vector<bytes>& blocks) {
  std::vector<double> pulses;  // in T-states
  for (const bytes& b : blocks) {
    pulses.insert(pulses.end(), b[0] == 0 ? 8063 : 3223, 2168);
    pulses.push_back(667);
    pulses.push_back(735);
    for (const unsigned char v : b) {
      for (int i = 7; i >= 0; --i) pulses.insert(pulses.end(), 2, ((v >> i) & 1) ? 1710 : 855);
    }
    pulses.push_back(3500000);
  }
  std::string bits;
  double t = 0;
  long long edge = 0;
  char level = '1';
  for (const double p : pulses) {
    t += p / 3500000;
    const long long next = std::llround(t * 44100);
    bits.append(static_cast<std::size_t>(next - edge), level);
    edge = next;
    level = level == '1' ? '0' : '1';
  }
  while (bits.size() % 8 != 0) bits.push_back(bits.back());
  std::string tape = {'\x44', '\xac', '\0', '\0'};  // 44100, low byte first
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    tape.push_back(static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  }
  return tape;
}

const bytes header_payload = {3,   'H', 'E', 'L', 'L', 'O',  ' ', ' ', ' ',
                              ' ', ' ', 200, 0,   0,   0x80, 0,   0};

bytes data_payload() {
  bytes b;
  for (int i = 0; i < 200; ++i) b.push_back(static_cast<unsigned char>(i * 7));
  return b;
}

std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }

// The names of the files in `folder`, sorted.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Blocks, ListsEveryBlockAndWritesItsBytes) {
  scratch_dir dir;
  write_file(dir.path() / "a.tap",
             rom_tape({rom_block(0, header_payload), rom_block(0xff, data_payload())}));
  fs::create_directory(dir.path() / "out");
  const auto r = run_program(REELINFO_PROGRAM,
                             {.args = {"--blocks", "--dump", "out", "a.tap"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows' text mode
    got.push_back(line);
  }
  ASSERT_EQ(got.size(), 4U) << r.out;
  EXPECT_EQ(got[0], "a.tap");
  EXPECT_EQ(got[1].substr(0, 62),
            "     0.000 s  rom         header     17 bytes  \"HELLO\"      ok");
  EXPECT_NE(got[1].find("pilot 619."), std::string::npos) << got[1];  // 2168 T
  EXPECT_NE(got[2].find("rom         data      200 bytes               ok"), std::string::npos);
  EXPECT_EQ(got[3], "2 blocks, 2 load");
  EXPECT_EQ(read_file(dir.path() / "out" / "001-rom-header.bin"), as_string(header_payload));
  EXPECT_EQ(read_file(dir.path() / "out" / "002-rom-data.bin"), as_string(data_payload()));
}

// The same tape with the samples of each byte in the other order (lowest
// bit first): the order is found from the signal, and the blocks are the
// same, to the microsecond.
TEST(Blocks, ReadsATapeOfEitherBitOrder) {
  scratch_dir dir;
  const std::string msb = rom_tape({rom_block(0, header_payload), rom_block(0xff, data_payload())});
  std::string lsb = msb;
  for (std::size_t i = 4; i < lsb.size(); ++i) {
    unsigned v = static_cast<unsigned char>(lsb[i]);
    unsigned r = 0;
    for (unsigned k = 0; k < 8; ++k) r |= ((v >> k) & 1U) << (7 - k);
    lsb[i] = static_cast<char>(r);
  }
  write_file(dir.path() / "m.tap", msb);
  write_file(dir.path() / "l.tap", lsb);
  const auto m = run_program(REELINFO_PROGRAM, {.args = {"--blocks", "m.tap"}, .cwd = dir.path()});
  const auto l = run_program(REELINFO_PROGRAM, {.args = {"--blocks", "l.tap"}, .cwd = dir.path()});
  EXPECT_EQ(l.exit_code, 0);
  EXPECT_EQ(l.out.substr(l.out.find('\n')), m.out.substr(m.out.find('\n')));
}

// The failing block is dumped too, with the bit as it was read.
TEST(Blocks, AFlippedBitFailsThatBlockAndTheRun) {
  scratch_dir dir;
  bytes broken = rom_block(0xff, data_payload());
  broken[50] ^= 0x10;
  write_file(dir.path() / "a.tap",
             rom_tape({rom_block(0, header_payload), broken, rom_block(0xff, data_payload())}));
  fs::create_directory(dir.path() / "out");
  const auto r =
      run_program(REELINFO_PROGRAM, {.args = {"-b", "-d", "out", "a.tap"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("200 bytes               checksum"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(console_text("\n3 blocks, 2 load\n")), std::string::npos) << r.out;
  EXPECT_EQ(
      files_in(dir.path() / "out"),
      (std::vector<std::string>{"001-rom-header.bin", "002-rom-data.bin", "003-rom-data.bin"}));
  bytes read_back = data_payload();
  read_back[49] ^= 0x10;
  EXPECT_EQ(read_file(dir.path() / "out" / "002-rom-data.bin"), as_string(read_back));
  EXPECT_EQ(read_file(dir.path() / "out" / "003-rom-data.bin"), as_string(data_payload()));
}

// A dump folder that is not there: the listing still comes, the first
// file's failure is said, nothing is written, and the run fails.
TEST(Blocks, ADumpFolderThatIsNotThereFailsTheRun) {
  scratch_dir dir;
  write_file(dir.path() / "a.tap",
             rom_tape({rom_block(0, header_payload), rom_block(0xff, data_payload())}));
  const auto r = run_program(REELINFO_PROGRAM,
                             {.args = {"--blocks", "--dump", "none", "a.tap"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(console_text("\n2 blocks, 2 load\n")), std::string::npos) << r.out;
  EXPECT_EQ(r.err, console_text("reelinfo: none/001-rom-header.bin: No such file or directory\n"));
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

// The listing's lines without the start time and the pulse lengths
// measured (these move with the T-state rounding of a format).
std::vector<std::string> what_loaded(const std::string& listing) {
  std::istringstream lines(listing);
  std::string line;
  std::vector<std::string> got;
  std::getline(lines, line);  // the file's name
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 14 && line.compare(10, 4, " s  ") == 0) {
      line = line.substr(14, line.find(" pilot ") - 14);
      line.erase(line.find_last_not_of(' ') + 1);
    }
    got.push_back(line);
  }
  return got;
}

// The tape converted by reelconv into CSW, TZX (either recording block) and
// PZX lists the same blocks with the same bytes, all loading, and starting
// within a few T-states of where the tape's do.
TEST(Blocks, ReadsEveryTapeFormat) {
  scratch_dir dir;
  bytes broken = rom_block(0xff, data_payload());
  broken[9] ^= 0x01;
  write_file(dir.path() / "a.tap",
             rom_tape({rom_block(0, header_payload), rom_block(0xff, data_payload()), broken}));
  const std::vector<std::string> expected = {
      "rom         header     17 bytes  \"HELLO\"      ok",
      "rom         data      200 bytes               ok",
      "rom         data      200 bytes               checksum", "3 blocks, 2 load"};
  const auto tap = run_program(REELINFO_PROGRAM, {.args = {"-b", "a.tap"}, .cwd = dir.path()});
  EXPECT_EQ(tap.exit_code, 1);
  EXPECT_EQ(what_loaded(tap.out), expected) << tap.out;
  const std::vector<std::vector<std::string>> conversions = {
      {"a.tap", "a.csw"},
      {"--compression", "rle", "a.tap", "r.csw"},
      {"a.tap", "a.tzx"},
      {"--tzx-block", "csw", "a.tap", "c.tzx"},
      {"a.tap", "a.pzx"}};
  for (const std::vector<std::string>& args : conversions) {
    const std::string& name = args.back();
    SCOPED_TRACE(name);
    const auto conv = run_program(REELCONV_PROGRAM, {.args = args, .cwd = dir.path()});
    ASSERT_EQ(conv.exit_code, 0) << conv.err;
    fs::create_directory(dir.path() / (name + ".out"));
    const auto r = run_program(
        REELINFO_PROGRAM, {.args = {"--blocks", "--dump", name + ".out", name}, .cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(what_loaded(r.out), expected) << r.out;
    EXPECT_EQ(read_file(dir.path() / (name + ".out") / "001-rom-header.bin"),
              as_string(header_payload));
    EXPECT_EQ(read_file(dir.path() / (name + ".out") / "002-rom-data.bin"),
              as_string(data_payload()));
    // Starts: the header at 0, the data after the header's 8063 + 2 + 19 * 16
    // pulses and 1 s (the rates of a format stray 0.5 % at most).
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 12), "     0.000 s") << line;
    std::getline(lines, line);
    const double data_start = (8063.0 * 2168 + 667 + 735 + 3500000 +
                               [] {
                                 double t = 0;
                                 for (const unsigned char v : rom_block(0, header_payload)) {
                                   for (int i = 0; i < 8; ++i) t += ((v >> i) & 1) ? 3420 : 1710;
                                 }
                                 return t;
                               }()) /
                              3500000;
    EXPECT_NEAR(std::stod(line.substr(0, 10)), data_start, data_start * 0.005) << line;
  }
}

TEST(Blocks, RefusesSoundAndSaysWhenNothingIsFound) {
  scratch_dir dir;
  write_file(dir.path() / "s.wav", std::string("RIFF\0\0\0\0WAVEfmt ", 16));
  write_file(dir.path() / "quiet.tap", std::string("\x44\xac\0\0", 4) + std::string(4000, '\0'));
  const auto sound =
      run_program(REELINFO_PROGRAM, {.args = {"--blocks", "s.wav"}, .cwd = dir.path()});
  EXPECT_EQ(sound.exit_code, 1);
  EXPECT_EQ(sound.err,
            console_text(
                "reelinfo: s.wav: a sound file (RIFF), not a tape image; record it with reelrecord "
                "first, then read the tape\n"));
  const auto quiet =
      run_program(REELINFO_PROGRAM, {.args = {"--blocks", "quiet.tap"}, .cwd = dir.path()});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.out, console_text("quiet.tap\nno blocks found\n"));
  const auto unknown = run_program(
      REELINFO_PROGRAM, {.args = {"--blocks", "--scheme", "none", "quiet.tap"}, .cwd = dir.path()});
  EXPECT_EQ(unknown.exit_code, 2);
  const auto alone = run_program(REELINFO_PROGRAM, {.args = {"--scheme", "rom", "quiet.tap"}});
  EXPECT_EQ(alone.exit_code, 2);
}

TEST(Blocks, HelpListsTheSchemes) {
  const auto help = run_program(REELINFO_PROGRAM, {.args = {"--help"}});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* name : {"rom", "fsk1200", "fsk2400", "kcs300", "crc1200", "bell202",
                           "three-pulse", "bursts", "fsk600", "leader770"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
  const auto version = run_program(REELINFO_PROGRAM, {.args = {"--version"}});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, console_text("reelinfo (tapetools) 1.0.0\n"));
}

// An old-layout tape at 44100 Hz of `pulses`, edges on the nearest sample.
std::string tape_of(const std::vector<schemes::pulse>& pulses) {
  std::string bits;
  double t = 0;
  long long edge = 0;
  for (const schemes::pulse& p : pulses) {
    t += p.seconds;
    const long long next = std::llround(t * 44100);
    bits.append(static_cast<std::size_t>(next - edge), p.high ? '1' : '0');
    edge = next;
  }
  while (bits.size() % 8 != 0) bits.push_back(bits.back());
  std::string tape = {'\x44', '\xac', '\0', '\0'};
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    tape.push_back(static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  }
  return tape;
}

// Every scheme's tape (rendered by the library, which its own tests check
// against the timings) is listed whole: read from the tape, and read again
// after reelplay made it sound and reelrecord a tape of that sound, the way
// a side is recorded and checked.
TEST(Blocks, EverySchemeLoadsFromATapeAndFromItsRecording) {
  for (const schemes::scheme& s : schemes::all()) {
    SCOPED_TRACE(s.name);
    scratch_dir dir;
    const std::vector<schemes::block> blocks = {{schemes::block_kind::header, {}, "SIDE A"},
                                                {schemes::block_kind::data, data_payload(), ""}};
    schemes::render_options options;
    options.leader = 0.1;
    write_file(dir.path() / "a.tap", tape_of(schemes::render(s, blocks, options)));
    const std::string scheme(s.name);
    fs::create_directory(dir.path() / "out");
    const auto direct = run_program(
        REELINFO_PROGRAM,
        {.args = {"--blocks", "--scheme", scheme, "--dump", "out", "a.tap"}, .cwd = dir.path()});
    EXPECT_EQ(direct.exit_code, 0) << direct.out;
    EXPECT_NE(direct.out.find(console_text("\n2 blocks, 2 load\n")), std::string::npos)
        << direct.out;
    EXPECT_NE(direct.out.find("\"SIDE A\""), std::string::npos) << direct.out;
    // The payloads, nothing else: the header's only bytes are its name,
    // padded to 10 characters (after the file type byte, 0, in a rom header).
    EXPECT_EQ(
        files_in(dir.path() / "out"),
        (std::vector<std::string>{"001-" + scheme + "-header.bin", "002-" + scheme + "-data.bin"}));
    EXPECT_EQ(read_file(dir.path() / "out" / ("001-" + scheme + "-header.bin")),
              s.name == "rom" ? std::string("\0SIDE A    ", 11) : std::string("SIDE A    "));
    EXPECT_EQ(read_file(dir.path() / "out" / ("002-" + scheme + "-data.bin")),
              as_string(data_payload()));
    // Under valgrind or qemu the recording is made for one pulse scheme and
    // one continuous-phase FSK scheme only.
    if (tapetest::programs_launched() && s.name != "rom" && s.name != "bell202") continue;
    const auto play =
        run_program(REELPLAY_PROGRAM, {.args = {"-q", "a.tap", "a.wav"}, .cwd = dir.path()});
    ASSERT_EQ(play.exit_code, 0) << play.err;
    const auto record =
        run_program(REELRECORD_PROGRAM, {.args = {"-q", "a.wav", "b.tap"}, .cwd = dir.path()});
    ASSERT_EQ(record.exit_code, 0) << record.err;
    const auto recorded =
        run_program(REELINFO_PROGRAM, {.args = {"--blocks", "b.tap"}, .cwd = dir.path()});
    EXPECT_EQ(recorded.exit_code, 0) << recorded.out;
    EXPECT_NE(recorded.out.find(console_text("\n2 blocks, 2 load\n")), std::string::npos)
        << recorded.out;
  }
}

// audio2tape (fuse-emulator-utils), a ROM loader nobody here wrote, reads
// reelplay's sound of the tape: the same blocks, flags and checksums. It
// reports every block but the last, so a last one is added for it alone.
TEST(Blocks, AgreesWithAnIndependentRomLoader) {
#ifdef _WIN32
  GTEST_SKIP() << "audio2tape is a Linux program, not run under Windows";
#endif
  if (std::system("audio2tape --version >/dev/null 2>&1") != 0) {
    if (const char* need = std::getenv("TAPE_REQUIRE_PEERS");
        need != nullptr && std::string(need) == "1") {
      FAIL() << "audio2tape (fuse-emulator-utils) is missing, and TAPE_REQUIRE_PEERS=1";
    }
    GTEST_SKIP() << "audio2tape (fuse-emulator-utils) is not installed";
  }
  scratch_dir dir;
  const std::vector<bytes> blocks = {rom_block(0, header_payload), rom_block(0xff, data_payload()),
                                     rom_block(0, header_payload), rom_block(0xff, {1, 2, 3})};
  write_file(dir.path() / "a.tap", rom_tape(blocks));
  const auto play =
      run_program(REELPLAY_PROGRAM, {.args = {"-q", "a.tap", "a.wav"}, .cwd = dir.path()});
  ASSERT_EQ(play.exit_code, 0) << play.err;
  const std::string peer =
      "cd '" + dir.path().string() + "' && audio2tape a.wav b.tzx > peer.txt 2>&1";
  ASSERT_EQ(std::system(peer.c_str()), 0);
  std::istringstream lines(read_file(dir.path() / "peer.txt"));
  std::string line;
  std::vector<std::string> peer_blocks;
  while (std::getline(lines, line)) {
    if (line.rfind("Block ended", 0) == 0 || line.rfind("Flag:", 0) == 0 ||
        line.rfind("Checksum:", 0) == 0) {
      peer_blocks.push_back(line);
    }
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "Block ended, found %u bytes",
                  static_cast<unsigned>(blocks[i].size()));
    expected.push_back(text);
    std::snprintf(text, sizeof text, "Flag: 0x%02x", blocks[i][0]);
    expected.push_back(text);
    std::snprintf(text, sizeof text, "Checksum:PASS Read:0x%02x Computed:0x%02x", blocks[i].back(),
                  blocks[i].back());
    expected.push_back(text);
  }
  EXPECT_EQ(peer_blocks, expected);
  fs::create_directory(dir.path() / "out");
  const auto ours = run_program(
      REELINFO_PROGRAM, {.args = {"--blocks", "--dump", "out", "a.tap"}, .cwd = dir.path()});
  EXPECT_EQ(ours.exit_code, 0) << ours.out;
  EXPECT_NE(ours.out.find(console_text("\n4 blocks, 4 load\n")), std::string::npos) << ours.out;
  const char* names[] = {"001-rom-header.bin", "002-rom-data.bin", "003-rom-header.bin",
                         "004-rom-data.bin"};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const bytes& b = blocks[i];
    EXPECT_EQ(read_file(dir.path() / "out" / names[i]),
              as_string(bytes(b.begin() + 1, b.end() - 1)));
  }
}

}  // namespace
