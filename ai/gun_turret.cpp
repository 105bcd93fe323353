#include "ai/gun_turret.h"

#include <cmath>
#include <cstring>

#include "ai/actor_content_objects.h"
#include "ai/actor_update.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_geometry.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/streaming/bg_content_queue.h"

namespace {

constexpr float kTurretDegrees = 0.017453292f;
constexpr uint32_t kTurretRayFilter = 11;
constexpr int32_t kTurretWeaponKind = 8;
constexpr int32_t kTurretContentPriority = 20;
constexpr float kTurretShotReach = 10000.0f;
constexpr const char* kTurretAssetGroup = "Act3_additions";

const uint32_t* s_settingsOverride = nullptr;

float TurretWordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

const uint32_t* LiveSettings() {
    if (s_settingsOverride) return s_settingsOverride;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    return map ? map->m_turret : nullptr;
}

uint32_t Ticks(float seconds) { return std::isfinite(seconds) && seconds > 0.0f ? uint32_t(seconds * 100.0f) : 0u; }

// Where the turret looks and fires at a target: the centre of its pelvis's body, a point inside it standing or
// swimming; else the middle of its body's box, else 85 above its place. The box middle can lie in the gap between
// the legs, where a ray ends before it meets any of the body.
Vec3 AimPointOf(const CActor& a) {
    const CharacterController* character = a.GetCharacter();
    if (!character) return Vec3Add(a.GetPosition(), MakeVec3(0, 0, -85.0f));
    const int32_t pelvis = character->ragdollBones.pelvis;
    if (const PhysRigidBody* body = pelvis >= 0 ? character->GetRagdollBodyOfBone(pelvis) : nullptr) {
        const Vec3 centre = PhysicsToGame(body->GetCenterOfMassWorld());
        if (std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z)) return centre;
    }
    Vec3 c, h;
    if (a.GetVectorPairIfSet(c, h)) return c;
    return Vec3Add(a.GetPosition(), MakeVec3(0, 0, -85.0f));
}

bool Due(uint32_t end) { return int32_t(GameClock.load() - end) >= 0; }

// The first item definition of the act not named "<...>" that is a weapon (class 1) of the turret's weapon kind.
const ItemDef* TurretWeaponItem() {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map) return nullptr;
    for (const ItemDef& d : map->m_items) {
        const char* name = reinterpret_cast<const char*>(d.words + kItemDefNameWord);
        if (name[0] != '<' && d.words[kItemDefClassWord] == 1 && int32_t(d.words[kItemDefWeaponKindWord]) == kTurretWeaponKind)
            return &d;
    }
    return nullptr;
}

CGunTurretPawn* TurretPawn(CActor* a) {
    return a && a->m_eType == ActorType_GunTurret ? static_cast<CGunTurretPawn*>(a) : nullptr;
}

// An item's asset word names its slot in its group's kind-5 list; the queue takes the asset's index in the group.
int32_t AssetOfItemWord(ZWMap& map, uint32_t word) {
    const uint32_t slot = word & 0xFFFFu;
    if (word > 0x7FFFFFu || slot == 0xFFFFu || slot == 0xFFFEu) return -1;
    const ZWAssetGroup* g = map.GetAssetGroup(int(word >> 16));
    const int index = g ? g->GetAssetIndexOfKind(5, int(slot)) : -1;
    return index >= 0 ? int32_t((word & ~0xFFFFu) | uint32_t(index)) : -1;
}

Vec4 V4(const Vec3& v, float w) { return Vec4{v.x, v.y, v.z, w}; }

void OnPartCreated(BGContentRequest* r, bool head) {
    if (!r) return;
    const int32_t index = r->contentUid == 0 || r->contentUid == -1 ? -1 : ContentIndexOfUid(uint32_t(r->contentUid));
    CGunTurretPawn* pawn = TurretPawn(GetActorManager()->FindActorById(r->ownerKey));
    if (!pawn) return;
    if (r->state >= kBGNoAsset && r->state <= kBGCancelled) {
        (head ? pawn->m_hHeadAsset : pawn->m_hBaseAsset) = -1;
        ConsolePrint("AI: turret %d gives up its %s (content queue state %d)\n", int(pawn->m_iId), head ? "head" : "base",
                     int(r->state));
        return;
    }
    (head ? pawn->m_iHeadContent : pawn->m_iBaseContent) = index;
    // The queue made the part without making it live, its model hidden: the turret shows it as it takes it.
    ZWMap* map = GetLiveMap();
    if (ZWContent* c = map && index >= 0 ? map->GetContent(index) : nullptr; c && c->modelInstance > 0)
        ShowQueuedContentModel(*map, index);
    ConsolePrint("AI: turret %d has its %s (content %d)\n", int(pawn->m_iId), head ? "head" : "base", int(index));
}

}  // namespace

