#include "player/player_input.h"

#include <cstring>

#include "app/input.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"

namespace {

constexpr int32_t kNone = kSourceNone;
constexpr int32_t Button(int32_t b) { return kSourceFirstPadButton + b; }
constexpr int32_t Key(int32_t k) { return SourceForKey(k); }
// Scan-set-1 key numbers of the default keyboard table.
enum : int32_t {
    kKeyEsc = 0x01, kKey1 = 0x02, kKey2 = 0x03, kKeyBackspace = 0x0E, kKeyTab = 0x0F, kKeyQ = 0x10,
    kKeyE = 0x12, kKeyR = 0x13, kKeyT = 0x14, kKeyI = 0x17, kKeyEnter = 0x1C, kKeyCtrl = 0x1D, kKeyF = 0x21,
    kKeyG = 0x22, kKeyH = 0x23, kKeyShift = 0x2A, kKeyZ = 0x2C, kKeyX = 0x2D, kKeyC = 0x2E, kKeyAlt = 0x38,
    kKeySpace = 0x39, kKeyCaps = 0x3A,
};

// The default table: {joypad, keyboard and mouse} per action. The keyboard follows the pad: Space does what A does
// (jump, catch a ledge, vault, swim up), Left Ctrl what B does (cover, let go, dive), E what Y does (use, grab).
// The controls page, the README's table and the settings store read these bindings (player_controls.h).
const InputActionDef kInGame[kInGameActionCount] = {
    {"Movement", {kSourceLeftStick, kSourceMovementKeys}},
    {"Look", {kSourceRightStick, kSourceMouse}},
    {"VaultOverCover", {Button(kPadA), Key(kKeySpace)}},
    {"LateralCover", {Button(kPadA), Key(kKeyAlt)}},
    {"Action", {Button(kPadY), Key(kKeyE)}},
    {"DropItem", {kNone, Key(kKeyG)}},
    {"Aiming", {Button(kPadLeftTrigger), kSourceMouseButton2}},
    {"", {kNone, kNone}},
    {"ToggleWaterPowers", {Button(kPadLeftShoulder), Key(kKeyQ)}},
    {"AssignItem", {kNone, kNone}},
    {"AssignWaterPower", {Button(kPadDpadDown), Key(kKeyX)}},
    {"ActivateItem", {Button(kPadRightTrigger), kSourceMouseButton1}},
    {"ZEPT", {Button(kPadBack), Key(kKeyTab)}},
    {"DpadMovement", {kSourceDpad, kNone}},
    {"RadialAmmo", {kNone, kNone}},
    {"RadialTools", {kNone, kNone}},
    {"RadialToolsTap", {kNone, kNone}},
    // The pad's sneak shares the right stick's press with the camera's return behind the player.
    {"StealthMode", {Button(kPadRightStick), Key(kKeyC)}},
    {"Sprint", {Button(kPadLeftStick), Key(kKeyShift)}},
    {"Crouch", {kNone, Key(kKeyCtrl)}},
    {"Torch", {Button(kPadDpadUp), Key(kKeyT)}},
    {"TriggerDynamicDevice", {Button(kPadGuide), Key(kKey1)}},
    {"Peer", {kNone, kNone}},
    {"Cover", {Button(kPadB), Key(kKeyCtrl)}},
    {"Evasion", {Button(kPadA), Key(kKeyAlt)}},
    {"Grab", {kNone, kNone}},
    {"Inventory", {kNone, Key(kKeyI)}},
    {"ZEPTRemote", {kNone, kNone}},
    {"Pause", {Button(kPadStart), Key(kKeyEsc)}},
    {"Reload", {Button(kPadX), Key(kKeyR)}},
    {"OpenLootPanelOrTakeItem", {Button(kPadY), Key(kKeyE)}},
    {"CloseLootPanel", {Button(kPadB), Key(kKeyBackspace)}},
    {"CancelZEPT", {Button(kPadB), Key(kKeyBackspace)}},
    {"Tase", {Button(kPadRightShoulder), Key(kKeyF)}},
    {"WPSecondary", {Button(kPadRightShoulder), kSourceMouseButton3}},
    // The powers' trigger is the aim's: with the powers raised the pistol keeps the right trigger for its potshot.
    {"WaterPower", {Button(kPadLeftTrigger), kSourceMouseButton2}},
    {"ResetGameCamera", {Button(kPadRightStick), Key(kKeyH)}},
    // A pad walks with the stick part way.
    {"Walk", {kNone, Key(kKeyCaps)}},
    // x +1 or -1 picks the direction: the d-pad's right and left, the arrow keys' right and left.
    {"CycleAmmo", {kSourceDpad, kSourceArrows}},
    {"ControlCamera", {kNone, kNone}},
    {"InGameMenuSelect", {Button(kPadA), Key(kKeyEnter)}},
    {"InGameMenuBack", {Button(kPadB), Key(kKeyEsc)}},
    {"TriggerDynamicDevice2", {Button(kPadGuide), Key(kKey2)}},
};
const InputActionDef kRemoteDevice[] = {
    {"Look", {kSourceRightStick, kSourceMouse}},
    {"TriggerRemoteDevice", {Button(kPadRightTrigger), kSourceMouseButton1}},
};
const InputActionDef kSwim[kSwimActionCount] = {
    {"Dive", {Button(kPadB), Key(kKeyCtrl)}},
    {"Resurface", {Button(kPadA), Key(kKeySpace)}},
    // Under water the surface button is the resurface's.
    {"SwimToSurface", {Button(kPadA), Key(kKeySpace)}},
    {"SwimTurn", {Button(kPadY), Key(kKeyX)}},
    {"SwimSpeedBurst", {Button(kPadLeftStick), Key(kKeyShift)}},
    {"SwimSpeedBurstQuick", {kNone, kNone}},
    {"", {kNone, kNone}},
    {"", {kNone, kNone}},
    {"SwimBrace", {kNone, kNone}},
    {"BarrelRollLeft", {kNone, kNone}},
    {"BarrelRollRight", {kNone, kNone}},
    {"SurfaceSwimBoost", {Button(kPadLeftStick), Key(kKeyShift)}},
    {"Tread", {Button(kPadRightShoulder), Key(kKeyZ)}},
    {"SwimEvasion", {Button(kPadX), Key(kKeyAlt)}},
};
const InputActionDef kHkabi[kHkabiActionCount] = {
    {"Movement", {kSourceLeftStick, kSourceMovementKeys}},
    {"Jump", {Button(kPadA), Key(kKeySpace)}},
    {"ClimbGrab", {Button(kPadY), Key(kKeyE)}},
    {"ClimbRelease", {Button(kPadB), Key(kKeyCtrl)}},
    {"Climb180", {Button(kPadX), Key(kKeyX)}},
    {"TeeterBalance", {kSourceLeftStick, kSourceMovementKeys}},
    {"Swing", {Button(kPadA), Key(kKeySpace)}},
    {"FloatingCoverGrab", {Button(kPadB), Key(kKeyCtrl)}},
    {"FloatingCoverRelease", {Button(kPadB), Key(kKeyCtrl)}},
    {"FloatingCoverDive", {Button(kPadA), Key(kKeySpace)}},
    {"FloatingCoverAscend", {Button(kPadY), Key(kKeyE)}},
    {"FloatingCoverStealth", {Button(kPadRightStick), Key(kKeyC)}},
    {"LadderGrab", {Button(kPadY), Key(kKeyE)}},
    {"LadderRelease", {Button(kPadB), Key(kKeyCtrl)}},
    {"ActivateItem", {Button(kPadRightTrigger), kSourceMouseButton1}},
    {"Aiming", {Button(kPadLeftTrigger), kSourceMouseButton2}},
};

struct SetDef {
    const char* name;
    const InputActionDef* actions;
    int count;
    bool playSet;
};
// The sets whose actions no player code reads yet are created empty.
const SetDef kSets[kPlayerActionSetCount] = {
    {"InGame", kInGame, kInGameActionCount, true},
    {"CutScene", nullptr, 0, false},
    {"InteractiveCutScene", nullptr, 0, false},
    {"Flash", nullptr, 0, false},
    {"QuickSlot", nullptr, 0, false},
    {"RemoteDevice", kRemoteDevice, 2, false},
    {"ZEPTSecurityCam", nullptr, 0, false},
    {"Swim", kSwim, kSwimActionCount, true},
    {"HKABI", kHkabi, kHkabiActionCount, true},
    {"HackGame", nullptr, 0, false},
    {"SuperBlockGame", nullptr, 0, false},
    {"MiniMap", nullptr, 0, false},
};

int32_t s_setNumbers[kPlayerActionSetCount];

}  // namespace

