// The player's set-up when its actor spawns, the resets the game flow runs (a level start, a respawn, before a
// restart, a load or leaving editor play, after the death sequence, when the actor goes) and the steps the moment
// the player dies. Each is a fixed list; the order matters where a later step reads what an earlier one wrote.
#include <cstring>

#include "app/input.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

bool ThirdPersonCameraCurrent() {
    ZWMap* map = GetLiveMap();
    if (!map) return true;
    const ZWCameraObject* chase = GetCameraObject(*map, g_GameCameraSlots.thirdPerson);
    return !chase || GetCurrentGameCamera(*map) == chase;
}

void CallHud(const char* function) {
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, nullptr, function, "v", nullptr, 0);
}

// The hints again, with the dive and cover hints of the frame.
void RearmHints(Player& p, bool diveAndCover) {
    TutorialHints& h = p.sonicRoundsHint;
    h.hideTime = h.shownStamp = h.detonateHintTimer = h.learnedUntil = h.tutorialStage = 0;
    h.missCount = 0;
    h.missThreshold = h.shownCount != 0 ? 8 : 1;
    if (!diveAndCover) return;
    p.diveHintArmed = p.diveHintShown = p.coverHintArmed = p.coverHintShown = 0;
    p.coverHintRect = -1;
    p.lastUseInputTime = 0;
}

// The mask comes off as the resets need it: its air kept, the actor's emptied, the mode back to none.
void TakeMaskOffForReset(Player& p) {
    if (!(p.modeFlags & kModeMask)) return;
    if (p.actor) {
        p.TakeOffMask();
        return;
    }
    p.modeFlags &= ~kModeMask;
    p.zeptPreviousMode = p.zeptMode;
    p.zeptMode = 0;
}

void ZeroTargetLists(Player& p) {
    std::memset(p.targetLists, 0, sizeof p.targetLists);
    p.targetCounts[0] = p.targetCounts[1] = 0;
}

// The asset reference (index in the act's item table) of the first inventory item of the class; -1 none.
int32_t FirstItemOfClass(const Player& p, int32_t itemClass) {
    const Inventory::Entry* e = p.inventory.At(p.FindItemOfClass(itemClass));
    return e ? e->item : -1;
}

int32_t FirstPistolDefinition() {
    if (!g_PlayerServices.itemDefinition) return -1;
    // The act's table ends at its first missing definition.
    for (int32_t i = 0;; ++i) {
        const ItemDef* d = g_PlayerServices.itemDefinition(i);
        if (!d) break;
        if (d->words[kItemDefClassWord] == 1 && d->words[kItemDefWeaponKindWord] == 7) return i;
    }
    return -1;
}

void ClearLootPanel(Player& p) {
    p.lootPanelOpen = 0;
    CallHud("CloseLootPanel");
    p.lootPanelContent = 0;
}

bool HasContentLink(const CActor& a) { return a.contentIndex >= 0 || a.m_iContentLink >= 0; }

// The item in hand goes out of play with the actor's content link.
void ReleaseContentLink(CActor& a) {
    const int32_t held = a.contentIndex >= 0 ? a.contentIndex : a.m_iContentLink;
    a.contentIndex = -1;
    a.heldItem = -1;
    if (g_PlayerServices.hideContent) g_PlayerServices.hideContent(held);
    if (g_PlayerServices.releaseContentLink) g_PlayerServices.releaseContentLink(a);
}

void ResetObjectivesAndCollectables(Player& p) {
    p.objectives.currentObjective = -1;
    for (int32_t i = 0; i < p.objectives.count; ++i) std::memset(p.objectives.records[i].state, 0, 12);
    p.collectables.head = -1;
    for (int32_t i = 0; i < p.collectables.count; ++i) {
        p.collectables.records[i].state = 0;
        p.collectables.records[i].next = -1;
    }
}

}  // namespace

void Player::SetUp(CActor* newActor, bool withInventory) {
    actor = newActor;
    deathStepsRun = 0;
    if (!actor) return;
    if (HasContentLink(*actor)) ReleaseContentLink(*actor);
    actor->deathCallback = [](CActor&) { Player::OnPlayerDeath(); };
    actor->m_iWeaponKind = 7;
    if (actor->m_iAmmoKind < 0 || actor->m_iAmmoKind >= Inventory::kAmmoKinds) actor->m_iAmmoKind = 1;
    pistolAsset = FirstPistolDefinition();
    if (int32_t flash = -1; g_PlayerServices.muzzleFlashEffect && g_PlayerServices.muzzleFlashEffect(flash))
        actor->m_iMuzzleFlashEffect = flash;
    // The mask's equipment word and the look value come with the mask and the lights.
    // With inventory: the character's set is what the actor was given when it spawned.
    (void)withInventory;
    pickupSounds.Clear();
    ammoForcedAvailable = 0;
    RearmHints(*this, true);
}

