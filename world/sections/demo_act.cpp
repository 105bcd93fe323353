#include "world/sections/demo_act.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <iterator>
#include <utility>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "world/asset_damage.h"
#include "world/fires.h"
#include "world/device_items.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/regions/region_small_ops.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/map_effects.h"
#include "world/sections/word_stream.h"
#include "world/water_surface.h"

namespace {

constexpr int32_t kWallAsset = 0x00000;     // group 0, slot 0 of kind 1
constexpr int32_t kDoorAsset = 0x00000;     // group 0, slot 0 of kind 2
constexpr uint32_t kDemoDoorUsable = 1u << 31;  // an edge's last door switch: the player may use its door
constexpr int32_t kPropAsset = 0x00000;     // group 0, slot 0 of kind 5
constexpr int32_t kFigureAsset = 0x00001;   // group 0, slot 1 of kind 5: the skinned figure that walks
constexpr int32_t kSurfaceAsset = 0x00001;  // group 0, slot 1 of kind 1
// The demo's room pieces, each in its own packfile of the main pack (tools/qentara-packfile): group
// 1, slot 0 of kinds 1 (walls), 3 (floors) and 4 (ceilings).
constexpr int kRoomGroup = 1;
constexpr int32_t kRoomPieces = kRoomGroup << 16;

void Select(ZWMap& map, int area) {
    map.m_currentArea = area;
    map.MarkAreaUsed(area);
    UidTableSetArea(area);
}

// base: the floor height; top: the ceiling, above it (a smaller z: up is towards negative z).
int AddRoom(ZWMap& map, uint32_t uid, float x0, float y0, float x1, float y1, float base, float top,
            int32_t surfaces = kSurfaceAsset) {
    int i = map.AddRect();
    ZWRect* r = map.GetRect(i);
    if (!r) return -1;
    r->uid = uid;
    r->x1 = x0, r->y1 = y0, r->x2 = x1, r->y2 = y1;
    r->base = base, r->top = top;
    r->assetRef[0] = surfaces;
    r->assetRef[1] = surfaces;
    UidTableAdd(kUidRect, uid, i);
    return i;
}

// An edge along one side of a room: wall -1 is an open edge; door -1 no door.
int AddSideEdge(ZWMap& map, uint32_t uid, uint32_t rectUid, int side, float offset, float length, int32_t wall,
                int32_t door, uint32_t placement = 0) {
    int i = map.AddEdge();
    ZWEdge* e = map.GetEdge(i);
    if (!e) return -1;
    e->uid = uid;
    e->rectUid = rectUid;
    e->side = side;
    e->offset = offset, e->length = length;
    e->linkWord = wall;
    e->assetRef = wall == -1 ? -1 : door;
    e->placement = placement;
    UidTableAdd(kUidEdge, uid, i);
    return i;
}

template <class T>
T* Append(ZWMap& map, ZWAreaColumn<T>& column) {
    int a = map.GetCurrentArea();
    ++column.count[a];
    if (!column.GrowToCount(a, 16)) {
        --column.count[a];
        return nullptr;
    }
    T* t = column.At(a, column.count[a] - 1);
    if (t) std::memset(static_cast<void*>(t), 0, sizeof(T));
    return t;
}

// An item's place is its model's middle: one standing on a floor lies half its height above it (up is -z).
void AddContentItem(ZWMap& map, uint32_t uid, const Vec4& position, uint32_t flags, uint32_t attributes,
                    int32_t asset = kPropAsset) {
    Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0};
    int i = map.AddContent(up, asset, attributes, position, forward, 0);
    ZWContent* c = map.GetContent(i);
    if (!c) return;
    c->uid = uid;
    c->flags = (flags & 0x100u) ? (flags | 4u) : (flags & ~4u);
    c->attributes = attributes;
    UidTableAdd(kUidContent, uid, i);
}

// An omni lamp (map kind 2, inner radius 50) unless a kind is given; extra flag bits (the caustic bit) beside the
// changed bit.
void AddLight(ZWMap& map, uint32_t uid, const Vec4& position, float radius, const float colour[4], uint32_t kind = 2,
              uint32_t flags = 0) {
    ZWLight* l = Append(map, map.m_lights);
    if (!l) return;
    l->uid = uid;
    l->kind = kind;
    l->innerRadius = kind == 2 ? 50.0f : 0.0f;
    l->flags = l->savedFlags = 1 | flags;
    l->state = 1;
    l->position = l->savedPosition = position;
    l->radius = radius;
    l->SetColour(colour);
    l->region = -1;
    UidTableAdd(kUidLight, uid, map.m_lights.count[map.GetCurrentArea()] - 1);
}

void AddTrigger(ZWMap& map, uint32_t uid, const char* name, const Vec4& lo, const Vec4& hi, uint32_t flags) {
    AreaTrigger* t = Append(map, map.m_triggers);
    if (!t) return;
    t->uid = uid;
    t->boxMin = lo, t->boxMax = hi;
    ZWSetName(t->name, sizeof t->name, name);
    t->flags = flags;
    t->linkWord = t->region = -1;
    int words = (flags & 2u) ? 6 : ((flags & 0x400u) ? 2 : 0);
    if (words) t->extraBlock = EngineHeapAlloc(size_t(words) * 4), std::memset(t->extraBlock, 0, size_t(words) * 4);
    UidTableAdd(kUidTrigger, uid, map.m_triggers.count[map.GetCurrentArea()] - 1);
}

void AddSpline(ZWMap& map, uint32_t uid, const char* name, const Vec4* points, int n) {
    ZWSpline* s = Append(map, map.m_splines);
    if (!s) return;
    s->uid = uid;
    ZWSetName(s->name, sizeof s->name, name);
    s->tangentMode = 2;
    s->knots = static_cast<ZWSplineKnot*>(EngineHeapAlloc(sizeof(ZWSplineKnot) * size_t(n)));
    if (!s->knots) return;
    std::memset(s->knots, 0, sizeof(ZWSplineKnot) * size_t(n));
    for (int k = 0; k < n; ++k) s->knots[k].position = points[k];
    s->knotCount = n;
    s->UpdateLengths();
    UidTableAdd(kUidSpline, uid, map.m_splines.count[map.GetCurrentArea()] - 1);
}

ZWParticleSystemInstance* AddParticles(ZWMap& map, uint32_t uid, const char* system, const Vec4& position,
                                       bool withSound) {
    ZWParticleSystemInstance* p = Append(map, map.m_particleSystems);
    if (!p) return nullptr;
    p->uid = uid;
    p->position = position;
    p->acceleration = {0, 0, 9.8f, 0};  // falling: down is +z
    p->particleCount = 64;
    ZWSetName(p->systemName, sizeof p->systemName, system);
    p->emissionPercent = 1.0f;
    p->region = -1;
    if (withSound) {
        p->flags |= 8u;
        uint32_t sound[6];
        ZWDefaultSoundBlock(sound);
        p->soundBlock = EngineHeapAlloc(sizeof sound);
        if (p->soundBlock) std::memcpy(p->soundBlock, sound, sizeof sound);
    }
    UidTableAdd(kUidParticleSystem, uid, map.m_particleSystems.count[map.GetCurrentArea()] - 1);
    return p;
}

void AddAsset(ZWMap& map, int group, const char* path, int kind, uint32_t flags) {
    ZWAssetGroup* g = map.GetAssetGroup(group);
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!g || !store) return;
    ZWAsset* a = g->assets.PushBack();
    if (!a) return;
    const char* slash = std::strrchr(path, '\\');
    ZWSetName(a->name, sizeof a->name, slash ? slash + 1 : path);
    a->kind = kind;
    a->flags = flags;
    ZWAssetExtra extra;
    ZWSetName(extra.path, sizeof extra.path, path);
    extra.words[27] = extra.words[28] = extra.words[29] = extra.words[30] = 0x3F800000u;  // 1.0
    extra.words[31] = 0x44480000u;                                                      // 800.0
    extra.words[33] = 0x469C4000u;                                                      // 20000.0
    extra.words[1] = 0xFFFFFFFFu;  // asset word 66: no impact surface
    store->assetExtras[group].push_back(extra);
    store->assetGroupCount = group + 1 > store->assetGroupCount ? group + 1 : store->assetGroupCount;
}

void AddSound(ZWMap& map, int group, const char* name, int hashed) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || group < 0 || group >= kZWSoundGroups) return;
    ZWSoundEntry e;
    if (hashed) e.hash = HashFileName(name), e.flags = 0x100u;
    else ZWSetName(e.name, sizeof e.name, name);
    store->sounds[group][hashed ? 0 : 1].push_back(e);
}

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

int LastIndex(ZWMap& map, const auto& column) { return column.count[map.GetCurrentArea()] - 1; }

void AddSoundRecord(ZWMap& map, uint32_t uid, const Vec4& position, float level) {
    ZWSoundRecord* s = Append(map, map.m_sounds);
    if (!s) return;
    s->uid = uid;
    s->position = {position.x, position.y, position.z, 0.0f};
    s->fileValues[0] = Bits(600.0f);
    s->level = level;
    UidTableAdd(kUidSound, uid, LastIndex(map, map.m_sounds));
}

void AddWaterSource(ZWMap& map, uint32_t uid, const Vec4& position) {
    ZWWaterSource* w = Append(map, map.m_waterSources);
    if (!w) return;
    w->uid = uid;
    w->position = {position.x, position.y, position.z, 0.0f};
    w->runtimeScale = 1.0f;
    w->vector = {0, 0, 1, 0};  // pouring down
    UidTableAdd(kUidWaterSource, uid, LastIndex(map, map.m_waterSources));
}

// A map camera at the position looking along forward: its side and up, a 45-degree view, the look
// distance and the offset limits of a fixed camera that may turn a little.
void AddCamera(ZWMap& map, uint32_t uid, const Vec4& position, const Vec4& forward = {1, 0, 0, 0}) {
    ZWCameraRecord* c = Append(map, map.m_cameras);
    if (!c) return;
    c->uid = uid;
    c->position = {position.x, position.y, position.z, 0.0f};
    ZWMapCameraBasis(MakeVec3(forward.x, forward.y, forward.z), c->vectors[0], c->vectors[1]);
    ZWMapCameraFields f = {};
    f.fovDegrees = 45.0f;
    f.distance = 300.0f;
    f.yawMax = 30.0f, f.yawMin = -30.0f;
    f.pitchMax = 20.0f, f.pitchMin = -20.0f;
    ZWWriteMapCameraFields(*c, f);
    UidTableAdd(kUidCamera, uid, LastIndex(map, map.m_cameras));
}

// The act's water look on a room's water record: a blue-green water whose colour the surface takes on at 0.15
// and a further 0.0015 a unit of depth (words 7 and 8, the colour in words 14-16), with drifting specks at a
// density of 1.5 (0.6 of the lattice points' specks show); the surface words keep the defaults.
void SetRoomWaterLook(ZWWaterParams& w) {
    w.Word(7) = 0.15f, w.Word(8) = 0.0015f;
    w.Word(14) = 0.09f, w.Word(15) = 0.2f, w.Word(16) = 0.24f;
    w.Word(kZWWaterParticulateDensityWord) = 1.5f;
}

// A water record alone, for a flooded room without other settings of its own.
void AddRoomWater(ZWMap& map, uint32_t uid, uint32_t rectUid) {
    if (ZWWaterParams* w = Append(map, map.m_waterParams)) {
        *w = map.m_defaultWaterParams;
        w->uid = uid, w->rectUid = rectUid, w->runtime = 0;
        SetRoomWaterLook(*w);
        UidTableAdd(kUidWaterParams, w->uid, LastIndex(map, map.m_waterParams));
    }
}

// The environment records of one room: reverb, HDR and AO settings, water and fog parameters,
// a reflector and dirt information, all bound to the room's rectangle.
void AddRoomSettings(ZWMap& map, uint32_t& uid, uint32_t rectUid) {
    if (ZWReverb* r = Append(map, map.m_reverbs)) {
        r->uid = uid++, r->targetUid = rectUid;
        // A steel deck, dry and flooded (I3DL2 order; Room, RoomHF, Reflections and Reverb in hundreds of mB,
        // Diffusion and Density as fractions): the flooded set is darker and longer.
        const float dry[12] = {-10, -6, 0, 1.5f, 0.8f, -3, 0.02f, 2, 0.03f, 1.0f, 1.0f, 5000};
        const float flooded[12] = {-15, -30, 0, 2.5f, 0.3f, -8, 0.01f, 4, 0.02f, 1.0f, 0.8f, 2000};
        for (int i = 0; i < 12; ++i) r->words[i] = Bits(dry[i]), r->words[12 + i] = Bits(flooded[i]);
        UidTableAdd(kUidReverb, r->uid, LastIndex(map, map.m_reverbs));
    }
    if (ZWHDRSettings* h = Append(map, map.m_hdrSettings)) {
        *h = map.m_defaultHDR;
        h->uid = uid++, h->targetUid = rectUid, h->runtime = 0;
        UidTableAdd(kUidHDR, h->uid, LastIndex(map, map.m_hdrSettings));
    }
    if (ZWAOSettings* a = Append(map, map.m_aoSettings)) {
        a->uid = uid++, a->targetUid = rectUid, a->word1 = Bits(0.5f);
        UidTableAdd(kUidAOSettings, a->uid, LastIndex(map, map.m_aoSettings));
    }
    if (ZWWaterParams* w = Append(map, map.m_waterParams)) {
        *w = map.m_defaultWaterParams;
        w->uid = uid++, w->rectUid = rectUid, w->runtime = 0;
        SetRoomWaterLook(*w);
        UidTableAdd(kUidWaterParams, w->uid, LastIndex(map, map.m_waterParams));
    }
    if (ZWFogParams* f = Append(map, map.m_fogParams)) {
        *f = map.m_defaultFog;
        f->rectUid = rectUid, f->runtime = 0;
        f->params1[1] = 100.0f, f->params1[2] = 4000.0f;
    }
    if (ZWReflector* r = Append(map, map.m_reflectors)) {
        r->uid = uid++, r->rectUid = rectUid;
        r->params[0] = 1.0f;
    }
    if (ZWDirtInfo* d = Append(map, map.m_dirtInfo)) {
        d->targetKind = 1, d->targetUid = rectUid, d->side = 0;
        d->fileWords[0] = Bits(0.25f);
    }
}

// A link record: a mover (kind 10) whose three sound parameters are unset, linking nothing.
ZWConstraint* AddConstraint(ZWMap& map, uint32_t uid, const Vec4& position, uint32_t kind = 10) {
    ZWConstraint* c = Append(map, map.m_constraints);
    if (!c) return nullptr;
    c->uid = uid;
    c->position = {position.x, position.y, position.z, 0.0f};
    c->axis1 = {0, 0, -1, 0};
    c->kind = kind;
    c->flags = kind == 10 ? 0x1000u | 0x10000u : 0u;
    for (int k = 0; k < 3; ++k) c->refUid[k] = 0xFFFFFFFFu;
    c->params[4] = c->params[5] = c->params[6] = 0xFFFFFFFFu;
    std::memcpy(c->savedRefs, c->refUid, sizeof c->savedRefs);
    UidTableAdd(kUidConstraint, uid, LastIndex(map, map.m_constraints));
    return c;
}

void AddBezier(ZWMap& map, uint32_t uid, const char* name, const float (*points)[2], int n) {
    ZWBezier* b = Append(map, map.m_beziers);
    if (!b) return;
    b->uid = uid;
    ZWSetName(b->name, sizeof b->name, name);
    b->points = static_cast<Vec4*>(EngineHeapAlloc(sizeof(Vec4) * size_t(n)));
    if (!b->points) return;
    for (int k = 0; k < n; ++k) b->points[k] = {points[k][0], points[k][1], 0, 0};
    b->pointCount = n;
    b->pointSizeWord = (kKLStorageHeap << 28) | uint32_t(sizeof(Vec4));
    UidTableAdd(kUidBezier, uid, LastIndex(map, map.m_beziers));
}

void AddZone(ZWMap& map, uint32_t uid, const char* name, const uint32_t* items, int n) {
    ZWZone zone = {};
    zone.uid = uid;
    ZWSetName(zone.name, sizeof zone.name, name);
    for (int k = 0; k < n; ++k) zone.items.PushBack(items[k]);
    int i = map.m_zones[map.GetCurrentArea()].PushBack(zone);
    if (i < 0) zone.items.Free();
    else UidTableAdd(kUidZone, uid, i);
}

void AddRegionName(ZWMap& map, const char* name, uint32_t rectUid) {
    ZWRegionName entry = {};
    ZWSetName(entry.name, sizeof entry.name, name);
    entry.rectUid = rectUid;
    map.m_regionNames[map.GetCurrentArea()].PushBack(entry);
}

void AddPresetRef(ZWMap& map, uint32_t uid, uint32_t presetUid) {
    ZWPresetRef* p = Append(map, map.m_presetRefs);
    if (!p) return;
    p->uid = uid;
    p->presetUid = presetUid;
    p->presetIndex = map.FindIndexByUidAnyArea(kUidPresetId, presetUid);
    UidTableAdd(kUidPresetRef, uid, LastIndex(map, map.m_presetRefs));
}

// The area's own lists: word lists A and B, packed link bytes and a trailer record.
void AddAreaLists(ZWMap& map, uint32_t a, uint32_t b) {
    int area = map.GetCurrentArea();
    map.m_valueLists[0][area].PushBack(a);
    map.m_valueLists[1][area].PushBack(b);
    map.m_valueLists[1][area].PushBack(b + 1);
    const uint8_t link[8] = {1, 0, 0, 0, uint8_t(a), 0, 0, 0};
    for (uint8_t byte : link) map.m_areaBytes[area].PushBack(byte);
    ZWAreaTrailerRecord t = {};
    t.words[0] = a, t.words[1] = Bits(0.5f);
    map.m_trailerRecords[area].PushBack(t);
}

// Group 0's texture entries after the steel one: the particle sprites the model tool writes.
enum : int32_t { kDemoSpriteSteam = 1, kDemoSpriteDust, kDemoSpriteSplash, kDemoTextureScorch };

// The manager's 648-byte description of a definition: words 3 on, at its byte offsets.
struct DemoPSys {
    float rate = 10.0f;
    int32_t count = -1, renderMode = 0, flags = 0, lifeMin = 1000, lifeMax = 2000;
    float sizeMin = 10.0f, sizeMax = 20.0f, speedMin = 10.0f, speedMax = 20.0f, soft1 = 0.0f;
    float spread = 20.0f, axisB = 1.0f;  // axis b (0, axisB, 0): a x b is +z (down) for 1, -z (up) for -1
    int32_t sheet = 0, floorMode = 0, lightMode = 0;
    float fadeAlpha = 1.0f;
    float colour[3] = {1.0f, 1.0f, 1.0f};  // both colour keys
    // Lit systems: the material colour added to the ambient (a glow of their own), and the two bleeds (the
    // light wrapped round to the far side, the normal leaning out of the cloud's centre).
    float glow = 0.0f, wrap = 0.0f, lean = 0.0f;
    int32_t texture = kDemoSpriteDust;  // its sprite: an entry of group 0's textures
};

void AddParticleDef(ZWMap& map, const char* name, const DemoPSys& p) {
    ZWParticleSystemDef def = {};
    def.words[0] = uint32_t(p.texture);  // its particle texture: (group 0 << 16) | entry
    def.words[1] = 0xFFFFFFFFu;  // no second asset
    uint8_t* d = reinterpret_cast<uint8_t*>(&def.words[3]);
    auto i32 = [&](int off, int32_t v) { StoreLE32(d + off, uint32_t(v)); };
    auto f32 = [&](int off, float v) { StoreLE32(d + off, Bits(v)); };
    i32(0x000, p.count), f32(0x004, p.rate), f32(0x008, p.soft1), i32(0x018, -1), i32(0x01C, -1);
    i32(0x020, p.renderMode), i32(0x024, p.flags), i32(0x028, p.lifeMin), i32(0x02C, p.lifeMax);
    f32(0x030, p.sizeMin), f32(0x034, p.sizeMax), f32(0x038, p.speedMin), f32(0x03C, p.speedMax);
    f32(0x04C, 1.0f);                                              // scale
    f32(0x05C, 20.0f), f32(0x060, 20.0f), f32(0x064, 0.0f);        // emission box
    for (int k = 0; k < 4; ++k) f32(0x068 + 4 * k, p.spread);
    f32(0x078, 1.0f), f32(0x08C, p.axisB);                         // axes a and b
    i32(0x0A4, p.sheet), i32(0x0A8, p.sheet), i32(0x0AC, 256), i32(0x0B0, 512);
    i32(0x0D8, 2), f32(0x0DC, 0.0f), f32(0x0E0, 1.0f);             // colour keys: white, fading
    for (int k = 0; k < 3; ++k) f32(0x0F0 + 4 * k, p.colour[k]), f32(0x100 + 4 * k, p.colour[k]);
    f32(0x0FC, p.fadeAlpha), f32(0x10C, 0.0f);
    i32(0x1AC, 3), i32(0x1D8, p.lightMode), f32(0x1E0, 8.0f);      // view mask, light mode, specular power
    i32(0x1FC, p.floorMode);
    for (int k = 0; k < 3; ++k) f32(0x1B0 + 4 * k, p.glow);
    f32(0x1D0, p.wrap), f32(0x1D4, p.lean);
    ZWSetName(def.name, sizeof def.name, name);
    def.nameHash = HashFileName(def.name);
    map.m_particleSystemDefs.PushBack(def);
}

void AddParticleDef(ZWMap& map, const char* name, float rate) {
    DemoPSys p;
    p.rate = rate;
    AddParticleDef(map, name, p);
}

