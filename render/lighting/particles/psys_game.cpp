// The particle systems in the running game.
#include "render/lighting/particles/psys_game.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/light_set.h"
#include "render/render_state_cache.h"
#include "render/scene/skin_palette.h"
#include "render/texture_table.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/lighting/game/game_render_list.h"
#include "render/view.h"
#include "world/map.h"
#include "world/water_surface.h"
#include "world/sections/map_data_store.h"

PSysRunStats g_PSysRunStats;

namespace {

ZWParticleSystemRecord g_records[kPSysSlots + 1];

// What each slot's system was at the end of the last update pass, for owners on other threads: its id, state and
// live particles; and the rewinds owners asked for, applied by the next pass.
struct SlotSnapshot {
    std::atomic<int32_t> id{0}, state{kPSysFree}, live{0};
    std::atomic<float> rate{0.0f}, radius{0.0f};
    std::atomic<int32_t> rewind{0};
    std::atomic<int32_t> modeMask{0};
};
SlotSnapshot g_snapshots[kPSysSlots + 1];

void Snapshot(int32_t slot, const PSysInstance& s) {
    SlotSnapshot& n = g_snapshots[slot];
    n.state.store(s.state, std::memory_order_relaxed);
    n.live.store(s.liveCount, std::memory_order_relaxed);
    n.rate.store(s.rate, std::memory_order_relaxed);
    n.radius.store(s.sphereRadius, std::memory_order_relaxed);
    n.modeMask.store(s.viewMask, std::memory_order_relaxed);
    n.id.store(s.id, std::memory_order_release);
}

// Owners' moves and rate changes of a system, taken by the next pass (nothing else is locked inside).
struct OwnerRequest {
    int32_t id = 0;
    int32_t move = 0, changeRate = 0, changeSpeed = 0, orient = 0, land = 0;
    int32_t modeBits = 0;
    int32_t emission = 0;  // 1 let go, 2 held
    int32_t offset = 0, spawnSet = 0, spawnScaled = 0, place = 0, clearRunState = 0, stopForGood = 0;
    Vec4 position = {}, axisA = {}, axisB = {}, emitterOffset = {}, placeAt = {};
    float rate = 0.0f, speed = 0.0f;
    float sizeMin = 0.0f, sizeRange = 0.0f, spawnScale = 1.0f, boxScale = 1.0f;
    PSysPlane landing = {};
    PSysParticleHook landed = nullptr;
};
OwnerRequest g_requests[kPSysSlots + 1];
// Each slot's landing plane: written only by the update pass (its lock held), read by the same pass's moves.
PSysPlane g_landingPlanes[kPSysSlots + 1];
CriticalSection g_requestLock;
std::atomic<int32_t> g_requestsMade{0};  // requests since the last pass took them

// The world matrices of the models that systems are attached to, taken on the main thread before each pass (the
// model table is the main thread's); the pass reads them through the model services.
struct AttachedMatrix {
    int32_t model;
    Matrix4 matrix;
};
AttachedMatrix g_attached[kPSysSlots];
int32_t g_attachedCount = 0;

void TakeAttachedMatrices() {
    g_attachedCount = 0;
    const PSysHandle* live = KLPSysMgr::LiveList();
    for (int32_t i = 0; i < KLPSysMgr::LiveCount(); ++i) {
        const PSysInstance* s = KLPSysMgr::Find(live[i]);
        if (!s || s->attachedModel <= 0 || !(s->attachBits & 2)) continue;
        bool known = false;
        for (int32_t k = 0; k < g_attachedCount && !known; ++k) known = g_attached[k].model == s->attachedModel;
        if (known || g_attachedCount >= kPSysSlots) continue;
        AttachedMatrix& a = g_attached[g_attachedCount];
        if (GetModelInstanceMatrix(s->attachedModel, &a.matrix)) a.model = s->attachedModel, ++g_attachedCount;
    }
}

int AttachedWorldMatrixOf(int32_t model, Matrix4& out) {
    for (int32_t k = 0; k < g_attachedCount; ++k)
        if (g_attached[k].model == model) return out = g_attached[k].matrix, 1;
    return 0;
}

// The posed points of a skin model's mesh: per vertex its world position and its normal, the normal's horizontal
// part made unit length (left as it is when it has none). Skinned parts are blended from the four bones of their
// palette, then the whole mesh goes through the instance's world matrix. Main thread (the model table's); the
// count of points written, 0 for a deleted instance or one without vertices.
int32_t PoseSkinPoints(int32_t model, float* out, int32_t count) {
    ModelInstanceRecord* r = GetModelInstance(model);
    if (!r || r->vertexCount <= 0 || count <= 0) return 0;
    std::vector<FullVertex> v(size_t(r->vertexCount));
    if (!GetModelInstanceVertices(model, v.data())) return 0;
    std::vector<Vec3> position(v.size()), normal(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        position[i] = MakeVec3(v[i].position[0], v[i].position[1], v[i].position[2]),
        normal[i] = MakeVec3(v[i].normal[0], v[i].normal[1], v[i].normal[2]);
    for (int32_t k = 0; r->modelParts && k < r->partCount; ++k) {
        const ModelPart& part = r->modelParts[k];
        const int32_t bones = std::clamp(part.paletteSize, 0, kPartPaletteSize);
        if (bones == 0 || !(part.materialFlags & kVfSkin)) continue;
        uint32_t numbers[kPartPaletteSize];
        Matrix4 palette[kPartPaletteSize];
        for (int32_t b = 0; b < bones; ++b) numbers[b] = part.palette[b];
        if (!BuildInstanceSkinPalette(numbers, uint32_t(bones), uint32_t(model), palette)) continue;
        const int64_t first = PartFirstVertex(part), end = first + int64_t(PartVertexCount(part));
        for (int64_t i = std::max<int64_t>(first, 0); i < end && i < int64_t(v.size()); ++i) {
            Vec3 p = MakeVec3(0, 0, 0), n = MakeVec3(0, 0, 0);
            for (int w = 0; w < 4; ++w) {
                const float weight = v[i].weights[w];
                const int32_t bone = v[i].bones[w];
                if (weight <= 0.0f || bone < 0 || bone >= bones) continue;
                p = Vec3Add(p, Vec3Scale(Vec3TransformPoint(position[i], palette[bone]), weight));
                n = Vec3Add(n, Vec3Scale(Vec3TransformNormal(normal[i], palette[bone]), weight));
            }
            position[i] = p, normal[i] = n;
        }
    }
    Matrix4 world;
    if (!GetModelInstanceMatrix(model, &world)) Matrix4Identity(world);
    const int32_t n = std::min(count, r->vertexCount);
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 p = Vec3TransformPoint(position[i], world), d = Vec3TransformNormal(normal[i], world);
        const float flat = std::sqrt(d.x * d.x + d.y * d.y);
        float* o = out + 6 * i;
        o[0] = p.x, o[1] = p.y, o[2] = p.z;
        o[3] = flat > 1e-6f ? d.x / flat : d.x, o[4] = flat > 1e-6f ? d.y / flat : d.y, o[5] = d.z;
    }
    return n;
}

// The skin models' posed points, taken on the main thread before each pass; the pass's skin update copies them.
struct SkinPoints {
    int32_t model = 0;
    std::vector<float> points;  // six floats a vertex
};
std::vector<SkinPoints> g_skinPoints;
std::thread::id g_mainThread;  // the model table's thread: the one that installed the services

void TakeSkinPoints() {
    size_t used = 0;
    const PSysHandle* live = KLPSysMgr::LiveList();
    for (int32_t i = 0; i < KLPSysMgr::LiveCount(); ++i) {
        const PSysInstance* s = KLPSysMgr::Find(live[i]);
        if (!s || s->skinModel <= 0 || s->emissionPointCount <= 0) continue;
        bool known = false;
        for (size_t k = 0; k < used && !known; ++k) known = g_skinPoints[k].model == s->skinModel;
        if (known) continue;
        if (used == g_skinPoints.size()) g_skinPoints.emplace_back();
        SkinPoints& e = g_skinPoints[used];
        const ModelInstanceRecord* r = GetModelInstance(s->skinModel);
        const int32_t n = r ? r->vertexCount : 0;
        e.points.resize(size_t(std::max(n, 0)) * 6);
        e.model = n > 0 && PoseSkinPoints(s->skinModel, e.points.data(), n) == n ? s->skinModel : 0;
        if (e.model) ++used;
    }
    for (size_t k = used; k < g_skinPoints.size(); ++k) g_skinPoints[k].model = 0;
}

// The mesh's vertex count, asked when a system naming a skin model is made (by the map, on the main thread).
int32_t SkinVertexCountOf(int32_t model) {
    const ModelInstanceRecord* r = GetModelInstance(model);
    return r ? std::max(r->vertexCount, 0) : 0;
}

// On the main thread (a creation) the points are posed at once; on the update task they are the points taken
// before the pass.
int32_t SkinVerticesOf(int32_t model, float* out, int32_t count) {
    if (std::this_thread::get_id() == g_mainThread) return PoseSkinPoints(model, out, count);
    for (const SkinPoints& e : g_skinPoints)
        if (e.model == model) {
            const int32_t n = std::min(count, int32_t(e.points.size() / 6));
            std::copy(e.points.begin(), e.points.begin() + 6 * n, out);
            return n;
        }
    return 0;
}

void ApplyRequests(int32_t slot, PSysInstance& s) {
    ScopedLock lock(g_requestLock);
    OwnerRequest& q = g_requests[slot];
    if (q.id != s.id) return;
    if (q.move) s.position = q.position;
    if (q.changeRate) s.rate = q.rate;
    if (q.changeSpeed) s.speedMin = q.speed, s.speedRange = 0.0f;
    if (q.orient) {
        auto given = [](const Vec4& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; };
        s.axisA = given(q.axisA) ? q.axisA : s.createdAxisA;
        s.axisB = given(q.axisB) ? q.axisB : s.createdAxisB;
        s.thirdAxis = Vec4{s.axisA.y * s.axisB.z - s.axisA.z * s.axisB.y, s.axisA.z * s.axisB.x - s.axisA.x * s.axisB.z,
                           s.axisA.x * s.axisB.y - s.axisA.y * s.axisB.x, 0.0f};
    }
    if (q.modeBits) s.SetMode(s.flags | q.modeBits);
    if (q.place) {
        s.position = s.previousPosition = s.trailPoint = q.placeAt;
        s.emitterOffset = {}, s.positionSum = {};
    }
    if (q.offset) s.emitterOffset = q.emitterOffset;
    if (q.spawnSet) s.sizeMin = q.sizeMin, s.sizeRange = q.sizeRange;
    if (q.spawnScaled) {
        s.sizeMin *= q.spawnScale, s.sizeRange *= q.spawnScale;
        for (int k = 0; k < 3; ++k) s.box[k] *= q.boxScale;
    }
    if (q.clearRunState) s.stop = 0, s.stopRequest = 0, s.stopForGood = 0;
    if (q.stopForGood) s.stopRequest = 1, s.stopForGood = 1;
    // The hold itself is the record's enabled flag (control bit 0, taken before the requests); here the timer.
    if (q.emission == 2) {
        s.budget = 0;
    } else if (q.emission == 1 && !(s.flags & kPSysTriggered)) {
        s.budget = s.capacity;
        if (s.state == kPSysArmed) s.state = kPSysRunning;
    }
    if (q.land) {
        g_landingPlanes[slot] = q.landing;
        s.killPlanes = &g_landingPlanes[slot];
        s.killCount = 1;
        s.planeHitHook = q.landed;
    }
    q = {};
}

constexpr float kNoClip = 1e22f;

int CreateHook(const ZWParticleSystemDesc& d, ZWParticleSystemHandle& out) {
    out = {};
    PSysDesc desc = PSysDescFromWorld(d);
    const PSysHandle h = KLPSysMgr::CreateSystem(desc);
    if (!h.slot) return 0;
    ZWParticleSystemRecord& r = g_records[h.slot];
    r = {};
    r.id = uint32_t(h.id);
    r.state = 1;
    r.clipUpper = kZWParticleNoClipUpper, r.clipLower = kZWParticleNoClipLower;
    r.flags = kZWParticleEnabled;
    r.mode = KLPSysMgr::Find(h)->state;
    r.desc = d;
    g_snapshots[h.slot].rewind.store(0, std::memory_order_relaxed);
    Snapshot(h.slot, *KLPSysMgr::Find(h));
    ++g_PSysRunStats.created;
    out = {uint32_t(h.id), uint32_t(h.slot)};
    return 1;
}

void ReleaseHook(uint32_t id, uint32_t slot, int immediate) {
    KLPSysMgr::ReleaseSystem(int32_t(id), int32_t(slot), immediate ? 0 : 1);
}

ZWParticleSystemRecord* RecordHook(ZWParticleSystemHandle h) {
    PSysInstance* s = KLPSysMgr::Find({int32_t(h.id), int32_t(h.slot)});
    return s && s->state != kPSysFree ? &g_records[h.slot] : nullptr;
}

// A child linked by the map becomes the parent's birth (first) or death (second) template.
void LinkTemplate(PSysInstance& parent, const ZWParticleSystemRecord& r, int which) {
    const PSysHandle child = {int32_t(r.children[which].id), int32_t(r.children[which].slot)};
    PSysHandle& current = which == 0 ? parent.birthTemplate : parent.deathTemplate;
    if (child.slot == current.slot && child.id == current.id) return;
    PSysInstance* c = KLPSysMgr::Find(child);
    if (!c) return;
    current = child;
    c->SetMode(c->flags | kPSysTemplate);
    if (which == 0) c->spawnOrigin = 1;
    const ZWParticleSystemRecord& cr = g_records[child.slot];
    if (which == 1 && cr.childAngles[0] != 0.0f)
        c->spread[0] = cr.childAngles[0], c->spread[1] = cr.childAngles[1], c->spread[2] = cr.childValues[0],
        c->spread[3] = cr.childValues[1];
}

void OwnerSync(int phase) {
    const bool requests = phase == 0 && g_requestsMade.exchange(0, std::memory_order_acq_rel) != 0;
    const PSysHandle* live = KLPSysMgr::LiveList();
    const int32_t n = KLPSysMgr::LiveCount();
    for (int32_t i = 0; i < n; ++i) {
        PSysInstance* s = KLPSysMgr::Find(live[i]);
        ZWParticleSystemRecord& r = g_records[live[i].slot];
        if (!s || int32_t(r.id) != s->id) continue;
        if (phase == 0) {
            s->viewKind = r.state == 1 || r.state == 2 ? int32_t(r.state) : 0;
            s->ceilingHeight = r.clipUpper >= kNoClip ? -FLT_MAX : r.clipUpper;
            s->floorHeight = r.clipLower <= -kNoClip ? FLT_MAX : r.clipLower;
            s->control = (r.flags & kZWParticleEnabled) ? (s->control & ~1) : (s->control | 1);
            if (g_snapshots[live[i].slot].rewind.exchange(0, std::memory_order_acq_rel)) s->Rewind();
            if (requests) ApplyRequests(live[i].slot, *s);
            LinkTemplate(*s, r, 0);
            LinkTemplate(*s, r, 1);
        } else {
            r.mode = s->state;
            r.control[0] = float(s->capacity);
            r.control[1] = float(s->budget);
            r.flags2 = (s->flags & kPSysTriggered) ? (r.flags2 | kZWParticleLocked) : (r.flags2 & ~kZWParticleLocked);
            if (g_snapshots[live[i].slot].id.load(std::memory_order_relaxed) == s->id) Snapshot(live[i].slot, *s);
        }
    }
}

// A released system's slot may be taken by a creation on another thread at once, so its snapshot is written from
// what the release knows, never read back from the slot.
void Released(int32_t id, int32_t slot) {
    if (slot < 1 || slot > kPSysSlots) return;
    SlotSnapshot& n = g_snapshots[slot];
    if (n.id.load(std::memory_order_relaxed) != id) return;
    n.live.store(0, std::memory_order_relaxed);
    n.state.store(kPSysFree, std::memory_order_release);
}

void RenderParticleLayer(int32_t layer, int32_t pass, int32_t, int32_t) {
    KLPSysMgr::RenderLayer(layer, pass, SceneModeMask(), nullptr);
}

// "qenta.screenlayerparticles" 0 leaves the off-screen layers empty (their particles hidden, the rest of the
// frame as it was), so a frame can be compared with and without them.
KSLConsoleInt g_screenLayerParticles("qenta.screenlayerparticles", 1);

// The off-screen layers' draws, with the pass the layer hooks give (2 into a quarter-size layer, 4 at full size)
// and the view pass as the view mask: layer 0 takes the particle layers 4 and 0, layer 1 the particle layer 2.
// The depth test is switched on whatever the passes before left: the restored scene depth must hide the
// particles behind it. Nothing while the menu image is captured.
void DrawScreenLayerParticles(const int32_t* layers, int32_t count, int32_t pass, int32_t viewPass) {
    if ((ReadSetupFlags() & kSetupFlagCaptureMenuImage) || g_screenLayerParticles.value == 0) return;
    SetRenderStateCached(kGfxRsZEnable, 1);
    const uint32_t mask = viewPass == 2 ? 2u : 1u;
    for (int32_t i = 0; i < count; ++i) KLPSysMgr::RenderLayer(layers[i], pass, mask, nullptr);
}
// Layer 0: particle layers 4 and 0, then the water's droplets over the scene.
void DrawScreenLayer0(void*, int32_t pass, int32_t viewPass) {
    static const int32_t layers[] = {4, 0};
    DrawScreenLayerParticles(layers, 2, pass, viewPass);
    if (!(ReadSetupFlags() & kSetupFlagCaptureMenuImage) && g_GameRenderServices.renderWaterParticlesOverScene)
        g_GameRenderServices.renderWaterParticlesOverScene();
}
void DrawScreenLayer1(void*, int32_t pass, int32_t viewPass) {
    static const int32_t layers[] = {2};
    DrawScreenLayerParticles(layers, 1, pass, viewPass);
}

void StartStep(void*) { KLPSysMgr::Start(); }

// The sprites the map's particle definitions name load with the map (for play, and for the act behind the main
// menu), so that their references resolve when the regions start their systems and the asset packs, loaded next,
// find them as their extra entries' textures.
void LoadSpritesStep(void*) {
    ZWMap* map = GetLiveMap();
    const ZWMapDataStore* store = map ? map->m_mapDataStore : nullptr;
    if (!store) return;
    int32_t loaded = 0;
    for (int i = 0; i < map->m_particleSystemDefs.Count(); ++i)
        for (int k = 0; k < 2; ++k) {
            const uint32_t ref = map->m_particleSystemDefs.At(i)->words[k];
            const uint32_t group = ref >> 16, entry = ref & 0xFFFFu;
            if (ref >= 0x800000u || group >= uint32_t(kZWAssetGroups) || entry >= store->textures[group].size())
                continue;
            const char* path = store->textures[group][entry].path;
            if (!path[0] || KLTextureManager::FindLoaded(HashFileName(path))) continue;
            if (KLTextureManager::LoadTexture(path, nullptr, 0)) ++loaded;
            else ConsolePrint("Particle systems: the sprite \"%s\" does not load\n", path);
        }
    ConsolePrint("Particle systems: %d sprites loaded for %d definitions\n", loaded, map->m_particleSystemDefs.Count());
}
void ReleaseAllStep(void*) { KLPSysMgr::ReleaseAll(); }

void ShutdownStep(void*) {
    KLPSysMgr::WaitForUpdate();
    ConsolePrint("Particle systems: %d created, %d live, at most %d particles of %d systems drawn in one frame\n",
                 g_PSysRunStats.created, KLPSysMgr::LiveCount(), g_PSysRunStats.peakParticles,
                 g_PSysRunStats.peakSystems);
    // Each live system by its definition's name, with its particles now and the most it drew in one frame.
    ZWMap* map = GetLiveMap();
    for (int32_t slot = 1; slot <= kPSysSlots; ++slot) {
        const PSysInstance& s = *KLPSysMgr::Slot(slot);
        if (s.state == kPSysFree || g_records[slot].id != uint32_t(s.id)) continue;
        const ZWParticleSystemDef* def = nullptr;
        for (int i = 0; map && !def && i < map->m_particleSystemDefs.Count(); ++i)
            if (map->m_particleSystemDefs.At(i)->nameHash == g_records[slot].desc.nameHash) def = map->m_particleSystemDefs.At(i);
        ConsolePrint("Particle systems: slot %d \"%s\": %d particles, at most %d drawn in one frame\n", slot,
                     def ? def->name : "?", s.liveCount, g_PSysRunStats.peakBySlot[slot]);
    }
    g_PSysRunStats = {};  // the next game counts its own
}

void UpdatePhase(const GameFrameContext& frame, void*) { UpdateParticleSystemsForFrame(frame.scaledTicks / 30.0f); }

void ApplyLightsHook(void*) { KLPSysMgr::ApplySystemLights(); }

}  // namespace

