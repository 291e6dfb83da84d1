// reelrecord on real machines' tapes played by a renderer nobody here wrote:
// mame-tools' castool, which turns the tape files of dozens of machines into
// sound. The test writes a small tape file for each machine from the
// machine's published file layout, has castool play it, and takes the truth
// from that clean sound: its crossings (where the samples change sign, at
// the middle of the zero samples between), grouped into blocks (a run of
// zeros longer than 1 ms is silence and ends one). The sound is then worn
// as cassettes wear (wear_testutil.h: head, AC coupling, hiss, levels, DC,
// drift, wow, the channels) at a sound card's rate, written as a WAV,
// recorded by the built reelrecord, and the pulses of its tape compared with
// the truth's: each pulse between two crossings of a block classified
// against the machine's pulse classes (the clusters of the truth's lengths,
// the boundaries between them at their geometric means), the sequences
// aligned by edit distance, and the errors counted. The plain comparator
// (comparator_testutil.h) reads the same samples: the floor. Edges in the
// pauses between blocks are printed, not counted.
//
// Each row must hold: reelrecord makes no more pulse errors than the
// comparator, and none where a target is set (clean, the rows worn at
// 30 dB, band hiss down to 10 dB, white hiss down to 4 dB for the tone
// schemes and 8 dB for the pulse schemes). The rows today's reelrecord
// fails are listed by the check they fail, printed and not failed. Before
// any row, the render is checked to be the machine's: as many pulse
// classes as its timings have, each within 15% of its published length.
//
// The tape files (bytes as the machines' loaders read them; castool
// chooses the layout by the format and the extension):
//   coco  CoCo .cas: the byte stream itself: leaders of 0x55, then blocks
//         0x55 0x3C, type, length, data, checksum (the sum of type, length
//         and data, modulo 256), 0x55. A bit is one cycle: 0 of 1200 Hz,
//         1 of 2400 Hz; bytes least significant bit first.
//   fmsx  MSX .cas: the 8-byte marker 1F A6 DE BA CC 13 7D 74 before each
//         block, then its bytes. 1200 baud: 0 = a cycle of 1200 Hz,
//         1 = two of 2400 Hz, a start bit and two stop bits.
//   cbm   C64 .tap: "C64-TAPE-RAW", version 1, three zero bytes, the
//         length of the data (4 bytes, low byte first), then one byte a
//         pulse, its full cycle in units of 8 clock cycles of 985248 Hz.
//         The ROM loader's pulses: short 0x30, medium 0x42, long 0x56; a
//         byte is a marker (long, medium), eight bits (short, medium) for
//         0 and (medium, short) for 1, least significant first, and odd
//         parity as a ninth.
//   oric  Oric .tap: sync bytes 0x16, 0x24, a header of 9 bytes (two zero
//         bytes, type, autorun, end and start address high byte first, a
//         zero byte), the name ending with 0, the data. A bit is a cycle
//         of 208 us high then 208 us (1) or 416 us (0) low.
//   atom  Acorn Atom .tap: a 16-byte name, then load address, run address
//         and length (2 bytes each, low byte first), the data. 300 baud
//         (Kansas City): 0 = four cycles of 1200 Hz, 1 = eight of 2400 Hz.
//   tzx   ZX Spectrum .tap: per block a 2-byte length (low byte first),
//         then the flag, the data and the exclusive or of both. The ROM
//         loader's pulses in T-states of 3.5 MHz: pilot 2168 (3223 of them
//         before a data block), sync 667 and 735, a bit two pulses of 855
//         (0) or 1710 (1); castool ends the block with a pulse of 1 ms.
//
// castool is found on PATH and runs without the tests' launcher (it is the
// system's, not ours). Without it the test skips and says why, unless
// TAPE_REQUIRE_PEERS=1 (CI sets it); on Windows it always skips. The whole
// table runs where TAPE_FULL_DECK=1 (the dev test preset), a slice
// elsewhere: per machine white hiss at its target and one other row (band
// hiss or a worn row), only the latter where the programs run under
// valgrind or an emulator.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/comparator_testutil.h"
#include "decode/scheme_deck_testutil.h"
#include "decode/wear_testutil.h"
#include "reelrecord/sound_file_testutil.h"
#include "testing/support.h"

