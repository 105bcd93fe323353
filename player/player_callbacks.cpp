#include "player/player_callbacks.h"

#include <cmath>
#include <cstring>

#include "anim/model_anim_states.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "models/instances/model_material_tags.h"
#include "models/instances/model_parts.h"
#include "player/player_character.h"
#include "player/player_guards.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

constexpr uint32_t kAimFlags = kModeWeaponReady | kModeWeaponRaised | kModePotshot;

int32_t& Word(int32_t k) { return g_PlayerStateMachine.words[k]; }
Inventory& Inv() { return g_Player.inventory; }
PlayerWaterPowers& Powers() { return *g_Player.waterPowers; }
int32_t State() { return PlayerBehaviourState(); }
void Request(int32_t state) { RequestCharacterState(state); }
void SetFlags(uint32_t bits) { g_Player.modeFlags |= bits; }
void ClearFlags(uint32_t bits) { g_Player.modeFlags &= ~bits; }
bool HoldingPistol() { return PlayerGuards::IsHoldingPistol() != 0; }
bool InWater() { return PlayerGuards::IsInWaterBehaviour() != 0; }
float IdleTime() { return PlayerGuards::IsInCover() ? 0.45f : 1.0f; }
// The six idle and walking states in which draws and holsters take their standing forms.
bool InStandingSix(int32_t s) { return s == 0 || s == 1 || s == 2 || s == 48 || s == 49 || s == 356; }
bool ToggleOff() {
    const CharacterController* c = PlayerCharacter();
    return c && c->stanceToggle == 0.0f;
}

void ClearPowerWords() {
    for (int32_t k = kWordBlock; k <= kWordChargeEnable; ++k) Word(k) = 0;
}
void DropChargedShot() {
    Word(kWordChargedShotPending) = 0;
    g_Player.ResetPistolCharge();
}

void HudQuickSlot(int32_t slot) {
    if (!g_PlayerServices.callMovie) return;
    const PlayerCallValue v{0, slot, nullptr};
    g_PlayerServices.callMovie(kHudMovieName, nullptr, "SetSelectedQuickSlotItem", "i", &v, 1);
}
void SelectSlot(int32_t slot) {
    if (g_PlayerServices.selectQuickSlot) g_PlayerServices.selectQuickSlot(Inv(), slot);
}
void PutAwaySlot() {
    if (g_PlayerServices.putAwayQuickSlot) g_PlayerServices.putAwayQuickSlot(Inv());
}
void SetZeptOpen(int32_t open, int32_t showView) {
    if (g_PlayerServices.setZeptOpen) g_PlayerServices.setZeptOpen(open, showView);
    else g_ZeptDevice.open = open;
}
void ExitZeptViewIfActive() {
    if (g_ZeptDevice.viewActive && g_PlayerServices.exitZeptView) g_PlayerServices.exitZeptView();
}
void EnterZeptMode(int32_t mode) {
    g_Player.zeptPreviousMode = g_Player.zeptMode;
    g_Player.zeptMode = mode;
}

// The model of an inventory entry's placed content item; 0 for an item that was never placed.
uint32_t EntryModel(int32_t entry) {
    const Inventory::Entry* e = Inv().At(entry);
    ZWMap* map = GetLiveMap();
    const ZWContent* c = e && map ? map->GetContent(e->content) : nullptr;
    return c ? c->modelInstance : 0;
}
int32_t HeldEntry() {
    const CActor* a = PlayerActor();
    return a && Inv().At(a->heldItem) ? a->heldItem : -1;
}
void PlayItemAnimation(uint32_t model, int32_t animation) {
    if (model) PlayModelAnimation(int32_t(model), animation, 0.0f);
}
// The held item becomes the device's tinted model, its screen part drawn with the device's view.
void TintHeldItem() {
    g_ZeptDevice.tintedModel = EntryModel(HeldEntry());
    if (g_ZeptDevice.tintedModel) SetModelPartDeviceMarked(ModelInstanceHandle(g_ZeptDevice.tintedModel), kZeptScreenPart);
}

