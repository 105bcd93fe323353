#include "ai/tactics/boss_body.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ai/actors/actor_manager.h"
#include "ai/actors/carried_light.h"
#include "ai/ai_settings.h"
#include "ai/tactics/boss_head.h"
#include "ai/tactics/boss_presentation.h"
#include "ai/tactics/boss_tuning.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "game/debug_keys.h"
#include "camera/camera_shake.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "models/instances/model_parts.h"
#include "game/game_ray_cast.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/regions/region_staging.h"
#include "world/spatial/map_ray.h"
#include "water/water_arcs.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_splash.h"
#include "world/regions/particle_starts.h"

int32_t g_PyraDebugDraw = 0;

const PyraArmStates kPyraArmStates[kPyraArms] = {
    {273, 279, 255, 126}, {275, 281, 257, 129}, {277, 283, 259, 131},
    {276, 282, 258, 130}, {274, 280, 256, 128}, {272, 278, 254, 127},
};

namespace {

constexpr uint32_t kPyraLostArmLayer = 20;
constexpr float kPyraDebrisRange = 200.0f;  // the open-direction probes and the debris's throw  // the disabled layer: a lost arm's bodies touch nothing

constexpr float kBossRadToDeg = 57.29578f;
constexpr float kPyraLightInner = 500.0f, kPyraLightOuter = 5000.0f;
constexpr const char* kPyraLegCodes[kPyraArms] = {"FR", "MR", "RR", "RL", "ML", "FL"};
constexpr const char* kPyraModeNames[kPyraModeCount] = {
    "PyraMode_Inactive", "PyraMode_Activating", "PyraMode_Searching", "PyraMode_Tracking",
    "en_PyraMode_MoveBackward", "en_PyraMode_MoveLeft", "en_PyraMode_MoveRight", "en_PyraMode_MoveForward",
    "PyraMode_SingleArm", "PyraMode_DoubleArm", "PyraMode_Explosives", "PyraMode_PinpointExplosive",
    "PyraMode_ExplosiveGrenade", "PyraMode_Stunned", "PyraMode_Killed",
};
// Model parts hidden with a lost arm.
constexpr int32_t kPyraArmModelParts[kPyraArms] = {4, 8, 12, 10, 6, 0};
// Damage kinds the body is immune to.
constexpr int kPyraImmuneKinds[] = {0, 1, 2, 3, 10, 11};
constexpr const char* kPyraEffectNames[] = {
    "Laser_Charge_Front2", "Laser_Charge_Side", "Laser_Charge_Front", "Laser_Charge_Pinch", "Pyra_Bomb_Blast",
    "Pyra_Bomb_Blast2", "Pyra_Bomb_Blast3", "Sparks_T2RB", "LaserBlast", "Pyra_Laser", "Pyra_Laser_Trail",
};

PyraAimError s_pyraAimError;

// The console's scripted hits on the body ("qenta.pyrahits"), in orders run one after another: count left, ticks
// between hits, ticks before the first one (from the end of the order before), the next hit's time (0: not
// started) and the arm hit (-1 the main body; else the arm's first bone).
struct PyraHitOrder {
    int32_t count = 0;
    uint32_t interval = 0, delay = 0, next = 0;
    int32_t arm = -1;
};
constexpr int kPyraHitOrders = 8;
struct PyraHitQueue {
    PyraHitOrder orders[kPyraHitOrders];
    int32_t first = 0, count = 0;
};
PyraHitQueue s_pyraHits;

int PyraHitsCommand(const char* args, void*) {
    int count = 0, arm = 0;
    float interval = 0.0f, delay = 0.0f;
    const int n = args ? std::sscanf(args, "%i %f %f %i", &count, &interval, &delay, &arm) : 0;
    if (n < 2 || count < 0 || count > 1000 || !(interval >= 0.0f && interval <= 60.0f) ||
        !(delay >= 0.0f && delay <= 600.0f) || arm < 0 || arm > kPyraArms) {
        ConsolePrint("AI: qenta.pyrahits COUNT INTERVAL [DELAY [ARM]]: COUNT 0..1000 hits, seconds 0..60 apart, the "
                     "first DELAY 0..600 s after the boss's next update or the order before, on ARM 1..6 (0 the main "
                     "body)\n");
        return 1;
    }
    if (s_pyraHits.count >= kPyraHitOrders) {
        ConsolePrint("AI: qenta.pyrahits refused: %d orders wait\n", kPyraHitOrders);
        return 1;
    }
    PyraHitOrder& o = s_pyraHits.orders[(s_pyraHits.first + s_pyraHits.count++) % kPyraHitOrders];
    o = {count, uint32_t(interval * 100.0f), uint32_t(delay * 100.0f), 0, arm - 1};
    if (arm) ConsolePrint("AI: boss hits ordered: %d, %.2f s apart after %.2f s, on arm %d\n", count, double(interval),
                          double(delay), arm);
    else ConsolePrint("AI: boss hits ordered: %d, %.2f s apart after %.2f s\n", count, double(interval), double(delay));
    return 1;
}
KSLConsoleCallback s_pyraHitsCommand("qenta.pyrahits", PyraHitsCommand);
PyraEffectSlot s_pyraCannonEffects[kPyraArms];

uint32_t BossNow() { return GameClock.load(); }
bool BossReached(uint32_t deadline) { return int32_t(BossNow() - deadline) >= 0; }

float BossWrap360(float a) {
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}
// Toward the target by at most step degrees along the shorter arc, wrapped into 0..360.
float BossTurnToward(float from, float to, float step) {
    float d = BossWrap360(to - from);
    if (d > 180.0f) d -= 360.0f;
    if (std::fabs(d) <= step) return BossWrap360(to);
    return BossWrap360(from + (d > 0.0f ? step : -step));
}
float BossStepToward(float from, float to, float step) {
    if (std::fabs(to - from) <= step) return to;
    return from + (to > from ? step : -step);
}

// Bone places in game units. Both sources hold physics x 100 with z up, so z is negated. A ragdoll bone reads its
// body, a skeleton bone its current pose sample; without the character, the bone or its body, the fallback.
Vec3 BossRagdollBonePosition(const CharacterController* c, int32_t bone, const Vec3& fallback) {
    if (!c || bone < 0 || bone >= c->GetRagdollBoneCount()) return fallback;
    bool hasBody = false;
    const Vec4 p = c->GetBoneBodyPosition(bone, &hasBody);
    return hasBody ? MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f) : fallback;
}
Vec3 BossSkeletonBonePosition(const CharacterController* c, int32_t bone, const Vec3& fallback) {
    if (!c || bone < 0 || bone >= c->GetBoneCount()) return fallback;
    const Vec4 p = c->GetPoseBonePosition(bone, true);
    return MakeVec3(p.x, p.y, -p.z);
}

}  // namespace

int32_t FindPyraItemType(const char* name) {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || !name) return -1;
    for (size_t i = 0; i < map->m_items.size(); ++i) {
        char text[33] = {};
        std::memcpy(text, &map->m_items[i].words[kItemDefNameWord], 32);
        if (text[0] != '<' && std::strcmp(text, name) == 0) return int32_t(i);
    }
    return -1;
}

const char* PyraModeName(int32_t mode) {
    return mode >= 0 && mode < kPyraModeCount ? kPyraModeNames[mode] : "PyraMode_Unknown";
}
PyraAimError& GetPyraAimError() { return s_pyraAimError; }
PyraEffectSlot* GetPyraCannonEffects() { return s_pyraCannonEffects; }
void ClearPyraCannonEffects() {
    for (PyraEffectSlot& s : s_pyraCannonEffects) s = PyraEffectSlot{};
}

// ---- the pawn ----

int CPyraPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    for (float& h : m_afArmHealth) h = 1.0f;
    for (int k : kPyraImmuneKinds) m_aStatusEffects[k].m_bImmune = 1;
    m_aAssetRefs.clear();
    m_uArmsDestroyed = 0;
    m_iCylinderItem = FindPyraItemType("Cylinder RED");
    BuildAssetList();
    m_bProtected = 1;
    // The body's red light, out until the fight lights it (the device's source, mode 3).
    SetupMachineCarriedLight(kCarriedLightDevice, 0, MakeVec3(1.0f, 0.0f, 0.0f), kPyraLightInner, kPyraLightOuter);
    return r;
}