namespace reelrecord {
namespace {

namespace fs = std::filesystem;

// Rows today's reelrecord fails, "machine/row", by the check they fail:
// printed with their figures, not failed, until it reads them. A row listed
// here that passes that check is printed as such, to be taken off.
// More pulse errors than the comparator:
const std::set<std::string> kKnownBelowFloor = {
    "fmsx/band 12 dB", "fmsx/band 10 dB", "fmsx/22050 Hz",     "cbm/band 12 dB",
    "cbm/band 10 dB",  "atom/band 20 dB", "atom/right of two", "cbm/white 12 dB"};
// Pulse errors where every pulse must come back:
const std::set<std::string> kKnownShortOfTarget = {
    "coco/white 10 dB",  "coco/white 8 dB",  "coco/white 6 dB", "coco/white 4 dB",
    "coco/band 12 dB",   "coco/band 10 dB",  "fmsx/white 8 dB", "fmsx/white 6 dB",
    "fmsx/white 4 dB",   "fmsx/band 12 dB",  "fmsx/band 10 dB", "fmsx/22050 Hz",
    "cbm/white 12 dB",   "cbm/white 10 dB",  "cbm/white 8 dB",  "cbm/band 12 dB",
    "cbm/band 10 dB",    "oric/white 8 dB",  "oric/band 12 dB", "oric/band 10 dB",
    "atom/white 12 dB",  "atom/white 10 dB", "atom/white 8 dB", "atom/white 6 dB",
    "atom/white 4 dB",   "atom/band 20 dB",  "atom/band 12 dB", "atom/band 10 dB",
    "atom/right of two", "tzx/white 12 dB",  "tzx/white 10 dB", "tzx/white 8 dB",
    "tzx/band 12 dB",    "tzx/band 10 dB",   "tzx/22050 Hz"};

constexpr double kPi = 3.14159265358979323846;

// `count` pseudo-random bytes from `seed` (xorshift), the same everywhere.
std::string random_bytes(std::uint32_t seed, std::size_t count) {
  std::uint32_t x = seed;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += static_cast<char>((x >> 24) & 0xffu);
  }
  return out;
}

std::string byte_string(std::initializer_list<unsigned> values) {
  std::string out;
  for (const unsigned v : values) out += static_cast<char>(v & 0xffu);
  return out;
}

// A CoCo block: sync, type, length, data, checksum, a trailing 0x55.
std::string coco_block(unsigned type, const std::string& data) {
  std::string out = byte_string({0x55, 0x3c, type, static_cast<unsigned>(data.size())});
  unsigned sum = type + static_cast<unsigned>(data.size());
  for (const char c : data) sum += static_cast<unsigned char>(c);
  return out + data + byte_string({sum & 0xffu, 0x55});
}

std::string coco_cas() {
  // The name block: name, file type (2, machine code), ASCII flag, gap
  // flag, run and load addresses (high byte first).
  const std::string name = "DECKTEST" + byte_string({2, 0, 0, 0x0e, 0x00, 0x0e, 0x00});
  return std::string(128, '\x55') + coco_block(0x00, name) + std::string(128, '\x55') +
         coco_block(0x01, random_bytes(0x2545f491u, 96)) + coco_block(0xff, "");
}

std::string msx_cas() {
  return byte_string({0x1f, 0xa6, 0xde, 0xba, 0xcc, 0x13, 0x7d, 0x74}) +
         random_bytes(0x9e3779b9u, 80);
}

std::string c64_tap() {
  constexpr unsigned kShort = 0x30, kMedium = 0x42, kLong = 0x56;
  std::string pulses(1500, static_cast<char>(kShort));
  auto put = [&](std::initializer_list<unsigned> p) { pulses += byte_string(p); };
  auto byte = [&](unsigned v) {
    put({kLong, kMedium});
    unsigned parity = 1;
    for (int i = 0; i < 8; ++i) {
      const unsigned bit = (v >> i) & 1u;
      parity ^= bit;
      put(bit != 0 ? std::initializer_list<unsigned>{kMedium, kShort}
                   : std::initializer_list<unsigned>{kShort, kMedium});
    }
    put(parity != 0 ? std::initializer_list<unsigned>{kMedium, kShort}
                    : std::initializer_list<unsigned>{kShort, kMedium});
  };
  for (unsigned v = 0x89; v >= 0x81; --v) byte(v);  // the countdown before the data
  for (const char c : random_bytes(0x1b873593u, 64)) byte(static_cast<unsigned char>(c));
  put({kLong, kShort});  // the end of data marker
  const auto n = static_cast<unsigned>(pulses.size());
  return "C64-TAPE-RAW" + byte_string({1, 0, 0, 0, n, n >> 8, n >> 16, n >> 24}) + pulses;
}

std::string oric_tap() {
  // Machine code (0x80), no autorun, 0x0500 to 0x053f: 64 bytes.
  return byte_string({0x16, 0x16, 0x16, 0x16, 0x24, 0, 0, 0x80, 0, 0x05, 0x3f, 0x05, 0x00, 0}) +
         "DECK" + byte_string({0}) + random_bytes(0x85ebca6bu, 64);
}

std::string atom_tap() {
  std::string name = "DECK";
  name.resize(16, '\0');
  return name + byte_string({0x00, 0x29, 0xb2, 0xc2, 64, 0}) + random_bytes(0xc2b2ae35u, 64);
}

std::string spectrum_tap() {
  std::string block = byte_string({0xff}) + random_bytes(0x27d4eb2fu, 100);
  unsigned check = 0;
  for (const char c : block) check ^= static_cast<unsigned char>(c);
  block += byte_string({check});
  const auto n = static_cast<unsigned>(block.size());
  return byte_string({n, n >> 8}) + block;
}

// A machine: castool's format, the file it plays, and the lengths of the
// pulses (half-cycles) the machine's published timings give.
struct machine {
  std::string format;
  std::string file;
  std::string (*make)();
  bool tones;                        // FSK: the white hiss target is 4 dB, else 8 dB
  std::vector<double> published_us;  // ascending
};

const std::vector<machine>& machines() {
  static const std::vector<machine> all = {
      {"coco", "tape.cas", coco_cas, true, {208.3, 416.7}},
      {"fmsx", "tape.cas", msx_cas, true, {208.3, 416.7}},
      {"cbm", "tape.tap", c64_tap, false, {194.9, 268.0, 349.1}},
      {"oric", "tape.tap", oric_tap, false, {208.3, 416.7}},
      {"atom", "tape.tap", atom_tap, true, {208.3, 416.7}},
      {"tzx", "tape.tap", spectrum_tap, false, {200.3, 244.3, 488.6, 619.4, 1000}},
  };
  return all;
}

// The blocks of a clean render: each the instants (seconds) of its
// crossings. A crossing lies where the samples change sign, at the middle
// of the zero samples between (sample m standing for the instant m / rate
// and the interval half a sample either side); zeros longer than 1 ms are
// silence and end a block. Blocks of fewer than two crossings are dropped.
std::vector<std::vector<double>> blocks_of(const std::vector<double>& s, int rate) {
  std::vector<std::vector<double>> out(1);
  int last = 0;  // the sign of the last sample that was not zero
  std::size_t last_at = 0;
  const auto silence = static_cast<std::size_t>(0.001 * rate);
  for (std::size_t m = 0; m < s.size(); ++m) {
    const int sign = s[m] > 0 ? 1 : s[m] < 0 ? -1 : 0;
    if (sign == 0) continue;
    if (last != 0 && m - last_at - 1 > silence && !out.back().empty()) out.emplace_back();
    if (last != 0 && sign != last && m - last_at - 1 <= silence) {
      out.back().push_back(static_cast<double>(last_at + m) / 2 / rate);
    }
    last = sign;
    last_at = m;
  }
  std::erase_if(out, [](const std::vector<double>& b) { return b.size() < 2; });
  return out;
}

// The tape instant (seconds) that the recording has reached at `t`: the
// wear model's wow (0.55 Hz) and flutter (6.3 Hz) of peak `wow`.
double tape_time(double t, double wow) {
  constexpr double kWow = 2 * kPi * 0.55;
  constexpr double kFlutter = 2 * kPi * 6.3;
  return t + wow * (0.7 * (1 - std::cos(kWow * t)) / kWow +
                    0.3 * (std::cos(1.0) - std::cos(kFlutter * t + 1)) / kFlutter);
}

// How a render is recorded: `lead` seconds of silence either side, the
// sound card's rate and the deck's wow.
struct capture {
  int rate = 44100;
  double lead = 0.3;
  double wow = 0;
};

// The render `s` (at `rate`, each sample held over its interval) as a
// sound card samples it: each sample the mean of the render over its own
// interval, through the wow; zero outside the render.
std::vector<double> resample(const std::vector<double>& s, int rate, const capture& c) {
  // sum[m]: the integral of the render up to the start of sample m, in
  // samples of the render.
  std::vector<double> sum(s.size() + 1, 0);
  for (std::size_t m = 0; m < s.size(); ++m) sum[m + 1] = sum[m] + s[m];
  const double length = static_cast<double>(s.size());
  auto integral = [&](double x) {  // x in samples of the render, from the start of sample 0
    if (x <= 0) return 0.0;
    if (x >= length) return sum.back();
    const auto m = static_cast<std::size_t>(x);
    return sum[m] + (x - static_cast<double>(m)) * s[m];
  };
  const auto frames =
      static_cast<std::size_t>(std::ceil((length / rate + 2 * c.lead) * c.rate * 1.02));
  std::vector<double> out(frames, 0);
  auto where = [&](double n) {  // sound sample position n to render samples
    return (tape_time(n / c.rate, c.wow) - c.lead) * rate + 0.5;
  };
  for (std::size_t n = 0; n < frames; ++n) {
    const double from = where(static_cast<double>(n) - 0.5);
    const double to = where(static_cast<double>(n) + 0.5);
    out[n] = (integral(to) - integral(from)) / (to - from);
  }
  return out;
}

// Where the recording plays (for the hiss's ratio): within 2 ms of a block.
std::vector<bool> playing(const std::vector<std::vector<double>>& blocks, std::size_t frames,
                          const capture& c) {
  std::vector<bool> out(frames, false);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = tape_time(static_cast<double>(n) / c.rate, c.wow) - c.lead;
    for (const auto& b : blocks) {
      if (t >= b.front() - 0.002 && t <= b.back() + 0.002) out[n] = true;
    }
  }
  return out;
}