const char* PlayerActionSetName(int32_t position) {
    return position >= 0 && position < kPlayerActionSetCount ? kSets[position].name : "";
}

const InputActionDef* PlayerDefaultActions(int32_t position, int32_t* count) {
    const bool valid = position >= 0 && position < kPlayerActionSetCount;
    if (count) *count = valid ? kSets[position].count : 0;
    return valid ? kSets[position].actions : nullptr;
}

int CreatePlayerActionSets() {
    InputActionMap& m = g_InputActionMap;
    int made = 0, play = 0;
    for (int32_t p = 0; p < kPlayerActionSetCount; ++p) {
        const SetDef& d = kSets[p];
        int set = m.FindActionSet(d.name);
        if (!set) set = m.CreateActionSet(d.name, d.actions, d.count);
        s_setNumbers[p] = set;
        if (!set) continue;
        ++made;
        if (d.playSet) {
            m.EnableActionSet(set, 1);
            if (play < 4) InputActionSets.playActionSets[play++] = set;
        }
    }
    InputActionSets.playSet = s_setNumbers[kSetInGame];
    CurrentActionSet = s_setNumbers[kSetInGame];
    return made == kPlayerActionSetCount ? 1 : 0;
}

int PlayerActionSetNumber(int32_t position) {
    if (position < 0 || position >= kPlayerActionSetCount) return 0;
    const int set = s_setNumbers[position];
    const InputActionSet* s = g_InputActionMap.Set(set);
    return s && std::strcmp(s->name, kSets[position].name) == 0 ? set : 0;
}