void Holster(bool standingFirst) {
    PlayerCallbacks::ClearModeFlags();
    const int32_t s = State();
    if (standingFirst && InStandingSix(s)) Request(165);
    else if (ToggleOff()) Request(PlayerHasBehaviourVariable(3) && PlayerBehaviourVariable(3) > 0.01f ? 314 : 527);
    else Request(PlayerCallbacks::MoveStickChoice(165, 526));
}

// Powers lowered: the remote target's angle and heading from the character's facing (step 3 of the toggle).
void LeaveRemoteTargetForPowers() {
    if (!(g_Player.modeFlags & kModeRemoteTarget)) return;
    ClearFlags(kModeRemoteTarget);
    g_Player.remoteAngle = 0.0f;
    if (const CharacterController* c = PlayerCharacter()) g_Player.remoteHeading = std::atan2(c->facing.y, c->facing.x) * kDegrees;
}
// Step 5 of the toggle: the deactivate cue unless a cutscene plays.
void PowersDeactivateCue() {
    if (!CutsceneActive && g_PlayerServices.playCue) {
        const Vec3 at = Powers().SoundPosition();
        g_PlayerServices.playCue("Water_Powers_Deactivate", &at);
    }
    Powers().StopCue(0);
}

void EnterGame(bool blockGame) {
    if (g_PlayerServices.startHackingGame) g_PlayerServices.startHackingGame();
    SetPlayerActionSet(blockGame ? kSetSuperBlockGame : kSetHackGame, true);
    SetCutsceneState(1);
    g_ZeptDevice.active = 1;
    if (blockGame) g_ZeptDevice.open = 1;
    g_ZeptDevice.hackingGame = 0;
    g_ZeptDevice.hackingGameExit = 0;
    ExitZeptViewIfActive();
}

void LeaveGame(bool blockGame) {
    if (CActor* a = PlayerActor()) a->interaction = 0;
    ClearPlayerSequenceControl();
    if (HackingGame.mode >= 1 && HackingGame.mode <= 3) HackingGame.mode = 4;
    SetPlayerActionSet(blockGame ? kSetSuperBlockGame : kSetHackGame, false);
    SetCutsceneState(0);
    g_ZeptDevice.active = 0;
    if (blockGame) g_ZeptDevice.open = 0;
}

void CloseZeptAbort(bool cutscene) {
    ExitZeptViewIfActive();
    if (cutscene) UseThirdPersonCameraId();
    else Use3rdPersonCam(0.1f);
    SetChaseCameraMode(0, 0);
    ResetChaseCameraBehindTarget(0);
    g_ZeptDevice.open = 0;
    g_ZeptDevice.active = 0;
    SetZeptOpen(0, 1);
    EnterZeptMode(0);
    g_ZeptDevice.tintedModel = 0;
    const int32_t held = HeldEntry();
    if (held < 0) return;
    const uint32_t model = EntryModel(held);
    PlayItemAnimation(model, 2);
    if (model) SetModelInstanceHidden(ModelInstanceHandle(model), 1);
    g_PlayerStateMachine.pendingQuickSlot = 1;
    PlayerCallbacks::SelectPendingQuickSlot();
}

void FinishHolsterForZeptOpen(int32_t showView) {
    g_ZeptDevice.open = 1;
    SetZeptOpen(1, showView);
    EnterZeptMode(2);
    PlayerCallbacks::FinishHolsterForZept();
}

void HolsterForZeptIn(int32_t state) {
    PlayerCallbacks::ClearModeFlags();
    Request(state);
    PlayItemAnimation(EntryModel(g_Player.FindItemKind10()), 1);
    FaceCharacterToCamera();
    SetPlayerBehaviourVariable(40, 0.0f);
}

void StartClosingCombat(int32_t state) {
    SetZeptOpen(0, 1);
    SetChaseCameraMode(0, 0);
    ResetChaseCameraBehindTarget(0);
    UseGunCam();
    Request(state);
    PlayItemAnimation(EntryModel(HeldEntry()), 2);
}

void Reload(bool takeRounds) {
    if (takeRounds) PlayerCallbacks::ReloadAmmunition();
    const PlayerCharacterWords w = PlayerWords();
    if (!(w.flags & kCharacterFlagClimbing)) {
        const bool varLow = !PlayerHasBehaviourVariable(3) || PlayerBehaviourVariable(3) <= 0.01f;
        Request(varLow && w.mode == 0 && State() == 45 ? 548 : 108);
    }
    g_Player.ammoSwitchRequest = 0;
}

}  // namespace