// The edges of a tape's levels, as tape instants of the render: the edge
// before tape sample k lies at (k - 1/2) / rate of the recording.
std::vector<double> edges_of(const std::vector<std::uint8_t>& levels, const capture& c) {
  std::vector<double> out;
  for (std::size_t k = 1; k < levels.size(); ++k) {
    if (levels[k] != levels[k - 1]) {
      out.push_back(tape_time((static_cast<double>(k) - 0.5) / c.rate, c.wow) - c.lead);
    }
  }
  return out;
}

// The pulse classes of a machine: the centres (seconds, ascending) of the
// clusters of its pulses' lengths; a length more than 20% above the one
// before it in order starts a new cluster.
std::vector<double> classes_of(const std::vector<std::vector<double>>& blocks) {
  std::vector<double> lengths;
  for (const auto& b : blocks) {
    for (std::size_t i = 1; i < b.size(); ++i) lengths.push_back(b[i] - b[i - 1]);
  }
  std::sort(lengths.begin(), lengths.end());
  std::vector<double> centres;
  double total = 0;
  int count = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (i > 0 && lengths[i] > lengths[i - 1] * 1.2) {
      centres.push_back(total / count);
      total = 0;
      count = 0;
    }
    total += lengths[i];
    ++count;
  }
  if (count > 0) centres.push_back(total / count);
  return centres;
}