void CPyraPawn::Update() {
    const CActorManager* actors = GetActorManager();
    const CActor* player = actors ? const_cast<CActorManager*>(actors)->GetPlayer() : nullptr;
    g_PyraDebugDraw = player && player->m_iRegion == m_iRegion && m_pController && m_pController->m_pCharacter;
    CActor::Update();
}

void CPyraPawn::Render() {
    CActor::Render();
    // A developer's overlay: shown only while the AI debug display is switched on ("qenta.debugai").
    if (g_PyraDebugDraw && AIDebugDisplayOn()) DrawPyraDebugOverlay(*this);
}

void CPyraPawn::OnActorContact(CActor* other) {
    if (other && other != this && other->m_eType >= 0 && other->m_eType <= 10 && other->m_eType != 2 &&
        other->m_eType != 7 && other->m_eType != 8 && other->m_eAnimation != AN_Ragdoll) {
        // Crushed: knocked down, damaged, a countdown for a living non-player; then the body pauses.
        if (other->m_eType == ActorType_Player) {
            other->m_iHitReaction = 9;
        } else {
            other->m_fAnimationTime = float(BossNow()) * 0.01f;
            if (other->m_eAnimation != AN_RollLeft && other->m_eAnimation != AN_Roll_Right) other->m_eAnimation = AN_Ragdoll;
        }
        other->Damage(PyraDamage().ContactDamage(), this);
        if (other->m_eType != ActorType_Player && !other->IsDead()) other->RaiseCountdown(4.0f);
        if (m_pPyraController) m_pPyraController->PauseAfterContact();
    }
    CActor::OnActorContact(other);
}

float CPyraPawn::Damage(float amount, CActor* source) { return DamageAtBone(amount, -1, source); }

float CPyraPawn::DamageAtBone(float amount, int32_t bone, CActor* source) {
    const PyraDamageSettings& s = PyraDamage();
    const bool prot = m_bProtected != 0;
    float body = s.Body(prot), arm = s.Arm(prot), weak = s.WeakSpot(false);
    if (PyraDebugDamage) {
        body = prot ? 0.02f : 0.05f;
        arm = prot ? 0.04f : 0.1f;
        weak = 0.2f;
    }
    const CPyraAIController* c = m_pPyraController;
    if (bone == -1 || (c && bone == c->m_iMainBodyBone)) return CActor::Damage(body, source);
    if (amount == 0.0f) return 0.0f;
    const int a = c ? c->FindArmOfBone(bone) : -1;
    if (a >= 0) {
        DamageArm(a, arm);
        return 0.0f;
    }
    if (c && bone == c->m_iTargetBone && !prot) return CActor::Damage(weak, source);
    return 0.0f;
}

void CPyraPawn::CollectAssets(std::vector<int32_t>& assets) {
    if (!m_pController || m_bOwnPosition || IsDead()) return;
    for (int32_t ref : m_aAssetRefs) {
        bool present = false;
        for (int32_t a : assets) present = present || a == ref;
        if (!present) assets.push_back(ref);
    }
}

void CPyraPawn::SetProtection(bool on) {
    const int phase = m_pPyraController ? m_pPyraController->m_iPhase : 0;
    m_bProtected = phase > 3 ? 0 : on ? 1 : 0;
    if (!m_pPyraController) return;
    if (m_bProtected) m_pPyraController->Protect();
    else m_pPyraController->Unprotect();
}

void CPyraPawn::DamageArm(int arm, float damage) {
    if (arm < 0 || arm >= kPyraArms || m_afArmHealth[arm] <= 0.0f) return;
    m_afArmHealth[arm] -= damage;
    if (m_afArmHealth[arm] <= 0.0f) DestroyArm(arm);
}

void CPyraPawn::DestroyArm(int arm) {
    // An arm is lost once: a second call (a script's, a last hit) changes nothing.
    if (arm < 0 || arm >= kPyraArms || (m_uArmsDestroyed & (1u << arm))) return;
    m_afArmHealth[arm] = 0.0f;
    m_uArmsDestroyed |= 1u << arm;
    const CharacterController* c = GetCharacter();
    int hidden = 0;
    if (c)
        for (int32_t model : c->BoundPartModels()) hidden += SetModelInstancePartHidden(model, kPyraArmModelParts[arm], 1);
    ConsolePrint("AI: boss arm %d destroyed (model part %d, hidden in %d models), %d arms left\n", arm + 1,
                 kPyraArmModelParts[arm], hidden, CountLiveArms());
    if (m_pPyraController) m_pPyraController->OnArmDestroyed(arm);
    ThrowArmDebris(arm);
}

void CPyraPawn::ThrowArmDebris(int arm) {
    ZWMap* map = GetLiveMap();
    if (m_iCylinderItem < 0 || !map) return;
    int pieces = 0, blasts = 0;
    for (int k = 0; k < 4; ++k) {
        const std::vector<int32_t>* bones = m_pPyraController ? &m_pPyraController->m_aArmBones[arm] : nullptr;
        const int32_t bone = bones && size_t(k) < bones->size() ? (*bones)[size_t(k)] : -1;
        const Vec3 at = bone >= 0 ? BossRagdollBonePosition(GetCharacter(), bone, m_vPosition) : m_vPosition;
        if (!Vec3IsFinite(at)) continue;
        const int rect = map->FindRectAtPoint(at, map->m_defaultRangeLow, map->m_defaultRangeHigh);
        const int32_t region = rect < 0 ? -1 : map->GetRectRegion(rect);
        const Vec3 open = FindOpenDirection(*map, at, kPyraDebrisRange);
        const Vec3 away = MakeVec3(-open.x, -open.y, -open.z);
        if (g_BossPresentation.armDebris) pieces += g_BossPresentation.armDebris(m_iCylinderItem, at, away, region);
        if (g_BossPresentation.armExplosion) blasts += g_BossPresentation.armExplosion(at, this);
        if (k == 0)
            ConsolePrint("AI: boss arm %d debris from (%.0f, %.0f, %.0f) region %d along (%.3f, %.3f, %.3f)\n", arm + 1,
                         double(at.x), double(at.y), double(at.z), region, double(away.x), double(away.y),
                         double(away.z));
    }
    ConsolePrint("AI: boss arm %d lost: %d debris pieces, %d explosions\n", arm + 1, pieces, blasts);
}

int CPyraPawn::CountLiveArms() const {
    int n = 0;
    for (float h : m_afArmHealth) n += h > 0.0f ? 1 : 0;
    return n;
}

void AddEffectAssetRef(std::vector<int32_t>& refs, const char* name) {
    ZWMap* map = GetLiveMap();
    const ZWParticleSystemDef* d = map ? map->FindEffectLayerByName(name) : nullptr;
    if (!d || d->words[0] == 0xFFFFFFFFu || d->words[0] >= 0x800000u) return;
    const ZWAssetGroup* g = map->GetAssetGroup(int(d->words[0] >> 16));
    const int32_t ref = int32_t(d->words[0]) + (g ? g->baseIndex : 0);
    if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(ref);
}

void LogBossAssetList(const CActor& pawn, const std::vector<int32_t>& refs) {
    ZWMap* map = GetLiveMap();
    int wanted = 0, loaded = 0;
    for (int32_t ref : refs) {
        if (!map || ref < 0) continue;
        wanted += IdBitSetHas(ZWWantedAssetSet(*map), uint32_t(ref)) ? 1 : 0;
        loaded += ZWIsAssetPackLoaded(*map, int(uint32_t(ref) >> 16), int(uint32_t(ref) & 0xFFFFu));
    }
    ConsolePrint("AI: %s (%d) asset list: %d assets, %d wanted, %d loaded\n", pawn.m_szName, int(pawn.m_iId),
                 int(refs.size()), wanted, loaded);
}

void CPyraPawn::AddAssetRefByName(const char* name) { AddEffectAssetRef(m_aAssetRefs, name); }

