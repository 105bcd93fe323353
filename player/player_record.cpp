#include "player/player_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/movie_names.h"
#include "player/player_queries.h"
#include "player/player_services.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"

Player g_Player;

// --- TutorialHints ---

void TutorialHints::Rearm(uint32_t now) {
    if (hideTime != 0) hideTime = int32_t(now) - 1;
    missCount = 0;
    missThreshold = shownCount != 0 ? 8 : 1;
}

// --- Player ---

Player::Player() {
    heldItems = {};
    pickupSounds = {};
    pickupSounds.Init();
    waterPowers = &m_noPowers;
    dialogueLinesPlayed = 0;  // once a program run: no reset clears it
    ResetRecord();
}

void Player::ResetRecord() {
    PlayerWaterPowers* const powers = waterPowers;
    effectNode = nullptr;
    inventory.Clear(this);
    heldItems.SetCount(0);
    pickupSounds.Clear();
    std::memset(&objectives, 0, sizeof objectives);
    objectives.currentObjective = -1;
    std::memset(&collectables, 0, sizeof collectables);
    collectables.head = -1;
    std::memset(&sonicRoundsHint, 0, sizeof sonicRoundsHint);
    sonicRoundsHint.detonateHintEnabled = 1;
    actor = nullptr;
    lookYaw = 0.0f;
    lookPitch = 1.5707964f;
    deviceEventValue = -1;
    dotSecondsLeft = dotRate = 0.0f;
    swimSurfaceTimer = 0.0f;
    swimCycle = 0.0f;
    surfaceLookTime = diveLookTime = 0.0f;
    spareFloatA = 10.0f;
    spareFloatB = 0.0f;
    std::memset(targetLists, 0, sizeof targetLists);
    targetCounts[0] = targetCounts[1] = 0;
    targetListCurrent = 0;
    targetSelected = 0;
    scriptTargetWord = 0;
    clearedWordA = 0;
    modeFlags = 0;
    clearedWordB = 0;
    inputFlags = 0;
    crosshairX = crosshairY = 0.0f;
    spreadRadiusX = spreadRadiusY = 0.0f;
    markerColours[0] = markerColours[1] = 0x00FFFFFFu;
    markerFade[0] = markerFade[1] = 0.0f;
    aimHit = {};
    markerState = 0;
    aimRayHit = 1;
    respawnWord = 0;
    ammoForcedAvailable = 0;
    aiming = 0;
    swimCoverPistol = 0;
    ammoSwitchRequest = 0;
    firedThisFrame = 0;
    for (float& b : weaponBlend) b = 0.0f;
    weaponReadyMarker = 0;
    maskAutoBlocked = 0;
    lastDamageTime = 0;
    bulletHits = 0;
    savedLevel = 0;
    gaugeOverride = -1.0f;
    respawnPoint = {};
    zeptMode = zeptPreviousMode = 0;
    anchorPoint = {};
    anchorId = -1;
    anchorKind = 0;
    anchorWord = 0;
    lockPoint = {};
    lockId = -1;
    lockActive = lockSeen = lockKind = 0;
    pistolChargeLast = pistolCharge = 0.0f;
    pistolSound = -1;
    coverAimTime = 0.0f;
    aimJitterX = aimJitterY = 0.0f;
    pendingDoor = nullptr;
    lootItemCount = 0;
    useTookPress = 0;
    timedValue = 0;
    timedValueLeft = timedValueTotal = 0.0f;
    timedSpare = 0.0f;
    aimPitch = aimYaw = 0.0f;
    std::memset(aimPath, 0, sizeof aimPath);
    aimPathCount = 0;
    aimPathLength = 0.0f;
    aimPathPhase = 0.0f;
    remoteTargetValid = 0;
    remoteAngle = remoteHeading = 0.0f;
    remoteDistance = 0.0f;
    remoteTarget = {};
    remoteGround = remoteRise = 0.0f;
    remoteTurnOverride = 0;
    remoteTurnAngle = 0.0f;
    braceTimer = 0.0f;
    countdown = 30.0f;
    countdownArmed = 0;
    spread = spreadTarget = spreadVelocity = 0.0f;
    spreadKick = 0;
    spreadHoldTimer = aimIdleTimer = potshotTimer = 0.0f;
    swimAimTimer = 0.0f;
    inSwimCoverWithWeapon = 0;
    spareFloatC = 5.0f;
    idleTimerA = idleTimerB = 0.0f;
    bubbleTimer = bubbleBurstTimer = 0.0f;
    spareFloatD = 1.5f;
    static const int32_t kHudWords[12] = {17, 1, 4, 1, 0, 0, 20, 8, 20, 5, 0, 0};
    std::memcpy(hudWords, kHudWords, sizeof hudWords);
    static const float kSix[6] = {30.0f, 21.0f, 27.0f, 12.0f, 30.0f, 0.0f};
    std::memcpy(spareFloats6, kSix, sizeof spareFloats6);
    static const float kRates[4] = {30.0f, 1.5f, 3.0f, 15.0f};
    std::memcpy(bubbleSwimRates, kRates, sizeof bubbleSwimRates);
    spareFloats2[0] = 60.0f;
    spareFloats2[1] = 3.0f;
    breathCountBase = 100;
    breathCountExtra = 70;
    spareInts2[0] = spareInts2[1] = 0;
    std::memset(bubbleEmitters, 0, sizeof bubbleEmitters);
    bubblesActive = 0;
    splashEffectLight = splashEffectHeavy = -1;  // registered at the level's reset
    for (int32_t& d : ammoModeDefs) d = -1;
    fireBlock = fireEnable = 0;
    refireTimer = reloadTimer = recoilKick = 0.0f;
    fireGateWord = -1;
    grabCandidate = -1;
    maskAir = 0.0f;
    spareAirTanks = 0;
    resetWord = -1;
    waterMotionLevel = waterMotionTarget = waterMotionHold = 0.0f;
    waterMotionFlag = 0;
    static const float kFive[5] = {0.17f, 0.7f, 0.35f, 0.65f, -1.0f};
    std::memcpy(spareFloats5, kFive, sizeof spareFloats5);
    padStrengthA = padStrengthB = padDuration = padDelay = 0.0f;
    lootPanelOpen = lootPanelContent = 0;
    splashRamp = 1.0f;
    flowClearedWord = 0;
    airGauge = 0.0f;
    airDrainSeconds = 7.0f;
    airFillSeconds = 6.0f;
    sequenceMovedPlayer = 0;
    nearestAlly = nullptr;
    std::memset(taserEffects, 0, sizeof taserEffects);
    std::memset(pistolEffects, 0, sizeof pistolEffects);
    overloadArmed = overloaded = 0;
    overloadTime = 0.0f;
    ventEndTime = -1;
    lastStateTime = stateSent = 0;
    swimRequestFlags[0] = swimRequestFlags[1] = swimRequestFlags[2] = 0;
    fadeLevel = 0.01f;
    markerAnimation = 0;
    markerAnimationHit = GameRayHit{};
    markerAnimationTime = 0.0f;
    contactMask = 0;
    diveHintArmed = diveHintShown = coverHintArmed = coverHintShown = 0;
    coverHintRect = -1;
    lastUseInputTime = 0;
    cameraForward = {};
    holdKind = 0;
    throwableFired = 0;
    pistolAsset = -1;
    handItemUid = -1;
    deathStepsRun = 0;
    chargeAtCapTime = 0.0f;
    shotsFired = devicesDetonated = shotClipsPlayed = 0;
    shotSpawnPending = 0;
    ClearPlayerDeviceWords();
    characterInput.ClearFrame();
    waterPowerInput = {0.0f, 3, 0};  // the Aiming action up
    waterPowerFirstTrigger = 0.0f;
    interactionMode = 0;
    controlSuspended = 0;
    waterPowers = powers ? powers : &m_noPowers;
}

