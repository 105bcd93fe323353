#include "ai/actors/actor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/actors/actor_manager.h"
#include "app/engine_frame.h"
#include "world/fires.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

int32_t PlayerInvulnerable = 0;
ActorHooks g_ActorHooks = {};
ActorBodyStepHook g_ActorBodyStep = nullptr;

namespace {

void ResetStatusEffects(ActorStatusEffect (&effects)[kActorStatusKinds]) {
    for (int k = 0; k < kActorStatusKinds; ++k) {
        effects[k] = ActorStatusEffect{};
        effects[k].m_iInterval = k == 3 || k == 10 ? 100 : 60;
        effects[k].m_fScale = 1.0f;
    }
}

}  // namespace

CActor::CActor() { ResetStatusEffects(m_aStatusEffects); }

// An actor that goes without Release (one outside the actor table, a test's) still gives back its carried light
// and takes its rig out of the active-light list, which would otherwise point at freed memory.
CActor::~CActor() {
    ReleaseCarriedLight();
    SetLightRigActive(false);
}

void CActor::SetLightRigActive(bool on) {
    if (!on) m_LightRig.orientation = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    for (KLLight& l : m_LightRig.lights) {
        l.SetActive(on ? 1 : 0);
        if (!on) ClearActiveLightSlots(&l);
    }
}

int CActor::Init(int32_t id) {
    m_iId = id;
    m_bActive = 1;
    m_pController = nullptr;
    m_vVelocity = MakeVec3(0, 0, 0);
    m_vStoredPosition = m_vPosition;
    m_iRegion = -1;
    m_bRegionChanged = 1;
    m_hModel = -1;
    m_bOwnPosition = 1;
    m_bSequenceFlagA = m_bSequenceFlagB = 0;
    m_fContactSide = 0.5f;
    m_fWeightA = m_fWeightB = 1.0f;
    m_eAnimation = AN_Stand;
    m_ePreviousAnimation = AN_Stand;
    m_eMoveAnimation = AN_Walk2;
    m_fLookAtBlend = m_fLookAtBlendTarget = 1.0f;
    m_bByteParam = 0;
    m_bGroundStale = 1;
    m_bSaveFlag = 0;
    m_fPitch = m_fPitchTarget = m_fPitchPause = 0.0f;
    m_fNpcSettingA = m_fNpcSettingB = 1.0f;
    m_bSaveBit = 0;
    m_bRespawnFlagB = m_bRespawnFlagC = 0;
    m_fRespawnDelay = 2.0f;
    m_iRespawnsLeft = 2;
    m_bAwaitingRespawn = 0;
    m_fCountdown = 0.0f;
    m_fUpdateTimerA = m_fUpdateTimerB = m_fUpdateValueC = 0.0f;
    m_iEffectKey = m_hEffect = 0;
    m_fNpcRandomValue = 0.0f;
    m_iUpdateWordA = m_iUpdateWordB = 0;
    m_iPendingReaction = -1;
    m_iActiveRequest = 0;
    m_bScriptControlled = 0;
    m_iCharacterFlag2 = 1;
    m_iPendingWeaponKind = m_iWeaponKind = m_iItemAmmoKind = m_iAmmoKind = 0;
    m_iMuzzleFlashEffect = m_iWeaponWord = m_iContentLink = m_iMuzzleLight = m_iWeaponState = -1;
    m_iCarriedCount = 0;
    m_bContentLinkPending = 0;
    m_iCartridgeItem = m_iMagazineItem = -1;
    m_aAmmoAssets.clear();
    m_bInventoryChanged = 0;
    m_bBoundsValid = 0;
    m_fHealth = m_fHealthAtUpdate = 1.0f;
    m_fBreath = 1.0f;
    m_fBreathReserve = 0.0f;
    m_afInjury[0] = m_afInjury[1] = 0.0f;
    m_uLastDrownDamageTime = 0;
    ResetStatusEffects(m_aStatusEffects);
    m_iReactionState = 0;
    m_iDeathKind = m_iCorpseState = 0;
    m_iLastHitFrame = 0;
    m_fWaterLevel = m_fWaterRate = m_fAccumulator = 0.0f;
    m_pfnHealthCallback = nullptr;
    m_pCallbackData = nullptr;
    m_bBubbleEffectsStarted = 0;
    m_bInventoryBuilt = 0;
    m_bLooted = 0;
    ReleaseCarriedLight();
    return 2;
}