int PSysAttachedWorldMatrix(int32_t model, Matrix4& out) { return AttachedWorldMatrixOf(model, out); }

Vec4 SnapEmitterToSurface(const Vec4& position, float* cachedHeight) {
    ZWMap* map = GetLiveMap();
    if (!map) return position;
    // Heights grow downwards: the water is asked from 100 units under the emitter, its upward height h lies at -h.
    const float h = QueryWaterSurfaceHeight(*map, MakeVec3(position.x, position.y, position.z + 100.0f));
    if (h != kNoWaterSurface) return {position.x, position.y, -h, position.w};
    if (*cachedHeight == FLT_MAX) {
        const ZWRect* rect = map->GetRect(map->FindRectBelow(MakeVec3(position.x, position.y, position.z)));
        if (!rect) return position;
        *cachedHeight = rect->top;
    }
    return {position.x, position.y, *cachedHeight, position.w};
}
int32_t PSysSkinVertexCount(int32_t model) { return SkinVertexCountOf(model); }
int32_t PSysSkinVertices(int32_t model, float* out, int32_t count) { return SkinVerticesOf(model, out, count); }

PSysDesc PSysDescFromWorld(const ZWParticleSystemDesc& d) {
    using namespace psysdesc;
    PSysDesc out;
    constexpr int words = int(sizeof d.definition / 4) - kPSysDefinitionFirstWord;
    for (int k = 0; k < words && 4 * k + 4 <= kPSysDescBytes; ++k)
        out.SetI32(4 * k, int32_t(d.definition[kPSysDefinitionFirstWord + k]));
    out.SetI32(kTexture1, d.assets[0]);
    out.SetI32(kTexture2, d.assets[1] == 0 ? -1 : d.assets[1]);
    out.SetV3(kPosition, d.position);
    // A zero spread or axis of the placement keeps the definition's.
    auto given = [](const Vec4& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f || v.w != 0.0f; };
    if (given(d.spread)) out.SetV4(kSpread, d.spread);
    if (given(d.directionMin)) out.SetV3(kAxisA, d.directionMin);
    if (given(d.directionMax)) out.SetV3(kAxisB, d.directionMax);
    out.SetV3(kAcceleration, d.acceleration);
    out.SetF32(kRotBirth, d.angles[0]);
    out.SetF32(kRotDeath, d.angles[1]);
    out.SetI32(kCount, d.count);
    out.SetF32(kBirthChance, d.childFloats[0]);
    out.SetF32(kDeathChance, d.childFloats[1]);
    return out;
}

