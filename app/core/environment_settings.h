#pragma once
// A surface's environment settings: dirt and detail texture, texture-coordinate transform, clip bounds and
// shading values, 90 words. The map's records and the dirt material extension hold one each; every record passes
// the map's surface-settings blend before use.
#include <cstdint>
#include <cstring>

struct EnvironmentSettings {
    uint32_t values[90];

    // Word i read as a float; 0 outside 0..89.
    float Float(int i) const {
        float f = 0.0f;
        if (i >= 0 && i < 90) std::memcpy(&f, &values[i], 4);
        return f;
    }
};
static_assert(sizeof(EnvironmentSettings) == 360);

// A new record's values.
inline void InitEnvironmentSettings(EnvironmentSettings& settings) {
    std::memset(&settings, 0, sizeof(settings));
    auto set = [&](int first, int last, float v) {
        for (int i = first; i <= last; ++i) std::memcpy(&settings.values[i], &v, 4);
    };
    set(4, 5, 0.01f);
    set(10, 10, 0.01f);
    set(12, 19, 1.0f);
    set(24, 27, 1.0f);
    set(32, 35, 1.0f);
    set(40, 41, 0.5f);
    set(44, 44, 10.0f);
    set(45, 45, 0.6f);
    set(47, 47, 1.0f);
    set(48, 48, 0.6f);
    set(49, 49, 0.4f);
    set(51, 51, 1.0f);
    set(52, 52, 0.4f);
    set(53, 53, 0.1f);
}
