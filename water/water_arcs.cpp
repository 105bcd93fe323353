#include "water/water_arcs.h"

#include <algorithm>
#include <cmath>

#include "app/core/random.h"
#include "ai/actors/actor_manager.h"
#include "render/lighting/effects/electric_arcs.h"
#include "render/lighting/effects/volumetric_omni.h"

WaterArcSoundHooks g_WaterArcSoundHooks = {};
bool (*g_WaterArcTrackedPart)(const CActor& character, Vec3* point) = nullptr;

namespace {

constexpr float kNoSurface = -1e8f;
constexpr float kTwoPi = 6.2831853f;

int32_t StartArc(int32_t kind, float strength, const Vec3& from, const Vec3& to) {
    return CreateArcBolt(kind, strength, from, to);
}
void UpdateArcBolts() { UpdateArcs(); }
int ArcState(int32_t bolt, WaterArcBoltState& out) {
    const ArcBolt* b = GetArcBolt(bolt);
    if (!b) return 0;
    out.active = 1;
    out.colour = b->colour;
    out.centre = MakeVec3(b->centre[0], b->centre[1], b->centre[2]);
    // The bolt's box diagonal: its light reaches the surroundings of the whole bolt.
    out.radius = b->size;
    return 1;
}
float ArcReach(int32_t kind) {
    const ArcType* t = kind >= 0 && kind < Arcs.typeCount ? GetArcType(kind) : nullptr;
    return t ? t->reach : -1.0f;
}
Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A draw r15 / 32768 - 0.5 of the bolts' generator (the arcs' own while they update).
float Centred() { return BoltRandomFloat() - 0.5f; }

float SurfaceAt(const WaterArcWorld& w, const Vec4& p) {
    if (!w.surfaceHeight) return kNoSurface;
    const float h = w.surfaceHeight(p);
    return std::isfinite(h) ? h : kNoSurface;
}

// Whether a character may be struck: kinds 1, 10 and 14 and the player, alive (the player also without health
// while the game's flag says so), live in the table, in the emitter's region.
bool Strikeable(const CActor& c, const WaterArcEmitter& e, const WaterArcWorld& w) {
    const bool player = c.m_eType == ActorType_Player;
    if (!player && c.m_eType != ActorType_Cindral && c.m_eType != ActorType_Engineer && c.m_eType != 14) return false;
    if (!(c.m_fHealth > 0.0f) && !(player && w.playerWithoutHealthTest)) return false;
    if (e.owner >= 0 && c.m_iRegion >= 0 && c.m_iRegion != e.owner) return false;
    return std::isfinite(c.m_vPosition.x) && std::isfinite(c.m_vPosition.y) && std::isfinite(c.m_vPosition.z);
}

Vec3 StrikePoint(const CActor& c) {
    Vec3 part;
    if (c.m_eType == ActorType_PyraHead && g_WaterArcTrackedPart && g_WaterArcTrackedPart(c, &part) && Vec3IsFinite(part)) return part;
    return c.m_vPosition;
}

void KeepRecord(WaterArcs& arcs, int32_t bolt, int32_t source, const Vec3& from, bool inWater) {
    if (bolt < 0 || bolt >= kWaterArcLights) return;
    arcs.records[bolt] = {source, V4(from), inWater ? 1 : 0, 1.0f};
}

void StartBolt(WaterArcs& arcs, int32_t self, WaterArcEmitter& e, const Vec3& end, bool inWater) {
    const int32_t bolt = arcs.bolts.start ? arcs.bolts.start(e.kind, e.strength, Vec3FromVec4(e.position), end) : -1;
    if (bolt < 0) return;
    KeepRecord(arcs, bolt, self, Vec3FromVec4(e.position), inWater);
    e.bolt = bolt;
    ++arcs.boltsStarted;
    if (g_WaterArcSoundHooks.boltStarted) g_WaterArcSoundHooks.boltStarted(bolt, e.position);
}