void CPyraPawn::BuildAssetList() {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (map && m_iCylinderItem >= 0 && size_t(m_iCylinderItem) < map->m_items.size()) {
        const int32_t ref = int32_t(map->m_items[size_t(m_iCylinderItem)].words[0]);
        bool present = false;
        for (int32_t a : m_aAssetRefs) present = present || a == ref;
        if (ref != -1 && !present) m_aAssetRefs.push_back(ref);
    }
    for (const char* name : kPyraEffectNames) AddAssetRefByName(name);
}

// ---- the controller ----

void CPyraAIController::Init() {
    CAIController::Init();
    for (auto& bones : m_aArmBones) bones.clear();
    for (int i = 0; i < kPyraArms; ++i) {
        m_avArmDir[i] = {};
        m_afArmAngle[i] = m_afArmSwing[i] = m_afArmSwingTarget[i] = 0.0f;
        m_abClawInWater[i] = 0;
    }
    m_iChargeFollows = m_iClawSplashes = m_iClawImpacts = 0;
    m_vChargeFrom = m_vChargeTo = {};
    m_uClawSplashReported = 0;
    m_vBaseForward = m_vTarget = m_vMoveTarget = m_vMoveDir = {};
    m_fBaseYaw = m_fPitchFactor = m_fYawTarget = m_fYaw = m_fPitch = m_fTargetDistance = m_fTargetHeight = 0.0f;
    m_eMode = m_ePrevMode = PyraMode_Inactive;
    m_iPhase = 0;
    m_iShotCount = m_iArm = m_iArm2 = m_iStunSound = -1;
    m_uModeTime = m_uTrackStart = 0;
    m_iTailBone = m_iMainBodyBone = m_iTargetBone = -1;
    m_bAwaitNext = m_bStanceRequested = m_bSweepLeft = 0;
    s_pyraAimError = PyraAimError{};
}

void PyraWeaponSetUp(CActor& pawn) {
    pawn.m_iWeaponKind = 7;
    pawn.m_iAmmoKind = 4;
    pawn.m_aAmmoAssets.clear();
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    for (const char* item : {"Cartridge_HE", "Magazine_HE"}) {
        const int32_t i = FindPyraItemType(item);
        if (!map || i < 0) continue;
        const int32_t ref = int32_t(map->m_items[size_t(i)].words[0]);
        if (ref != -1) pawn.m_aAmmoAssets.push_back(ref);
    }
}

CActor* CPyraAIController::SetPawn(CActor* pawn) {
    CAIController::SetPawn(pawn);
    if (!pawn || pawn->m_eType != ActorType_Pyra) return pawn;
    static_cast<CPyraPawn*>(pawn)->m_pPyraController = this;
    PyraWeaponSetUp(*pawn);
    // Radians, while the yaw is otherwise degrees: until the arms are set up it lies near 0.
    m_fYaw = std::atan2(pawn->m_vFacing.y, pawn->m_vFacing.x);
    return pawn;
}

void CPyraAIController::Destroy() {
    for (auto& bones : m_aArmBones) bones.clear();
    s_pyraHits = PyraHitQueue{};
    // The program-wide boss state goes with the body.
    g_PyraDebugDraw = 0;
    ClearPyraCannonEffects();
    ReportBossPresentation();
    CAIController::Destroy();
}

uint32_t CPyraAIController::ModeDuration(int32_t mode, int variant) const {
    if (mode == PyraMode_Activating) return variant ? 150u : 50u;
    if (mode < PyraMode_Searching || mode > PyraMode_ExplosiveGrenade) return 0;
    const PyraPhaseSettings& s = PyraPhase(m_iPhase);
    const float seconds = variant ? s.Recovery(mode) : s.WindUp(mode);
    return seconds > 0.0f && std::isfinite(seconds) ? uint32_t(seconds * 100.0f) : 0u;
}

void CPyraAIController::LeaveMode(int32_t mode) {
    switch (mode) {
    case PyraMode_Activating: InitArms(); break;
    case PyraMode_Explosives:
    case PyraMode_PinpointExplosive: SetCharacterState(kPyraStateStanceOff); break;
    case PyraMode_Stunned:
        if (m_pPawn && m_iTargetBone >= 0) m_pPawn->RemoveHitZone(m_iTargetBone);
        if (m_iStunSound >= 0 && g_BossPresentation.stopTrackedSound) g_BossPresentation.stopTrackedSound(m_iStunSound);
        m_iStunSound = -1;
        break;
    default: break;
    }
}

void CPyraAIController::EnterMode(int32_t old, int32_t to, bool fromStun) {
    (void)fromStun;
    const uint32_t now = BossNow();
    m_bAwaitNext = 0;
    m_eMode = to;
    switch (to) {
    case PyraMode_Activating: m_uModeTime = now + ModeDuration(PyraMode_Activating, 0); break;
    case PyraMode_Searching: m_uTrackStart = 0, m_uModeTime = now + ModeDuration(old, 0); break;
    case PyraMode_Tracking: m_uTrackStart = now, m_uModeTime = now + ModeDuration(old, 0); break;
    case PyraMode_MoveBackward: case PyraMode_MoveLeft: case PyraMode_MoveRight: case PyraMode_MoveForward:
        m_uModeTime = now + ModeDuration(to, 0);
        break;
    case PyraMode_SingleArm: case PyraMode_DoubleArm:
        m_uModeTime = now + ModeDuration(old, 0);
        m_iShotCount = 0;
        m_bStanceRequested = 0;
        break;
    case PyraMode_Explosives:
    case PyraMode_PinpointExplosive:
        if (to == PyraMode_Explosives) m_bSweepLeft = !m_bSweepLeft;
        m_iShotCount = -1;
        m_uModeTime = now + ModeDuration(to, 0);
        SetCharacterState(kPyraStateStanceOn);
        m_bStanceRequested = 1;
        break;
    case PyraMode_ExplosiveGrenade:
        m_iShotCount = -1;
        m_uModeTime = now + ModeDuration(PyraMode_ExplosiveGrenade, 0);
        m_bStanceRequested = 0;
        break;
    case PyraMode_Stunned:
        m_ePrevMode = old;
        m_uModeTime = 0;
        m_bStanceRequested = 0;
        if (m_pPawn && m_iTargetBone >= 0) m_pPawn->SetHitZoneWeight(m_iTargetBone, 0.1f);
        // The stun's loop: a tracked sound of kind 2 600 above the body, facing +y, owned by its region.
        if (m_iStunSound < 0 && m_pPawn && g_BossPresentation.startTrackedSound) {
            const Vec3 p = MakeVec3(m_pPawn->m_vPosition.x, m_pPawn->m_vPosition.y, m_pPawn->m_vPosition.z - 600.0f);
            m_iStunSound = g_BossPresentation.startTrackedSound(2, m_pPawn->m_iRegion, Vec4FromVec3(p),
                                                                Vec4FromVec3(Vec3Add(p, MakeVec3(0, 100, 0))), 1.0f, 1.0f);
        }
        break;
    case PyraMode_Killed: m_uModeTime = 0, m_bStanceRequested = 0; break;
    default: break;
    }
}

void CPyraAIController::SetMode(int32_t from, int32_t to) {
    LeaveMode(from);
    EnterMode(from, to, false);
}

void CPyraAIController::EndStun() {
    LeaveMode(PyraMode_Stunned);
    m_bAwaitNext = 0;
    // The mode before the stun again, its deadline that of the stun (none).
    EnterMode(PyraMode_Stunned, m_ePrevMode, true);
}

