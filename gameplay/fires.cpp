#include "gameplay/fires.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actors/actor_manager.h"
#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "audio/game/qen_sound_system.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "gameplay/damageable_content.h"
#include "gameplay/stats_tracker.h"
#include "physics/water/body_water_forces.h"
#include "render/lighting/particles/psys_game.h"
#include "render/shader/screen_quads.h"
#include "water/water_game.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/uid_table.h"

namespace {

KSLConsoleV4& FireLightParamsVar() {
    static KSLConsoleV4 v("qenta.firelightparams", 50.0f, 200.0f, 15.0f, 0.0f);
    return v;
}

Vec4 FV4(float x, float y, float z, float w = 0.0f) { return Vec4{x, y, z, w}; }
Vec3 FV3(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }
bool FireFinite(const Vec4& v) { return std::isfinite(v.x + v.y + v.z); }

// Byte offsets in a definition's description of the words a fire replaces (word n at 4 (n - 1)).
namespace fireword {
constexpr int kCount = 0x00, kRate = 0x04, kFlags = 0x24, kSpawnA = 0x30, kSpawnB = 0x34, kPosition = 0x50,
              kSize = 0x5C, kHeight = 0x64, kVector4 = 0x68, kDirection = 0x78, kUp = 0x88, kVector5 = 0x98,
              kRotBirth = 0x40, kRotDeath = 0x44, kDeathChance = 0xB8, kBirthChance = 0xBC;
}

// The definition named, copied into a start description with its assets resolved; 0 when it is missing or an
// asset does not resolve.
int DescribeFireDefinition(ZWMap& map, const char* name, ZWParticleSystemDesc& d, PSysDesc& words) {
    const uint32_t hash = HashFileName(name);
    const ZWParticleSystemDef* def = nullptr;
    for (int k = 0; k < map.m_particleSystemDefs.Count() && !def; ++k)
        if (map.m_particleSystemDefs.At(k)->nameHash == hash) def = map.m_particleSystemDefs.At(k);
    if (!def) return 0;
    d = {};
    std::memcpy(d.definition, def->words, sizeof d.definition);
    d.nameHash = def->nameHash;
    for (int k = 0; k < 2; ++k) {
        const int32_t ref = int32_t(def->words[k]);
        d.assets[k] = -1;
        if (ref == -1) continue;
        if (!(d.assets[k] = map.ResolveAssetRef(ref))) return 0;
    }
    words = {};
    for (int k = 0; k < kPSysDescBytes / 4 && kPSysDefinitionFirstWord + k < 154; ++k)
        words.SetI32(4 * k, int32_t(d.definition[kPSysDefinitionFirstWord + k]));
    return 1;
}

// Starts the edited description: the placement fields carry the words the start reads from them.
ZWParticleSystemHandle StartFireDefinition(ZWParticleSystemDesc& d, const PSysDesc& w) {
    for (int k = 0; k < kPSysDescBytes / 4 && kPSysDefinitionFirstWord + k < 154; ++k)
        d.definition[kPSysDefinitionFirstWord + k] = uint32_t(w.I32(4 * k));
    d.position = w.V3(fireword::kPosition);
    d.spread = w.V4(fireword::kVector4);
    d.directionMin = w.V3(fireword::kDirection);
    d.directionMax = w.V3(fireword::kUp);
    d.acceleration = w.V3(fireword::kVector5);
    d.angles[0] = w.F32(fireword::kRotBirth), d.angles[1] = w.F32(fireword::kRotDeath);
    d.count = w.I32(fireword::kCount);
    d.childFloats[0] = w.F32(fireword::kBirthChance), d.childFloats[1] = w.F32(fireword::kDeathChance);
    ZWParticleSystemHandle h;
    ZWCreateParticleSystem(d, h);
    if (ZWParticleSystemRecord* r = ZWGetParticleSystem(h)) r->state = 2;
    return h;
}

bool FireLive(const ZWParticleSystemHandle& h) { return h.slot && ZWIsParticleSystemLive(h); }

void MoveFireSystem(const ZWParticleSystemHandle& h, const Vec4& at) {
    if (!FireLive(h)) return;
    PSysRequestMove(int32_t(h.id), int32_t(h.slot), at);
    if (ZWParticleSystemRecord* r = ZWGetParticleSystem(h)) r->desc.position = at;
}

Vec4 FireSystemPosition(const FirePoint& p) {
    if (const ZWParticleSystemRecord* r = ZWGetParticleSystem(p.system)) return FV4(r->desc.position.x, r->desc.position.y, r->desc.position.z);
    return p.position;
}

// Held (the timer 0), then stopped: the particles in the air live out their lives.
void StopFireSystem(const ZWParticleSystemHandle& h) {
    if (!FireLive(h)) return;
    PSysHoldEmission(h, 1);
    if (KLPSysMgr::IsRunning()) KLPSysMgr::StopSystem(int32_t(h.id), int32_t(h.slot));
}

float FireFloorAt(QenMap& map, const Vec4& p) {
    const ZWRect* rect = map.GetRect(map.FindRectAtFocus(FV3(p)));
    return rect ? rect->top : p.z;
}

ZWContent* FireContentByUid(QenMap& map, int32_t uid) {
    if (uid == 0 || uid == -1) return nullptr;
    return map.m_content.At(map.GetCurrentArea(), map.FindIndexByUid(kUidContent, uint32_t(uid)));
}

CActor* FireActorOf(int32_t handle) { return handle < 0 ? nullptr : GetActorManager()->GetActor(handle); }

// A random spot of the fire's area: P + u D + v U, u and v from two successive draws over its width and depth.
Vec4 FireSpot(const FireDescription& d) {
    const float u = (RandomFloat() - 0.5f) * 2.0f * d.hx, v = (RandomFloat() - 0.5f) * 2.0f * d.hy;
    return FV4(d.centre.x + u * d.direction.x + v * d.up.x, d.centre.y + u * d.direction.y + v * d.up.y,
               d.centre.z + u * d.direction.z + v * d.up.z);
}

// A placed fire's description from its instance (centre, half sizes, axes, the fifth vector's value) and the
// instance's spawn values (words 13 and 14); 0 when the map no longer has the instance.
int ReadPlacedFire(QenMap& map, const QenFire& fire, FireDescription& d, float spawn[2]) {
    const int i = map.FindIndexByUid(kUidParticleSystem, fire.instanceUid);
    ZWParticleSystemDesc inst;
    if (i < 0 || !map.GetParticleSystemInstance(i, inst)) return 0;
    PSysDesc w;
    for (int k = 0; k < kPSysDescBytes / 4 && kPSysDefinitionFirstWord + k < 154; ++k)
        w.SetI32(4 * k, int32_t(inst.definition[kPSysDefinitionFirstWord + k]));
    d.centre = inst.position;
    d.hx = w.F32(fireword::kSize), d.hy = w.F32(fireword::kSize + 4);
    d.direction = inst.directionMin, d.up = inst.directionMax;
    d.v5 = inst.acceleration.x;
    spawn[0] = w.F32(fireword::kSpawnA), spawn[1] = w.F32(fireword::kSpawnB);
    return 1;
}

// The placed fire's axes as the build uses them: without both, x and y.
void SettleFireAxes(FireDescription& d) {
    d.axesGiven = Vec3LengthSquared(FV3(d.up)) > 0.0f && Vec3LengthSquared(FV3(d.direction)) > 0.0f;
    if (!d.axesGiven) d.direction = FV4(1, 0, 0), d.up = FV4(0, 1, 0);
    if (!FireFinite(d.centre) || !std::isfinite(d.hx) || !std::isfinite(d.hy)) d.hx = d.hy = 0.0f;
    if (!FireFinite(d.centre)) d.centre = {};
    d.hx = std::clamp(d.hx, 0.0f, 2000.0f), d.hy = std::clamp(d.hy, 0.0f, 2000.0f);
}

}  // namespace

