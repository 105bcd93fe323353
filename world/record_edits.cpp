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

int ZWMap::AddSelectionSet(uint32_t uid) {
    const int a = m_currentArea;
    if (a < 0 || a >= kZWMaxAreas || FindIndexByUid(kUidSelectionSet, uid) >= 0) return -1;
    static const char kUnnamed[] = "<unnamed>";
    char* name = static_cast<char*>(EngineHeapAlloc(sizeof kUnnamed));
    if (!name) return -1;
    std::memcpy(name, kUnnamed, sizeof kUnnamed);
    if (m_selectionSets[a].PushBack(ZWSelectionSet{uid, name}) < 0) {
        EngineHeapFree(name);
        return -1;
    }
    const int i = m_selectionSets[a].Count() - 1;
    UidTableAdd(kUidSelectionSet, uid, i);
    return i;
}

int ZWMap::EnableSelectionSet(int area, uint32_t uid) {
    if (area < 0 || area >= kZWMaxAreas || uid == 0 || uid == 0xFFFFFFFFu) return 0;
    for (ZWSelectionSet& set : m_selectionSets[area])
        if (set.uid == uid) {
            set.enabled = 1;
            return 1;
        }
    return 0;
}

int ZWMap::DeleteSelectionSet(int i) {
    const int a = m_currentArea;
    if (a < 0 || a >= kZWMaxAreas) return 0;
    ZWSelectionSet* set = m_selectionSets[a].At(i);
    if (!set) return 0;
    const uint32_t uid = set->uid;
    EngineHeapFree(set->name);
    UidTableRemoveAndReindex(kUidSelectionSet, uid, a, 1);
    m_selectionSets[a].RemoveAt(i);
    // No member keeps the uid of a set that is gone.
    auto clear = [uid](auto& column, int area) {
        for (int k = 0; k < column.count[area]; ++k)
            if (column.data[area][k].selectionSet == uid) column.data[area][k].selectionSet = 0;
    };
    clear(m_content, a), clear(m_connectedContent, a), clear(m_lights, a), clear(m_triggers, a);
    clear(m_particleSystems, a);
    if (ZWAreaHeader* h = GetAreaHeader(a)) {
        for (ZWRect& r : h->rects)
            if (r.selectionSet == uid) r.selectionSet = 0;
        for (ZWRectPairEdge& e : h->pairEdges)
            if (e.selectionSet == uid) e.selectionSet = 0;
        for (int k = 0; k < h->edges.Count(); ++k)
            if (ZWEdge* e = h->edges.At(k); e && e->selectionSet == uid) e->selectionSet = 0;
    }
    return 1;
}

int ZWMap::RenameSelectionSet(int i, const char* name) {
    const int a = m_currentArea;
    ZWSelectionSet* set = a >= 0 && a < kZWMaxAreas ? m_selectionSets[a].At(i) : nullptr;
    if (!set || !name) return 0;
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(EngineHeapAlloc(n));
    if (!copy) return 0;
    std::memcpy(copy, name, n);
    EngineHeapFree(set->name);
    set->name = copy;
    return 1;
}

uint32_t* ZWMap::SelectionFieldOf(int table, uint32_t uid) {
    const int a = m_currentArea;
    if (a < 0 || a >= kZWMaxAreas || uid == 0 || uid == 0xFFFFFFFFu) return nullptr;
    ZWAreaHeader* h = GetAreaHeader(a);
    const int i = FindIndexByUid(table, uid);
    auto field = [](auto* record) { return record ? &record->selectionSet : nullptr; };
    switch (table) {
    case kUidRect: return h ? field(h->rects.At(i)) : nullptr;
    case kUidEdgeLink: return h ? field(h->pairEdges.At(i)) : nullptr;
    case kUidContent: return field(m_content.At(a, i));
    case kUidConnectedContent: return field(m_connectedContent.At(a, i));
    case kUidLight: return field(m_lights.At(a, i));
    case kUidTrigger: return field(m_triggers.At(a, i));
    case kUidParticleSystem: return field(m_particleSystems.At(a, i));
    case kUidEdge: return h ? field(h->edges.At(i)) : nullptr;
    default: return nullptr;
    }
}

