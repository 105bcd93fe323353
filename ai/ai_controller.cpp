// The controller base class: construction, the start values, the pawn and character links, the NPC record's
// settings, the resets, and the least forms of the operations whose Parts come later (the executors answer failed).
#include "ai/actors/ai_controller.h"

#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/carried_light.h"
#include "ai/ai_geometry.h"
#include "ai/difficulty_accuracy.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/target_list.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/npc_record_words.h"

CAIController::CAIController() {
    const uint32_t now = GameClock.load();
    m_uPathTime = m_uActionTime = m_uWaterCoverTime = m_uWaterCoverTime2 = m_uSurfaceTime = now;
    stateRecord = &ownState;
}

CAIController::~CAIController() { FreeMemoryParts(); }

void CAIController::Init() {
    m_iCharacterIndex = -1;
    m_iNpcRecord = -1;
    m_iScanLast = 0;
    m_bMoveFlag = 0;
    m_bInvestigateArrived = 0;
    m_iLastBehaviourState = -1;
    m_iPerceptionFlags = 15;
    std::memset(m_abSlotUsable, 1, sizeof m_abSlotUsable);
    m_aiNearestZone[0] = m_aiNearestZone[1] = -1;
    m_fAimSettleTime = 1.0f;
    for (int32_t& id : m_aiServices) id = -1;
    std::memset(m_afCoverBox, 0, sizeof m_afCoverBox);
    m_bInCover = 0;
    m_pCoverEdge = m_pCover = nullptr;
    m_iCoverWord = 0;
    m_bCoverEntered = 1;
    m_CoverWork = {};
    m_bCoverWorking = 0;
    m_eAfterRollAnimation = m_eAfterVaultAnimation = AN_Stand;
    m_bFireWishTask = 0;
    m_bTriggerSkillReported = 0;
    m_pTeam = nullptr;
    m_pTactic = nullptr;
    m_fLastGrenadeTime = m_fGrenadeWishRetry = 0.0f;
    m_iGrenadesThrown = 0;
    m_iKillCount = m_iHitCount = 0;
    m_bContentShot = 0;
    m_bCoverTaskFlag = 0;
    m_bCrouch = 0;
    m_pHeldDoor = nullptr;
    m_iLastRegion = 0;
    m_bFiring = 0;
    m_bMayFire = 1;
    m_eFireMode = FireMode_Burst;
    m_iShotsLeft = 0;
    m_fShotInterval = 0.1f;
    m_fFireDelay = 0.0f;
    m_iAmmo = m_iMagazineSize = 9;
    m_bReloading = 0;
    m_afTriggerTimers[0] = m_afTriggerTimers[1] = 0.0f;
    m_fRecoil = m_fRecoilValue = 0.0f;
    m_fAccuracy = 1.0f;
    m_iRateOfFire = 0;
    m_fCrouchTime = 0.0f;
    m_bRetreatFlag = 0;
    m_fRetreatTimer = 0.0f;
    m_eAlertStatus = m_eMinAlertStatus = AlertStatus_Relaxed;
    m_fSuspicion = 0.0f;
    m_fAlertHoldTime = 0.0f;
    m_aiUpdateWords[0] = m_aiUpdateWords[1] = 0;
    m_bFirstSight = 0;
    m_bGotUp = 0;
    InitMemoryParts();
}

void CAIController::Destroy() {
    m_pTactic = nullptr;
    m_pTeam = nullptr;
    FreeMemoryParts();
}

CActor* CAIController::SetPawn(CActor* pawn) {
    if (m_pTargets) m_pTargets->owner = pawn;
    return m_pPawn = pawn;
}

void CAIController::SetFactionPawn(CActor* pawn) {
    if (m_pTargets) m_pTargets->owner = pawn;
    m_pPawn = m_pFactionPawn = pawn;
}

// The character's actor record is live while an actor drives it: its animation events, its grab points and the
// physics step's actor answer only then.
void CAIController::SetCharacter(CharacterController* character) {
    if (m_pCharacter && m_pCharacter != character) m_pCharacter->actor.live = 0;
    m_pCharacter = character;
    m_bHasCharacter = character ? 1 : 0;
    if (character) character->actor.live = 1;
}