void CActor::Update() {
    if (g_ActorBodyStep) g_ActorBodyStep(*this);
}
void CActor::Render() {
    if (g_ActorHooks.renderContents) g_ActorHooks.renderContents(*this);
}

void CActor::Release() {
    ReleaseCarriedLight();
    m_aRagdollPose.clear();
    m_aInventory.clear();
    m_bInventoryBuilt = 0;
    m_iPendingWeaponKind = 0;
    m_bInventoryChanged = 0;
    m_aHitZones.clear();
    m_aAttachments.clear();
    m_aAmmoAssets.clear();
    for (EffectHandle& e : m_aBubbleEffects) e = EffectHandle{};
    m_bBubbleEffectsStarted = 0;
}

bool CActor::ResetMotion() {
    m_vVelocity = MakeVec3(0, 0, 0);
    m_vStoredPosition = m_vPosition;
    m_bOwnPosition = 1;
    m_fCountdown = 0.0f;
    m_bGroundStale = 1;
    m_bContentLinkPending = 0;
    return true;
}

void CActor::Shutdown() {
    if (g_ActorHooks.shutdownContents) {
        g_ActorHooks.shutdownContents(*this);
    } else {
        m_iContentLink = -1;
        m_aAttachments.clear();
        m_iMuzzleLight = -1;
    }
    SetLightRigActive(false);
    m_uHeldContent = m_uHeldContent2 = m_uMuzzleFlashContent = 0xFFFFFFFFu;
    m_iWeaponState = m_iWeaponWord = m_iMuzzleFlashEffect = -1;
    m_iCarriedCount = 0;
    m_fCountdown = 0.0f;
    m_iEffectKey = m_hEffect = 0;
}

void CActor::SetMoveDirection(const Vec3& v, bool alsoTurnAndLook) {
    m_vMoveDirection = v;
    if (std::isnan(m_vMoveDirection.x) || std::isnan(m_vMoveDirection.z)) m_vMoveDirection.x = m_vMoveDirection.z = 0;
    if (!alsoTurnAndLook) return;
    SetTurnDirection(m_vMoveDirection);
    SetLookAtDirection(m_vMoveDirection);
}

void CActor::SetMoveDirection(float x, float y, float z, bool alsoTurnAndLook) {
    Vec3 v = m_vMoveDirection;
    v.x = x, v.y = y, v.z = z;
    SetMoveDirection(v, alsoTurnAndLook);
}

void CActor::OnContentRemoved(uint32_t uid, int32_t contentIndex) {
    if (uid == 0) return;
    if (m_uHeldContent == uid) m_uHeldContent = 0;
    if (m_uHeldContent2 == uid) m_uHeldContent2 = 0;
    if (m_uMuzzleFlashContent == uid) m_uMuzzleFlashContent = 0;
    if (m_iContentLink == contentIndex) m_iContentLink = -1;
    for (uint32_t& c : m_auCarriedContent)
        if (c == uid) c = 0;
}

void CActor::CollectAssets(std::vector<int32_t>& assets) {
    if (!m_pController) return;
    auto add = [&assets](int32_t ref) {
        if (ref != -1 && std::find(assets.begin(), assets.end(), ref) == assets.end()) assets.push_back(ref);
    };
    for (int32_t ref : m_aAmmoAssets) add(ref);
    ZWMap* map = GetLiveMap();
    if (!m_bInventoryBuilt || !map || !g_ActorItemServices.item) return;
    // An item's asset word is (group << 16) | its slot among the group's content (kind 5) assets.
    for (const ActorInventoryEntry& e : m_aInventory) {
        const ItemDef* def = e.m_iCount != 0 ? g_ActorItemServices.item(e.m_iItemDef) : nullptr;
        const uint32_t ref = def ? def->words[0] : 0xFFFFFFFFu;
        if (ref >= 0x800000u || (ref & 0xFFFFu) == 0xFFFFu || (ref & 0xFFFFu) == 0xFFFEu) continue;
        const ZWAssetGroup* g = map->GetAssetGroup(int(ref >> 16));
        const int index = g ? g->GetAssetIndexOfKind(5, int(ref & 0xFFFFu)) : -1;
        if (index >= 0) add(int32_t((ref & 0xFFFF0000u) | uint32_t(index)));
    }
}

