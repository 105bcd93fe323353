// The per-frame player update in its fixed order, the character input the player fills each frame, and the
// ammunition modes the input cycles through.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "app/core/random.h"
#include "app/core/timeline.h"
#include "world/streaming/door_scanners.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/maths.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "app/core/world_axes.h"
#include "world/water_surface.h"
#include <algorithm>
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "physics/body_records.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

uint32_t NowTicks() { return GameTicks.load(); }

// Where a bone's body of her character stands (game units), else the stand-in point.
Vec3 BoneBodyOr(int32_t bone, const Vec3& standIn) {
    bool has = false;
    const CharacterController* c = PlayerCharacter();
    const Vec4 b = c && bone >= 0 ? c->GetBoneBodyPosition(bone, &has) : Vec4{};
    return has ? PhysicsToGame(MakeVec3(b.x, b.y, b.z)) : standIn;
}
Vec3 AboveFeet(const CActor& a, float height) { return MakeVec3(a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z - height); }
// Her head, and her character's second tracked bone (its head too), 1.7 m above her feet without their bodies.
Vec3 HeadBody(const CActor& a) {
    const CharacterController* c = PlayerCharacter();
    return BoneBodyOr(c ? c->ragdollBones.head : -1, AboveFeet(a, 170.0f));
}
Vec3 SecondTrackedBone(const CActor& a) {
    const CharacterController* c = PlayerCharacter();
    return BoneBodyOr(c ? c->headBone : -1, AboveFeet(a, 170.0f));
}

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

// While profiling is on, the frame's steps mark the thread's timeline one level below the game's phase, from
// "Player:Hints" on; the phase's own marker resumes when the frame ends, wherever it stops.
class StepMarks {
public:
    StepMarks()
        : m_timeline(ThreadTimeline::IsOn() ? ThreadTimeline::Current() : nullptr),
          m_depth(m_timeline ? m_timeline->Push("Player:Hints") : -1) {}
    ~StepMarks() {
        if (m_timeline) m_timeline->Pop(m_depth);
    }
    StepMarks(const StepMarks&) = delete;
    StepMarks& operator=(const StepMarks&) = delete;
    void operator()(const char* step) {
        if (m_timeline) m_timeline->MarkName(step);
    }

private:
    ThreadTimeline* m_timeline;
    int m_depth;
};

}  // namespace