// The class of a pulse: 1 .. n for the n classes (the boundaries at the
// geometric means of neighbouring centres); 0 for a pulse shorter than the
// shortest class by more than 1.6 times, n + 1 for one longer than the
// longest by as much.
int class_of(double seconds, const std::vector<double>& centres) {
  if (seconds < centres.front() / 1.6) return 0;
  if (seconds > centres.back() * 1.6) return static_cast<int>(centres.size()) + 1;
  for (std::size_t k = 0; k + 1 < centres.size(); ++k) {
    if (seconds < std::sqrt(centres[k] * centres[k + 1])) return static_cast<int>(k) + 1;
  }
  return static_cast<int>(centres.size());
}

// Pulse counts this far apart are not aligned.
constexpr std::ptrdiff_t kFarApart = 200;

// The edit distance (insertions, deletions, substitutions) between `a` and
// `b`, along a band around the diagonal as wide as their difference in
// length and 64 more: exact for up to 64 errors beyond that difference, an
// upper bound past it. Lengths more than kFarApart apart give their
// difference, a lower bound (a decoder that far off is far off).
int edit_distance(const std::vector<int>& a, const std::vector<int>& b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  if (std::abs(n - m) > kFarApart) return static_cast<int>(std::abs(n - m));
  const std::ptrdiff_t band = std::abs(n - m) + 64;
  constexpr int kFar = 1 << 29;
  std::vector<int> previous(static_cast<std::size_t>(m + 1), kFar);
  std::vector<int> row(static_cast<std::size_t>(m + 1), kFar);
  for (std::ptrdiff_t j = 0; j <= std::min(m, band); ++j) {
    previous[static_cast<std::size_t>(j)] = static_cast<int>(j);
  }
  // Only the band is computed; the cell either side of it is kept far.
  for (std::ptrdiff_t i = 1; i <= n; ++i) {
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - band);
    const std::ptrdiff_t to = std::min(m, i + band);
    row[static_cast<std::size_t>(from)] = from == 0 ? static_cast<int>(i) : kFar;
    for (std::ptrdiff_t j = from + 1; j <= to; ++j) {
      const auto u = static_cast<std::size_t>(j);
      const int same = a[static_cast<std::size_t>(i - 1)] == b[u - 1] ? 0 : 1;
      row[u] = std::min({previous[u - 1] + same, previous[u] + 1, row[u - 1] + 1});
    }
    if (to < m) row[static_cast<std::size_t>(to + 1)] = kFar;
    std::swap(previous, row);
  }
  return std::min(previous[static_cast<std::size_t>(m)], kFar);
}