int SetContentAlightAlongRay(QenMap& map, int32_t content, const Vec3& from, int32_t source) {
    const ZWContent* c = map.GetContent(content);
    if (!c) return 0;
    const Vec3 to = Vec3FromVec4(c->position);
    ZWMapRay ray = {from, to, 956};
    ZWMapRayHit hit = {};
    const float t = map.CastRay(ray, hit);
    if (!(t >= 1.0f || (hit.kind == 5 && hit.index == content))) return 0;
    const Vec3 H = Vec3Add(from, Vec3Scale(Vec3Sub(to, from), std::clamp(t, 0.0f, 1.0f)));
    const Vec3 d = Vec3Sub(H, to), A = Vec3FromVec4(c->orientationA), B = Vec3FromVec4(c->orientationB);
    const Vec3 C = Vec3Cross(A, B);
    const float offset[3] = {Vec3Dot(d, A), Vec3Dot(d, B), Vec3Dot(d, C)};
    uint32_t link[3];
    std::memcpy(link, offset, sizeof link);
    const int before = map.GetFireCount();
    map.SetOnFire(Vec4{H.x, H.y, H.z, 0.0f}, link, int32_t(c->uid), -1, 0, source);
    return map.GetFireCount() > before ? 1 : 0;
}

bool BurnStageAllowsIgnition(const ActorStatusEffect& burning) {
    return burning.m_iState > 2 || (burning.m_iState == 1 && burning.m_iCountdown * 2 > burning.m_iInterval);
}

int32_t FindNearestFireBone(CActor& a, const Vec3& point) {
    CharacterController* c = a.GetCharacter();
    if (!c) return -1;
    int32_t best = -1;
    float bestD = 1e30f;
    for (int32_t b = 0; b < c->GetBoneCount(); ++b) {
        const Vec4 at = c->GetBonePosition(b);
        const float d = Vec3LengthSquared(Vec3Sub(MakeVec3(at.x, at.y, at.z), point));
        if (d < bestD) bestD = d, best = b;
    }
    return best;
}

int (*g_FireWaterSampler)(float x, float y, float z, FireWaterSample& out) = SampleFireWater;

int SampleFireWater(float x, float y, float z, FireWaterSample& out) {
    out = {};
    const QenWaterGridManager& m = GetWaterGridManager();
    int32_t list[16];
    const int n = m.FindGridsAtPoint(FV4(x, y, z), list);
    const WaterGrid* best = nullptr;
    for (int k = 0; k < n; ++k)
        if (const WaterGrid* g = m.Grid(list[k]); g && (!best || g->floor > best->floor)) best = g;
    if (!best) return 0;
    int32_t cx = 0, cy = 0, count = 0;
    float ground = 0.0f, depth = 0.0f, vx = 0.0f, vy = 0.0f;
    best->SampleFlow(x, y, cx, cy, ground, depth, vx, vy, count);
    out.grid = 1;
    out.wet = depth > 0.0f ? 1 : 0;
    out.line = -(ground + depth);  // heights are upward, z down
    out.vx = vx, out.vy = vy;
    out.minX = best->originX, out.minY = best->originY;
    out.maxX = best->originX + best->cellSize * float(best->cols), out.maxY = best->originY + best->cellSize * float(best->rows);
    out.wallX = out.wallY = best->flat ? 1 : 0;
    return 1;
}

int FirePointBounds(const FirePoint& p, Vec4& lo, Vec4& hi, float& intensity) {
    if (!FireLive(p.system)) return 0;
    const Vec4 c = FireSystemPosition(p);
    int32_t state = 0, live = -1;
    const int known = PSysSystemState(int32_t(p.system.id), int32_t(p.system.slot), &state, &live);
    const float radius = known ? PSysSystemRadius(int32_t(p.system.id), int32_t(p.system.slot)) : 0.0f;
    intensity = known ? float(live) : 1.0f;
    // The emission box, up to its flames' height (up is -z): the particles' sphere when it reaches higher.
    const float hx = p.half.x, hy = p.half.y;
    const float up = std::max(p.half.z, radius);
    lo = FV4(c.x - hx, c.y - hy, c.z - up), hi = FV4(c.x + hx, c.y + hy, c.z);
    return 1;
}