void Player::ResetForLevel() {
    actor = nullptr;
    RebuildHeldItems();
    waterPowers->ResetState();
    g_PlayerStateMachine.Reset();
    UpdateAmmoModeDefs();
    grabCandidate = pistolAsset = -1;
    grabCandidate = FirstItemOfClass(*this, 10);
    maskAir = 1.0f;
    ClearLootPanel(*this);
    if (!KeepInventory) {
        inventory.equipFlags = 0xFFFFFFFFu;
        inventory.currentQuickSlot = 1;
    }
    pickupSounds.Clear();
    clearedWordA = 0;
    respawnWord = ammoForcedAvailable = firedThisFrame = 0;
    RearmHints(*this, true);
    remoteTurnOverride = 0;
    remoteTurnAngle = 0.0f;
    splashEffectLight = g_PlayerServices.registerEffect ? g_PlayerServices.registerEffect("Submerge_Bubbles2") : -1;
    splashEffectHeavy = g_PlayerServices.registerEffect ? g_PlayerServices.registerEffect("Water_Surface_Splash") : -1;
}

void Player::Respawn() {
    waterPowers->ResetState();
    g_PlayerStateMachine.Reset();
    grabCandidate = pistolAsset = -1;
    grabCandidate = FirstItemOfClass(*this, 10);
    ClearLootPanel(*this);
    SetUp(GetActorManager()->GetPlayer(), true);
}

void Player::ResetForRestart() {
    ReleaseTaserEffects();
    ResetPistolCharge();
    // The aim's and the pistol's own words join this list with their code.
    RearmHints(*this, true);
    if (zeptMode == 1) {
        TakeMaskOffForReset(*this);
        maskAutoBlocked = 0;
    }
    zeptPreviousMode = zeptMode;
    zeptMode = aiming = clearedWordB = firedThisFrame = maskAutoBlocked = 0;
    modeFlags = 0;
    spreadRadiusX = spreadRadiusY = 0.0f;
    markerFade[0] = markerFade[1] = 0.0f;
    markerAnimation = 0;
    markerAnimationTime = 0.0f;
    markerColours[0] = markerColours[1] = 0x00FFFFFFu;
    inventory.entryCount = 0;
    inventory.currentQuickSlot = inventory.previousQuickSlot = -1;
    for (int32_t& q : inventory.quickSlots) q = -1;
    inventory.equipFlags = 0;
    timedValue = 0;
    timedValueLeft = timedValueTotal = 0.0f;
    RemoveAllPickupSounds();
    waterPowers->SetColourScale(-1.0f);
    waterPowers->Disable();
    if (!ThirdPersonCameraCurrent()) Use3rdPersonCam(0.1f);
    handItemUid = -1;
    savedLevel = 0;
    ResetObjectivesAndCollectables(*this);
    pendingDoor = nullptr;
    inputFlags = 0;
    ZeroTargetLists(*this);
    lastStateTime = 0;
}

void Player::ReleaseActor() {
    if (zeptMode == 1) {
        TakeMaskOffForReset(*this);
        maskAutoBlocked = 0;
    }
    zeptPreviousMode = zeptMode;
    zeptMode = 0;
    if (actor && g_PlayerServices.releasePlayerActor) g_PlayerServices.releasePlayerActor(actor);
    actor = nullptr;
    ResetPistolCharge();
    ReleaseMuzzleEffects();
    ReleaseTaserEffects();
    RearmHints(*this, true);
    pendingDoor = nullptr;
    timedValue = 0;
    timedValueLeft = timedValueTotal = 0.0f;
    waterPowers->SetColourScale(-1.0f);
}

void Player::ResetAfterDeath() {
    if (g_ZeptDevice.viewActive) {
        if (g_PlayerServices.exitZeptView) g_PlayerServices.exitZeptView();
        Use3rdPersonCam(0.0f);
    }
    aiming = 0;
    clearedWordB = 0;
    modeFlags = 0;
    waterPowers->Disable();
    handItemUid = -1;
    SetCutsceneState(0);
    // Leaving the cut-scene mode gives her control back: the death switched the play sets off and the cut-scene set
    // on, and the next life reads the pads through the play sets again.
    for (int32_t set : {kSetInGame, kSetSwim, kSetHKABI}) SetPlayerActionSet(set, true);
    SetPlayerActionSet(kSetCutScene, false);
    // The damage that killed her ends with her life.
    dotSecondsLeft = 0.0f;
    ReleaseBubbles();
    ReleaseActor();
    RemoveAllPickupSounds();
    ZeroTargetLists(*this);
}

void Player::ResetInteractionState() { ZeroTargetLists(*this); }

void Player::OnDeath() {
    if (deathStepsRun) return;
    deathStepsRun = 1;
    const bool wasRaised = (modeFlags & kModeWeaponRaised) != 0;
    modeFlags &= ~(kModeWeaponReady | kModePotshot);
    if (wasRaised) modeFlags &= ~kModeWeaponRaised;
    if (modeFlags & kModeThrowPath) {
        modeFlags &= ~kModeThrowPath;
        aimPathCount = 0;
        aimPathLength = 0.0f;
    }
    SetQuickSlotMode(0);
    if (actor && HasContentLink(*actor)) ReleaseContentLink(*actor);
    modeFlags = 0;
    if (!ThirdPersonCameraCurrent()) Use3rdPersonCam(0.1f);
    for (int32_t set : {kSetInGame, kSetQuickSlot, kSetSwim, kSetHKABI}) SetPlayerActionSet(set, false);
    SetPlayerActionSet(kSetCutScene, true);
    if (PlayerActionState(kSetCutScene, 0) == kActionPressed) SetPlayerActionSet(kSetCutScene, false);
}