// The classes of the pulses between consecutive instants of `edges`.
std::vector<int> symbols(const std::vector<double>& edges, const std::vector<double>& centres) {
  std::vector<int> out;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    out.push_back(class_of(edges[i] - edges[i - 1], centres));
  }
  return out;
}

// How a decoder's edges compare with the truth's blocks.
struct score {
  int errors = 0;         // edit distance of the blocks' pulse classes, summed
  int pulses = 0;         // the truth's pulses compared
  int stray = 0;          // edges outside every block (in the pauses), not counted as errors
  bool at_least = false;  // a block's counts were kFarApart apart: errors is a lower bound
};

// Each block of the truth against the edges that lie within it (or within
// half the shortest class of its ends).
score compare(const std::vector<std::vector<double>>& truth, const std::vector<double>& edges,
              const std::vector<double>& centres) {
  score s;
  const double margin = centres.front() / 2;
  std::size_t inside = 0;
  for (const auto& b : truth) {
    const auto first = std::lower_bound(edges.begin(), edges.end(), b.front() - margin);
    const auto last = std::upper_bound(edges.begin(), edges.end(), b.back() + margin);
    const std::vector<double> got(first, last);
    inside += got.size();
    const auto want = symbols(b, centres);
    const auto have = symbols(got, centres);
    s.at_least = s.at_least || std::abs(static_cast<std::ptrdiff_t>(want.size()) -
                                        static_cast<std::ptrdiff_t>(have.size())) > kFarApart;
    s.errors += edit_distance(want, have);
    s.pulses += static_cast<int>(b.size()) - 1;
  }
  s.stray = static_cast<int>(edges.size() - inside);
  return s;
}