bool CActor::IsHumanoid() const {
    switch (m_eType) {
    case 0: case 1: case 3: case 4: case 5: case 6: case 9: case 10: return true;
    default: return false;
    }
}

bool CActor::IsCharacterActor() const {
    return m_eType >= 0 && m_eType <= ActorType_PyraHead && m_eType != ActorType_Ostren &&
           m_eType != ActorType_Bullet && m_eType != ActorType_Grenade && m_eType != ActorType_GunTurret;
}

bool CActor::IsDead() const {
    if (m_eType == ActorType_Player && PlayerInvulnerable) return false;
    return m_fHealth <= 0.0f;
}

bool CActor::IsNotHostileToPlayer() const {
    if (m_eType == ActorType_Player || !m_pController) return true;
    return m_pController->GetBehaviourTo(GetActorManager()->GetPlayer()) != BehaviourToGroup_Hostile;
}

int32_t CActor::RaiseCountdown(float seconds) {
    if (m_eType != ActorType_Player && !IsDead() && seconds > m_fCountdown) m_fCountdown = seconds;
    return m_eType;
}

bool CActor::IsExposedToKinds() const {
    for (const int k : {3, 7, 10}) {
        const ActorStatusEffect& e = m_aStatusEffects[k];
        if (e.m_bExposed || e.m_iCountdown || e.m_iState) return true;
    }
    return false;
}

bool CActor::IsExposedToKind2() const {
    const ActorStatusEffect& e = m_aStatusEffects[2];
    return e.m_bExposed || e.m_iCountdown || e.m_iState;
}

namespace {
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
}  // namespace

void CActor::AddBreath(float delta) { m_fBreath = Clamp01(m_fBreath + delta); }
void CActor::AddBreathReserve(float delta) { m_fBreathReserve = Clamp01(m_fBreathReserve + delta); }

void CActor::SetStatusEffect(int kind, float level) {
    if (kind < 0 || kind >= kActorStatusKinds) return;
    ActorStatusEffect& e = m_aStatusEffects[kind];
    if (level > 0.0f && !e.m_bOn) {
        e.m_bOn = 1;
        e.m_fLevel = level;
        e.m_iCountdown = e.m_iInterval;
    } else if (!(level > 0.0f) && e.m_bOn) {
        e.m_iCountdown = e.m_iState = e.m_bOn = 0;
    }
}

void CActor::RecordExposure(int kind, const Vec3& position, float strength, int32_t sourceId, int32_t frame) {
    if (kind < 0 || kind >= kActorStatusKinds) return;
    ActorStatusEffect& e = m_aStatusEffects[kind];
    if (e.m_iLastFrame != 0 && frame - e.m_iLastFrame < e.m_iInterval) {
        // Within the interval only the first exposure counts; a later one keeps a running record at its level, so
        // that the next update does not switch it off while the actor is still exposed.
        if (e.m_bOn) e.m_fStrength = std::max(e.m_fStrength, e.m_fLevel), e.m_bExposed = 1;
        return;
    }
    e.m_iLastFrame = frame;
    if (strength > e.m_fStrength) e.m_fStrength = strength;
    e.m_bExposed = 1;
    e.m_iSourceId = sourceId;
    e.m_vSourcePosition = position;
}

void CActor::ClearExposures() {
    for (ActorStatusEffect& e : m_aStatusEffects) e.m_fStrength = 0.0f, e.m_bExposed = e.m_bImmune = 0;
}

int32_t CActor::GetHandle() const {
    if (m_pController) return m_pController->m_iNpcRecord;
    return character ? handle : -1;
}

