// Runs a fuzz target once on every file of the given corpus folders, as
// libFuzzer does on its seed corpus: a broken property aborts. Fails on a
// folder that is missing, unreadable or holds no input.
//
//   NAME_replay FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> inputs;
    std::error_code error;
    for (fs::directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file()) inputs.push_back(it->path());
    }
    if (error || inputs.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error ? error.message().c_str() : "no inputs");
      return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
      std::ifstream in(input, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "%s: can't read\n", input.string().c_str());
        return 1;
      }
      std::printf("%s\n", input.filename().string().c_str());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs from %s, no finding\n", inputs.size(), argv[i]);
  }
  return 0;
}
