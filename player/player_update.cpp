// The per-frame player update in its fixed order, the character input the player fills each frame, and the
// ammunition modes the input cycles through.
#include <cmath>
#include <cstdlib>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/maths.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "game/actor_table.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

uint32_t NowTicks() { return GameTicks.load(); }

void SendTutorialFrame(const char* frame) {
    if (!g_PlayerServices.callMovie) return;
    PlayerCallValue v{1, 0, frame};
    g_PlayerServices.callMovie(kHudMovieName, "Tutorial", "gotoAndStop", "s", &v, 1);
}

// The default camera's normalised view direction (target - eye); (1, 0, 0) without a camera or a view.
Vec3 DefaultCameraDirection() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    Vec3 d = camera ? camera->GetForward(0) : MakeVec3(0.0f, 0.0f, 0.0f);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(l > 0.0f)) return MakeVec3(1.0f, 0.0f, 0.0f);
    return MakeVec3(d.x / l, d.y / l, d.z / l);
}

}  // namespace

void Player::Update(float ticks) {
    const float dt = ticks * 0.033333335f;
    const uint32_t now = NowTicks();
    TutorialHints& hint = sonicRoundsHint;
    // 1: the SonicRounds hint shown long enough counts once.
    if (hint.shownStamp != 0 && uint32_t(hint.shownStamp) < now && !CutsceneFlag && RoomMode != 40 &&
        RoomMode != 41) {
        ++hint.shownCount;
        hint.shownStamp = 0;
        hint.tutorialStage = 1;
    }
    // 2: the detonate hint (its held-device searches come with the held items).
    if (hint.detonateHintEnabled && !hint.detonateHintDone && IsCurrentAmmoFedByHeldItem() && !ammoForcedAvailable &&
        hint.detonateHintTimer != 0) {
        const bool remains = false;
        const int32_t t = hint.detonateHintTimer;
        if (t < 0) {
            if (uint32_t(-t) < now || !remains) {
                SendTutorialFrame("Off");
                hint.detonateHintTimer = 0;
            }
        } else if (!remains) {
            SendTutorialFrame("Off");
            hint.detonateHintTimer = 0;
        } else if (uint32_t(t) < now) {
            hint.detonateHintTimer = -1000 - int32_t(now);
            SendTutorialFrame("Detonate");
        }
    }
    // 3: a frozen frame (paused, menus) keeps only the hints.
    if (FrontEndWords.playerFreeze) return;
    // 4: the countdown.
    if (timedValue != 0) {
        timedValueLeft = timedValueLeft > dt ? timedValueLeft - dt : 0.0f;
        if (timedValueLeft == 0.0f && timedValue == 3 && actor) actor->health -= 1.0f;
    }
    // 5-7: carried light, water motion, the pending door.
    UpdateWaterMotion(dt);
    if (pendingDoor) pendingDoor = nullptr;
    // 8: nothing more without the actor.
    if (!actor) return;
    UpdateTorch();
    // 10: nothing that queries the world runs on a region that is not resident.
    if (!WorldReadyFlag) return;
    UpdateDepthFactor();
    // 12: the interaction targets into the back buffer.
    const int32_t back = targetListCurrent ^ 1;
    for (TargetEntry& e : targetLists[back & 1]) e = TargetEntry{};
    targetCounts[back & 1] = 0;
    if (targetSelected >= targetCounts[back & 1]) targetSelected = targetCounts[back & 1] - 1;
    if (targetSelected < 0) targetSelected = 0;
    // 13: the loot panel follows the selected target.
    if (lootPanelOpen && targetLists[targetListCurrent & 1][targetSelected].id != lootPanelContent) {
        lootPanelOpen = 0;
        if (g_PlayerServices.callMovie)
            g_PlayerServices.callMovie(kHudMovieName, nullptr, "CloseLootPanel", "v", nullptr, 0);
    }
    // 14-15.
    firedThisFrame = 0;
    remoteTurnOverride = 0;
    const Vec3 d = DefaultCameraDirection();
    cameraForward = Vec4{d.x, d.y, d.z, 0.0f};
    UpdateCoverAimTime(dt);
    // 17: the cover-idle countdown.
    const CharacterController* character = PlayerCharacter();
    const InputValue move = PlayerActionValue(kSetInGame, kInMovement);
    if (character && character->IsInCover() && move.x == 0.0f && move.y == 0.0f &&
        PlayerActionState(kSetInGame, kInCover) != kActionPressed) {
        countdown = countdown > dt ? countdown - dt : 0.0f;
    } else {
        countdown = 30.0f;
        if (countdownArmed) {
            SendTutorialFrame("Off");
            countdownArmed = 0;
        }
    }
    UpdateWaterTimers(dt);
    UpdateSwimCoverFlag();
    // 20: input.
    HandleInput(dt);
    UpdatePlacedDevices(dt);
    if (modeFlags & kModeThrowAim) UpdateThrowableAim();
    UpdatePowerAim(dt);
    if (modeFlags & kModeThrowPath) UpdatePowerShotAim();
    UpdateDamageOverTime(dt);
    UpdateHealthRegen(dt);
    UpdateWeaponReady(dt);
    UpdateMarkerFades(dt);
    UpdateAimTarget();
    SendLookEvent();
    UpdateStateVibration();
    UpdateHeldItemEvents(dt);
    UpdatePickupSounds(dt);
    UpdateBreathingMask();
    // 37: a dead player stops here every frame.
    if (actor->IsDead()) {
        StopPadVibration();
        OnDeath();
        return;
    }
    UpdateBubbles(dt);
    UpdateNearestAlly();
    UpdateAirGauge(dt);
    RestoreCharacterState();
    UpdateContacts();
    // 44: the use timeout lowers a raised weapon half a second after the last use input.
    const int use = PlayerActionState(kSetInGame, kInActivateItem);
    const int aim = PlayerActionState(kSetInGame, kInAiming);
    if (IsActionDown(use) || IsActionDown(aim)) {
        lastUseInputTime = int32_t(now);
    } else if ((modeFlags & kModeWeaponRaised) && lastUseInputTime != 0 &&
               uint32_t(lastUseInputTime) + 500u < now) {
        modeFlags &= ~uint32_t(kModeWeaponRaised);
    }
}