void Player::Update(float ticks) {
    const float dt = ticks * 0.033333335f;
    const uint32_t now = NowTicks();
    StepMarks mark;
    TutorialHints& hint = sonicRoundsHint;
    // 1: the SonicRounds hint shown long enough counts once.
    if (hint.shownStamp != 0 && uint32_t(hint.shownStamp) < now && !CutsceneFlag && RoomMode != 40 &&
        RoomMode != 41) {
        ++hint.shownCount;
        hint.shownStamp = 0;
        hint.tutorialStage = 1;
    }
    // 2: the detonate hint: armed once she stands beyond the first stuck device's blast, shown while a device remains.
    if (hint.detonateHintEnabled && !hint.detonateHintDone && IsCurrentAmmoFedByHeldItem() && !ammoForcedAvailable &&
        hint.detonateHintTimer == 0) {
        Vec3 at{};
        float reach = 0.0f;
        const int32_t device = FindHeldItemWithFlag(kContentFeedsAmmo7);
        if (device >= 0 && DeviceBlastReach(device, at, reach)) {
            const Vec3 p = GetPlayerPosition(*this);
            const float dx = at.x - p.x, dy = at.y - p.y;
            if (dx * dx + dy * dy >= reach * reach) hint.detonateHintTimer = int32_t(now + 10);
        }
    }
    if (hint.detonateHintEnabled && !hint.detonateHintDone && IsCurrentAmmoFedByHeldItem() && !ammoForcedAvailable &&
        hint.detonateHintTimer != 0) {
        const bool remains =
            FindHeldItemWithFlag(kContentFeedsAmmo7) >= 0 || FindHeldItemWithFlag(kContentFeedsAmmo8) >= 0;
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
    // 4: the countdown holds while a door scanner checks the player's access; its colour shows on the powers.
    mark("Player:Countdown");
    if (timedValue != 0) {
        if (!FindFirstActiveContentEntry(nullptr)) timedValueLeft = timedValueLeft > dt ? timedValueLeft - dt : 0.0f;
        waterPowers->SetColourScale(timedValueTotal > 0.0f ? 1.0f - timedValueLeft / timedValueTotal : 1.0f);
        if (timedValueLeft == 0.0f && timedValue == 3 && actor) actor->TakeDamage(1.0f, -1);
    } else {
        waterPowers->SetColourScale(-1.0f);
    }
    // 5: the carried light follows the actor once the actors carry their lights.
    mark("Player:CarriedLight");
    mark("Player:WaterMotion");
    UpdateWaterMotion(dt);
    // 7: the pending door opens once its way is clear.
    mark("Player:PendingDoor");
    if (PlayerDoorUse* door = pendingDoor) {
        door->pending = 0;
        if (g_PlayerServices.isConnectionClear && g_PlayerServices.isConnectionClear(*door)) {
            if (g_PlayerServices.zeptReleaseHeldDoor) g_PlayerServices.zeptReleaseHeldDoor();
            if (g_PlayerServices.operateDoor) g_PlayerServices.operateDoor(*door, 0, actor, 1);
        }
        pendingDoor = nullptr;
    }
    // 8: nothing more without the actor.
    if (!actor) return;
    mark("Player:Torch");
    UpdateTorch();
    // 10: nothing that queries the world runs on a region that is not resident.
    if (!WorldReadyFlag) return;
    // 12: the interaction targets into the back buffer (the actors' searches fill it once they exist).
    mark("Player:Targets");
    const int32_t back = targetListCurrent ^ 1;
    for (TargetEntry& e : targetLists[back & 1]) e = TargetEntry{};
    targetCounts[back & 1] = 0;
    if (CanSeekTargets() && g_PlayerServices.findInteractionTargets)
        targetCounts[back & 1] = std::clamp(g_PlayerServices.findInteractionTargets(actor, targetLists[back & 1], 4), 0, 4);
    if (targetSelected >= targetCounts[back & 1]) targetSelected = targetCounts[back & 1] - 1;
    if (targetSelected < 0) targetSelected = 0;
    SendTargetLookEvent();
    // 13: the loot panel follows the selected target.
    mark("Player:LootPanel");
    if (lootPanelOpen && targetLists[targetListCurrent & 1][targetSelected].id != lootPanelContent) {
        lootPanelOpen = 0;
        if (g_PlayerServices.callMovie)
            g_PlayerServices.callMovie(kHudMovieName, nullptr, "CloseLootPanel", "v", nullptr, 0);
    }
    // 14-15.
    mark("Player:CameraForward");
    firedThisFrame = 0;
    remoteTurnOverride = 0;
    const Vec3 d = DefaultCameraDirection();
    cameraForward = Vec4{d.x, d.y, d.z, 0.0f};
    mark("Player:CoverAimTime");
    UpdateCoverAimTime(dt);
    // 17: the cover-idle countdown.
    mark("Player:CoverIdle");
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
    mark("Player:WaterTimers");
    UpdateWaterTimers(dt);
    mark("Player:SwimCover");
    UpdateSwimCoverFlag();
    // 20: input.
    mark("Player:Input");
    HandleInput(dt);
    mark("Player:PlacedDevices");
    UpdatePlacedDevices(dt);
    if (modeFlags & kModeThrowAim) {
        mark("Player:ThrowableAim");
        UpdateThrowableAim();
    }
    mark("Player:PowerAim");
    UpdatePowerAim(dt);
    if (modeFlags & kModeThrowPath) {
        mark("Player:PowerShotAim");
        UpdatePowerShotAim();
    }
    mark("Player:DamageOverTime");
    UpdateDamageOverTime(dt);
    mark("Player:HealthRegen");
    UpdateHealthRegen(dt);
    mark("Player:WeaponReady");
    UpdateWeaponReady(dt);
    mark("Player:MarkerFades");
    UpdateMarkerFades(dt);
    mark("Player:AimTarget");
    UpdateAimTarget();
    if (!FrontEndWords.pausedLastFrame) {
        mark("Player:ReachQueries");
        UpdateReachQueries();
    }
    mark("Player:WaterPowers");
    waterPowers->Update(dt);
    mark("Player:LookEvent");
    SendLookEvent();
    mark("Player:StateVibration");
    UpdateStateVibration();
    mark("Player:HeldItemEvents");
    UpdateHeldItemEvents(dt);
    mark("Player:PickupSounds");
    UpdatePickupSounds(dt);
    mark("Player:BreathingMask");
    UpdateBreathingMask();
    // 37: a dead player stops here every frame.
    if (actor->IsDead()) {
        mark("Player:Death");
        StopPadVibration();
        OnDeath();
        return;
    }
    mark("Player:Bubbles");
    UpdateBubbles(dt);
    mark("Player:NearestAlly");
    UpdateNearestAlly();
    mark("Player:AirGauge");
    UpdateAirGauge(dt);
    mark("Player:RestoreState");
    RestoreCharacterState();
    mark("Player:Contacts");
    UpdateContacts();
    mark("Player:FloatingCoverHints");
    UpdateFloatingCoverHints();
    // 44: the use timeout lowers a raised weapon half a second after the last use input.
    mark("Player:UseTimeout");
    const int use = PlayerActionState(kSetInGame, kInActivateItem);
    const int aim = PlayerActionState(kSetInGame, kInAiming);
    if (IsActionDown(use) || IsActionDown(aim)) {
        lastUseInputTime = int32_t(now);
    } else if ((modeFlags & kModeWeaponRaised) && lastUseInputTime != 0 &&
               uint32_t(lastUseInputTime) + 500u < now) {
        modeFlags &= ~uint32_t(kModeWeaponRaised);
    }
}

void Player::UpdateFloatingCoverHints() {
    const int32_t rect = PlayerRectAtPoint(GetPlayerPosition(*this));
    const int32_t v = int32_t(PlayerBehaviourVariable(67));
    // The controller's toggle flag comes with the floating cover; it reads clear until then.
    const bool toggle = false;
    if (v & 0x4) {
        if (coverHintShown) {
            SendTutorialFrame("Off");
            coverHintShown = 0;
        }
        if (diveHintArmed && !toggle && PlayerActionState(kSetHKABI, kHkFloatingCoverDive) == kActionUp &&
            PlayerActionState(kSetHKABI, kHkFloatingCoverAscend) == kActionUp) {
            SendTutorialFrame("Dive_Surface");
            diveHintShown = 1;
        } else if (diveHintArmed && diveHintShown) {
            SendTutorialFrame("Off");
            diveHintShown = diveHintArmed = 0;
        }
    } else {
        if (diveHintShown) {
            SendTutorialFrame("Off");
            diveHintShown = 0;
        }
        diveHintArmed = 1;
    }
    if (v & 0x1) {
        if (coverHintArmed) {
            coverHintRect = rect;
            if (!toggle) {
                SendTutorialFrame("Floating_Cover");
                coverHintShown = 1;
            }
        }
    } else {
        if (coverHintShown && rect != coverHintRect) {
            SendTutorialFrame("Off");
            coverHintShown = 0;
        }
        coverHintArmed = rect != coverHintRect ? 1 : 0;
    }
}

// --- Character input ---------------------------------------------------------------------------

namespace {

int Main(int32_t a) { return PlayerActionState(kSetInGame, a); }
int Swim(int32_t a) { return PlayerActionState(kSetSwim, a); }
bool HoldsAmmoPickup(const CActor& a) {
    // An ammunition pick-up in hand (the inventory's item test comes with the pick-ups): none yet.
    (void)a;
    return false;
}
bool HoldsContentItem(const CActor& a) { return a.contentIndex >= 0; }
// The first tracked bone (the pelvis), a metre above the feet without its body.
Vec3 FirstTrackedBone(const CActor& a) {
    const CharacterController* c = PlayerCharacter();
    return BoneBodyOr(c ? c->pelvisBone : -1, AboveFeet(a, 100.0f));
}
float ActorWaterDepth(const CActor& a) {
    return g_PlayerServices.actorWaterDepth ? g_PlayerServices.actorWaterDepth(&a) : 0.0f;
}
// Depth of the point under the water surface, metres; negative above it (a large negative without water).
float WaterDepthAt(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    const float h = map ? QueryWaterSurfaceHeight(*map, p) : kNoWaterSurface;
    if (h == kNoWaterSurface) return -1e6f;
    return (p.z + h) * 0.01f;
}
// The swim turn from the look stick: inverted, pulling up turns; otherwise pushing down does.
// The surface timer's full time: the longest it keeps her rising with the stick released.
constexpr float kSwimSurfaceTime = 1.6f;

float SwimLookRate(float lookY, bool invert) {
    if ((lookY > 0.0f && invert) || (lookY < 0.0f && !invert)) return invert ? lookY : -lookY;
    return 0.0f;
}

}  // namespace

void Player::FillCharacterInput(float moveX, float moveY, float lookX, float lookY, bool extra) {
    CharacterController* character = PlayerCharacter();
    if (!actor || !character) return;
    PlayerCharacterInput& in = characterInput;
    const int32_t state = PlayerBehaviourState();
    const PlayerWaterPowers& powers = *waterPowers;
    // 1-3: sticks, crouch, stance, blends, air, the extra and power-aim flags.
    in.moveX = moveX;
    in.moveY = moveY;
    in.lookX = lookX;
    in.lookY = lookY;
    in.swimTurnRate = 0.0f;
    in.crouch = aiming && !(modeFlags & kModeRemoteTarget) && ((modeFlags & kModeWeaponRaised) || swimCoverPistol);
    if (modeFlags & kModeWeaponRaised) in.stance = (modeFlags & kModePotshot) ? 1 : 2;
    in.weaponBlend[0] = weaponBlend[0];
    in.weaponBlend[1] = weaponBlend[3];
    in.aimHeading = remoteHeading;
    in.air = actor->m_fBreath > 0.25f ? actor->m_fBreath : 0.0f;
    in.extra = extra ? 1 : 0;
    in.powerAim = (modeFlags & kModeWaterPowers) ? 1 : 0;
    // 4: the powers' aim holds the sticks.
    const int32_t mode = powers.Power();
    if ((modeFlags & kModeThrowPath) && mode == 5) in.moveX = in.moveY = 0.0f;
    if ((modeFlags & (kModeRemoteTarget | kModeThrowPath)) && (mode == 2 || mode == 3)) {
        in.lookX = 0.0f;
        if (waterPowerFirstTrigger > 0.0f) {
            if (remoteDistance >= kRemoteDistanceMax && in.moveY < 0.0f) in.moveY = 0.0f;
            if (remoteDistance <= kRemoteDistanceMin && in.moveY > 0.0f) in.moveY = 0.0f;
        }
    }
    // 5: the one-frame requests.
    if (Main(kInEvasion) == kActionPressed && !(inputFlags & 0x10u)) in.evade = 1;
    if (Swim(kSwimEvasion) == kActionPressed) in.swimEvade = 1;
    if (Swim(kSwimTread) == kActionPressed) in.tread = 1;
    if (Main(kInStealthMode) == kActionPressed) in.stealth = 1;
    if (IsLowCeiling()) in.lowCeiling = 1;
    in.coverWithWeapon = Main(kInCover) == kActionPressed && FindItemKind1() >= 0;
    in.vault = Main(kInVaultOverCover) == kActionPressed;
    in.lateralCover = Main(kInLateralCover) == kActionPressed;
    if (IsActionDown(Main(kInWalk))) in.walk = 1;
    in.stealthToggle = Main(kInStealthMode) == kActionPressed && !(inputFlags & 0x8u);
    const int sprint = Main(kInSprint);
    if (sprint == kActionPressed) in.sprintStart = 1;
    if (IsActionDown(sprint)) in.sprint = 1;
    if (state == 104 && Swim(PlayerWords().swimCover ? kSwimResurface : kSwimDive) == kActionPressed)
        in.powerAction = 1;
    if (Main(kInCover) == kActionPressed) in.cover = 1;
    const int action = Main(kInAction);
    if (action == kActionPressed) in.action = 1;
    if (action == kActionHeld) in.actionHeld = 1;
    // 6.
    CopyActionStates();
    // 7: the swim gestures and the depth of the first tracked bone.
    const bool invert = GameOptions.invertLookSwimming != 0;
    in.dive = IsActionDown(Swim(kSwimDive));
    in.resurface = IsActionDown(Swim(kSwimResurface));
    const float depth = WaterDepthAt(FirstTrackedBone(*actor));
    in.deep = depth > 1.0f;
    const int32_t water = PlayerWords().mode;
    // 8: at the surface.
    if (water == 1 && (surfaceLookTime > 0.0f || in.resurface)) {
        in.swimSpeed = HoldsContentItem(*actor) && HoldsAmmoPickup(*actor) ? 1.0f : 2.0f;
        in.surface = in.swimUp = 1;
    }
    bool turning = false;
    if (water == 2) {
        // 9: under water, the surface timer and the turn from the look stick or the camera. The surface button
        // held, or her breath run low (the air value given as 0) with no mask on, keeps the timer full: she heads
        // for the air. A worn mask's air is its own: its spare tanks refill it under water.
        const bool outOfAir = in.air <= 0.0f && !(modeFlags & kModeMask);
        if (in.resurface || IsActionDown(Swim(kSwimToSurface)) || outOfAir) swimSurfaceTimer = kSwimSurfaceTime;
        if (swimSurfaceTimer > 0.0f && !in.dive) in.surface = in.swimUp = 1;
        if (depth <= 2.0f && swimSurfaceTimer > kSwimSurfaceTime) swimSurfaceTimer = kSwimSurfaceTime;
        if (swimSurfaceTimer > 0.0f && swimSurfaceTimer <= kSwimSurfaceTime && in.moveY == 0.0f) in.moveY = 0.8f;
        else swimSurfaceTimer = 0.0f;
        if (in.moveY != 0.0f && in.deep) {
            in.swimTurnRate = SwimLookRate(in.lookY, invert);
            if (state == 9 || state == 10) {
                const float angle = GetCameraAngle();
                if (angle < 0.0f) in.swimTurnRate = std::fabs(angle) / 90.0f;
            }
        }
        // 10: the turn about and the speed burst.
        if (in.moveY < -0.7f && Swim(kSwimTurn) == kActionPressed) {
            in.turnAround = 1;
            turning = true;
            ResetIdle();
        }
        if (!turning && !(PlayerWords().flags & (0x2u | 0x100u))) {
            const bool burst = IsActionDown(Swim(kSwimSpeedBurst));
            if (!aiming && burst && (airGauge >= 0.5f || (state == 201 && airGauge > 0.0f))) {
                in.burst = 0.25f;
                in.burstFlag = 1;
                if (in.moveX == 0.0f && in.moveY == 0.0f) in.moveY = 1.0f;
            } else if (in.burst > 0.0f) {
                in.burst = 0.0f;
            }
        }
    }
    // 11.
    if (water == 1 && Swim(kSwimSurfaceSwimBoost) == kActionPressed) in.surfaceBoost = 1;
    // 12: climbing out, or the depth steering.
    if (in.resurface && state != 201) {
        in.surfaceClimb = IsHeadLineBlocked() ? 1 : 0;
        if (idleTimerA > 0.0f) ResetIdle();
    } else if (ActorWaterDepth(*actor) < -130.0f) {
        if (state == 10) {
            const float angle = GetCameraAngle();
            in.swimDepth = angle < 0.0f ? std::fabs(angle) / 90.0f : 0.0f;
        } else {
            in.swimDepth = SwimLookRate(in.lookY, invert) * (g_InputActionMap.controlScheme == 1 ? 5.0f : 1.0f);
        }
    } else {
        in.diveFlag = diveLookTime > 0.0f ? 1 : 0;
        in.swimDepth = 0.0f;
        in.dive = 0;
    }
    // 13.
    if (state == 104) {
        in.surface = in.swimUp = 0;
        swimSurfaceTimer = 0.0f;
    }
    // 14: the scheme, the swim requests, the block and the recent hit.
    in.mouse = g_InputActionMap.controlScheme == 1;
    swimRequestFlags[0] = in.surface;
    swimRequestFlags[1] = in.swimUp;
    swimRequestFlags[2] = in.turnAround;
    in.inputBlocked = (inputFlags & kInputCharacterBlocked) ? 1 : 0;
    const uint32_t now = GameTicks.load();
    in.recentHit = actor->lastHitTime != 0 && now - actor->lastHitTime < 1500u;
    // 15: the behaviour variables that choose the hold and weapon animations.
    SetPlayerBehaviourVariable(32, HoldsContentItem(*actor) && !HoldsAmmoPickup(*actor) ? 1.0f : 0.0f);
    if (mode == 3) SetPlayerBehaviourVariable(30, 1.0f);
    else if (mode == 2) SetPlayerBehaviourVariable(30, 0.0f);
    else if (mode == 1) SetPlayerBehaviourVariable(30, 2.0f);
    g_PlayerSwimSwitch = water == 2 ? 1 : 0;
    SetPlayerBehaviourVariable(39, float(g_PlayerSwimSwitch));
    SetPlayerBehaviourVariable(196, timedValue == 3 ? 1.0f : 0.0f);
    // 16: the water manipulation states hold the figure.
    if (character->IsInStates104Or116() || state == 104) in.moveX = in.moveY = 0.0f;
    in.frame = now;
}

namespace {

// An action's state into its button byte: 1 pressed, 2 held, 3 released; up leaves the byte as it is.
void CopyActionState(int state, uint8_t& byte) {
    switch (state) {
        case kActionPressed: byte = 1; break;
        case kActionHeld: byte = 2; break;
        case kActionReleased: byte = 3; break;
        default: break;
    }
}

}  // namespace

void Player::CopyActionStates() {
    if (inputFlags & 0x6u) return;
    const int set = PlayerActionSetNumber(kSetInGame);
    if (!set || !g_InputActionMap.IsActionSetEnabled(set)) return;
    // The sixteen bytes stand in the traversal set's order (its slots 14 and 15 are the same ActivateItem and
    // Aiming): its grabs, releases, jump and balance reach the graph's button bits through the same copy, run
    // second, so a traversal action in use wins its slot. Slots 12 and 13 are the ladder's grab and release
    // alone: the in-game actions of those numbers (the device's key, the D-pad) must not take or leave a ladder.
    // A press of the use button that opened a door in front of her is not a grab as well.
    const int traversal = PlayerActionSetNumber(kSetHKABI);
    const bool traversalOn = traversal && g_InputActionMap.IsActionSetEnabled(traversal);
    for (int32_t slot = 0; slot < 16; ++slot) {
        if (traversalOn && (slot == kHkLadderGrab || slot == kHkLadderRelease)) continue;
        const int32_t action = slot == 14 ? kInActivateItem : slot == 15 ? kInAiming : slot;
        CopyActionState(Main(action), characterInput.buttons[slot]);
    }
    if (!traversalOn) return;
    for (int32_t slot = 1; slot < 14; ++slot) {
        if (useTookPress && (slot == kHkClimbGrab || slot == kHkLadderGrab) &&
            PlayerActionState(kSetHKABI, slot) == kActionPressed)
            continue;
        CopyActionState(PlayerActionState(kSetHKABI, slot), characterInput.buttons[slot]);
    }
}

void Player::ResetIdle() {
    idleTimerA = idleTimerB = 0.0f;
    SetPlayerBehaviourVariable(48, 0.0f);
}

void Player::SetHoldKind(int32_t twoHanded) {
    holdKind = twoHanded;
    int32_t h = actor && HoldsContentItem(*actor) && HoldsAmmoPickup(*actor) ? 0 : 1;
    const int32_t mode = waterPowers->Power();
    if (mode == 1 || mode == 3) h |= twoHanded ? 2 : 0;
    holdKind = h;
    SetPlayerBehaviourVariable(54, float(h));
}

bool Player::IsLowCeiling() const {
    ZWMap* map = GetLiveMap();
    if (!actor || !map) return false;
    // Her hands' bodies, and her feet's moved 20 back along the facing and 20 up (without bodies: the hands at the
    // shoulders, the feet beside her place).
    const Vec3 p = actor->m_vPosition, f = actor->m_vFacing;
    const CharacterController* c = PlayerCharacter();
    using Limb = CharacterController::RagdollBoneSet;
    const auto limb = [c](int kind, int k) { return c ? c->ragdollBones.limbs[kind][k] : -1; };
    const Vec3 side = MakeVec3(-f.y, f.x, 0.0f), back = MakeVec3(-f.x * 20.0f, -f.y * 20.0f, -20.0f);
    const auto beside = [&](float s, float height) {
        return MakeVec3(p.x + side.x * s, p.y + side.y * s, p.z - height);
    };
    const Vec3 probes[4] = {
        BoneBodyOr(limb(Limb::kHand, 0), beside(25.0f, 120.0f)),
        BoneBodyOr(limb(Limb::kHand, 1), beside(-25.0f, 120.0f)),
        Vec3Add(BoneBodyOr(limb(Limb::kFoot, 0), beside(12.0f, 0.0f)), back),
        Vec3Add(BoneBodyOr(limb(Limb::kFoot, 1), beside(-12.0f, 0.0f)), back),
    };
    for (const Vec3& q : probes) {
        int32_t rect = map->FindRectAtPoint(q, map->m_defaultRangeLow, map->m_defaultRangeHigh);
        float height = 0.0f;
        bool stacked = false;
        // The spans stacked above the rectangle, bounded against a looped chain.
        for (int guard = 0; rect >= 0 && guard < 16; ++guard) {
            const ZWRect* r = map->GetRect(rect);
            if (!r) break;
            height += std::fabs(r->base - r->top);
            stacked = true;
            rect = r->above;
        }
        if (stacked && height <= 200.0f) return true;
    }
    return false;
}

bool Player::IsHeadLineBlocked() const {
    if (!actor) return false;
    GameRayHit hit{};
    const Vec3 head = HeadBody(*actor);
    if (!GameRayCast(head, MakeVec3(0.0f, 0.0f, -1.0f), 100.0f, 11u, &hit) || hit.kind != kGameRayHitContent)
        return true;
    // A content object blocks only while it has a physics body.
    ZWMap* map = GetLiveMap();
    const ZWContent* content = map ? map->GetContent(hit.objectWords[0]) : nullptr;
    return content && GetPhysicsBodyByHandle(content->modelInstance) != nullptr;
}

void Player::FeedController(const Vec3& move, const Vec3& position) {
    PlayerControllerFeed& f = controllerFeed;
    const float l = std::sqrt(move.x * move.x + move.y * move.y);
    if (l > 0.0f && std::isfinite(l)) f.direction = MakeVec3(move.x / l, move.y / l, 0.0f);
    else f.direction = MakeVec3(1.0f, 0.0f, 0.0f);
    f.perpendicular = MakeVec3(-f.direction.y, f.direction.x, 0.0f);
    f.raw = move;
    f.frame = FrameCounter;
    f.position = GameToPhysics(position);
    const float cross = cameraForward.x * f.direction.y - cameraForward.y * f.direction.x;
    f.turn = l > 0.0f ? (cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0) : 0;
}

float Player::GetCameraAngle() const {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!camera) return 0.0f;
    const Vec3 q = camera->GetForward(0);
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(l > 0.0f)) return 0.0f;
    const float xy = std::min(std::sqrt(q.x * q.x + q.y * q.y) / l, 1.0f);
    const float degrees = std::acos(xy) * 57.29578f;
    return q.z < 0.0f ? -degrees : degrees;
}