const char* TurretStateName(int32_t state) {
    static const char* const names[kTurretStates] = {"Inactive", "Searching", "Tracking", "BurstFire", "Stunned", "Dead"};
    return state >= 0 && state < kTurretStates ? names[state] : "?";
}

void SetGunTurretSettingsOverride(const uint32_t* words) { s_settingsOverride = words; }

int SetGunTurretSettings(const uint8_t* data, size_t size, uint32_t out[kTurretSettingsWords]) {
    if (!data || size != kTurretSettingsBytes) {
        ConsolePrint("AI: \"Set Gun Turret Settings\" refused: %zu bytes, not %zu\n", data ? size : size_t(0),
                     kTurretSettingsBytes);
        return 0;
    }
    uint32_t words[kTurretSettingsWords];
    for (int i = 0; i < kTurretSettingsWords; ++i) {
        words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                   uint32_t(data[4 * i + 3]) << 24;
        if (!std::isfinite(TurretWordFloat(words[i]))) {
            ConsolePrint("AI: \"Set Gun Turret Settings\" refused: value %d is not a finite number\n", i);
            return 0;
        }
    }
    std::memcpy(out, words, sizeof words);
    return 1;
}

// ---- the controller ----

float CGunTurretAIController::Setting(int i) const {
    const uint32_t* s = LiveSettings();
    if (!s || i < 0 || i >= kTurretSettingsWords) return 0.0f;
    const float f = TurretWordFloat(s[i]);
    return std::isfinite(f) ? f : 0.0f;
}

uint32_t CGunTurretAIController::PhaseTicks(int32_t state) const { return Ticks(Setting(2 * state)); }
uint32_t CGunTurretAIController::WaitTicks(int32_t state) const { return Ticks(Setting(2 * state + 1)); }

float CGunTurretAIController::Spread() const {
    if (!m_pWeaponItem) return 0.0f;
    const float f = TurretWordFloat(m_pWeaponItem->words[kItemDefSpecificWord + 8]);
    return std::isfinite(f) ? f : 0.0f;
}

int32_t CGunTurretAIController::ShotsPerBurst() const {
    return m_pWeaponItem ? int32_t(m_pWeaponItem->words[kItemDefClipSizeWord]) : kTurretDefaultBurst;
}

void CGunTurretAIController::Init() {
    CAIController::Init();
    m_fMountLength = m_fMountYaw = m_fMountPitch = m_fAimLength = 0.0f;
    m_fTargetYaw = m_fTargetPitch = 0.0f;
    m_vMountAxis = Vec4{1, 0, 0, 0};
    m_bWaiting = 0;
    m_iPhaseEnd = 0;
    m_iShotsFired = 0;
    m_fTargetDistance = 3.4028235e38f;
    m_fTargetDot = 0.0f;
    m_pTarget = nullptr;
    m_pWeaponItem = nullptr;
    m_eTurretState = TurretState_Tracking;
    m_iStatesEntered = m_iShots = m_iShotsAtTarget = 0;
}

void CGunTurretAIController::Destroy() {
    m_pTarget = nullptr;
    // The pawn may outlive its controller (the table frees the controllers first at level end).
    if (CGunTurretPawn* pawn = TurretPawn(m_pPawn); pawn && pawn->m_pTurretController == this)
        pawn->m_pTurretController = nullptr;
    CAIController::Destroy();
}

void CGunTurretAIController::ReadMount() {
    if (const NpcRespawnPoints* points = GetNpcRespawnPoints(m_iNpcRecord); points && points->count > 0) {
        const RespawnPoint* p = GetRespawnPoint(*points, 0);
        if (p && Vec3LengthSquared(p->direction) > 0.0f) m_vMountAxis = V4(Vec3Normalise(p->direction), 0.0f);
    }
    const VectorAngles a = VectorToAngles(Vec3FromVec4(m_vMountAxis));
    m_fMountLength = a.length, m_fMountYaw = a.yaw, m_fMountPitch = a.pitch;
    if (const ItemDef* item = TurretWeaponItem()) m_pWeaponItem = item;
}