// One record of every sound table: the ambience cue, its music, ducking and stream groups.
void AddSoundTables(ZWMap& map) {
    ZWSoundTables& t = map.m_soundTables;
    ZWCueName cue = {};
    cue.value = 1;
    ZWSetName(cue.name, sizeof cue.name, "AmbienceHum");
    t.cueIds.PushBack(cue);
    t.cueNames.PushBack(cue);
    ZWSoundTableEntry6 six = {{1, 2, 3, 4, 5, Bits(0.5f)}};
    t.sixWordTable.PushBack(six);
    if (ZWCueList* list = t.cueLists.PushBack()) {
        list->value = 2;
        ZWSetName(list->name, sizeof list->name, "AmbienceCues");
        ZWSoundTableEntry8 entry = {{1, 0, 0, 0, 0, 0, 0, 9}};
        list->entries.PushBack(entry);
        list->values.PushBack(7u);
    }
    if (ZWMusicRecord* music = t.music.PushBack()) {
        ZWSetName(music->name, sizeof music->name, "DeckTheme");
        ZWSoundTableEntry7 level = {{Bits(0.8f), Bits(1.0f), 0, 0, 0, 0, 1}};
        music->levels.PushBack(level);
        music->values.PushBack(0u);
    }
    if (ZWNamedTable7* table = t.namedTables.PushBack()) {
        ZWSetName(table->name, sizeof table->name, "Footsteps");
        ZWSoundTableEntry7 entry = {{Bits(1.0f), 0, 0, 0, 0, 0, 2}};
        table->entries.PushBack(entry);
    }
    if (ZWDuckingCategory* duck = t.ducking.PushBack()) {
        ZWSetName(duck->name, sizeof duck->name, "Dialogue");
        duck->value = 1;
        duck->level = 0.3f;
        duck->lists[0].PushBack(1u);
        duck->lists[1].PushBack(2u);
        duck->pairs.PushBack(uint64_t(Bits(0.5f)) << 32 | 3u);
    }
    t.namedValueWord = 1;
    ZWNamedValue value = {};
    ZWSetName(value.name, sizeof value.name, "MasterVolume");
    value.values[0] = Bits(1.0f);
    t.namedValues.PushBack(value);
    if (ZWStreamCueGroup* group = t.streamCues.PushBack()) {
        const uint32_t words[7] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, Bits(1.0f), 0, 0, Bits(-1.0f)};
        std::memcpy(group->words, words, sizeof group->words);
        std::memcpy(group->extra, words + 5, sizeof group->extra);
        group->values.PushBack(5u);
        group->values.PushBack(7u);
    }
}

// The sound data the demo plays, in the layout the sound system reads (audio/soundsystem/sound_map_view.h):
// the effect and music groups with their sound records, the cues, "DeckTheme" as area 0's default music, the
// ducking categories "All" and "Water", the speakers and, in room 2, the emitter 8010 of the 1500 Hz hum.
// Its banks are written by qentara-sound demo.
namespace demo_sound {

constexpr int kEffects = 1, kMusic = 2, kWater = 3, kMachinery = 4, kImpacts = 5, kLights = 6, kDialogue = 7;
// The first list of a group holds its bank sounds (the map data keeps their names as hashes), the second its
// named sounds that stream; a packed id names a record of the first list for a voice, of the second for a stream.
constexpr int kBankList = 0, kStreamList = 1;
constexpr uint32_t kKindDialogue = 12u << 16;
constexpr uint32_t kNoAudio = 0x80, kLoops = 0x1, kMusicCapable = 0x2;
constexpr int32_t kHum = kEffects << 16 | 0, kGlass = kEffects << 16 | 1, kSurge = kEffects << 16 | 2,
                  kBreath = kEffects << 16 | 3, kBeep = kEffects << 16 | 4, kBlast = kEffects << 16 | 5,
                  kCall = kEffects << 16 | 6;
constexpr int32_t kHello = kEffects << 16 | 0, kGreeting = kEffects << 16 | 1, kTheme = kMusic << 16 | 0;
constexpr uint32_t kCaptain = 0, kMarra = 1;

// The cues of the team chatter (the team event queue's lines).
constexpr const char* kChatterCues[15] = {"EnemySpotted", "EnemyDown",   "EnemyLost",      "SeenSomething",
                                          "HeardSomething", "SeenSomeone", "HeardSomeone",   "CheckingOut",
                                          "ItWasNothing", "UnderFire",   "BeenHit",        "Grenade",
                                          "SearchComplete", "Order Search", "EnemyPosKnown"};
// The soldiers' fight lines: a member pinned down in cover, a reload called to the mates, the leader's orders to
// throw a grenade and to look where the enemy was last seen, and the taunt of a member the ranged fight finds no spot.
constexpr const char* kFightCues[5] = {"Pinned Down", "CombatTeamReload", "Order Grenade", "Order Investigate",
                                       "CombatTaunt"};  // the taunt last (its repeat delay below)

// The group "WaterSounds" in the order the game's water ambience resolves them (qentara-sound demo writes its bank).
constexpr const char* kWaterSoundNames[29] = {
    "Water_AnkleAmbLoop.wav", "Water_Knee_AmbLoop.wav", "Water_WaistAmbLoop.wav", "Water_DeepAmbLoop.wav",
    "Small_Swell08.wav", "Small_Swell09.wav", "Small_Swell10.wav", "Small_Swell02.wav", "Small_Swell03.wav",
    "Small_Swell07.wav", "Small_Swell04.wav", "Small_Swell05.wav", "Small_Wave01.wav", "Small_Wave03.wav",
    "Small_Wave02.wav", "Small_Wave04.wav", "Medium_Wave01.wav", "Medium_Wave02.wav", "SURF_14b.wav",
    "Large_Wave01.wav", "SURF_07b.wav", "Hiss_HighPitch_Short.wav", "Hiss_LowPitch_Short.wav",
    "Internal_water_RUMBLE_01.wav", "HEART Underwater.wav", "Short_Spray01.wav", "Short_Spray02.wav",
    "Short_Spray03.wav", "Internal_water_RUMBLE_01.wav"};

// A bank sound is known by the hash of its name (flag 0x100), as the map data keeps it; a streamed one by its name.
void Sound(ZWMapDataStore& store, int group, int list, const char* name, uint32_t flags, uint32_t speaker = 0xFFFFFFFFu) {
    ZWSoundEntry e;
    // A bank sound is found by the hash of its name; the name stays for the act file, whose reader hashes it.
    if (list == kBankList) e.hash = HashFileName(name), flags |= 0x100u;
    ZWSetName(e.name, sizeof e.name, name);
    e.flags = flags;
    e.values[1] = speaker;
    store.sounds[group][list].push_back(e);
}

void Cue(ZWMap& map, const char* name, int32_t sound, float nearDistance, float farDistance, float delay, uint32_t flags) {
    ZWNamedTable7* t = map.m_soundTables.namedTables.PushBack();
    if (!t) return;
    ZWSetName(t->name, sizeof t->name, name);
    t->entries.PushBack(ZWSoundTableEntry7{{uint32_t(sound), 1, Bits(1.0f), Bits(nearDistance), Bits(farDistance), Bits(delay), flags}});
}

void Ducking(ZWMap& map, const char* name, uint32_t priority, float fadeTime, int duckAll, float level) {
    ZWDuckingCategory* d = map.m_soundTables.ducking.PushBack();
    if (!d) return;
    ZWSetName(d->name, sizeof d->name, name);
    d->value = priority;
    d->level = fadeTime;
    if (duckAll >= 0) d->pairs.PushBack(uint64_t(Bits(level)) << 32 | uint32_t(duckAll));
}

// Room 1's loose crate's body mass, kg (the impact tuning below is set for it).
constexpr float kLooseCrateMass = 40.0f;

// Materials of the impact surfaces (the materials list's positions are the surface indices assets name).
constexpr uint32_t kWoodCrate = 10, kOfficeFloor = 11, kSoftShoes = 12;
constexpr int32_t kImpactSurfaceWood = 1, kImpactSurfaceFloor = 2;

// "Demo Impacts": the crate's impact on the floor (the only demo sound with energy above 6 kHz), its quiet scrape
// and roll loops and the soft-shoe step; the materials and their collision-sound records, and the impact tuning
// that gives the crate's 2-m fall a volume near 0.8. "Lights": the arc hum and the three crackle sounds.
void AddImpactSounds(ZWMap& map, ZWMapDataStore& store) {
    ZWSetName(map.m_soundGroups[kImpacts].name, sizeof map.m_soundGroups[kImpacts].name, "Demo Impacts");
    for (const char* name : {"crate_impact.wav", "crate_scrape.wav", "crate_roll.wav", "soft_step.wav"})
        Sound(store, kImpacts, kBankList, name, 0);
    ZWSetName(map.m_soundGroups[kLights].name, sizeof map.m_soundGroups[kLights].name, "Lights");
    for (const char* name : {"Electric_Arc_Foundation_Loop.wav", "Electrical_Arc_A.wav", "Electrical_Arc_B.wav",
                             "Electrical_Arc_C.wav"})
        Sound(store, kLights, kBankList, name, 0);
    ZWSoundTables& t = map.m_soundTables;
    const struct {
        uint32_t id;
        const char* name;
    } materials[3] = {{kWoodCrate, "Wood Crate"}, {kOfficeFloor, "Warehouse Office Floor"}, {kSoftShoes, "soft shoes"}};
    for (const auto& m : materials) {
        ZWCueName e = {};
        e.value = m.id;
        ZWSetName(e.name, sizeof e.name, m.name);
        t.cueIds.PushBack(e);
    }
    // {material A, material B, kind (0 impact, 1 scrape, 2 roll), sound, weight, minimum volume}
    const ZWSoundTableEntry6 records[4] = {{{kWoodCrate, kOfficeFloor, 0, uint32_t(kImpacts << 16 | 0), 1, Bits(0.0f)}},
                                           {{kWoodCrate, kOfficeFloor, 1, uint32_t(kImpacts << 16 | 1), 1, Bits(0.0f)}},
                                           {{kWoodCrate, kOfficeFloor, 2, uint32_t(kImpacts << 16 | 2), 1, Bits(0.0f)}},
                                           {{kSoftShoes, kOfficeFloor, 0, uint32_t(kImpacts << 16 | 3), 1, Bits(0.0f)}}};
    for (const ZWSoundTableEntry6& r : records) t.sixWordTable.PushBack(r);
    // Impact: energy scale, volume divisor, distance divisor, near and far scales, near and far floors. Room 1's
    // loose crate (40 kg) landing from 2 m at 6.26 m/s has energy 784: volume 784 / 980 = 0.8, heard from 300 to
    // 3000 units.
    const float impact[7] = {1.0f, 980.0f, 784.0f, 300.0f, 3000.0f, 100.0f, 1000.0f};
    std::memcpy(map.m_soundTuning1, impact, sizeof impact);
    // Scrape and roll: quiet, heard within a room.
    const float scrape[6] = {2.5f, 2.0f, 200.0f, 1500.0f, 100.0f, 800.0f};
    const float roll[6] = {0.3f, 0.05f, 200.0f, 1500.0f, 100.0f, 800.0f};
    std::memcpy(map.m_soundTuning2, scrape, sizeof scrape);
    std::memcpy(map.m_soundTuning3, roll, sizeof roll);
    // Foley: the minimum step speed and the loud and quiet step volumes. A step plays at 0.4 of its volume (0.32 of
    // it on a dry floor), so the steps are set loud enough to stay above the engine's least audible level.
    const float foley[3] = {0.35f, 1.0f, 0.8f};
    std::memcpy(map.m_soundTuning4, foley, sizeof foley);
}

void Add(ZWMap& map) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store) return;
    map.m_soundGroupCount = 8;
    ZWSetName(map.m_soundGroups[kEffects].name, sizeof map.m_soundGroups[kEffects].name, "Demo Effects");
    ZWSetName(map.m_soundGroups[kMusic].name, sizeof map.m_soundGroups[kMusic].name, "Demo Music");
    ZWSetName(map.m_soundGroups[kWater].name, sizeof map.m_soundGroups[kWater].name, "WaterSounds");
    // "Demo Machinery": the door's start, loop and stop (the door cycle plays them as a moving object) and the
    // steam of particle instance 6001.
    ZWSetName(map.m_soundGroups[kMachinery].name, sizeof map.m_soundGroups[kMachinery].name, "Demo Machinery");
    for (const char* name : {"door_start.wav", "door_loop.wav", "door_stop.wav", "steam_start.wav", "steam_loop.wav",
                             "steam_stop.wav"})
        Sound(*store, kMachinery, kBankList, name, 0);
    for (int i = 0; i < map.m_particleSystems.count[map.GetCurrentArea()]; ++i) {
        ZWParticleSystemInstance* p = map.m_particleSystems.At(map.GetCurrentArea(), i);
        if (!p || p->uid != 6001 || !p->soundBlock) continue;
        // Start, loop and stop, volume 1, near 300, far 2500.
        const uint32_t block[6] = {uint32_t(kMachinery << 16 | 3), uint32_t(kMachinery << 16 | 4),
                                   uint32_t(kMachinery << 16 | 5), Bits(1.0f), Bits(300.0f), Bits(2500.0f)};
        std::memcpy(p->soundBlock, block, sizeof block);
    }
    // The water-sound settings: near base and scale, far base and scale (words 3, 4, 5, 9), the references R0, R1
    // and R3 (6..8), the depth thresholds (10..12) and the level thresholds (13..15). The far base is 1, the most the
    // format keeps: still water (level 0, no spray turbulence yet) is heard within 250 units in the listener's own
    // sector and 1000 in the others.
    const float water[16] = {400.0f, 400.0f, 800.0f, 0.5f, 0.5f, 1.0f, 1.0f, 2.0f, 1.0f, 10.0f,
                             10.0f, 50.0f, 100.0f, 0.3f, 0.6f, 0.8f};
    std::memcpy(map.m_soundTuning5, water, sizeof water);
    for (const char* name : kWaterSoundNames) Sound(*store, kWater, kBankList, name, 0);
    Sound(*store, kEffects, kBankList, "hum_1500.wav", 0);
    Sound(*store, kEffects, kBankList, "glass_break.wav", 0);
    Sound(*store, kEffects, kBankList, "water_surge.wav", 0);
    Sound(*store, kEffects, kBankList, "Marra_Breath.wav", kKindDialogue, kMarra);
    Sound(*store, kEffects, kBankList, "demo_beep.wav", 0);
    Sound(*store, kEffects, kBankList, "explosion.wav", 0);
    Sound(*store, kEffects, kBankList, "guard_call.wav", kKindDialogue, kCaptain);
    Sound(*store, kEffects, kStreamList, "Speech.wav", kKindDialogue, kCaptain);
    Sound(*store, kEffects, kStreamList, "Captain_Greeting_3.5", kNoAudio | kKindDialogue, kCaptain);
    Sound(*store, kMusic, kStreamList, "DeckTheme.wav", kLoops | kMusicCapable);
    // "Act 1 Dialogue v.2": Marra's two one-time lines, found by name in the first list and streamed from the
    // second at the same place.
    ZWSetName(map.m_soundGroups[kDialogue].name, sizeof map.m_soundGroups[kDialogue].name, "Act 1 Dialogue v.2");
    for (const char* name : {"C7_021.wav", "C7_022.wav"}) {
        Sound(*store, kDialogue, kBankList, name, kNoAudio | kKindDialogue, kMarra);
        Sound(*store, kDialogue, kStreamList, name, kKindDialogue, kMarra);
    }

    AddImpactSounds(map, *store);

    Cue(map, "Window Break", kGlass, 1000.0f, 10000.0f, 0.0f, 0);
    // The windows' glass cracking and shattering, and the explosions' thump (a grenade-sized blast, and the others).
    Cue(map, "Window Crack", kGlass, 1000.0f, 4000.0f, 0.0f, 0);
    Cue(map, "Glass Pane Break", kGlass, 1000.0f, 4000.0f, 0.0f, 0);
    Cue(map, "Grenade Explosions", kBlast, 600.0f, 6000.0f, 0.0f, 0);
    Cue(map, "Explosion", kBlast, 600.0f, 6000.0f, 0.0f, 0);
    Cue(map, "CaptainGreeting", kGreeting, 200.0f, 3000.0f, 0.0f, 1);
    Cue(map, "CaptainHello", kHello, 200.0f, 3000.0f, 2.0f, 1);
    Cue(map, "Water_Powers_Surge", kSurge, 100.0f, 2000.0f, 0.0f, 0);
    Cue(map, "MarraBreath", kBreath, 100.0f, 1000.0f, 0.0f, 0);

    // Marra's speech set: her breath for the cue "MarraBreath", with a 2-second repeat delay.
    if (ZWCueList* set = map.m_soundTables.cueLists.PushBack()) {
        ZWSetName(set->name, sizeof set->name, "Marra");
        const uint32_t cue = uint32_t(map.m_soundTables.namedTables.Count() - 1);
        set->entries.PushBack(ZWSoundTableEntry8{{cue, uint32_t(kBreath), 1, Bits(1.0f), Bits(100.0f), Bits(1000.0f),
                                                  Bits(2.0f), 0}});
    }
    // The soldiers' speech set, "Guard" (the captain's template is the guard, so he speaks it too): their call, a
    // 2400 Hz tone no other demo sound uses, for each of the team's chatter cues and the fight lines.
    const int32_t firstChatter = map.m_soundTables.namedTables.Count();
    for (const char* name : kChatterCues) Cue(map, name, kCall, 200.0f, 3000.0f, 0.0f, 0);
    for (const char* name : kFightCues) Cue(map, name, kCall, 200.0f, 3000.0f, 0.0f, 0);
    if (ZWCueList* set = map.m_soundTables.cueLists.PushBack()) {
        ZWSetName(set->name, sizeof set->name, "Guard");
        // A soldier waits out 12 s before his next taunt: the ranged fight re-enters its no-spot state every couple
        // of seconds while it finds no spot, and each entry taunts.
        const int32_t taunt = firstChatter + int32_t(std::size(kChatterCues)) + int32_t(std::size(kFightCues)) - 1;
        for (int32_t cue = firstChatter; cue < map.m_soundTables.namedTables.Count(); ++cue)
            set->entries.PushBack(ZWSoundTableEntry8{{uint32_t(cue), uint32_t(kCall), 1, Bits(1.0f), Bits(200.0f),
                                                      Bits(3000.0f), Bits(cue == taunt ? 12.0f : 0.0f), 0}});
    }
    // The water powers' cues, heard as the surge: the loops (activate, tower) and the one-shots of the charge cycle.
    for (const char* name : {"Water_Powers_Activate", "Water_Powers_Deactivate", "Water_Powers_Charging",
                             "Water_Powers_Overload", "Water_Powers_SmallShot", "Water_Powers_BigShot",
                             "Water_Powers_Crush", "Water_Powers_Tower"})
        Cue(map, name, kSurge, 100.0f, 2000.0f, 0.0f, 0);

    // "DeckTheme": bounds 0 to 1, no segments, fade mode 1, a 2-second fade, volume 0.8.
    if (ZWMusicRecord* theme = map.m_soundTables.music.At(0))
        if (ZWSoundTableEntry7* r = theme->levels.At(0))
            *r = ZWSoundTableEntry7{{Bits(0.0f), Bits(1.0f), uint32_t(kTheme), 0, 1, Bits(2.0f), Bits(0.8f)}};
    map.m_areaMusic[0] = 0;

    const int all = map.m_soundTables.ducking.Count();
    Ducking(map, "All", 0, 1.0f, -1, 0.0f);
    Ducking(map, "Water", 1, 0.5f, all, 0.4f);

    // The acoustic values of the walls and of the sliding door (asset words 69..72: low-shelf gain, high-shelf
    // gain, low-shelf corner, high-shelf corner), heard through them.
    auto acoustics = [&](int group, size_t asset, float lowGain, float highGain, float lowCorner, float highCorner) {
        if (asset >= store->assetExtras[group].size()) return;
        uint32_t* w = store->assetExtras[group][asset].words;
        w[4] = Bits(lowGain), w[5] = Bits(highGain), w[6] = Bits(lowCorner), w[7] = Bits(highCorner);
    };
    acoustics(kRoomGroup, 0, -18.0f, -36.0f, 300.0f, 1500.0f);
    acoustics(0, 2, -10.0f, -24.0f, 400.0f, 2500.0f);

    ZWName32 marra = {};
    ZWSetName(marra.name, sizeof marra.name, "Marra");
    map.m_speakerNames.PushBack(marra);

    // Emitter 8010 in room 2, 100 above its floor near its -y wall (to the right of the view that follows the
    // figure): inner radius 200, outer 1500, "always" (bit 0), since an emitter without it stops outside the
    // listener's region and play is seen from room 1; dry (bit 4): no environment reverb is set up yet, and the
    // engine's idle reverb would add the sound once more, unplaced.
    ZWSoundRecord* e = Append(map, map.m_sounds);
    if (!e) return;
    e->uid = 8010;
    e->position = {600.0f, 40.0f, -100.0f, 0.0f};
    e->fileValues[0] = Bits(200.0f);
    e->fileValues[1] = Bits(1500.0f);
    e->fileValues[2] = uint32_t(kHum);
    e->fileValues[3] = 0x1u | 0x10u;
    e->level = 1.0f;
    UidTableAdd(kUidSound, e->uid, LastIndex(map, map.m_sounds));
}

}  // namespace demo_sound

// A map material of two decal kinds: its first texture (asset group << 16 | texture entry) and its fade rate.
void AddMaterial(ZWMap& map, uint32_t id, const char* name, int32_t texture = 0, float fade = 0.1f) {
    ZWMapMaterial m = {};
    m.id = id;
    ZWSetName(m.name, sizeof m.name, name);
    m.textures[0] = texture;
    m.textures[1] = m.textures[2] = -1;
    m.level = 2;
    for (int k = 0; k < 2; ++k) {
        m.halfExtents[k][0] = m.halfExtents[k][1] = 25.0f, m.halfExtents[k][2] = 5.0f;
        m.rangeB[k] = m.rangeD[k] = Bits(1.0f);
    }
    m.fades[0] = Bits(fade);
    map.m_decalTemplates.PushBack(m);
}

// A lasting decal of the floor material on room 1's floor (the rectangle's second surface), 100 units square about
// (300, 100), in the floor model's space: the region build lays it on the floor's instance.
constexpr uint32_t kDemoFloorDecalMaterial = 2;
void AddFloorDecal(ZWMap& map) {
    ZWDirtInfo* d = Append(map, map.m_dirtInfo);
    if (!d) return;
    d->targetKind = 2, d->targetUid = 1, d->side = 0;
    d->words[0] = kDemoFloorDecalMaterial, d->words[1] = 0;
    const float centre[4] = {300, 100, 0, 1}, normal[4] = {0, 0, -1, 0}, up[4] = {1, 0, 0, 0}, scale = 2.0f;
    std::memcpy(&d->fileWords[0], centre, sizeof centre);
    std::memcpy(&d->fileWords[4], normal, sizeof normal);
    std::memcpy(&d->fileWords[8], up, sizeof up);
    std::memcpy(&d->fileWords[12], &scale, sizeof scale);
}