int PSysSystemState(int32_t id, int32_t slot, int32_t* state, int32_t* live) {
    if (slot < 1 || slot > kPSysSlots) return 0;
    const SlotSnapshot& n = g_snapshots[slot];
    if (n.id.load(std::memory_order_acquire) != id || id == 0) return 0;
    if (state) *state = n.state.load(std::memory_order_relaxed);
    if (live) *live = n.live.load(std::memory_order_relaxed);
    return 1;
}

float PSysSystemRate(int32_t id, int32_t slot) {
    if (slot < 1 || slot > kPSysSlots || id == 0 || g_snapshots[slot].id.load(std::memory_order_acquire) != id)
        return 0.0f;
    ScopedLock lock(g_requestLock);
    const OwnerRequest& q = g_requests[slot];
    return q.id == id && q.changeRate ? q.rate : g_snapshots[slot].rate.load(std::memory_order_relaxed);
}

float PSysSystemRadius(int32_t id, int32_t slot) {
    if (slot < 1 || slot > kPSysSlots || id == 0) return 0.0f;
    const SlotSnapshot& n = g_snapshots[slot];
    if (n.id.load(std::memory_order_acquire) != id || n.state.load(std::memory_order_relaxed) == kPSysFree) return 0.0f;
    const float r = n.radius.load(std::memory_order_relaxed);
    return std::isfinite(r) && r > 0.0f ? r : 0.0f;
}

