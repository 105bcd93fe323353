// Lights, connected content, placed sounds, sound sources, splines, Bezier paths and preset references of the
// current area: the add and delete operations the editor's commits use.
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "world/map.h"
#include "world/uid_table.h"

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

int ZWMap::AddSoundSource(int refresh) {
    const int a = m_currentArea;
    if (a < 0 || a >= kZWMaxAreas) return -1;
    ++m_soundSources.count[a];
    if (!m_soundSources.GrowToCount(a, 16)) {
        --m_soundSources.count[a];
        return -1;
    }
    const int i = m_soundSources.count[a] - 1;
    std::memset(static_cast<void*>(&m_soundSources.data[a][i]), 0, sizeof(ZWSoundSource));
    if (refresh) ResolveLinks();
    return i;
}

int ZWMap::DeleteSoundSource(int i, int refresh) {
    if (!RemoveRecord(m_soundSources, m_currentArea, kUidSoundSource, i)) return 0;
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

namespace {

void SetWords(uint32_t* words, int first, int last, float value) {
    for (int k = first; k <= last; ++k) words[k] = Bits(value);
}

}  // namespace

int ZWMap::AddParticleSystemInstance(uint32_t definitionHash, const Vec4& position, int refresh) {
    const int a = m_currentArea;
    if (a < 0 || a >= kZWMaxAreas) return -1;
    ++m_particleSystems.count[a];
    if (!m_particleSystems.GrowToCount(a, 16)) {
        --m_particleSystems.count[a];
        return -1;
    }
    const int i = m_particleSystems.count[a] - 1;
    ZWParticleSystemInstance& p = m_particleSystems.data[a][i];
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.position = position;
    p.worldPosition = position;
    p.spread = {50, 50, 50, 0};
    p.directionMin = {1, 0, 0, 0};
    p.directionMax = {0, 1, 0, 0};
    p.acceleration = {0, 0, 0.1f, 0};
    p.angles[0] = p.angles[1] = 10.0f;
    p.burstPercent = p.emissionPercent = 100.0f;
    p.valueE = definitionHash;
    p.region = kZWRegionMapWide;
    for (int d = 0; d < m_particleSystemDefs.Count(); ++d)
        if (const ZWParticleSystemDef* def = m_particleSystemDefs.At(d); def && def->nameHash == definitionHash) {
            std::memcpy(p.systemName, def->name, sizeof p.systemName);
            break;
        }
    if (refresh) ResolveLinks();
    return i;
}

int ZWMap::DeleteParticleSystemInstance(int i, int refresh) {
    ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p) return 0;
    StopParticleSystemInstance(i);
    EngineHeapFree(p->soundBlock);
    p->soundBlock = nullptr;
    for (int r = 0; r < m_regionCount; ++r)
        if (ZWRegion* region = GetRegion(r)) {
            KLTArrayOf<int32_t>& list = region->particleSystems;
            for (int k = list.Count() - 1; k >= 0; --k) {
                int32_t* v = list.At(k);
                if (*v == i) list.RemoveAt(k);
                else if (*v > i) --*v;
            }
        }
    RemoveRecord(m_particleSystems, m_currentArea, kUidParticleSystem, i);
    if (refresh) ResolveLinks();
    return 1;
}

int ZWMap::AddParticleSystemDef(const char* name, size_t length) {
    ZWParticleSystemDef* d = m_particleSystemDefs.PushBack();
    if (!d) return -1;
    std::memset(d, 0, sizeof *d);
    uint32_t* w = d->words;
    w[2] = Bits(1.0f), w[3] = Bits(100.0f), w[5] = Bits(100.0f), w[6] = Bits(1.0f);
    w[7] = w[8] = 0xFFFFFFFFu;
    w[9] = 1;
    SetWords(w, 13, 14, 1.0f);
    w[20] = w[31] = w[36] = Bits(1.0f);
    SetWords(w, 61, 80, 1.0f);
    SetWords(w, 87, 106, 1.0f);
    w[108] = 3;
    SetWords(w, 113, 115, 0.5f);
    SetWords(w, 117, 118, 1.0f);
    const size_t kept = length < sizeof d->name - 1 ? length : sizeof d->name - 1;
    std::memcpy(d->name, name, kept);
    d->nameHash = HashFileNameN(name, uint32_t(length));
    return m_particleSystemDefs.Count() - 1;
}

int ZWMap::DeleteParticleSystemDef(int i) {
    const ZWParticleSystemDef* d = m_particleSystemDefs.At(i);
    if (!d) return 0;
    UidTableRemoveAndReindex(kUidParticleSystemDef, d->words[0], -1, 1);
    m_particleSystemDefs.RemoveAt(i);
    return 1;
}

namespace {

template <class T>
void ReadWords(T& out, const uint8_t* record) {
    static_assert(sizeof(T) % 4 == 0);
    uint32_t* w = reinterpret_cast<uint32_t*>(&out);
    for (size_t k = 0; k < sizeof(T) / 4; ++k)
        w[k] = uint32_t(record[4 * k]) | uint32_t(record[4 * k + 1]) << 8 | uint32_t(record[4 * k + 2]) << 16 |
               uint32_t(record[4 * k + 3]) << 24;
}

template <class T>
int FillColumn(ZWMap& map, ZWAreaColumn<T>& column, int table, const uint8_t* records, int count,
               void (ZWMap::*fill)(const uint8_t*, int)) {
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas || count < 0 || (count > 0 && !records)) return 0;
    const int old = column.count[a];
    column.count[a] = count;
    if (!column.GrowToCount(a, 16)) {
        column.count[a] = old;
        return 0;
    }
    for (int i = 0; i < old && i < column.capacity[a]; ++i)
        UidTableRemoveAndReindex(table, column.data[a][i].uid, a, 0);
    for (int i = 0; i < count; ++i) {
        std::memset(static_cast<void*>(&column.data[a][i]), 0, sizeof(T));
        (map.*fill)(records + size_t(i) * sizeof(T), i);
    }
    map.ResolveLinks();
    return 1;
}

}  // namespace

void ZWMap::FillLight(const uint8_t* record, int i) {
    ZWLight* l = m_lights.At(m_currentArea, i);
    if (!l || !record) return;
    UidTableRemoveAndReindex(kUidLight, l->uid, m_currentArea, 0);
    ReadWords(*l, record);
    l->region = -1;
    UidTableAdd(kUidLight, l->uid, i);
}

void ZWMap::FillPlacedSound(const uint8_t* record, int i) {
    ZWSoundRecord* s = m_sounds.At(m_currentArea, i);
    if (!record || !s) return;
    UidTableRemoveAndReindex(kUidSound, s->uid, m_currentArea, 0);
    ReadWords(*s, record);
    if (!(s->level >= 0.0f)) s->level = 0.0f;
    if (s->level > 1.0f) s->level = 1.0f;
    UidTableAdd(kUidSound, s->uid, i);
}

int ZWMap::FillLights(const uint8_t* records, int count) {
    return FillColumn(*this, m_lights, kUidLight, records, count, &ZWMap::FillLight);
}

int ZWMap::FillPlacedSounds(const uint8_t* records, int count) {
    static_assert(sizeof(ZWSoundRecord) == 60);
    return FillColumn(*this, m_sounds, kUidSound, records, count, &ZWMap::FillPlacedSound);
}