// A list set with an entry in each of its four lists.
void AddListSet(ZWMap& map, uint32_t uid, const char* name) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    ZWListSet* s = sets.PushBack();
    if (!s) return;
    s->uid = uid;
    ZWSetName(s->name, sizeof s->name, name);
    ZWListSetEntry e = {};
    for (int k = 0; k < 13; ++k) e.words[k] = (k == 8 || k == 12) ? 0 : uint32_t(k + 1);
    s->entries[0].PushBack(e);
    s->entries[1].PushBack(e);
    s->values[0].PushBack(uid);
    s->values[1].PushBack(uid + 1);
    UidTableAdd(kUidStateBlock, uid, sets.Count() - 1);
}

// The player's start: the area's "Initial" actor list names the NPC definition of the player, and its one spawn
// point (an entry of the second list, words 1 to 3 the point) is where the player stands.
void AddPlayerStart(ZWMap& map, uint32_t uid, uint32_t npcUid, const Vec4& point) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    ZWListSet* s = sets.PushBack();
    if (!s) return;
    s->uid = uid;
    ZWSetName(s->name, sizeof s->name, "Initial");
    ZWListSetEntry e = {};
    e.words[1] = Bits(point.x);
    e.words[2] = Bits(point.y);
    e.words[3] = Bits(point.z);
    s->entries[1].PushBack(e);
    s->values[0].PushBack(npcUid);
    UidTableAdd(kUidStateBlock, uid, sets.Count() - 1);
}

// A further start of the area's "Initial" list: the NPC definition and its spawn point (words 1 to 3 the point,
// 9 to 11 the facing).
void AddNpcStart(ZWMap& map, uint32_t npcUid, const Vec4& point, const Vec4& facing) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    for (int i = 0; i < sets.Count(); ++i) {
        ZWListSet* s = sets.At(i);
        if (std::strncmp(s->name, "Initial", sizeof s->name) != 0) continue;
        ZWListSetEntry e = {};
        e.words[1] = Bits(point.x);
        e.words[2] = Bits(point.y);
        e.words[3] = Bits(point.z);
        e.words[kStartFacingWord] = Bits(facing.x);
        e.words[kStartFacingWord + 1] = Bits(facing.y);
        e.words[kStartFacingWord + 2] = Bits(facing.z);
        s->entries[1].PushBack(e);
        s->values[0].PushBack(npcUid);
        return;
    }
}

// The construction robot (NPC definition 9105) stands in room 3's north-east corner facing east, its arm resting
// south across the room (90 degrees clockwise of its facing): her ways through room 3 lie in its strike range and
// bearing window, out of its body's reach. Not in the climbing hall: a living robot counts in the door rule's actor
// test, and there, in the region of room 1, the hall and the gallery, it would keep the store's keyed door shut.
constexpr float kRobotDiagonal = 0.70710678f;
void AddConstructionRobot(ZWMap& map) {
    AddNpcStart(map, 9105, {1150, 360, 0, 0}, {1, 0, 0, 0});
}

// The deck guards' round: four AI markers (trigger flag 0x20, a box 100 across from the floor up 100), the points of
// interest their patrol walks while no one is alerted, two by each soldier's post in room 2 and two in room 3's west
// end, clear of the steam vent's plume (x 866 up) and of the mover's crate; last of area 0's triggers.
void AddDeckGuardsRound(ZWMap& map) {
    constexpr uint32_t kAiMarkerFlag = 0x20;
    const float points[4][2] = {{700, 340}, {840, 350}, {840, 50}, {740, 60}};
    for (int k = 0; k < 4; ++k)
        AddTrigger(map, kDemoPatrolMarkerUids[k], "PatrolMarker", {points[k][0] - 50, points[k][1] - 50, -100, 0},
                   {points[k][0] + 50, points[k][1] + 50, 0, 0}, kAiMarkerFlag);
}

// The fixture's robot: the act's one moved to room 1's corner by the first crate, its arm resting into the room, so
// the player's start and her way to room 2's door lie in its reach and bearing window.
void MoveRobotToRoom1Corner(ZWMap& map) {
    for (ZWListSet& s : map.m_stateBlocks[map.GetCurrentArea()]) {
        if (std::strncmp(s.name, "Initial", sizeof s.name) != 0) continue;
        for (int j = 0; j < s.values[0].Count() && j < s.entries[1].Count(); ++j) {
            if (*s.values[0].At(j) != 9105) continue;
            uint32_t* w = s.entries[1].At(j)->words;
            w[1] = w[2] = Bits(40.0f);
            w[kStartFacingWord] = Bits(-kRobotDiagonal);
            w[kStartFacingWord + 1] = Bits(kRobotDiagonal);
        }
    }
}

// A sequence of one camera track: an "Activate" key and a "Set FOV" key.
void AddSequence(ZWMap& map, uint32_t uid, const char* name) {
    KLTCompactArray& list = map.m_sequences[map.GetCurrentArea()];
    ZWSequence* s = static_cast<ZWSequence*>(list.AddZeroed(1, sizeof(ZWSequence)));
    if (!s) return;
    s->uid = uid;
    s->state.waitCondition = -1;
    ZWSetName(s->name, sizeof s->name, name);
    ZWSequenceTrack* t = s->tracks.PushBack();
    if (!t) return;
    t->type = 1;
    t->flags = 1;
    t->target = -1;
    const uint8_t kinds[2] = {0, 7};
    for (int k = 0; k < 2; ++k) {
        ZWSequenceKey* key = t->keys.PushBack();
        if (!key) return;
        key->kind = kinds[k];
        key->start = float(k);
        key->end = float(k) + 0.5f;
        uint8_t payload[32] = {1, 0, 0, 0, 15};
        key->SetData(int(t->type), payload, sizeof payload);
    }
    UidTableAdd(kUidSequence, uid, list.Count() - 1);
}

// A key of a demo sequence: its track, kind, start and end, and its payload's words at their byte offsets.
struct DemoSequenceKey {
    int track;
    uint8_t kind;
    float start, end;
    std::vector<std::pair<int, uint32_t>> words;
};

// A sequence of the current area with its tracks (a type and a target uid each) and keys; null when it could not
// be made whole.
// A new sequence of the current area, its uid and name set and no wait; null when the list is full.
ZWSequence* NewAreaSequence(ZWMap& map, uint32_t uid, const char* name) {
    KLTCompactArray& list = map.m_sequences[map.GetCurrentArea()];
    ZWSequence* s = static_cast<ZWSequence*>(list.AddZeroed(1, sizeof(ZWSequence)));
    if (!s) return nullptr;
    s->uid = uid;
    s->state.waitCondition = -1;
    ZWSetName(s->name, sizeof s->name, name);
    return s;
}

ZWSequence* AddDemoSequence(ZWMap& map, uint32_t uid, const char* name, const uint32_t* types, const uint32_t* targets,
                            int trackCount, const DemoSequenceKey* keys, int keyCount) {
    ZWSequence* s = NewAreaSequence(map, uid, name);
    if (!s) return nullptr;
    for (int t = 0; t < trackCount; ++t) {
        ZWSequenceTrack* track = s->tracks.PushBack();
        if (!track) return nullptr;
        track->type = types[t];
        track->targetUid = targets[t];
        track->target = -1;
    }
    for (int i = 0; i < keyCount; ++i) {
        const DemoSequenceKey& k = keys[i];
        ZWSequenceKey* key = s->tracks.At(k.track)->keys.PushBack();
        if (!key) return nullptr;
        key->kind = k.kind;
        key->start = k.start;
        key->end = k.end;
        uint8_t payload[128] = {};
        for (const auto& [at, w] : k.words) StoreLE32(payload + at, w);
        key->SetData(int(types[k.track]), payload, sizeof payload);
    }
    UidTableAdd(kUidSequence, uid, map.m_sequences[map.GetCurrentArea()].Count() - 1);
    return s;
}

// The opening pan "IntroPan" (uid 8009), started by the level script 4 s into play: a Camera track on
// "SequenceCam1" (camera entry 0) activated on camera record 8003, its eye along "IntroPath" across room 3
// over 4 s, looking at the lamp, the field of view from 45 to 35 degrees, back to the chase camera at 4 s;
// lamp 3002 flickering for 2 s, then its authored colour again; the demo tone under the name "IntroTone"; a
// fade in at 0 and a room shake at 3 s. The camera track's first keys keep the map data's first layout
// ("Activate", then "Set FOV").
void AddIntroPan(ZWMap& map, uint32_t pathUid) {
    const uint32_t tone = 1u << 16 | 0u;  // "Demo Effects", its first bank sound
    const DemoSequenceKey keys[] = {
        {0, 0, 0.0f, 0.0f, {}},                                                         // "Activate"
        {0, 7, 0.0f, 4.0f, {{0, Bits(35.0f)}, {4, 15}}},                                // "Set FOV" to 35
        {0, 2, 0.0f, 4.0f, {{0, pathUid}, {8, Bits(4.0f)}, {12, Bits(0.0f)}, {16, Bits(1.0f)}}},  // "Start Pos Spline"
        {0, 6, 0.0f, 0.0f, {{0, Bits(1000.0f)}, {4, Bits(170.0f)}, {8, Bits(-200.0f)}}},  // "Set Focus": the lamp
        {0, 1, 4.0f, 4.0f, {}},                                                         // "Deactivate"
        {1, 20, 0.0f, 2.0f, {{0, Bits(0.15f)}, {4, Bits(0.15f)}, {8, Bits(0.25f)}, {12, Bits(0.3f)},
                             {16, Bits(0.12f)}, {20, Bits(0.0f)}, {24, Bits(0.6f)}, {28, 3}}},  // "Flicker"
        {1, 1, 2.0f, 2.5f, {{28, Bits(1.6f)}}},                                          // "Reset RGB/Int"
        {2, 0, 0.0f, 3.0f, {{0, tone}, {4, Bits(0.8f)}}},                               // "Play Sound"
        {3, 9, 0.0f, 1.0f, {}},                                                         // "Fade In"
        {3, 2, 3.0f, 3.0f, {{8, Bits(-2.0f)}}},                                          // "Shake room"
    };
    const uint32_t types[4] = {1, 11, 7, 10};
    const uint32_t targets[4] = {8003, 3002, 0, 0};
    ZWSequence* s = AddDemoSequence(map, 8009, "IntroPan", types, targets, 4, keys, int(std::size(keys)));
    if (!s) return;
    static const char kName[] = "IntroTone";
    ZWSequenceKey* play = s->tracks.At(2)->keys.At(0);
    if (play && play->data) std::memcpy(play->data + 32, kName, sizeof kName);
}

// The figure's walk: a sequence of a Content track on the figure (content 2004) that follows the
// patrol route (spline 5001, facing along it, once every 20 s) while it plays its walk, and a Game
// track whose endless "Loop" key takes the sequence back to its start every 20 s.
void AddFigureWalk(ZWMap& map) {
    constexpr float kPeriod = 20.0f;
    KLTCompactArray& list = map.m_sequences[map.GetCurrentArea()];
    ZWSequence* s = static_cast<ZWSequence*>(list.AddZeroed(1, sizeof(ZWSequence)));
    if (!s) return;
    s->uid = 8010;
    s->valueA = 1;
    s->state.waitCondition = -1;
    ZWSetName(s->name, sizeof s->name, "FigureWalk");
    struct Key {
        int track;
        uint8_t kind;
        uint32_t words[4];
    };
    const Key keys[] = {
        {0, 0, {0, 0, 0, 0}},                    // "Play Animation": animation 0 (the walk), speed 1
        {0, 3, {5001, Bits(kPeriod), 1, 0}},      // "Follow Spline": PatrolRoute, its period, oriented
        {1, 12, {0, 0, 0, 0}},                   // "Loop": endless
    };
    const uint32_t types[2] = {3, 10};
    for (int t = 0; t < 2; ++t) {
        ZWSequenceTrack* track = s->tracks.PushBack();
        if (!track) return;
        track->type = types[t];
        track->targetUid = t == 0 ? 2004 : 0;
        track->target = -1;
        for (const Key& k : keys) {
            if (k.track != t) continue;
            ZWSequenceKey* key = track->keys.PushBack();
            if (!key) return;
            key->kind = k.kind;
            key->start = 0.0f;
            key->end = kPeriod;
            uint8_t payload[16];
            for (int w = 0; w < 4; ++w) StoreLE32(payload + 4 * w, k.words[w]);
            key->SetData(int(track->type), payload, sizeof payload);
        }
    }
    UidTableAdd(kUidSequence, s->uid, list.Count() - 1);
}

// The guard's greeting: a Character track on the guard (NPC definition 9101) that plays its cut-scene clip
// "_GuardWave" and turns it towards the door into room 1 over a second. The game starts it when the figure
// enters room 2.
void AddGuardGreets(ZWMap& map) {
    // Towards the door at (400, 200) from the guard's place (700, 320).
    const float dx = -300.0f, dy = -120.0f, l = std::sqrt(dx * dx + dy * dy);
    const ZWCharacterKeySpec keys[] = {
        {18, 0.0f, 3.0f, {HashFileName("_GuardWave"), 0, 0xFFFFFFFFu}},  // "Play Cutscene Animation"
        {2, 0.0f, 1.0f, {Bits(dx / l), Bits(dy / l), 0}},                // "Set Orientation"
    };
    if (ZWSequence* s = ZWAddCharacterSequence(map, 8011, "GuardGreets", 9101, keys, 2)) s->valueA = 2;  // room 2
}

// The main menu's sequences, of the act the menu shows behind it. The title-screen sequence "EP1-MainMenu_PC"
// (uid 8014), started with the menu: room 1's warm lamp (3001) dims to 0.9 over 3 s and comes back to its 1.5
// over the next 3, over and over (a Game track's endless "Loop"). The second, "EP1-MainMenuUp_PC" (8015), brings
// the lamp back to 1.5 over a second; the menu's reset rewinds it.
void AddMenuSequences(ZWMap& map) {
    constexpr float kPeriod = 6.0f;
    const uint32_t types[2] = {11, 10}, targets[2] = {3001, 0};
    const DemoSequenceKey title[] = {
        {0, 8, 0.0f, 3.0f, {{0, Bits(0.9f)}}},      // "Set Intensity"
        {0, 8, 3.0f, kPeriod, {{0, Bits(1.5f)}}},   // "Set Intensity": the lamp's own
        {1, 12, 0.0f, kPeriod, {}},                  // "Loop": endless
    };
    const DemoSequenceKey up[] = {{0, 8, 0.0f, 1.0f, {{0, Bits(1.5f)}}}};
    AddDemoSequence(map, 8014, "EP1-MainMenu_PC", types, targets, 2, title, int(std::size(title)));
    AddDemoSequence(map, 8015, "EP1-MainMenuUp_PC", types, targets, 2, up, int(std::size(up)));
}

// Appends an element to the current area's graph: standing in rectangle 3, its block of `size` zeroed bytes as the
// map data holds it, at most one link. The block, null when none could be had.
uint8_t* AddGraphElement(ZWMap& map, const char* text, uint32_t uid, int kind, uint32_t flags, uint32_t size,
                         uint32_t next, uint32_t linkKind) {
    GSGraph* g = GSMapAreaGraph(map, map.GetCurrentArea());
    if (!g) return nullptr;
    GSElement& e = g->elements[size_t(GSAddElement(*g, uid))];
    e.flags = flags & kGSStoredFlags;
    e.rectUid = 3;
    GSSetElementKind(*g, e, kind);
    GSSetElementBlock(*g, e, nullptr, size);
    e.storedSize = size;
    GSSetElementText(*g, e, text, uint32_t(std::strlen(text)));
    if (next) GSAddLink(e, next, linkKind << 24);
    return e.params;
}

// Room 3's lamps flicker through one function graph, "LampFlicker": a Timer leading to a Light Control
// "Flicker" whose light is the graph's exposed parameter. Two Graph Function elements call it, for lamp
// 3002 and for the small lamp 3004 in the far corner, so the expansion makes two copies; behind the
// first a Debug element says once that the lamp flickers. A Particle Watch on the steam vent 6001 starts
// the vent's hiss (Sound Control "Play 3D" at sound record 8001) while the vent is enabled.
void AddLampFlickerGraph(ZWMap& map) {
    constexpr uint32_t kFunction = 0x10, kSingleShot = 0x100, kExposeFirst = 0x10000;
    auto text = [](uint8_t* block, size_t at, const char* t) {
        if (block) std::memcpy(block + at, t, std::strlen(t));
    };
    auto element = [&](uint32_t uid, int kind, uint32_t flags, uint32_t size, uint32_t next,
                       uint32_t linkKind = 0) -> uint8_t* {
        return AddGraphElement(map, "LampFlicker", uid, kind, flags, size, next, linkKind);
    };
    text(element(2050, 5, kFunction, 36, 2051), 0, "0.5");
    // Light, Flicker; a dimmer cold colour, balance 0.6 (the dim phase the shorter), no randomness, 0.4 s.
    uint8_t* flicker = element(2051, 85, kFunction | kExposeFirst, 152, 0);
    if (!flicker) return;
    const float dim[4] = {0.3f, 0.35f, 0.55f, 0.0f};
    std::memcpy(flicker + 8, dim, sizeof dim);
    text(flicker, 24, "0.6");
    text(flicker, 56, "0");
    text(flicker, 88, "0.4");
    for (const uint32_t lamp : {3002u, 3004u}) {
        uint8_t* call = element(lamp == 3002u ? 2052 : 2053, 10, 0, 2500, lamp == 3002u ? 2054 : 0);
        if (!call) return;
        StoreLE32(call, 2050);
        StoreLE32(call + 8, lamp);
    }
    text(element(2054, 128, kSingleShot, 128, 0), 0, "LampFlicker: lamp 3002 flickers");
    // Particle Watch: instance 6001, "Enabled"; its true activates the sound.
    uint8_t* vent = element(2055, 15, 0, 8, 2056, 4);
    if (!vent) return;
    StoreLE32(vent, 6001);
    StoreLE32(vent + 4, 1);
    // "Play 3D" of the vent's hiss ("steam_start.wav" of the machinery group) at sound record 8001's place, heard
    // from 300 to 2500 units as the vent's own sound block is, under the name "VentSteam". It runs once: a reusable
    // element would be activated again by the watch's true of every frame and start a hiss each frame.
    uint8_t* sound = element(2056, 74, kSingleShot, 196, 0);
    if (!sound) return;
    StoreLE32(sound, 9);
    StoreLE32(sound + 4, uint32_t(demo_sound::kMachinery << 16 | 3));
    const float at[4] = {1000, 100, -150, 0};
    std::memcpy(sound + 8, at, sizeof at);
    const float falloff[2] = {300.0f, 2500.0f};
    std::memcpy(sound + 24, falloff, sizeof falloff);
    text(sound, 32, "VentSteam");
}

// "DemoActions", a graph of the actions: Start -> Timer 1 s (the scripts have loaded) -> Player Security Level
// from the level script's "fSecurityLevel" -> Misc Watch "Marra Security Level" >= 3 -> Sound Control "Play 2D"
// of "DemoBeep" under that name -> Sound Watch "Is Sound Finished" -> Adjust Value "v:&demoRuns" + 1 -> Debug.
void AddDemoActionsGraph(ZWMap& map) {
    constexpr uint32_t kSingleShot = 0x100;
    uint8_t scratch[168] = {};
    // A block that could not be had is written to scratch and dropped.
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoActions", uid, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    auto text = [](uint8_t* block, size_t at, const char* t) { std::memcpy(block + at, t, std::strlen(t)); };
    element(2150, 129, 4, 2151);
    text(element(2151, 5, 36, 2152), 0, "1");
    text(element(2152, 78, 32, 2153), 0, "g:x:DemoObjects:f:fSecurityLevel");
    uint8_t* misc = element(2153, 19, 40, 2154);
    StoreLE32(misc, 3);      // Marra Security Level
    StoreLE32(misc + 4, 3);  // >=
    text(misc, 8, "3");
    uint8_t* play = element(2154, 74, 168, 2155);
    StoreLE32(play, 8);  // Play 2D
    StoreLE32(play + 4, uint32_t(demo_sound::kBeep));
    text(play, 8, "1");
    text(play, 40, "DemoBeep");
    uint8_t* watch = element(2155, 20, 132, 2156);
    StoreLE32(watch, 0);  // Is Sound Finished
    text(watch, 4, "DemoBeep");
    uint8_t* adjust = element(2156, 69, 68, 2157);
    text(adjust, 0, "v:&demoRuns");
    text(adjust, 32, "1");
    StoreLE32(adjust + 64, 1);  // +
    text(element(2157, 128, 128, 0), 0, "DemoActions: security level 3 from the script, DemoBeep finished");
}

// A Proximity Watch "Char-Point" block (60 bytes): Marra (9102) within REACH (its text) of the point AT.
void WriteMarraProximityWatch(uint8_t* block, const float (&at)[4], const char* reach) {
    StoreLE32(block, 0);         // Char-Point
    StoreLE32(block + 4, 9102);  // Marra
    std::memcpy(block + 8, at, sizeof at);
    StoreLE32(block + 24, 2);  // <=
    std::memcpy(block + 28, reach, std::strlen(reach));
}

// "DemoCollectable", the walk's collectable: Start -> Proximity Watch "Char-Point": Marra within 120 units of the
// door's approach (the middle of trigger 4001) ->
// Misc Controls "Trigger Collectable" of the deck log 7001 with the prompt "Show Prompt" (its HUD notification) ->
// Debug. The act's collectables document ("Act1Collectables.xml", written beside the act by the map tool) holds it.
void AddDemoCollectableGraph(ZWMap& map) {
    constexpr uint32_t kSingleShot = 0x100;
    uint8_t scratch[128] = {};
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoCollectable", uid, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    element(2160, 129, 4, 2161);
    const float approach[4] = {400, 200, 0, 0};
    WriteMarraProximityWatch(element(2161, 11, 60, 2162), approach, "120");
    uint8_t* collect = element(2162, 80, 40, 2163);
    StoreLE32(collect, 11);  // Trigger Collectable
    std::memcpy(collect + 4, "7001", 4);
    StoreLE32(collect + 36, 1);  // Show Prompt
    const char* text = "DemoCollectable: the deck log is collected";
    std::memcpy(element(2163, 128, 128, 0), text, std::strlen(text));
}

