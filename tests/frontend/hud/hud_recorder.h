#pragma once
// A recording of the overlay's screen drawing and a clock the tests set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/hud/hud_overlay.h"
#include "models/scenes/scene_files.h"
#include "render/render_state_cache.h"
#include "render/scene/bitmap_font.h"

namespace hud_test {

enum DrawKind { kQuad, kRotated, kParallelogram, kText, kState, kLayerBegin, kLayerEnd };

// The texture the recorder's layer gives at its end.
constexpr int32_t kRecordedLayerTexture = 999;

struct Drawn {
    DrawKind kind;
    float x = 0, y = 0, w = 0, h = 0;
    int32_t texture = 0;
    uint32_t colour = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    uint32_t flags = 0;
    float angle = 0;
    float p[6] = {};
    std::string text;
    uint32_t state = 0, value = 0;
    uint32_t Alpha() const { return colour >> 24; }
};

inline std::vector<Drawn>& Record() {
    static std::vector<Drawn> r;
    return r;
}
inline uint32_t& Now() {
    static uint32_t now = 1000;
    return now;
}
// Whether the recorder's layer begins (off: the drawer has none).
inline bool& LayersOn() {
    static bool on = false;
    return on;
}
inline uint32_t (&States())[400] {
    static uint32_t states[400];
    return states;
}

inline void InstallRecorder() {
    Record().clear();
    for (uint32_t& s : States()) s = kRenderStateUnset;
    HudScreenDrawer& d = HudDrawer();
    d.quad = [](float x, float y, float w, float h, float, int32_t t, uint32_t c, float u0, float v0, float u1,
                float v1, uint32_t f) {
        Drawn r = {};
        r.kind = kQuad;
        r.x = x, r.y = y, r.w = w, r.h = h, r.texture = t, r.colour = c, r.u0 = u0, r.v0 = v0, r.u1 = u1, r.v1 = v1;
        r.flags = f;
        Record().push_back(r);
        return 1;
    };
    d.rotated = [](uint32_t c, float x, float y, float w, float h, float, int32_t t, float a, float u0, float v0,
                   float u1, float v1, uint32_t f) {
        Drawn r = {};
        r.kind = kRotated;
        r.x = x, r.y = y, r.w = w, r.h = h, r.texture = t, r.colour = c, r.angle = a, r.flags = f;
        r.u0 = u0, r.v0 = v0, r.u1 = u1, r.v1 = v1;
        Record().push_back(r);
        return 1;
    };
    d.parallelogram = [](uint32_t c, float x1, float y1, float x2, float y2, float x3, float y3, int32_t t) {
        Drawn r = {};
        r.kind = kParallelogram;
        r.colour = c, r.texture = t;
        const float p[6] = {x1, y1, x2, y2, x3, y3};
        std::copy(p, p + 6, r.p);
        Record().push_back(r);
        return 1;
    };
    d.text = [](const TextCommand& c) {
        Drawn r = {};
        r.kind = kText;
        r.x = c.x, r.y = c.y, r.colour = c.colour, r.flags = c.flags, r.text = c.string ? c.string : "";
        Record().push_back(r);
        return 1;
    };
    d.setState = [](uint32_t s, uint32_t v) {
        Drawn r = {};
        r.kind = kState;
        r.state = s, r.value = v;
        Record().push_back(r);
        if (s < 400) States()[s] = v;
        return 1;
    };
    d.getState = [](uint32_t s) { return s < 400 ? States()[s] : 0u; };
    LayersOn() = false;
    d.beginLayer = [](uint32_t divisor) {
        Drawn r = {};
        r.kind = kLayerBegin;
        r.value = divisor;
        Record().push_back(r);
        return LayersOn();
    };
    d.endLayer = [] {
        Drawn r = {};
        r.kind = kLayerEnd;
        Record().push_back(r);
        return kRecordedLayerTexture;
    };
    g_HudClock = [] { return Now(); };
}

inline std::vector<Drawn> Of(DrawKind kind) {
    std::vector<Drawn> out;
    for (const Drawn& d : Record())
        if (d.kind == kind) out.push_back(d);
    return out;
}
inline std::vector<Drawn> WithTexture(int32_t texture) {
    std::vector<Drawn> out;
    for (const Drawn& d : Record())
        if (d.kind != kState && d.kind != kText && d.texture == texture) out.push_back(d);
    return out;
}

// A scene whose three runs hold textures 101..111, 201..207 and 301..307.
inline SceneRecord& FakeHudScene() {
    static SceneRecord scene = [] {
        SceneRecord s;
        const int32_t first[3] = {101, 201, 301}, counts[3] = {kHudRunA, kHudRunB, kHudRunC};
        const int32_t groups[3] = {kHudRunGroupA, kHudRunGroupB, kHudRunGroupC};
        for (int g = 0; g < 3; ++g) {
            s.groups[groups[g]].firstTextureIndex = int32_t(s.textures.size());
            s.groups[groups[g]].textureCount = counts[g];
            for (int i = 0; i < counts[g]; ++i) s.textures.push_back(first[g] + i);
        }
        return s;
    }();
    return scene;
}

}  // namespace hud_test