void Player::SendLookEvent() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!actor || !camera || !g_PlayerServices.controllerEvent) return;
    const Vec3 d = Vec3Sub(camera->GetTarget(), camera->GetPosition());
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(l2 > 10.0f)) return;
    const float s = 100.0f / std::sqrt(l2);
    const Vec3 from = SecondTrackedBone(*actor);
    g_PlayerServices.controllerEvent(actor, 4, 31, MakeVec3(from.x + d.x * s, from.y + d.y * s, from.z + d.z * s));
}

void Player::SendTargetLookEvent() {
    const int32_t current = targetListCurrent & 1;
    // The selection is clamped to the back buffer's count: in the front one it may name an entry past its count.
    if (!actor || !g_PlayerServices.controllerEvent || targetSelected < 0 || targetSelected >= targetCounts[current] ||
        targetSelected >= 4)
        return;
    const TargetEntry& e = targetLists[current][targetSelected];
    Vec3 at;
    if ((e.kind == 0 || e.kind == 4) && g_PlayerServices.contentPosition && g_PlayerServices.contentPosition(e.id, at))
        g_PlayerServices.controllerEvent(actor, 4, 30, at);
    // A door: the middle of its edge's door record, at the height of her second tracked bone.
    if (e.kind == 2 && g_PlayerServices.doorMidpoint && g_PlayerServices.doorMidpoint(e.id, at)) {
        at.z = SecondTrackedBone(*actor).z;
        g_PlayerServices.controllerEvent(actor, 4, 30, at);
    }
}