// "DemoObjective", the act's objective: Start -> Timer 1 s (the HUD movie's functions are defined) -> Objective
// Control "Activate" of "reach_room3" -> Objective Control "Waypoint On" (the marker and the HUD map's route point at
// it) -> Proximity Watch "Char-Point": Marra within 250 units of room 3's middle, half-way up (its doorway's edge, or
// the surface of its flood) -> Objective Control "Complete" ->
// Debug. The act's objectives document
// ("Act1Objectives.xml", written beside the act by the map tool) holds it.
void AddDemoObjectiveGraph(ZWMap& map) {
    constexpr uint32_t kSingleShot = 0x100;
    uint8_t scratch[132] = {};
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoObjective", uid, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    auto control = [&](uint32_t uid, uint32_t next, uint32_t operation) {
        uint8_t* block = element(uid, 72, 132, next);
        std::memcpy(block, "reach_room3", 11);
        StoreLE32(block + 128, operation);
    };
    element(2170, 129, 4, 2176);
    std::memcpy(element(2176, 5, 36, 2171), "1", 1);
    control(2171, 2172, 0);  // Activate
    control(2172, 2173, 3);  // Waypoint On
    const float middle[4] = {1000, 200, -150, 0};
    WriteMarraProximityWatch(element(2173, 11, 60, 2174), middle, "250");
    control(2174, 2175, 2);  // Complete
    const char* text = "DemoObjective: the third room is reached";
    std::memcpy(element(2175, 128, 128, 0), text, std::strlen(text));
}

// "DemoGuardSight", the guard's brain read by a graph: Start -> Char. Watch "Seen Marra" of the guard (9101): his
// known targets hold her, or her events of sight are in his memory -> Debug.
void AddDemoGuardSightGraph(ZWMap& map) {
    constexpr uint32_t kSingleShot = 0x100;
    uint8_t scratch[128] = {};
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoGuardSight", uid, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    element(2180, 129, 4, 2181);
    uint8_t* watch = element(2181, 0, 44, 2182);
    StoreLE32(watch, 9101);  // the guard
    StoreLE32(watch + 4, 8);  // Seen Marra
    const char* text = "DemoGuardSight: the guard has seen Marra";
    std::memcpy(element(2182, 128, 128, 0), text, std::strlen(text));
}

// A map-wide level script (no rectangle) that runs every frame: it counts frames and game time
// and reports them in the script messages once a second; on load it reports the data version,
// difficulty, player health and unlocked achievements through the game functions, and the menus' key
// names, the combo event and the challenge room, shows the button bar's first two buttons (hidden again when the
// intro pan starts, four seconds in, so that it does not stay over the view), starts the figure's walk, makes
// the player's water powers available and starts an arc emitter 20 above room 2's floor, under its water (bolt
// kind 1 at a quarter of its reach: 250 units); at every report a score ripple spreads from the screen centre.
const char* const kHeartbeatScript =
    "ScriptVersion = \"1.51\"\n"
    "if bOnLoad then\n"
    "  Debug.SetMessageLevel(2)\n"
    "  nFrames = 0\n"
    "  fSeconds = 0\n"
    "  Debug.Message(\"Demo heartbeat: loaded, scripts version \" .. SCRIPT_VERSION)\n"
    "  Debug.Message(\"Demo heartbeat: data \" .. script_DataVersion() .. \", difficulty \" ..\n"
    "    script_GetDifficultyLevel() .. \", health \" .. script_GetHealth() .. \", achievements \" ..\n"
    "    script_NumAchievementsUnlocked())\n"
    "  Debug.Message(\"Demo heartbeat: menus \" .. script_GetKeyName(31) .. \", \" .. script_GetKeyName(22) ..\n"
    "    \", combo event \" .. script_GetComboScoreEvent() .. \", challenge \" .. script_IsChallengeRoom())\n"
    "  script_SetButtons(3)\n"
    "  script_ShowButtonBar(true)\n"
    "  Game.SequenceStart(\"FigureWalk\", 1.0)\n"
    "  if Game.SetWaterPowers then Game.SetWaterPowers(true) end\n"
    "  if Game.StartArcEmitter then\n"
    "    Debug.Message(\"Demo heartbeat: arc emitter \" .. Game.StartArcEmitter(650, 300, -20, 1, 0.25) ..\n"
    "      \" under room 2's water\")\n"
    "  end\n"
    "  bIntroStarted = false\n"
    "else\n"
    "  nFrames = nFrames + 1\n"
    "  fSeconds = fSeconds + fTimeDelta\n"
    "  if not bIntroStarted and fSeconds >= 4 then\n"
    "    bIntroStarted = true\n"
    "    script_ShowButtonBar(false)\n"
    "    Game.SequenceStart(\"IntroPan\", 1.0)\n"
    "  end\n"
    "  if nFrames % 30 == 0 then\n"
    "    Debug.Message(\"Demo heartbeat: \" .. nFrames .. \" frames, \" .. fSeconds .. \" s\")\n"
    "    script_ScoreRipple(0.5, 0.5, 0)\n"
    "  end\n"
    "end\n";

// A map-wide level script that steers itself through its own script object: on load it names
// itself and asks for a callback half a second past the first second of its own clock, and from
// then on every second. It plays the effects bank's breath as an interface sound (a noise burst, clear
// of the music's and the emitter's bands), tells when it has ended (its volume reads -1), sets the
// music volume to half and plays the speech stream. The game hands it the act's placed objects
// ("TakeObjects": the far lamp, the trigger by the door, the patrol route, the light-fade curve and the
// door); from then on the lamp follows the curve at every callback, the door's trigger becomes a checkpoint the
// first time the player stands in it, and the script drives the door, every 4 s
// of its own clock from its load (the door timer's rhythm, in game time, so a replay does not hang on the frame
// rate).
const char* const kDemoObjectsScript =
    "ScriptVersion = \"1.51\"\n"
    "function Tick()\n"
    "  nTicks = nTicks + 1\n"
    "  if nTicks == 1 then Debug.Message(\"Demo objects: first callback at \" .. Script:GetTime() .. \" s\") end\n"
    "  if oSound and oSound:GetVolume() == -1 then\n"
    "    oSound = nil\n"
    "    Debug.Message(\"Demo objects: sound ended\")\n"
    "  end\n"
    "  if oLight and oCurve then\n"
    "    local f = oCurve:GetTFromTime(Script:GetTime(), 8)\n"
    "    if f then\n"
    "      oLight:SetIntensity(fLamp * (1 - f))\n"
    "      oLight:Update()\n"
    "      if not bFadeShown then\n"
    "        bFadeShown = true\n"
    "        Debug.Message(\"Demo objects: light \" .. tostring(oLight) .. \" faded by \" .. tostring(oCurve) ..\n"
    "                      \" to \" .. tostring(oLight:GetIntensity()))\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  Script:SetCallback(\"Tick\", 1, true)\n"
    "end\n"
    "function TakeObjects(light, trigger, route, curve, door)\n"
    "  oLight, oCurve, oDoor, oTrigger = light, curve, door, trigger\n"
    "  fLamp = light:GetIntensity() or 1\n"
    "  Debug.Message(\"Demo objects: light \" .. tostring(light) .. \" is \" .. tostring(light:GetType()) ..\n"
    "                \", intensity \" .. tostring(fLamp))\n"
    "  Debug.Message(\"Demo objects: trigger \" .. tostring(trigger) .. \", player inside \" ..\n"
    "                tostring(trigger:IsMarraInside()))\n"
    "  local p = route:GetPoint(0.5)\n"
    "  if p then\n"
    "    Debug.Message(\"Demo objects: route \" .. tostring(route) .. \" middle at \" .. p[1] + 0 .. \", \" .. p[2] + 0 ..\n"
    "                  \", \" .. p[3] + 0)\n"
    "  end\n"
    "  Debug.Message(\"Demo objects: door \" .. tostring(door) .. \" taken at target \" .. tostring(door:GetTarget(1)))\n"
    "end\n"
    "if bOnLoad then\n"
    "  Debug.SetMessageLevel(2)\n"
    "  nTicks = 0\n"
    "  fNextDoor = 4\n"
    "  fDoorTarget = 0\n"
    "  fSecurityLevel = 3\n"
    "  Debug.Message(\"Demo objects: script \" .. Script:GetName() .. \" of region \" .. Script:GetRegion() ..\n"
    "                \", callback: \" .. tostring(Script:SetCallback(\"Tick\", 1.5, true)) ..\n"
    "                \", main music: \" .. tostring(MainMusic))\n"
    "  oSound = SoundObject.Play2D(2, 4, false)\n"
    "  if oSound then Debug.Message(\"Demo objects: sound \" .. tostring(oSound) .. \" playing\") end\n"
    "  MainMusic:SetVolume(0.5)\n"
    "  Debug.Message(\"Demo objects: music volume \" .. tostring(MainMusic:GetVolume()))\n"
    "  oVoice = StreamObject.PlayVoice2D(\"Speech\", false)\n"
    "  Debug.Message(\"Demo objects: voice stream Speech \" .. (oVoice and \"playing\" or \"not started\"))\n"
    "else\n"
    "  if oTrigger and not bCheckpointSet and oTrigger:IsMarraInside() then\n"
    "    bCheckpointSet = true\n"
    "    oTrigger:SetAsCheckpoint(true)\n"
    "    Debug.Message(\"Demo objects: checkpoint at \" .. tostring(oTrigger))\n"
    "  end\n"
    "  if oDoor and Script:GetTime() >= fNextDoor then\n"
    "    fNextDoor = fNextDoor + 4\n"
    "    fDoorTarget = 1 - fDoorTarget\n"
    "    oDoor:SetTarget(1, fDoorTarget)\n"
    "    Debug.Message(\"Demo objects: door \" .. tostring(oDoor) .. (fDoorTarget > 0 and \" opening\" or \" closing\"))\n"
    "  end\n"
    "end\n";

// A map-wide level script over the game-wide services: once a second the game clock and whether the
// opening pan plays (the heartbeat starts it); on load the player ("Marra", an actor global) and the
// main camera's view; the HUD movie's slot once the front end shows it, and the crate's asset once
// the asset packs have loaded it at the script's request.
const char* const kDemoGameScript =
    "ScriptVersion = \"1.51\"\n"
    "function Report()\n"
    "  Debug.Message(\"Demo game: time \" .. Game.Time() .. \" s, sequence IntroPan playing \" ..\n"
    "                tostring(Game.IsSequencePlaying(\"IntroPan\")))\n"
    "end\n"
    "if bOnLoad then\n"
    "  Debug.SetMessageLevel(2)\n"
    "  fNext = Game.Time() + 1\n"
    "  bAsset = false\n"
    "  bMovie = false\n"
    "  Report()\n"
    "  Inventory.LoadAsset(\"DemoAssets\", \"crate\")\n"
    "  local p = Marra and Marra:GetPosition()\n"
    "  if p then\n"
    "    Debug.Message(\"Demo game: player \" .. tostring(Marra) .. \" at \" .. p[1] + 0 .. \", \" .. p[2] + 0 .. \", \" ..\n"
    "                  p[3] + 0)\n"
    "  else\n"
    "    Debug.Message(\"Demo game: no player yet\")\n"
    "  end\n"
    "  local v = MainCamera:GetPosition()\n"
    "  if v then\n"
    "    Debug.Message(\"Demo game: camera at \" .. v[1] + 0 .. \", \" .. v[2] + 0 .. \", \" .. v[3] + 0 ..\n"
    "                  \", field of view \" .. MainCamera:GetFOV())\n"
    "  else\n"
    "    Debug.Message(\"Demo game: no live camera yet\")\n"
    "  end\n"
    "else\n"
    "  if Game.Time() >= fNext then\n"
    "    fNext = fNext + 1\n"
    "    Report()\n"
    "  end\n"
    "  if not bAsset and Inventory.IsAssetLoaded(\"DemoAssets\", \"crate\") then\n"
    "    bAsset = true\n"
    "    Debug.Message(\"Demo game: asset crate loaded true\")\n"
    "  end\n"
    "  local nSlot = Game.GetFlashMovieIndex(\"flash\\\\hud_fullscreen\")\n"
    "  local oMovie = not bMovie and nSlot >= 0 and Game.GetFlashMovie(nSlot)\n"
    "  if oMovie and oMovie:IsPlaying() then\n"
    "    bMovie = true\n"
    "    Debug.Message(\"Demo game: HUD movie slot \" .. nSlot .. \" playing true\")\n"
    "  end\n"
    "end\n";

// value: the uid of the rectangle whose region the script belongs to; 0 for the map-wide region.
void AddScript(ZWMap& map, uint32_t value, const char* name, const char* text) {
    ZWScriptRecord s = {};
    s.value = value;
    s.name = static_cast<char*>(EngineHeapAlloc(std::strlen(name) + 1));
    s.text = static_cast<char*>(EngineHeapAlloc(std::strlen(text) + 1));
    if (s.name) std::memcpy(s.name, name, std::strlen(name) + 1);
    if (s.text) std::memcpy(s.text, text, std::strlen(text) + 1);
    s.key = value ^ HashFileName(name);
    int i = map.m_areaHeaders[map.GetCurrentArea()].scriptRecords.PushBack(s);
    if (i >= 0) UidTableAdd(kUidScriptRecord, s.key, i);
}

void AddAreaItem(ZWMap& map, uint32_t a, const uint32_t* keys, int n) {
    ZWAreaItem* item = map.m_areaItems[map.GetCurrentArea()].PushBack();
    if (!item) return;
    item->values[0] = a;
    item->values[3] = Bits(1.0f);
    item->weight = -1.0f;
    for (int k = 0; k < n; ++k)
        if (ZWAreaItemKey* e = item->keys.PushBack()) e->key = keys[k];
}

// The room walls of one rectangle: every side a wall except where listed open or with a door.
void WallSides(ZWMap& map, uint32_t& uid, uint32_t rectUid, const int sideKind[4], float length,
               int32_t wall = kRoomPieces) {
    for (int side = 0; side < 4; ++side) {
        int kind = sideKind[side];
        if (kind == 0) AddSideEdge(map, uid++, rectUid, side, 0, length, wall, -1);
        else if (kind == 1) AddSideEdge(map, uid++, rectUid, side, 0, length, -1, -1);
        // The door's last switch (placement bit 31) marks it for the player's hand. Its frame is an opening: the walls
        // beside the doorway are cover.
        else if (ZWEdge* e = map.GetEdge(AddSideEdge(map, uid++, rectUid, side, 0, length, wall, kDoorAsset, kDemoDoorUsable)))
            e->flags |= 1u;
    }
}

void SetLinkRef(ZWConstraint& c, int n, int32_t table, uint32_t uid) {
    c.refTable[n] = table;
    c.refUid[n] = uid;
    c.savedRefs[n] = uid;
}

// The area's physics links: a rope hanging from the ceiling of room 3, a sign on a hinge in room 2,
// and record 8004 made into a mover that runs a crate along two tracks in room 3 and back.
void AddDemoLinks(ZWMap& map) {
    ZWAssetGroup* group = map.GetAssetGroup(0);
    // Kind-5 slots 2..5 of group 0 (after the crate and the figure); the sign and the moving crate are
    // movable (physics kind 2).
    AddAsset(map, 0, "assets\\props\\rope_link", 5, 0);
    AddAsset(map, 0, "assets\\props\\rope_end", 5, 0);
    AddAsset(map, 0, "assets\\props\\deck_sign", 5, 2);
    AddAsset(map, 0, "assets\\props\\mover_crate", 5, 2);
    if (!group) return;
    constexpr int32_t kRopeLinkAsset = 2, kRopeEndAsset = 3, kSignAsset = 4, kMoverCrateAsset = 5;

    // The rope: ten links along a slanting spline from the ceiling, tied at its start, creaking.
    const Vec4 rope[2] = {{1100, 320, -300, 0}, {980, 320, -160, 0}};
    AddSpline(map, 5002, "RopeLine", rope, 2);
    if (ZWConstraint* c = AddConstraint(map, 8010, {1100, 320, -290, 0}, 6)) {
        c->rectUid = 3;
        SetLinkRef(*c, 0, kUidSpline, 5002);
        c->flags = 0x100u | 0x800u;
        c->params[0] = uint32_t(kRopeLinkAsset), c->params[1] = uint32_t(kRopeEndAsset);
        c->params[2] = 10;                            // param1: links
        c->params[3] = 0xFFFFFFFFu;                   // param2: no cut
        c->params[4] = Bits(1.0f);                    // param3: strength
        c->params[6] = Bits(1.0f);                    // param5: mass factor
        c->params[8] = 0, c->params[9] = Bits(0.5f);  // param7 sound mode, param8 volume (looping)
    }

    // The sign: a movable item hinged to the world at a point above and beside it, so it swings.
    AddContentItem(map, 2006, {600, 330, -200, 0}, 0, 0, kSignAsset);
    // A readable sign: its flash label is display type 1 ("flashLabelDisplayTypes.txt") and the act's first sign
    // text, whose words in the game's language "flashLabelText.txt" gives.
    if (ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, 2006))) c->words1[1] = kDemoSignLabel;
    if (ZWConstraint* c = AddConstraint(map, 8013, {600, 380, -270, 0}, 2)) {
        c->rectUid = 2;
        SetLinkRef(*c, 0, kUidContent, 2006);
        c->axis1 = {0, 1, 0, 0}, c->axis2 = {0, 0, -1, 0};  // the hinge turns about x
        c->params[2] = Bits(-75.0f), c->params[3] = Bits(75.0f);
    }

    // The mover: record 8004 carries crate 2007 along +x for 150 and then +y for 200, and back.
    AddContentItem(map, 2007, {850, 100, 0, 0}, 0x20u, 0, kMoverCrateAsset);
    const struct {
        uint32_t uid, next;
        Vec4 position, axis2;
        float length;
    } tracks[2] = {{8011, 8012, {850, 100, 0, 0}, {0, -1, 0, 0}, 150.0f}, {8012, 0, {1000, 100, 0, 0}, {1, 0, 0, 0}, 200.0f}};
    for (const auto& t : tracks) {
        ZWConstraint* c = AddConstraint(map, t.uid, t.position, 4);
        if (!c) continue;
        // As the act's reader leaves a track: no A, its table 58.
        SetLinkRef(*c, 0, 58, 0);
        c->rectUid = 3;
        c->axis1 = {0, 0, -1, 0}, c->axis2 = t.axis2;  // runs along axis2 x axis1
        c->params[2] = Bits(0.0f), c->params[3] = Bits(t.length);
        c->moveTime = 1.5f, c->accelTime = 0.3f, c->decelTime = 0.3f, c->startDelay = 0.1f;
        if (t.next) SetLinkRef(*c, 2, kUidConstraint, t.next);
    }
    ZWConstraint* mover = map.m_constraints.At(map.GetCurrentArea(), map.FindIndexByUid(kUidConstraint, 8004));
    if (mover) {
        mover->rectUid = 3;
        mover->position = {850, 100, 0, 0};
        SetLinkRef(*mover, 0, kUidContent, 2007);
        SetLinkRef(*mover, 2, kUidConstraint, 8011);
        mover->flags = 0x100u | 0x200u;  // ping-pong, looping: there and back for good
    }
}

// Room 1's loose crate (kind-5 slot 8 of group 0, movable, 40 kg): 200 units above the floor by the +y
// wall, clear of the figure's patrol route (a crate on it is shoved into the player), in view of the start camera,
// it falls when play starts and lands with the impact of "Wood Crate" on "Warehouse Office Floor", the surface of the
// rooms' floor pieces.
void AddLooseCrate(ZWMap& map) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    AddAsset(map, 0, "assets\\props\\crate_loose", 5, 2);
    if (!store || store->assetExtras[0].empty()) return;
    store->assetExtras[0].back().words[1] = uint32_t(demo_sound::kImpactSurfaceWood);
    ZWAssetGroup* rooms = map.GetAssetGroup(kRoomGroup);
    const int floor = rooms ? rooms->GetAssetIndexOfKind(3, kRoomPieces & 0xFFFF) : -1;
    if (floor >= 0 && size_t(floor) < store->assetExtras[kRoomGroup].size())
        store->assetExtras[kRoomGroup][size_t(floor)].words[1] = uint32_t(demo_sound::kImpactSurfaceFloor);
    constexpr int32_t kLooseCrateAsset = 8;  // after the floating crate's and the steel ball's
    AddContentItem(map, 2010, {300, 340, -200, 0}, 0, 0, kLooseCrateAsset);
    // A crate of stores: 40 kg, more than the water it displaces bears up (a 50-unit box floats below some
    // 15 kg), so it stays where it lands when room 3's water floods room 1 through the open door; a light crate
    // floats off on the flood and drifts into whatever stands in the room. Pair 0 stays empty, as the floating
    // crate's does.
    if (ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, 2010))) c->SetPair(1, 1, demo_sound::kLooseCrateMass);
}

// Room 3 flooded 80 units deep: the region's water level marker (a water source of the level kind
// whose height is the surface) and a water-volume trigger standing on its floor, whose name asks
// for two lattice divisions along x and one along z. Rooms 2 and 3 share the water with room 1 once
// the door opens, so the level is kept low enough that all three end wading-deep, below the
// characters' pelvis: the flood from 80 settles near 60 over the three rooms.
void AddFloodedRoom(ZWMap& map) {
    if (ZWWaterSource* w = Append(map, map.m_waterSources)) {
        w->uid = 8201;
        w->position = {1000, 200, -80, 0};
        w->runtimeScale = 1.0f;
        SetWaterSourceFlags(*w, kWaterSourceLevelMarker << kWaterSourceKindShift);
        UidTableAdd(kUidWaterSource, w->uid, LastIndex(map, map.m_waterSources));
    }
    AddTrigger(map, 4201, "$sdx_2.sdz_1.", {950, 150, -100, 0}, {1050, 250, 0, 0}, 0x4000u);
    // An air pocket under room 3's ceiling, above the flood: the HUD map marks it.
    AddTrigger(map, 4202, "breathehole_room3", {1050, 280, -300, 0}, {1150, 380, -220, 0}, 0);
}