// --- Character input ---------------------------------------------------------------------------

void Player::FillCharacterInput(float moveX, float moveY, float lookX, float lookY, bool extra) {
    if (!actor || !PlayerCharacter()) return;
    PlayerCharacterInput& in = characterInput;
    in.moveX = moveX;
    in.moveY = moveY;
    in.lookX = lookX;
    in.lookY = lookY;
    in.swimTurnRate = 0.0f;
    in.crouch = aiming && !(modeFlags & kModeRemoteTarget) && ((modeFlags & kModeWeaponRaised) || swimCoverPistol);
    if (modeFlags & kModeWeaponRaised) in.stance = (modeFlags & kModePotshot) ? 1 : 2;
    in.air = actor->air > 0.25f ? actor->air : 0.0f;
    in.extra = extra ? 1 : 0;
    in.powerAim = (modeFlags & kModeWaterPowers) ? 1 : 0;

    const auto main = [](int32_t a) { return PlayerActionState(kSetInGame, a); };
    const auto swim = [](int32_t a) { return PlayerActionState(kSetSwim, a); };
    if (main(kInEvasion) == kActionPressed && !(inputFlags & 0x10u)) in.evade = 1;
    if (swim(kSwimEvasion) == kActionPressed) in.swimEvade = 1;
    if (swim(kSwimTread) == kActionPressed) in.tread = 1;
    if (main(kInStealthMode) == kActionPressed) in.stealth = 1;
    in.coverWithWeapon = main(kInCover) == kActionPressed && FindItemKind1() >= 0;
    in.vault = main(kInVaultOverCover) == kActionPressed;
    in.lateralCover = main(kInLateralCover) == kActionPressed;
    if (IsActionDown(main(kInWalk))) in.walk = 1;
    in.stealthToggle = main(kInStealthMode) == kActionPressed && !(inputFlags & 0x8u);
    const int sprint = main(kInSprint);
    if (sprint == kActionPressed) in.sprintStart = 1;
    if (IsActionDown(sprint)) in.sprint = 1;
    if (main(kInCover) == kActionPressed) in.cover = 1;
    const int action = main(kInAction);
    if (action == kActionPressed) in.action = 1;
    if (action == kActionHeld) in.actionHeld = 1;
    in.dive = IsActionDown(swim(kSwimDive));
    in.resurface = IsActionDown(swim(kSwimResurface));
    if (swim(kSwimSurfaceSwimBoost) == kActionPressed) in.surfaceBoost = 1;
    in.mouse = g_InputActionMap.controlScheme == 1;
    in.inputBlocked = (inputFlags & kInputCharacterBlocked) ? 1 : 0;
    in.frame = GameTicks.load();
}