int PlayerActionState(int32_t position, int32_t action) {
    const int set = PlayerActionSetNumber(position);
    return set ? GetActionState(set, action) : kActionInvalid;
}

InputValue PlayerActionValue(int32_t position, int32_t action) {
    const int set = PlayerActionSetNumber(position);
    return set ? GetActionValue(set, action) : InputValue{0, 0.0f, 0.0f, 0.0f};
}

void SetPlayerActionSet(int32_t position, bool on) {
    const int set = PlayerActionSetNumber(position);
    if (set == 0) return;
    g_InputActionMap.EnableActionSet(set, on ? 1 : 0);
    if (on) FlagActiveActions(set);
}

void UpdateControlScheme() {
    InputActionMap& m = g_InputActionMap;
    bool keyboard = m.mouseDx != 0 || m.mouseDy != 0 || (m.mouseButtons & 0x70u) != 0;
    for (int k = 1; k < kKeyCount && !keyboard; ++k) keyboard = KeyboardState[k] && !PreviousKeyboardState[k];
    const int pad = ActivePadIndex >= 0 && ActivePadIndex < kPadCount ? ActivePadIndex : 0;
    const bool padUsed = m.GetPadIdleTime(pad) == 0.0f && PadStates[pad].attached;
    if (padUsed) m.SetControlScheme(0);
    else if (keyboard) m.SetControlScheme(1);
}

// --- The frame's input into requests ----------------------------------------------------------

namespace {

int InGame(int32_t action) { return PlayerActionState(kSetInGame, action); }
float InGameX(int32_t action) { return PlayerActionValue(kSetInGame, action).x; }
void Raise(int32_t action) { g_PlayerStateMachine.RequestAction(action); }
void CallHud(const char* function) {
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, nullptr, function, "", nullptr, 0);
}

}  // namespace