// A floating crate (60 units, 20 kg) dropped into room 3's water, its bottom 140 above the surface, in the
// corner away from the characters, the rope and the mover's tracks: a movable item whose fixed pairs give its
// body its mass and the water's keys (it floats; the water sees a quarter of its horizontal speed). Its asset
// is kind-5 slot 6, after the links' assets.
void AddFloatingCrate(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\float_crate", 5, 2);
    constexpr int32_t kFloatCrateAsset = 6;
    AddContentItem(map, 2009, {1120, 80, -250, 0}, 0, 0, kFloatCrateAsset);
    ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, 2009));
    if (!c) return;
    // Pair 0 stays empty: the water's region shapes read its value as an item's.
    c->SetPair(1, 1, 20.0f);    // body mass
    c->SetPair(2, 147, 1.0f);   // floats
    c->SetPair(3, 148, 1.0f);   // horizontal speed seen x 0.25
}

// The kind-list slot the group's last asset took.
int32_t LastKindSlot(ZWMap& map, int group, int kind) {
    ZWAssetGroup* g = map.GetAssetGroup(group);
    int32_t slot = -1;
    for (int i = 0; g && i < g->assets.Count(); ++i) slot += g->assets.At(i)->kind == kind ? 1 : 0;
    return int32_t(group << 16) | slot;
}

// An edge along part of a room's height: from baseOffset above its floor, height units up (0: to the ceiling).
void AddSideEdgeSpan(ZWMap& map, uint32_t uid, uint32_t rectUid, int side, float length, int32_t wall, float baseOffset,
                     float height, uint32_t flags = 0) {
    const int i = AddSideEdge(map, uid, rectUid, side, 0, length, wall, -1);
    if (ZWEdge* e = map.GetEdge(i)) e->baseOffset = baseOffset, e->height = height, e->flags |= flags;
}

// The climbing hall, room 5 "ClimbHall", beyond room 1's wall at y 400: 500 units high, its far part (y 800..1000)
// a gallery whose floor lies 250 above the hall's and whose lip at y 800 is a grab edge (0x40, on the hall's side). A ladder stands on
// the hall floor against the gallery's face at x 100 (nine rungs, 38 out from the face), and a low wall with
// box-top grab edges (asset bit 12) crosses the gallery ahead of the ladder's top. Content uids 2020 and 2030.
void AddClimbHall(ZWMap& map) {
    constexpr uint32_t kHall = 5, kGallery = 6;
    AddRoom(map, kHall, 0, 400, 400, 800, 0, -500, kRoomPieces);
    AddRoom(map, kGallery, 0, 800, 400, 1000, -250, -500, kRoomPieces);
    uint32_t uid = 1500;
    AddSideEdge(map, uid++, kHall, 0, 0, 400, kRoomPieces, -1);
    AddSideEdgeSpan(map, uid++, kHall, 1, 400, -1, 0, -300);           // open into room 1
    AddSideEdgeSpan(map, uid++, kHall, 1, 400, kRoomPieces, -300, 0);  // above room 1's ceiling
    AddSideEdge(map, uid++, kHall, 2, 0, 400, kRoomPieces, -1);
    AddSideEdgeSpan(map, uid++, kHall, 3, 400, kRoomPieces, 0, -250);  // the gallery's face
    // The opening above the face is the ledge (0x40): its bottom is the gallery's lip, and a grab edge's
    // normal points into its own rectangle, so the hall's edge faces whoever stands below it.
    AddSideEdgeSpan(map, uid++, kHall, 3, 400, -1, -250, 0, 0x40u);
    AddSideEdge(map, uid++, kGallery, 0, 0, 200, kRoomPieces, -1);
    AddSideEdge(map, uid++, kGallery, 1, 0, 400, -1, -1);
    AddSideEdge(map, uid++, kGallery, 2, 0, 200, kRoomPieces, -1);
    AddSideEdge(map, uid++, kGallery, 3, 0, 400, kRoomPieces, -1);
    AddRegionName(map, "ClimbHall", kHall);
    // The content's second axis runs into the gallery's face; the third (first x second) is up.
    const Vec4 along = {1, 0, 0, 0}, intoFace = {0, 1, 0, 0};
    AddAsset(map, 0, "assets\\props\\object-ladder_demo", 5, 0);
    const int32_t ladder = LastKindSlot(map, 0, 5);
    AddAsset(map, 0, "assets\\props\\low_wall", 5, 1u << 12);
    const int32_t lowWall = LastKindSlot(map, 0, 5);
    const auto place = [&](uint32_t uid, const Vec4& position, int32_t asset) {
        const int i = map.AddContent(intoFace, asset, 0, position, along, 0);
        if (ZWContent* c = map.GetContent(i)) {
            c->uid = uid;
            UidTableAdd(kUidContent, uid, i);
        }
    };
    place(2020, {100, 800, -125, 0}, ladder);    // 250 high, standing on the hall floor
    place(2030, {100, 930, -300, 0}, lowWall);   // 100 high, on the gallery floor
}

// Room 1's crate and walking figure stand solid on the floor (static physics kind), so the
// navigation meshes walk round them.
// Room 2's security camera (the last kind-5 slot of group 0, asset flag 0x8000, device level 0): a 16-unit box under the
// ceiling in the +x, -y corner, upright; the device looks along the cross product of an item's up and its forward,
// so a forward of -y turns its view back along -x across the room.
void AddSecurityCamera(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\security_cam", 5, 0x8000u);
    const int32_t cameraAsset = LastKindSlot(map, 0, 5);
    const Vec4 forward = {0, -1, 0, 0}, up = {0, 0, -1, 0};
    const int i = map.AddContent(up, cameraAsset, 0, {790, 20, -270, 0}, forward, 0);
    ZWContent* c = map.GetContent(i);
    if (!c) return;
    c->uid = 2360;
    c->attributes = 0;
    UidTableAdd(kUidContent, c->uid, i);
}

// A pick-up's asset (the last of group 0) is a damageable object, as the player's item search asks of what it
// offers: a plain one that never breaks.
void MarkLastAssetPickUp(ZWMap& map) {
    ZWAssetGroup* g = map.GetAssetGroup(0);
    if (!g || g->assets.Count() <= 0) return;
    AssetDamageValues damage;
    damage.damageType = 5;
    WriteAssetDamageValues(map, 0, g->assets.Count() - 1, damage);
}

// A pick-up lying in area 0: a new asset of group 0 by that name (the security camera's small box model), pick-up
// damage values, and a content item of it at the place; the game records give the asset's item definition.
void AddPickUpItem(ZWMap& map, const char* name, uint32_t uid, const Vec4& position) {
    AddAsset(map, 0, "assets\\props\\security_cam", 5, 0);
    const int32_t slot = LastKindSlot(map, 0, 5);
    if (ZWAssetGroup* g = map.GetAssetGroup(0); g && g->assets.Count() > 0)
        ZWSetName(g->assets.At(g->assets.Count() - 1)->name, sizeof g->assets.At(0)->name, name);
    MarkLastAssetPickUp(map);
    AddContentItem(map, uid, position, 0, 0, slot);
}

// The key card lying on room 2's floor just past the door from room 1 (where the recorded walk passes), after every
// other record of area 0's content table
// so no other index moves: its own asset (the security camera's small box model) of the item definition "Key card"
// that the game records give it, so the player can pick it up.
void AddKeyCard(ZWMap& map) {
    AddPickUpItem(map, "key_card", 2012, {460, 215, -8, 0});
}

// A box of pistol rounds lying on room 2's floor beside the key card, after it so no other
// index moves: its own asset (the same small box model) of the item definition "Pistol rounds", so the player can
// take its cartridges into her reserve.
void AddAmmoBox(ZWMap& map) {
    AddPickUpItem(map, "ammo_box", 2013, {480, 245, -8, 0});
}

// The climbing hall's explosive barrel (uid 2014, after the ammo box so no other index moves): a 90-unit drum
// lying on the hall's floor in the line of the pistol's shot of the replay "shot_demo" (from the hall's
// middle along +y at the gallery's face), clear of the ladder. Damage type 1 (explosive, flammable) with the health
// of one plain round; breaking it throws the shards of debris group 9202 (the game records).
void AddExplosiveBarrel(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\barrel", 5, 2);
    const int32_t slot = LastKindSlot(map, 0, 5);
    ZWAssetGroup* g = map.GetAssetGroup(0);
    if (!g || g->assets.Count() <= 0) return;
    AssetDamageValues damage;
    damage.damageType = 1;
    damage.health = 0.25f;
    damage.massFactor = 1.0f;
    damage.debrisGroup = kDemoBarrelDebrisGroup;
    WriteAssetDamageValues(map, 0, g->assets.Count() - 1, damage);
    AddContentItem(map, kDemoBarrelUid, {232, 760, -45, 0}, 0, 0, slot);
    // 30 kg: the round's push barely rocks it before it breaks.
    if (ZWContent* c = map.GetContent(map.GetContentCount() - 1); c && c->uid == kDemoBarrelUid) c->SetPair(1, 1, 30.0f);
}

// A crate beside the hall's barrel (uid 2015, the floating crate's asset, 20 kg, last of area 0's items so that no
// other index moves): standing on the floor 90 units off the barrel's side, out of the shot's line, well inside its
// blast's 300, which throws it off. Not the loose crate's asset: its landing is the one "Wood Crate" impact of the act.
void AddHallCrate(ZWMap& map) {
    constexpr int32_t kFloatCrateAsset = 6;
    AddContentItem(map, kDemoHallCrateUid, {320, 720, -30, 0}, 0, 0, kFloatCrateAsset);
    if (ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, kDemoHallCrateUid))) c->SetPair(1, 1, 20.0f);
}

// Room 2's stack of cargo (uid 2016, its own asset, last of group 0 and of area 0's items so that no index moves):
// 150 high, 60 deep and 104 wide, standing solid (static physics kind) between the soldiers and out of the lines from
// the door to each: x 696 to 756, y 165 to 269 about its place, the guard's post 51 beyond its far face. Its asset's opening flag (bit 12) makes the long sides of the navigation mesh's obstacle ring
// cover edges: tall cover from whoever comes through the door.
void AddCargoStack(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\cargo_stack", 5, 1u | (1u << 12));
    const int32_t slot = LastKindSlot(map, 0, 5);
    const Vec4 along = {1, 0, 0, 0}, across = {0, 1, 0, 0};
    const int i = map.AddContent(across, slot, 0, {726, 217, -75, 0}, along, 0);
    if (ZWContent* c = map.GetContent(i)) {
        c->uid = kDemoCargoStackUid;
        UidTableAdd(kUidContent, c->uid, i);
    }
}

// The soldiers' hand grenade (last of group 0 so no index moves): the small box model, a movable body once thrown.
// No item of the act lies in the world: the captain's grenade pouch asks for one at run time (the game records).
void AddHandGrenadeAsset(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\security_cam", 5, 2);
    if (ZWAssetGroup* g = map.GetAssetGroup(0); g && g->assets.Count() > 0)
        ZWSetName(g->assets.At(g->assets.Count() - 1)->name, sizeof g->assets.At(0)->name, "hand_grenade");
}

// A glass window in the gallery's face at the end of the climbing hall (x 250..370, 90 to 240 up), behind the
// explosive barrel so that the barrel's blast breaks it and the shot's view looks at it: its own window asset (door
// kind 2, last of group 0 so no index moves) with a strength of 60, and the face's edge (uid 1504) cut short at x
// 250 for the window's edges and the wall round it (edges 1590..1593, last of area 0's).
void AddHallWindow(ZWMap& map) {
    AddAsset(map, 0, "assets\\doors\\demo_window", 2, 0x400u | kDemoWindowKind);
    ZWAssetGroup* g = map.GetAssetGroup(0);
    if (!g || g->assets.Count() <= 0) return;
    AssetEdgeBreakValues strength;
    strength.strength = 60.0f;
    WriteAssetEdgeBreakValues(map, 0, g->assets.Count() - 1, strength);
    const int32_t window = LastKindSlot(map, 0, 2);
    constexpr uint32_t kHall = 5;
    constexpr int kFace = 3;
    const int face = map.FindIndexByUid(kUidEdge, 1504);
    if (ZWEdge* e = map.GetEdge(face)) e->length = 250.0f;
    const struct {
        uint32_t uid;
        float offset, length, baseOffset, height;
        int32_t asset;
    } edges[] = {{1590, 250, 120, 0, -90, -1},
                 {kDemoWindowEdgeUid, 250, 120, -90, -150, window},
                 {1592, 250, 120, -240, -10, -1},
                 {1593, 370, 30, 0, -250, -1}};
    for (const auto& s : edges) {
        const int i = AddSideEdge(map, s.uid, kHall, kFace, s.offset, s.length, kRoomPieces, s.asset, 0);
        if (ZWEdge* e = map.GetEdge(i)) e->baseOffset = s.baseOffset, e->height = s.height;
    }
}

// The soldiers' shotgun as an asset (last of group 0, so no other slot moves) for the weapon object each soldier
// asks for at run time: the security camera's small box model, loose (it falls as a body when its holder dies).
// No item of the act is placed with it.
void AddSoldierShotgunAsset(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\security_cam", 5, 2);
    if (ZWAssetGroup* g = map.GetAssetGroup(0); g && g->assets.Count() > 0)
        ZWSetName(g->assets.At(g->assets.Count() - 1)->name, sizeof g->assets.At(0)->name, "soldier_shotgun");
}

// The player's pistol as a placed item, last in area 0's content table so no other record's index moves: content
// 2440 at the player's start, 2 rounds loaded in slot 0. No asset (so no model and no body; attribute 0x4 says so
// to the physics as well) and only flag 0x40 (no region when outside every rectangle): nothing takes it for cover,
// a pick-up or loot. The player holds it once linked to it (`Player::LinkHeldContent`).
void AddPlayerPistolRecord(ZWMap& map) {
    AddContentItem(map, 2440, {kDemoPlayerStartX, kDemoPlayerStartY, 0, 0}, 0x40u, 0x4u, -1);
    if (ZWContent* c = map.GetContent(map.GetContentCount() - 1); c && c->uid == 2440) c->slotRounds[0] = 2;
}

// The pistol's model: its asset "LP5" (last of group 0, so no other slot moves; loose, so it has a body for her
// grip to take) worn by the pistol's record, whose attribute 0x4 keeps it without a body until she takes it in her
// hand at her spawn.
void GivePlayerPistolItsModel(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\LP5", 5, 2);
    if (ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, 2440))) c->assetRef = LastKindSlot(map, 0, 5);
}

// The sticky device's model: its asset "sticky_device" (last of group 0, so no other slot moves; loose, so the item
// the background queue makes of it has a body to stick by), named by the shot items' definitions.
void GiveStickyDevicesTheirModel(ZWMap& map) { AddAsset(map, 0, "assets\\props\\sticky_device", 5, 2); }

// Her hand-held device's model: its asset "ZEPT" (last of group 0, after the pistol's and the sticky device's, so no other slot moves) worn
// by a record of its own at her start, last in area 0's content table (2446: flag 0x40, attribute 0x4, so it has no
// body, no region, and nothing takes it for cover, a pick-up or loot). Her device entry holds it; it shows in her
// hand only while the device is open.
void GivePlayerDeviceItsModel(ZWMap& map) {
    AddAsset(map, 0, "assets\\props\\ZEPT", 5, 0);
    AddContentItem(map, kDemoDeviceUid, {kDemoPlayerStartX, kDemoPlayerStartY, -100, 0}, 0x40u, 0x4u,
                   LastKindSlot(map, 0, 5));
}

// The player's devices, after the pistol record: two shot items (2441, 2442, items 7 and 8; hidden, never placed:
// a fired sticky device is made anew by the content queue, and they stay so that no later index moves) and a placed demolition kit (2443, item 9) in room 1's far corner made of a remote trigger (2444) and a
// charge (2445), held by the player from the start (flag 0x2). No asset, so no model and no body (attribute 0x4).
void AddPlayerDeviceRecords(ZWMap& map) {
    const auto add = [&](uint32_t uid, const Vec4& at, uint32_t flags, int32_t item) -> ZWContent* {
        AddContentItem(map, uid, at, flags, 0x4u, -1);
        ZWContent* c = map.GetContent(map.GetContentCount() - 1);
        if (!c || c->uid != uid) return nullptr;
        c->SetPair(kContentItemPair, kContentItemPairKey, float(item));
        return c;
    };
    add(2441, {0, 0, 0, 0}, 0x40u, 7);
    add(2442, {0, 0, 0, 0}, 0x40u, 8);
    if (ZWContent* kit = add(2443, {60, 360, -20, 0}, 0x40u | 0x2u, 9)) {
        kit->SetPair(kContentFirstPartPair, kContentPartPairKey, 2444.0f);
        kit->SetPair(kContentFirstPartPair + 1, kContentPartPairKey, 2445.0f);
    }
    add(2444, {60, 360, -20, 0}, 0x40u, 10);
    add(2445, {60, 360, -20, 0}, 0x40u, 11);
}

// The crates. The walking figure is not solid: its route runs through a crate and the doorways, and a static body
// would stay where its walk starts.
void MakePropsSolid(ZWMap& map) {
    ZWAssetGroup* g = map.GetAssetGroup(0);
    for (int i = 0; g && i < g->assets.Count(); ++i) {
        ZWAsset* a = g->assets.At(i);
        if (a->kind == 5 && std::strcmp(a->name, "crate") == 0) a->flags |= 1u;
    }
}

}  // namespace


// A new asset group of that name after the act's others (so no asset moves): its index, -1 when none can be made.
int AddTrailingAssetGroup(ZWMap& map, const char* name) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store) return -1;
    const int group = store->assetGroupCount;
    ZWAssetGroup* g = map.GetAssetGroup(group);
    if (!g) return -1;
    ZWSetName(g->name, sizeof g->name, name);
    return group;
}

// Room 3's gun turret: its NPC record (9104, the game records' "Room Turret" team) hanging from the corner over the
// way in from room 2, looking down across room 3 (room 2 behind it, out of its cone), and its two models in an asset
// group of their own, "Act3_additions" (after the act's other groups so no asset moves): the head and the base
// that the turret asks for at run time (the model tool makes their own models).
void AddRoom3Turret(ZWMap& map) {
    const int group = AddTrailingAssetGroup(map, "Act3_additions");
    if (group < 0) return;
    AddAsset(map, group, "assets\\props\\Turret_head", 5, 0);
    AddAsset(map, group, "assets\\props\\Turret_base", 5, 0);
    // Its mount axis is the start's facing: into room 3 and 45 degrees down (the start list's entries keep no word
    // for a facing's y). The base sits 180 back along it, in the corner of the door wall and the ceiling at
    // (818, 300, -282); the head hangs 55 out along its view. At y 300 its 40-unit box stays out of the steam vent's
    // scalding plume (a box of half 134 round (1000, 100, -100), y up to 234).
    constexpr float kDown45 = 0.70710678f;
    AddNpcStart(map, kDemoTurretNpcUid, {945, 300, -155, 0}, {kDown45, 0, kDown45, 0});
}

// The effect group "Particles" with the muzzle-flash object's model "MuzzleFlash" (the model tool makes it), after
// the act's other groups so no asset moves: the actors' weapons find their flash there.
void AddMuzzleFlashGroup(ZWMap& map) {
    if (const int group = AddTrailingAssetGroup(map, "Particles"); group >= 0)
        AddAsset(map, group, "assets\\effects\\MuzzleFlash", 5, 0);
}

// The level's end: trigger 4310 "LevelEnd" by room 3's far wall and the map-wide script "DemoLevelEnd", which the
// game hands the trigger ("TakeEndTrigger"); the first update that finds the player inside it ends the act, and the
// game shows the score screen.
const char* const kLevelEndScript =
    "ScriptVersion = \"1.51\"\n"
    "function TakeEndTrigger(trigger)\n"
    "  oEnd = trigger\n"
    "  Debug.Message(\"Demo level end: trigger \" .. tostring(trigger))\n"
    "end\n"
    "if bOnLoad then\n"
    "  Debug.SetMessageLevel(2)\n"
    "  bEnded = false\n"
    "elseif oEnd and not bEnded and oEnd:IsMarraInside() then\n"
    "  bEnded = true\n"
    "  Debug.Message(\"Demo level end: the player is inside \" .. tostring(oEnd) .. \", act \" .. script_GetCurrentAct() ..\n"
    "                \" ends at \" .. script_GetCurrentActTime())\n"
    "  script_ShowScoreScreen()\n"
    "end\n";

void AddLevelEndTrigger(ZWMap& map) {
    AddTrigger(map, 4310, "LevelEnd", {1100, 150, -200, 0}, {1200, 250, 0, 0}, 0);
    AddScript(map, 0, "DemoLevelEnd", kLevelEndScript);
}

// The captain's store, room 7 "CaptainsStore", beyond the far wall of the climbing hall's gallery (x 400, its floor
// 250 up like the gallery's, above any flood): a sliding door of the act's door asset in the middle of that wall, its
// edges naming the captain's keycard (collectable kDemoStoreDoorKey) as their key, so it opens for her only once she
// has collected the card; a dim lamp under the store's ceiling. The gallery's wall there keeps its first 25 units; its
// doorway and last piece are new edges, added after the hall's window so that every door record before it keeps its
// index. Rectangle uid 7, edge uids 1610..1617, light 3007.
void AddCaptainsStore(ZWMap& map) {
    constexpr uint32_t kStore = 7, kGallery = 6;
    AddRoom(map, kStore, 400, 800, 700, 1000, -250, -500, kRoomPieces);
    for (int i = 0; i < map.GetEdgeCount(); ++i)
        if (ZWEdge* e = map.GetEdge(i); e && e->rectUid == kGallery && e->side == 2) e->length = 25.0f;
    const auto doorway = [&](uint32_t uid, uint32_t rectUid, int side) {
        if (ZWEdge* e = map.GetEdge(AddSideEdge(map, uid, rectUid, side, 25, 150, kRoomPieces, kDoorAsset, kDemoDoorUsable))) {
            e->flags |= 1u;
            e->fileWord12 = kDemoStoreDoorKey;
        }
        AddSideEdge(map, uid + 1, rectUid, side, 175, 25, kRoomPieces, -1);
    };
    doorway(1610, kGallery, 2);
    AddSideEdge(map, 1612, kStore, 0, 0, 25, kRoomPieces, -1);
    doorway(1613, kStore, 0);
    AddSideEdge(map, 1615, kStore, 1, 0, 300, kRoomPieces, -1);
    AddSideEdge(map, 1616, kStore, 2, 0, 200, kRoomPieces, -1);
    AddSideEdge(map, 1617, kStore, 3, 0, 300, kRoomPieces, -1);
    AddRegionName(map, "CaptainsStore", kStore);
    const float dim[4] = {0.9f, 0.8f, 0.6f, 1.0f};
    AddLight(map, 3007, {kDemoStoreX, kDemoStoreY, -450, 0}, 250.0f, dim);
}