void PSysRequestRewind(int32_t id, int32_t slot) {
    if (slot >= 1 && slot <= kPSysSlots && g_snapshots[slot].id.load(std::memory_order_acquire) == id && id != 0)
        g_snapshots[slot].rewind.store(1, std::memory_order_release);
}

namespace {
OwnerRequest* Request(int32_t id, int32_t slot) {
    if (slot < 1 || slot > kPSysSlots || id == 0 || g_snapshots[slot].id.load(std::memory_order_acquire) != id)
        return nullptr;
    OwnerRequest& q = g_requests[slot];
    if (q.id != id) q = {}, q.id = id;
    return &q;
}
}  // namespace

void PSysRequestMove(int32_t id, int32_t slot, const Vec4& position) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->move = 1, q->position = {position.x, position.y, position.z, 0.0f};
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestRate(int32_t id, int32_t slot, float rate) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->changeRate = 1, q->rate = rate;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestSpeed(int32_t id, int32_t slot, float speed) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->changeSpeed = 1, q->speed = speed;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestAxes(int32_t id, int32_t slot, const Vec4& axisA, const Vec4& axisB) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->orient = 1, q->axisA = {axisA.x, axisA.y, axisA.z, 0.0f}, q->axisB = {axisB.x, axisB.y, axisB.z, 0.0f};
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestModeBits(int32_t id, int32_t slot, int32_t bits) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->modeBits |= bits;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestEmitterOffset(int32_t id, int32_t slot, const Vec4& offset) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->offset = 1, q->emitterOffset = {offset.x, offset.y, offset.z, 0.0f};
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestSpawnValues(int32_t id, int32_t slot, float sizeMin, float sizeRange) {
    if (!std::isfinite(sizeMin) || !std::isfinite(sizeRange)) return;
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        // A set replaces the scaling asked for before it in the same pass.
        q->spawnSet = 1, q->sizeMin = sizeMin, q->sizeRange = sizeRange;
        q->spawnScaled = 0, q->spawnScale = q->boxScale = 1.0f;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestSpawnScale(int32_t id, int32_t slot, float spawnScale, float boxScale) {
    if (!std::isfinite(spawnScale) || !std::isfinite(boxScale)) return;
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        if (q->spawnSet) {
            q->sizeMin *= spawnScale, q->sizeRange *= spawnScale;
            q->boxScale = q->spawnScaled ? q->boxScale * boxScale : boxScale, q->spawnScale = 1.0f;
        } else {
            q->spawnScale = q->spawnScaled ? q->spawnScale * spawnScale : spawnScale;
            q->boxScale = q->spawnScaled ? q->boxScale * boxScale : boxScale;
        }
        q->spawnScaled = 1;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestPlace(int32_t id, int32_t slot, const Vec4& position) {
    if (!std::isfinite(position.x + position.y + position.z)) return;
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->place = 1, q->placeAt = {position.x, position.y, position.z, 0.0f};
        q->move = 0, q->offset = 0;  // the place comes first in the pass: earlier moves and offsets are spent
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestStop(int32_t id, int32_t slot) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->stopForGood = 1, q->clearRunState = 0;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

void PSysRequestClearRunState(int32_t id, int32_t slot) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->clearRunState = 1, q->stopForGood = 0;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

int PSysSystemModeMask(int32_t id, int32_t slot, int32_t* mask) {
    if (slot < 1 || slot > kPSysSlots || id == 0) return 0;
    const SlotSnapshot& n = g_snapshots[slot];
    if (n.id.load(std::memory_order_acquire) != id || n.state.load(std::memory_order_relaxed) == kPSysFree) return 0;
    if (mask) *mask = n.modeMask.load(std::memory_order_relaxed);
    return 1;
}

void PSysHoldEmission(ZWParticleSystemHandle h, int hold) {
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r) return;
    if (g_ZWParticleSystemHooks.record == RecordHook) {
        const PSysInstance* s = KLPSysMgr::Find({int32_t(h.id), int32_t(h.slot)});
        if (s && (s->flags & kPSysTriggered)) return;
        r->flags = hold ? (r->flags & ~kZWParticleEnabled) : (r->flags | kZWParticleEnabled);
        ScopedLock lock(g_requestLock);
        if (OwnerRequest* q = Request(int32_t(h.id), int32_t(h.slot))) {
            q->emission = hold ? 2 : 1;
            g_requestsMade.store(1, std::memory_order_release);
        }
        return;
    }
    // The map's table: the enabled flag and the emission timer (its current value and its start value).
    if (r->flags2 & kZWParticleLocked) return;
    r->flags = hold ? (r->flags & ~kZWParticleEnabled) : (r->flags | kZWParticleEnabled);
    r->control[1] = hold ? 0.0f : r->control[0];
}

void PSysRequestLandingPlane(int32_t id, int32_t slot, const Vec4& normal, float distance, PSysParticleHook landed) {
    ScopedLock lock(g_requestLock);
    if (OwnerRequest* q = Request(id, slot)) {
        q->land = 1, q->landing = PSysPlane{normal.x, normal.y, normal.z, 0.0f, distance, 0.0f}, q->landed = landed;
        g_requestsMade.store(1, std::memory_order_release);
    }
}

int ParticleBurst(const ZWParticleSystemInstance& p) {
    const ZWParticleSystemHandle h = {p.systemId, p.systemSlot};
    if (h.slot < 1 || h.slot > uint32_t(kPSysSlots) || h.id == 0) return 0;
    if (g_ZWParticleSystemHooks.record == RecordHook) {
        int32_t state = kPSysFree;
        if (!PSysSystemState(int32_t(h.id), int32_t(h.slot), &state, nullptr) || state == kPSysFree) return 0;
        PSysRequestRewind(int32_t(h.id), int32_t(h.slot));  // the pass rewinds burst systems only
        return 1;
    }
    // The map's table: its record's burst bit, state 1 while it runs, and the emission timer.
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r || r->state == 1 || !(r->flags2 & kZWParticleLocked)) return 0;
    r->control[1] = r->control[0];
    r->state = 0;
    return 1;
}

int ParticleToggleStream(const ZWParticleSystemInstance& p) {
    const ZWParticleSystemHandle h = {p.systemId, p.systemSlot};
    if (h.slot < 1 || h.slot > uint32_t(kPSysSlots) || h.id == 0) return 0;
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r) return 0;
    if (g_ZWParticleSystemHooks.record == RecordHook) {
        const PSysInstance* s = KLPSysMgr::Find({int32_t(h.id), int32_t(h.slot)});
        if (!s || (s->flags & kPSysTriggered)) return 0;
    } else if (r->flags2 & kZWParticleLocked) {
        return 0;
    }
    PSysHoldEmission(h, (r->flags & kZWParticleEnabled) ? 1 : 0);
    return 1;
}