void Player::ResumePlayInput() {
    g_Player.interactionMode = 3;
    if (g_PlayerServices.resumePlayMovies) g_PlayerServices.resumePlayMovies();
    FrontEndState = kStatePlay;
    for (const int32_t position : {kSetInGame, kSetSwim, kSetHKABI})
        if (const int set = PlayerActionSetNumber(position)) FlagActiveActions(set);
}

// --- Ammunition modes --------------------------------------------------------------------------

int32_t g_HeavyShotCount = 0;

namespace {
constexpr int32_t kMaxItemDefinitions = 4096;
// The ammunition part of a weapon definition beyond its kinds, reload time and clip: recoil, refire interval and
// the widest and narrowest spread (floats).
constexpr int kItemDefRecoilWord = kItemDefSpecificWord + 2;
constexpr int kItemDefWidestSpreadWord = kItemDefSpecificWord + 6;
constexpr int kItemDefNarrowestSpreadWord = kItemDefSpecificWord + 8;
float ItemFloat(const ItemDef& d, int word) {
    float f;
    std::memcpy(&f, &d.words[word], sizeof f);
    return f;
}
// A kind without a definition, or whose definition has no clip, fires without ammunition.
bool UsesNoAmmunition(const ItemDef* d) { return !d || d->words[kItemDefClipSizeWord] == 0; }
}  // namespace