void CGunTurretAIController::SetState(int32_t s) {
    if (s < 0 || s >= kTurretStates) return;
    const int32_t before = m_eTurretState;
    m_eTurretState = s;
    m_iPhaseEnd = GameClock.load() + PhaseTicks(s);
    ++m_iStatesEntered;
    if (s == TurretState_Searching && m_pPawn)
        m_pTarget = FindTarget(Setting(kTurretRange), m_pPawn->GetPosition(), Vec3FromVec4(m_vMountAxis),
                               m_pPawn->m_iRegion, Setting(kTurretViewCone) * 0.5f);
    if (s != before || (s == TurretState_Searching && m_pTarget))
        ConsolePrint("AI: turret %d state %d %s%s%s\n", m_pPawn ? int(m_pPawn->m_iId) : -1, int(s), TurretStateName(s),
                     m_pTarget ? ", target " : "", m_pTarget ? m_pTarget->m_szName : "");
}

CActor* CGunTurretAIController::FindTarget(float range, const Vec3& origin, const Vec3& axis, int32_t region,
                                           float halfAngleDegrees) const {
    CActorManager* actors = GetActorManager();
    const float cosHalf = std::cos(halfAngleDegrees * kTurretDegrees);
    float best = range * range;
    CActor* found = nullptr;
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        if (a->m_iRegion != region || !a->HasController() || !a->GetCharacter() || !a->IsHumanoid() || a->IsDead())
            continue;
        const Vec3 d = Vec3Sub(AimPointOf(*a), origin);
        const float d2 = Vec3LengthSquared(d);
        if (!(d2 < best) || d2 <= 0.0f) continue;
        const float l = std::sqrt(d2);
        const Vec3 u = Vec3Scale(d, 1.0f / l);
        if (Vec3Dot(u, axis) < cosHalf) continue;
        GameRayHit hit = {};
        if (!GameRayCast(origin, u, l, kTurretRayFilter, &hit)) continue;
        best = d2;
        found = a;
    }
    return found;
}

bool CGunTurretAIController::IsTargetInSight() const {
    return m_pTarget && m_fTargetDistance <= Setting(kTurretRange) &&
           m_fTargetDot >= std::cos(Setting(kTurretViewCone) * 3.14159265f / 360.0f);
}

void CGunTurretAIController::Track() {
    if (m_eTurretState == TurretState_Stunned || !m_pPawn) return;
    if (m_pTarget) {
        const Vec3 d = Vec3Sub(AimPointOf(*m_pTarget), m_pPawn->GetPosition());
        const float l = Vec3Length(d);
        bool clear = false;
        GameRayHit hit = {};
        if (l > 0.0f && std::isfinite(l)) {
            const Vec3 u = Vec3Scale(d, 1.0f / l);
            const CAIController* tc = m_pTarget->m_pController;
            const int32_t record = tc ? tc->m_iNpcRecord : m_pTarget->GetHandle();
            clear = GameRayCast(Vec3Add(m_pPawn->GetPosition(), Vec3Scale(u, 30.0f)), u, l, kTurretRayFilter, &hit) &&
                    hit.kind == kGameRayHitCharacter && hit.objectWords[0] == record;
        }
        if (!clear) {
            const Vec3 aim = AimPointOf(*m_pTarget), at = m_pTarget->GetPosition(), from = m_pPawn->GetPosition();
            ConsolePrint("AI: turret %d loses %s: its line from (%.0f, %.0f, %.0f) to (%.0f, %.0f, %.0f) meets kind %d "
                         "(object %d) at %.0f of %.0f; she stands at (%.0f, %.0f, %.0f)\n",
                         int(m_pPawn->m_iId), m_pTarget->m_szName, double(from.x), double(from.y), double(from.z),
                         double(aim.x), double(aim.y), double(aim.z), int(hit.kind), int(hit.objectWords[0]),
                         double(hit.distance), double(l), double(at.x), double(at.y), double(at.z));
            m_pTarget = nullptr;
        }
    }
    Aim();
}

