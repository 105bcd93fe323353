#pragma once
// A decal material of the map for the decal tests: every kind's box half x half x 10, the whole texture, the
// given fade per frame.
#include <cstdint>
#include <cstring>

#include "world/map_records.h"

inline ZWMapMaterial DecalTestMaterial(const char* name, float half, float fade = 0.01f) {
    ZWMapMaterial m = {};
    ZWSetName(m.name, sizeof m.name, name);
    for (int k = 0; k < 3; ++k) m.textures[k] = -1;
    auto word = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    for (int k = 0; k < 5; ++k) {
        m.halfExtents[k][0] = m.halfExtents[k][1] = half;
        m.halfExtents[k][2] = 10.0f;
        m.rangeA[k] = word(0.0f), m.rangeB[k] = word(0.0f), m.rangeC[k] = word(1.0f), m.rangeD[k] = word(1.0f);
    }
    m.fades[0] = word(fade);
    m.fades[1] = word(0.02f);
    return m;
}