bool Player::IsCurrentAmmoFedByHeldItem() const {
    if (!actor) return false;
    if (ammoForcedAvailable) return true;
    if (actor->m_iAmmoKind == 7) return FindHeldItemWithFlag(kContentFeedsAmmo7) >= 0;
    if (actor->m_iAmmoKind == 8) return FindHeldItemWithFlag(kContentFeedsAmmo8) >= 0;
    return false;
}

bool Player::IsAmmoModeSelectable(const uint8_t* switches, int32_t kind) const {
    if (!switches || kind < 0 || kind >= Inventory::kAmmoKinds) return false;
    if (UsesNoAmmunition(AmmoModeDef(kind)) || switches[kind]) return true;
    if (IsCurrentAmmoFedByHeldItem()) return inventory.stock[kind] > 0;
    if (inventory.stock[kind] > 0) return true;
    if (kind == 7) return FindHeldItemWithFlag(kContentFeedsAmmo7) >= 0;
    if (kind == 8) return FindHeldItemWithFlag(kContentFeedsAmmo8) >= 0;
    return false;
}

bool Player::IsAmmoModeSelectable(int32_t kind) const {
    const Inventory::Entry* weapon = actor && actor->m_iWeaponKind == 7 ? inventory.At(FindItemKind1()) : nullptr;
    return IsAmmoModeSelectable(weapon ? weapon->switches : nullptr, kind);
}

