// The replay form of a fuzz target: feeds every file of the folders (or files) named on the command line to the
// target once, in name order, and reports how many it fed. A crash, a sanitizer report or an abort of the target
// fails the run; a folder that does not exist is skipped. "--seeds DIR" writes the target's seed corpus instead.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--seeds") {
        std::error_code ec;
        fs::remove_all(argv[2], ec);
        fs::create_directories(argv[2]);
        FuzzSeeds seeds(argv[2]);
        FuzzWriteSeeds(seeds);
        std::printf("wrote %d seeds into %s\n", seeds.Count(), argv[2]);
        return seeds.Count() > 0 ? 0 : 1;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_regular_file(argv[i], ec)) {
            inputs.emplace_back(argv[i]);
            continue;
        }
        if (!fs::is_directory(argv[i], ec)) continue;
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(argv[i], ec))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    for (const fs::path& p : inputs) {
        std::vector<uint8_t> bytes = FuzzReadFile(p.string());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", p.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