FireSystem& FireSystem::Get() {
    static FireSystem s;
    return s;
}

FireRecord* FireSystem::Find(const QenFire* fire) {
    for (FireRecord* r : m_records)
        if (r->owner == fire) return r;
    return nullptr;
}

FireRecord* FireSystem::RecordOf(QenMap& map, QenFire& fire) {
    if (FireRecord* r = Find(&fire)) return r;
    auto* r = new FireRecord;
    r->owner = &fire;
    FireDescription& d = r->description;
    if (fire.kind == 1) {
        float spawn[2];
        if (!ReadPlacedFire(map, fire, d, spawn)) {
            d.centre = fire.spawn.position, d.hx = d.hy = fire.spawn.extents[0];
        }
        r->lightFactor = 0.7f;
        r->currentArea = r->homeArea = fire.region;
        r->mainSystem = {fire.lightGeneration, fire.lightSlot};
        r->soundKey = int32_t(fire.instanceUid);
        fire.burnTime = -1.0f;
    } else {
        // A started fire floats: its points fall onto the water and ride it. Its size is the half width of the
        // patch it covers.
        fire.floating = 1;
        d.centre = fire.spawn.position;
        d.hx = d.hy = std::max({fire.spawn.extents[0], fire.spawn.size.x, 1.0f});
        d.direction = fire.spawn.direction, d.up = {};
        r->lightFactor = 0.5f;
        r->serial = m_serial++;
        r->soundKey = int32_t(r->serial);
        r->mainSystem = {fire.spawn.systemId, fire.spawn.systemSlot};
        std::memcpy(&r->offset, fire.link, sizeof fire.link);
        r->currentArea = r->homeArea = map.GetRegionAtFocus(FV3(d.centre));
    }
    // Without both axes the systems keep their definitions' (the spots still spread over x and y).
    SettleFireAxes(d);
    BuildPoints(map, *r);
    m_records.push_back(r);
    int flames = 0;
    for (const FirePoint& p : r->points) flames += p.flame;
    const char* on = fire.kind == 1 ? "placed" : fire.target == -1 ? "free" : fire.character == -1 ? "on content" : "on actor";
    ConsolePrint("Fire: %s fire %d at (%.0f, %.0f, %.0f): %d points, %d flames\n", on, int(fire.kind == 1 ? fire.instanceUid : uint32_t(fire.target)),
                 d.centre.x, d.centre.y, d.centre.z, int(r->points.size()), flames);
    return r;
}