// The captain's keycard on room 2's floor in the corner behind the captain's post, away from the walk and the fight:
// a story item of its own asset (the game records' "Captain's keycard") whose second live value names collectable
// kDemoStoreDoorKey, so taking it collects the card. Last of area 0's content, so no other index moves.
void AddCaptainsKeycard(ZWMap& map) {
    AddPickUpItem(map, "captain_keycard", kDemoCaptainsKeycardUid,
                  {kDemoCaptainsKeycardX, kDemoCaptainsKeycardY, -8, 0});
    if (ZWContent* c = map.GetContent(map.GetContentCount() - 1); c && c->uid == kDemoCaptainsKeycardUid)
        c->liveValues[1] = c->savedValues[1] = kDemoStoreDoorKey;
}

// A breathing mask lying on room 3's floor in the corner away from the way in from room 2 (uid 2041), the last of
// area 0's items so that no other index moves: its own asset (the small box model) of the item definition
// "Breath mask" (class 12). An item is a target within 150 in front of her: the recorded walks keep 190 away from it.
void AddBreathMask(ZWMap& map) {
    AddPickUpItem(map, "breath_mask", kDemoBreathMaskUid, {kDemoBreathMaskX, kDemoBreathMaskY, -8, 0});
}

// The act's own trigger "Act1", a pad 40 across under the player's start in room 1 (uid 4320): she stands in it as
// play begins, so act 1 begins there; reached again while it is open it would end the act, so it is kept clear of
// the ways across room 1 (the store is reached back through room 1 from the keycard). After every other trigger.
void AddAct1Trigger(ZWMap& map) {
    constexpr float kHalf = 20.0f;
    AddTrigger(map, 4320, "Act1", {kDemoPlayerStartX - kHalf, kDemoPlayerStartY - kHalf, -200, 0},
               {kDemoPlayerStartX + kHalf, kDemoPlayerStartY + kHalf, 20, 0}, 0);
}

// The climbing hall's hacking panel: trigger 4330 "HackPanel" (flag 0x08, a hacking trigger) against the hall's east
// wall, head-high, away from the ladder and the walks to it and out of the soldiers' sight; the last trigger of area
// 0. Her use of it marks it hit, and the graph "DemoHackPanel" (standing in the hall, rectangle 5) answers: Start ->
// Misc Watch "Trigger Hit" of the panel -> Misc Controls "Set Trigger Hack-game" 0 (hacked once, it is a hacking
// trigger no more) -> Debug.
void AddHackPanel(ZWMap& map) {
    AddTrigger(map, kDemoHackPanelUid, "HackPanel", {kDemoHackPanelX - 40, kDemoHackPanelY - 40, -220, 0},
               {kDemoHackPanelX + 40, kDemoHackPanelY + 40, 0, 0}, 0x08u);
    constexpr uint32_t kSingleShot = 0x100;
    constexpr int kMiscWatch = 19, kMiscControls = 80, kTriggerHit = 7, kSetTriggerHackGame = 8;
    uint8_t scratch[256] = {};
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoHackPanel", uid, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    element(2210, 129, 4, 2211);
    const int watchRow = GSSubKindRow(kMiscWatch, kTriggerHit);
    uint8_t* watch = element(2211, kMiscWatch, GSKindMaxBlockSize(kMiscWatch), 2212);
    StoreLE32(watch + GSParamOffset(watchRow, 0), kTriggerHit);
    StoreLE32(watch + GSParamOffset(watchRow, 1), kDemoHackPanelUid);
    const int controlRow = GSSubKindRow(kMiscControls, kSetTriggerHackGame);
    uint8_t* control = element(2212, kMiscControls, GSKindMaxBlockSize(kMiscControls), 2213);
    StoreLE32(control + GSParamOffset(controlRow, 0), kSetTriggerHackGame);
    StoreLE32(control + GSParamOffset(controlRow, 1), kDemoHackPanelUid);
    control[GSParamOffset(controlRow, 2)] = '0';
    const char* text = "DemoHackPanel: the hall's panel is hacked";
    std::memcpy(element(2213, 128, 128, 0), text, std::strlen(text));
    // They stand in the hall, which is active while she is there.
    if (GSGraph* g = GSMapAreaGraph(map, map.GetCurrentArea()))
        for (GSElement& e : g->elements)
            if (e.uid >= 2210 && e.uid <= 2213) e.rectUid = 5;
}

// Room 3's entry, past the fight in room 2: a checkpoint trigger (flag 2), saved when she first stands in it.
void AddRoom3Checkpoint(ZWMap& map) {
    AddTrigger(map, kDemoRoom3CheckpointUid, "Room3Entry", {800, 0, -300, 0}, {900, 400, 0, 0}, 2u);
}

// "DemoStoreObjective", the act's second objective: Start -> Proximity Watch "Char-Point": Marra within 250 of room
// 3's middle (where the first is completed) -> Timer 1 s (the first is complete by then) -> Objective Control
// "Activate" of "open_store" -> "Waypoint On" -> Proximity Watch: Marra within 160 of the store's middle, half-way up
// (through its locked door) -> "Complete" -> Debug.
void AddDemoStoreObjectiveGraph(ZWMap& map) {
    constexpr uint32_t kSingleShot = 0x100;
    uint8_t scratch[132] = {};
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoStoreObjective", uid, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    auto control = [&](uint32_t uid, uint32_t next, uint32_t operation) {
        uint8_t* block = element(uid, 72, 132, next);
        std::memcpy(block, "open_store", 10);
        StoreLE32(block + 128, operation);
    };
    auto near = [&](uint32_t uid, uint32_t next, const float (&at)[4], const char* reach) {
        WriteMarraProximityWatch(element(uid, 11, 60, next), at, reach);
    };
    element(2190, 129, 4, 2191);
    near(2191, 2192, {1000, 200, -150, 0}, "250");
    std::memcpy(element(2192, 5, 36, 2193), "1", 1);
    control(2193, 2194, 0);  // Activate
    control(2194, 2195, 3);  // Waypoint On
    near(2195, 2196, {kDemoStoreX, kDemoStoreY, -400, 0}, "160");
    control(2196, 2197, 2);  // Complete
    const char* text = "DemoStoreObjective: the captain's store is open";
    std::memcpy(element(2197, 128, 128, 0), text, std::strlen(text));
}

// The store objective's last steps (the watch inside the store, "Complete", its Debug line) stand in the store's
// rectangle: a region's graph elements run only while that region is active, and room 3's is not while she stands in
// the store, so standing in room 3 the watch would never see her arrive.
void StandStoreObjectiveInStore(ZWMap& map) {
    GSGraph* g = GSMapAreaGraph(map, map.GetCurrentArea());
    if (!g) return;
    for (GSElement& e : g->elements)
        if (e.uid >= 2195 && e.uid <= 2197) e.rectUid = 7;
}

// One floor of the flooded passage: a rectangle along x at the passage's ceiling height, its floor's z.
struct PassageFloor {
    uint32_t uid;
    float x0, x1, y0, y1, floor;
};

// The passage's side between two floors of it that meet at x: where they overlap in y the higher floor's side is open
// and the lower one's has a riser up to the higher floor; beyond the overlap the side is a wall.
void PassageJoin(ZWMap& map, uint32_t& uid, const PassageFloor& self, int side, const PassageFloor& other) {
    const float lo = std::max(self.y0, other.y0), hi = std::min(self.y1, other.y1);
    const auto add = [&](float offset, float span, int32_t wall, float baseOffset, float height) {
        const int i = AddSideEdge(map, uid++, self.uid, side, offset, span, wall, -1);
        if (ZWEdge* e = map.GetEdge(i)) e->baseOffset = baseOffset, e->height = height;
    };
    if (lo > self.y0) add(0, lo - self.y0, kRoomPieces, 0, 0);
    const float rise = self.floor - other.floor;  // > 0: this floor lies lower (up is -z)
    if (rise > 0.0f) add(lo - self.y0, hi - lo, kRoomPieces, 0, -rise), add(lo - self.y0, hi - lo, -1, -rise, 0);
    else add(lo - self.y0, hi - lo, -1, 0, 0);
    if (hi < self.y1) add(hi - self.y0, self.y1 - hi, kRoomPieces, 0, 0);
}

// Room 2's two working lamps hanging from its ceiling between the door and the soldiers' posts, either side of the
// crate: the pool lamp alone lit a disc of the water, and a soldier there was a dark shape against dark walls. They
// light the soldiers' fronts as she sees them from the door; their reach ends short of room 1's floor (x 400), and
// their light level counts for the soldiers' sight of her. The last of area 0's lights, so that no other light's
// index moves.
void AddRoom2WorkLamps(ZWMap& map) {
    const float workLamp[4] = {1.0f, 0.92f, 0.8f, 1.8f};
    AddLight(map, 2472, {620, 300, -210, 0}, 300.0f, workLamp);
    AddLight(map, 2473, {620, 100, -210, 0}, 300.0f, workLamp);
}

// The flooded passage beyond the captain's store (a region of its own through a doorway in the store's east wall):
// a dry landing level with the store's floor, then a channel 150 wide whose first 60 are steps of 15 down from the
// landing's lip, 5 over the water and 10 and 25 under it, the rest deep water (its surface 230 above the floors at
// z 0; a swimmer is a metre across), a pool 500 wide beyond it, and on the pool's far side a shelf 90 under the
// surface and steps of 15 up out of the water onto a dry landing. The steps below the lip are the way back out: a
// swimmer stands up where a floor lies a step above her, not under a lip 20 over the water. A floating boom (140
// long, 20 kg) bars the foot of the far steps; the water powers' column, raised on the landing, takes it and moves it
// aside into the pool's breadth. On the far landing lies a box of pistol rounds. Its own level marker keeps the water
// there; a lamp hangs over the pool. Beside the far steps a higher shelf over the pool is the way out by the hands.
// Rectangles 20..34, edges 1700 on, light 3008, content 2042 and 2043.
void AddFloodedPassage(ZWMap& map) {
    constexpr uint32_t kStore = 7;
    constexpr float kTop = -500.0f;
    for (int i = 0; i < map.GetEdgeCount(); ++i)
        if (ZWEdge* e = map.GetEdge(i); e && e->rectUid == kStore && e->side == 2) e->length = 25.0f;
    std::vector<PassageFloor> floors = {{20, 700, 800, 800, 1000, kDemoStoreFloor},
                                        {31, 800, 820, 825, 975, -235},
                                        {32, 820, 840, 825, 975, -220},
                                        {33, 840, 860, 825, 975, -205},
                                        {21, 860, 900, 825, 975, 0},
                                        {22, 900, 1200, 600, 1100, 0},
                                        {23, 1200, 1240, 825, 975, -140}};
    // The steps out: 15 each from the shelf to the far landing, 10 above the water.
    uint32_t rect = 24;
    float x = 1240;
    for (float floor = -155; floor >= -230; floor -= 15, x += 20) floors.push_back({rect++, x, x + 20, 825, 975, floor});
    floors.push_back({rect, x, x + 140, 825, 975, kDemoPassageFarFloor});
    for (const PassageFloor& f : floors) AddRoom(map, f.uid, f.x0, f.y0, f.x1, f.y1, f.floor, kTop, kRoomPieces);
    uint32_t uid = 1700;
    // The store's east wall (its edge 1616 keeps the first 25 units) and the landing's west wall: a doorway 150 wide
    // in both with a sliding door of the act's door asset, as the store's own door but with no key.
    const auto doorway = [&](uint32_t rectUid, int side) {
        if (rectUid != kStore) AddSideEdge(map, uid++, rectUid, side, 0, 25, kRoomPieces, -1);
        if (ZWEdge* e = map.GetEdge(AddSideEdge(map, uid++, rectUid, side, 25, 150, kRoomPieces, kDoorAsset, kDemoDoorUsable)))
            e->flags |= 1u;
        AddSideEdge(map, uid++, rectUid, side, 175, 25, kRoomPieces, -1);
    };
    doorway(kStore, 2);
    doorway(floors[0].uid, 0);
    for (size_t k = 0; k < floors.size(); ++k) {
        const PassageFloor& f = floors[k];
        AddSideEdge(map, uid++, f.uid, 1, 0, f.x1 - f.x0, kRoomPieces, -1);
        AddSideEdge(map, uid++, f.uid, 3, 0, f.x1 - f.x0, kRoomPieces, -1);
        if (k > 0) PassageJoin(map, uid, f, 0, floors[k - 1]);
        if (k + 1 < floors.size()) PassageJoin(map, uid, f, 2, floors[k + 1]);
        else AddSideEdge(map, uid++, f.uid, 2, 0, f.y1 - f.y0, kRoomPieces, -1);
    }
    constexpr size_t kPool = 5;
    // The ledge out of the pool beside the far steps: a shelf at x 1200..1500, y 600..825, its floor 80 over the
    // water, out of a swimmer's footing (she stands up where a floor lies up to 110 over her root), so she climbs
    // out there by the hands: its lip over the pool is a grab edge. From it a step of 70 goes down to the far landing.
    const PassageFloor& pool = floors[kPool];
    const PassageFloor& farLanding = floors.back();
    const PassageFloor ledge{34, pool.x1, farLanding.x1, pool.y0, farLanding.y0, kDemoPassageLedgeFloor};
    AddRoom(map, ledge.uid, ledge.x0, ledge.y0, ledge.x1, ledge.y1, ledge.floor, kTop, kRoomPieces);
    const auto raise = [&](uint32_t rectUid, int side, float offset, float rise, uint32_t flags) {
        for (int i = 0; i < map.GetEdgeCount(); ++i) {
            ZWEdge* e = map.GetEdge(i);
            if (!e || e->rectUid != rectUid || e->side != side || e->offset != offset) continue;
            e->height = -rise;  // the wall below the higher floor; open above it
            AddSideEdgeSpan(map, uid++, rectUid, side, e->length, -1, -rise, 0, flags);
            if (ZWEdge* open = map.GetEdge(map.GetEdgeCount() - 1)) open->offset = offset;
            return;
        }
    };
    raise(pool.uid, 2, 0, pool.floor - ledge.floor, 0x40u);
    raise(farLanding.uid, 1, 0, farLanding.floor - ledge.floor, 0);
    AddSideEdge(map, uid++, ledge.uid, 0, 0, ledge.y1 - ledge.y0, -1, -1);
    AddSideEdge(map, uid++, ledge.uid, 1, 0, ledge.x1 - ledge.x0, kRoomPieces, -1);
    AddSideEdge(map, uid++, ledge.uid, 2, 0, ledge.y1 - ledge.y0, kRoomPieces, -1);
    AddSideEdge(map, uid++, ledge.uid, 3, 0, farLanding.x0 - ledge.x0, kRoomPieces, -1);
    AddSideEdge(map, uid++, ledge.uid, 3, farLanding.x0 - ledge.x0, farLanding.x1 - farLanding.x0, -1, -1);
    AddRegionName(map, "FloodedPassage", floors[kPool].uid);
    if (ZWWaterSource* w = Append(map, map.m_waterSources)) {
        w->uid = 8202;
        w->position = {1050, 900, kDemoPassageWaterLevel, 0};
        w->runtimeScale = 1.0f;
        SetWaterSourceFlags(*w, kWaterSourceLevelMarker << kWaterSourceKindShift);
        UidTableAdd(kUidWaterSource, w->uid, LastIndex(map, map.m_waterSources));
    }
    AddRoomWater(map, 8190, floors[kPool].uid);
    // The boom across the foot of the steps and the box of pistol rounds on the far landing.
    AddAsset(map, 0, "assets\\props\\float_boom", 5, 2);
    AddContentItem(map, kDemoPassageBoomUid, {1220, kDemoPassageY, kDemoPassageWaterLevel - 20, 0}, 0, 0,
                   LastKindSlot(map, 0, 5));
    if (ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, kDemoPassageBoomUid))) {
        // Pair 0 stays empty (the water's region shapes read it as an item's); its mass, and it floats.
        c->SetPair(1, 1, 80.0f);
        c->SetPair(2, 147, 1.0f);
        c->SetPair(3, 148, 1.0f);
    }
    // Room 2's box's own asset: the item definition "Pistol rounds" names one asset.
    if (const ZWContent* rounds = map.GetContent(map.FindIndexByUid(kUidContent, 2013)))
        AddContentItem(map, kDemoPassageRoundsUid, {kDemoPassageFarX + 70, kDemoPassageY, kDemoPassageFarFloor - 8, 0}, 0,
                       0, rounds->assetRef);
    const float lamp[4] = {0.6f, 0.75f, 1.0f, 1.4f};
    AddLight(map, 3008, {1050, 900, -450, 0}, 400.0f, lamp);
}

// The cypher annex east of the flooded passage's far landing, off every route (the walks there go to the landing's
// box of pistol rounds and back): the landing's east wall becomes a doorway with a sliding door of the act's door
// asset (no key), as the passage's own. Behind it the stairwell, a region of its own at the landing's floor, with the
// cypher room 90 up beyond its east side; the cypher room's west side is the stair: an open edge whose step asset
// (the room pieces' wall) makes its step face and the navigation's stair link, its flight running 2.414 x 90 (the
// map's) or 40 + 2.15 x 90 (the navigation's) down into the stairwell. On the cypher room's floor lies a cypher: its
// own asset (the small box model) of the item definition "Cypher" (a story item of cypher type), its value area
// naming collectable kDemoCypherCollectable and, as the one it waits on, the captain's keycard: once she holds the
// card the HUD map's route leads to the cypher's room (before it, to the objective). The graph "DemoCypherHint",
// standing in the stairwell: Start -> Proximity Watch "Char-Point": Marra within 150 of the stairwell's middle ->
// Misc Controls "Show Cypher Region" (the device's prompt; the HUD map's route leads to the cypher's room) -> Debug.
// Added after every other record of area 0, so that no index moves: rectangles 35 and 36, edge uids 1900 on,
// content 2044, graph elements 2230..2233.
void AddCypherAnnex(ZWMap& map) {
    // The ceiling 250 over the cypher room's floor: at 170 (a ceiling at -500) she stood no higher than the
    // flight's third step, her head at the ceiling.
    constexpr float kTop = -580.0f;
    const ZWRect* landing = map.GetRect(map.FindIndexByUid(kUidRect, kDemoPassageFarLandingRect));
    if (!landing) return;
    for (int i = 0; i < map.GetEdgeCount(); ++i)
        if (ZWEdge* e = map.GetEdge(i); e && e->rectUid == kDemoPassageFarLandingRect && e->side == 2) {
            e->assetRef = kDoorAsset, e->placement = kDemoDoorUsable;
            e->flags |= 1u;
        }
    AddRoom(map, kDemoStairwellRect, 1500, 800, 1800, 1000, kDemoPassageFarFloor, kTop, kRoomPieces);
    AddRoom(map, kDemoCypherRoomRect, 1800, 800, 2000, 1000, kDemoCypherRoomFloor, kTop, kRoomPieces);
    uint32_t uid = kDemoStairEdgeUid;
    // The stair first, so that its uid is the named one: the top of a flight is the upper room's edge, and the flight
    // runs down from it into the room across it.
    if (ZWEdge* e = map.GetEdge(AddSideEdge(map, uid++, kDemoCypherRoomRect, 0, 0, 200, -1, -1))) e->assetLink2 = kRoomPieces;
    AddSideEdge(map, uid++, kDemoStairwellRect, 2, 0, 200, -1, -1);
    // The stairwell's west wall: the doorway faces the landing's whole east side (y 825..975).
    AddSideEdge(map, uid++, kDemoStairwellRect, 0, 0, 25, kRoomPieces, -1);
    if (ZWEdge* e = map.GetEdge(AddSideEdge(map, uid++, kDemoStairwellRect, 0, 25, 150, kRoomPieces, kDoorAsset,
                                            kDemoDoorUsable)))
        e->flags |= 1u;
    AddSideEdge(map, uid++, kDemoStairwellRect, 0, 175, 25, kRoomPieces, -1);
    for (uint32_t rectUid : {kDemoStairwellRect, kDemoCypherRoomRect}) {
        const float length = rectUid == kDemoStairwellRect ? 300.0f : 200.0f;
        AddSideEdge(map, uid++, rectUid, 1, 0, length, kRoomPieces, -1);
        AddSideEdge(map, uid++, rectUid, 3, 0, length, kRoomPieces, -1);
    }
    AddSideEdge(map, uid++, kDemoCypherRoomRect, 2, 0, 200, kRoomPieces, -1);
    AddRegionName(map, "CypherRoom", kDemoCypherRoomRect);
    AddPickUpItem(map, "cypher", kDemoCypherUid, {kDemoCypherX, kDemoCypherY, kDemoCypherRoomFloor - 8, 0});
    if (ZWContent* c = map.GetContent(map.GetContentCount() - 1); c && c->uid == kDemoCypherUid)
        c->liveValues[1] = c->savedValues[1] = kDemoCypherCollectable, c->liveValues[2] = c->savedValues[2] = kDemoStoreDoorKey;

    constexpr uint32_t kSingleShot = 0x100;
    constexpr int kMiscControls = 80, kShowCypherRegion = 29;
    uint8_t scratch[256] = {};
    auto element = [&](uint32_t id, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        uint8_t* block = AddGraphElement(map, "DemoCypherHint", id, kind, kSingleShot, size, next, 0);
        return block ? block : scratch;
    };
    element(2230, 129, 4, 2231);
    const float middle[4] = {1650, 900, kDemoPassageFarFloor - 60, 0};
    WriteMarraProximityWatch(element(2231, 11, 60, 2232), middle, "150");
    const int row = GSSubKindRow(kMiscControls, kShowCypherRegion);
    uint8_t* control = element(2232, kMiscControls, GSKindMaxBlockSize(kMiscControls), 2233);
    StoreLE32(control + GSParamOffset(row, 0), kShowCypherRegion);
    const char* text = "DemoCypherHint: the device shows the cypher's room";
    std::memcpy(element(2233, 128, 128, 0), text, std::strlen(text));
    if (GSGraph* g = GSMapAreaGraph(map, map.GetCurrentArea()))
        for (GSElement& e : g->elements)
            if (e.uid >= 2230 && e.uid <= 2233) e.rectUid = kDemoStairwellRect;
}