// --- Ammunition modes --------------------------------------------------------------------------

namespace {
// No weapon item carries per-kind switches yet: the pistol's are all clear.
const uint8_t kNoSwitches[Inventory::kAmmoKinds] = {};
// A kind without a definition, or whose definition has no clip, fires without ammunition.
bool UsesNoAmmunition(const ItemDef* d) { return !d || d->words[kItemDefClipSizeWord] == 0; }
}  // namespace

bool Player::IsCurrentAmmoFedByHeldItem() const {
    // The held stuck devices (flags 0x400, 0x2000) come with the held items.
    return actor && ammoForcedAvailable;
}

bool Player::IsAmmoModeSelectable(const uint8_t* switches, int32_t kind) const {
    if (!switches || kind < 0 || kind >= Inventory::kAmmoKinds) return false;
    if (UsesNoAmmunition(AmmoModeDef(kind)) || switches[kind]) return true;
    if (IsCurrentAmmoFedByHeldItem()) return inventory.stock[kind] > 0;
    return inventory.stock[kind] > 0;
}

bool Player::IsAmmoModeSelectable(int32_t kind) const {
    const bool pistol = actor && actor->weaponKind == 7 && FindItemKind1() >= 0;
    return IsAmmoModeSelectable(pistol ? kNoSwitches : nullptr, kind);
}

int32_t Player::GetNextAmmoMode(int32_t backwards) const {
    if (!actor || actor->weaponKind != 7 || FindItemKind1() < 0) return 9;
    const int32_t c = actor->ammoKind;
    int32_t k = c;
    for (int i = 0; i < 9; ++i) {
        k += backwards ? -1 : 1;
        if (k < 1) k = 8;
        if (k > 8) k = 1;
        if (k == c) return 9;
        if (k == 4 || k == 6) continue;
        if (UsesNoAmmunition(AmmoModeDef(k)) || kNoSwitches[k] || inventory.stock[k] > 0) return k;
    }
    return 9;
}

bool Player::CycleAmmoMode(int32_t backwards) {
    const int32_t k = GetNextAmmoMode(backwards);
    if (k == 9 || !IsAmmoModeSelectable(k) || k == actor->ammoKind) return false;
    actor->ammoKind = k;
    return true;
}

// --- The ammunition's console commands -----------------------------------------------------------

int32_t g_InfiniteAmmo = 0;
float g_BulletTrailSpacing = 1.0f;

namespace {

const char* SkipSeparator(const char* args) {
    while (args && (*args == ' ' || *args == '\t')) ++args;
    return args ? args : "";
}

int InfiniteAmmoCommand(const char* args, void*) {
    g_InfiniteAmmo = SkipSeparator(args)[0] == '0' ? 0 : 1;
    ConsolePrint("Infinite Ammo: %s", g_InfiniteAmmo ? "On" : "Off");
    return 1;
}

// A value that does not read as a number keeps the old multiplier and says so.
int BulletTrailSpacingCommand(const char* args, void*) {
    const char* text = SkipSeparator(args);
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v)) {
        ConsolePrint("Bullet trail muliplier refused \"%s\"; it stays %f\n", text, g_BulletTrailSpacing);
        return 1;
    }
    g_BulletTrailSpacing = v;
    ConsolePrint("Bullet trail muliplier set to %f\n", g_BulletTrailSpacing);
    return 1;
}

KSLConsoleCallback g_InfiniteAmmoCommand("qenta.infiniteammo", InfiniteAmmoCommand);
KSLConsoleCallback g_BulletTrailCommand("qenta.bullettrailspacing", BulletTrailSpacingCommand);

}  // namespace