void CGunTurretAIController::Aim() {
    if (!m_pTarget || !m_pPawn) return;
    const float step = FrameTime * 8.0f;
    const Vec3 d = Vec3Sub(AimPointOf(*m_pTarget), m_pPawn->GetPosition());
    const float l = Vec3Length(d);
    if (!(l > 0.0f) || !std::isfinite(l)) return;
    m_fTargetDistance = l;
    const Vec3 u = Vec3Scale(d, 1.0f / l);
    m_fTargetDot = Vec3Dot(u, Vec3FromVec4(m_vMountAxis));
    const VectorAngles t = VectorToAngles(u);
    m_fAimLength = t.length, m_fTargetYaw = t.yaw, m_fTargetPitch = t.pitch;
    const VectorAngles f = VectorToAngles(m_pPawn->m_vFacing);
    const float L = f.length > 0.0f ? f.length : 1.0f;
    float yaw = TurnAngleToward(f.yaw, m_fTargetYaw, Setting(kTurretYawSpeed) * step);
    float pitch = f.pitch;
    const float pitchStep = Setting(kTurretPitchSpeed) * step;
    if (pitch > m_fTargetPitch && pitch - pitchStep >= m_fTargetPitch) pitch -= pitchStep;
    else if (pitch < m_fTargetPitch && pitch + pitchStep <= m_fTargetPitch) pitch += pitchStep;
    const float pitchArc = Setting(kTurretPitchArc) * 0.5f;
    if (pitch < m_fMountPitch - pitchArc) pitch = m_fMountPitch - pitchArc;
    if (pitch > m_fMountPitch + pitchArc) pitch = m_fMountPitch + pitchArc;
    float a = yaw - m_fMountYaw;
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    const float yawArc = Setting(kTurretYawArc) * 0.5f;
    if (a > yawArc && 360.0f - a > yawArc) yaw = f.yaw;
    const float P = (90.0f + pitch) * kTurretDegrees, Y = yaw * kTurretDegrees;
    m_pPawn->SetFacing(MakeVec3(std::cos(Y) * std::sin(P) * L, std::sin(Y) * std::sin(P) * L, std::cos(P) * L), true,
                       true);
}

Vec3 CGunTurretAIController::GetMuzzlePoint() const {
    return Vec3Add(m_pPawn->GetPosition(), Vec3Scale(m_pPawn->GetViewDirection(), 170.0f));
}

namespace {

// v rotated by theta about the unit axis a (Rodrigues).
Vec3 Rotated(const Vec3& v, const Vec3& a, float theta) {
    const float c = std::cos(theta), s = std::sin(theta);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(a, v), s)), Vec3Scale(a, Vec3Dot(a, v) * (1.0f - c)));
}

float SpreadAngle(float spread) {
    float t = RandomFloat() * spread;
    if (RandomInt(2) == 0) t = -t;
    return t * 45.0f * kTurretDegrees;
}

}  // namespace

void CGunTurretAIController::StepPhase() {
    const uint32_t now = GameClock.load();
    switch (m_eTurretState) {
    case TurretState_Inactive:
    case TurretState_Searching:
    case TurretState_Tracking:
        m_bWaiting = 1;
        m_iPhaseEnd = now + WaitTicks(m_eTurretState);
        return;
    case TurretState_BurstFire: {
        if (m_iShotsFired >= ShotsPerBurst()) {
            m_iShotsFired = 0;
            m_bWaiting = 1;
            m_iPhaseEnd = now + WaitTicks(TurretState_BurstFire);
            return;
        }
        if (m_pPawn) {
            const Vec3 muzzle = GetMuzzlePoint();
            const Vec3 v = m_pPawn->GetViewDirection();
            Vec3 a, b;
            BuildBasisFromDirection(MakeVec3(v.x, v.y, -v.z), a, b);
            const float spread = Spread();
            const Vec3 u1 = Rotated(v, a, SpreadAngle(spread));
            Vec3 w = Rotated(u1, b, SpreadAngle(spread));
            const float l = Vec3Length(w);
            if (l > 0.0f && std::isfinite(l)) {
                w = Vec3Scale(w, 1.0f / l);
                GameRayHit hit = {};
                if (!GameRayCast(muzzle, w, kTurretShotReach, kTurretRayFilter, &hit)) {
                    hit.kind = kGameRayHitNone;
                    hit.point = Vec3Add(muzzle, Vec3Scale(w, kTurretShotReach));
                    hit.bodyPart = -1;
                    hit.fraction = 1.0f;
                }
                const CAIController* tc = m_pTarget ? m_pTarget->m_pController : nullptr;
                const bool atTarget = m_pTarget && hit.kind == kGameRayHitCharacter &&
                                      hit.objectWords[0] == (tc ? tc->m_iNpcRecord : m_pTarget->GetHandle());
                if (m_pPawn->FireBullet(muzzle, muzzle, w, hit)) {
                    ++m_iShots;
                    m_iShotsAtTarget += atTarget ? 1 : 0;
                    if (m_iShots <= 3 || m_iShots % 20 == 0)
                        ConsolePrint("AI: turret %d fires at %s from (%.0f, %.0f, %.0f): shot %d%s\n", int(m_pPawn->m_iId),
                                     m_pTarget ? m_pTarget->m_szName : "nothing", double(muzzle.x), double(muzzle.y),
                                     double(muzzle.z), int(m_iShots), atTarget ? ", on its target" : "");
                }
            }
        }
        ++m_iShotsFired;
        m_iPhaseEnd = now + PhaseTicks(TurretState_BurstFire);
        return;
    }
    case TurretState_Stunned: SetState(TurretState_Searching); return;
    default: return;
    }
}