void Player::UpdateAmmoModeDefs() {
    const auto def = [](int32_t i) { return g_PlayerServices.itemDefinition ? g_PlayerServices.itemDefinition(i) : nullptr; };
    const auto find = [&](int32_t weapon, int32_t ammo) {
        for (int32_t i = 0; i < kMaxItemDefinitions; ++i) {
            const ItemDef* d = def(i);
            if (!d) break;
            if (reinterpret_cast<const char*>(d->words + kItemDefNameWord)[0] == '<') continue;
            if (d->words[kItemDefClassWord] == 1 && int32_t(d->words[kItemDefWeaponKindWord]) == weapon &&
                int32_t(d->words[kItemDefAmmoKindWord]) == ammo)
                return i;
        }
        return -1;
    };
    for (int32_t k = 0; k < Inventory::kAmmoKinds; ++k) {
        int32_t i = find(7, k);
        if (i < 0 && actor && actor->m_iWeaponKind != 0) i = find(actor->m_iWeaponKind, 0);
        if (i < 0) i = find(3, 0);
        ammoModeDefs[k] = i;
    }
}

int32_t Player::GetNextAmmoMode(int32_t backwards) const {
    const Inventory::Entry* weapon = actor && actor->m_iWeaponKind == 7 ? inventory.At(FindItemKind1()) : nullptr;
    if (!weapon) return 9;
    const int32_t c = actor->m_iAmmoKind;
    int32_t k = c;
    for (int i = 0; i < 9; ++i) {
        k += backwards ? -1 : 1;
        if (k < 1) k = 8;
        if (k > 8) k = 1;
        if (k == c) return 9;
        if (k == 4 || k == 6) continue;
        if (UsesNoAmmunition(AmmoModeDef(k)) || weapon->switches[k] || inventory.stock[k] > 0) return k;
    }
    return 9;
}