void Player::FadeOut() {
    fadeLevel -= 0.15f;
    if (fadeLevel < 0.01f) fadeLevel = 0.01f;
}

void Player::FadeIn() {
    fadeLevel += 0.1f;
    if (fadeLevel > 1.0f) fadeLevel = 1.0f;
}

int32_t Player::EntryItemClass(int32_t entry) const {
    const Inventory::Entry* e = inventory.At(entry);
    const ItemDef* d = e && g_PlayerServices.itemDefinition ? g_PlayerServices.itemDefinition(e->item) : nullptr;
    return d ? int32_t(d->words[kItemDefClassWord]) : -1;
}

const ItemDef* Player::AmmoModeDef(int32_t kind) const {
    if (kind < 0 || kind >= 9 || ammoModeDefs[kind] < 0 || !g_PlayerServices.itemDefinition) return nullptr;
    return g_PlayerServices.itemDefinition(ammoModeDefs[kind]);
}

float Player::AmmoModeRange(int32_t kind) const {
    const ItemDef* d = AmmoModeDef(kind);
    float metres = 0.0f;
    if (d) std::memcpy(&metres, &d->words[kItemDefRangeWord], sizeof metres);
    const float range = metres * 100.0f;
    return std::isfinite(range) && range > 0.0f ? range : 10000.0f;
}