void FireSystem::BuildPoints(QenMap& map, FireRecord& r) {
    QenFire& f = *r.owner;
    const FireDescription& d = r.description;
    r.hissPlayed = 0, r.lightScale = 1.0f;
    if (FireFinite(d.centre))
        GameSoundSystem().AddFireSound(r.soundKey, d.hx, d.hy, f.floating, d.centre.x, d.centre.y, d.centre.z, d.centre.w);
    const int n = std::min(1 + int(std::floor((2.0f * d.hx) * (2.0f * d.hy) / 10000.0f)), kFireMaxFlames);
    const float area = (2.0f * d.hx) * (2.0f * d.hy);
    auto spot = [&] { return FireSpot(d); };
    r.points.reserve(size_t(f.floating ? 2 * n : 4));  // lights are registered by address: no reallocation later
    auto start = [&](const char* name, const Vec4& at, auto edit, auto flags) {
        ZWParticleSystemDesc desc;
        PSysDesc w;
        if (!DescribeFireDefinition(map, name, desc, w)) return (FirePoint*)nullptr;
        w.SetV3(fireword::kPosition, at);
        if (d.axesGiven) w.SetV3(fireword::kDirection, d.direction), w.SetV3(fireword::kUp, d.up);
        w.SetI32(fireword::kCount, -1);
        edit(w);
        const ZWParticleSystemHandle h = StartFireDefinition(desc, w);
        if (!h.slot) return (FirePoint*)nullptr;
        r.points.emplace_back();
        FirePoint& p = r.points.back();
        p.system = h;
        p.position = at;
        p.floor = FireFloorAt(map, at);
        p.half = FV4(std::max(w.F32(fireword::kSize) * 0.5f, 10.0f), std::max(w.F32(fireword::kSize + 4) * 0.5f, 10.0f), 100.0f);
        flags(p);
        return &p;
    };
    auto flame = [](FirePoint& p) { p.alive = 1, p.flame = 1; };
    auto haze = [](FirePoint& p) { p.alive = 1, p.haze = 1; };
    auto hazeSystem = [](const FirePoint* p) {
        if (!p) return;
        PSysRequestModeBits(int32_t(p->system.id), int32_t(p->system.slot), 0x200000);
        PSysRequestEmitterOffset(int32_t(p->system.id), int32_t(p->system.slot), kFireHazeOffset);
    };
    if (f.floating) {
        for (int i = 0; i < n; ++i)
            start(kFireFlameDefinition, spot(), [](PSysDesc& w) {
                w.SetF32(fireword::kSize, 40), w.SetF32(fireword::kSize + 4, 40), w.SetF32(fireword::kHeight, 0);
                w.SetV3(fireword::kVector5, FV4(0, 0, 0)), w.SetI32(fireword::kFlags, 0x5E000);
            }, flame);
        for (int i = 0; i < n; ++i) {
            const size_t link = r.points.size() > size_t(i) ? size_t(i) : size_t(-1);
            const float v5 = d.v5;
            FirePoint* p = start(kFireHazeDefinition, spot(), [v5](PSysDesc& w) {
                w.SetF32(fireword::kSize, 50), w.SetF32(fireword::kSize + 4, 50), w.SetF32(fireword::kHeight, -50);
                w.SetV4(fireword::kVector4, FV4(45, 45, 10, 10)), w.SetV3(fireword::kVector5, FV4(v5, v5, v5));
                w.SetI32(fireword::kFlags, w.I32(fireword::kFlags) | 0x10000);
            }, haze);
            hazeSystem(p);
            if (p && link != size_t(-1) && link < r.points.size() - 1) p->linked = r.points[link].system;
        }
    } else {
        const Vec4 P = FV4(d.centre.x, d.centre.y, d.centre.z, 2.0f * d.hx);
        const float hx = d.hx, hy = d.hy, v5 = d.v5;
        start(kFireFlameDefinition, P, [&](PSysDesc& w) {
            w.SetF32(fireword::kSize, 2 * hx), w.SetF32(fireword::kSize + 4, 2 * hy), w.SetF32(fireword::kHeight, 0);
            w.SetV3(fireword::kVector5, FV4(0, 0, 0));
            w.SetF32(fireword::kRate, w.F32(fireword::kRate) * area * 0.0003125f), w.SetI32(fireword::kFlags, 0x1F000);
        }, flame);
        hazeSystem(start(kFireHazeDefinition, P, [&](PSysDesc& w) {
            w.SetF32(fireword::kSize, 2 * hx), w.SetF32(fireword::kSize + 4, 2 * hy), w.SetF32(fireword::kHeight, 0);
            w.SetV4(fireword::kVector4, FV4(45, 45, 10, 10)), w.SetV3(fireword::kVector5, FV4(v5, v5, v5));
            w.SetF32(fireword::kRate, w.F32(fireword::kRate) * area * 0.00015625f);
        }, haze));
        start(kFireSparksDefinition, P, [&](PSysDesc& w) {
            w.SetF32(fireword::kSize, 2 * hx), w.SetF32(fireword::kSize + 4, 2 * hy), w.SetF32(fireword::kHeight, 0);
            w.SetV4(fireword::kVector4, FV4(70, 70, 5, 5)), w.SetV3(fireword::kVector5, FV4(1, 0, 1));
            w.SetF32(fireword::kRate, w.F32(fireword::kRate) * area * 0.00015625f), w.SetI32(fireword::kFlags, 0x10000);
        }, [](FirePoint& p) { p.alive = 1; });
        start(kFireSteamDefinition, P, [&](PSysDesc& w) {
            w.SetF32(fireword::kSize, 4 * hx), w.SetF32(fireword::kSize + 4, 4 * hy), w.SetF32(fireword::kHeight, 0);
            w.SetV3(fireword::kVector5, FV4(0, 0, 10));
            w.SetI32(fireword::kCount, int32_t((4 * hx) * (4 * hy) * 0.00015625f * 10.0f));
            w.SetI32(fireword::kFlags, w.I32(fireword::kFlags) | 8);
        }, [](FirePoint& p) { p.alive = 1, p.steam = 1; });
    }
    for (FirePoint& p : r.points) p.position.w = f.floating ? 0.0f : 2.0f * d.hx;
}

void FireSystem::Destroy(QenFire& fire) {
    auto it = std::find_if(m_records.begin(), m_records.end(), [&](FireRecord* r) { return r->owner == &fire; });
    if (it == m_records.end()) return;
    FireRecord* r = *it;
    m_records.erase(it);
    if (r->owner->kind == 2 && FireLive(r->mainSystem)) ZWReleaseParticleSystem(r->mainSystem.id, r->mainSystem.slot, 1);
    for (FirePoint& p : r->points) {
        if (FireLive(p.system)) ZWReleaseParticleSystem(p.system.id, p.system.slot, 1);
        p.system = {};
        p.light.Enable(0);
        if (p.light.registered) {
            ClearActiveLightSlots(&p.light);
            p.light.registered = 0;
        }
    }
    GameSoundSystem().RemoveFireSound(r->soundKey);
    RemoveFireProbes(*r);
    {
        // Its points and contacts go under the game's shared object-list lock.
        ScopedLock lock(GameObjectLock);
        r->points.clear();
        r->contacts.clear();
        delete r;
    }
}

void FireSystem::Clear() {
    while (!m_records.empty()) Destroy(*m_records.back()->owner);
    if (m_probeCount > 0) ClearPhysicsProbes();
    m_probeCount = 0;
    m_serial = kFirstFireSerial;
    tally = {};
}

int FireSystem::AddFireProbe(FireRecord& r, int32_t point) {
    if (point < 0 || size_t(point) >= r.points.size()) return -1;
    const Vec4& at = r.points[size_t(point)].position;
    const Vec4 physics = FV4(at.x / 100.0f, at.y / 100.0f, 0.3f - at.z / 100.0f);
    if (!std::isfinite(physics.x + physics.y + physics.z) || m_probeCount >= kFireMaxProbes) return -1;
    FireProbe& probe = m_probes[size_t(m_probeCount)];
    probe = {physics, &r, point, {}};
    if (AddPhysicsProbe(MakeVec3(physics.x, physics.y, physics.z), &probe.result) < 0) {
        probe.record = nullptr;
        return -1;
    }
    return m_probeCount++;
}

void FireSystem::RemoveFireProbes(const FireRecord& r) {
    for (int i = m_probeCount - 1; i >= 0; --i)
        if (m_probes[size_t(i)].record == &r) m_probes[size_t(i)].record = nullptr;
}