namespace {

// The NPC record's settings by word (the record's byte offset / 4): the state block's alert (38), suspicion (39),
// health (43), injury (44, 45) and flags (46, bit 0 absent), the nature block's factors, respawn values and combat
// words.
enum NpcSettingWord : int {
    kNpcAlertWord = 38,
    kNpcSuspicionWord = 39,
    kNpcHealthWord = kQenNpcHealthWord,
    kNpcInjuryWord = 44,
    kNpcFlagsWord = 46,
    kNpcAccuracyWord = kQenNpcAccuracyWord,
    kNpcSettingCWord = kQenNpcTriggerSkillWord,
    kNpcSightWord = kQenNpcSightWord,
    kNpcHearingWord = kQenNpcHearingWord,
    kNpcReactionWord = kQenNpcReactionWord,
    kNpcFireModeWord = kQenNpcFireModeWord,
    kNpcSettingDWord = kQenNpcToleranceWord,
    kNpcSettingEWord = 62,
    kNpcRespawnWord = kQenNpcRespawnWord,
    kNpcRespawnsLeftWord = kQenNpcRespawnsLeftWord,
    kNpcRespawnUnlimitedWord = kQenNpcRespawnUnlimitedWord,
    kNpcEngageWord = kQenNpcRangeModeWord,
    kNpcPatrolValueWord = 74,
    kNpcPatrolWaitWord = kQenNpcPatrolWaitWord,
    kNpcRecordWord = kQenNpcTurnSideWord,
    kNpcCombatFlagWord = kQenNpcCombatFlagsWord,
};

}  // namespace

void CAIController::ReadNpcSettings(int32_t npcRecord) {
    if (m_iNpcRecord != npcRecord) m_iNpcRecord = npcRecord;  // a published actor's handle is read on other threads
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || npcRecord < 0 || size_t(npcRecord) >= map->m_npcs.size()) return;
    const uint32_t* w = map->m_npcs[size_t(npcRecord)].words;
    if (CActor* p = m_pPawn) {
        p->m_fHealth = WordFloat(w[kNpcHealthWord]);
        if (p->m_fHealth == 0.0f && p->m_pCarriedLight && p->m_pCarriedLight->m_bOn) p->m_pCarriedLight->m_bOn = 0;
        p->m_afInjury[0] = WordFloat(w[kNpcInjuryWord]);
        p->m_afInjury[1] = WordFloat(w[kNpcInjuryWord + 1]);
        p->m_bActive = (w[kNpcFlagsWord] & 1u) ? 0 : 1;
        p->m_fNpcSettingB = WordFloat(w[kNpcHearingWord]);
        p->m_fNpcSettingA = WordFloat(w[kNpcSightWord]);
        p->m_fNpcSettingC = WordFloat(w[kNpcSettingCWord]);
        p->m_fNpcSettingD = WordFloat(w[kNpcSettingDWord]);
        p->m_fNpcSettingE = WordFloat(w[kNpcSettingEWord]);
        p->m_fNpcRandomValue = WordFloat(w[kNpcReactionWord]) * (0.8f + 0.4f * RandomFloat());
        const int32_t respawn = int32_t(w[kNpcRespawnWord]);
        p->m_bRespawnEnabled = respawn != 0;
        p->m_bRespawnFlagA = (respawn & 2) != 0;
        p->m_bRespawnFlagB = 0;
        p->m_bRespawnUnlimited = WordFloat(w[kNpcRespawnUnlimitedWord]) < 0.0f;
        p->m_iRespawnsLeft = int32_t(w[kNpcRespawnsLeftWord]);
        p->m_bNpcCombatFlag = (w[kNpcCombatFlagWord] & 1u) != 0;
    }
    m_fAccuracy = WordFloat(w[kNpcAccuracyWord]) * GetDifficultyAccuracyFactor();
    m_fSuspicion = m_fMinSuspicion = WordFloat(w[kNpcSuspicionWord]);
    const float fire = WordFloat(w[kNpcFireModeWord]);
    m_eFireMode = fire <= 0.1f ? FireMode_SingleShot
                  : fire < 0.25f ? FireMode_DoubleTap
                  : fire < 0.8f  ? FireMode_Burst
                                 : FireMode_FullAuto;
    m_iEngageMode = int32_t(w[kNpcEngageWord]);
    m_iPatrolValue = int32_t(w[kNpcPatrolValueWord]);
    m_iPatrolWaitMode = int32_t(w[kNpcPatrolWaitWord]);
    const int32_t word = int32_t(w[kNpcRecordWord]);
    m_iNpcRecordWord = word == 2 ? RandomInt(2) : word;
    m_eAlertStatus = int32_t(w[kNpcAlertWord]);
    if (m_eAlertStatus > 0) m_eMinAlertStatus = m_eAlertStatus - 1;
}

