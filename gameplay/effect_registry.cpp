#include "gameplay/effect_registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/hash.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"

namespace {

struct Entry {
    const char* name;
    uint32_t hash;
    int32_t group;
};
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

// The scratch layer group layers are copied into before they start, with their names.
EffectLayer ScratchLayer() {
    EffectLayer layer = {};
    layer.direction = {1, 0, 0, 0};
    layer.up = {0, 1, 0, 0};
    return layer;
}
EffectLayer s_scratch = ScratchLayer();
char s_scratchNames[3][kZWNameLength];

int32_t GroupIndex(const char* name) {
    ZWMap* map = GetLiveMap();
    return map ? map->FindEffectGroup(name) : -1;
}

const ZWEffectGroup* GroupOfEntry(int32_t index) {
    if (index < 0 || index >= int32_t(Entries().size())) return nullptr;
    ZWMap* map = GetLiveMap();
    return map ? map->GetEffectGroup(Entries()[size_t(index)].group) : nullptr;
}

Vec4 Normalised(const Vec4& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Vec4{v.x / l, v.y / l, v.z / l, 0.0f} : Vec4{v.x, v.y, v.z, 0.0f};
}

}  // namespace

ZWParticleSystemHandle SpawnEffectLayer(const Vec4& position, EffectLayer& layer, const Vec4& direction, const Vec4& up,
                                        float scale, ZWMap* map) {
    ZWParticleSystemHandle out{};
    const Vec3 A = MakeVec3(direction.x, direction.y, direction.z), B = MakeVec3(up.x, up.y, up.z);
    const Vec3 C = Vec3Cross(A, B);
    auto map3 = [&](const Vec4& v) {
        const Vec3 w = Vec3Add(Vec3Add(Vec3Scale(A, v.x), Vec3Scale(B, v.y)), Vec3Scale(C, v.z));
        return Vec4{w.x, w.y, w.z, 0.0f};
    };
    const Vec4 offset = layer.offset;
    layer.direction = Normalised(layer.direction);
    layer.up = Normalised(layer.up);
    if (map && layer.name && layer.name[0]) {
        const Vec4 o = map3(offset);
        ParticleStartRecord start;
        BuildProjectileSpawn(start, Vec4{position.x + o.x, position.y + o.y, position.z + o.z, offset.w},
                             map3(layer.direction), map3(layer.up), layer.vector3, layer.vector4, layer.vector5,
                             layer.word);
        // The definition's scale (its word 20) holds for this start only.
        auto* def = const_cast<ZWParticleSystemDef*>(map->FindEffectLayerByName(layer.name));
        float saved = 0.0f;
        if (def) {
            std::memcpy(&saved, &def->words[20], sizeof saved);
            const float scaled = saved * scale;
            std::memcpy(&def->words[20], &scaled, sizeof scaled);
        }
        map->StartParticleSystem(layer.name, PlacementOfStart(start), layer.childA, uint32_t(layer.childACount),
                                 layer.childAValue, layer.childB, uint32_t(layer.childBCount), layer.childBValue, out);
        if (def) std::memcpy(&def->words[20], &saved, sizeof saved);
        // A layer's system runs once: it finishes at the end of its cycle (the flag store counts the change once),
        // and one that waits for its trigger starts from its beginning.
        if (out.slot != 0 && ZWIsParticleSystemLive(out)) {
            PSysRequestModeBits(int32_t(out.id), int32_t(out.slot), kPSysOneShot);
            PSysRequestRewind(int32_t(out.id), int32_t(out.slot));
        }
    }
    layer.offset = offset;
    return out;
}

namespace EffectRegistry {

int32_t Find(const char* name) {
    if (!name) return -1;
    const uint32_t h = HashFileName(name);
    const std::vector<Entry>& e = Entries();
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i].hash == h && std::strcmp(e[i].name, name) == 0) return int32_t(i);
    return -1;
}

int32_t Register(const char* name) {
    if (!name) return -1;
    const int32_t found = Find(name);
    if (found >= 0) return found;
    Entries().push_back({name, HashFileName(name), GroupIndex(name)});
    return int32_t(Entries().size()) - 1;
}

void Resolve() {
    for (Entry& e : Entries()) e.group = GroupIndex(e.name);
}

int32_t Count() { return int32_t(Entries().size()); }

int32_t GroupOf(int32_t index) { return index >= 0 && index < Count() ? Entries()[size_t(index)].group : -1; }

int32_t LayerCount(int32_t index) {
    const ZWEffectGroup* g = GroupOfEntry(index);
    // An effect starts at most one handle's worth of layers, however many its group lists.
    return g ? std::min(int32_t(g->layers.size()), int32_t(kMaxEffectLayers)) : 0;
}

ZWParticleSystemHandle SpawnLayer(int32_t i, int32_t index, const Vec4& position, const Vec4& direction, const Vec4& up,
                                  float scale) {
    const ZWEffectGroup* g = GroupOfEntry(index);
    if (!g || i < 0 || size_t(i) >= g->layers.size()) return {};
    const ZWParticleSystemInstance& p = g->layers[size_t(i)];
    EffectLayer& l = s_scratch;
    l.offset = p.position;
    l.vector3 = p.spread;
    l.direction = p.directionMin;
    l.up = p.directionMax;
    l.vector5 = p.acceleration;
    l.vector4 = Vec4{p.angles[0], p.angles[1], p.angles[2], p.angles[3]};
    l.word = int32_t(p.particleCount);
    ZWCopyName(s_scratchNames[0], kZWNameLength, p.systemName);
    ZWCopyName(s_scratchNames[1], kZWNameLength, p.emissionName);
    ZWCopyName(s_scratchNames[2], kZWNameLength, p.burstName);
    l.name = s_scratchNames[0], l.childA = s_scratchNames[1], l.childB = s_scratchNames[2];
    l.childACount = int32_t(p.emissionCount), l.childBCount = int32_t(p.burstCount);
    l.childAValue = p.emissionPercent, l.childBValue = p.burstPercent;
    return SpawnEffectLayer(position, l, direction, up, scale, GetLiveMap());
}

void Spawn(int32_t index, const Vec4& position, const Vec4& direction, const Vec4& up, float scale) {
    for (int32_t i = 0, n = LayerCount(index); i < n; ++i) SpawnLayer(i, index, position, direction, up, scale);
}

}  // namespace EffectRegistry