void FireSystem::BeginPass() {
    if (m_probeCount == 0) return;
    for (int i = 0; i < m_probeCount; ++i) {
        const FireProbe& probe = m_probes[size_t(i)];
        if (!probe.record || !probe.result.hit || size_t(probe.point) >= probe.record->points.size()) continue;
        FirePoint& p = probe.record->points[size_t(probe.point)];
        p.pushPending = 1;
        p.pushDistance = probe.result.distance;
        p.pushNormal = FV4(probe.result.nx, probe.result.ny, probe.result.nz);
        ++tally.pushes;
    }
    ClearPhysicsProbes();
    m_probeCount = 0;
}

void FireSystem::Reset(QenMap& map, QenFire& fire) {
    FireRecord* r = Find(&fire);
    if (!r || fire.kind != 1) return;
    if (fire.floating) {
        if (r->currentArea != r->homeArea) r->currentArea = r->homeArea, fire.burnTime = -1.0f;
        r->drifting = 0;
        // The instance's description again: its centre, half sizes and axes, and its spawn values.
        FireDescription d = r->description;
        float spawn[2] = {0.0f, 0.0f};
        const int spawnKnown = ReadPlacedFire(map, fire, d, spawn);
        if (spawnKnown) SettleFireAxes(d);
        for (FirePoint& p : r->points) {
            if (!FireLive(p.system)) continue;
            Vec4 at = FireSpot(d);
            const int rect = map.FindRectAtFocus(FV3(at));
            if (rect < 0 || map.GetRectRegion(rect) != r->currentArea) at = FV4(d.centre.x, d.centre.y, d.centre.z);
            p.floor = FireFloorAt(map, at);
            p.position = FV4(at.x, at.y, at.z, p.position.w);
            const int32_t id = int32_t(p.system.id), slot = int32_t(p.system.slot);
            PSysRequestPlace(id, slot, at);
            if (ZWParticleSystemRecord* sr = ZWGetParticleSystem(p.system)) sr->desc.position = at;
            if (spawnKnown) PSysRequestSpawnValues(id, slot, spawn[0], spawn[1] - spawn[0]);
            PSysRequestClearRunState(id, slot);
            if (!p.flame) PSysRequestEmitterOffset(id, slot, kFireHazeOffset);
        }
    } else if (!fire.enabled) {
        for (FirePoint& p : r->points)
            if (FireLive(p.system)) PSysRequestClearRunState(int32_t(p.system.id), int32_t(p.system.slot));
    }
}

void FireSystem::PutOutForTarget(int32_t handle) {
    if (handle < 0) return;  // free and placed fires have no target
    for (FireRecord* r : m_records) {
        if (r->owner->target != handle) continue;
        for (const FirePoint& p : r->points)
            if (p.alive && !p.steam && FireLive(p.system)) {
                r->owner->burnTime = 0.0f;
                break;
            }
    }
}

