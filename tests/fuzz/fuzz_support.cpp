#include "tests/fuzz/fuzz_support.h"

#include <fstream>
#include <iterator>

void FuzzSeeds::Add(const std::string& name, const std::vector<uint8_t>& selector, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> all = selector;
    all.insert(all.end(), bytes.begin(), bytes.end());
    FuzzWriteFile(m_folder + "/" + name, all.data(), all.size());
    ++m_count;
}

std::vector<uint8_t> FuzzReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
