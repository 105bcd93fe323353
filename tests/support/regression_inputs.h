#pragma once
// The inputs fuzzing once found a fault with (tests/fuzz/regressions/TARGET/FILE), for the tests of their mends, and
// a capture of the console text a refusal prints.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/console.h"

// The bytes of the file after the first skip bytes, the fuzz target's own selector bytes (tests/fuzz/README.md
// gives each target's layout); empty when the file is missing.
inline std::vector<uint8_t> RegressionInput(const char* target, const char* file, size_t skip = 0) {
    std::ifstream in(std::string(QENTARA_FUZZ_REGRESSIONS) + "/" + target + "/" + file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < skip) return {};
    bytes.erase(bytes.begin(), bytes.begin() + long(skip));
    return bytes;
}

// Collects everything printed through the console while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() : m_previous(SetConsoleForwardHook(Collect)) { Text().clear(); }
    ~ConsoleCapture() { SetConsoleForwardHook(m_previous); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    std::string Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        std::string all;
        all.swap(Text());
        return all;
    }
    bool Saw(const char* text) {
        std::lock_guard<std::mutex> lock(Mutex());
        return Text().find(text) != std::string::npos;
    }

private:
    static std::string& Text() { static std::string text; return text; }
    static std::mutex& Mutex() { static std::mutex m; return m; }
    static void Collect(int, const char* text, int) {
        std::lock_guard<std::mutex> lock(Mutex());
        Text() += text;
    }
    ConsoleForwardHook m_previous;
};
