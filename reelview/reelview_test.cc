// reelview end to end: the built program run in a scratch folder; its
// pictures checked against the documented geometry (reelview/draw.h) and
// against checksums that every platform must give.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support.h"
#include "testing/tapes.h"

namespace reelview {
namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::listing;
using tapetest::old_tape;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// `bytes` bytes of a square wave of pulses of 10 samples, MSB first, from a
// high pulse: 40 samples are five bytes.
std::string square_of_10(std::size_t bytes) {
  const unsigned char period[5] = {0xff, 0xc0, 0x0f, 0xfc, 0x00};
  std::string s;
  for (std::size_t i = 0; i < bytes; ++i) s += static_cast<char>(period[i % 5]);
  return s;
}

// A 16-bit WAV at `rate` Hz of `samples`, `channels` interleaved.
std::string wav(std::uint32_t rate, const std::vector<std::int16_t>& samples,
                std::uint32_t channels = 1) {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string s = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                  le(rate, 4) + le(rate * 2 * channels, 4) + le(2 * channels, 2) + le(16, 2) +
                  "data" + le(data, 4);
  for (const std::int16_t v : samples) s += le(static_cast<std::uint16_t>(v), 2);
  return s;
}

// FNV-1a, 64 bits, of `bytes`.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211u;
  }
  return h;
}

const std::string kUsageTail = "Try 'reelview --help' for more information.\n";