void ChooseTarget(WaterArcs& arcs, int32_t self, WaterArcEmitter& e, float R, bool inWater,
                  const WaterArcWorld& w) {
    float best = R;
    bool haveTarget = false;
    Vec3 target = {};
    const Vec3 at = Vec3FromVec4(e.position);
    for (int32_t k = 0; k < kWaterArcEmitters; ++k) {
        if (k == self) continue;
        const WaterArcEmitter& o = arcs.emitters[k];
        if (!o.started || !Finite(o.position)) continue;
        // A stopped emitter keeps its last position, and is a target like a running one.
        const float d = Vec3Length(Vec3Sub(Vec3FromVec4(o.position), at));
        if (d < best) best = d, target = Vec3FromVec4(o.position), haveTarget = true;
    }
    CActor* struck = nullptr;
    for (int32_t i = 0; i < w.characterCount; ++i) {
        CActor* c = w.characters ? w.characters[i] : nullptr;
        if (!c || !Strikeable(*c, e, w)) continue;
        const Vec3 p = StrikePoint(*c);
        const float raw = Vec3Length(Vec3Sub(p, at));
        const float d = c->m_eType == ActorType_Player ? raw * kWaterArcPlayerDistanceScale : raw;
        if (d < best) {
            best = d, target = p, haveTarget = true;
            struck = c;
        } else if (inWater && d < R && p.z >= e.position.z + kWaterArcShockRise) {
            if (ShockCharacter(*c, e.position, w.now)) ++arcs.shocks;
        }
    }
    // An emitter above the water shocks nobody, its target neither.
    if (struck && inWater && ShockCharacter(*struck, e.position, w.now)) ++arcs.shocks;
    if (!haveTarget) {
        Vec3 d = MakeVec3(Centred(), Centred(), Centred());
        if (e.verticalFactor != 1.0f) d.z *= e.verticalFactor;
        const float l = Vec3Length(d);
        d = l > 0.0f ? Vec3Scale(d, 1.0f / l) : MakeVec3(0.0f, 0.0f, 1.0f);
        const Vec3 facing = MakeVec3(e.direction[0], e.direction[1], e.direction[2]);
        if (Vec3Dot(d, facing) < 0.0f) d = Vec3Scale(d, -1.0f);
        target = Vec3Add(at, Vec3Scale(d, R));
    }
    StartBolt(arcs, self, e, target, inWater);
}

// The sparks of an emitter under water: their number grows with the reached surface's area and the time.
void Sparks(WaterArcs& arcs, int32_t self, WaterArcEmitter& e, float R, uint32_t elapsed, const WaterArcWorld& w) {
    const float area = std::trunc(kTwoPi * (R * 0.01f) * (R * 0.01f));
    e.sparkAccumulator += float(elapsed) * 0.01f * area * 0.25f;
    if (!std::isfinite(e.sparkAccumulator) || e.sparkAccumulator < 0.0f) e.sparkAccumulator = 0.0f;
    // A frame held for long would throw more sparks than the bolt slots hold.
    const int32_t n = int32_t(std::min(e.sparkAccumulator, float(kArcBolts)));
    e.sparkAccumulator -= float(n);
    for (int32_t s = 0; s < n; ++s) {
        const float distance = BoltRandomFloat() * R;
        Vec3 d = MakeVec3(Centred(), Centred(), 0.0f);
        const float l = Vec3Length(d);
        d = l > 0.0f ? Vec3Scale(d, 1.0f / l) : MakeVec3(1.0f, 0.0f, 0.0f);
        const Vec4 p = {e.position.x + d.x * distance, e.position.y + d.y * distance, e.position.z, 0.0f};
        const float h = SurfaceAt(w, p);
        if (h <= kNoSurface) continue;
        const Vec3 from = MakeVec3(p.x, p.y, -h);
        if (Vec3Length(Vec3Sub(from, Vec3FromVec4(e.position))) > R) continue;
        const Vec3 to = MakeVec3(from.x + Centred() * 150.0f, from.y + Centred() * 150.0f, from.z);
        const int32_t bolt = arcs.bolts.start ? arcs.bolts.start(1, 1.0f, from, to) : -1;
        if (bolt < 0) continue;
        KeepRecord(arcs, bolt, self, from, true);
        ++arcs.boltsStarted;
    }
}

