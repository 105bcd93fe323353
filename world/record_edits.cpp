// Lights, connected content, placed sounds, sound sources, splines, Bezier paths and preset references of the
// current area: the add and delete operations the editor's commits use.
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

namespace {

constexpr int kLightGranule = 16;

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Removes record i of an area column: its uid leaves the table (later entries re-indexed), later records move
// down, the vacated last slot is cleared.
template <class T>
int RemoveRecord(ZWAreaColumn<T>& column, int area, int table, int i) {
    T* rec = column.At(area, i);
    if (!rec) return 0;
    UidTableRemoveAndReindex(table, rec->uid, area, 1);
    const int n = column.count[area];
    for (int k = i; k + 1 < n; ++k) std::memcpy(static_cast<void*>(&column.data[area][k]), &column.data[area][k + 1], sizeof(T));
    std::memset(static_cast<void*>(&column.data[area][n - 1]), 0, sizeof(T));
    --column.count[area];
    return 1;
}

}  // namespace

void ZWMap::InitLightDefaults(ZWLight& l) {
    std::memset(static_cast<void*>(&l), 0, sizeof l);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, none[4] = {};
    l.SetColour(white);
    l.SetSecondColour(none);
    // Light parameters 1-8: the two radii (the second is the light's size), the kind-1 pair, four values.
    const float params[8] = {100.0f, 200.0f, 30.0f, 45.0f, 0.8f, 1.0f, 0.3f, 0.0f};
    l.innerRadius = params[0], l.radius = params[1], l.kind1Radii[0] = params[2], l.kind1Radii[1] = params[3];
    std::memcpy(l.savedRadii, params, 16);
    for (int k = 0; k < 4; ++k) l.values[k] = l.savedValues[k] = Bits(params[4 + k]);
    // Volumetric A, then the kept words: shadow type 0, group bitmap 0, caustic integer 0, caustic float and
    // vector 1, hemisphere fall-in 200, dual-paraboloid direction (0, 0, 1, 0), back-face type 0, volumetric
    // B-F 0.
    l.values[4] = l.savedValues[4] = Bits(0.5f);
    l.keptValues[3] = l.keptValues[4] = l.keptValues[5] = l.keptValues[6] = Bits(1.0f);
    l.keptValues[7] = Bits(200.0f);
    l.keptValues[10] = Bits(1.0f);
    const float ray[10] = {0.2f, 0.0002f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 20.0f, 0.07f, 0.007f};
    std::memcpy(l.rayCast, ray, sizeof ray);
    l.region = -1;
    l.state = 1;
}

int ZWMap::AddLight(uint32_t type, uint32_t wordA, uint32_t flags, uint32_t wordB, const Vec4& position,
                    const Vec4& vector1, const Vec4& vector2, int refresh) {
    const int area = m_currentArea;
    if (area < 0 || area >= kZWMaxAreas) return -1;
    ++m_lights.count[area];
    if (!m_lights.GrowToCount(area, kLightGranule)) {
        --m_lights.count[area];
        ConsolePrint("ZWMap::AddLight: out of memory for %d lights\n", m_lights.count[area] + 1);
        return -1;
    }
    const int i = m_lights.count[area] - 1;
    ZWLight& l = m_lights.data[area][i];
    InitLightDefaults(l);
    l.kind = type;
    l.valueA = wordA;
    l.valueD = wordB;
    l.flags = l.savedFlags = flags;
    l.position = l.savedPosition = position;
    l.SetVectorPair(vector1, vector2);
    if (refresh) ResolveLinks();
    return i;
}

int ZWMap::DeleteLight(int i, int refresh) {
    if (!RemoveRecord(m_lights, m_currentArea, kUidLight, i)) return 0;
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::DeleteConnectedContent(int i, int refresh) {
    ZWConnectedContent* c = m_connectedContent.At(m_currentArea, i);
    if (!c) return 0;
    c->FreeOwnedBlocks();
    RemoveRecord(m_connectedContent, m_currentArea, kUidConnectedContent, i);
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::DeletePlacedSound(int i, int refresh) {
    if (!RemoveRecord(m_sounds, m_currentArea, kUidSound, i)) return 0;
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::DeleteSoundSource(int i, int refresh) {
    if (!RemoveRecord(m_waterSources, m_currentArea, kUidWaterSource, i)) return 0;
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::DeleteSpline(int i, int refresh) {
    ZWSpline* s = m_splines.At(m_currentArea, i);
    if (!s) return 0;
    EngineHeapFree(s->knots);
    s->knots = nullptr;
    s->knotCount = 0;
    RemoveRecord(m_splines, m_currentArea, kUidSpline, i);
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::DeleteBezier(int i, int refresh) {
    ZWBezier* b = m_beziers.At(m_currentArea, i);
    if (!b) return 0;
    b->FreeOwnedBlocks();
    RemoveRecord(m_beziers, m_currentArea, kUidBezier, i);
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::DeletePresetRef(int i, int refresh) {
    if (!RemoveRecord(m_presetRefs, m_currentArea, kUidPresetRef, i)) return 0;
    if (refresh) ResolveLinks();
    return 1;
}