// A row of the table: how the sound is worn and captured, and whether every
// pulse must come back.
struct row {
  std::string name;
  decode::wear::conditions wear;
  capture card;
  bool target = true;
  bool slice = false;  // in the slice run everywhere
};

std::vector<row> rows(bool tones) {
  std::vector<row> out;
  const double white_target = tones ? 4 : 8;
  out.push_back({"clean", {}, {}});
  for (const double db : {30.0, 20.0, 12.0, 10.0, 8.0, 6.0, 4.0}) {
    row r{"white " + std::to_string(static_cast<int>(db)) + " dB", {}, {}};
    r.wear.snr_db = db;
    r.target = db >= white_target;
    r.slice = db == white_target;
    out.push_back(r);
  }
  for (const double db : {20.0, 12.0, 10.0}) {
    row r{"band " + std::to_string(static_cast<int>(db)) + " dB", {}, {}};
    r.wear.snr_db = db;
    r.wear.band_hiss = true;
    out.push_back(r);
  }
  // Worn in other ways, at 30 dB white hiss.
  auto worn = [&](const char* name, auto&& change) {
    row r{name, {}, {}};
    r.wear.snr_db = 30;
    change(r);
    out.push_back(r);
  };
  worn("-50 dBFS", [](row& r) { r.wear.level_dbfs = -50; });
  worn("DC 0.3", [](row& r) { r.wear.dc = 0.3; });
  worn("drift 6 dB", [](row& r) { r.wear.drift_db = 6; });
  worn("wow 1%", [](row& r) { r.card.wow = 0.01; });
  worn("antiphase", [](row& r) { r.wear.channels = decode::wear::layout::antiphase; });
  worn("right of two", [](row& r) {
    r.wear.channels = decode::wear::layout::one_of_two;
    r.wear.channel = 1;
  });
  worn("48000 Hz", [](row& r) { r.card.rate = 48000; });
  worn("22050 Hz", [](row& r) { r.card.rate = 22050; });
  for (row& r : out) r.wear.rate = r.card.rate;
  return out;
}

bool full_table() {
  const char* full = std::getenv("TAPE_FULL_DECK");
  return full != nullptr && std::string(full) == "1";
}

// castool's path, or empty with the reason the test skips in *why.
fs::path castool(std::string* why) {
#ifdef _WIN32
  *why = "castool (mame-tools) is a Linux program here";
  return {};
#endif
  const fs::path path = tapetest::on_path("castool");
  if (path.empty()) *why = "castool (mame-tools) is not on PATH";
  return path;
}

// Whether a missing castool fails the test; never on Windows, where the
// Linux castool can't run at all.
bool peers_required() {
#ifdef _WIN32
  return false;
#endif
  const char* require = std::getenv("TAPE_REQUIRE_PEERS");
  return require != nullptr && std::string(require) == "1";
}

// A machine's tape as castool plays it: the samples and their rate.
struct render {
  std::vector<double> samples;
  int rate = 0;
};

render play(const fs::path& program, const machine& m, const tapetest::scratch_dir& dir) {
  tapetest::write_file(dir / m.file, m.make());
  const auto r = tapetest::run_program(
      program,
      {.args = {"convert", m.format, m.file, "clean.wav"}, .cwd = dir.path(), .launched = false});
  EXPECT_EQ(r.exit_code, 0) << m.format << ": " << r.out << r.err;
  render out;
  if (r.exit_code == 0) out.samples = read_sound(dir / "clean.wav", &out.rate);
  return out;
}

// The tape's levels in an old-layout image (4 bytes of rate, the stream).
std::vector<std::uint8_t> tape_levels(const std::string& image, std::uint64_t samples) {
  if (image.size() < 4) return {};
  const std::vector<unsigned char> stream(image.begin() + 4, image.end());
  return decode::scheme_deck::unpack(stream, samples);
}

class CastoolDeck : public testing::TestWithParam<std::size_t> {};