void CGunTurretAIController::EndWait() {
    switch (m_eTurretState) {
    case TurretState_Searching:
        SetState(IsTargetInSight() ? TurretState_Tracking : TurretState_Searching);
        return;
    case TurretState_Tracking:
        SetState(IsTargetInSight() ? TurretState_BurstFire : TurretState_Searching);
        return;
    case TurretState_BurstFire:
        SetState(IsTargetInSight() ? TurretState_Tracking : TurretState_Searching);
        return;
    case TurretState_Stunned: SetState(TurretState_Searching); return;
    default: return;
    }
}

void CGunTurretAIController::ResetTarget() {
    m_pTarget = nullptr;
    SetState(TurretState_Stunned);
}

void CGunTurretAIController::Update() {
    CAIController::Update();
    CGunTurretPawn* pawn = TurretPawn(m_pPawn);
    if (!pawn || pawn->m_iHeadContent < 0 || pawn->m_iBaseContent < 0) return;
    // A destroyed turret stops: it neither tracks nor fires again.
    if (pawn->IsDead()) {
        if (m_eTurretState != TurretState_Dead) {
            m_pTarget = nullptr;
            SetState(TurretState_Dead);
        }
        return;
    }
    if (m_eTurretState == TurretState_Dead) return;
    ReadMount();
    // A target removed from the table or dead is let go at once: the pointer must not outlive the actor.
    if (m_pTarget && !GetActorManager()->IsLiveActor(m_pTarget)) m_pTarget = nullptr;
    if (m_bWaiting) {
        if (Due(m_iPhaseEnd)) {
            EndWait();
            m_bWaiting = 0;
        }
        return;
    }
    Track();
    if (Due(m_iPhaseEnd)) StepPhase();
}

// ---- the pawn ----

int32_t FindTurretAsset(ZWMap& map, const char* group, const char* name) {
    for (int g = 0; g < kZWAssetGroups; ++g) {
        const ZWAssetGroup* ag = map.GetAssetGroup(g);
        if (!ag || std::strncmp(ag->name, group, sizeof ag->name) != 0) continue;
        for (int i = 0; i < ag->assets.Count(); ++i)
            if (std::strncmp(ag->assets.At(i)->name, name, sizeof ag->assets.At(i)->name) == 0)
                return int32_t(uint32_t(g) << 16 | uint32_t(i));
        return -1;
    }
    return -1;
}

void LinkGunTurret(CActor& actor) {
    CGunTurretPawn* pawn = TurretPawn(&actor);
    auto* c = pawn ? dynamic_cast<CGunTurretAIController*>(pawn->m_pController) : nullptr;
    if (!c) return;
    pawn->m_pTurretController = c;
    c->SetFactionPawn(pawn);
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (const ItemDef* item = TurretWeaponItem()) pawn->m_hHeadAsset = AssetOfItemWord(*map, item->words[0]);
    if (pawn->m_hHeadAsset < 0) pawn->m_hHeadAsset = FindTurretAsset(*map, kTurretAssetGroup, "Turret_head");
    pawn->m_hBaseAsset = FindTurretAsset(*map, kTurretAssetGroup, "Turret_base");
    ConsolePrint("AI: turret %d \"%s\" head asset %d, base asset %d\n", int(pawn->m_iId), pawn->m_szName,
                 int(pawn->m_hHeadAsset), int(pawn->m_hBaseAsset));
}