ZWParticleSystemRecord* PSysOwnerRecord(int32_t slot) {
    return slot >= 1 && slot <= kPSysSlots ? &g_records[slot] : nullptr;
}

void KLPSysMgr::ApplySystemLights() {
    if (!IsRunning()) return;
    WaitForUpdate();
    int32_t off[kPSysSlots];
    const int32_t n = TakeLightsToSwitchOff(off, kPSysSlots);
    for (int32_t i = 0; i < n; ++i)
        if (off[i] >= 1 && off[i] <= kLightSetRecords) {
            LightRecord& L = g_LightSet.records[off[i] - 1];
            if (L.kind == 0) L.InitKind(1);
            L.Enable(0);
        }
    for (int32_t slot = 1; slot <= kPSysSlots; ++slot) {
        PSysInstance& s = *Slot(slot);
        if (!s.lightUpdate.pending) continue;
        s.lightUpdate.pending = 0;
        if (s.lightHandle < 1 || s.lightHandle > kLightSetRecords) continue;
        LightRecord& L = g_LightSet.records[s.lightHandle - 1];
        L.SetKind(5, 0xFFFFFFFFu);
        L.SetPlacement(s.lightUpdate.position, {0, 0, 0, 0}, s.lightUpdate.colour, {0, 0, -1, 0}, 0.0f,
                       s.lightUpdate.radius);
        L.shadowParameter = 0.0f;
        L.Touch();
    }
}

