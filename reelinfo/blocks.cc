#include "reelinfo/blocks.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/bad_option.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "schemes/scheme.h"
#include "tapefile/tape_file.h"

#ifndef TAPE_VERSION
#define TAPE_VERSION "unknown"
#endif

namespace reelinfo {
namespace {

constexpr const char* kProgram = "reelinfo";

constexpr const char* help_text =
    "use : reelinfo filename.tap ...\n"
    "      reelinfo --blocks [--scheme NAME] [--dump DIR] filename.tap ...\n"
    "\n"
    "Without options, reports each tape image's header. With --blocks, reads\n"
    "the tape's data as real machines' loaders would and lists every block.\n"
    "\n"
    "  -b, --blocks       list the blocks the loaders find, and whether each loads\n"
    "  -s, --scheme NAME  try only this scheme (default: all, showing those\n"
    "                     with a block that loads)\n"
    "  -d, --dump DIR     write each block's bytes to a file in DIR\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Schemes:\n";

struct options {
  bool blocks = false;
  const schemes::scheme* only = nullptr;
  std::string dump;
  std::vector<const char*> paths;
};

// Where the listing goes, flushed before a complaint.
std::FILE* listing = stdout;

int usage_error(const std::string& message) { return cli::usage_error(kProgram, message); }

void complain(std::string_view path, const std::string& reason) {
  cli::complain_after(listing, kProgram, path, reason);
}

void print_help(std::FILE* out) {
  std::fputs(help_text, out);
  for (const schemes::scheme& s : schemes::all()) {
    std::fprintf(out, "  %-12s %s\n", std::string(s.name).c_str(), std::string(s.summary).c_str());
  }
}

// The run's options, or the exit status when there is no run.
std::optional<int> parse(int argc, char** argv, options* o, std::FILE* out) {
  enum { kHelp = 256, kVersion };
  static const ::option longs[] = {
      {"blocks", no_argument, nullptr, 'b'},       {"scheme", required_argument, nullptr, 's'},
      {"dump", required_argument, nullptr, 'd'},   {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int c = 0;
  while ((c = getopt_long(argc, argv, ":bs:d:", longs, nullptr)) != -1) {
    switch (c) {
      case 'b':
        o->blocks = true;
        break;
      case 's':
        o->only = schemes::find(optarg);
        if (o->only == nullptr) {
          std::string names;
          for (const schemes::scheme& s : schemes::all()) {
            names += (names.empty() ? "" : ", ") + std::string(s.name);
          }
          return usage_error(std::string("unknown scheme '") + optarg + "'; the schemes are " +
                             names);
        }
        break;
      case 'd':
        o->dump = optarg;
        break;
      case kHelp:
        print_help(out);
        return cli::exit_ok;
      case kVersion:
        std::fputs("reelinfo (tapetools) " TAPE_VERSION "\n", out);
        return cli::exit_ok;
      case ':':
        return usage_error(cli::missing_value(longs, argv[optind - 1], optopt));
      default:
        return usage_error(cli::bad_option(longs, argv[optind - 1], optopt));
    }
  }
  if (!o->blocks) return usage_error("--scheme and --dump go with --blocks");
  for (int i = optind; i < argc; ++i) o->paths.push_back(argv[i]);
  if (o->paths.empty()) return usage_error("--blocks needs a tape image to read");
  return std::nullopt;
}

// Turns the tape's runs into pulses for every loader: each run's length in
// seconds exactly (its ticks over its clock: a recording's samples, or a
// TZX or PZX pulse's T-states, never rounded to a rate), runs of one level
// joined.
class pulse_maker : public tapefile::timed_sink {
 public:
  explicit pulse_maker(std::vector<std::unique_ptr<schemes::loader>> loaders)
      : feeder_(std::move(loaders), 4096) {}
  bool run(unsigned level, std::uint64_t ticks, std::uint32_t clock, bool) override {
    if (ticks == 0 || clock == 0) return true;
    const bool high = level != 0;
    if (held_ > 0 && high != level_) send();
    level_ = high;
    held_ += seconds(ticks, clock);
    return true;
  }
  // A recording's pulses, each at least one tick, the level flipping after
  // each: as run() takes them, in one loop on the run under way's copies.
  bool pulses(unsigned level, std::span<const std::uint32_t> ticks, std::uint32_t clock) override {
    if (ticks.empty() || clock == 0) return true;
    if (clock != clock_) set_clock(clock);
    bool high = level != 0;
    bool run_level = level_;
    double held = held_;
    for (const std::uint32_t t : ticks) {
      if (t != 0) {  // none, as run() takes it
        if (held > 0 && high != run_level) {
          feeder_.add({held, run_level});
          held = 0;
        }
        run_level = high;
        held += t < quotients_.size() ? quotients_[t] : static_cast<double>(t) / clock;
      }
      high = !high;
    }
    level_ = run_level;
    held_ = held;
    return true;
  }
  void finish() {
    if (held_ > 0) send();
    feeder_.finish();
  }

 private:
  // `ticks` over `clock`: from a table for the short runs of one clock
  // (the same quotients, without a division each).
  double seconds(std::uint64_t ticks, std::uint32_t clock) {
    if (clock != clock_) set_clock(clock);
    return ticks < quotients_.size() ? quotients_[ticks] : static_cast<double>(ticks) / clock;
  }
  void set_clock(std::uint32_t clock);
  void send() {
    feeder_.add({held_, level_});
    held_ = 0;
  }
  schemes::feeder feeder_;
  bool level_ = false;
  double held_ = 0;  // the seconds of the run under way
  std::uint32_t clock_ = 0;
  std::array<double, 256> quotients_{};  // i / clock_
};

void pulse_maker::set_clock(std::uint32_t clock) {
  clock_ = clock;
  for (std::size_t i = 0; i < quotients_.size(); ++i) {
    quotients_[i] = static_cast<double>(i) / clock;
  }
}

std::string microseconds(const schemes::lengths& l) {
  if (l.count == 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1fus +-%.1f%%", l.mean() * 1e6,
                l.mean() > 0 ? 100 * l.spread() / l.mean() : 0.0);
  return text;
}

// Writes `b`'s bytes to DIR/NNN-SCHEME-KIND.bin; false after saying why.
bool dump_block(const options& o, const files::input_file& in, std::size_t number,
                const schemes::loaded_block& b) {
  char name[96];
  std::snprintf(name, sizeof name, "%03" PRIu64 "-%s-%s.bin", std::uint64_t{number},
                std::string(b.scheme).c_str(), std::string(schemes::kind_name(b.kind)).c_str());
  const std::string path = o.dump + "/" + name;
  files::whole_file file;
  if (!file.create(path, in.id())) {
    complain(path, file.reason());
    return false;
  }
  if (!b.bytes.empty() &&
      std::fwrite(b.bytes.data(), 1, b.bytes.size(), file.stream()) != b.bytes.size()) {
    file.discard();
    complain(path, "can't write");
    return false;
  }
  if (!file.commit()) {
    complain(path, file.reason());
    return false;
  }
  return true;
}

// A block found, and its length: its bytes are kept only for --dump, so
// that the listing's memory stays a few numbers a block.
struct found_block {
  schemes::loaded_block block;
  std::size_t length = 0;
};

// The blocks of the tape at `path`, read through `in`; false after saying why.
bool read_blocks(const options& o, const char* path, files::input_file* in,
                 std::vector<found_block>* found) {
  if (in->open(path) != files::open_status::ok || in->read_head() != files::open_status::ok) {
    complain(path, in->reason());
    return false;
  }
  for (const std::string_view magic : {"RIFF", "RF64", "FORM", "fLaC", "OggS"}) {
    const auto head = in->head();
    if (head.size() >= 4 && std::equal(magic.begin(), magic.end(), head.begin())) {
      complain(path,
               "a sound file (" + std::string(magic) +
                   "), not a tape image; record it with reelrecord first, then read the tape");
      return false;
    }
  }
  std::vector<std::unique_ptr<schemes::loader>> loaders;
  for (const schemes::scheme& s : schemes::all()) {
    if (o.only != nullptr && o.only != &s) continue;
    loaders.push_back(s.make_loader([found, keep = !o.dump.empty()](schemes::loaded_block&& b) {
      const std::size_t length = b.bytes.size();
      if (!keep) b.bytes = {};
      found->push_back({std::move(b), length});
    }));
  }
  pulse_maker pulses(std::move(loaders));
  // The head already read comes first, then the rest of the file.
  std::size_t head_given = 0;
  tapefile::source src([in, &head_given](std::span<unsigned char> buffer, std::size_t* got) {
    const std::span<const unsigned char> head = in->head().subspan(head_given);
    const std::size_t n = std::min(head.size(), buffer.size());
    std::copy_n(head.begin(), n, buffer.begin());
    head_given += n;
    std::size_t more = 0;
    const bool ok = in->read(buffer.subspan(n), &more) == files::open_status::ok;
    *got = n + more;
    return ok;
  });
  tapefile::file_info info;
  const tapefile::outcome read = tapefile::read_tape(src, in->size(), &pulses, &info);
  if (!read.ok || in->close() != files::open_status::ok) {
    complain(path, read.ok || read.io_failed ? in->reason() : read.why);
    return false;
  }
  pulses.finish();
  return true;
}

// Lists the blocks of one tape; the exit status for it.
int list_tape(const options& o, const char* path, std::FILE* out) {
  files::input_file in;
  std::vector<found_block> found;
  if (!read_blocks(o, path, &in, &found)) return cli::exit_failure;
  // Without --scheme, a scheme is shown where one of its blocks loads: the
  // others' loaders take stretches of a foreign scheme for broken blocks.
  std::vector<found_block> shown;
  std::size_t left_out = 0;
  for (auto& b : found) {
    const bool any_ok = std::any_of(found.begin(), found.end(), [&](const auto& other) {
      return other.block.scheme == b.block.scheme && other.block.result == schemes::outcome::ok;
    });
    if (o.only != nullptr || any_ok) {
      shown.push_back(std::move(b));
    } else {
      ++left_out;
    }
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto& a, const auto& b) { return a.block.start < b.block.start; });
  std::fprintf(out, "%s\n", path);
  std::size_t loads = 0;
  bool dumped = true;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const schemes::loaded_block& b = shown[i].block;
    const std::string name = b.name.empty() ? "" : "\"" + b.name + "\"";
    std::fprintf(
        out, "%10.3f s  %-11s %-6s %6" PRIu64 " bytes  %-12s %-8s pilot %s  bits %s / %s\n",
        b.start, std::string(b.scheme).c_str(), std::string(schemes::kind_name(b.kind)).c_str(),
        std::uint64_t{shown[i].length}, name.c_str(),
        std::string(schemes::outcome_name(b.result)).c_str(), microseconds(b.pilot).c_str(),
        microseconds(b.shorter).c_str(), microseconds(b.longer).c_str());
    if (b.result == schemes::outcome::ok) ++loads;
    if (!o.dump.empty() && dumped) dumped = dump_block(o, in, i + 1, b);
  }
  if (shown.empty()) {
    std::fprintf(out, "no blocks found%s\n",
                 left_out > 0 ? " that load (try --scheme NAME to see failing ones)" : "");
    return cli::exit_failure;
  }
  std::fprintf(out, "%" PRIu64 " block%s, %" PRIu64 " load\n", std::uint64_t{shown.size()},
               shown.size() == 1 ? "" : "s", std::uint64_t{loads});
  return loads == shown.size() && dumped ? cli::exit_ok : cli::exit_failure;
}

}  // namespace

int run_blocks(int argc, char** argv, std::FILE* out) {
  options o;
  listing = out;
  if (const std::optional<int> status = parse(argc, argv, &o, out)) return *status;
  int status = cli::exit_ok;
  for (std::size_t i = 0; i < o.paths.size(); ++i) {
    if (i > 0) std::fputs("\n", out);
    if (list_tape(o, o.paths[i], out) != cli::exit_ok) status = cli::exit_failure;
  }
  return status;
}

}  // namespace reelinfo