namespace {

// Where the charge systems stand: 30 ahead of the muzzle toward the target, and that way (x when they meet).
Vec3 ChargePlace(const Vec3& muzzle, const Vec3& target, Vec3& d) {
    d = Vec3Sub(target, muzzle);
    const float l = Vec3Length(d);
    d = l > 0.0f && std::isfinite(l) ? Vec3Scale(d, 1.0f / l) : MakeVec3(1, 0, 0);
    return Vec3Add(muzzle, Vec3Scale(d, 30.0f));
}

// The six charge systems ahead of the muzzle toward the target, into the program's cannon effect slots; only while
// the first slot is free. Then the charge sound. 1 when they were started.
int StartPyraChargeEffects(const Vec3& muzzle, const Vec3& target) {
    PyraEffectSlot* slots = GetPyraCannonEffects();
    ZWMap* map = GetLiveMap();
    if (slots[0].key != -1 || !map) return 0;
    Vec3 d;
    const Vec3 at = ChargePlace(muzzle, target, d);
    static constexpr const char* kCharge[kPyraArms] = {"Laser_Charge_Front2", "Laser_Charge_Front2", "Laser_Charge_Side",
                                                       "Laser_Charge_Side",   "Laser_Charge_Front",  "Laser_Charge_Pinch"};
    for (int i = 0; i < kPyraArms; ++i) {
        ZWParticlePlacement p = {};
        p.position = Vec4FromVec3(at);
        p.directionMin = p.directionMax = Vec4FromVec3(d);
        p.count = 1;
        ZWParticleSystemHandle h;
        map->StartParticleSystem(kCharge[i], p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
        slots[i] = {int32_t(h.id), int32_t(h.slot)};
        MarkBossEffect(int32_t(h.id), int32_t(h.slot));
    }
    BossSound(kPyraSoundCannon, 0, Vec4FromVec3(muzzle));
    return 1;
}

// One of the body's sounds at a bone of its character (the pawn's position without one).
void PyraBodySound(const CAIController& c, int32_t op, int32_t arg, int32_t bone) {
    const Vec3 origin = c.m_pPawn ? c.m_pPawn->m_vPosition : Vec3{};
    BossSound(op, arg, Vec4FromVec3(BossRagdollBonePosition(c.m_pPawn ? c.m_pPawn->GetCharacter() : nullptr, bone, origin)));
}

}  // namespace

void CPyraAIController::Protect() {
    SetCharacterState(264);
    SetCharacterState(266);
    SetCharacterState(268);
    if (m_iPhase < 4) SetCharacterState(271);
    PyraBodySound(*this, kPyraSoundProtection, 0, m_iMainBodyBone);
}

void CPyraAIController::Unprotect() {
    SetCharacterState(265);
    SetCharacterState(267);
    SetCharacterState(269);
    SetCharacterState(270);
    PyraBodySound(*this, kPyraSoundProtection, 1, m_iMainBodyBone);
}

void CPyraAIController::PauseAfterContact() {
    m_bAwaitNext = 1;
    const float pause = PyraDamage().ContactPause();
    m_uModeTime = BossNow() + (pause > 0.0f && std::isfinite(pause) ? uint32_t(pause * 100.0f) : 0u);
}

int CPyraAIController::FindArmOfBone(int32_t bone) const {
    if (bone < 0) return -1;
    for (int a = 0; a < kPyraArms; ++a)
        for (int32_t b : m_aArmBones[a])
            if (b == bone) return a;
    return -1;
}

void CPyraAIController::AdvancePhase(bool armLost) {
    CPyraPawn* pawn = Pawn();
    if (!pawn || m_iPhase >= kPyraLastPhase) return;
    ++m_iPhase;
    if (m_iPhase < 4) {
        const float cap = 0.6f - float(m_iPhase) * 0.15f + 0.4f;
        if (pawn->m_fHealth > cap) pawn->m_fHealth = cap;
    }
    ConsolePrint("AI: boss phase %d at health %.2f (%s, %d arms)\n", m_iPhase, double(pawn->m_fHealth),
                 armLost ? "arm lost" : "health", pawn->CountLiveArms());
    if (!armLost) {
        for (int a = 1; a < kPyraArms - 1; ++a)
            if (a < m_iPhase && pawn->m_afArmHealth[a] > 0.0f) {
                pawn->DestroyArm(a);
                break;
            }
    }
    if (m_eMode == PyraMode_Stunned) {
        EndStun();
        pawn->m_bProtected = m_iPhase < 4 ? 1 : 0;
        if (pawn->m_bProtected) Protect();
        else Unprotect();
    }
    if (m_iPhase >= 4) {
        if (m_iTargetBone >= 0) pawn->SetHitZoneWeight(m_iTargetBone, 0.1f);
        pawn->m_bProtected = 0;
        Unprotect();
    }
}

// The lost arm's bodies leave all collision: layer 20 in their filter, refreshed in the physics world.
void CPyraAIController::TakeArmOutOfCollision(int arm) {
    const CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
    if (!c || arm < 0 || arm >= kPyraArms) return;
    int moved = 0;
    {
        PhysicsWriteScope write;
        for (int32_t bone : m_aArmBones[arm]) {
            PhysRigidBody* body = bone >= 0 && bone < c->GetRagdollBoneCount() ? c->GetRagdollBodyOfBone(bone) : nullptr;
            if (!body) continue;
            body->SetCollisionFilterInfo((body->GetCollisionFilterInfo() & ~31u) | kPyraLostArmLayer);
            if (PhysWorld* world = body->World()) world->UpdateCollisionFilterOnEntity(body);
            ++moved;
        }
    }
    ConsolePrint("AI: boss arm %d: %d bodies out of collision (layer %u)\n", arm + 1, moved, kPyraLostArmLayer);
}

void CPyraAIController::OnArmDestroyed(int arm) {
    CPyraPawn* pawn = Pawn();
    if (!pawn || arm < 0 || arm >= kPyraArms) return;
    TakeArmOutOfCollision(arm);
    if (m_iPhase < 6 - pawn->CountLiveArms()) AdvancePhase(true);
    PyraBodySound(*this, kPyraSoundArmDestroyed, arm, m_iMainBodyBone);
}

void CPyraAIController::InitArms() {
    const CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
    const Vec3 origin = m_pPawn ? m_pPawn->m_vPosition : Vec3{};
    const Vec3 body = BossRagdollBonePosition(c, m_iMainBodyBone, origin);
    static const char* const kWrists[kPyraArms] = {"Leg_FR_Wrist", "Leg_MR_Wrist", "Leg_RR_Wrist",
                                                   "Leg_RL_Wrist", "Leg_ML_Wrist", "Leg_FL_Wrist"};
    static const char* const kParts[3] = {"Base", "Mid", "Top"};
    int wristsFound = 0;
    for (int a = 0; a < kPyraArms; ++a) {
        const int32_t wrist = c ? c->FindBone(kWrists[a]) : -1;
        wristsFound += wrist >= 0 ? 1 : 0;
        // Without the wrist bone the arms stand evenly around the body.
        Vec3 d = MakeVec3(std::cos(float(a) * 1.0471976f), std::sin(float(a) * 1.0471976f), 0.0f);
        if (wrist >= 0) {
            const Vec3 w = BossSkeletonBonePosition(c, wrist, body);
            const float dx = w.x - body.x, dy = w.y - body.y, l = std::sqrt(dx * dx + dy * dy);
            if (l > 0.0f) d = MakeVec3(dx / l, dy / l, 0.0f);
        }
        m_avArmDir[a] = d;
        float angle = BossWrap360(-std::atan2(d.y, d.x) * kBossRadToDeg);
        if (a == 0) angle = BossWrap360(angle - 5.0f);
        if (a == 5) angle = BossWrap360(angle + 5.0f);
        m_afArmAngle[a] = angle;
        m_aArmBones[a].clear();
        if (!c) continue;
        char name[64];
        for (const char* part : kParts) {
            std::snprintf(name, sizeof name, "Ragdoll_Leg_%s_%s", kPyraLegCodes[a], part);
            const int32_t b = c->FindRagdollBone(name);
            if (b >= 0) m_aArmBones[a].push_back(b);
        }
        std::snprintf(name, sizeof name, "Ragdoll_Claw_%s_03_Base", kPyraLegCodes[a]);
        const int32_t claw = c->FindRagdollBone(name);
        if (claw >= 0) m_aArmBones[a].push_back(claw);
    }
    // An arm lost while the body still activated had no bodies to take out of collision yet.
    if (const CPyraPawn* pawn = Pawn())
        for (int a = 0; a < kPyraArms; ++a)
            if (pawn->m_uArmsDestroyed & (1u << a)) TakeArmOutOfCollision(a);
    m_fYawTarget = m_fYaw = 180.0f;
    const Vec3 muzzle = GetMuzzlePoint();
    ConsolePrint("AI: boss arms set from %d wrist bones; main body at (%.0f, %.0f, %.0f), %.0f above its place; muzzle "
                 "%.0f above\n",
                 wristsFound, double(body.x), double(body.y), double(body.z), double(origin.z - body.z),
                 double(origin.z - muzzle.z));
}

void CPyraAIController::UpdateTarget(Vec3& dir, float& distance, float& height, float& heading) {
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    if (player) m_vTarget = player->m_vPosition;
    const CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
    const Vec3 body = BossRagdollBonePosition(c, m_iMainBodyBone, m_pPawn ? m_pPawn->m_vPosition : Vec3{});
    const float dx = m_vTarget.x - body.x, dy = m_vTarget.y - body.y;
    distance = std::sqrt(dx * dx + dy * dy);
    dir = distance > 0.0f ? MakeVec3(dx / distance, dy / distance, 0.0f) : MakeVec3(1.0f, 0.0f, 0.0f);
    height = body.z - m_vTarget.z;
    heading = BossWrap360(s_pyraAimError.error - std::atan2(dy, dx) * kBossRadToDeg);
    m_fTargetDistance = distance;
    m_fTargetHeight = height;
}

int CPyraAIController::PickArmTowards(float heading) const {
    const CPyraPawn* pawn = Pawn();
    if (!pawn) return -1;
    // A clockwise heading, as the arms' angles and the yaw are: each arm's direction is turned clockwise by it.
    const float r = -heading / kBossRadToDeg, cs = std::cos(r), sn = std::sin(r);
    const float dx = m_vTarget.x - (m_pPawn ? m_pPawn->m_vPosition.x : 0.0f);
    const float dy = m_vTarget.y - (m_pPawn ? m_pPawn->m_vPosition.y : 0.0f);
    int best = -1;
    float bestDot = -1e30f;
    for (int a = 0; a < kPyraArms; ++a) {
        if (pawn->m_afArmHealth[a] <= 0.0f) continue;
        const Vec3 d = m_avArmDir[a];
        const float rx = d.x * cs - d.y * sn, ry = d.x * sn + d.y * cs;
        const float dot = rx * dx + ry * dy;
        if (dot > bestDot) bestDot = dot, best = a;
    }
    return best;
}

void CPyraAIController::UpdateAim() {
    Vec3 dir;
    float d = 0.0f, height = 0.0f, heading = 0.0f;
    UpdateTarget(dir, d, height, heading);
    const CPyraPawn* pawn = Pawn();
    const bool armed = pawn && pawn->CountLiveArms() > 0;
    const bool nearT = d >= 0.0f && d <= 1000.0f;
    const bool high = m_vTarget.z <= -600.0f && d >= 200.0f;
    const float base = m_fBaseYaw + 90.0f;
    const float pitch = (d < 0.0f ? 0.0f : d > 1000.0f ? 1000.0f : d) * 0.001f;
    auto zeroSwing = [&] {
        for (float& t : m_afArmSwingTarget) t = 0.0f;
    };
    switch (m_eMode) {
    case PyraMode_Tracking:
        m_fYawTarget = heading - (m_afArmAngle[0] + m_afArmAngle[1]) * 0.5f - base;
        m_fPitchFactor = pitch;
        break;
    case PyraMode_MoveBackward: case PyraMode_MoveLeft: case PyraMode_MoveRight: case PyraMode_MoveForward: {
        static const float kDirs[4][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}};
        const int k = m_eMode - PyraMode_MoveBackward;
        m_vMoveDir = MakeVec3(kDirs[k][0], kDirs[k][1], 0.0f);
        if (m_pPawn)
            m_vMoveTarget = MakeVec3(m_pPawn->m_vPosition.x + m_vMoveDir.x * 300.0f,
                                     m_pPawn->m_vPosition.y + m_vMoveDir.y * 300.0f, m_pPawn->m_vPosition.z);
        break;
    }
    case PyraMode_SingleArm:
        if (armed && nearT) {
            m_iArm = PickArmTowards(heading - 90.0f);
            if (m_iArm >= 0) {
                SetCharacterState(kPyraArmStates[m_iArm].aim);
                m_fYawTarget = heading - m_afArmAngle[m_iArm] - base;
            }
            m_fPitchFactor = pitch;
            if (m_fPitchFactor >= 0.5f) zeroSwing();
        }
        break;
    case PyraMode_DoubleArm:
        if (armed && nearT) {
            m_iArm = PickArmTowards(heading - 90.0f);
            if (m_iArm < 0) break;
            const int next = (m_iArm + 1) % kPyraArms, prev = (m_iArm + 5) % kPyraArms;
            const bool takeNext = pawn->m_afArmHealth[next] > 0.0f && (next == 0 || next == 5);
            m_iArm2 = takeNext ? next : prev;
            float v = BossWrap360(m_afArmAngle[m_iArm2] - m_afArmAngle[m_iArm]);
            if (v > 180.0f) v -= 360.0f;
            v = std::fabs(v) * 0.5f * (takeNext ? 1.0f : -1.0f);
            SetCharacterState(kPyraArmStates[m_iArm].aim);
            SetCharacterState(kPyraArmStates[m_iArm2].aim);
            m_fYawTarget = heading - (m_afArmAngle[m_iArm] + v) - base;
            m_fPitchFactor = pitch;
            if (m_fPitchFactor < 0.5f) {
                m_afArmSwingTarget[m_iArm] = v;
                m_afArmSwingTarget[m_iArm2] = -v;
                m_iShotCount = 0;
            }
        }
        break;
    case PyraMode_Explosives:
        zeroSwing();
        if (high && m_iShotCount < 4) ++m_iShotCount;
        m_fYawTarget = heading - 90.0f - base +
                       (m_bSweepLeft ? 45.0f - 22.5f * float(m_iShotCount) : 22.5f * float(m_iShotCount) - 45.0f);
        break;
    case PyraMode_Searching: case PyraMode_PinpointExplosive: case PyraMode_ExplosiveGrenade:
        zeroSwing();
        if (m_iShotCount != 0) ++m_iShotCount;
        m_fYawTarget = heading - 90.0f - base;
        break;
    default: return;
    }
    m_fYawTarget = BossWrap360(m_fYawTarget);
}