bool Player::CycleAmmoMode(int32_t backwards) {
    const int32_t k = GetNextAmmoMode(backwards);
    if (k == 9 || !IsAmmoModeSelectable(k) || k == actor->m_iAmmoKind) return false;
    actor->m_iAmmoKind = k;
    return true;
}

void Player::RequestShotAnimation() {
    const int32_t state = PlayerBehaviourState();
    if (!actor || !PlayerCharacter() || state == 104) return;
    const int32_t k = actor->m_iAmmoKind;
    const int32_t shotClass = k == 1 ? 1 : k == 2 ? 2 : k == 3 ? 3 : (k == 7 || k == 8) ? 4 : 0;
    if (k == 3) ++g_HeavyShotCount;
    if ((state == 59 || state == 83) && PlayerBehaviourVariable(109) > 0.5f && PlayerWords().swimCover)
        return;
    characterInput.shotClass = uint8_t(shotClass);
    characterInput.shotRequest = 1;
}

void Player::PlayShotVibration() {
    if (!actor) return;
    const int32_t k = actor->m_iAmmoKind;
    const int32_t preset = k == 2 ? 1 : k == 3 ? 2 : (k == 7 || k == 8) ? 3 : 0;
    const float* v = g_PlayerTuning.vibration[preset];
    StartPadVibrationTimed(v[1], v[0], v[2]);
}