void OnTurretHeadCreated(BGContentRequest* request) { OnPartCreated(request, true); }
void OnTurretBaseCreated(BGContentRequest* request) { OnPartCreated(request, false); }

void UpdateGunTurretPawn(CGunTurretPawn& pawn) {
    auto* c = static_cast<CGunTurretAIController*>(pawn.m_pTurretController);
    ZWMap* map = GetLiveMap();
    if (!c || c != pawn.m_pController || !map || pawn.m_iRegion < 0 || pawn.m_iRegion >= map->GetRegionCount()) return;
    // Nothing of the pawn runs until its region's physics stands: parts asked for earlier would be made into a
    // region still being built (and counted among its models).
    const ZWRegion* region = map->GetRegion(pawn.m_iRegion);
    if (!region || region->physicsReady == 0) return;
    // The box explosions measure the turret by: it has no character to give one.
    pawn.m_vBoundsCentre = pawn.GetPosition();
    pawn.m_vBoundsHalfSize = MakeVec3(40, 40, 40);
    pawn.m_bBoundsValid = 1;
    BGContentQueue& queue = GetBGContentQueue();
    const Vec3 at = pawn.GetPosition();
    if (pawn.m_iHeadContent < 0 && pawn.m_hHeadAsset >= 0 &&
        queue.TryGetResult(pawn.m_iId, OnTurretHeadCreated, pawn.m_hHeadAsset) == 0) {
        if (queue.AddLocked(pawn.m_iId, V4(at, 0.0f), Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}, pawn.m_iRegion,
                            pawn.m_hHeadAsset, 0, kTurretContentPriority, OnTurretHeadCreated, 0)) {
            ConsolePrint("AI: turret %d asks for its head in region %d\n", int(pawn.m_iId), int(pawn.m_iRegion));
            pawn.m_iWeaponKind = kTurretWeaponKind;
            pawn.SelectAmmoType(0);
            // Armed, it takes the act's muzzle effect as a soldier taking his weapon does: a gun of kind 8 shows
            // the flash object at its shots.
            NoteMuzzleFlashEffect(pawn);
        }
    }
    // The actor step asks for the flash objects of those with a character only.
    RequestMuzzleFlashObject(pawn);
    if (pawn.m_iBaseContent < 0 && pawn.m_hBaseAsset >= 0 &&
        queue.TryGetResult(pawn.m_iId, OnTurretBaseCreated, pawn.m_hBaseAsset) == 0) {
        // The mount axis is read here first: the controller reads it only once both parts exist, so the base
        // would otherwise hang off the initial +x whatever the record says.
        c->ReadMount();
        // The basis of the game's own frame: q x p is the axis reversed, so the base sits 180 back along the mount
        // axis, above the turret for an axis that points down into the room.
        Vec3 p, q;
        BuildBasisFromDirection(Vec3FromVec4(c->m_vMountAxis), p, q);
        const Vec3 base = Vec3Add(at, Vec3Scale(Vec3Cross(q, p), 180.0f));
        queue.AddLocked(pawn.m_iId, V4(base, 0.0f), V4(p, 1.0f), V4(q, 1.0f), pawn.m_iRegion, pawn.m_hBaseAsset, 0,
                        kTurretContentPriority, OnTurretBaseCreated, 0);
    }
    if (pawn.m_iHeadContent >= 0) {
        ZWContent* head = map->GetContent(pawn.m_iHeadContent);
        if (!head) return;
        // The head 55 out along the view, in the same frame: a turret looking down has its head below its mount.
        Vec3 p, q;
        BuildBasisFromDirection(pawn.GetViewDirection(), p, q);
        SetContentOrientation(V4(q, 0.0f), V4(p, 0.0f), head);
        head->position = V4(Vec3Sub(at, Vec3Scale(Vec3Cross(q, p), 55.0f)), 0.0f);
        ApplyContentTransformToModel(head);
    }
}
