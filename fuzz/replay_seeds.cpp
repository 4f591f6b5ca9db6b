// SPDX-License-Identifier: GPL-3.0-or-later
// Without libFuzzer: runs a fuzz target once on every file of the folders (or files) named, so
// that the suite replays each seed corpus with any compiler.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path named = argv[i];
    if (std::filesystem::is_directory(named)) {
      for (const auto& entry : std::filesystem::directory_iterator(named)) {
        if (entry.is_regular_file()) {
          Run(entry.path());
          ++runs;
        }
      }
    } else {
      Run(named);
      ++runs;
    }
  }
  std::printf("%d seeds replayed\n", runs);
  return runs > 0 ? 0 : 1;
}
