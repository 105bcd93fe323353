#include "world/streaming/band_stack.h"

BandStack g_BandStack;

void BandStack::Reset() {
    count = 1;
    strength[0] = level[0] = 0.0f;
}

void UpdateBandStack(BandStack& s, float x, float y) {
    if (s.count > uint32_t(kBandStackMax)) s.count = kBandStackMax;
    for (uint32_t i = 0; i < s.count;) {
        s.strength[i] -= kBandFade;
        if (s.strength[i] > 0.0f) {
            ++i;
            continue;
        }
        for (uint32_t j = i + 1; j < s.count; ++j) s.strength[j - 1] = s.strength[j], s.level[j - 1] = s.level[j];
        --s.count;
    }
    if (s.count == 0) s.Reset();
    if (x < 1.0f) {
        bool matched = false;
        for (uint32_t i = 0; i < s.count; ++i) {
            if (s.level[i] >= x) s.level[i] = x;
            else if (s.level[i] < x - 0.2f) continue;
            s.strength[i] = 1.0f;
            s.count = i + 1;
            matched = true;
            break;
        }
        if (matched && y <= 0.0f) return;
        if (!matched && s.count < uint32_t(kBandStackMax)) {
            s.level[s.count] = x;
            s.strength[s.count] = 1.0f;
            ++s.count;
        }
    }
    for (uint32_t i = 0; i < s.count; ++i) {
        s.strength[i] += y;
        if (s.strength[i] >= 1.0f) {
            s.strength[i] = 1.0f;
            s.count = i + 1;
            break;
        }
    }
}
