#include "world/regions/environment_blend.h"

#include <cstring>

namespace {

float Get(const EnvironmentSettings& s, int i) { return s.Float(i); }
void Set(EnvironmentSettings& s, int i, float v) { std::memcpy(&s.values[i], &v, 4); }
void Move(EnvironmentSettings& c, int i, float target, float b) { Set(c, i, Get(c, i) * (1.0f - b) + target * b); }

// Words 40, 41, 45, 71 and 75 toward 0, 1, 1, 0 and 0.
void FadeMidWords(EnvironmentSettings& c, float b) {
    const int words[5] = {40, 41, 45, 71, 75};
    const float targets[5] = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int k = 0; k < 5; ++k) Move(c, words[k], targets[k], b);
}

// Four words from first toward the target's four words from targetFirst.
void MoveGroup(EnvironmentSettings& c, int first, const EnvironmentSettings& t, int targetFirst, float b) {
    for (int k = 0; k < 4; ++k) Move(c, first + k, Get(t, targetFirst + k), b);
}

}  // namespace

void BlendEnvironmentMidway(EnvironmentSettings& c, EnvironmentSettings& target, float fraction) {
    float g = 2.0f * fraction;
    if (g < 1.0f) {
        FadeMidWords(c, g);
        float b = 2.0f * g < 1.0f ? 2.0f * g : 1.0f;
        if (c.values[76] == 0) {
            c.values[76] = uint32_t(-1);
            Set(c, 77, b);
            std::memcpy(&c.values[81], &target.values[81], 8 * 4);
        } else {
            MoveGroup(c, 81, target, 81, b);
            MoveGroup(c, 85, target, 81, b);
        }
        return;
    }
    std::memcpy(&target.values[4], &c.values[4], 8 * 4);
    c = target;
    for (int i = 56; i <= 59; ++i) Set(c, i, kEnvironmentUnset);
    FadeMidWords(c, 2.0f - g);
}

void BlendEnvironmentPair(EnvironmentSettings& c, const EnvironmentSettings& target, float b) {
    MoveGroup(c, 81, target, 81, b);
    MoveGroup(c, 85, target, 81, b);
}

void BlendEnvironmentMode(EnvironmentSettings& c, const EnvironmentSettings& target, float b) {
    std::memcpy(&c.values[76], &target.values[76], 5 * 4);
    std::memcpy(&c.values[85], &c.values[81], 4 * 4);
    MoveGroup(c, 81, target, 81, b);
    MoveGroup(c, 85, target, 85, b);
}

void BlendEnvironmentGroups(EnvironmentSettings& c, const EnvironmentSettings& target, float b) {
    MoveGroup(c, 77, target, 77, b);
    MoveGroup(c, 81, target, 81, b);
    MoveGroup(c, 85, target, 85, b);
}