void UpdateBoltLights(WaterArcs& arcs) {
    for (int32_t i = 0; i < kWaterArcLights; ++i) {
        KLLight& light = arcs.lights[i];
        WaterArcBoltState b;
        const bool active = arcs.bolts.state && arcs.bolts.state(i, b) && b.active;
        if (!active) {
            arcs.records[i].source = -1;
            if (!(light.flags & kLightFlagOff)) light.Enable(0);
            if (light.registered) {
                UnregisterActiveLight(&light);
                light.registered = 0;
            }
            continue;
        }
        light.Enable(1);
        if (!light.registered) light.registered = RegisterActiveLight(&light) < kActiveLightSlots ? 1 : 0;
        const float k = 1.0f / 255.0f;
        const Vec4 rgba = {float((b.colour >> 16) & 0xFF) * k, float((b.colour >> 8) & 0xFF) * k,
                           float(b.colour & 0xFF) * k, float(b.colour >> 24) * k};
        light.SetPlacement(V4(b.centre), light.specular, rgba, Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 0.0f,
                           std::max(b.radius, 0.01f));
        light.Touch();
    }
}

void UpdateEmitters(WaterArcs& arcs, const WaterArcWorld& w);

}  // namespace

WaterArcBoltServices DefaultWaterArcBoltServices() { return {StartArc, UpdateArcBolts, ArcState, ArcReach}; }

WaterArcs& GetWaterArcs() {
    static WaterArcs* a = new WaterArcs;
    return *a;
}

void InitWaterArcs(WaterArcs& arcs) {
    for (WaterArcEmitter& e : arcs.emitters) {
        e = WaterArcEmitter{};
        e.bolt = -1;
        e.owner = -1;
        e.trackedSound = -1;
    }
    for (WaterArcRecord& r : arcs.records) r = WaterArcRecord{};
    for (KLLight& light : arcs.lights) {
        light.Enable(0);
        if (light.registered) {
            ClearActiveLightSlots(&light);
            light.registered = 0;
        }
        light.SetKind(kLightOmni, ~0u);
        light.SetPlacement(Vec4{}, Vec4{}, Vec4{1.0f, 1.0f, 1.0f, 1.0f}, Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 10.0f, 11.0f);
        light.Validate();
        light.Touch();
        light.SetFlagBit(kLightFlagSpecular, 1);
        light.tintScale = 1.0f;
        light.Enable(0);
    }
    arcs.lastClock = 0;
    arcs.random.state = kWaterArcSeed;
}

int32_t StartWaterArcEmitter(WaterArcs& arcs, const Vec4& position, const Vec4& secondVector, int32_t owner,
                             int32_t kind, float strength, float verticalFactor, const Vec3& direction) {
    if (!Finite(position) || !std::isfinite(strength) || !std::isfinite(verticalFactor) ||
        !std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z))
        return -1;
    for (int32_t i = 0; i < kWaterArcEmitters; ++i) {
        WaterArcEmitter& e = arcs.emitters[i];
        if (e.active) continue;
        e = WaterArcEmitter{};
        e.active = 1;
        e.started = 1;
        e.position = position;
        e.secondVector = secondVector;
        e.kind = kind;
        e.bolt = -1;
        e.owner = owner;
        e.strength = strength;
        e.verticalFactor = verticalFactor;
        e.direction[0] = direction.x, e.direction[1] = direction.y, e.direction[2] = direction.z;
        e.sparkAccumulator = 0.0f;
        e.trackedSound = g_WaterArcSoundHooks.emitterStarted ? g_WaterArcSoundHooks.emitterStarted(i, position) : -1;
        return i;
    }
    return -1;
}

int StopWaterArcEmitter(WaterArcs& arcs, int32_t slot) {
    if (slot < 0 || slot >= kWaterArcEmitters || !arcs.emitters[slot].active) return 0;
    WaterArcEmitter& e = arcs.emitters[slot];
    e.active = 0;
    if (g_WaterArcSoundHooks.emitterStopped) g_WaterArcSoundHooks.emitterStopped(slot, e.trackedSound);
    e.trackedSound = -1;
    return 1;
}

int ShockCharacter(CActor& c, const Vec4& from, uint32_t now) {
    if (c.lastShockTime != 0 && now - c.lastShockTime < c.shockInterval) return 0;
    const float h = c.m_fHealth;
    const float v = c.m_eType == ActorType_Player ? (h > 0.7f ? 0.7f : std::max(h * 0.7f, 0.2f)) : h - 0.00001f;
    c.pendingShock = std::max(c.pendingShock, v);
    c.shocked = 1;
    c.shockTimer = 0.0f;
    c.shockSource = Vec3FromVec4(from);
    // Stamped here: the characters' response to the shock is not the water's.
    c.lastShockTime = now;
    return 1;
}