void CPyraAIController::ChooseNextMode() {
    Vec3 dir;
    float d = 0.0f, height = 0.0f, heading = 0.0f;
    UpdateTarget(dir, d, height, heading);
    const CPyraPawn* pawn = Pawn();
    const bool nearT = d >= 0.0f && d <= 1000.0f, late = m_iPhase >= 3;
    const bool high = m_vTarget.z <= -600.0f && d >= 200.0f;
    const bool armed = pawn && pawn->CountLiveArms() > 0;
    const float c = (d < 0.0f ? 0.0f : d > 1000.0f ? 1000.0f : d) * 0.001f;
    const int32_t mode = m_eMode;
    int32_t to = mode;
    auto unarmed = [&] { return high ? PyraMode_Explosives : late ? PyraMode_PinpointExplosive : mode; };
    switch (mode) {
    case PyraMode_Activating: to = PyraMode_Searching; break;
    case PyraMode_Searching:
        if (!armed) to = unarmed();
        else to = nearT ? PyraMode_Tracking : late ? PyraMode_PinpointExplosive : high ? PyraMode_Explosives : mode;
        break;
    case PyraMode_Tracking:
        if (!armed) to = unarmed();
        else if (!nearT) to = PyraMode_Searching;
        else if (BossReached(m_uTrackStart + 100)) to = PyraMode_SingleArm;
        break;
    case PyraMode_MoveBackward: to = PyraMode_MoveForward; break;
    case PyraMode_MoveLeft: to = PyraMode_MoveRight; break;
    case PyraMode_MoveRight: to = PyraMode_MoveLeft; break;
    case PyraMode_MoveForward: to = PyraMode_MoveBackward; break;
    case PyraMode_SingleArm:
        if (!armed) to = unarmed();
        else if (!nearT) to = PyraMode_Searching;
        else if (c < 0.5f) to = PyraMode_DoubleArm;
        break;
    case PyraMode_DoubleArm:
        if (!armed) to = unarmed();
        else if (!nearT) to = PyraMode_Searching;
        else if (c >= 0.5f) to = PyraMode_SingleArm;
        break;
    case PyraMode_Explosives:
        if (!high || m_iShotCount + 1 >= 5) {
            EndChargeEffects();
            SetMode(mode, PyraMode_Searching);
            m_bAwaitNext = 1;
            UpdateAim();
            return;
        }
        break;
    case PyraMode_PinpointExplosive: case PyraMode_ExplosiveGrenade:
        if (m_iShotCount == 0) to = PyraMode_Searching;
        break;
    default: break;
    }
    if (to != mode) SetMode(mode, to);
    UpdateAim();
}

