// The powers in the running game: the one object, its view of the world each frame (the player, the camera, the
// rectangle and the water under the player, the map's settings records), the particle manager behind its effects,
// and its answers to the physics step and the water's map-item pass.
#include "water/water_power_game.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/position_trackers.h"
#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "character/character_controller.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_material_tags.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/physics_characters.h"
#include "physics/physics_queries.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_particles.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/particle_starts.h"
#include "world/spatial/map_ray.h"

namespace {

// The right hand of the character's hand-bone table, the left when it has no right; -1 without a character.
int32_t PowerHandBone(const CharacterController* c) {
    return c ? (c->handBones[1] >= 0 ? c->handBones[1] : c->handBones[0]) : -1;
}

}  // namespace

Vec3 WaterPowerHandPosition(const CharacterController* c, const Vec3& player) {
    const int32_t bone = PowerHandBone(c);
    if (bone >= 0) {
        // The pose sample is physics x 100 with up positive: the game's height is its negation.
        const Vec4 p = c->GetPoseBonePosition(bone, true);
        if (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) return MakeVec3(p.x, p.y, -p.z);
    }
    return MakeVec3(player.x, player.y, player.z - 120.0f);
}

Vec3 WaterPowerRefillBone(const Vec3* first, const Vec3* second, const Vec3& playerPosition) {
    if (first && second) return first->z > second->z ? *first : *second;
    return first ? *first : second ? *second : playerPosition;
}

WaterPowerSystem& GetWaterPowerSystem() {
    static WaterPowerSystem s_powers;
    return s_powers;
}