TEST_P(CastoolDeck, ReadsEveryPulseTheComparatorReadsAndAllAtTheTargets) {
  const machine& m = machines()[GetParam()];
  std::string why;
  const fs::path program = castool(&why);
  if (program.empty()) {
    if (peers_required()) FAIL() << why << ", and TAPE_REQUIRE_PEERS=1";
    GTEST_SKIP() << why;
  }
  tapetest::scratch_dir dir;
  const render clean = play(program, m, dir);
  ASSERT_GT(clean.rate, 0) << m.format;
  const auto truth = blocks_of(clean.samples, clean.rate);
  const auto centres = classes_of(truth);
  // The render is the machine's: as many pulse classes as its timings
  // have, each within 15% of its published length (castool times a pulse
  // in whole samples of its own rate).
  ASSERT_EQ(centres.size(), m.published_us.size()) << m.format;
  for (std::size_t k = 0; k < centres.size(); ++k) {
    EXPECT_NEAR(centres[k] * 1e6, m.published_us[k], m.published_us[k] * 0.15)
        << m.format << " class " << k;
  }

  const bool full = full_table();
  const auto all = rows(m.tones);
  // The slice's other row, a different one for each machine. Where the
  // programs run under valgrind or an emulator, only that row.
  const std::size_t extra = 8 + (GetParam() * 3) % (all.size() - 8);
  const bool launched = tapetest::programs_launched();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const row& r = all[i];
    const bool in_slice = i == extra || (r.slice && !launched);
    if (!full && !in_slice) continue;
    decode::wear::conditions w = r.wear;
    w.seed = static_cast<std::uint32_t>(i + 1);
    const auto sound = resample(clean.samples, clean.rate, r.card);
    const auto rec = decode::wear::wear(sound, playing(truth, sound.size(), r.card), w);
    const auto samples =
        write_and_read_back(dir / "worn.wav", rec, r.card.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto run = tapetest::run_program(
        REELRECORD_PROGRAM, {.args = {"-q", "worn.wav", "worn.tap"}, .cwd = dir.path()});
    decode::comparator::settings s;
    s.sound_rate = r.card.rate;
    s.tape_rate = r.card.rate;
    s.channels = rec.channels;
    const auto plain = decode::comparator::decode(samples, s);
    std::vector<std::uint8_t> ours;
    if (run.exit_code == 0) ours = tape_levels(tapetest::read_file(dir / "worn.tap"), plain.size());
    const score got = compare(truth, edges_of(ours, r.card), centres);
    const score floor = compare(truth, edges_of(plain, r.card), centres);
    const std::string key = m.format + "/" + r.name;
    const bool below = got.errors > floor.errors;
    const bool short_of = r.target && got.errors > 0;
    const bool known_below = kKnownBelowFloor.count(key) != 0;
    const bool known_short = kKnownShortOfTarget.count(key) != 0;
    std::string note;
    if (below || short_of) note = "  FAILS";
    if ((below && known_below) || (short_of && known_short)) note = "  (known failing)";
    if ((known_below && !below) || (known_short && !short_of)) note += "  (listed, passes now)";
    std::printf(
        "  %-5s %-13s ours %s%5d/%d (%d in pauses), comparator %s%5d/%d (%d in pauses)%s%s\n",
        m.format.c_str(), r.name.c_str(), got.at_least ? ">=" : "", got.errors, got.pulses,
        got.stray, floor.at_least ? ">=" : "", floor.errors, floor.pulses, floor.stray,
        note.c_str(), run.exit_code != 0 ? (" reelrecord refused: " + run.err).c_str() : "");
    if (!known_below) {
      EXPECT_LE(got.errors, floor.errors) << key << ": more pulse errors than the comparator";
    }
    if (!known_short && r.target) {
      EXPECT_EQ(got.errors, 0) << key << ": pulse errors at the target";
    }
  }
}