void CPyraAIController::AttackStep() {
    const uint32_t now = BossNow();
    auto recover = [&] {
        m_uModeTime = now + ModeDuration(m_eMode, 1);
        m_bAwaitNext = 1;
    };
    auto strike = [&](int arm, int swing = 0) {
        if (arm < 0 || arm >= kPyraArms) return;
        SetCharacterState(kPyraArmStates[arm].ready);
        SetCharacterState(kPyraArmStates[arm].strike);
        PyraBodySound(*this, kPyraSoundArmStrike, arm | swing << 8, m_aArmBones[arm].empty() ? -1 : m_aArmBones[arm][0]);
    };
    switch (m_eMode) {
    case PyraMode_Activating:
        m_uModeTime = now + 150;
        SetCharacterState(kPyraStateActivate);
        Protect();
        m_bAwaitNext = 1;
        break;
    case PyraMode_Searching: case PyraMode_Tracking: recover(); break;
    case PyraMode_MoveBackward: case PyraMode_MoveLeft: case PyraMode_MoveRight: case PyraMode_MoveForward:
        m_vMoveDir = {};
        m_uModeTime = now + ModeDuration(m_eMode, 1);
        break;
    case PyraMode_SingleArm:
        strike(m_iArm);
        recover();
        break;
    case PyraMode_DoubleArm:
        if (m_iShotCount == 0) {
            strike(m_iArm);
            m_iShotCount = 1;
            m_uModeTime = now + 40;
        } else if (m_iShotCount == 1) {
            strike(m_iArm2, 1);
            recover();
            m_iShotCount = 2;
        } else {
            m_iShotCount = 0;
        }
        break;
    case PyraMode_Explosives:
        FireCannonShot();
        if (m_iShotCount >= 5) recover();
        else m_bAwaitNext = 1;
        break;
    case PyraMode_PinpointExplosive:
        FireCannonShot();
        recover();
        break;
    case PyraMode_ExplosiveGrenade: recover(); break;
    default: break;
    }
}

Vec3 CPyraAIController::GetMuzzlePoint() const {
    const CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
    const int32_t bone = c ? c->FindBone("Cannon_Main") : -1;
    const Vec3 b = BossSkeletonBonePosition(c, bone, Vec3{});
    // The yaw is a clockwise heading (as -atan2) whose rest, a target straight ahead, is 180: the body forward is the
    // base forward turned clockwise by yaw - 180.
    const float r = -(m_fYaw - 180.0f) / kBossRadToDeg, cs = std::cos(r), sn = std::sin(r);
    const Vec3 f = MakeVec3(m_vBaseForward.x * cs - m_vBaseForward.y * sn, m_vBaseForward.x * sn + m_vBaseForward.y * cs,
                            m_vBaseForward.z);
    return MakeVec3(b.x + f.x * 225.0f, b.y + f.y * 225.0f, b.z + f.z * 225.0f + 85.0f);
}

