#pragma once
// Named composite effects: the registry turns an effect's name into a small index once, remembers the map's effect
// group of that name, and starts the group's layers (particle systems placed in the effect's own frame) at a point in a
// given orientation and scale. The built-in explosion layers start through the same layer routine. Main thread only
// (the shared scratch layer makes a layer start non-reentrant).
#include <cstdint>

#include "app/core/maths.h"
#include "world/regions/particle_starts.h"

class ZWMap;

// One particle system of an effect, in the effect's frame (x along the first axis, y the second, z their cross).
struct EffectLayer {
    Vec4 offset, direction, up;
    Vec4 vector3, vector4, vector5;  // handed unchanged to the system's start
    int32_t word;
    const char* name;
    const char* childA;
    const char* childB;
    int32_t childACount, childBCount;
    float childAValue, childBValue;
    float spare;
};

// The effect layers at most one effect starts (an explosion keeps one handle per layer).
constexpr int kMaxEffectLayers = 16;

// Starts one layer at position in the frame (direction, up); its definition's scale is multiplied by scale for the
// start. The layer's offset is restored and its direction and up are left normalised. The handle (0, 0) when nothing
// started.
ZWParticleSystemHandle SpawnEffectLayer(const Vec4& position, EffectLayer& layer, const Vec4& direction, const Vec4& up,
                                        float scale, ZWMap* map);

namespace EffectRegistry {
// The index of the entry for name, registered when new; -1 for a null name. The text is not copied.
int32_t Register(const char* name);
int32_t Find(const char* name);
// Re-resolves every entry's map effect group (after a map load).
void Resolve();
int32_t Count();
// The layer count of the entry's map group, at most kMaxEffectLayers; 0 without one.
int32_t LayerCount(int32_t index);
int32_t GroupOf(int32_t index);
ZWParticleSystemHandle SpawnLayer(int32_t i, int32_t index, const Vec4& position, const Vec4& direction, const Vec4& up,
                                  float scale);
void Spawn(int32_t index, const Vec4& position, const Vec4& direction, const Vec4& up, float scale);
}  // namespace EffectRegistry

// The built-in explosion tables: the layer count of an explosion kind's table and its layer i.
int32_t BuiltInEffectLayerCount(int32_t kind);
EffectLayer& GetBuiltInEffectLayer(int32_t i, int32_t kind);