void UpdateParticleSystemsForFrame(float seconds) {
    if (!KLPSysMgr::IsRunning()) return;
    const Matrix4& iv = CurrentView.inverseView;
    const Vec4 right = {iv.m[0][0], iv.m[0][1], iv.m[0][2], 0.0f};
    const Vec4 up = {iv.m[1][0], iv.m[1][1], iv.m[1][2], 0.0f};
    const Vec4 forward = {iv.m[2][0], iv.m[2][1], iv.m[2][2], 0.0f};
    KLPSysMgr::WaitForUpdate();
    KLPSysMgr::cameraPosition = {iv.m[3][0], iv.m[3][1], iv.m[3][2], 0.0f};
    // The systems of the current area's placed instances are drawn while the game lists them.
    PSysHandle listed[256];
    int32_t count = 0;
    if (ZWMap* map = GetLiveMap()) {
        const int area = map->GetCurrentArea();
        for (int i = 0; count < 256; ++i) {
            const ZWParticleSystemInstance* p = map->m_particleSystems.At(area, i);
            if (!p) break;
            if (p->systemSlot) listed[count++] = {int32_t(p->systemId), int32_t(p->systemSlot)};
        }
    }
    const PSysRenderLists& lists = KLPSysMgr::Lists();
    int32_t systems = 0;
    for (int32_t s = 1; s <= kPSysSlots; ++s) systems += lists.rangeCount[s] > 0 ? 1 : 0;
    g_PSysRunStats.peakParticles = std::max(g_PSysRunStats.peakParticles, lists.totalVertices / 6);
    g_PSysRunStats.peakSystems = std::max(g_PSysRunStats.peakSystems, systems);
    for (int32_t s = 1; s <= kPSysSlots; ++s)
        g_PSysRunStats.peakBySlot[s] = std::max(g_PSysRunStats.peakBySlot[s], lists.rangeCount[s] / 6);
    TakeAttachedMatrices();
    TakeSkinPoints();
    KLPSysMgr::Update(seconds, up, right, forward, 0, nullptr, listed, count);
}

void InstallParticleSystems() {
    g_ZWParticleSystemHooks = {CreateHook, ReleaseHook, RecordHook, PSysHoldEmission};
    PSysOwnerSyncHook = OwnerSync;
    PSysReleasedHook = Released;
    g_mainThread = std::this_thread::get_id();
    g_GameRenderPassHooks.renderParticleLayer = RenderParticleLayer;
    ScreenLayerDrawCallbacks.drawLayer0 = DrawScreenLayer0;
    ScreenLayerDrawCallbacks.drawLayer1 = DrawScreenLayer1;
    RegisterGameFlowStep(kStepsGameInit, StartStep, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, LoadSpritesStep, nullptr);
    RegisterGameFlowStep(kStepsMenuBackground, LoadSpritesStep, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ReleaseAllStep, nullptr);
    RegisterGameFlowStep(kStepsReturnToMainMenu, ReleaseAllStep, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    RegisterGamePhaseHook(kPhaseUpdateAlways, UpdatePhase, nullptr);
    RegisterGamePreRenderHook(ApplyLightsHook, nullptr);
}