void CPyraAIController::FireCannonShot() {
    if (!m_pPawn) return;
    const Vec3 muzzle = GetMuzzlePoint();
    Vec3 d = Vec3Sub(m_vTarget, muzzle);
    const float l = Vec3Length(d);
    if (!(l > 0.0f)) return;
    d = Vec3Scale(d, 1.0f / l);
    const float spread = PyraDamage().CannonSpread();
    float turn = 1.0f - s_pyraAimError.accuracy;
    if (spread > 0.0f && std::isfinite(spread)) {
        const float r = RandomFloat() * spread / kBossRadToDeg;
        turn += RandomInt(2) ? r : -r;
    }
    const float cs = std::cos(turn), sn = std::sin(turn);
    d = MakeVec3(d.x * cs - d.y * sn, d.x * sn + d.y * cs, d.z);
    EndChargeEffects();
    const CharacterController* c = m_pPawn->GetCharacter();
    const uint32_t filter = c ? (uint32_t(c->collisionGroup) << 16) + 11u : 11u;
    GameRayHit hit = {};
    if (ZWMap* map = GetLiveMap()) {
        ZWParticlePlacement wave = {};
        wave.position = Vec4FromVec3(Vec3Add(muzzle, Vec3Scale(d, 80.0f)));
        wave.spread = {100.0f, 100.0f, 0.0f, 0.0f};
        wave.directionMin = wave.directionMax = Vec4FromVec3(d);
        wave.count = 1;
        ZWParticlePlacement blast = wave;
        blast.position = Vec4FromVec3(Vec3Add(muzzle, Vec3Scale(d, 30.0f)));
        blast.spread = {};
        ZWParticleSystemHandle h;
        map->StartParticleSystem("Compression_Wave", wave, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
        MarkBossEffect(int32_t(h.id), int32_t(h.slot));
        map->StartParticleSystem("LaserBlast", blast, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
        MarkBossEffect(int32_t(h.id), int32_t(h.slot));
    }
    // The shot flies at the tuning record's bullet speed, slowed under water by 300 units a second squared.
    const float speed = PyraDamage().BulletSpeed();
    const CActor::BulletFlight flight{speed, speed, kPyraBulletWaterSlowing};
    if (GameRayCast(muzzle, d, 10000.0f, filter, &hit, nullptr, 1) && m_pPawn->FireBullet(muzzle, muzzle, d, hit, &flight))
        BossSound(kPyraSoundCannon, 1, Vec4FromVec3(muzzle));
}

Vec3 CPyraAIController::ClawPosition(int arm) const {
    if (arm < 0 || arm >= kPyraArms || m_aArmBones[arm].size() <= 3) return Vec3{};
    return BossRagdollBonePosition(m_pPawn ? m_pPawn->GetCharacter() : nullptr, m_aArmBones[arm][3], Vec3{});
}

void CPyraAIController::FollowChargeEffects() {
    PyraEffectSlot* slots = GetPyraCannonEffects();
    if (slots[0].key == -1) return;
    Vec3 d;
    const Vec3 at = ChargePlace(GetMuzzlePoint(), m_vTarget, d);
    int moved = 0;
    for (int i = 0; i < kPyraArms; ++i) moved += MoveBossEffect(slots[i].key, slots[i].handle, at, d);
    if (!moved) return;
    ++m_iChargeFollows;
    m_vChargeTo = at;
}

void CPyraAIController::EndChargeEffects() {
    const PyraEffectSlot* slots = GetPyraCannonEffects();
    int systems = 0;
    for (int i = 0; i < kPyraArms; ++i) systems += slots[i].handle > 0 ? 1 : 0;
    if (slots[0].key != -1 && m_iChargeFollows > 0) {
        // The model's cannon as posed, which its graph turns by the yaw, against the body's forward by the yaw.
        const CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
        const Vec3 body = BossSkeletonBonePosition(c, c ? c->FindBone("Main_Body") : -1, Vec3{});
        const Vec3 cannon = BossSkeletonBonePosition(c, c ? c->FindBone("Cannon_Main") : -1, Vec3{});
        const float r = -(m_fYaw - 180.0f) / kBossRadToDeg, cs = std::cos(r), sn = std::sin(r);
        const float fx = m_vBaseForward.x * cs - m_vBaseForward.y * sn, fy = m_vBaseForward.x * sn + m_vBaseForward.y * cs;
        const float px = cannon.x - body.x, py = cannon.y - body.y, pl = std::sqrt(px * px + py * py);
        const float fl = std::sqrt(fx * fx + fy * fy);
        const float dot = pl > 0.0f && fl > 0.0f ? (px * fx + py * fy) / (pl * fl) : -1.0f;
        const float off = std::acos(dot > 1.0f ? 1.0f : dot < -1.0f ? -1.0f : dot) * kBossRadToDeg;
        ConsolePrint("AI: boss charge: %d systems followed the muzzle in %d updates, from (%.0f, %.0f, %.0f) to (%.0f, "
                     "%.0f, %.0f); yaw %.0f, target (%.0f, %.0f, %.0f); its posed cannon %.0f degrees off its forward\n",
                     systems, m_iChargeFollows, double(m_vChargeFrom.x), double(m_vChargeFrom.y), double(m_vChargeFrom.z),
                     double(m_vChargeTo.x), double(m_vChargeTo.y), double(m_vChargeTo.z), double(m_fYaw),
                     double(m_vTarget.x), double(m_vTarget.y), double(m_vTarget.z), double(off));
    }
    m_iChargeFollows = 0;
    ClearPyraCannonEffects();
}

void CPyraAIController::UpdateClawSplashes() {
    const QenWaterGridManager& water = GetWaterGridManager();
    const CPyraPawn* pawn = Pawn();
    for (const int arm : {m_iArm, m_iArm2}) {
        if (arm < 0 || arm >= kPyraArms) continue;
        // A lost arm strikes no more: its claw, out of all collision, may lie anywhere.
        if (pawn && pawn->m_afArmHealth[arm] <= 0.0f) {
            m_abClawInWater[arm] = 0;
            continue;
        }
        const Vec3 claw = ClawPosition(arm);
        // A claw on the floor lies below its water grid's floor: the surface is sought in the claw's column at the
        // higher of the claw and the body's place.
        const float z = m_pPawn ? std::min(claw.z, m_pPawn->m_vPosition.z) : claw.z;
        const float h = water.GetSurfaceHeight(Vec4{claw.x, claw.y, z, 0.0f});
        if (!(h > -1e7f) || m_abClawInWater[arm] || !(claw.z >= -h - 300.0f)) {
            m_abClawInWater[arm] = 0;
            continue;
        }
        // The splash 20 above the surface (the surface lies at -h).
        const WaterSplashResult r = MakeWaterSplash(Vec4{claw.x, claw.y, -(h + 20.0f), 0.0f}, 300.0f);
        m_abClawInWater[arm] = 1;
        ++m_iClawSplashes;
        if (m_uClawSplashReported & (1u << arm)) continue;
        m_uClawSplashReported |= 1u << arm;
        ConsolePrint("AI: boss arm %d claw splashes at (%.0f, %.0f), %.0f below the surface: %d particle systems, "
                     "%d droplets, ripple %d, sound %d\n",
                     arm + 1, double(claw.x), double(claw.y), double(claw.z + h), r.systems, r.droplets, r.ripple,
                     r.sound);
    }
}

void CPyraAIController::UpdateClawImpacts() {
    if (m_eMode == PyraMode_Killed) return;
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    const Vec3 ref = player ? player->m_vPosition : m_vTarget;
    ZWMap* map = GetLiveMap();
    for (const int arm : {m_iArm, m_iArm2}) {
        if (arm < 0 || arm >= kPyraArms || m_aArmBones[arm].size() <= 3) continue;
        if (Pawn() && Pawn()->m_afArmHealth[arm] <= 0.0f) continue;
        const Vec3 claw = ClawPosition(arm);
        const float dx = claw.x - ref.x, dy = claw.y - ref.y;
        if (!(dx * dx + dy * dy <= 1000.0f * 1000.0f) || !(ref.z - claw.z <= 180.0f)) continue;
        // The camera's shake is the gate: one running, or none to run, and the claw gives no feedback.
        ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
        const auto* shake = camera ? dynamic_cast<QenCamShake*>(camera->FindFragment(QenCamShake::kFragmentId)) : nullptr;
        if (!shake || shake->active) continue;
        const float d = Vec3Length(Vec3Sub(claw, ref));
        const CharacterController* her = GetPlayerCharacterController();
        ShakeCamera(*map, (1.0f - d * 0.001f) * 60.0f, 1.8f, her ? her->currentState : -1);
        StartPadVibrationTimed(1.0f, 0.25f, 0.5f);
        BossSound(kPyraSoundHit, 0, Vec4FromVec3(claw));
        if (++m_iClawImpacts <= 3)
            ConsolePrint("AI: boss arm %d claw impact %.0f from the player: camera shake, pad, \"PYRA_Hit\"\n", arm + 1,
                         double(d));
    }
}

bool CPyraAIController::Settled() const {
    for (int a = 0; a < kPyraArms; ++a)
        if (m_afArmSwing[a] != m_afArmSwingTarget[a]) return false;
    if (m_fYaw != m_fYawTarget || m_fPitch != m_fPitchFactor) return false;
    if (!m_pPawn) return true;
    const Vec3& p = m_pPawn->m_vPosition;
    if (m_vMoveDir.x > 0.0f && p.x < m_vMoveTarget.x) return false;
    if (m_vMoveDir.x < 0.0f && p.x > m_vMoveTarget.x) return false;
    if (m_vMoveDir.y > 0.0f && p.y < m_vMoveTarget.y) return false;
    if (m_vMoveDir.y < 0.0f && p.y > m_vMoveTarget.y) return false;
    return true;
}

void CPyraAIController::UpdateBody() {
    CPyraPawn* pawn = Pawn();
    if (!pawn) return;
    // The fight starts at the first update with a character: nothing in the game clears the pawn's own-position
    // flag once a body drives it (the head and the robot start the same way).
    if (m_eMode == PyraMode_Inactive && (!pawn->m_bOwnPosition || pawn->GetCharacter())) {
        // The level gives the body no facing: one never set is the facing its character was placed with (the way
        // its model's rest faces, which its graph turns from by the yaw), else +x, the forward of base yaw 0.
        m_vBaseForward = MakeVec3(1.0f, 0.0f, 0.0f);
        if (Vec3LengthSquared(pawn->m_vFacing) > 0.0f) {
            m_vBaseForward = pawn->m_vFacing;
        } else if (const CharacterController* c = pawn->GetCharacter()) {
            const Vec4 f = c->ComputeFacing();
            if (f.x * f.x + f.y * f.y > 1e-6f) m_vBaseForward = Vec3Normalise(MakeVec3(f.x, f.y, 0.0f));
        }
        m_fBaseYaw = -std::atan2(m_vBaseForward.y, m_vBaseForward.x) * kBossRadToDeg;
        m_eMode = PyraMode_Activating;
        m_uModeTime = 0;
        CharacterController* c = pawn->GetCharacter();
        m_iTailBone = c ? c->FindBone("Tail_Base") : -1;
        m_iTargetBone = c ? c->FindRagdollBone("Ragdoll_Target_Main") : -1;
        m_iMainBodyBone = c ? c->FindRagdollBone("Ragdoll_Main_Body") : -1;
        pawn->SetProtection(true);
        if (c) {
            // Out of ragdoll: the body and its proxy in the physics world (the pools' stop-ragdoll step).
            PhysicsWriteScope write;
            c->AddToWorld();
        }
        ConsolePrint("AI: boss %s activates (phase %d, health %.2f, %d arms)\n", pawn->m_szName, m_iPhase,
                     double(pawn->m_fHealth), pawn->CountLiveArms());
        if (pawn->m_eType == ActorType_Pyra) LogBossAssetList(*pawn, static_cast<CPyraPawn*>(pawn)->m_aAssetRefs);
    }
    const bool reaim = m_eMode == PyraMode_Tracking || m_eMode == PyraMode_ExplosiveGrenade ||
                       (m_eMode == PyraMode_Explosives && m_iShotCount == -1) ||
                       (m_eMode == PyraMode_PinpointExplosive && m_iShotCount == 0);
    if (reaim) {
        Vec3 dir;
        float d, h, heading;
        UpdateTarget(dir, d, h, heading);
        m_fYawTarget = BossWrap360(heading - 90.0f - (m_fBaseYaw + 90.0f));
    }
    // The cannon's charge in the last 300 ticks before an explosive shot.
    const uint32_t now = BossNow();
    if ((m_eMode == PyraMode_Explosives || m_eMode == PyraMode_PinpointExplosive) && m_iShotCount == 0 &&
        m_uModeTime >= now && m_uModeTime - now <= 300 && StartPyraChargeEffects(GetMuzzlePoint(), m_vTarget)) {
        Vec3 d;
        m_vChargeFrom = m_vChargeTo = ChargePlace(GetMuzzlePoint(), m_vTarget, d);
        m_iChargeFollows = 0;
    }
    const PyraPhaseSettings& s = PyraPhase(m_iPhase);
    const float yaw = m_fYaw;
    m_fYaw = BossTurnToward(m_fYaw, m_fYawTarget, s.YawStep());
    bool swinging = false;
    for (int a = 0; a < kPyraArms; ++a) {
        const float swing = m_afArmSwing[a];
        m_afArmSwing[a] = BossStepToward(m_afArmSwing[a], m_afArmSwingTarget[a], s.SwingStep());
        swinging = swinging || m_afArmSwing[a] != swing;
    }
    m_fPitch = BossStepToward(m_fPitch, m_fPitchFactor, s.PitchStep());
    // The turn's and the swings' sound loops start, hold and end with the movement.
    PyraBodySound(*this, kPyraSoundBodyTurn, m_fYaw != yaw ? 1 : 0, m_iMainBodyBone);
    PyraBodySound(*this, kPyraSoundArmMove, swinging ? 1 : 0, m_iMainBodyBone);
}

void CPyraAIController::ApplyBehaviourVariables() {
    CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
    if (c) {
        c->SetVariableFloat(kPyraVarPitch, m_fPitch);
        // Until the arms are set the yaw holds the facing's angle in radians, no heading: the graph keeps the rest.
        c->SetVariableFloat(kPyraVarYaw, m_eMode == PyraMode_Activating ? 180.0f : 360.0f - m_fYaw);
        for (int a = 0; a < kPyraArms; ++a) c->SetVariableFloat(kPyraArmStates[a].swingVar, m_afArmSwing[a]);
    }
    if (m_pPawn) m_pPawn->SetMoveDirection(m_vMoveDir, false);
}

void CPyraAIController::Update() {
    CAIController::Update();
    CPyraPawn* pawn = Pawn();
    if (!pawn || !m_pCharacter) return;
    // The console's scripted hits land on the main body through the body's own damage rule.
    while (s_pyraHits.count > 0 && s_pyraHits.orders[s_pyraHits.first].count <= 0) {
        s_pyraHits.first = (s_pyraHits.first + 1) % kPyraHitOrders;
        --s_pyraHits.count;
    }
    if (s_pyraHits.count > 0) {
        PyraHitOrder& o = s_pyraHits.orders[s_pyraHits.first];
        if (!o.next) o.next = BossNow() + o.delay;
        if (BossReached(o.next)) {
            --o.count;
            o.next = BossNow() + (o.interval ? o.interval : 1u);
            const int32_t bone = o.arm < 0 ? m_iMainBodyBone : m_aArmBones[o.arm].empty() ? -2 : m_aArmBones[o.arm][0];
            if (o.arm < 0) {
                const float before = pawn->m_fHealth;
                pawn->DamageAtBone(1.0f, bone, nullptr);
                if (o.count % 10 == 0)
                    ConsolePrint("AI: boss hit: health %.2f -> %.2f, %d hits left\n", double(before),
                                 double(pawn->m_fHealth), o.count);
            } else if (bone != -2) {
                pawn->DamageAtBone(1.0f, bone, nullptr);
            }
        }
    }
    // 1. Phase by health: phase p is reached at health 1 - 0.12 p or less.
    if (m_iPhase < 4) {
        const int n = int((0.6f - (pawn->m_fHealth - 0.4f)) * 1.6666666f * 5.0f + 0.000001f);
        if (n > m_iPhase) AdvancePhase(false);
    }
    // 2. Death.
    if (pawn->m_fHealth <= 0.0f) {
        if (m_eMode != PyraMode_Killed) {
            ConsolePrint("AI: boss %s killed in phase %d\n", pawn->m_szName, m_iPhase);
            ConsolePrint("AI: boss claws: %d splashes, %d impacts\n", m_iClawSplashes, m_iClawImpacts);
        }
        LeaveMode(m_eMode);
        m_eMode = PyraMode_Killed;
        m_bAwaitNext = 0;
        m_uModeTime = 0;
        m_bStanceRequested = 0;
    }
    // 3. Stun while the protection is off, below phase 4.
    if (!pawn->m_bProtected && m_eMode != PyraMode_Stunned && m_iPhase < 4) {
        LeaveMode(m_eMode);
        EnterMode(m_eMode, PyraMode_Stunned, false);
    } else if (pawn->m_bProtected && m_eMode == PyraMode_Stunned) {
        EndStun();
    }
    // 4. Aim error.
    const uint32_t now = BossNow();
    PyraAimError& e = s_pyraAimError;
    const PyraPhaseSettings& s = PyraPhase(m_iPhase);
    const float hold = s.AimErrorHold() * 100.0f;
    if (Vec3Length(Vec3Sub(m_vTarget, e.lastPosition)) >= 100.0f) {
        e.lastPosition = m_vTarget;
        e.sign = RandomInt(2);
        e.deadline = now + (hold > 0.0f && std::isfinite(hold) ? uint32_t(hold) : 0u);
    } else if (!BossReached(e.deadline) && hold > 0.0f) {
        const float t = 1.0f - float(e.deadline - now) / hold;
        e.accuracy = t;
        e.error = (1.0f - t) * s.AimErrorMax() * (e.sign ? -1.0f : 1.0f);
    } else {
        e.accuracy = 1.0f;
        e.lastPosition = m_vTarget;
        e.deadline = now;
        e.error = 0.0f;
    }
    // 5. The body step and the attack when settled; the next mode after the wait.
    if (!m_bAwaitNext) {
        UpdateBody();
        ApplyBehaviourVariables();
        if (Settled() && BossReached(m_uModeTime)) AttackStep();
    } else if (BossReached(m_uModeTime)) {
        ChooseNextMode();
        m_bAwaitNext = 0;
    }
    // 6. What follows the body each frame: the charge at the muzzle, the claws' splashes and impacts.
    FollowChargeEffects();
    UpdateClawSplashes();
    UpdateClawImpacts();
}

// ---- the class factory ----

namespace {

CActor* NewPyraPawn(int32_t type) {
    if (type == ActorType_Pyra) return new (std::nothrow) CPyraPawn;
    if (type == ActorType_PyraHead) return new (std::nothrow) CPyraHeadPawn;
    return nullptr;
}

// The water's arcs strike the boss head at its tracked part, the target point.
bool PyraHeadTrackedPart(const CActor& a, Vec3* point) {
    const auto* c = a.m_eType == ActorType_PyraHead ? dynamic_cast<const CPyraHeadAIController*>(a.m_pController) : nullptr;
    if (!c || !point) return false;
    *point = c->GetTargetPoint();
    return true;
}

CAIController* NewPyraController(int32_t kind) {
    if (kind == ObjectType_PyraAI) return new (std::nothrow) CPyraAIController;
    if (kind == ObjectType_PyraHeadAI) return new (std::nothrow) CPyraHeadAIController;
    return nullptr;
}

}  // namespace

void InstallPyraClasses() {
    g_AIClassFactory.newPawn = NewPyraPawn;
    g_AIClassFactory.newController = NewPyraController;
    g_WaterArcTrackedPart = PyraHeadTrackedPart;
    RegisterConsoleHandler(&s_pyraHitsCommand);
}