TEST(Reelview, DrawsATapeAndSaysSo) {
  scratch_dir dir;
  // 10 s at 8000 Hz of pulses of 10 samples.
  write_file(dir / "sq.tap", old_tape(8000, square_of_10(10000)));
  const auto r =
      run_program(REELVIEW_PROGRAM, {.args = {"-w", "400", "sq.tap"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, console_text("sq.tap -> sq.svg: 8000 Hz, 0:10.000, 8000 pulses, bit order msb "
                                "(found)\n"));
  EXPECT_EQ(r.err, "");
  const std::string svg = read_file(dir / "sq.svg");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(svg.find(" width=\"400\" height=\"828\""), std::string::npos);
  // Every pulse is 10 samples long: the length axis spans octave 3 to 4
  // over the map's 320 px from y 218 to 538, so bin 26 (from 2^(26/8) to
  // 2^(27/8)) lies from y 538 - 320 * 3/8 = 418 to 538 - 320 * 2/8 = 458,
  // one run of cells across the plot's 260 px. Its 130 columns hold 61 or
  // 62 pulses each: one shade.
  // Those hold the most pulses: the darkest shade.
  EXPECT_NE(svg.find("<path d=\"M70 418h260v40h-260z\" fill=\"#041a40\"/>"), std::string::npos);
  // The histogram's peaks: 10 samples at 8000 Hz are 1250 us, high and low.
  const std::string label = ">10 (1250 \xc2\xb5s)</text>";
  EXPECT_NE(svg.find(label, svg.find(label) + 1), std::string::npos);
  auto names = listing(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sq.svg", "sq.tap"}));
}

// The tape of DrawsATapeAndSaysSo in CSW, TZX and PZX (made by reelconv)
// draws the same: its pulses of 10 samples at 8000 Hz (1250 us) in the
// darkest cell of bin 26. A TZX's direct recording holds 438 T-states a
// sample (3500000 / 438 = 7991 Hz, so 80000 samples last 10.011 s); PZX
// pulses are read at --tape-rate, 44100 Hz unless told, where 1250 us is
// 55.125 samples and the cell moves.
TEST(Reelview, DrawsCswTzxAndPzx) {
  scratch_dir dir;
  write_file(dir / "sq.tap", old_tape(8000, square_of_10(10000)));
  for (const char* name : {"sq.csw", "sq.tzx", "sq.pzx"}) {
    const auto conv = run_program(REELCONV_PROGRAM, {.args = {"sq.tap", name}, .cwd = dir.path()});
    ASSERT_EQ(conv.exit_code, 0) << conv.err;
  }
  const std::string cell = "<path d=\"M70 418h260v40h-260z\" fill=\"#041a40\"/>";
  const struct {
    std::vector<std::string> args;
    const char* said;
    bool in_cell;
  } cases[] = {
      {{"sq.csw", "c.svg"}, "sq.csw -> c.svg: 8000 Hz, 0:10.000, 8000 pulses\n", true},
      {{"sq.tzx", "t.svg"}, "sq.tzx -> t.svg: 7991 Hz, 0:10.011, 8000 pulses\n", true},
      {{"--tape-rate", "8000", "sq.pzx", "p.svg"},
       "sq.pzx -> p.svg: 8000 Hz, 0:10.000, 8000 pulses\n",
       true},
      {{"sq.pzx", "q.svg"}, "sq.pzx -> q.svg: 44100 Hz, 0:10.000, 8000 pulses\n", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-w", "400"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program(REELVIEW_PROGRAM, {.args = args, .cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, console_text(c.said));
    const std::string svg = read_file(dir / c.args.back());
    EXPECT_EQ(svg.find(cell) != std::string::npos, c.in_cell) << c.args.back();
  }
  const auto page =
      run_program(REELVIEW_PROGRAM, {.args = {"-q", "sq.csw", "sq.html"}, .cwd = dir.path()});
  EXPECT_EQ(page.exit_code, 0) << page.err;
  EXPECT_NE(read_file(dir / "sq.html")
                .find("CSW 2.0, Z-RLE, 8000 Hz, 0:10.000, 8000 pulses from "
                      "0:00.000 to 0:10.000"),
            std::string::npos);
  // A CSW without pulses is an empty tape at its header's rate (it once
  // divided by a rate of 0); reelplay makes an empty sound of it.
  const std::string empty =
      std::string("Compressed Square Wave\x1a\x01\x01\x40\x1f\x01\x00\x00\x00\x00", 32);
  write_file(dir / "empty.csw", empty);
  const auto none = run_program(REELVIEW_PROGRAM, {.args = {"empty.csw"}, .cwd = dir.path()});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, console_text("empty.csw -> empty.svg: 8000 Hz, 0:00.000, 0 pulses\n"));
  const auto played =
      run_program(REELPLAY_PROGRAM, {.args = {"-q", "empty.csw", "e.wav"}, .cwd = dir.path()});
  EXPECT_EQ(played.exit_code, 0) << played.err;
  EXPECT_EQ(read_file(dir / "e.wav").size(), 44u);
  // A cut-off file: why, and nothing written.
  write_file(dir / "cut.csw", read_file(dir / "sq.csw").substr(0, 40));
  const auto cut = run_program(REELVIEW_PROGRAM, {.args = {"cut.csw"}, .cwd = dir.path()});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.err, console_text("reelview: cut.csw: the CSW header is cut off\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cut.svg"));
}

// A tape at 44100 Hz of the ROM scheme's blocks (flag, payload, XOR of
// both; each after its pilot and sync, then 1 s of pause), from its
// published timings in T-states, edges on the nearest sample.
std::string rom_tape(const std::vector<std::vector<unsigned char>>& blocks) {
  std::vector<long long> pulses;
  for (const auto& b : blocks) {
    pulses.insert(pulses.end(), b[0] == 0 ? 8063 : 3223, 2168);
    pulses.push_back(667);
    pulses.push_back(735);
    for (const unsigned char v : b) {
      for (int i = 7; i >= 0; --i) pulses.insert(pulses.end(), 2, ((v >> i) & 1) ? 1710 : 855);
    }
    pulses.push_back(3500000);
  }
  std::string bits;
  long long t = 0;
  long long edge = 0;
  char level = '1';
  for (const long long p : pulses) {
    t += p;
    const long long next = std::llround(static_cast<double>(t) * 44100 / 3500000);
    bits.append(static_cast<std::size_t>(next - edge), level);
    edge = next;
    level = level == '1' ? '0' : '1';
  }
  while (bits.size() % 8 != 0) bits.push_back(bits.back());
  std::string stream;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    stream.push_back(static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  }
  return old_tape(44100, stream);
}

// The marks of `svg` with their spans (data-from, data-to) taken out, and
// the spans in microseconds in *spans.
std::string marks_without_spans(std::string svg, std::vector<double>* spans) {
  for (const std::string key : {" data-from=\"", " data-to=\""}) {
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at)) {
      const std::size_t end = svg.find('"', at + key.size());
      spans->push_back(std::stod(svg.substr(at + key.size(), end - at - key.size())));
      svg.erase(at, end + 1 - at);
    }
  }
  return svg;
}