void Player::HandleInput(float dt) {
    PlayerStateMachine& m = g_PlayerStateMachine;
    if (FrontEndWords.inputSuppressFrames != 0) return;
    // A device camera holds the view: the remote device set's trigger sets the device off and gives play back.
    if (deviceEventValue >= 0 && PlayerActionState(kSetRemoteDevice, 1) == kActionPressed) TriggerRemoteDevice();
    if (InGame(kInResetGameCamera) == kActionPressed) ResetChaseCameraBehindTarget(0);
    const bool powerKeysIdle = InGame(kInToggleWaterPowers) == kActionUp && InGame(kInAssignWaterPower) == kActionUp;
    if (InGame(kInTorch) == kActionPressed && InGame(kInAssignItem) == kActionUp && powerKeysIdle &&
        !g_ZeptDevice.viewActive && !(inputFlags & 0x20u) && actor)
        actor->torchOn ^= 1;
    if (powerKeysIdle &&
        (InGame(kInTriggerDynamicDevice) == kActionPressed || InGame(kInTriggerDynamicDevice2) == kActionPressed))
        TriggerDevices();
    characterInput.ClearFrame();
    if (FrontEndWords.pausedLastFrame) Raise(kActionForceCancelChargedShot);

    bool aimStarted = false;
    const int aim = InGame(kInAiming);
    if (!IsActionDown(InGame(kInToggleWaterPowers))) {
        if (aim == kActionPressed || aim == kActionHeld) {
            aimStarted = aim == kActionPressed;
            Raise(kActionStartAiming);
        } else if (aim == kActionReleased || aim == kActionUp) {
            Raise(kActionStopAiming);
        }
    }
    if (InGame(kInWPSecondary) == kActionPressed) Raise(kActionWaterPowerSecondry);
    if (InGame(kInReload) == kActionPressed) Raise(kActionReload);
    if (InGame(kInCancelZEPT) == kActionPressed) Raise(kActionCancelZEPT);
    characterInput.peer = InGameX(kInPeer);

    const int toggle = InGame(kInToggleWaterPowers);
    if (g_InputActionMap.controlScheme == 0) {
        if (toggle == kActionPressed) Raise(kActionToggleWaterPowers);
    } else if (!(modeFlags & kModeWaterPowers)) {
        if (IsActionDown(toggle)) Raise(kActionToggleWaterPowers);
    } else if (!IsActionDown(toggle) && !IsActionDown(InGame(kInWaterPower))) {
        Raise(kActionToggleWaterPowers);
    }
    if (IsActionDown(InGame(kInSprint))) Raise(kActionSprint);
    if (IsActionDown(InGame(kInTase))) Raise(kActionTase);

    float pressure = InGameX(kInWaterPower);
    const int fire = InGame(kInActivateItem);
    const bool fireHeld = IsActionDown(fire);
    if (!fireHeld && m.words[kWordChargedShotPending]) Raise(kActionFireChargedShot);
    UpdatePistolCharge(dt);
    if (fireHeld && CanFire()) Raise(kActionFire);

    PlayerWaterPowers& powers = *waterPowers;
    // While the powers are raised, AssignWaterPower steps to the next power (1 shot, 2 cross, 3 column, 4 throw).
    if (InGame(kInAssignWaterPower) == kActionPressed && (modeFlags & kModeWaterPowers) && powers.Enabled()) {
        const int32_t p = powers.Power();
        powers.SelectPower(p >= 1 && p < 4 ? p + 1 : 1);
    }
    if (remoteTargetValid == 0 || powers.Energy() <= 0.0f || !(modeFlags & kModeRemoteTarget) ||
        (modeFlags & kModeWeaponRaised))
        pressure = 0.0f;
    WaterPowerModeSettings settings{};
    const int32_t power = powers.Power();
    if (pressure >= powers.TriggerLow() && pressure <= powers.TriggerHigh()) Raise(kActionWaterPowerCharge);
    else if (m.words[kWordBlock] == 0 && power != kWaterPowerNone && powers.Settings(power, settings) &&
             settings.chargeTime > 0.0f && powers.Charge() > 0.0f)
        Raise(kActionWaterPowerFire);
    else Raise(kActionWaterPowerNoCharge);
    if (waterPowerFirstTrigger <= 0.0f && pressure > 0.0f) {
        remoteTurnOverride = 1;
        PlayRemoteTargetLine();
    }
    waterPowerInput = {pressure, aim, aimStarted ? 1 : 0};
    powers.SetPowerInput(pressure, aim, aimStarted ? 1 : 0);

    if (IsActionDown(InGame(kInCycleAmmo))) {
        const float x = InGameX(kInCycleAmmo);
        if ((x >= 1.0f || x <= -1.0f) && CycleAmmoMode(x >= 1.0f ? 1 : 0)) {
            ammoSwitchRequest = 1;
            RequestAmmoSwitch();
        }
    }
    interactionMode = 4;
    UseSelectedTarget();
    m.GetPlayerNextState();

    const CharacterController* character = PlayerCharacter();
    if (character && !controlSuspended) {
        const bool ragdoll = m.GetGroup() == kRagdollContext;
        const InputValue move = ragdoll ? InputValue{} : PlayerActionValue(kSetInGame, kInMovement);
        const InputValue look = ragdoll ? InputValue{} : PlayerActionValue(kSetInGame, kInLook);
        FillCharacterInput(move.x, move.y, look.x, look.y, m.words[kWordBlock] != 0);
        m.words[kWordBlock] = 0;
    }

    if (m.words[kWordPistolRefused]) {
        if (FindItemKind1() >= 0) CallHud("PistolUnavailable");
        m.words[kWordPistolRefused] = 0;
    }
    if (m.words[kWordWaterPowersRefused]) {
        if (powers.Enabled()) CallHud("WPUnavailable");
        m.words[kWordWaterPowersRefused] = 0;
    }
    if (m.words[kWordZeptRefused]) {
        CallHud("ZeptUnavailable");
        m.words[kWordZeptRefused] = 0;
    }
}

bool Player::CanFire() const {
    if (ventEndTime != -1 || fireBlock != 0 || fireEnable == 0) return false;
    const int32_t kind = actor ? actor->m_iAmmoKind : -1;
    return !((kind == 7 || kind == 8) && ammoForcedAvailable);
}

int32_t Player::SelectAmmoKind(int32_t kind) {
    // Only kinds with a definition slot can be asked for.
    if (kind < 0 || kind >= Inventory::kAmmoKinds || !actor) return 0;
    if (actor->m_iWeaponKind != 7 || !IsAmmoModeSelectable(kind) || kind == actor->m_iAmmoKind) return 0;
    actor->m_iAmmoKind = kind;
    ammoSwitchRequest = 1;
    RequestAmmoSwitch();
    return 1;
}

void Player::RequestAmmoSwitch() {
    if (actor && actor->contentIndex >= 0) coverAimTime = 0.0f;
    else g_PlayerStateMachine.RequestAction(kActionHolster);
}