void UpdateWaterArcs(WaterArcs& arcs, const WaterArcWorld& w) {
    // The emitters and the bolts they grow and flicker draw the arcs' own generator for the update.
    RandomGenerator* const previous = BoltRandom;
    BoltRandom = &arcs.random;
    UpdateEmitters(arcs, w);
    BoltRandom = previous;
}

namespace {

void UpdateEmitters(WaterArcs& arcs, const WaterArcWorld& w) {
    const uint32_t elapsed = arcs.lastClock && w.now >= arcs.lastClock ? w.now - arcs.lastClock : 0;
    arcs.lastClock = w.now;
    for (WaterArcEmitter& e : arcs.emitters) {
        WaterArcBoltState b;
        if (e.bolt >= 0 && (e.bolt >= kArcBolts || !arcs.bolts.state || !arcs.bolts.state(e.bolt, b) || !b.active))
            e.bolt = -1;
    }
    for (int32_t i = 0; i < kWaterArcEmitters; ++i) {
        WaterArcEmitter& e = arcs.emitters[i];
        if (!e.active) continue;
        const float reach = arcs.bolts.reach ? arcs.bolts.reach(e.kind) : -1.0f;
        const float R = reach >= 0.0f ? e.strength * reach : 0.0f;
        e.reach = R;
        const float h = SurfaceAt(w, e.position);
        const bool inWater = h > kNoSurface && e.position.z > -h;
        if (e.bolt < 0) ChooseTarget(arcs, i, e, R, inWater, w);
        if (inWater && R > 0.0f) Sparks(arcs, i, e, R, elapsed, w);
        else e.sparkAccumulator = 0.0f;
    }
    if (arcs.bolts.update) arcs.bolts.update();
    UpdateBoltLights(arcs);
    if (g_WaterArcSoundHooks.touchWaterArc)
        for (int32_t k = 0; k < kWaterArcLights; ++k)
            if (arcs.records[k].inWater && WaterArcRecordInUse(arcs, k))
                g_WaterArcSoundHooks.touchWaterArc(k, arcs.records[k].from);
    if (g_WaterArcSoundHooks.linkTrackedSounds) g_WaterArcSoundHooks.linkTrackedSounds();
}

}  // namespace

int WaterArcRecordInUse(const WaterArcs& arcs, int32_t record) {
    if (record < 0 || record >= kWaterArcLights || arcs.records[record].source < 0) return 0;
    WaterArcBoltState b;
    return arcs.bolts.state && arcs.bolts.state(record, b) && b.active ? 1 : 0;
}

float WaterArcRecordStrength(const WaterArcs& arcs, int32_t record) {
    if (!WaterArcRecordInUse(arcs, record)) return 0.0f;
    const WaterArcRecord& r = arcs.records[record];
    return r.scale * arcs.emitters[r.source].reach;
}

int32_t WaterArcEmitterRecord(const WaterArcs& arcs, int32_t emitter) {
    if (emitter < 0 || emitter >= kWaterArcEmitters) return -1;
    const int32_t bolt = arcs.emitters[emitter].bolt;
    return WaterArcRecordInUse(arcs, bolt) && arcs.records[bolt].source == emitter ? bolt : -1;
}

int32_t StartScriptArcEmitter(float x, float y, float z, int32_t kind, float strength) {
    return StartWaterArcEmitter(GetWaterArcs(), {x, y, z, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, -1, kind, std::fabs(strength),
                                0.5f, MakeVec3(0.0f, 0.0f, -1.0f));
}
int StopScriptArcEmitter(int32_t slot) { return StopWaterArcEmitter(GetWaterArcs(), slot); }

void DrawWaterArcGlows(WaterArcs& arcs) {
    for (int32_t i = 0; i < kWaterArcLights; ++i) {
        WaterArcBoltState b;
        if (!arcs.bolts.state || !arcs.bolts.state(i, b) || !b.active) continue;
        LightReference r;
        r.SetRecord(&arcs.lights[i]);
        DrawVolumetricLightBeam(r);
    }
}