// A header "HELLO", a data block that loads and one with a bit flipped:
// the overview marks them along its top, green, green and red, each with
// its title and its span. Where each lies comes from the T-states (sync
// left out, 1 s pauses): the header from 0 to (8063 * 2168 T + its bits) /
// 3.5 MHz = 5.083 s, the data blocks from 6.084 s and 10.261 s for 3.177 s
// each, on the plot's 1460 px over the tape's 14.439 s. A recording of the
// tape, played by reelplay, is marked the same; a tape of no blocks has no
// marks.
TEST(Reelview, MarksTheBlocksTheLoadersFind) {
  scratch_dir dir;
  const auto block = [](unsigned char flag, std::vector<unsigned char> payload) {
    unsigned char x = flag;
    for (const unsigned char v : payload) x ^= v;
    payload.insert(payload.begin(), flag);
    payload.push_back(x);
    return payload;
  };
  std::vector<unsigned char> data;
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<unsigned char>(i * 7));
  auto broken = block(0xff, data);
  broken[9] ^= 0x01;
  write_file(dir / "rom.tap", rom_tape({block(0, {3, 'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', ' ',
                                                  ' ', 200, 0, 0, 0x80, 0, 0}),
                                        block(0xff, data), broken}));
  const std::string marks =
      "<path d=\"M70 83h514v8h-514z\" fill=\"#2e8b57\" class=\"block\">\n<title>rom header, 17 "
      "bytes &quot;HELLO&quot;: ok</title>\n</path>\n"
      "<path d=\"M685 83h321v8h-321z\" fill=\"#2e8b57\" class=\"block\">\n<title>rom data, 200 "
      "bytes: ok</title>\n</path>\n"
      "<path d=\"M1108 83h321v8h-321z\" fill=\"#e00000\" class=\"block failed\">\n<title>rom data, "
      "200 bytes: checksum</title>\n</path>\n";
  // The spans from the T-states: each block's pilot and bits, then sync
  // and pause to the next.
  std::vector<double> starts, ends;  // in microseconds
  double t = 0;
  for (const auto& b :
       {block(0, {3, 'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', ' ', ' ', 200, 0, 0, 0x80, 0, 0}),
        block(0xff, data), broken}) {
    double bits = 0;
    for (const unsigned char v : b) {
      for (int i = 0; i < 8; ++i) bits += ((v >> i) & 1) != 0 ? 3420 : 1710;
    }
    const double length = (b[0] == 0 ? 8063 : 3223) * 2168 + bits;
    starts.push_back(t / 3.5);
    ends.push_back((t + length) / 3.5);
    t += length + 667 + 735 + 3500000;
  }
  std::vector<double> model = starts;  // as marks_without_spans gives them
  model.insert(model.end(), ends.begin(), ends.end());
  const auto r = run_program(REELVIEW_PROGRAM, {.args = {"rom.tap"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, console_text("rom.tap -> rom.svg: 44100 Hz, 0:14.439, 21286 pulses, bit order "
                                "msb (found), 3 blocks, 2 load\n"));
  std::vector<double> spans;
  EXPECT_NE(marks_without_spans(read_file(dir / "rom.svg"), &spans).find(marks), std::string::npos)
      << read_file(dir / "rom.svg");
  ASSERT_EQ(spans.size(), model.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_NEAR(spans[i], model[i], 100) << i;  // a few samples' rounding
  }
  const auto page =
      run_program(REELVIEW_PROGRAM, {.args = {"-q", "rom.tap", "rom.html"}, .cwd = dir.path()});
  EXPECT_EQ(page.exit_code, 0) << page.err;
  std::vector<double> page_spans;
  const std::string html = marks_without_spans(read_file(dir / "rom.html"), &page_spans);
  EXPECT_NE(html.find(marks), std::string::npos);
  EXPECT_EQ(page_spans, spans);
  EXPECT_NE(html.find("3 blocks, 2 load"), std::string::npos);
  write_file(dir / "sq.tap", old_tape(8000, square_of_10(10000)));
  const auto none = run_program(REELVIEW_PROGRAM, {.args = {"-q", "sq.tap"}, .cwd = dir.path()});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(read_file(dir / "sq.svg").find("class=\"block"), std::string::npos);
  const auto play =
      run_program(REELPLAY_PROGRAM, {.args = {"-q", "rom.tap", "rom.wav"}, .cwd = dir.path()});
  ASSERT_EQ(play.exit_code, 0) << play.err;
  const auto sound =
      run_program(REELVIEW_PROGRAM, {.args = {"rom.wav", "wav.svg"}, .cwd = dir.path()});
  EXPECT_EQ(sound.exit_code, 0) << sound.err;
  EXPECT_NE(sound.out.find(", 3 blocks, 2 load"), std::string::npos) << sound.out;
  std::vector<double> sound_spans;
  EXPECT_NE(marks_without_spans(read_file(dir / "wav.svg"), &sound_spans).find(marks),
            std::string::npos);
  ASSERT_EQ(sound_spans.size(), model.size());
  for (std::size_t i = 0; i < sound_spans.size(); ++i) {
    EXPECT_NEAR(sound_spans[i], model[i], 200) << i;
  }
}

TEST(Reelview, GivesTheSameBytesOnEveryPlatform) {
  // Checksums of what this build gives, checked by eye and in the browser
  // tests; every platform (s390x, Windows) must give the same bytes.
  scratch_dir dir;
  std::string stream = square_of_10(4000);
  stream += std::string(2000, '\0') + square_of_10(1000) + "\x55\xaa\x33\xcc\x0f";
  write_file(dir / "t.tap", old_tape(44100, stream));
  const struct {
    std::vector<std::string> args;
    const char* file;
    std::uint64_t checksum;
  } cases[] = {
      {{"-q", "t.tap"}, "t.svg", 15744677213089770648u},
      {{"-q", "-w", "600", "t.tap", "t.html"}, "t.html", 18425219218809283496u},
      {{"-q", "--from", "0.5", "--to", "0:00.9", "t.tap", "z.svg"}, "z.svg", 17490962916844528480u},
  };
  for (const auto& c : cases) {
    const auto r = run_program(REELVIEW_PROGRAM, {.args = c.args, .cwd = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << c.file << r.err;
    const std::string bytes = read_file(dir / c.file);
    EXPECT_EQ(fnv1a(bytes), c.checksum) << c.file << ", " << bytes.size() << " bytes";
  }
}

TEST(Reelview, DrawsAStretchWithItsSignalAbove) {
  scratch_dir dir;
  write_file(dir / "sq.tap", old_tape(8000, square_of_10(10000)));
  const auto r =
      run_program(REELVIEW_PROGRAM,
                  {.args = {"-q", "-w", "400", "--from", "1", "--to", "1.005", "sq.tap", "z.svg"},
                   .cwd = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string svg = read_file(dir / "z.svg");
  EXPECT_NE(svg.find(">Signal</text>"), std::string::npos);
  // The views lie 216 px lower: the map from y 434, bin 26 from y 634. The
  // 40 samples hold 4 pulses, starting at samples 0, 10, 20 and 30: columns
  // floor(s * 130 / 40) = 0, 32, 65 and 97, at x = 70 + 2 * column, one
  // pulse each, the lightest shade.
  EXPECT_NE(svg.find("<path d=\"M70 634h2v40h-2zM134 634h2v40h-2zM200 634h2v40h-2zM264 634h2v40h-"
                     "2z\" fill=\"#c6dbef\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("4 pulses from 0:01.000 to 0:01.005<"), std::string::npos);
}

TEST(Reelview, DrawsARecordingThroughTheSignalPath) {
  scratch_dir dir;
  // 1 s at 8000 Hz of a square wave of 20-frame periods.
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 8000; ++i) samples.push_back((i / 10) % 2 == 0 ? 16000 : -16000);
  write_file(dir / "rec.wav", wav(8000, samples));
  const auto r =
      run_program(REELVIEW_PROGRAM, {.args = {"rec.wav", "rec.html"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, console_text("rec.wav -> rec.html: 8000 Hz, 0:01.000, 800 pulses, channel 1\n"));
  const std::string page = read_file(dir / "rec.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("Overview: the working signal&apos;s envelope"), std::string::npos);
  // Nothing from elsewhere: the only address is the SVG namespace's.
  std::size_t addresses = 0;
  for (std::size_t at = page.find("http"); at != std::string::npos;
       at = page.find("http", at + 1)) {
    EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 40);
    ++addresses;
  }
  EXPECT_EQ(addresses, 2u);
  EXPECT_EQ(page.find(" src="), std::string::npos);
}

TEST(Reelview, RefusesAWrongCommandLine) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no tape image or recording named"},
      {{"a.tap", "b.svg", "c"}, "too many arguments: 'c'"},
      {{"a.tap", "a.png"}, "'a.png': unknown picture type; name it .svg or .html"},
      {{"a"}, ""},  // a.svg: fine, but a is missing (below)
      {{"--from", "1:60", "a.tap"},
       "invalid time '1:60': SECONDS, M:SS or H:MM:SS, with up to six "
       "decimals"},
      {{"--from", "2", "--to", "1", "a.tap"}, "--to must come after --from"},
      {{"-w", "399", "a.tap"}, "invalid width '399': a whole number of pixels from 400 to 20000"},
      {{"--bit-order", "x", "a.tap"}, "invalid bit order 'x': auto, msb or lsb"},
      {{"--tape-rate", "0", "a.tap"},
       "invalid tape rate '0': a whole number of Hz from 1 to 2147483647"},
      {{"-c", "0", "a.tap"}, "--channel must be auto, left, right, mix or a channel number from 1"},
      {{"--hysteresis", "101", "a.tap"}, "--hysteresis must be a percentage from 0 to 100"},
      {{"--noise-floor", "1", "a.tap"}, "--noise-floor must be a level in dBFS from -200 to 0"},
      {{"--lowpass", "x", "a.tap"}, "--lowpass must be a frequency in Hz, 0 for off"},
      {{"--from"}, "option '--from' needs a value"},
      {{"--bogus", "a.tap"}, "unknown option '--bogus'"},
      {{"-x", "a.tap"}, "unknown option '-x'"},
      {{"--quiet=1", "a.tap"}, "option '--quiet' takes no value"},
      {{"--help=1"}, "option '--help' takes no value"},
      {{"--h", "a.tap"}, "option '--h' is ambiguous (--help, --hysteresis, --highpass)"},
      {{"--t", "1", "a.tap"}, "option '--t' is ambiguous (--to, --tape-rate)"},
      {{"--wid", "1", "a.tap"}, "invalid width '1': a whole number of pixels from 400 to 20000"},
      {{"--to", "0", "a.tap"}, "--to must come after the start, 0"},
      {{"--from", "5", "--to", "5", "a.tap"}, "--to must come after --from"},
      {{"--from", "1.5", "--to", "1.499999", "a.tap"}, "--to must come after --from"},
      {{"-", "out.svg"},
       "the input is read from a file, not from standard input (the picture needs its length "
       "before it begins); name a file, ./- for one named -"},
      {{"a.tap", "pictures/.png"}, "'pictures/.png': unknown picture type; name it .svg or .html"},
  };
  for (const auto& c : cases) {
    if (*c.message == '\0') continue;
    scratch_dir dir;
    const auto r = run_program(REELVIEW_PROGRAM, {.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, console_text(std::string("reelview: ") + c.message + "\n" + kUsageTail));
    EXPECT_TRUE(listing(dir.path()).empty()) << c.message;
  }
}

TEST(Reelview, SaysWhyAnInputCannotBeDrawn) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string bytes;  // of in.tap
    const char* err;
  } cases[] = {
      {"missing", {"none.tap"}, "", "reelview: none.tap: No such file or directory\n"},
      {"too short",
       {"in.tap"},
       "ab",
       "reelview: in.tap: too short for a tape image: 2 bytes, an "
       "old tape's header needs 4\n"},
      {"rate 0",
       {"in.tap"},
       old_tape(0, "x"),
       "reelview: in.tap: the header's rate is 0 Hz; give "
       "the tape's rate with --tape-rate\n"},
      {"from past the end",
       {"--from", "2", "in.tap"},
       old_tape(8, "x"),
       "reelview: in.tap: --from 0:02.000 lies at or past the end, 0:01.000\n"},
      {"from at the end",
       {"--from", "1", "in.tap"},
       old_tape(8, "x"),
       "reelview: in.tap: --from 0:01.000 lies at or past the end, 0:01.000\n"},
      {"the input itself", {"in.svg", "in.svg"}, old_tape(8, "x"), ""},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    if (!c.bytes.empty())
      write_file(dir / (std::string(c.what) == "the input itself" ? "in.svg" : "in.tap"), c.bytes);
    const auto before = listing(dir.path());
    const auto r = run_program(REELVIEW_PROGRAM, {.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    if (*c.err != '\0') {
      EXPECT_EQ(r.err, console_text(c.err)) << c.what;
    } else {
      EXPECT_NE(r.err.find("reelview: in.svg: "), std::string::npos) << r.err;
      EXPECT_EQ(read_file(dir / "in.svg"), c.bytes);
    }
    EXPECT_EQ(listing(dir.path()), before) << c.what;
  }
}

TEST(Reelview, RefusesTheOtherKindOfInputsOptions) {
  // A tape is drawn as it is, a recording's stream as the signal path
  // decides it: an option for the other kind is a mistake, and says so.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-c", "left", "t.tap"}, "'t.tap' is a tape image: --channel is for a recording"},
      {{"--lowpass", "3000", "-i", "t.tap"},
       "'t.tap' is a tape image: --lowpass is for a recording"},
      {{"--invert", "t.tap"}, "'t.tap' is a tape image: --invert is for a recording"},
      {{"--bit-order", "msb", "s.wav"}, "'s.wav' is a recording: --bit-order is for a tape image"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "t.tap", old_tape(8000, square_of_10(100)));
    write_file(dir / "s.wav", wav(8000, std::vector<std::int16_t>(800, 1000)));
    const auto r = run_program(REELVIEW_PROGRAM, {.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, console_text(std::string("reelview: ") + c.message + "\n" + kUsageTail));
    EXPECT_EQ(listing(dir.path()).size(), 2u) << c.message;
  }
}

TEST(Reelview, DrawsEveryPulseUpToTheInputsExactEnd) {
  // 20000 bytes of 0xf0 at 2147483647 Hz: 160000 samples, 40000 pulses of
  // 4, in 74.5 us; the last ones lie after the last whole microsecond.
  scratch_dir dir;
  write_file(dir / "hi.tap", old_tape(2147483647, std::string(20000, '\xf0')));
  const auto r = run_program(REELVIEW_PROGRAM, {.args = {"hi.tap"}, .cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, console_text("hi.tap -> hi.svg: 2147483647 Hz, 0:00.000, 40000 pulses, bit "
                                "order msb (undetermined)\n"));
  // --from a microsecond before the exact end, past the last whole one.
  const auto tail =
      run_program(REELVIEW_PROGRAM, {.args = {"--from", "0.000074", "hi.tap"}, .cwd = dir.path()});
  EXPECT_EQ(tail.exit_code, 0) << tail.err;
  // Samples from floor(74 * 2147.483647) = 158913 on: 1087, 271 pulses and
  // one of 3.
  EXPECT_EQ(tail.out, console_text("hi.tap -> hi.svg: 2147483647 Hz, 0:00.000, 272 pulses, bit "
                                   "order msb (undetermined)\n"));
}

TEST(Reelview, WritesToANameThatIsOnlyItsEnding) {
  // ".svg" and "pictures/.html" are hidden files of those types.
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(8000, square_of_10(100)));
  fs::create_directory(dir / "pictures");
  const auto svg =
      run_program(REELVIEW_PROGRAM, {.args = {"-q", "t.tap", ".svg"}, .cwd = dir.path()});
  EXPECT_EQ(svg.exit_code, 0) << svg.err;
  EXPECT_EQ(read_file(dir / ".svg").rfind("<?xml ", 0), 0u);
  const auto page =
      run_program(REELVIEW_PROGRAM, {.args = {"-q", "t.tap", "pictures/.HTML"}, .cwd = dir.path()});
  EXPECT_EQ(page.exit_code, 0) << page.err;
  EXPECT_EQ(read_file(dir / "pictures" / ".HTML").rfind("<!DOCTYPE html>\n", 0), 0u);
}

TEST(Reelview, ShowsANameThatIsNoUtf8AsTheTerminalDoes) {
  // Latin-1 e-acute, and U+FFFF, which XML does not allow: U+FFFD in the
  // picture's title and in the page's title and facts.
  scratch_dir dir;
  const std::string name = "caf\xe9\xef\xbf\xbf.tap";
  const std::string shown = "caf\xef\xbf\xbd\xef\xbf\xbd.tap";
  write_file(dir / name, old_tape(8000, square_of_10(100)));
  const auto r = run_program(REELVIEW_PROGRAM, {.args = {"-q", name, "t.svg"}, .cwd = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string svg = read_file(dir / "t.svg");
  EXPECT_NE(svg.find(">" + shown + "</text>"), std::string::npos);
  EXPECT_EQ(svg.find("caf\xe9"), std::string::npos);
  EXPECT_EQ(svg.find("\xef\xbf\xbf"), std::string::npos);
  const auto p = run_program(REELVIEW_PROGRAM, {.args = {"-q", name, "t.html"}, .cwd = dir.path()});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  const std::string page = read_file(dir / "t.html");
  EXPECT_NE(page.find("<title>" + shown + " - reelview</title>"), std::string::npos);
  EXPECT_NE(page.find("<td>" + shown + "</td>"), std::string::npos);
  EXPECT_EQ(page.find("caf\xe9"), std::string::npos);
}

TEST(Reelview, NamesTheChannelTheSignalIsOn) {
  // A stereo recording with the square wave on one side, silence on the
  // other.
  for (const bool right : {false, true}) {
    scratch_dir dir;
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 8000; ++i) {
      const std::int16_t v = (i / 10) % 2 == 0 ? 16000 : -16000;
      frames.push_back(right ? 0 : v);
      frames.push_back(right ? v : 0);
    }
    write_file(dir / "st.wav", wav(8000, frames, 2));
    const auto r =
        run_program(REELVIEW_PROGRAM, {.args = {"st.wav", "st.html"}, .cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string side = right ? "right" : "left";
    EXPECT_EQ(r.out, console_text("st.wav -> st.html: 8000 Hz, 0:01.000, 800 pulses, channel " +
                                  side + "\n"));
    EXPECT_NE(read_file(dir / "st.html").find("<tr><th>channel used</th><td>" + side + "</td>"),
              std::string::npos);
  }
}

TEST(Reelview, ShowsHelpAndVersion) {
  scratch_dir dir;
  const auto help = run_program(REELVIEW_PROGRAM, {.args = {"--help"}, .cwd = dir.path()});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind(console_text("Usage: reelview [OPTION]... INPUT [OUTPUT]\n"), 0), 0u);
  const auto version = run_program(REELVIEW_PROGRAM, {.args = {"--version"}, .cwd = dir.path()});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, console_text("reelview (tapetools) 1.0.0\n"));
}

}  // namespace
}  // namespace reelview
