#pragma once
// Pieces the fuzz targets share. Each target defines LLVMFuzzerTestOneInput; libFuzzer and the replay program
// (replay_main.cpp) call it the same way, one input at a time, in one process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/byte_io.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Each target also makes its seed corpus with the project's own writers: the replay program's "--seeds DIR" calls
// FuzzWriteSeeds, which hands every seed to Add.
class FuzzSeeds {
public:
    explicit FuzzSeeds(std::string folder) : m_folder(std::move(folder)) {}
    // Writes the seed FOLDER/name: the selector bytes, then the bytes.
    void Add(const std::string& name, const std::vector<uint8_t>& selector, const std::vector<uint8_t>& bytes);
    void Add(const std::string& name, const std::vector<uint8_t>& bytes) { Add(name, {}, bytes); }
    void AddText(const std::string& name, const std::string& text) { Add(name, {}, std::vector<uint8_t>(text.begin(), text.end())); }
    int Count() const { return m_count; }

private:
    std::string m_folder;
    int m_count = 0;
};
void FuzzWriteSeeds(FuzzSeeds& seeds);

// The whole file at path; empty when it cannot be read.
std::vector<uint8_t> FuzzReadFile(const std::string& path);

// A folder of the process's own (under TMPDIR, else /tmp) for the files a reader takes by path; made on first use.
inline const std::string& FuzzScratchFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qentara_fuzz_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) std::abort();
        return std::string(name.data());
    }();
    return folder;
}

// Replaces the file at path with the bytes; aborts when it cannot, which no input may cause.
inline void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
}

// The bytes of an input read in order, zeros once they run out: the values a target hands a writer (the round
// trips of the writer/reader pairs).
class FuzzCursor {
public:
    FuzzCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w |= uint32_t(Byte()) << (8 * k);
        return w;
    }
    std::vector<uint8_t> Take(size_t n) {
        std::vector<uint8_t> out(n, 0);
        for (uint8_t& b : out) b = Byte();
        return out;
    }
    // The next sizeof value bytes as the value's own bytes.
    template <class T>
    void Fill(T& value) {
        const std::vector<uint8_t> b = Take(sizeof value);
        std::memcpy(&value, b.data(), sizeof value);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The input as text: its bytes followed by a terminating zero.
inline std::string FuzzText(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }
// The little-endian bytes of 32-bit words (seeds of word-based messages).
inline std::vector<uint8_t> FuzzWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) StoreLE32(out.data() + 4 * i++, w);
    return out;
}
