#include "app/core/hash.h"

#include <atomic>

namespace {
std::atomic<int> g_scheme{0};

inline uint32_t Step(uint32_t h, unsigned char c) {
    if (c == '.' || c == '\\' || c == '/') return h;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    return (h ^ c) * 16777619u;
}
}  // namespace

uint32_t HashFileName(const char* name) {
    uint32_t h = 2166136261u;
    if (!name) return h;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = Step(h, *p);
    return h;
}

uint32_t HashFileNameN(const char* name, uint32_t length) {
    uint32_t h = 2166136261u;
    if (!name) return h;
    for (uint32_t i = 0; i < length && name[i]; ++i) h = Step(h, static_cast<unsigned char>(name[i]));
    return h;
}

void SetHashFileNameScheme(int scheme) { g_scheme.store(scheme); }
int GetHashFileNameScheme() { return g_scheme.load(); }