void FireSystem::Update(QenMap& map, FireRecord& r, float seconds, const std::vector<FireCharacterBox>& boxes,
                        int pushSphere, const Vec3& pushCentre, float pushRadius) {
    QenFire& f = *r.owner;
    const float ticks = seconds * 30.0f, fall = 5.0f * ticks;
    const bool lit = f.enabled != 0;
    r.contacts.clear();
    // The actor credited with its burns, looked up each update (it may have left play).
    r.source = FireActorOf(f.source);
    // Main system.
    bool mainLive = false;
    if (r.mainSystem.slot && !FireLive(r.mainSystem)) r.mainSystem = {};
    else if (r.mainSystem.slot) mainLive = true;
    // Life.
    bool follow = false;
    bool skipLife = false;
    if (f.kind == 2) {
        f.burnTime = std::max(0.0f, f.burnTime - seconds);
        follow = f.target == -1;
    } else {
        if (f.burnTime == -1.0f) {
            if (!f.floating) skipLife = true;
            else if (r.currentArea != r.homeArea) f.burnTime = kFireDrownedLife;
        } else {
            f.burnTime = std::max(0.0f, f.burnTime - seconds);
        }
        follow = !skipLife && f.floating;
    }
    const float life = f.burnTime;
    float maxIntensity = 0.0f, lightSum = 0.0f;
    for (size_t i = 0; i < r.points.size(); ++i) {
        FirePoint& p = r.points[i];
        if (!FireLive(p.system)) {
            p.system = {};
            continue;
        }
        Vec4 lo, hi;
        float intensity = 0.0f;
        FirePointBounds(p, lo, hi, intensity);
        maxIntensity = std::max(maxIntensity, intensity);
        // A lit fire lets its live points emit, an unlit one holds them.
        if (p.alive) PSysHoldEmission(p.system, lit ? 0 : 1);
        // Fading over the last seconds: smaller flames from an ever narrower box.
        if (life != -1.0f && life != 0.0f && life < kFireFadeSeconds)
            PSysRequestSpawnScale(int32_t(p.system.id), int32_t(p.system.slot), 0.9f, 0.1f);
        // Push by bodies the point's probe touched.
        Vec4 push = {};
        if (p.pushPending) {
            const float nx = p.pushNormal.x, ny = p.pushNormal.y, l2 = nx * nx + ny * ny;
            if (std::isfinite(nx + ny) && l2 > 1e-8f) {
                const float s = -p.pushDistance / std::sqrt(l2);
                push = FV4(nx * s, ny * s, 0);
            }
            p.pushPending = 0;
        }
        Vec4 sys = FireSystemPosition(p);
        FireWaterSample w;
        const bool water = lit && g_FireWaterSampler && g_FireWaterSampler(sys.x, sys.y, 12.0f - sys.z, w);
        if (water) {
            if (f.floating && w.wet) {
                float X = sys.x + push.x, Y = sys.y + push.y, Z = sys.z;
                if (!r.drifting && Z < w.line - fall) {
                    Z = std::min(Z + fall, p.floor);
                } else {
                    X += f.factor * w.vx / 30.0f * ticks, Y += f.factor * w.vy / 30.0f * ticks, Z = w.line;
                    r.drifting = 1;
                }
                if (pushSphere) {
                    const Vec3 off = Vec3Sub(MakeVec3(X, Y, Z), pushCentre);
                    const float len = Vec3Length(off);
                    if (len < pushRadius && len > 0.0f) {
                        const Vec3 out = Vec3Add(pushCentre, Vec3Scale(off, pushRadius / len));
                        X = out.x, Y = out.y, Z = out.z;
                    }
                }
                const bool outX = X < w.minX || X >= w.maxX, outY = Y < w.minY || Y >= w.maxY;
                if (!((outX && w.wallX) || (outY && w.wallY))) sys = FV4(X, Y, Z);
                MoveFireSystem(p.system, sys);
                p.position = FV4(sys.x, sys.y, sys.z, p.position.w);
                if (p.alive && p.flame) r.currentArea = map.GetRegionAtFocus(FV3(sys));
            } else {
                if (follow) {
                    sys.z = std::min(sys.z + fall, p.floor);
                    MoveFireSystem(p.system, sys);
                    p.position = FV4(sys.x, sys.y, sys.z, p.position.w);
                }
                if (w.wet && p.alive && sys.z - 1.0f > w.line) {
                    // Under the water line: the point goes out, with the hiss once for the fire.
                    if (p.steam) {
                        PSysRequestRewind(int32_t(p.system.id), int32_t(p.system.slot));
                    } else {
                        if (!r.hissPlayed) {
                            r.hissPlayed = 1;
                            GameSoundSystem().RemoveFireSound(r.soundKey);
                            Sound3DParams sp = {};
                            sp.position = FV3(p.position), sp.innerRadius = 100.0f, sp.outerRadius = 3000.0f;
                            GameSoundSystem().PlayExtinguishSound(std::clamp(float(r.points.size()) * 0.1f, 0.25f, 1.0f), sp);
                        }
                        StopFireSystem(p.system);
                    }
                    p.alive = 0;
                    f.burnTime = kFireDrownedLife;
                    ++tally.drowned;
                }
            }
        } else if (follow) {
            sys.z = std::min(sys.z + fall, p.floor);
            MoveFireSystem(p.system, sys);
            p.position = FV4(sys.x, sys.y, sys.z, p.position.w);
        }
        // A haze follows its flame.
        if (p.haze && FireLive(p.linked)) {
            if (const ZWParticleSystemRecord* l = ZWGetParticleSystem(p.linked)) {
                p.position = FV4(l->desc.position.x, l->desc.position.y, l->desc.position.z, p.position.w);
                MoveFireSystem(p.system, p.position);
            }
        }
        // An attached fire follows its character's bone or its item.
        if (f.kind == 2 && f.target != -1) {
            if (f.character != -1) {
                if (CActor* a = FireActorOf(f.target)) {
                    const Vec3 b = a->GetCharacter() ? a->GetBonePosition(f.character) : a->m_vPosition;
                    p.position = FV4(b.x, b.y, b.z, p.position.w);
                    MoveFireSystem(p.system, p.position), MoveFireSystem(r.mainSystem, p.position);
                }
            } else if (ZWContent* c = FireContentByUid(map, f.target)) {
                const Vec4 A = c->orientationA, B = c->orientationB;
                const Vec3 C = Vec3Cross(FV3(A), FV3(B));
                const Vec4& o = r.offset;
                p.position = FV4(c->position.x + o.x * A.x + o.y * B.x + o.z * C.x,
                                c->position.y + o.x * A.y + o.y * B.y + o.z * C.y,
                                c->position.z + o.x * A.z + o.y * B.z + o.z * C.z, p.position.w);
                MoveFireSystem(p.system, p.position), MoveFireSystem(r.mainSystem, p.position);
                if (c->flags & 4u) f.burnTime = 0.0f;
            } else {
                f.burnTime = 0.0f;
            }
        }
        // Contacts of a live flame.
        if (!p.alive || !p.flame || p.steam || intensity == 0.0f) continue;
        FirePointBounds(p, lo, hi, intensity);
        lo.z -= 50.0f;
        for (const FireCharacterBox& b : boxes) {
            int32_t burn = 1, ignite = 0, nearby = 0;
            const bool own = f.kind == 2 && f.character != -1 && b.handle == f.target;
            if (!own) {
                const bool overlap = b.centre.x + b.half.x >= lo.x && hi.x > b.centre.x - b.half.x &&
                                     b.centre.y + b.half.y >= lo.y && hi.y > b.centre.y - b.half.y &&
                                     b.centre.z + b.half.z >= lo.z && hi.z > b.centre.z - b.half.z;
                if (!overlap || intensity > kFireLargeIntensity) burn = 0;
                else ignite = 1;
                if (intensity <= kFireLargeIntensity) {
                    const CActor* player = GetActorManager()->GetPlayer();
                    const bool isPlayer = player && player->GetHandle() == b.handle;
                    const float s = isPlayer ? 1.8f : 1.5f;
                    const Vec3 M = Vec3Scale(Vec3Add(FV3(lo), FV3(hi)), 0.5f), q = Vec3Scale(Vec3Sub(FV3(hi), FV3(lo)), 0.5f);
                    nearby = Vec3LengthSquared(Vec3Sub(b.centre, M)) < s * s * Vec3LengthSquared(q) - Vec3LengthSquared(b.half) &&
                                     b.centre.z + b.half.z >= lo.z - s && s + hi.z > b.centre.z - b.half.z
                                 ? 1
                                 : 0;
                }
            }
            if (burn || nearby) r.contacts.push_back({int32_t(i), b.handle, ignite, burn, nearby});
        }
        lightSum += std::max(intensity, 0.0f);
    }
    // Sound and light.
    if (mainLive) {
        const Vec4 at = r.points.empty() ? r.description.centre : r.points.front().position;
        GameSoundSystem().SetFireSoundLevel(r.soundKey, maxIntensity, at.x, at.y, at.z, at.w);
    }
    const float intensity = std::min(1.0f, lightSum * 0.005f * r.lightFactor * r.lightScale);
    UpdateLights(r, intensity);
    GameSoundSystem().SetFireSoundSilent(r.soundKey, intensity <= 0.0f ? 1 : 0);
    if (lit) {
        UpdateBounds(r);
        BurnContacts(map, r);
        DamageContent(map, r, seconds);
        CheckWaterPowers(r);
    }
}