namespace PlayerCallbacks {

int32_t MoveStickChoice(int32_t stand, int32_t walk) {
    const InputValue v = GetActionValue(InputActionSets.playSet, 0);
    const float m = std::sqrt(v.x * v.x + v.y * v.y);
    if (m <= 0.01f) return stand;
    if (m <= 0.9f) return walk;
    const float a = PlayerBehaviourVariable(38);
    const float turn = a < 180.0f ? a : 360.0f - a;
    SetPlayerBehaviourVariable(134, turn);
    return a < 180.0f ? 585 : 584;
}

void ClearModeFlags() { ClearFlags(kAimFlags); }
void SetModeFlags() { SetFlags(kAimFlags); }

void RaiseAimPose() {
    ClearFlags(kModePotshot);
    SetFlags(kModeWeaponReady | kModeWeaponRaised);
    if (PlayerHasBehaviourVariable(192)) SetPlayerBehaviourVariable(192, 0.0f);
}

void AbortAllPowers() {
    Use3rdPersonCam(0.1f);
    ClearPowerWords();
}

void AbortChangeItem() {
    const int32_t slot = Inv().currentQuickSlot;
    if (slot != -1) {
        PutAwaySlot();
        g_Player.aiming = HoldingPistol() ? 1 : 0;
        HudQuickSlot(slot);
    }
    ClearModeFlags();
}

void AbortPistolAim() {
    DropChargedShot();
    ClearModeFlags();
    if (State() == 496) Request(207);
}

void AbortPowerAim() {
    DropChargedShot();
    ClearFlags(kModeWeaponRaised);
}

void AbortPowersToSwim() {
    LowerPowersToWater();
    SelectQuickSlotZeroAndNotify();
}

void ArmChargedShot() {
    const CActor* a = PlayerActor();
    if (!a || a->m_iAmmoKind != 1) return;
    Word(kWordChargedShotPending) = 1;
    Word(kWordChargeHold) = 0;
}

void CancelChargedShot() { DropChargedShot(); }

void CatGripStartAim() {
    UseGunCam();
    Request(554);
    RaiseAimPose();
}

void CatGripStopAim() {
    Use3rdPersonCam(0.1f);
    StopAiming();
}

void CatGripStopPotshot() {
    StopAiming();
    Use3rdPersonCam(0.1f);
}

void ChangeItemWithPistol() { Request(72); }

void ChangePower() {
    if (Powers().Enabled() && Powers().Power() != 1) Powers().SelectPower(1);
    HudQuickSlot(0);
}

void ChargeOverloaded() {
    Word(kWordChargedShotPending) = 0;
    g_Player.VentOverload();
}

void ClearPowerRequests() { ClearPowerWords(); }
void ClearSwimCoverPistol() { g_Player.swimCoverPistol = 0; }

void CloseZeptCombat() {
    g_ZeptDevice.open = 0;
    g_ZeptDevice.active = 0;
    g_ZeptDevice.tintedModel = 0;
    EnterZeptMode(0);
    PutAwaySlot();
    SelectQuickSlotZeroAndNotify();
}

void CloseZeptForAbort() { CloseZeptAbort(false); }
void CutsceneZeptAbort() { CloseZeptAbort(true); }

void CutsceneWeaponAbort() {
    UseThirdPersonCameraId();
    ClearModeFlags();
    DropChargedShot();
    g_PlayerStateMachine.pendingQuickSlot = 0;
    SelectPendingQuickSlot();
}

void CycleAmmo() {
    g_Player.CycleAmmoMode(1);
    StartReload();
}

void DisableCharge() { Word(kWordChargeEnable) = 0; }
void DrawAndAim() { DrawPistolAnd(1); }
void DrawAndFire() { DrawPistolAnd(0); }

void DrawInSwimCoverAim() {
    UseGunCam();
    ClearFlags(kModePotshot);
    SetFlags(kModeWeaponReady | kModeWeaponRaised);
}

void DrawInSwimCoverFire() {
    UseGunCam();
    SetFlags(kAimFlags);
}

void DrawPistol() {
    const int32_t s = State();
    if (!InStandingSix(s)) {
        if (PlayerGuards::InTreadwaterBehaviour()) {
            Request(529);
            FaceCharacterToCamera();
        } else if (InWater()) {
            SetPlayerBehaviourVariable(38, 0.0f);
            Request(316);
            FaceCharacterToCamera();
        }
    } else {
        Request(166);
    }
    UseGunCam();
    g_PlayerStateMachine.pendingQuickSlot = 0;
    Word(kWordPistolDrawn) = 1;
}

void DrawPistolAnd(int32_t aim) {
    const int32_t s = State();
    const CharacterController* c = PlayerCharacter();
    bool inWater = false;
    if (s == 1 || s == 2 || s == 49 || s == 356) {
        Request(586);
        if (c) SetCameraAngleFromDirection(c->facing);
    } else if (PlayerGuards::InCharacterStateGroup4()) {
        Request(496);
        FaceCharacterToCamera();
    } else if (InWater()) {
        inWater = true;
        if (PlayerWords().mode == 2) Request(aim ? 524 : 497);
        else Request(aim ? 531 : 530);
        SetCameraAngleFromDirection(PlayerWords().secondFacing);
    } else if (s == 436) {
        Request(139);
        FaceCharacterToCamera();
    } else if (PlayerGuards::IsClimbing()) {
        Request(554);
    } else {
        Request(494);
        FaceCharacterToCamera();
    }
    UseGunCam();
    if (!HoldingPistol()) SelectQuickSlotZeroAndNotify();
    SetFlags(kModeWeaponReady | kModeWeaponRaised);
    if (aim) ClearFlags(kModePotshot);
    else SetFlags(kModePotshot);
    g_Player.potshotTimer = inWater ? 0.5f : 0.15f;
}

void DrawThrowable() { Request(0); }

void DrawWithoutChange() {
    FaceCharacterToCamera();
    UseGunCam();
    const int32_t s = State();
    if (s == 1 || s == 2 || s == 356) Request(171);
    else if (s == 48 || s == 49) Request(292);
    else Request(75);
}

void EnableCharge() {
    Word(kWordHold) = 0;
    Word(kWordChargeEnable) = 1;
}

void EndTaser() {
    if (!InWater()) Request(72);
    else if (PlayerWords().mode == 2) Request(317);
    else if (PlayerWords().mode == 1) Request(529);
    g_Player.ReleaseTaserEffects();
}

void EndThrowAim() {
    g_Player.throwableFired = 0;
    ClearFlags(kModeThrowAim);
}

void EndTyphoon() {
    Request(MoveStickChoice(561, 1));
    Word(kWordChargeEnable) = 0;
    ClearModeFlags();
}

void EnterBlockGame() { EnterGame(true); }
void EnterHackGame() { EnterGame(false); }
void EnterRemoteTargetMode() { g_Player.SetRemoteTargetMode(1); }

void EnterThrowAim() {
    UseGunCam();
    g_Player.SetThrowAimMode(1);
    SetFlags(kModeThrowAim);
}

void EnterWaterBrace() { Request(391); }

void EvadeToPotshot() {
    DropChargedShot();
    SetFlags(kAimFlags);
    g_Player.aimIdleTimer = IdleTime();
}

void EvadeWithPistol() {
    DropChargedShot();
    ClearModeFlags();
}

void EvadeWithPowers() {
    Word(kWordChargeEnable) = 0;
    DropChargedShot();
    ClearModeFlags();
}

void ExitHackGame() { LeaveGame(false); }
void LeaveBlockGame() { LeaveGame(true); }

void FastCycleAmmo() {
    g_Player.CycleAmmoMode(1);
    ReloadAmmunition();
    g_Player.ammoSwitchRequest = 0;
}

void FastReload() {
    ReloadAmmunition();
    g_Player.ammoSwitchRequest = 0;
}

void FinishHolsterForZept() {
    PutAwaySlot();
    g_Player.aiming = 0;
    g_PlayerStateMachine.pendingQuickSlot = 1;
    SelectPendingQuickSlot();
    if (HeldEntry() >= 0) TintHeldItem();
    UseZEPTCam(0.1f);
    SetChaseCameraMode(1, 0);
}

void FinishStoodHolsterForHackGame() { FinishHolsterForZeptOpen(0); }
void FinishStoodHolsterForZept() { FinishHolsterForZeptOpen(1); }
void FinishWaterHolsterForZept() { FinishHolsterForZeptOpen(1); }

void FirePistolShot() {
    Word(kWordChargeHold) = 0;
    DropChargedShot();
    g_Player.FirePistol();
}

void FirePotshot() {
    FirePistolShot();
    g_Player.aimIdleTimer = IdleTime();
}

void FirePower() {
    const int32_t power = Powers().Power();
    WaterPowerModeSettings m;
    if (power != kWaterPowerNone && Powers().Settings(power, m)) {
        if (m.overloadTime > 0.0f && Powers().Overload() / m.overloadTime > 0.0f) {
            PadVibrationRequests |= 0x200000u;
        } else {
            const float ratio = m.chargeTime > 0.0f ? Powers().Charge() / m.chargeTime : 0.0f;
            PadVibrationRequests |= ratio <= 0.5f ? 0x40000u : 0x80000u;
        }
    } else {
        PadVibrationRequests |= 0x40000u;
    }
    Word(kWordFireRequest) = 1;
    Word(kWordHold) = 0;
    Powers().OnFireRequested(Word(kWordOverloadRequest));
    float strength = 0.0f, duration = 0.0f;
    Powers().GetShakeParams(strength, duration);
    ShakeCamera(strength, duration);
    Powers().StopCue(2);
    Powers().PlayCue(4);
}

void HolsterForZept() { HolsterForZeptIn(537); }
void HolsterInWaterForZept() { HolsterForZeptIn(540); }

void HolsterPistol() {
    Holster(true);
    if (PlayerWords().outOfVent == 0) UseGunCam();
    else Use3rdPersonCam(0.1f);
}

void LeaveAbort() {
    g_Player.ResetPistolCharge();
    Word(kWordChargedShotPending) = 0;
}

void LeaveClimbWithPistol() {
    if ((PlayerWords().flags & (kCharacterFlagClimbing | kCharacterFlagLadder)) ||
        PlayerGuards::IsCutsceneActive())
        return;
    UseGunCam();
}

void LeaveRemoteTargetMode() {
    Use3rdPersonCam(0.1f);
    g_Player.SetRemoteTargetMode(0);
}

void LeaveSprint() {
    if (!HoldingPistol()) Use3rdPersonCam(0.1f);
}

void LeaveTaser() {
    g_Player.StealthTakedown();
    Word(kWordTaserEndTime) = int32_t(GameTicks.load() + 100u);
}

void LeaveThrowAim() {
    Use3rdPersonCam(0.1f);
    g_Player.SetThrowAimMode(0);
    ClearFlags(kModeThrowAim);
}

void LeaveWaterBrace() { Request(72); }

void LowerPowersToWater() {
    LeaveRemoteTargetForPowers();
    g_Player.SetQuickSlotMode((g_Player.modeFlags & kModeWaterPowers) ? 0 : 1);
    PowersDeactivateCue();
}

void MaelstromActivate() {
    Request(173);
    Word(kWordHold) = 1;
}

void MaelstromOneShot() {
    Request(173);
    Word(kWordOverloadRequest) = 1;
    Word(kWordHold) = 1;
}

void MaelstromPrecharge() {
    g_Player.SetHoldKind(1);
    Powers().PlayCue(2);
}

void OpenZept() {
    FaceCharacterToCamera();
    SetChaseCameraMode(1, 0);
    UseZEPTCam(0.1f);
    g_PlayerStateMachine.pendingQuickSlot = 1;
    SelectPendingQuickSlot();
    g_ZeptDevice.open = 1;
    SetZeptOpen(1, 1);
    EnterZeptMode(2);
    const int32_t held = HeldEntry();
    if (held < 0) return;
    TintHeldItem();
    PlayItemAnimation(EntryModel(held), 1);
    Request(InWater() ? 534 : 15);
}

void PowerClimb() {
    g_Player.SetRemoteTargetMode(0);
    DropChargedShot();
    ClearModeFlags();
    Use3rdPersonCam(0.1f);
}

void PowerFail() {
    Word(kWordOverloadRequest) = 0;
    Word(kWordHold) = 0;
    Powers().StopCue(2);
}

void PowerPunish() {
    Request(174);
    Word(kWordChargeEnable) = 0;
    Powers().StopCue(2);
    Powers().PlayCue(3);
}

void PowerToggleStopAim() {
    Request(0);
    ClearModeFlags();
}

void RagdollToPowers() {
    UseGunCam();
    SetPlayerBehaviourVariable(54, HeldEntry() >= 0 ? 0.0f : 1.0f);
    g_Player.SetRemoteTargetMode(1);
}

void RecoverPower() {
    Word(kWordChargeEnable) = 0;
    g_Player.SetHoldKind(0);
}

void ReloadAmmunition() {
    CActor* a = PlayerActor();
    const int32_t entry = HeldEntry();
    if (!a || entry < 0 || a->m_iAmmoKind < 0 || a->m_iAmmoKind >= Inventory::kAmmoKinds) return;
    const ItemDef* def = g_Player.AmmoModeDef(a->m_iAmmoKind);
    if (!def || int32_t(Inv().entries[entry].loaded[a->m_iAmmoKind]) == int32_t(def->words[kItemDefClipSizeWord]))
        return;
    if (g_PlayerServices.reloadFromStock) g_PlayerServices.reloadFromStock(Inv(), a->m_iAmmoKind, entry);
    float reload;
    std::memcpy(&reload, &def->words[kItemDefReloadTimeWord], sizeof reload);
    g_Player.reloadTimer = reload;
    if (g_PlayerServices.actorReload) g_PlayerServices.actorReload(a);
}

void ReloadFromPotshot() {
    if (PlayerGuards::IsInCover()) ClearFlags(kAimFlags);
    StartReload();
}

void ResetIdleTimer() { g_Player.aimIdleTimer = IdleTime(); }

void RestorePistolFromFall() {
    UseGunCam();
    ClearModeFlags();
}

void RestorePowersAfterCutscene() {
    UseGunCam();
    SelectQuickSlotZeroAndNotify();
    SetPlayerBehaviourVariable(54, HeldEntry() >= 0 ? 0.0f : 1.0f);
}

void SelectPendingQuickSlot() {
    const int32_t slot = g_PlayerStateMachine.pendingQuickSlot;
    if (slot == -1 || slot != Inv().currentQuickSlot) SelectSlot(slot);
    else PutAwaySlot();
    g_Player.aiming = HoldingPistol() ? 1 : 0;
    HudQuickSlot(slot);
    Word(kWordPistolDrawn) = 0;
}

void SelectQuickSlotOne() {
    g_ZeptDevice.open = 0;
    g_ZeptDevice.active = 0;
    EnterZeptMode(0);
    g_ZeptDevice.tintedModel = 0;
    g_PlayerStateMachine.pendingQuickSlot = 1;
    SelectPendingQuickSlot();
}

void SelectQuickSlotZeroAndNotify() {
    g_PlayerStateMachine.pendingQuickSlot = 0;
    SelectPendingQuickSlot();
    HudQuickSlot(0);
}

void SetControllerMode1() { SetPlayerWaterMode(1); }
void SetControllerMode2() { SetPlayerWaterMode(2); }

void SetPowerPistolFlags() {
    g_Player.modeFlags = (g_Player.modeFlags & ~(kModeWeaponReady | kModePotshot)) | kModeWeaponReady;
}

void SetSwimCoverPistol() { g_Player.swimCoverPistol = 1; }

void StartAimFromPotshot() {
    if (PlayerGuards::InCharacterStateGroup3() || PlayerGuards::InSurfaceBehaviour()) Request(524);
    RaiseAimPose();
}

void StartAiming() {
    DrawPistolAnd(1);
    RaiseAimPose();
}

void StartCatGripPotshot() {
    Request(554);
    SetFlags(kAimFlags);
    g_Player.potshotTimer = 0.15f;
    UseGunCam();
}

void StartClimbWithPistol() {
    ClearModeFlags();
    Use3rdPersonCam(0.1f);
}

void StartClosingZeptCombat() { StartClosingCombat(72); }
void StartClosingZeptCombatInWater() { StartClosingCombat(317); }

void StartClosingZeptIdle() {
    SetZeptOpen(0, 1);
    ExitZeptViewIfActive();
    if (PlayerWords().outOfVent) Use3rdPersonCam(0.1f);
    else UseGunCam();
    SetChaseCameraMode(0, 0);
    PlayItemAnimation(EntryModel(HeldEntry()), 2);
    Request(72);
}

void StartCoverPotshot() {
    SetFlags(kModeWeaponReady | kModePotshot);
    ClearFlags(kModeWeaponRaised);
    g_Player.aimIdleTimer = 0.0f;
}

void StartMaelstromCharge() {
    g_Player.SetHoldKind(0);
    Word(kWordBlock) = 1;
}

void StartMaelstromPrecharge() {
    Word(kWordHold) = 0;
    Word(kWordChargeEnable) = 1;
    g_Player.SetHoldKind(1);
}

void StartPotshot() {
    const bool inCover = PlayerGuards::IsInCover() != 0;
    if (!inCover) Request(140);
    g_Player.potshotTimer = inCover ? 0.25f : 0.15f;
    SetFlags(kAimFlags);
    Word(kWordChargeHold) = 1;
}

void StartPotshotCharge() {
    SetFlags(kAimFlags);
    Word(kWordChargeHold) = 1;
    Request(530);
}

void StartPowerOverload() {
    g_Player.SetHoldKind(0);
    Request(175);
}

void StartReload() { Reload(true); }

void StartTaser() {
    if (!InWater()) Request(140);
    else if (PlayerWords().mode == 2) Request(318);
    else if (PlayerWords().mode == 1) Request(530);
    SetFlags(kModeTaser);
}

void StartThrowAim() {
    UseGunCam();
    g_Player.SetThrowAimMode(1);
    SetFlags(kModeThrowAim);
    Request(0);
}

void StartTyphoon() {
    Word(kWordBlock) = 1;
    g_Player.SetHoldKind(1);
    float cx, cy;
    const CharacterController* c = PlayerCharacter();
    if (c && CameraHorizontalDirection(cx, cy)) {
        const float l = std::sqrt(c->facing.x * c->facing.x + c->facing.y * c->facing.y);
        const float fx = l > 0.0f ? c->facing.x / l : 0.0f, fy = l > 0.0f ? c->facing.y / l : 0.0f;
        float dot = cx * fx + cy * fy;
        dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
        float g = std::acos(dot) * kDegrees;
        if (fx * cy - fy * cx > 0.0f) g = 360.0f - g;
        SetPlayerBehaviourVariable(38, 360.0f - g);
    }
    Request(594);
}

void StartUnderwaterPotshotCharge() {
    StartPotshotCharge();
    Request(318);
}

void StartWallPress() { UseGunCam(); }

void StartWallPressAim() {
    UseGunCam();
    RaiseAimPose();
}

void StoodAimToTreadwater() {
    ToTreadwaterPistol();
    ClearModeFlags();
}

void StoodAimToUnderwater() {
    ToUnderwaterPistol();
    ClearModeFlags();
}

void StoodChargeToTreadwater() {
    DropChargedShot();
    ToTreadwaterPistol();
    ClearModeFlags();
}

void StoodToTreadwater() {
    Request(556);
    SetPlayerWaterMode(1);
}

void StopAimAndReload() {
    ClearModeFlags();
    StartReload();
}

void StopAiming() {
    ClearModeFlags();
    const int32_t s = State();
    if (s == 45) StopPotshot();
    else if (s == 496) Request(207);
    else if (s < 509 || s > 512) Request(72);
}

void StopPotshot() { Holster(false); }

void StopWallPress() {
    ResetChaseCameraBehindTarget(1);
    Use3rdPersonCam(0.1f);
}

void SurfaceToStand() {
    Request(0);
    SetPlayerWaterMode(0);
}

void SwimCoverBreakOff() {
    DropChargedShot();
    ClearModeFlags();
    SelectQuickSlotZeroAndNotify();
    Use3rdPersonCam(0.1f);
}

void SwitchAmmo() { Reload(false); }

void SwitchAmmoFromCharge() {
    DropChargedShot();
    StopAiming();
}

void ThrowItem() { g_Player.FirePistolIfAllowed(); }

void ThrowPower() {
    g_Player.PlayFirstLine();
    Request(173);
    Word(kWordOverloadRequest) = 1;
    Word(kWordHold) = 1;
    FirePower();
}

void TogglePowers() {
    g_Player.SetQuickSlotMode((g_Player.modeFlags & kModeWaterPowers) ? 0 : 1);
    Powers().ClearSoundsMuted();
    if (g_Player.modeFlags & kModeWaterPowers) {
        g_Player.SetRemoteTargetMode(1);
        Powers().PlayCue(0);
        Powers().StopCue(1);
        return;
    }
    LeaveRemoteTargetForPowers();
    if (!HoldingPistol()) Use3rdPersonCam(0.1f);
    PowersDeactivateCue();
}

void ToTreadwaterPistol() {
    Request(529);
    SetPlayerWaterMode(1);
    if (CharacterController* c = PlayerCharacter()) c->surfaceBlend = 1.0f;
}

void ToUnderwaterPistol() {
    Request(393);
    SetPlayerWaterMode(2);
}

void TreadwaterAimToStood() {
    ClearModeFlags();
    SurfaceToStand();
}

void TreadwaterCycleAmmo() { UnderwaterCycleAmmo(); }

void TreadwaterHolster() {
    ClearModeFlags();
    Request(532);
    Use3rdPersonCam(0.1f);
}

void TreadwaterStartAim() {
    Request(531);
    RaiseAimPose();
}

void TreadwaterStartPotshot() {
    Request(530);
    SetFlags(kAimFlags);
}

void TreadwaterStopAim() {
    Request(529);
    ClearModeFlags();
}

void TreadwaterStopPotshot() {
    Request(529);
    ClearModeFlags();
}

void TyphoonActivateNormal() {
    Request(174);
    Word(kWordHold) = 1;
}

void TyphoonActivateOverload() {
    Request(176);
    Word(kWordHold) = 1;
}

void UnderwaterAimToStood() {
    ClearModeFlags();
    SurfaceToStand();
}

void UnderwaterCycleAmmo() {
    g_Player.CycleAmmoMode(1);
    if (!PlayerGuards::IsClipEmpty()) Request(108);
}

void UnderwaterHolster() {
    ClearModeFlags();
    SetPlayerBehaviourVariable(142, g_Player.swimAimTimer == 0.0f ? 1.0f : 0.0f);
    Request(319);
    Use3rdPersonCam(0.1f);
}

void UnderwaterStartAim() {
    Request(524);
    RaiseAimPose();
}

void UnderwaterStartPotshot() {
    Request(318);
    SetFlags(kAimFlags);
}

void UnderwaterStopAim() {
    Request(317);
    ClearModeFlags();
}

void UnderwaterStopPotshot() {
    Request(317);
    ClearModeFlags();
}

void UseChaseCamera() { Use3rdPersonCam(0.1f); }
void UseGunCamera() { UseGunCam(); }

void WallPressAbortComplete() {
    const int32_t s = State();
    Request(s == 1 || s == 2 ? 171 : 139);
}

void WallPressDraw() {
    SelectQuickSlotZeroAndNotify();
    UseGunCam();
}

void WallPressHolster() {
    const int32_t s = State();
    if (s >= 58 && s <= 61) Request(168);
}

void WallPressStopWithPistol() {
    DropChargedShot();
    ClearModeFlags();
}

void WallPressToTreadwater() {
    const int32_t s = State();
    if (s == 82 || s == 83) Request(5);
    Request(161);
}

void WaterToStood() {
    Request(555);
    SetPlayerWaterMode(0);
}

PlayerStateCallback FindCallback(const char* name) {
    struct Named {
        const char* name;
        PlayerStateCallback callback;
    };
#define QENTARA_NAMED_PLAYER_CALLBACK(n) {#n, &n},
    static const Named kCallbacks[] = {QENTARA_PLAYER_CALLBACKS(QENTARA_NAMED_PLAYER_CALLBACK)};
#undef QENTARA_NAMED_PLAYER_CALLBACK
    if (!name) return nullptr;
    for (const Named& c : kCallbacks)
        if (std::strcmp(c.name, name) == 0) return c.callback;
    return nullptr;
}

}  // namespace PlayerCallbacks