void CAIController::Reset() {
    if (m_pTargets) m_pTargets->Clear();
    m_pTactic = nullptr;
    // The tasks go without their services released: a pawn is reset only with none pending.
    if (m_pTasks) m_pTasks->Clear();
    {
        ScopedLock lock(m_Lock);
        m_pCover = m_pCoverEdge = nullptr;
        m_bInCover = 0;
        m_iCoverWord = 0;
        std::memset(m_afCoverBox, 0, sizeof m_afCoverBox);
    }
    m_bPathBlocked = 0;
    std::memset(m_abSlotUsable, 1, sizeof m_abSlotUsable);
    m_iAmmo = m_iMagazineSize = 9;
    m_eFireMode = FireMode_Burst;
    m_fAccuracy = 1.0f;
    m_iRateOfFire = 0;
    m_fFireDelay = 0.0f;
    m_bFiring = m_bReloading = 0;
    m_fCrouchTime = 0.0f;
    m_bRetreatFlag = 0;
    m_fRetreatTimer = 0.0f;
    m_eAlertStatus = m_eMinAlertStatus = AlertStatus_Relaxed;
    m_fSuspicion = m_fAlertHoldTime = 0.0f;
    m_iCharacterIndex = m_iLastBehaviourState = -1;
    m_aiNearestZone[0] = m_aiNearestZone[1] = -1;
    ResetMemoryParts();
    ResetWeaponState();
    if (m_pCharacter) m_pCharacter->SetVariableFloat(61, 0.0f);
    if (m_pTeam && m_pPawn) m_pTeam->AddMember(m_pPawn);
}

void CAIController::ResetWeaponState() {
    m_iCoverPhase = m_iStandAimPhase = m_iLookAtPhase = m_iSuppressRetreatPhase = m_iRunFromPhase =
        m_iOnFireAttackPhase = m_iGrenadePhase = 1;
    m_bCoverEntered = 1;
    m_CoverWork = {};
    for (int32_t& id : m_aiServices) id = -1;
    {
        ScopedLock lock(m_Lock);
        m_pCoverEdge = m_pCover = nullptr;
    }
    m_bGotUp = 0;
    const ItemDef* ammo = m_pPawn && m_pPawn->m_iWeaponKind ? FindActorAmmoItem(m_pPawn->m_iAmmoKind, m_pPawn->m_iWeaponKind)
                                                          : nullptr;
    if (ammo) m_iAmmo = m_iMagazineSize = GetMagazineSize();
    else m_iMagazineSize = m_iAmmo;
    m_bNoAmmoItemReported = 0;
}

int32_t CAIController::GetMagazineSize() const {
    const ItemDef* ammo = m_pPawn && m_pPawn->m_iWeaponKind ? FindActorAmmoItem(m_pPawn->m_iAmmoKind, m_pPawn->m_iWeaponKind)
                                                          : nullptr;
    return ammo ? int32_t(ammo->words[kItemDefClipSizeWord]) : 1;
}

bool CAIController::TakeGotUpFlag() {
    const bool up = m_bGotUp != 0;
    m_bGotUp = 0;
    return up;
}
