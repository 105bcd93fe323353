#include "gameplay/effect_registry.h"

// The built-in explosion layers, used layer by layer where the map lacks a kind's effect group. Offsets, directions and
// ups lie in the explosion's frame (z along the normal towards nearby surfaces, so negative z is away from them); a
// layer's direction and up stay normalised once it has started.

namespace {

// Per layer: offset, direction, up, vectors 3, 4 and 5; the word, the name, child A and B names, counts, values.
// clang-format off
EffectLayer kDefault[] = {
    {{0, 0, -80, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {100, 100, 100, 0}, {30, 30, 0, 0}, {0, 0, 0, 0},
     3, "Blast_270808_WK", "Billow_270808_WK", "Blast_270808_WK", 0, 0, 100, 100, 0},
    {{0, 0, -70, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {100, 100, 10, 0}, {90, 90, 45, 45}, {0, 0, 0, 0},
     6, "Billow_270808_WK", nullptr, nullptr, 0, 0, 100, 0, 0},
    {{0, 0, -100, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, 10, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     1, "Explosion01Flash", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -50, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, 0, 0}, {55, 55, 40, 40}, {0, 0, 0, 0},
     2, "Trails_270808_WK", "Trails_Smoke_290808_WK", nullptr, 350, 0, 100, 100, 0},
};
EffectLayer kBarrel[] = {
    {{0, 0, -90, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {50, 50, 50, 0}, {50, 50, 0, 0}, {0, 0, 0, 0},
     8, "Barrel_Explosion2", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -80, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {50, 50, 50, 0}, {90, 90, 0, 0}, {0, 0, 0, 0},
     1, "RPemworthShockwave", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -60, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {20, 20, -50, 0}, {0, 0, 0, 0}, {0, 0, -10, 0},
     1, "Ringwave", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -50, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {50, 50, 50, 0}, {90, 90, 70, 70}, {0, 0, 0, 0},
     8, "Barrel_Explosion", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -20, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, -10, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
     1, "RingwaveGroundNQ", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -30, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {50, 50, 50, 0}, {70, 70, 50, 50}, {0, 0, 0, 0},
     5, "Burning_Debris", "Burning_DebrisTrails", nullptr, -1, 0, 100, 100, 0},
    {{0, 0, -40, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, -10, 0}, {70, 70, 50, 50}, {0, 0, -10, 0},
     1, "Compression_Wave", nullptr, nullptr, 0, 0, 100, 100, 0},
};
EffectLayer kGrenade[] = {
    {{0, 0, -60, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, -50, 0}, {60, 60, 10, 10}, {0, 0, 0, 0},
     20, "RPemworthPyroball", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -70, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {20, 20, 50, 0}, {0, 0, 0, 0}, {0, 0, -10, 0},
     1, "Ringwave", nullptr, nullptr, 0, 10, 100, 100, 0},
    {{0, 0, -50, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, 10, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
     1, "RingwaveGroundNQ", nullptr, nullptr, 0, 10, 100, 100, 0},
    {{0, 0, -100, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, 50, 0}, {70, 70, 45, 45}, {0, 0, 0, 0},
     10, "RPemworthColumn", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -60, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {30, 30, 50, 0}, {120, 120, 0, 0}, {0, 0, -10, 0},
     5, "RPemworthShockwave", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{40, 0, -80, 0}, {0, 0, -1, 0}, {0, -1, 0, 0}, {50, 50, 50, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     5, "RPemworthTest", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{-40, 0, -80, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {50, 50, 50, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     5, "RPemworthTest", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{-30, 40, -80, 0}, {0.1f, -0.1f, -1, 0}, {0.7071f, 0.7071f, 0, 0}, {50, 50, 50, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     5, "RPemworthTest", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{30, -40, -80, 0}, {-0.1f, 0.1f, -1, 0}, {-0.7071f, -0.7071f, 0, 0}, {50, 50, 50, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     5, "RPemworthTest", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{30, 40, -80, 0}, {-0.1f, -0.1f, -1, 0}, {0.7071f, -0.7071f, 0, 0}, {50, 50, 50, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     5, "RPemworthTest", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{-30, -40, -80, 0}, {0.1f, 0.1f, -1, 0}, {-0.7071f, 0.7071f, 0, 0}, {50, 50, 50, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     5, "RPemworthTest", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -20, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {50, 50, 50, 0}, {75, 75, 30, 30}, {0, 0, 0, 0},
     25, "Explosion_Dust_Crown", "Dust_Crown_Emit", nullptr, 10, 0, 100, 100, 0},
};
EffectLayer kUnderwater[] = {
    {{0, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, -50, 0}, {180, 180, 0, 0}, {0, 0, 0, 0},
     15, "Bubble_Boom2", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -10, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, -50, 0}, {80, 80, 0, 0}, {0, 0, 0, 0},
     5, "UnderWater_Explosion", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -20, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, -50, 0}, {80, 80, 0, 0}, {0, 0, 0, 0},
     5, "Bubble_Boom", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -30, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, -50, 0}, {80, 80, 0, 0}, {0, 0, 0, 0},
     1, "Compression_Wave", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -40, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, -10, 0}, {80, 80, 0, 0}, {0, 0, 0, 0},
     1, "Underwater_Flare", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -30, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {10, 10, -30, 0}, {20, 20, 0, 0}, {0, 0, 0, 0},
     10, "Surface_Explosion_Spray", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -50, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {50, 50, -30, 0}, {30, 30, 0, 0}, {0, 0, 0, 0},
     4, "Surface_Explosion_Spray3", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -20, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {150, 150, -30, 0}, {40, 40, 20, 20}, {0, 0, 0, 0},
     20, "Surface_Explosion_Spray2", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -10, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {200, 200, -20, 0}, {20, 20, 0, 0}, {0, 0, 0, 0},
     5, "Water_Surface_Explosion", nullptr, nullptr, 0, 0, 100, 100, 0},
};
EffectLayer kBomb[] = {
    {{0, 0, -10, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {50, 10, -10, 0}, {85, 10, 60, 0}, {0, 0, 0, 0},
     5, "Pyra_Bomb_Blast2", "Sparks_T2NQ", nullptr, -1, 0, 100, 100, 0},
    {{0, 0, -10, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {10, 10, -10, 0}, {45, 45, 0, 0}, {0, 0, 0, 0},
     15, "Pyra_Bomb_Blast3", nullptr, nullptr, 0, 0, 100, 100, 0},
    {{0, 0, -50, 0}, {0, 1, 0, 0}, {0.4f, 0, -0.9f, 0}, {50, 10, -10, 0}, {60, 10, 30, 0}, {0, 0, 0, 0},
     10, "Pyra_Bomb_Blast", nullptr, nullptr, 0, 0, 100, 100, 0},
};
EffectLayer kSticky[] = {
    {{0, 0, -20, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {10, 10, -10, 0}, {10, 10, 0, 0}, {0, 0, 0, 0},
     1, "Sonic_Boom", nullptr, nullptr, 0, 0, 100, 100, 0},
};
// clang-format on

template <size_t N>
constexpr int32_t CountOf(EffectLayer (&)[N]) {
    return int32_t(N);
}

EffectLayer* TableOf(int32_t kind) {
    switch (kind) {
        case 1: return kGrenade;
        case 2:
        case 7: return kBarrel;
        case 3: return kUnderwater;
        case 4: return kBomb;
        case 6: return kSticky;
        default: return kDefault;
    }
}

}  // namespace

int32_t BuiltInEffectLayerCount(int32_t kind) {
    switch (kind) {
        case 1: return CountOf(kGrenade);
        case 2:
        case 7: return CountOf(kBarrel);
        case 3: return CountOf(kUnderwater);
        case 4: return CountOf(kBomb);
        case 6: return CountOf(kSticky);
        case 5:
        case 8:
        case 9:
        case 10: return 0;
        default: return CountOf(kDefault);
    }
}

EffectLayer& GetBuiltInEffectLayer(int32_t i, int32_t kind) { return TableOf(kind)[i]; }