void ZWMap::ResetEditorMarkers() {
    m_editorMarkers[0] = m_editorMarkers[1] = 0;
    m_editorMarkers[2] = uint32_t(m_currentArea);
    m_editorMarkerCursor[0] = 0, m_editorMarkerCursor[1] = -1, m_editorMarkerCursor[2] = 0;
}

void ZWMap::SetEditorLook(const Vec4& look, const Vec4& base, const Vec4& target, float fov, float aspect) {
    m_editorLook = {look, base, target, fov, aspect, 1};
}

void ZWMap::ReenterEditorRecordUids(int area) {
    if (area < 0 || area >= kZWMaxAreas) return;
    const int32_t before = UidTableGetArea();
    UidTableSetArea(area);
    for (int i = 0; i < m_soundSources.count[area]; ++i)
        UidTableAdd(kUidSoundSource, m_soundSources.data[area][i].uid, i);
    for (int i = 0; i < m_selectionSets[area].Count(); ++i)
        UidTableAdd(kUidSelectionSet, m_selectionSets[area].At(i)->uid, i);
    UidTableSetArea(before);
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

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float LeFloat(const uint8_t* p) {
    const uint32_t w = Le32(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
void PutLe32(uint8_t* p, uint32_t w) {
    for (int b = 0; b < 4; ++b) p[b] = uint8_t(w >> (8 * b));
}

template <class T>
void ReadWords(T& out, const uint8_t* record) {
    static_assert(sizeof(T) % 4 == 0);
    uint32_t* w = reinterpret_cast<uint32_t*>(&out);
    for (size_t k = 0; k < sizeof(T) / 4; ++k) w[k] = Le32(record + 4 * k);
}

// Resizes the current area's column to count and fills record i from records + i x stride; a new record starts
// from init.
template <class T>
int FillColumn(ZWMap& map, ZWAreaColumn<T>& column, int table, const uint8_t* records, int count, size_t stride,
               void (*init)(T&), void (ZWMap::*fill)(const uint8_t*, int)) {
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
        init(column.data[a][i]);
        (map.*fill)(records + size_t(i) * stride, i);
    }
    map.ResolveLinks();
    return 1;
}

template <class T>
void ZeroRecord(T& t) {
    std::memset(static_cast<void*>(&t), 0, sizeof(T));
}

Vec4 LeVec4(const uint8_t* p) { return {LeFloat(p), LeFloat(p + 4), LeFloat(p + 8), LeFloat(p + 12)}; }

}  // namespace

void ZWMap::FillLight(const uint8_t* record, int i) {
    ZWLight* l = m_lights.At(m_currentArea, i);
    if (!l || !record) return;
    UidTableRemoveAndReindex(kUidLight, l->uid, m_currentArea, 0);
    auto w = [record](int k) { return Le32(record + 4 * k); };
    auto f = [record](int k) { return LeFloat(record + 4 * k); };
    l->uid = w(0);
    l->kind = w(1);
    l->valueA = w(2);
    l->valueD = w(3);
    l->flags = l->savedFlags = w(4);
    l->state = (l->state & ~0x10u) | ((w(4) & 0x20u) ? 0x10u : 0u);
    l->keptValues[kLightShadowType] = w(5);
    l->keptValues[kLightGroupBitmap] = w(6);
    l->keptValues[kLightCausticInt] = w(7);
    l->keptValues[kLightCausticFloat] = w(8);
    for (int k = 0; k < 3; ++k) l->keptValues[kLightCausticVector + k] = w(9 + k);
    l->position = l->savedPosition = LeVec4(record + 48);
    l->SetVectorPair(LeVec4(record + 64), LeVec4(record + 80));
    const float colour[4] = {f(24), f(25), f(26), f(27)}, bounce[4] = {f(28), f(29), f(30), f(31)};
    l->SetColour(colour);
    l->SetSecondColour(bounce);
    l->innerRadius = f(32), l->radius = f(33), l->kind1Radii[0] = f(34), l->kind1Radii[1] = f(35);
    for (int k = 0; k < 4; ++k) l->savedRadii[k] = f(32 + k);
    for (int k = 0; k < 4; ++k) l->values[k] = l->savedValues[k] = w(36 + k);
    l->values[4] = l->savedValues[4] = w(40);
    for (int k = 0; k < 5; ++k) l->keptValues[kLightVolumetricB + k] = w(41 + k);
    for (int k = 0; k < 10; ++k) l->rayCast[k] = f(46 + k);
    l->keptValues[kLightHemiFallIn] = w(56);
    for (int k = 0; k < 4; ++k) l->keptValues[kLightDPDirection + k] = w(57 + k);
    l->keptValues[kLightDPBackFace] = w(61);
    l->tailValues[4] = w(62);
    l->region = -1;
    UidTableAdd(kUidLight, l->uid, i);
}

void ZWWriteEditorLightRecord(const ZWLight& l, uint8_t out[kZWEditorLightRecordBytes]) {
    uint32_t w[kZWEditorLightRecordWords] = {};
    w[0] = l.uid, w[1] = l.kind, w[2] = l.valueA, w[3] = l.valueD, w[4] = l.flags;
    w[5] = l.keptValues[kLightShadowType], w[6] = l.keptValues[kLightGroupBitmap];
    w[7] = l.keptValues[kLightCausticInt], w[8] = l.keptValues[kLightCausticFloat];
    for (int k = 0; k < 3; ++k) w[9 + k] = l.keptValues[kLightCausticVector + k];
    std::memcpy(&w[12], &l.position, 16);
    std::memcpy(&w[16], l.values5, 32);  // the vector pair
    std::memcpy(&w[24], l.Colour(), 16);
    std::memcpy(&w[28], l.SecondColour(), 16);
    const float params[4] = {l.innerRadius, l.radius, l.kind1Radii[0], l.kind1Radii[1]};
    std::memcpy(&w[32], params, 16);
    for (int k = 0; k < 4; ++k) w[36 + k] = l.values[k];
    w[40] = l.values[4];
    for (int k = 0; k < 5; ++k) w[41 + k] = l.keptValues[kLightVolumetricB + k];
    std::memcpy(&w[46], l.rayCast, 40);
    w[56] = l.keptValues[kLightHemiFallIn];
    for (int k = 0; k < 4; ++k) w[57 + k] = l.keptValues[kLightDPDirection + k];
    w[61] = l.keptValues[kLightDPBackFace];
    w[62] = l.tailValues[4];
    for (uint32_t k = 0; k < kZWEditorLightRecordWords; ++k) PutLe32(out + 4 * k, w[k]);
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

void ZWMap::FillSoundSource(const uint8_t* record, int i) {
    ZWSoundSource* s = m_soundSources.At(m_currentArea, i);
    if (!record || !s) return;
    UidTableRemoveAndReindex(kUidSoundSource, s->uid, m_currentArea, 0);
    s->uid = Le32(record);
    s->soundRef = Le32(record + 4);
    s->position = LeVec4(record + 8);
    s->valueA = LeFloat(record + 24), s->valueB = LeFloat(record + 28), s->valueC = LeFloat(record + 32);
    s->wordD = Le32(record + 36);
    for (int k = 0; k < 4; ++k) s->valuesEH[k] = LeFloat(record + 40 + 4 * k);
    s->preset = Le32(record + 56);
    UidTableAdd(kUidSoundSource, s->uid, i);
}

int ZWMap::FillLights(const uint8_t* records, int count) {
    return FillColumn(*this, m_lights, kUidLight, records, count, kZWEditorLightRecordBytes, &InitLightDefaults,
                      &ZWMap::FillLight);
}

int ZWMap::FillPlacedSounds(const uint8_t* records, int count) {
    static_assert(sizeof(ZWSoundRecord) == 60);
    return FillColumn(*this, m_sounds, kUidSound, records, count, sizeof(ZWSoundRecord), &ZeroRecord<ZWSoundRecord>,
                      &ZWMap::FillPlacedSound);
}

int ZWMap::FillSoundSources(const uint8_t* records, int count) {
    return FillColumn(*this, m_soundSources, kUidSoundSource, records, count, kZWEditorSoundSourceRecordBytes,
                      &ZeroRecord<ZWSoundSource>, &ZWMap::FillSoundSource);
}