float Player::RollAimJitter(int32_t kind) {
    const ItemDef* d = AmmoModeDef(kind);
    if (!d) {
        aimJitterX = aimJitterY = 0.0f;
        return 0.0f;
    }
    float lo = ItemFloat(*d, kItemDefNarrowestSpreadWord), hi = ItemFloat(*d, kItemDefWidestSpreadWord);
    const CharacterController* c = PlayerCharacter();
    if (c && c->IsInCover() && ((modeFlags & kModePotshot) || !(modeFlags & kModeWeaponRaised))) {
        lo = std::max(lo, 3.5f);
        hi = lo;
    }
    const float spreadNow = lo + (hi - lo) * spread;
    aimJitterX = RandomFloat() * spreadNow - spreadNow * 0.5f;
    aimJitterY = RandomFloat() * spreadNow - spreadNow * 0.5f;
    return spreadNow;
}

void Player::UpdateAimSpread(float dt) {
    const auto countDown = [dt](float& t) { t = t > dt ? t - dt : 0.0f; };
    countDown(potshotTimer);
    if (modeFlags & kModePotshot) {
        countDown(aimIdleTimer);
        spreadTarget = spread = 1.0f;
    } else {
        const InputValue mv = PlayerActionValue(kSetInGame, kInMovement);
        const InputValue lk = PlayerActionValue(kSetInGame, kInLook);
        const int32_t state = PlayerBehaviourState();
        float m = std::sqrt(mv.x * mv.x + mv.y * mv.y);
        if (state == 66 || state == 67 || state == 72 || state == 73) m = 0.0f;
        const float f = std::max(m, std::sqrt(lk.x * lk.x + lk.y * lk.y));
        if (f > 0.0f) {
            if (!(spreadHoldTimer > 0.0f && spreadTarget > f)) spreadTarget = f;
        } else if (spreadHoldTimer < 0.001f) {
            spreadTarget = 0.0f;
        }
        if (spreadKick) {
            const ItemDef* d = actor ? AmmoModeDef(actor->m_iAmmoKind) : nullptr;
            const float k = std::min(spread + 0.15f * (d ? ItemFloat(*d, kItemDefRecoilWord) : 1.0f), 1.0f);
            spreadTarget = std::max(spreadTarget, k);
            spreadKick = 0;
        }
        if (PlayerActionState(kSetInGame, kInAiming) == kActionPressed) spread = 1.0f;
    }
    // A critically damped spring toward the target: slow to widen until the hold runs out, fast to settle.
    const float target = spreadTarget;
    const float omega = 100.0f * (target > spread ? (spreadHoldTimer < 0.001f ? 0.01f : 0.4f) : 0.1f);
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float c = spread - target;
    const float t = (spreadVelocity + omega * c) * dt;
    spreadVelocity = (spreadVelocity - omega * t) * e;
    spread = target + (c + t) * e;
    if (spread != 0.0f && std::fabs(spread) < 1.1754944e-38f) spread = 0.0f;
    countDown(spreadHoldTimer);
}

void Player::UpdateWeaponReady(float dt) {
    refireTimer = refireTimer > dt ? refireTimer - dt : 0.0f;
    if (reloadTimer > 0.0f) {
        reloadTimer = reloadTimer > dt ? reloadTimer - dt : 0.0f;
        if (reloadTimer == 0.0f) fireBlock = 0;
    }
    fireEnable = refireTimer == 0.0f ? 1 : 0;
    if (recoilKick > 0.0f) recoilKick -= 3.0f * recoilKick * dt;
    recoilKick = recoilKick < 0.0f ? 0.0f : recoilKick > 1.0f ? 1.0f : recoilKick;
    if (aiming && actor) actor->SetLookVector(MakeVec3(cameraForward.x, cameraForward.y, cameraForward.z));
    if (modeFlags & kModeWeaponReady) {
        weaponBlend[0] = recoilKick;
        UpdateAimSpread(dt);
        weaponReadyMarker = 1;
        weaponStateWord = 1;
    } else {
        for (float& b : weaponBlend) b = 0.0f;
        weaponReadyMarker = 0;
        weaponStateWord = 2;
    }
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