// The annex's flight and conduit, after every other record of area 0 so that no index moves (group 0's last two
// assets, content 2045, connected content 0 and 1).
// The flight: its own asset "demo_stair" (static, its collision the model's own mesh, never a navigation obstacle:
// the stair link walks it) placed as drawn, its foot 217 out from the cypher room's west edge (the HUD map's flight),
// its top level with the cypher room's floor. Its five risers lean back 45 degrees, so the walker slides up each as
// up a slope the character's proxy stands on; the step face behind it stays the edge's riser.
// The conduit: a kind-6 asset "demo_pipe" whose pieces the region build lays along each record's run; two records
// end to end at x 1900, so the build joins them; asset flag 0x8000000 shows them as boxes on the HUD map.
void AddAnnexStairAndConduit(ZWMap& map) {
    constexpr uint32_t kStatic = 1u, kStoredMesh = 0xCu, kNeverObstacle = 0x200u, kMapBox = 0x8000000u;
    AddAsset(map, 0, "assets\\props\\demo_stair", 5, kStatic | kStoredMesh | kNeverObstacle);
    const Vec4 along = {1, 0, 0, 0}, across = {0, 1, 0, 0};
    const int i = map.AddContent(across, LastKindSlot(map, 0, 5), 0,
                                 {kDemoAnnexStairX, 900, kDemoPassageFarFloor - 45.0f, 0}, along, 0);
    if (ZWContent* c = map.GetContent(i)) {
        c->uid = kDemoAnnexStairUid;
        UidTableAdd(kUidContent, c->uid, i);
    }
    AddAsset(map, 0, "assets\\effects\\demo_pipe", 6, kMapBox);
    const int32_t pipe = LastKindSlot(map, 0, 6);
    const float middles[2] = {1852.5f, 1947.5f};
    for (int k = 0; k < 2; ++k)
        if (ZWConnectedContent* c = Append(map, map.m_connectedContent)) {
            c->uid = kDemoConduitUids[k];
            c->words1[0] = uint32_t(pipe);
            c->region = -1;
            c->position = {middles[k], kDemoConduitY, kDemoConduitZ, 0};
            c->vectors[0] = {95, 0, 0, 0};
            c->vectors[1] = {0, 1, 0, 0};
            UidTableAdd(kUidConnectedContent, c->uid, map.m_connectedContent.count[map.GetCurrentArea()] - 1);
        }
}

int ZWBuildDemoAct(ZWMap& map) {
    map.ClearContents();
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store) return 0;

    ZWAssetGroup* group = map.GetAssetGroup(0);
    ZWSetName(group->name, sizeof group->name, "DemoAssets");
    AddAsset(map, 0, "assets\\walls\\plain_wall", 1, 0);
    AddAsset(map, 0, "assets\\floors\\steel_floor", 1, 0);
    // A one-leaf sliding door (door kind 1) that opens at speed 1: fully open in 20 updates.
    // 0x20 and 0x800: the player may use it, and it needs no key.
    AddAsset(map, 0, "assets\\doors\\sliding_door", 2, 0x401u | 0x20u | 0x800u);
    group->assets.At(2)->doorParams[0] = 1.0f;
    store->assetExtras[0].back().words[8] = 0x3F800000u;
    AddAsset(map, 0, "assets\\props\\crate", 5, 0);
    AddAsset(map, 0, "assets\\effects\\steam_vent", 6, 0);
    AddAsset(map, 0, "assets\\props\\figure_box", 5, 0);
    // The room pieces: walls, floors, ceilings, door frames and trims.
    ZWSetName(map.GetAssetGroup(kRoomGroup)->name, kZWNameLength, "DemoRooms");
    AddAsset(map, kRoomGroup, "assets\\rooms\\demo_wall", 1, 0);
    AddAsset(map, kRoomGroup, "assets\\rooms\\demo_floor", 3, 0);
    AddAsset(map, kRoomGroup, "assets\\rooms\\demo_ceiling", 4, 0);
    AddAsset(map, kRoomGroup, "assets\\rooms\\demo_frame", 2, 0);
    AddAsset(map, kRoomGroup, "assets\\rooms\\demo_trim", 1, 0);
    store->textures[0].push_back({});
    ZWSetName(store->textures[0][0].path, 256, "textures\\demo\\steel.dds");
    for (const char* sprite : {"textures\\particles\\steam", "textures\\particles\\dust", "textures\\particles\\splash"}) {
        store->textures[0].push_back({});
        ZWSetName(store->textures[0].back().path, 256, sprite);
    }
    store->textures[0].push_back({});
    ZWSetName(store->textures[0].back().path, 256, "textures\\Decals\\scorch");
    map.m_soundGroupCount = 1;
    ZWSetName(map.m_soundGroups[0].name, sizeof map.m_soundGroups[0].name, "Demo Ambience");
    AddSound(map, 0, "sfx\\ambience\\hum", 1);
    AddSound(map, 0, "drip", 0);
    store->signKeys.emplace_back("DEMO_SIGN_DECK_A");
    AddSoundTables(map);
    AddMaterial(map, 1, "rust_streaks");
    AddMaterial(map, kDemoFloorDecalMaterial, "floor_grime", kDemoSpriteDust, 0.0f);
    // The soot a blast leaves on the surface it faces, fading out over a thousand frames.
    AddMaterial(map, 3, "Scorch", kDemoTextureScorch, 0.001f);
    // Lit, soft-depth alpha in the off-screen layer 0, a 2 x 2 sheet, rising some 100 from its vent. Room 3's
    // lamp is 150 above the vent and reaches it faintly, so the steam carries a pale glow of its own and takes
    // the lamp's light round its far side: lit by the lamp alone it would be as dark as the bricks behind it.
    DemoPSys steamDef;
    steamDef.rate = 16.0f, steamDef.flags = 0x800, steamDef.soft1 = 50.0f, steamDef.sheet = 1, steamDef.axisB = -1.0f;
    steamDef.texture = kDemoSpriteSteam;
    steamDef.sizeMin = 20.0f, steamDef.sizeMax = 40.0f, steamDef.fadeAlpha = 0.6f;
    steamDef.speedMin = 40.0f, steamDef.speedMax = 60.0f, steamDef.lifeMin = 1500, steamDef.lifeMax = 2500;
    steamDef.glow = 0.55f, steamDef.wrap = 0.5f, steamDef.lean = 0.5f;
    AddParticleDef(map, "steam", steamDef);
    DemoPSys drips;  // falling, killed at the floor; each death may burst a splash
    drips.rate = 4.0f, drips.flags = 0x200000, drips.floorMode = 4, drips.speedMin = 50.0f, drips.speedMax = 80.0f;
    drips.spread = 2.0f, drips.sizeMin = 2.0f, drips.sizeMax = 3.0f;
    AddParticleDef(map, "drips", drips);
    DemoPSys dust;  // additive, drawn with the blend layers, drifting down slowly
    dust.rate = 30.0f, dust.renderMode = 1, dust.flags = 0x200000, dust.lifeMin = 3000, dust.lifeMax = 5000;
    dust.sizeMin = 2.0f, dust.sizeMax = 4.0f, dust.speedMin = 5.0f, dust.speedMax = 10.0f, dust.spread = 60.0f;
    AddParticleDef(map, "dust", dust);
    DemoPSys splash;  // the death template: a short burst
    splash.count = 6, splash.rate = 600.0f, splash.flags = 0x200000 | 0x400, splash.lifeMin = 200,
    splash.lifeMax = 400, splash.axisB = -1.0f, splash.sizeMin = 1.0f, splash.sizeMax = 2.0f;
    splash.texture = kDemoSpriteSplash;
    AddParticleDef(map, "splash", splash);
    // Fire: the placed fires and the floating ones of burning things, additive orange flames rising and fading.
    DemoPSys fire;
    fire.rate = 24.0f, fire.renderMode = 1, fire.flags = 0x200000, fire.lifeMin = 500, fire.lifeMax = 1000;
    fire.sizeMin = 8.0f, fire.sizeMax = 16.0f, fire.speedMin = 40.0f, fire.speedMax = 70.0f, fire.spread = 12.0f;
    fire.axisB = -1.0f, fire.fadeAlpha = 0.0f, fire.colour[1] = 0.55f, fire.colour[2] = 0.2f;
    AddParticleDef(map, kQenFireDefinition, fire);
    AddParticleDef(map, kQenFloatingFireDefinition, fire);
    // The points a burning fire is laid out as: flames, a faint heat haze, sparks and the steam of a put-out fire.
    DemoPSys flame = fire;
    flame.rate = 60.0f, flame.sizeMin = 14.0f, flame.sizeMax = 26.0f, flame.colour[1] = 0.45f, flame.colour[2] = 0.1f;
    flame.fadeAlpha = 1.0f, flame.texture = kDemoSpriteSplash;
    AddParticleDef(map, "SmallFireTest02", flame);
    DemoPSys haze = fire;
    haze.rate = 6.0f, haze.renderMode = 0, haze.fadeAlpha = 0.15f, haze.sizeMin = 20.0f, haze.sizeMax = 30.0f;
    haze.colour[0] = haze.colour[1] = haze.colour[2] = 0.5f;
    AddParticleDef(map, "MHHeatHaze", haze);
    DemoPSys fireSparks = fire;
    fireSparks.rate = 8.0f, fireSparks.sizeMin = 2.0f, fireSparks.sizeMax = 4.0f, fireSparks.speedMin = 80.0f;
    fireSparks.speedMax = 140.0f;
    fireSparks.colour[1] = 0.8f, fireSparks.colour[2] = 0.4f, fireSparks.fadeAlpha = 1.0f;
    AddParticleDef(map, "FireSparks", fireSparks);
    // A live cable's sparks: small, short-lived and slow, so they stay by the cable's end; bright and blue-white.
    DemoPSys cableSparks = fireSparks;
    cableSparks.rate = 12.0f, cableSparks.lifeMin = 150, cableSparks.lifeMax = 300, cableSparks.speedMin = 10.0f;
    cableSparks.speedMax = 30.0f, cableSparks.spread = 30.0f;
    cableSparks.colour[0] = 0.7f, cableSparks.colour[1] = 0.85f, cableSparks.colour[2] = 1.0f;
    AddParticleDef(map, "cable_sparks", cableSparks);
    steamDef.texture = kDemoSpriteSteam;
    AddParticleDef(map, "Mass_Steam_02", steamDef);
    // The characters' effects: a corpse's smoke, blood under water, the wet player's drips.
    AddParticleDef(map, "Corpse_Smoke", 8.0f);
    AddParticleDef(map, "UW_Blood", 30.0f);
    AddParticleDef(map, "Marra_Wet", 5.0f);
    // A shot's flash at the muzzle (the pistol's three, the long guns' five along the barrel, the shotgun's two, the
    // rest's one): a burst of bright, warm, additive flame gone within a tenth of a second.
    DemoPSys flash;
    flash.count = 6, flash.rate = 1000.0f, flash.renderMode = 1, flash.flags = 0x200000 | 0x400, flash.lifeMin = 60,
    flash.lifeMax = 130, flash.sizeMin = 8.0f, flash.sizeMax = 16.0f, flash.speedMin = 40.0f, flash.speedMax = 120.0f,
    flash.spread = 25.0f, flash.colour[1] = 0.8f, flash.colour[2] = 0.45f;
    flash.texture = kDemoSpriteSplash;
    for (const char* name : {"Pistol_Muzzle_Flash", "Pistol_Muzzle_Sparks", "Torch_LightTip", "Torch_LightMid",
                             "Torch_Light", "Torch_LightBase", "MuzzleFlash", "MuzzleFlash2"})
        AddParticleDef(map, name, flash);
    // A bullet's strike: bright grit thrown off the surface (the sonic rounds' sparks are bluer), and the pistol's
    // smoke, a grey puff.
    DemoPSys grit;
    grit.count = 16, grit.rate = 1600.0f, grit.renderMode = 1, grit.flags = 0x200000 | 0x400, grit.lifeMin = 150,
    grit.lifeMax = 350, grit.sizeMin = 4.0f, grit.sizeMax = 10.0f, grit.speedMin = 100.0f, grit.speedMax = 250.0f,
    grit.spread = 45.0f, grit.colour[1] = 0.9f, grit.colour[2] = 0.7f;
    for (const char* name : {"Bullet_Concrete", "Bullet_Wood"}) AddParticleDef(map, name, grit);
    grit.colour[0] = 0.7f, grit.colour[1] = 0.85f, grit.colour[2] = 1.0f;
    AddParticleDef(map, "Bullet_Metal", grit);
    grit.renderMode = 0, grit.count = 8, grit.lifeMin = 300, grit.lifeMax = 600, grit.speedMin = 20.0f, grit.speedMax = 50.0f;
    grit.colour[0] = grit.colour[1] = grit.colour[2] = 0.6f;
    AddParticleDef(map, "Pistol_Muzzle_Smoke", grit);
    // A bullet's entry into the water: its column, wide base and ring, each a short burst of the splash.
    for (const char* name : {"Bullet_Splash", "Bullet_Splash_Base2", "Bullet_Splash_Base"}) AddParticleDef(map, name, splash);
    // The water powers' effects, small and plain: the hands' ready, charging and overload glows, the shots'
    // waves and domes, the backfire, the marker and the column at the power point.
    for (const char* name :
         {"Water_Power_ArmCharge", "Water_Power_Fist", "Water_Power_Fist2", "Water_Power_Fist3", "Water_Power_Fist4",
          "Water_Power", "Water_Power02", "Water_power_Max2", "Water_Power_Max1", "Water_Power_Max3", "Breach_Spray",
          "PowerOverload_Flare", "PowerOverloadSphere", "PowerOverload_Vortex", "PowerOverload",
          "PowerOverload_ArmCharge", "Overload_Flash", "Overload_Beams", "Overload_Spray", "Water_PWR_Marker",
          "Water_P_Base", "Water_P_Column", "Water_P_Column2", "Water_P_Base2"})
        AddParticleDef(map, name, 12.0f);
    for (const char* name :
         {"Small_WaterPwr_Slam_Spray", "Small_Water_Pwr_Wave", "Small_flare_UW", "Small_RingWave_Ground",
          "Small_DomeRear2", "Small_Domerear2", "Small_water_Power_Shock", "Small_Dome_Front1", "Small_Dome2",
          "Water_Pwr_Shock_Wave_NM", "Underwater_Flare", "Compression_Wave", "Dome_Front2", "Dome_Front1",
          "Water_Pwr_Shock_Wave", "Dome_Rear1", "Dome_Rear2", "Water_Power_SlamSpray", "RingwaveGroundRB"})
        AddParticleDef(map, name, 40.0f);
    // The crush of a held character: a splat at each of its splash bones.
    AddParticleDef(map, "BloodSplat", 40.0f);
    // The explosions' layers: a bright additive fireball, a grey cloud that rises and fades, and fast sparks.
    DemoPSys fireball;
    fireball.count = 24, fireball.rate = 2400.0f, fireball.renderMode = 1, fireball.flags = 0x200000 | 0x400;
    fireball.lifeMin = 300, fireball.lifeMax = 600, fireball.sizeMin = 40.0f, fireball.sizeMax = 80.0f;
    fireball.speedMin = 60.0f, fireball.speedMax = 160.0f, fireball.spread = 90.0f, fireball.axisB = -1.0f;
    fireball.colour[1] = 0.6f, fireball.colour[2] = 0.2f;
    fireball.texture = kDemoSpriteSplash;
    AddParticleDef(map, "Explosion_Fireball", fireball);
    DemoPSys smoke = fireball;
    smoke.count = 16, smoke.rate = 800.0f, smoke.renderMode = 0, smoke.lifeMin = 1200, smoke.lifeMax = 2000;
    smoke.sizeMin = 50.0f, smoke.sizeMax = 100.0f, smoke.speedMin = 20.0f, smoke.speedMax = 60.0f;
    smoke.colour[0] = smoke.colour[1] = smoke.colour[2] = 0.35f;
    smoke.texture = kDemoSpriteDust;
    AddParticleDef(map, "Explosion_Smoke", smoke);
    DemoPSys sparks = fireball;
    sparks.count = 32, sparks.rate = 3200.0f, sparks.lifeMin = 200, sparks.lifeMax = 500, sparks.sizeMin = 4.0f;
    sparks.sizeMax = 8.0f, sparks.speedMin = 300.0f, sparks.speedMax = 600.0f, sparks.colour[1] = 0.85f;
    sparks.colour[2] = 0.5f;
    AddParticleDef(map, "Explosion_Sparks", sparks);
    // A window's glass breaking out of its wall: pale blue splinters, large, small and tiny, thrown once.
    DemoPSys glass = sparks;
    glass.lifeMin = 400, glass.lifeMax = 900, glass.speedMin = 100.0f, glass.speedMax = 250.0f, glass.axisB = 1.0f;
    glass.colour[0] = 0.7f, glass.colour[1] = 0.85f, glass.colour[2] = 1.0f;
    for (const auto& [name, size] : {std::pair{"Debris_Glass", 8.0f}, std::pair{"Debris_Glass_Small", 5.0f},
                                     std::pair{"Debris_Glass_Tiny", 3.0f}}) {
        glass.sizeMin = size, glass.sizeMax = size * 1.5f;
        AddParticleDef(map, name, glass);
    }
    ZWParamBlock block = {};
    block.uid = 7001;
    block.data[0] = Bits(1.0f);
    ZWSetName(block.name, sizeof block.name, "DeckLighting");
    map.m_paramBlocks.PushBack(block);
    UidTableAdd(kUidParamBlock, block.uid, 0);
    // The act's ambient light, a dim grey: the light set takes it at the start of play.
    ZWParamBlock ambient = {};
    ambient.uid = 7002;
    ambient.data[0] = ambient.data[1] = ambient.data[2] = Bits(0.1f);
    ZWSetName(ambient.name, sizeof ambient.name, "AmbientLight");
    map.m_paramBlocks.PushBack(ambient);
    UidTableAdd(kUidParamBlock, ambient.uid, 1);
    // The ray words of room 2's pool lamp (2470), which the light record does not carry: the caustic rays take
    // them at the start of play.
    ZWParamBlock rays = {};
    rays.uid = 2471;
    rays.values[0] = 2470;
    const float ray[10] = {0.2f, 0.35f, 0.0f, 0.0f, 1.0f, 0.0f, 0.8f, 4.0f, 0.07f, 0.007f};
    std::memcpy(rays.data, ray, sizeof ray);
    ZWSetName(rays.name, sizeof rays.name, kZWLightRaysBlock);
    map.m_paramBlocks.PushBack(rays);
    UidTableAdd(kUidParamBlock, rays.uid, 2);
    ZWDirtSetting dirt = {};
    dirt.words[0] = 7101;
    const char rust[16] = "rust";
    std::memcpy(&dirt.words[1], rust, sizeof rust);
    dirt.words[5] = 1;
    map.m_dirtSettings.PushBack(dirt);
    UidTableAdd(kUidDirtSettings, dirt.words[0], 0);
    ZWName32 speaker = {};
    ZWSetName(speaker.name, sizeof speaker.name, "Captain");
    map.m_speakerNames.PushBack(speaker);
    map.m_presetIds.PushBack(7201u);
    UidTableAdd(kUidPresetId, 7201u, 0);
    map.m_areaMusic[0] = 0;

    const char* steam =
        "6(20):SrcUid:51 flags:8 0 0 40 - ar1 0 0 1 - ar2 0 0 2 - acc 0 0 -1 - spread 5 5 0 - angles 0 0 0 0 - "
        "burstPc 0 - emitPc 1 - #ptcls 64 #burst 0 #emit 16 - system steam - burst none - emit puff - sound -1 -1 "
        "-1 1 0 0 - damage 0 0\n"
        "6(20):SrcUid:52 flags:8 0 0 10 - ar1 0 0 1 - ar2 0 0 1 - acc 0 0 0 - spread 2 2 0 - angles 0 0 0 0 - "
        "burstPc 0 - emitPc 1 - #ptcls 16 #burst 0 #emit 4 - system drips - burst none - emit drop - sound -1 -1 "
        "-1 1 0 0 - damage 0 0\n";
    ZWAddMapEffectFromText(map, "SteamVent", steam, std::strlen(steam));
    // The explosions' layers (the barrel's is a grenade-sized blast): a fireball, a smoke cloud rising over it and
    // sparks thrown wide, each a burst of its definition.
    const char* blast =
        "6(20):SrcUid:61 flags:8 0 0 0 - ar1 0 0 -1 - ar2 0 0 -1 - acc 0 0 0 - spread 20 20 20 - angles 0 0 0 0 - "
        "burstPc 0 - emitPc 1 - #ptcls 24 #burst 0 #emit 0 - system Explosion_Fireball - burst none - emit none - "
        "sound -1 -1 -1 1 0 0 - damage 0 0\n"
        "6(20):SrcUid:62 flags:8 0 0 -40 - ar1 0 0 -1 - ar2 0 0 -1 - acc 0 0 -20 - spread 30 30 10 - angles 0 0 0 0 - "
        "burstPc 0 - emitPc 1 - #ptcls 16 #burst 0 #emit 0 - system Explosion_Smoke - burst none - emit none - "
        "sound -1 -1 -1 1 0 0 - damage 0 0\n"
        "6(20):SrcUid:63 flags:8 0 0 0 - ar1 0 0 -1 - ar2 0 0 -1 - acc 0 0 400 - spread 10 10 10 - angles 0 0 0 0 - "
        "burstPc 0 - emitPc 1 - #ptcls 32 #burst 0 #emit 0 - system Explosion_Sparks - burst none - emit none - "
        "sound -1 -1 -1 1 0 0 - damage 0 0\n";
    for (const char* name : {"Grenade_Explosion2", "Default_Explosion", "Barrel_Explosion"})
        ZWAddMapEffectFromText(map, name, blast, std::strlen(blast));

    const float warm[4] = {1.0f, 0.85f, 0.6f, 1.5f}, cold[4] = {0.6f, 0.7f, 1.0f, 1.0f};
    const float coldLamp[4] = {0.6f, 0.7f, 1.0f, 1.6f};
    uint32_t uid = 1000;

    // Area 0: a corridor of three rooms, a door between the first two, an open way into the
    // third, and a room stacked on the first. Floors at 0, ceilings 300 above them (z -300).
    Select(map, 0);
    AddRoom(map, 1, 0, 0, 400, 400, 0, -300, kRoomPieces);
    AddRoom(map, 2, 400, 0, 800, 400, 0, -300, kRoomPieces);
    AddRoom(map, 3, 800, 0, 1200, 400, 0, -300, kRoomPieces);
    AddRoom(map, 4, 0, 0, 400, 400, -300, -600, kRoomPieces);
    // Room 1's wall at y 400 opens into the climbing hall (room 5).
    const int room1[4] = {0, 0, 2, 1}, room2[4] = {2, 0, 1, 0}, room3[4] = {1, 0, 0, 0}, room4[4] = {0, 0, 0, 0};
    WallSides(map, uid, 1, room1, 400);
    WallSides(map, uid, 2, room2, 400);
    WallSides(map, uid, 3, room3, 400);
    WallSides(map, uid, 4, room4, 400);
    AddContentItem(map, 2001, {100, 100, -30, 0}, 0, 0);
    // The crate carries a tint record on its first part: drawn blue through the g-buffer's tint.
    if (ZWContent* crate = map.GetContent(map.GetContentCount() - 1); crate && !crate->tailBlock) {
        const ZWTintRecord tint = {0xFF2080FFu, 0xFF104080u, 1u};
        crate->tailBlock = EngineHeapAlloc(sizeof tint);
        if (crate->tailBlock) std::memcpy(crate->tailBlock, &tint, sizeof tint);
    }
    AddContentItem(map, 2002, {600, 200, -30, 0}, 0, 0x100u);
    AddContentItem(map, 2003, {200, 200, -330, 0}, 0, 0);
    AddContentItem(map, 2004, {100, 200, -100, 0}, 0, 0, kFigureAsset);  // where its walk starts
    AddLight(map, 3001, {200, 200, -250, 0}, 400.0f, warm);
    AddLight(map, 3002, {1000, 200, -250, 0}, 350.0f, coldLamp, 2, kZWLightCaustics);
    // A small lamp in room 3's far corner, flickering with 3002 through the graph "LampFlicker".
    AddLight(map, 3004, {1100, 350, -250, 0}, 150.0f, coldLamp, 2);
    // The shadow lamp in room 1's far corner, behind the crate as the start camera sees it: the crate's shadow
    // falls across the floor towards the camera.
    const float shadowLamp[4] = {0.95f, 0.95f, 0.9f, 2.6f};
    AddLight(map, 3003, {40, 40, -220, 0}, 350.0f, shadowLamp, 2, kZWLightCastsShadow);
    // A wall sconce hanging 80 units out from the wall at y = 0, 120 above the floor: its small radius reaches no
    // surface, so only its glow volume shows, a warm haze on that wall beside the crate.
    const float sconce[4] = {1.0f, 0.7f, 0.4f, 2.0f};
    AddLight(map, 3006, {200, 80, -120, 0}, 45.0f, sconce, 2, kZWLightBeam);
    if (ZWLight* l = map.m_lights.At(map.GetCurrentArea(), LastIndex(map, map.m_lights))) l->innerRadius = 10.0f;
    // Room 2's pool lamp, 170 above the water: it casts the under-water rays, a narrow cone of 500 table
    // directions straight down, 4 units wide, flickering between alpha 0.05 and 0.35.
    const float poolLamp[4] = {0.6f, 0.8f, 1.0f, 1.2f};
    AddLight(map, 2470, {600, 200, -230, 0}, 260.0f, poolLamp, 2, kZWLightRays);
    AddTrigger(map, 4001, "DoorApproach", {350, 100, -200, 0}, {450, 300, 0, 0}, 0);
    AddTrigger(map, 4002, "UpperDeck", {0, 0, -600, 0}, {400, 400, -300, 0}, 2);
    // The figure walks it with its feet 10 above the floor: its middle, its place, 90 higher.
    const Vec4 patrol[4] = {{100, 200, -100, 0}, {600, 200, -100, 0}, {1000, 200, -100, 0}, {1100, 350, -100, 0}};
    AddSpline(map, 5001, "PatrolRoute", patrol, 4);
    // Room 3's steam vent, a pipe's mouth 100 above the floor: clear of the flood (80 at the start, some 65 once
    // the rooms share the water), whose surface hides what lies under it from a camera above it.
    // Its steam scalds (hazard kind 2, words 64 and 65): 0.02 of health a second to whoever stands in the plume.
    if (ZWParticleSystemInstance* vent = AddParticles(map, 6001, "steam", {1000, 100, -100, 0}, true))
        vent->damage = 2, vent->damageF = 0.02f;
    // A torn cable's live end in room 3's south-east corner, 30 above the floor in the flood: its sparks shock
    // (hazard kind 3, words 64 and 65) whoever stands at it, 0.2 of health at once and again every interval, and a
    // body they kill smokes. Her ways through room 3 and the deck guards' round keep well clear of it.
    if (ZWParticleSystemInstance* cable = AddParticles(map, 6004, "cable_sparks", {1160, 40, -30, 0}, false))
        cable->damage = 3, cable->damageF = 0.2f;
    // Dust in front of room 1's right wall, through lamp 3001's light (height 200: z -200).
    AddParticles(map, 6002, "dust", {150, 300, -200, 0}, false);
    // A fire on the floor of the upper room (4), rising against the pull of its placement.
    if (ZWParticleSystemInstance* fire = AddParticles(map, 6003, kQenFireDefinition, {100, 100, -300, 0}, false))
        fire->acceleration = {0, 0, -20.0f, 0};
    AddSoundRecord(map, 8001, {1000, 100, -150, 0}, 1.0f);
    demo_sound::Add(map);
    // Room 2's water: a source item (kind 2, enabled) at 60 above the floor keeps the room topped
    // up to that height, which is also the room's level in the water table.
    AddWaterSource(map, 8002, {600, 350, -60, 0});
    if (ZWWaterSource* w = map.m_waterSources.At(map.GetCurrentArea(), LastIndex(map, map.m_waterSources)))
        SetWaterSourceFlags(*w, (2u << kWaterSourceKindShift) | 2u);
    // A fountain (kind 7, enabled) of radius 30 under the water in room 2's far corner: it stirs the water
    // outward and throws spray and droplets.
    AddWaterSource(map, 8091, {760, 360, -40, 0});
    if (ZWWaterSource* w = map.m_waterSources.At(map.GetCurrentArea(), LastIndex(map, map.m_waterSources))) {
        SetWaterSourceFlags(*w, (7u << kWaterSourceKindShift) | 2u);
        w->fileValue2 = Bits(30.0f);
    }
    // The start camera: high in the far corner of room 1, looking down across the room at its crate.
    AddCamera(map, 8003, {380, 380, -250, 0}, {-0.6f, -0.6f, 0.5f, 0});
    AddConstraint(map, 8004, {700, 200, -290, 0});
    const float fade[3][2] = {{0, 0}, {1, 0.5f}, {2, 1}};
    AddBezier(map, 8005, "LightFade", fade, 3);
    const uint32_t lower[2] = {2001, 2002};
    AddZone(map, 8006, "LowerDeck", lower, 2);
    // The patrol zone of the team "Deck Guards" (its record names zone 9002): room 2, where its soldiers stand.
    const uint32_t guardPost[1] = {2};
    AddZone(map, 9002, "GuardPost", guardPost, 1);
    AddPresetRef(map, 8007, 7201u);
    AddRegionName(map, "Corridor", 1);
    uint32_t settingUid = 8100;
    AddRoomSettings(map, settingUid, 1);
    AddFloorDecal(map);
    // Rooms 2 and 3 hold water too: the same look wherever the player wades.
    AddRoomWater(map, settingUid++, 2);
    AddRoomWater(map, settingUid++, 3);
    AddAreaLists(map, 3, 0x10);
    AddListSet(map, 8008, "AlarmStates");
    // The player starts in room 1 at the player character's place (uid 9102 is the NPC definition "Marra").
    AddPlayerStart(map, 8010, 9102, {kDemoPlayerStartX, kDemoPlayerStartY, 0, 0});
    // The guard (NPC definition 9101) stands in room 2 by the far wall from the door, the captain (9103) along the
    // same wall; both face the door.
    AddNpcStart(map, 9101, {700, 320, 0, 0}, {-1, 0, 0, 0});
    AddNpcStart(map, 9103, {740, 120, 0, 0}, {-1, 0, 0, 0});
    // The opening pan's path across room 3, in front of the lamp.
    const Vec4 intro[3] = {{840, 360, -220, 0}, {1000, 370, -170, 0}, {1160, 360, -220, 0}};
    AddSpline(map, 5003, "IntroPath", intro, 3);
    AddIntroPan(map, 5003);
    AddFigureWalk(map);
    AddGuardGreets(map);
    AddMenuSequences(map);
    AddLampFlickerGraph(map);
    AddDemoActionsGraph(map);
    AddDemoCollectableGraph(map);
    AddDemoObjectiveGraph(map);
    AddDemoGuardSightGraph(map);
    AddScript(map, 1, "deck_a.lua", "ScriptVersion = \"1.51\" function OnEnter() end");
    AddScript(map, 0, "DemoObjects", kDemoObjectsScript);
    AddScript(map, 0, "DemoGame", kDemoGameScript);
    AddScript(map, 0, "DemoHeartbeat", kHeartbeatScript);
    const uint32_t keys[2] = {2001, 2003};
    AddAreaItem(map, 4001, keys, 2);
    AddDemoLinks(map);
    AddFloatingCrate(map);
    // A steel ball on room 1's floor beside the crate: it owns the room's environment probe (its cube
    // "textures\EnvMaps\7d8.dds", six faces of distinct colours) and reflects it.
    AddAsset(map, 0, "assets\\props\\steel_ball", 5, 0);
    constexpr int32_t kSteelBallAsset = 7;  // kind-5 slot after the physics links' four and the floating crate
    AddContentItem(map, 2008, {70, 210, -20, 0}, kZWContentOwnsEnvProbe, 0, kSteelBallAsset);
    AddLooseCrate(map);
    AddFloodedRoom(map);
    AddClimbHall(map);
    MakePropsSolid(map);
    AddSecurityCamera(map);
    AddPlayerPistolRecord(map);
    AddPlayerDeviceRecords(map);
    AddKeyCard(map);
    AddAmmoBox(map);
    AddExplosiveBarrel(map);
    AddHallWindow(map);
    AddSoldierShotgunAsset(map);
    AddHandGrenadeAsset(map);
    AddHallCrate(map);
    AddRoom3Turret(map);
    AddCargoStack(map);
    // The level's locked door and its key, its checkpoint and its second objective.
    AddCaptainsStore(map);
    AddCaptainsKeycard(map);
    AddRoom3Checkpoint(map);
    AddDemoStoreObjectiveGraph(map);
    AddMuzzleFlashGroup(map);

    // Area 1: two rooms joined by an open edge.
    Select(map, 1);
    AddRoom(map, 11, 0, 0, 600, 400, 0, -400, kRoomPieces);
    AddRoom(map, 12, 600, 0, 1000, 400, 0, -400, kRoomPieces);
    const int room11[4] = {0, 0, 1, 0}, room12[4] = {1, 0, 0, 2};
    WallSides(map, uid, 11, room11, 400);
    WallSides(map, uid, 12, room12, 400);
    AddContentItem(map, 2101, {300, 200, -30, 0}, 0, 0);
    AddLight(map, 3101, {800, 200, -300, 0}, 500.0f, cold);
    AddTrigger(map, 4101, "ActExit", {900, 300, -100, 0}, {1000, 400, 0, 0}, 0x400u);
    AddParticles(map, 6101, "drips", {300, 300, -390, 0}, false);
    if (ZWParticleSystemInstance* drips = map.m_particleSystems.At(map.GetCurrentArea(), 0)) {
        ZWSetName(drips->burstName, sizeof drips->burstName, "splash");
        drips->burstCount = 1;
        drips->burstPercent = 100.0f;
    }

    Select(map, 0);
    AddLevelEndTrigger(map);
    AddAct1Trigger(map);
    AddHackPanel(map);
    StandStoreObjectiveInStore(map);
    AddBreathMask(map);
    AddFloodedPassage(map);
    AddRoom2WorkLamps(map);
    AddConstructionRobot(map);
    AddDeckGuardsRound(map);
    GivePlayerPistolItsModel(map);
    GiveStickyDevicesTheirModel(map);
    GivePlayerDeviceItsModel(map);
    AddCypherAnnex(map);
    AddAnnexStairAndConduit(map);
    if (QenMap* game = dynamic_cast<QenMap*>(&map); game && (!QenAddDemoGameRecords(*game) || !QenAddDemoRobotRecords(*game)))
        return 0;
    return 1;
}

