#include "audio/game/placeholder_texts.h"

#include <cstring>

namespace {
char g_texts[kPlaceholderTexts][kPlaceholderTextBytes];
}  // namespace

void SetPlaceholderText(const char* const texts[kPlaceholderTexts]) {
    for (int i = 0; i < kPlaceholderTexts; ++i) {
        const char* t = texts && texts[i] ? texts[i] : "";
        const size_t n = strnlen(t, kPlaceholderTextBytes - 1);
        std::memcpy(g_texts[i], t, n);
        g_texts[i][n] = 0;
    }
}

const char* GetPlaceholderText(int index) { return index >= 0 && index < kPlaceholderTexts ? g_texts[index] : ""; }