void FireSystem::CheckWaterPowers(FireRecord& r) {
    if (!GameInPlayFlag || r.points.empty()) return;
    const WaterPowerSystem& w = GetWaterPowerSystem();
    if (!w.Enabled() || w.Power() == 0 || w.Power() == kWaterPowerNone) return;
    for (const FirePoint& p : r.points) {
        Vec4 lo, hi;
        float intensity;
        if (!p.alive || p.steam || !FirePointBounds(p, lo, hi, intensity)) continue;
        const float radius = Vec3Length(Vec3Sub(FV3(hi), FV3(p.position))) / 100.0f;
        if (w.IsInWaterPowerReach(GameToPhysics(FV3(p.position)), radius, -1)) {
            r.owner->burnTime = 0.0f;
            ++tally.putOut;
            return;
        }
    }
}

void FireSystem::UpdateLights(FireRecord& r, float L) {
    const KSLConsoleV4& params = FireLightParamsVar();
    for (FirePoint& p : r.points) {
        if (!p.flame) continue;
        const float e = 0.3f * RandomFloat();
        KLLight& l = p.light;
        if (l.kind == 0 && !IsLightLocked()) {
            l.SetKind(kLightOmni, 0xFFFFFFFFu);
            l.SetPlacement(FV4(0, 0, 0), FV4(1, 1, 1, 1), FV4(1, 1, 1, 1), FV4(0, 0, 1), 10.0f, 11.0f);
        }
        if (IsLightLocked()) continue;
        l.SetPlacement(FV4(p.position.x, p.position.y, p.position.z - params.value[2], p.position.w), FV4(0, 0, 0, 0),
                       FV4((1.0f - e) * L, (0.5f - 0.5f * e) * L, 0.0f, 1.0f), FV4(0, 0, 1), params.value[0], params.value[1]);
        l.SetFlagBit(kLightFlagSpecular, 1);
        l.Enable(1);
        if (!l.registered && RegisterActiveLight(&l) < kActiveLightSlots) l.registered = 1;
        l.changeStamp = NextLightStamp();
    }
}

void FireSystem::UpdateBounds(FireRecord& r) {
    r.boundsMin = FV4(1e10f, 1e10f, 1e10f), r.boundsMax = FV4(-1e10f, -1e10f, -1e10f);
    for (size_t i = 0; i < r.points.size(); ++i) {
        FirePoint& p = r.points[i];
        Vec4 lo, hi;
        float intensity;
        if (!p.alive || !p.flame || p.steam || !FirePointBounds(p, lo, hi, intensity)) continue;
        r.boundsMin = FV4(std::min(r.boundsMin.x, lo.x), std::min(r.boundsMin.y, lo.y), std::min(r.boundsMin.z, lo.z));
        r.boundsMax = FV4(std::max(r.boundsMax.x, hi.x), std::max(r.boundsMax.y, hi.y), std::max(r.boundsMax.z, hi.z));
        // Only floating flames on the water are pushed aside by bodies.
        if (r.owner->floating && r.drifting && Vec3LengthSquared(Vec3Sub(FV3(hi), FV3(lo))) >= 1e-4f) {
            p.pushPending = 0;
            AddFireProbe(r, int32_t(i));
        }
    }
}

void FireSystem::BurnContacts(QenMap& map, FireRecord& r) {
    QenFire& f = *r.owner;
    CActor* player = GetActorManager()->GetPlayer();
    for (const FireContact& c : r.contacts) {
        CActor* a = FireActorOf(c.actor);
        if (!a) continue;
        if (f.kind == 1 && a->m_iRegion != r.currentArea && r.currentArea >= 0) continue;
        const FirePoint& p = r.points[size_t(c.point)];
        const bool isPlayer = a == player;
        const float strength = c.burn ? (isPlayer ? 0.05f : 0.1f) : 0.0f;
        if (!c.burn && c.nearby) {
            const Vec3 to = Vec3Sub(FV3(p.position), a->m_vPosition), fwd = a->GetForward();
            if (to.x * fwd.x + to.y * fwd.y < 0.0f) continue;
        }
        // The burn request on the actor's burning record; the actor's own update deals its damage, once an interval.
        a->RecordExposure(1, FV3(p.position), strength, r.source ? r.source->m_iId : -1, int32_t(GameTickCount.load()));
        if (strength > 0.0f && !a->IsDead()) ++tally.burns;
        // Setting alight: never incidental characters, nor the player under scripted control.
        if (a->m_eType == ActorType_Incidental || (isPlayer && a->m_bScriptControlled) || !c.ignite) continue;
        if (!BurnStageAllowsIgnition(a->m_aStatusEffects[1])) continue;
        const int before = map.GetFireCount();
        map.SetOnFire(p.position, nullptr, c.actor, std::max(FindNearestFireBone(*a, FV3(p.position)), 0), 0,
                      r.source ? r.source->GetHandle() : -1);
        if (map.GetFireCount() > before) ++tally.ignitions;
    }
}

