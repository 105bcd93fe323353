// The powers in the running game: the one object, its view of the world each frame (the player, the camera, the
// rectangle and the water under the player, the map's settings records), the particle manager behind its effects,
// and its answers to the physics step and the water's map-item pass.
#include "water/water_power_game.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "game/actor_table.h"
#include "game/game_flow.h"
#include "physics/body_records.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/particle_starts.h"

WaterPowerSystem& GetWaterPowerSystem() {
    static WaterPowerSystem s_powers;
    return s_powers;
}

namespace {

// Stopped effects by slot: a resume restarts only what the powers stopped.
uint32_t g_stoppedIds[1025] = {};

WaterPowerEffect StartEffect(const char* name, const Vec4& at, const Vec4& axis1, const Vec4& axis2) {
    ZWMap* map = GetLiveMap();
    if (!map) return {};
    ZWParticlePlacement p{};
    p.position = at;
    p.directionMin = axis1;
    p.directionMax = axis2;
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    if (h.slot >= 1 && h.slot <= 1024) g_stoppedIds[h.slot] = 0;
    return WaterPowerEffect{h.id, h.slot};
}
void PlaceEffect(const WaterPowerEffect& e, const Vec4& at) { PSysRequestMove(int32_t(e.id), int32_t(e.slot), at); }
void StopEffect(const WaterPowerEffect& e) {
    if (g_stoppedIds[e.slot] == e.id) return;
    g_stoppedIds[e.slot] = e.id;
    KLPSysMgr::StopSystem(int32_t(e.id), int32_t(e.slot));
}
void ResumeEffect(const WaterPowerEffect& e) {
    if (g_stoppedIds[e.slot] != e.id) return;
    g_stoppedIds[e.slot] = 0;
    PSysRequestRewind(int32_t(e.id), int32_t(e.slot));
}
void ReleaseEffect(const WaterPowerEffect& e, int immediate) {
    g_stoppedIds[e.slot] = 0;
    KLPSysMgr::ReleaseSystem(int32_t(e.id), int32_t(e.slot), immediate ? 0 : 1);
}

QenMap* LiveGameMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

// The settings as the map holds them; a value that is not a finite number reads as 0.
void LoadSettings(WaterPowerSystem& p) {
    QenMap* map = LiveGameMap();
    if (!map) return;
    std::memcpy(p.config.words, map->m_player.waterPowersConfig, sizeof p.config.words);
    for (int i = 0; i < 5; ++i) std::memcpy(p.settings[i].words, map->m_player.waterPowers[i], 480);
    auto sanitise = [](uint32_t& w) {
        float f;
        std::memcpy(&f, &w, 4);
        if (!std::isfinite(f)) w = 0;
    };
    for (uint32_t& w : p.config.words) sanitise(w);
    for (auto& s : p.settings)
        for (int i = 0; i < 120; ++i)
            if (i != 16 && i != 17) sanitise(s.words[i]);
}

void Gather(WaterPowerSystem& powers, WaterPowerFrame& f) {
    LoadSettings(powers);
    const Player& pl = g_Player;
    f.playerPosition = GetPlayerPosition(pl);
    f.hasCharacter = pl.actor ? 1 : 0;
    f.hand = MakeVec3(f.playerPosition.x, f.playerPosition.y, f.playerPosition.z - 120.0f);
    f.lowBone = f.playerPosition;
    ZWMap* map = GetLiveMap();
    f.eye = f.lookAt = f.playerPosition;
    f.floorHeight = f.ceilingHeight = 0.0f;
    if (map) {
        if (const ZWCameraObject* c = GetCameraObject(*map, map->m_activeCameraSlot)) {
            f.eye = c->GetPosition();
            f.lookAt = c->GetTarget();
        }
        const int32_t rect = PlayerRectAtPoint(f.playerPosition);
        if (const ZWRect* r = rect >= 0 ? map->GetRect(rect) : nullptr) {
            f.floorHeight = std::max(r->top, r->base);
            f.ceilingHeight = std::min(r->top, r->base);
        }
    }
    f.raised = (pl.modeFlags & kModeWaterPowers) ? 1 : 0;
    f.aimingFlags = int32_t(pl.modeFlags);
    f.hasAimTarget = pl.remoteTargetValid ? 1 : 0;
    f.aimTarget = pl.remoteTarget;
    const QenWaterGridManager& w = GetWaterGridManager();
    const Vec4 at{f.playerPosition.x, f.playerPosition.y, f.playerPosition.z, 0.0f};
    f.surfaceAtPlayer = w.GetSurfaceHeight(at);
    f.surfaceAtBone = f.surfaceAtPlayer;
}

void Backfire(float damage) {
    g_PlayerStateMachine.requests |= 0x100u;
    g_PlayerStateMachine.GetPlayerNextState();
    if (g_Player.actor) g_Player.actor->TakeDamage(damage, kDamageGeneric);
}

int RegionAt(const Vec4& p) {
    ZWMap* map = GetLiveMap();
    if (!map) return -1;
    const int rect = map->FindRectAtPoint(MakeVec3(p.x, p.y, p.z), map->m_defaultRangeLow, map->m_defaultRangeHigh);
    return rect >= 0 ? map->GetRectRegion(rect) : -1;
}

// Content targets: the live content bodies with no owner, nearest by the target rule within 200 units.
int FindTarget(const Vec4& point, WaterPowerTarget& out) {
    ZWMap* map = GetLiveMap();
    if (!map || RegionAt(point) < 0) return 0;
    const Vec3 p = MakeVec3(point.x, point.y, point.z);
    float best = 40000.0f;
    int found = 0;
    for (int i = 0, n = GetBodyRecordCount(); i < n; ++i) {
        const PhysicsBodyRecord* r = GetBodyRecord(i);
        if (!r || r->kind != kBodyRecordKindContent) continue;
        const PhysRigidBody* body = GetContentRigidBody(r->contentIndex);
        const ZWContent* c = map->GetContent(r->contentIndex);
        if (!body || !c) continue;
        const Vec3 b = body->GetPosition();
        const float d = WaterTargetDistanceSq(p, MakeVec3(b.x * 100.0f, b.y * 100.0f, -b.z * 100.0f));
        if (d <= best) {
            best = d;
            out = WaterPowerTarget{0, int32_t(c->uid), -1, r->contentIndex};
            found = 1;
        }
    }
    return found;
}

int TargetPosition(const WaterPowerTarget& t, Vec3* out) {
    if (t.isCharacter || t.contentIndex < 0) return 0;
    const PhysRigidBody* body = GetContentRigidBody(t.contentIndex);
    if (!body) return 0;
    const Vec3 b = body->GetPosition();
    *out = MakeVec3(b.x * 100.0f, b.y * 100.0f, -b.z * 100.0f);
    return 1;
}

int ContentBody(int32_t uid, Vec3* centre, Vec3* velocity, float* mass) {
    const WaterPowerSystem& p = GetWaterPowerSystem();
    const int32_t index = p.candidate_.id == uid ? p.candidate_.contentIndex : -1;
    const PhysRigidBody* body = index >= 0 ? GetContentRigidBody(index) : nullptr;
    if (!body) return 0;
    *centre = body->GetCenterOfMassWorld();
    *velocity = body->GetLinearVelocity();
    *mass = body->GetMass();
    return 1;
}

void SetContentVelocity(int32_t uid, const Vec3& v) {
    const WaterPowerSystem& p = GetWaterPowerSystem();
    const int32_t index = p.candidate_.id == uid ? p.candidate_.contentIndex : -1;
    if (PhysRigidBody* body = index >= 0 ? GetContentRigidBody(index) : nullptr) {
        body->Activate();
        body->SetLinearVelocity(v);
    }
}

int PowerNear(const Vec3& point, float radius, int content) {
    return GetWaterPowerSystem().IsInWaterPowerReach(point, radius, content) ? 1 : 0;
}
void PowerPush(const Vec3& point, float dt, int content, int, int bone, Vec3* out) {
    const Vec4 f = GetWaterPowerSystem().ApplyWaterPowerForce(point, dt, content, 0, bone, 0);
    *out = Vec3Add(*out, MakeVec3(f.x, f.y, f.z));
}

// The pending releases go to the manager once a frame, after the powers' update.
void FlushReleases() {
    for (int i = 0; i < g_WaterEffectReleases.count; ++i) {
        const WaterPowerEffect& e = g_WaterEffectReleases.entries[i];
        ReleaseEffect(e, 0);
    }
    g_WaterEffectReleases.count = 0;
}

void ShutdownStep(void*) {
    const WaterPowerSystem& p = GetWaterPowerSystem();
    ConsolePrint("Powers: %d shots, %d overloads, %d thrown bodies, energy %.2f\n", p.stats.shots, p.stats.overloads,
                 p.stats.thrownBodies, double(p.energy_));
}

}  // namespace

int InstallWaterPowers() {
    WaterPowerSystem& p = GetWaterPowerSystem();
    p.requests = g_PlayerStateMachine.words;
    g_Player.waterPowers = &p;
    g_WaterPowerEffects = {StartEffect, PlaceEffect, StopEffect, ResumeEffect, StopEffect, ReleaseEffect};
    g_WaterPowerHooks.gather = Gather;
    g_WaterPowerHooks.afterStep = FlushReleases;
    g_WaterPowerHooks.backfire = Backfire;
    g_WaterPowerHooks.regionAt = RegionAt;
    g_WaterPowerHooks.findTarget = FindTarget;
    g_WaterPowerHooks.targetPosition = TargetPosition;
    g_WaterPowerHooks.contentBody = ContentBody;
    g_WaterPowerHooks.setContentVelocity = SetContentVelocity;
    g_PhysicsWater.waterPowerNear = PowerNear;
    g_PhysicsWater.applyWaterPower = PowerPush;
    GetGameWaterItem = WaterPowerGameItem;
    return RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
}