TEST(CastoolDeckScore, EditDistanceOfKnownSequences) {
  EXPECT_EQ(edit_distance({}, {}), 0);
  EXPECT_EQ(edit_distance({}, {1, 2}), 2);
  EXPECT_EQ(edit_distance({1, 2, 3}, {1, 3}), 1);
  EXPECT_EQ(edit_distance({1, 2, 3}, {1, 3, 3}), 1);
  EXPECT_EQ(edit_distance({1, 2, 1, 2}, {2, 1, 2, 1}), 2);
  // Far from the start of the band: one change in the middle of a long run.
  std::vector<int> a(6000, 1);
  for (std::size_t i = 0; i < a.size(); i += 7) a[i] = 2;
  std::vector<int> b = a;
  b[3001] = 3;
  b.erase(b.begin() + 4500);
  EXPECT_EQ(edit_distance(a, b), 2);
}

// A block of the three-pulse kind: `count` pulses of 195, 268 and 349 us,
// picked at random, from 0.5 s on.
std::vector<double> three_pulse_block(std::size_t count) {
  const double lengths[] = {195e-6, 268e-6, 349e-6};
  std::vector<double> out = {0.5};
  const std::string picks = random_bytes(7, count);
  for (const char c : picks) out.push_back(out.back() + lengths[static_cast<unsigned char>(c) % 3]);
  return out;
}

TEST(CastoolDeckScore, CountsTheFaultsPlantedInACopyOfTheTruth) {
  const std::vector<std::vector<double>> truth = {three_pulse_block(1000), {}};
  const auto centres = classes_of({truth[0]});
  ASSERT_EQ(centres.size(), 3u);
  EXPECT_NEAR(centres[0], 195e-6, 1e-9);
  EXPECT_NEAR(centres[2], 349e-6, 1e-9);
  const std::vector<std::vector<double>> blocks = {truth[0]};
  const std::vector<double>& edges = truth[0];
  EXPECT_EQ(compare(blocks, edges, centres).errors, 0);
  EXPECT_EQ(compare(blocks, edges, centres).pulses, 1000);

  // Every edge off by up to 15 us either way (no pulse crosses a class
  // boundary): no error.
  std::vector<double> jittered = edges;
  const std::string jitter = random_bytes(11, jittered.size());
  for (std::size_t i = 0; i < jittered.size(); ++i) {
    jittered[i] += (static_cast<unsigned char>(jitter[i]) / 255.0 - 0.5) * 30e-6;
  }
  EXPECT_EQ(compare(blocks, jittered, centres).errors, 0);

  // Every 100th edge dropped: each joins two pulses into one.
  std::vector<double> dropped;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i % 100 != 50) dropped.push_back(edges[i]);
  }
  const int lost = compare(blocks, dropped, centres).errors;
  EXPECT_GE(lost, 10);
  EXPECT_LE(lost, 20);

  // A glitch: two edges 10 us apart inside a pulse split it in three.
  std::vector<double> glitched = edges;
  glitched.insert(glitched.begin() + 300, {edges[299] + 20e-6, edges[299] + 30e-6});
  EXPECT_EQ(compare(blocks, glitched, centres).errors, 2);

  // An edge moved so that a short pulse and the long one after it trade
  // classes: as many pulses, two of them wrong.
  std::vector<double> traded = edges;
  std::size_t i = 1;
  while (!(traded[i] - traded[i - 1] < 200e-6 && traded[i + 1] - traded[i] > 300e-6)) ++i;
  traded[i] += 349e-6 - 195e-6;
  EXPECT_EQ(compare(blocks, traded, centres).errors, 2);

  // Edges in the pause before the block are stray, not errors; a block
  // with no edges at all loses every pulse.
  std::vector<double> noisy = {0.1, 0.2, 0.3};
  noisy.insert(noisy.end(), edges.begin(), edges.end());
  const score s = compare(blocks, noisy, centres);
  EXPECT_EQ(s.errors, 0);
  EXPECT_EQ(s.stray, 3);
  EXPECT_EQ(compare(blocks, {}, centres).errors, 1000);
}

INSTANTIATE_TEST_SUITE_P(Machines, CastoolDeck, testing::Range<std::size_t>(0, machines().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return machines()[param.param].format;
                         });

}  // namespace
}  // namespace reelrecord