CharacterController* CActor::GetCharacter() const {
    if (m_pController) return m_pController->m_pCharacter;
    return character ? character->controller : nullptr;
}

void CActor::ChangeHealth(float delta, uint32_t now) { ApplyHealthChange(delta, now, -1); }

// Every change of health: clamped to 0..1; the invulnerable player never reaches 0; an NPC's carried light goes out
// at 0; the death hooks run once, when health falls to 0; a loss stamps the hit time.
void CActor::ApplyHealthChange(float delta, uint32_t now, int32_t damageKind) {
    if (!(delta == delta)) return;
    const bool wasDead = IsDead();
    m_fHealth = Clamp01(m_fHealth + delta);
    if (m_eType == ActorType_Player && m_fHealth == 0.0f && PlayerInvulnerable) m_fHealth = 0.001f;
    if (m_eType != ActorType_Player && m_fHealth == 0.0f) SwitchOffLightIfDead();
    if (!(delta > 0.0f)) lastHitTime = now ? now : 1u;
    if (wasDead || !IsDead()) return;
    if (g_ActorHooks.died) g_ActorHooks.died(*this, damageKind);
    if (deathCallback) deathCallback(*this);
    if (m_pfnHealthCallback) m_pfnHealthCallback(m_pCallbackData);
}

void CActor::SwitchOffLightIfDead() {
    if (m_pCarriedLight && m_fHealth == 0.0f) SetCarriedLightOn(0);
}

bool CActor::IsFireStrong() const {
    if ((m_eType == ActorType_Player && m_bScriptControlled) || m_eType == ActorType_Incidental) return false;
    const ActorStatusEffect& fire = m_aStatusEffects[1];
    if (fire.m_iState == 1) return fire.m_iCountdown * 2 > fire.m_iInterval;
    return fire.m_iState > 2;
}

void CActor::PutOutFires() const {
    const int32_t h = GetHandle();
    if (h >= 0 && g_QenFireHooks.putOutForTarget) g_QenFireHooks.putOutForTarget(h);
}

bool CActor::IsOnFire() const {
    const ActorStatusEffect& fire = m_aStatusEffects[1];
    if (IsDead()) return fire.m_bExposed || fire.m_iCountdown || fire.m_iState;
    return IsFireStrong();
}

void CActor::ResetVelocity() {
    m_vVelocity = MakeVec3(0, 0, 0);
    m_vStoredPosition = m_vPosition;
}

void CActor::AbsorbDamage(int zone, float& amount) {
    const float a = amount;
    float soaked;
    if (zone == -1) {
        float& v0 = m_afInjury[0];
        float& v1 = m_afInjury[1];
        float x0 = a - v0;
        x0 = x0 < 0.0f ? a : std::min(x0, m_fBreathReserve);
        x0 = std::min(x0, 2.0f);
        v0 = std::max(v0 - x0, 0.0f);
        float x1 = a - v1;
        x1 = x1 < 0.0f ? a : std::min(x1, m_fBreathReserve);
        soaked = std::min(x1, 2.0f) + x0;
        v1 = std::max(v1 - soaked, 0.0f);
    } else if (zone == 0 || zone == 1) {
        float& v = m_afInjury[zone];
        soaked = a - v;
        soaked = soaked < 0.0f ? a : std::min(soaked, v);
        v = std::max(v - soaked, 0.0f);
    } else {
        return;
    }
    amount = std::max(a - soaked, 0.0f);
}

namespace {

void SetPawnDefaults(CActor& a, const Vec3& position, const Vec3& facing, float constant, float distance,
                     bool allDirections) {
    a.SetPosition(position, false);
    a.SetFacing(facing, true, true);
    if (allDirections) {
        a.SetLookVector(facing);
        a.SetAimVector(facing);
    }
    a.SetMoveDirection(facing, true);
    if (allDirections) {
        a.SetTurnDirection(facing);
        a.SetLookAtDirection(facing);
    }
    a.m_fPawnConstant = constant;
    a.SetDistanceA(distance);
    a.SetDistanceB(distance);
    a.m_vVelocity = MakeVec3(0, 0, 0);
    a.m_vStoredPosition = a.m_vPosition;
}

// The Cindral, incidental and engineer pawns' start: the base Init, then their shared defaults.
int InitFactionPawn(CActor& a, int32_t id) {
    const int r = a.CActor::Init(id);
    SetPawnDefaults(a, MakeVec3(540, 0, 340), MakeVec3(1, 0, 0), 70.0f, 200.0f, true);
    return r;
}

}  // namespace

int CPlayerPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    SetPawnDefaults(*this, MakeVec3(40, 0, 80), MakeVec3(0, 0, -1), 7.0f, 40.0f, false);
    return r;
}

int CCindralPawn::Init(int32_t id) { return InitFactionPawn(*this, id); }

int CIncidentalPawn::Init(int32_t id) { return InitFactionPawn(*this, id); }

int CEngineerPawn::Init(int32_t id) { return InitFactionPawn(*this, id); }

int CPassengerPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    SetPawnDefaults(*this, MakeVec3(520, 0, 400), MakeVec3(1, 0, 0), 8.0f, 20.0f, false);
    return r;
}

int CGunTurretPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    m_pTurretController = nullptr;
    m_hHeadAsset = m_hBaseAsset = m_iHeadContent = m_iBaseContent = -1;
    return r;
}

void CGunTurretPawn::OnContentRemoved(uint32_t uid, int32_t contentIndex) {
    CActor::OnContentRemoved(uid, contentIndex);
    if (contentIndex >= 0 && contentIndex == m_iHeadContent) m_iHeadContent = -1;
    if (contentIndex >= 0 && contentIndex == m_iBaseContent) m_iBaseContent = -1;
}

void CGunTurretPawn::CollectAssets(std::vector<int32_t>& assets) {
    for (const int32_t asset : {m_hHeadAsset, m_hBaseAsset})
        if (asset >= 0 && std::find(assets.begin(), assets.end(), asset) == assets.end()) assets.push_back(asset);
    CActor::CollectAssets(assets);
}

GrenadeHooks g_GrenadeHooks;

int32_t ContentIndexOfUid(uint32_t uid) {
    ZWMap* map = GetLiveMap();
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return -1;
    const int i = UidTableFind(kUidContent, map->GetCurrentArea(), uid);
    return i >= 0 && map->GetContent(i) ? i : -1;
}

int CGrenade::Init(int32_t id) {
    const int r = CActor::Init(id);
    SetPosition(40.0f, 0.0f, 80.0f, false);
    SetFacing(0.0f, 0.0f, -1.0f, true, true);
    SetMoveDirection(0.0f, 0.0f, -1.0f, true);
    m_fPawnConstant = 2.0f;
    m_vVelocity = MakeVec3(0, 0, 0);
    m_vStoredPosition = m_vPosition;
    m_fFuse = 2.0f;
    std::snprintf(m_szName, sizeof m_szName, "Grenade");
    m_iThrowerId = -1;
    m_uThrownContent = -1;
    m_iDetonations = 0;
    return r;
}

CActor* CGrenade::Thrower() const {
    CActorManager* m = GetActorManager();
    return m && m_iThrowerId >= 0 ? m->FindActorById(m_iThrowerId) : nullptr;
}

void CGrenade::Update() {
    CActor::Update();
    m_fFuse -= FrameTime;
    if (m_uThrownContent == 0 || m_uThrownContent == -1) return;
    const int32_t index = ContentIndexOfUid(uint32_t(m_uThrownContent));
    ZWContent* c = index >= 0 ? GetLiveMap()->GetContent(index) : nullptr;
    if (!c) return;
    SetPosition(Vec3FromVec4(c->position), false);
    // Taken out of play in flight (hidden): it expires without exploding.
    if ((c->flags & 0x4u) || (c->attributes & 0x4u)) {
        m_fFuse = -1.0f;
        return;
    }
    if (m_fFuse < 0.0f && g_GrenadeHooks.detonate) {
        ++m_iDetonations;
        g_GrenadeHooks.detonate(m_vPosition, index, Thrower());
    }
}

void CGrenade::Release() {
    CActor::Release();
    m_uThrownContent = -1;
}