int32_t Player::FindItemOfClass(int32_t itemClass) const {
    for (int32_t i = 0; i < inventory.entryCount; ++i)
        if (EntryItemClass(i) == itemClass) return i;
    return -1;
}

namespace {

// The words of an ammunition kind's definition that a shot reads: its recoil and refire interval (floats) and its
// clip (0: the kind fires without ammunition).
constexpr int kItemDefShotRecoilWord = kItemDefSpecificWord + 2;
constexpr int kItemDefShotRefireWord = kItemDefSpecificWord + 3;
float DefFloat(const ItemDef& d, int word) {
    float f;
    std::memcpy(&f, &d.words[word], sizeof f);
    return f;
}

}  // namespace

int Player::SpendPistolRound() {
    // The round counter's slot is the shot's ammunition kind and its slot record that kind's definition: each
    // kind loads its own rounds, and a kind without a definition (or without a clip) fires without them.
    const int32_t kind = actor ? actor->m_iAmmoKind : -1;
    const ItemDef* d = AmmoModeDef(kind);
    WeaponSlotRecord weapon{};
    if (d) weapon = WeaponSlotRecord{DefFloat(*d, kItemDefShotRecoilWord), DefFloat(*d, kItemDefShotRefireWord),
                                     d->words[kItemDefClipSizeWord] != 0 ? 1 : 0};
    // The rounds are the magazine's of her weapon entry.
    Inventory::Entry* magazine = inventory.At(FindItemKind1());
    PlayerFireState fire{fireBlock, fireEnable, refireTimer, reloadTimer, recoilKick};
    const int answer = SpendRound(fire, d ? &weapon : nullptr, magazine, kind);
    if (!answer && weapon.usesRounds && (!magazine || kind < 0 || kind >= Inventory::kAmmoKinds || !magazine->loaded[kind]))
        ConsolePrint("Player: dry fire: magazine of kind %d empty, reserve %d\n", int(kind),
                     kind >= 0 && kind < Inventory::kAmmoKinds ? int(inventory.stock[kind]) : 0);
    fireBlock = fire.busy;
    fireEnable = fire.ready;
    refireTimer = fire.shotTimer;
    reloadTimer = fire.busyTimer;
    recoilKick = fire.kick;
    return answer;
}

void Player::RequestRecoil() {
    CharacterController* c = GetPlayerCharacterController();
    if (!c || c->currentState == 104) return;
    // Blind fire round a long cover (the cover-to-cover length above 0.5) kicks nothing.
    constexpr int32_t kVarCoverLength = 109;
    if ((c->currentState == 59 || c->currentState == 83) && c->GetVariableFloat(kVarCoverLength) > 0.5f &&
        c->ownStepInput.aimMode == 1)
        return;
    const int32_t weapon = actor ? actor->m_iWeaponKind : 0;
    const int32_t kind = weapon >= 1 && weapon <= 3 ? weapon : (weapon == 7 || weapon == 8 ? 4 : 0);
    c->recoilRequest.post(kind);
}

void Player::FirePistolIfAllowed() {
    if (fireBlock != 0 || fireEnable == 0) return;
    throwableFired = 1;
    FirePistol();
}

void Player::SetQuickSlotMode(int32_t raised) {
    const auto hud = [](int32_t on) {
        const PlayerCallValue v{0, on, nullptr};
        if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, nullptr, "SetQuickSlotMode", "i", &v, 1);
    };
    if (raised && waterPowers->Enabled()) {
        if (modeFlags & kModeWaterPowers) return;
        modeFlags |= kModeWaterPowers;
        hud(1);
        // The powers' aim starts level with the camera's view.
        const float z = std::clamp(CurrentCameraViewDirection().z, -1.0f, 1.0f);
        aimPitch = std::acos(z) * 57.29578f - 90.0f;
        waterPowers->OnRaised(true);
        return;
    }
    // Lowered, or raised while the powers are off: down they go if they were up.
    if (!(modeFlags & kModeWaterPowers)) return;
    waterPowers->OnRaised(false);
    modeFlags &= ~kModeWaterPowers;
    hud(0);
}

void Player::ReleaseTaserEffects() {
    std::memset(taserEffects, 0, sizeof taserEffects);
    modeFlags &= ~kModeTaser;
}