namespace {

const CharacterController* PlayerCharacter() {
    const Player& pl = g_Player;
    return pl.actor && pl.actor->character ? pl.actor->character->controller : nullptr;
}

// The hand is read once a frame where the pose is finished: after the physics step has been waited for and its
// transforms copied into the pose buffers, in the phase that samples the player's bones for the water. The powers'
// update later in the frame takes this sample, so no read meets a pose being written.
struct HandSampleState {
    Vec3 hand = {};
    int taken = 0;
} g_hand;

Vec3 HandSample(const Vec3& playerPosition) {
    return g_hand.taken ? g_hand.hand : WaterPowerHandPosition(PlayerCharacter(), playerPosition);
}

// A bone's ragdoll body position, game units, and its local z and y axes in the world (game axes).
bool BoneBodyPosition(const CharacterController* c, int32_t bone, Vec3& out, Vec3* axes = nullptr) {
    int32_t index = -1;
    const PhysRigidBody* body = c && bone >= 0 ? c->GetRagdollBodyOfBone(bone, &index) : nullptr;
    if (!body || index < 0) return false;
    out = PhysicsToGame(body->GetPosition());
    if (axes) {
        const Vec4 q = body->GetRotation();
        const Vec3 u = MakeVec3(q.x, q.y, q.z);
        auto rotate = [&](const Vec3& v) {
            const Vec3 t = Vec3Scale(Vec3Cross(u, v), 2.0f);
            const Vec3 r = Vec3Add(Vec3Add(v, Vec3Scale(t, q.w)), Vec3Cross(u, t));
            return MakeVec3(r.x, r.y, -r.z);
        };
        axes[0] = rotate(MakeVec3(0, 0, 1));
        axes[1] = rotate(MakeVec3(0, 1, 0));
    }
    return true;
}

// The glow on every part of the player character's models.
void TintPlayer(const Vec4& colour) {
    const CharacterController* c = PlayerCharacter();
    if (!c) return;
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    for (int32_t h : c->BoundPartModels())
        if (const ModelInstanceRecord* r = GetModelInstance(h))
            for (int32_t part = 0; part < r->partCount; ++part) SetModelPartWaterGlow(h, part, rgba);
}

// Trackers on the player character's ragdoll bodies, kept by the character trackers' manager until let go.
KLPositionTracker* TrackPlayerBody(int32_t which) {
    const CharacterController* c = PlayerCharacter();
    const int32_t bone = !c ? -1 : which == 0 ? 17 : PowerHandBone(c);
    int32_t index = -1;
    PhysRigidBody* body = c && bone >= 0 ? c->GetRagdollBodyOfBone(bone, &index) : nullptr;
    if (!body || index < 0) return nullptr;
    QenCharacterPositionTracker* t = NewCharacterPositionTracker(body);
    return t && GetCharacterTrackerManager().Adopt(t) ? t : nullptr;
}
void DropPlayerTracker(KLPositionTracker* t) {
    if (t) GetCharacterTrackerManager().ReleaseTracker(&t);
}

void SampleHandPhase(const GameFrameContext&, void*) {
    const CharacterController* c = PlayerCharacter();
    g_hand.hand = WaterPowerHandPosition(c, GetPlayerPosition(g_Player));
    g_hand.taken = 1;
    // The arm charge sits on the right forearm's body; "Water_Power02" on the other hand.
    Vec3 arm, row, armAxes[2];
    const bool hasArm = c && (BoneBodyPosition(c, c->handElbowBone[1], arm, armAxes) ||
                              BoneBodyPosition(c, c->handShoulderBone[1], arm, armAxes));
    bool hasRow = false;
    if (c && c->handBones[0] >= 0) {
        const Vec4 p = c->GetPoseBonePosition(c->handBones[0], true);
        hasRow = p.x != 0.0f || p.y != 0.0f || p.z != 0.0f;
        row = MakeVec3(p.x, p.y, -p.z);
    }
    GetWaterPowerSystem().PlaceHandEffects(g_hand.hand, hasArm ? &arm : nullptr, hasRow ? &row : nullptr,
                                           hasArm ? armAxes : nullptr);
}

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
WaterPowerEffect StartSpawnEffect(const char* name, const ParticleStartRecord& record, int32_t modeBits) {
    ZWMap* map = GetLiveMap();
    if (!map) return {};
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, PlacementOfStart(record), nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    if (h.slot >= 1 && h.slot <= 1024) g_stoppedIds[h.slot] = 0;
    if (modeBits) PSysRequestModeBits(int32_t(h.id), int32_t(h.slot), modeBits);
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
void OrientEffect(const WaterPowerEffect& e, const Vec4& axis1, const Vec4& axis2) {
    PSysRequestAxes(int32_t(e.id), int32_t(e.slot), axis1, axis2);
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
    f.hand = HandSample(f.playerPosition);
    // The refill's bone: the lower of the character's two tracked bones.
    Vec3 tracked[2];
    bool hasTracked[2] = {false, false};
    CharacterController* character = pl.actor && pl.actor->character ? pl.actor->character->controller : nullptr;
    for (int which = 0; which < 2 && character && g_PhysicsCharacterHooks.trackedBoneBody; ++which)
        if (const PhysRigidBody* b = g_PhysicsCharacterHooks.trackedBoneBody(character, which)) {
            tracked[which] = PhysicsToGame(b->GetPosition());
            hasTracked[which] = true;
        }
    f.lowBone = WaterPowerRefillBone(hasTracked[0] ? &tracked[0] : nullptr, hasTracked[1] ? &tracked[1] : nullptr,
                                     f.playerPosition);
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
    f.surfaceAtBone = w.GetSurfaceHeight(Vec4{f.lowBone.x, f.lowBone.y, f.lowBone.z, 0.0f});
    f.cutscene = CutsceneActive ? 1 : 0;
    f.splashRamp = pl.splashRamp;
}

void Backfire(float damage) {
    g_PlayerStateMachine.requests |= 0x100u;
    g_PlayerStateMachine.GetPlayerNextState();
    if (g_Player.actor) g_Player.actor->Damage(damage, nullptr);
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
// A ragdoll bone comes as its character's table row with isCharacter set, never as a content index.
void PowerPush(const Vec3& point, float dt, int id, int isCharacter, int bone, Vec3* out) {
    const Vec4 f = GetWaterPowerSystem().ApplyWaterPowerForce(point, dt, id, isCharacter ? 1 : 0, bone, 0);
    *out = Vec3Add(*out, MakeVec3(f.x, f.y, f.z));
}

// --- The characters of the physics step's rows ---

CharacterController* RowCharacter(int32_t row) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (row < 0 || !h.npcRowCount || !h.npcCharacterAt || row >= h.npcRowCount()) return nullptr;
    return static_cast<CharacterController*>(h.npcCharacterAt(row));
}

// The actor is the powers' current target: the character they hold, else their candidate.
int IsPowerTargetActor(const CActor& actor) {
    const WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerTarget& t = p.locked_.id != -1 ? p.locked_ : p.candidate_;
    const CharacterController* c = actor.GetCharacter();
    return t.id != -1 && t.isCharacter && c && RowCharacter(t.id) == c ? 1 : 0;
}

}  // namespace

int32_t GetWaterPowerTargetModel() {
    const WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerTarget& t = p.locked_.id != -1 ? p.locked_ : p.candidate_;
    const CharacterController* c = t.id != -1 && t.isCharacter ? RowCharacter(t.id) : nullptr;
    CActorManager* actors = c ? GetActorManager() : nullptr;
    const CActor* a = actors ? actors->FindActorByCharacter(c) : nullptr;
    return a && int32_t(a->modelHandle) > 0 ? int32_t(a->modelHandle) : 0;
}

namespace {

int32_t CharacterRowCount() { return g_PhysicsCharacterHooks.npcRowCount ? g_PhysicsCharacterHooks.npcRowCount() : 0; }

int CharacterRow(int32_t row, WaterPowerCharacter& out) {
    CharacterController* c = RowCharacter(row);
    if (!c) return 0;
    out = WaterPowerCharacter{};
    out.state = c->currentState;
    CActorManager* actors = GetActorManager();
    const CActor* a = actors ? actors->FindActorByCharacter(c) : nullptr;
    out.dead = a && a->IsDead() ? 1 : 0;
    // The first tracked bone: the pelvis's ragdoll body; the second: the head's.
    if (c->pelvisBone >= 0 && c->GetRagdollBodyOfBone(c->pelvisBone)) out.firstBone = c->pelvisBone;
    if (c->headBone >= 0 && c->GetRagdollBodyOfBone(c->headBone)) {
        out.bone = c->headBone;
        const Vec4 p = GetSecondaryBonePosition(c);
        out.position = MakeVec3(p.x, p.y, p.z);
    }
    return 1;
}

int CharacterRagdollBody(int32_t row, int32_t bone, WaterPowerBody& out) {
    CharacterController* c = RowCharacter(row);
    int32_t index = -1;
    const PhysRigidBody* body = c && bone >= 0 ? c->GetRagdollBodyOfBone(bone, &index) : nullptr;
    if (!body || index < 0) return 0;
    out.position = PhysicsToGame(body->GetPosition());
    out.centreOfMass = body->GetCenterOfMassWorld();
    out.velocity = body->GetLinearVelocity();
    out.mass = body->GetMass();
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    out.bodies = h.ragdollBodies ? h.ragdollBodies(c, nullptr, 0) : 1;
    return 1;
}

// The ragdoll bodies of the row's splash bones, in their order, game units.
int32_t CharacterSplashBodies(int32_t row, Vec3 out[6]) {
    const CharacterController* c = RowCharacter(row);
    if (!c) return 0;
    int16_t bones[CharacterController::kSplashBones];
    c->GetSplashBones(bones);
    int32_t n = 0;
    for (const int16_t bone : bones) {
        bool has = false;
        const Vec4 p = bone >= 0 ? c->GetBoneBodyPosition(bone, &has) : Vec4{};
        if (has) out[n++] = PhysicsToGame(MakeVec3(p.x, p.y, p.z));
    }
    return n;
}

constexpr int32_t kStunnedBehaviourState = 9;

void DamageCharacter(int32_t row, float amount) {
    CharacterController* c = RowCharacter(row);
    CActorManager* actors = GetActorManager();
    if (CActor* a = c && actors ? actors->FindActorByCharacter(c) : nullptr) a->TakeDamage(amount, kDamageDirect);
}

// The powers' hits run in the player's update, on the main thread that owns the actors' stun countdowns.
void StunCharacter(int32_t row, float seconds, int state9) {
    CharacterController* c = RowCharacter(row);
    CActorManager* actors = GetActorManager();
    CActor* a = c && actors ? actors->FindActorByCharacter(c) : nullptr;
    // A dead actor is not stunned: neither its countdown nor its character's state.
    if (!a || a->IsDead()) return;
    if (state9 && a->m_pController) {
        // The controller's state request (its SetCharacterState lives above the water): the character asks for it
        // and the controller keeps it.
        {
            PhysicsWriteScope write;
            c->CanRequest(kStunnedBehaviourState);
        }
        a->m_pController->m_iCharacterState = kStunnedBehaviourState;
    }
    a->RaiseCountdown(seconds);
}

int CharacterInCover(int32_t row) {
    const CharacterController* c = row == -1 ? GetPlayerCharacterController() : RowCharacter(row);
    return c && c->IsInCover() ? 1 : 0;
}

// A clear line between two game points: the map's ray of kind 12 runs its whole length.
int RayClear(const Vec4& from, const Vec4& to) {
    ZWMap* map = GetLiveMap();
    if (!map) return 1;
    ZWMapRay ray{MakeVec3(from.x, from.y, from.z), MakeVec3(to.x, to.y, to.z), 12u};
    ZWMapRayHit hit{};
    return map->CastRay(ray, hit) == 1.0f ? 1 : 0;
}

// The active pad follows the strength the charge asks for; a stop only when the powers' own vibration ends, so
// that other vibrations are left alone.
float g_padStrength = 0.0f;
void PadVibration(float strength) {
    if (!std::isfinite(strength) || strength < 0.0f) strength = 0.0f;
    if (strength == g_padStrength) return;
    if (strength > 0.0f) SetPadVibration(strength, strength, -1);
    else StopPadVibration();
    g_padStrength = strength;
}

// The pending releases go to the manager once a frame, after the powers' update.
void FlushReleases() {
    for (int i = 0; i < g_WaterEffectReleases.count; ++i) {
        const WaterPowerEffect& e = g_WaterEffectReleases.entries[i];
        ReleaseEffect(e, 0);
    }
    g_WaterEffectReleases.count = 0;
}

// The blast reach's circles, in the lighting's debug mode (its final pass's visualisation mode).
void DrawPowersDebug(void*) {
    GetWaterPowerSystem().DrawDebug(int32_t(RendererSettings().visualiseGBuffer.value));
}

void ShutdownStep(void*) { EndWaterPowersGame(); }

}  // namespace

void EndWaterPowersGame() {
    WaterPowerSystem& p = GetWaterPowerSystem();
    ConsolePrint("Powers: %d shots, %d overloads, %d thrown bodies, %d crush splats, energy %.2f\n", p.stats.shots,
                 p.stats.overloads, p.stats.thrownBodies, p.stats.crushSplats, double(p.energy_));
    p.stats = WaterPowerStats{};
    p.EndGame();
}

int InstallWaterPowers() {
    WaterPowerSystem& p = GetWaterPowerSystem();
    p.requests = g_PlayerStateMachine.words;
    p.splashRamp = &g_Player.splashRamp;
    g_Player.waterPowers = &p;
    g_WaterPowerEffects = {StartEffect,  PlaceEffect, StopEffect, ResumeEffect, StopEffect,      ReleaseEffect,
                           OrientEffect, nullptr,     nullptr,    nullptr,      StartSpawnEffect};
    p.hooks.gather = Gather;
    p.hooks.afterStep = FlushReleases;
    p.hooks.backfire = Backfire;
    p.hooks.regionAt = RegionAt;
    p.hooks.findTarget = FindTarget;
    p.hooks.targetPosition = TargetPosition;
    p.hooks.contentBody = ContentBody;
    p.hooks.setContentVelocity = SetContentVelocity;
    p.hooks.rayClear = RayClear;
    p.hooks.padVibration = PadVibration;
    p.hooks.pulse = [](int32_t active, float value) { GetWaterParticles().QueuePulse({active, value}); };
    p.hooks.tint = TintPlayer;
    p.hooks.track = TrackPlayerBody;
    p.hooks.dropTracker = DropPlayerTracker;
    g_WaterPowerCharacters.rowCount = CharacterRowCount;
    g_WaterPowerCharacters.row = CharacterRow;
    g_WaterPowerCharacters.ragdollBody = CharacterRagdollBody;
    g_WaterPowerCharacters.damage = DamageCharacter;
    g_WaterPowerCharacters.stun = StunCharacter;
    g_WaterPowerCharacters.inCover = CharacterInCover;
    g_WaterPowerCharacters.splashBodies = CharacterSplashBodies;
    g_ActorDamageHooks.waterPowerTarget = IsPowerTargetActor;
    g_PhysicsWater.waterPowerNear = PowerNear;
    g_PhysicsWater.applyWaterPower = PowerPush;
    GetGameWaterItem = WaterPowerGameItem;
    int ok = RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    ok &= RegisterGameRenderHook(DrawPowersDebug, nullptr);
    return ok & RegisterGamePhaseHook(kPhaseUpdate2, SampleHandPhase, nullptr);
}