namespace {

struct Rng {
    uint32_t state;
    uint32_t Next() { return state = RandomStep(state); }
    int Int(int n) { return n > 0 ? int(Next() % uint32_t(n)) : 0; }
    float Grid(int n, float step) { return float(Int(n)) * step; }
};

void KeepBytes(ZWAreaDataStore* as, int section, const std::vector<uint32_t>& words, uint32_t count = 0) {
    std::vector<uint8_t>& out = as->kept[section];
    out.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreLE32(out.data() + 4 * i, words[i]);
    as->keptCount[section] = count;
}

}  // namespace

int ZWBuildRandomAct(ZWMap& map, uint32_t seed, int areas, int rooms) {
    map.ClearContents();
    Rng rng{seed * 2654435761u + 1};
    ZWAssetGroup* group = map.GetAssetGroup(0);
    ZWSetName(group->name, sizeof group->name, "Generated");
    AddAsset(map, 0, "gen\\wall", 1, 0);
    AddAsset(map, 0, "gen\\door", 2, rng.Int(2) ? 0x800u : 0u);
    AddAsset(map, 0, "gen\\prop", 5, 0);
    uint32_t uid = 1;
    for (int a = 0; a < areas && a < kZWMaxAreas; ++a) {
        Select(map, a);
        for (int k = 0; k < rooms; ++k) {
            float x = float(k % 8) * 400.0f, y = float(k / 8) * 400.0f, base = -rng.Grid(3, 300.0f);
            float w = 100.0f + rng.Grid(4, 100.0f), d = 100.0f + rng.Grid(4, 100.0f);
            uint32_t rect = uid++;
            AddRoom(map, rect, x, y, x + w, y + d, base, base - 200.0f - rng.Grid(3, 50.0f));
            for (int side = 0; side < 4; ++side) {
                int kind = rng.Int(3);
                int32_t wall = kind == 1 ? -1 : kWallAsset;
                int e = AddSideEdge(map, uid++, rect, side, 0, side & 1 ? w : d, wall, kind == 2 ? kDoorAsset : -1,
                                    uint32_t(rng.Int(3)));
                ZWEdge* edge = map.GetEdge(e);
                if (edge && rng.Int(4) == 0) {
                    uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
                    edge->SetDataBlob(1 + uint32_t(rng.Int(7)), 1, bytes);
                }
            }
            if (rng.Int(2)) {
                uint32_t flags = rng.Next() & ~(0x4000000u | 0xE00000u | 4u);
                uint32_t attrs = rng.Next() & 0x3FF807FEu;
                AddContentItem(map, uid++, {x + 50, y + 50, base, 0}, flags, attrs);
                ZWContent* c = map.GetContent(map.GetContentCount() - 1);
                if (c && rng.Int(2)) c->SetIndexedValue(rng.Int(4), int32_t(rng.Next()));
                if (c && rng.Int(2)) {
                    c->tailBlock = EngineHeapAlloc(12);
                    uint32_t tail[3] = {rng.Next(), rng.Next(), rng.Next()};
                    if (c->tailBlock) std::memcpy(c->tailBlock, tail, 12);
                }
            }
            if (rng.Int(3) == 0) {
                const float colour[4] = {1, 1, 1, 1};
                AddLight(map, uid++, {x + 20, y + 20, base - 100, 0}, 100.0f + rng.Grid(5, 50.0f), colour, 1);
            }
            if (rng.Int(4) == 0) {
                uint32_t flags = rng.Int(2) ? 2u : (rng.Int(2) ? 0x400u : 0u);
                AddTrigger(map, uid++, "Gen", {x, y, base - 40, 0}, {x + 40, y + 40, base, 0}, flags);
            }
            if (rng.Int(5) == 0) {
                const Vec4 pts[3] = {{x, y, base, 0}, {x + 50, y, base, 0}, {x + 50, y + 50, base, 0}};
                AddSpline(map, uid++, "GenPath", pts, 2 + rng.Int(2));
            }
            if (rng.Int(5) == 0) AddParticles(map, uid++, "gen", {x, y, base - 10, 0}, rng.Int(2) != 0);
        }
        // Graph-script elements in the marked form the writer writes (the older form is read only).
        ZWAreaDataStore* as = ZWGetAreaDataStore(map, a);
        if (!as) return 0;
        KeepBytes(as, 34, {2, uid++, 0, 0, rng.Next() & 0x70FF2398u, 0x78115038u, 2, 0x10003u, 0, 2, 0x5347u, 1, uid, 0x01020304u, 4, rng.Next(),
                           uid++, 0, 0, 0, 0x78115038u, 2, 0x10007u, 7, 2, 0x5347u, 0, 0});
        if (rng.Int(2)) AddScript(map, rng.Next(), "gen.lua", rng.Int(2) ? "abcd" : "");
        if (rng.Int(2)) AddListSet(map, uid++, "GenStates");
        if (rng.Int(2)) AddSequence(map, uid++, "GenSequence");
        if (rng.Int(2)) {
            const uint32_t keys[3] = {rng.Next(), rng.Next(), rng.Next()};
            AddAreaItem(map, rng.Next(), keys, rng.Int(4));
        }
        AddAreaLists(map, rng.Next(), rng.Next());
        for (int k = rng.Int(3); k > 0; --k) AddSoundRecord(map, uid++, {rng.Grid(8, 50), 0, 0, 0}, 0.25f * float(rng.Int(5)));
        if (rng.Int(2)) AddCamera(map, uid++, {rng.Grid(8, 50), rng.Grid(8, 50), -100, 0});
        if (rng.Int(2)) AddWaterSource(map, uid++, {rng.Grid(8, 50), rng.Grid(8, 50), -100, 0});
        if (rng.Int(2)) AddConstraint(map, uid++, {rng.Grid(8, 50), rng.Grid(8, 50), -100, 0});
        if (rng.Int(2)) AddRoomSettings(map, uid, 1);
        if (rng.Int(2)) {
            const float pts[2][2] = {{0, rng.Grid(4, 0.25f)}, {1, 1}};
            AddBezier(map, uid++, "GenCurve", pts, 1 + rng.Int(2));
        }
        if (rng.Int(2)) {
            const uint32_t items[3] = {rng.Next(), rng.Next(), rng.Next()};
            AddZone(map, uid++, "GenZone", items, rng.Int(4));
        }
        if (rng.Int(2)) AddRegionName(map, "GenRegion", 1);
    }
    if (QenMap* game = dynamic_cast<QenMap*>(&map); game && !QenAddRandomGameRecords(*game, seed, areas)) return 0;
    Select(map, 0);
    return 1;
}

std::vector<uint8_t> ZWMakeDemoActFile() {
    std::unique_ptr<ZWMap> map(new (std::nothrow) QenMap);
    if (!map || !ZWBuildDemoAct(*map)) return {};
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}

std::vector<uint8_t> ZWMakeRobotFixtureActFile() {
    std::unique_ptr<QenMap> map(new (std::nothrow) QenMap);
    if (!map || !ZWBuildDemoAct(*map)) return {};
    Select(*map, 0);
    MoveRobotToRoom1Corner(*map);
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}

const char* const* ZWDemoWaterSoundNames() { return demo_sound::kWaterSoundNames; }

const char* ZWDemoObjectivesXml() {
    // The waypoints in metres with z up: room 3's middle, (1000, 200, 0) in game units, and the store's on its floor,
    // (550, 900, -250).
    return "<objectives>\n"
           "  <objective><id>reach_room3</id><type>normal</type>\n"
           "    <waypoint><x>10</x><y>2</y><z>0</z></waypoint></objective>\n"
           "  <objective><id>open_store</id><type>normal</type>\n"
           "    <waypoint><x>5.5</x><y>9</y><z>2.5</z></waypoint></objective>\n"
           "</objectives>\n";
}

const char* ZWDemoCollectablesXml() {
    // Top-level elements one after another: each is a record.
    return "<collectable_group>\n"
           "  <type>JOURNAL</type><owner>Marra</owner><id>7000</id><title>Deck logs</title>\n"
           "  <collectable><id>7001</id><score>1000</score><flags>17</flags><title>Deck log</title>\n"
           "    <body>The pumps were shut at the second bell.</body></collectable>\n"
           "</collectable_group>\n"
           "<collectable><type>ITEM</type><owner>Marra</owner><id>7002</id><score>500</score><flags>1</flags>\n"
           "  <title>Captain's keycard</title><asset><group>props</group><name>crate</name></asset></collectable>\n"
           "<collectable><type>ITEM</type><owner>Marra</owner><id>7003</id><score>250</score><flags>0</flags>\n"
           "  <title>Cypher</title><asset><group>props</group><name>crate</name></asset></collectable>\n";
}

ZWSequence* ZWAddCharacterSequence(ZWMap& map, uint32_t uid, const char* name, uint32_t npcUid,
                                   const ZWCharacterKeySpec* keys, int count) {
    ZWSequence* s = NewAreaSequence(map, uid, name);
    if (!s) return nullptr;
    ZWSequenceTrack* track = s->tracks.PushBack();
    if (!track) return nullptr;
    track->type = 2;
    track->targetUid = npcUid;
    track->target = -1;
    for (int i = 0; i < count; ++i) {
        const ZWCharacterKeySpec& k = keys[i];
        ZWSequenceKey* key = track->keys.PushBack();
        if (!key) return nullptr;
        key->kind = k.kind;
        key->start = k.start;
        key->end = k.end;
        uint8_t payload[64] = {};
        StoreLE32(payload, k.words[0]);
        StoreLE32(payload + 4, k.words[1]);
        StoreLE32(payload + 8, k.words[2]);
        key->SetData(int(track->type), payload, sizeof payload);
    }
    UidTableAdd(kUidSequence, s->uid, map.m_sequences[map.GetCurrentArea()].Count() - 1);
    return s;
}

uint8_t* ZWAddAreaGraphElement(ZWMap& map, const char* graph, uint32_t uid, int kind, uint32_t flags, uint32_t size,
                               uint32_t next) {
    return AddGraphElement(map, graph, uid, kind, flags, size, next, 0);
}