void FireSystem::DamageContent(QenMap& map, FireRecord& r, float seconds) {
    if (!GameInPlayFlag) return;
    QenFire& f = *r.owner;
    DamageableContent& dc = DamageableContent::Get();
    const int area = map.GetCurrentArea();
    for (int32_t index = 0; index < map.m_content.count[area]; ++index) {
        ZWContent* c = map.m_content.At(area, index);
        if (!c || !c->modelInstance || !dc.IsDamageable(index)) continue;
        const float g = g_BodyWaterModels.radius ? g_BodyWaterModels.radius(c->modelInstance) : 50.0f;
        const Vec4 P = c->position;
        // Within reach of the fire's box.
        const float dx = std::max({r.boundsMin.x - P.x, 0.0f, P.x - r.boundsMax.x});
        const float dy = std::max({r.boundsMin.y - P.y, 0.0f, P.y - r.boundsMax.y});
        const float dz = std::max({r.boundsMin.z - P.z, 0.0f, P.z - r.boundsMax.z});
        if (dx * dx + dy * dy + dz * dz > g * g) continue;
        for (const FirePoint& p : r.points) {
            Vec4 lo, hi;
            float intensity;
            if (!p.alive || !p.flame || p.steam || !FirePointBounds(p, lo, hi, intensity)) continue;
            const bool inside = lo.x - g <= P.x && P.x < hi.x + g && lo.y - g <= P.y && P.y < hi.y + g &&
                                lo.z - 50.0f - g < P.z && P.z <= hi.z + g;
            if (!inside) continue;
            if (intensity > kFireLargeIntensity && int32_t(c->uid) != f.target) continue;
            DamageHit hit;
            hit.position = P;
            hit.kind = 1;
            hit.words[0] = 1;
            dc.ApplyDamage(hit, index, seconds * 0.15f, r.source);
            ++tally.contentHits;
            // The player's fire finishing an item marks the place for the scoring's blast test (the damage is
            // queued: the health left less what is queued).
            if (intensity <= kFireLargeIntensity && r.source && r.source->m_eType == ActorType_Player &&
                dc.GetHealth(index) - dc.QueuedDamage(index) <= 0.0f)
                QenStatsTracker::Get().SetLastBlastPosition(P);
        }
    }
}

void DrawFireDebugBox(const Vec4& lo, const Vec4& hi, uint32_t colour) {
    const Vec3 c[8] = {MakeVec3(lo.x, lo.y, lo.z), MakeVec3(hi.x, lo.y, lo.z), MakeVec3(hi.x, hi.y, lo.z),
                       MakeVec3(lo.x, hi.y, lo.z), MakeVec3(lo.x, lo.y, hi.z), MakeVec3(hi.x, lo.y, hi.z),
                       MakeVec3(hi.x, hi.y, hi.z), MakeVec3(lo.x, hi.y, hi.z)};
    const int e[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& k : e) {
        const Vec3 line[2] = {c[k[0]], c[k[1]]};
        DrawDebugPolyline(2, line, 1.0f, colour, 0);
    }
}

void FireSystem::DrawDebug(const FireRecord& r) const {
    auto box = DrawFireDebugBox;
    for (const FirePoint& p : r.points) {
        Vec4 lo, hi;
        float intensity;
        if (p.alive && p.flame && FirePointBounds(p, lo, hi, intensity)) box(lo, hi, 0x80FF00FFu);
    }
    if (r.boundsMin.x <= r.boundsMax.x) box(r.boundsMin, r.boundsMax, 0x800000FFu);
}

namespace {

std::vector<FireCharacterBox> FireCharacterBoxes() {
    std::vector<FireCharacterBox> out;
    LiveActorIterator it;
    CActorManager* actors = GetActorManager();
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        Vec3 c, h;
        if (!a->GetCharacter() && !a->m_pController) continue;
        if (!a->GetVectorPairIfSet(c, h)) continue;
        out.push_back({a->GetHandle(), c, h});
    }
    return out;
}

void FireUpdateHook(QenMap& map, QenFire& fire, float seconds, const QenFirePlayerBlock& player) {
    FireRecord* r = FireSystem::Get().RecordOf(map, fire);
    if (!r) return;
    const std::vector<FireCharacterBox> boxes = FireCharacterBoxes();
    FireSystem::Get().Update(map, *r, seconds, boxes, player.present, player.position, player.reach);
    // The world's particles mirror the points for its own queries (a fire is out when none is alive).
    fire.particles.resize(r->points.size());
    for (size_t k = 0; k < r->points.size(); ++k) {
        fire.particles[k].state[0] = r->points[k].alive && (fire.kind == 1 || fire.burnTime > 0.0f) ? 1u : 0u;
        fire.particles[k].position = r->points[k].position;
    }
}

void FireReleaseHook(QenFire& fire) { FireSystem::Get().Destroy(fire); }

void FireBeginPassHook(QenMap&) { FireSystem::Get().BeginPass(); }

void FirePutOutHook(int32_t handle) { FireSystem::Get().PutOutForTarget(handle); }

void FireScatterHook(QenFire& fire) {
    if (QenMap* map = dynamic_cast<QenMap*>(GetLiveMap())) FireSystem::Get().Reset(*map, fire);
}

void FireDebugDrawHook(const QenFire& fire) {
    if (const FireRecord* r = FireSystem::Get().Find(&fire)) FireSystem::Get().DrawDebug(*r);
}

float FireModelRadiusHook(uint32_t handle) { return g_BodyWaterModels.radius ? g_BodyWaterModels.radius(handle) : 50.0f; }

void EndFiresOfPlay(void*) { FireSystem::Get().Clear(); }

}  // namespace

int InstallFires() {
    FireLightParamsVar();
    g_QenFireHooks.update = FireUpdateHook;
    g_QenFireHooks.release = FireReleaseHook;
    g_QenFireHooks.beginPass = FireBeginPassHook;
    g_QenFireHooks.putOutForTarget = FirePutOutHook;
    g_QenFireHooks.scatter = FireScatterHook;
    g_QenFireHooks.debugDraw = FireDebugDrawHook;
    g_QenFireHooks.modelRadius = FireModelRadiusHook;
    int ok = RegisterGameFlowStep(kStepsGameShutdown, EndFiresOfPlay, nullptr);
    return ok;
}
