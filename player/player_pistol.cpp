// The pistol: the sonic charge with its sounds, vibration and muzzle effects, the overload's 5-second vent, and the
// shot: its aim line, range and line-of-fire rays, the ammunition it spends, the bullet and the feedback.
#include <cmath>
#include <cstring>

#include "anim/model_anim_states.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "platform/physics/phys_types.h"
#include "app/core/world_axes.h"
#include "player/player_character.h"
#include "player/player_particles.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "player/player_targeting.h"
#include "world/game_map.h"
#include "world/map.h"

namespace fx = player_particles;

namespace {

constexpr float kChargeCap = 1.5f;
constexpr float kRatioFactor = 0.6666667f;
constexpr int32_t kVentTicks = 500;
constexpr float kUnderwaterDepth = -0.05f;
constexpr float kDefaultRange = 10000.0f;
constexpr float kLoopThreshold = 0.9f;
constexpr const char* kChargeEffects[3] = {"Sonic_Charge_Front", "Sonic_Charge_Pinch", "Sonic_Charge_Flare"};
constexpr const char* kVentEffects[4] = {"Overload_Smoke", "Overload_Smoke", "Overload_Flash1", "Overload_Flash2"};

Vec3 Unit(const Vec3& v, const Vec3& otherwise) {
    const float l = Vec3Length(v);
    return l > 0.0f && std::isfinite(l) ? Vec3Scale(v, 1.0f / l) : otherwise;
}
// v turned about the unit axis by degrees (Rodrigues).
Vec3 Rotate(const Vec3& v, const Vec3& axis, float degrees) {
    const float a = degrees * 0.017453292f, c = std::cos(a), s = std::sin(a);
    const Vec3 k = Unit(axis, MakeVec3(0.0f, 0.0f, -1.0f));
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(k, v), s)), Vec3Scale(k, Vec3Dot(k, v) * (1.0f - c)));
}

float ActorDepth(const CActor* a) {
    return a && g_PlayerServices.actorWaterDepth ? g_PlayerServices.actorWaterDepth(a) : 0.0f;
}
bool Underwater(const CActor* a) { return ActorDepth(a) < kUnderwaterDepth; }
bool InCover() {
    const CharacterController* c = PlayerCharacter();
    return c && c->IsInCover();
}

void SendTutorialFrame(const char* frame) {
    if (!g_PlayerServices.callMovie) return;
    PlayerCallValue v{1, 0, frame};
    g_PlayerServices.callMovie(kHudMovieName, "Tutorial", "gotoAndStop", "s", &v, 1);
}

// The charge's loop is due once the charge cue has played 90 % of its sound (or ended) and no loop plays; without
// the sound system's count, once the charge voice has ended.
bool LoopDue(const char* loop, int32_t chargeVoice) {
    const int32_t loops = fx::CueInstances(loop);
    if (loops < 0) return !fx::VoicePlaying(chargeVoice);
    return loops == 0 && (!fx::VoicePlaying(chargeVoice) || fx::VoiceProgress(chargeVoice) >= kLoopThreshold);
}

}  // namespace

Vec3 Player::GetMuzzlePoint(const Vec3& position, const Vec3& forward, const Vec3& up, int32_t weaponKind) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    switch (weaponKind) {
        case 3: a = 9.5f, b = 5.25f, c = -0.25f; break;
        case 5: a = 29.0f, b = 0.0f, c = -7.0f; break;
        case 6: a = 29.0f, b = 2.5f, c = -7.0f; break;
        case 7: a = 12.0f, b = 0.0f, c = -5.0f; break;
        default: return position;
    }
    const Vec3 along = Vec3Add(position, Vec3Scale(forward, a));
    return Vec3Add(Vec3Add(along, Vec3Scale(up, b)), Vec3Scale(Vec3Cross(up, forward), c));
}

bool Player::WeaponAtGrip(Vec3& position, Vec3& forward, Vec3& up) const {
    const int32_t i = actor ? actor->FindAttachedObject(kPlayerWeaponGrip) : -1;
    const CharacterController* c = PlayerCharacter();
    Vec3 at;
    Vec4 rotation;
    if (i < 0 || !actor->m_aAttachments[size_t(i)].m_hHeld || !c ||
        !c->GetHeldTarget(kPlayerWeaponGrip, at, rotation, true))
        return false;
    // Where her hand bone and the attachment's placement put the weapon: its place, its first axis forward and up
    // across its second.
    position = PhysicsToGame(at);
    forward = Unit(PhysicsDirectionToGame(PhysRotationAxis(rotation, 0)), MakeVec3(1, 0, 0));
    up = Unit(Vec3Cross(PhysicsDirectionToGame(PhysRotationAxis(rotation, 1)), forward), MakeVec3(0, 0, -1));
    return true;
}

void Player::ItemInHandFrame(Vec3& position, Vec3& forward, Vec3& up) const {
    // The weapon held at her grip gives the frame.
    if (WeaponAtGrip(position, forward, up)) return;
    // Without one the item stands in the right hand, where the character's pose sample has its bone (without one,
    // at the right hand of a figure at rest), pointing along the camera's view (the aim) or the actor's facing.
    up = MakeVec3(0.0f, 0.0f, -1.0f);
    if (!actor) {
        position = forward = MakeVec3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Vec3 facing = Unit(actor->m_vFacing, MakeVec3(1.0f, 0.0f, 0.0f));
    const Vec3 view = MakeVec3(cameraForward.x, cameraForward.y, cameraForward.z);
    forward = Unit(view, facing);
    const CharacterController* c = PlayerCharacter();
    const int32_t hand = c ? c->handBones[1] : -1;
    const Vec4 sample = hand >= 0 ? c->GetPoseBonePosition(hand, true) : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    if (sample.x != 0.0f || sample.y != 0.0f || sample.z != 0.0f) {
        // The samples keep the physics axes (z up) in game units.
        position = MakeVec3(sample.x, sample.y, -sample.z);
        return;
    }
    const Vec3 right = MakeVec3(-facing.y, facing.x, 0.0f);
    position = MakeVec3(actor->m_vPosition.x + facing.x * 30.0f + right.x * 15.0f,
                        actor->m_vPosition.y + facing.y * 30.0f + right.y * 15.0f, actor->m_vPosition.z - 130.0f);
}

bool Player::WeaponInHandFrame(Vec3& position, Vec3& forward, Vec3& up) const {
    const CharacterController* c = PlayerCharacter();
    if (Vec3 p, f, u; !WeaponAtGrip(p, f, u) && (!actor || !c || c->handBones[1] < 0 || c->BoundPartModels().empty())) return false;
    ItemInHandFrame(position, forward, up);
    return true;
}

void Player::UpdatePistolCharge(float dt) {
    const uint32_t now = GameTicks.load();
    PlayerStateMachine& m = g_PlayerStateMachine;
    // 1: the vent runs out, or its gas loop follows the gas start.
    if (ventEndTime != -1) {
        if (int64_t(now) >= int64_t(ventEndTime)) {
            ventEndTime = -1;
            for (int i = 6; i < 10; ++i) fx::Stop(pistolEffects[i]);
            fx::StopVoice(pistolSound);
            fx::Cue("MarraPistol_GasEnd");
        } else if (!fx::CuePlaying("MarraPistol_GasStart", pistolSound) &&
                   !fx::CuePlaying("MarraPistol_GasLoop", pistolSound)) {
            fx::StopVoice(pistolSound);
            pistolSound = int32_t(fx::Cue("MarraPistol_GasLoop"));
            if (pistolSound == 0) pistolSound = -1;
        }
    }
    // 2: the sonic rounds hint hides once another kind is in the pistol.
    TutorialHints& hint = sonicRoundsHint;
    if (actor && actor->m_iAmmoKind != 1) {
        if (hint.hideTime) hint.hideTime = int32_t(now) - 1;
        hint.missCount = 0;
        hint.missThreshold = hint.shownCount ? 8 : 1;
    }
    if (hint.hideTime && int64_t(now) >= int64_t(hint.hideTime)) {
        SendTutorialFrame("Off");
        hint.hideTime = 0;
    }
    // A pending charged shot charges, unless held, up to its cap; held at the cap it overloads.
    if (!m.words[kWordChargedShotPending]) return;
    if (!m.words[kWordChargeHold]) pistolCharge = std::fmin(pistolCharge + dt, kChargeCap);
    // A charge held at its cap overloads.
    if (pistolCharge >= kChargeCap) {
        chargeAtCapTime += dt;
        if (chargeAtCapTime >= kPistolOverloadSeconds) {
            chargeAtCapTime = 0.0f;
            m.RequestAction(kActionChargedShotOverload);
            if (!m.words[kWordChargedShotPending]) return;
        }
    }
    const float r = pistolCharge * kRatioFactor;
    // 6: the charge cue, then its loop, which starts once the charge cue has played 90 % (or ended).
    const bool under = Underwater(actor);
    if (r > 0.1f) {
        const char* loop = under ? "underwater sonic loop" : "Sonic_Loop";
        if (pistolSound == -1) {
            fx::StopCue("Sonic_Loop");
            fx::StopCue("underwater sonic loop");
            pistolSound = int32_t(fx::Cue(under ? "underwater sonic charge" : "Sonic_Charge"));
            if (pistolSound == 0) pistolSound = -2;  // refused: the loop follows at once
        } else if (LoopDue(loop, pistolSound)) {
            pistolSound = int32_t(fx::Cue(loop));
            if (pistolSound == 0) pistolSound = -2;
        }
    } else {
        for (const char* cue : {"Sonic_Charge", "Sonic_Loop", "underwater sonic loop", "underwater sonic charge"})
            fx::StopCue(cue);
    }
    // The pad shakes with the charge.
    Vec3 at, forward, up;
    ItemInHandFrame(at, forward, up);
    const Vec3 muzzle = GetMuzzlePoint(at, forward, up, actor ? actor->m_iWeaponKind : 0);
    const float ratio = std::fmin(r, 1.0f);
    const float v = ratio >= 1.0f ? 0.08f : std::fmin(ratio * 0.25f, 0.25f);
    SetPadVibration(v, v);
    // 9: the three charge effects, tinted by the charge.
    for (int i = 0; i < 3; ++i) {
        ParticleHandle& h = pistolEffects[i];
        if (!fx::Live(h)) {
            h = fx::Start(kChargeEffects[i], muzzle, forward);
            fx::Rewind(h, 0x10000u);
        } else {
            // Their tint by the charge, (s, scale x s, 1) with s = 0.9 r + 0.1 and scales 2, 2 and 0.5, waits
            // for a tint of the particle systems' own.
            fx::Move(h, muzzle);
        }
    }
}

void Player::ResetPistolCharge() {
    fx::StopVoice(pistolSound);
    for (const char* cue : {"Sonic_Charge", "Sonic_Loop", "underwater sonic loop", "underwater sonic charge"})
        fx::StopCue(cue);
    pistolChargeLast = pistolCharge;
    pistolCharge = 0.0f;
    chargeAtCapTime = 0.0f;
    if (pistolChargeLast > 0.0f) StopPadVibration();
    for (int i = 0; i < 6; ++i) fx::Stop(pistolEffects[i]);
}

void Player::VentOverload() {
    ResetPistolCharge();
    ventEndTime = int32_t(GameTicks.load()) + kVentTicks;
    overloaded = 1;
    overloadArmed = 0;
    Vec3 at, forward, up;
    ItemInHandFrame(at, forward, up);
    const Vec3 muzzle = GetMuzzlePoint(at, forward, up, actor ? actor->m_iWeaponKind : 0);
    const Vec3 tilts[2] = {MakeVec3(0.7071f, 0.0f, -0.7071f), MakeVec3(0.7071f, 0.0f, 0.7071f)};
    for (int i = 0; i < 4; ++i) {
        ParticleHandle& h = pistolEffects[6 + i];
        fx::Stop(h);
        h = fx::Start(kVentEffects[i], muzzle, i < 2 ? tilts[i] : forward);
        if (i >= 2) fx::Rewind(h, 0x408u);
    }
    fx::StopVoice(pistolSound);
    fx::Cue("MarraPistol_Overload");
    pistolSound = int32_t(fx::Cue("MarraPistol_GasStart"));
    if (pistolSound == 0) pistolSound = -1;
}

void Player::ChargeFromInput(float seconds) {
    const int state = PlayerActionState(kSetInGame, kInActivateItem);
    PlayerStateMachine& m = g_PlayerStateMachine;
    if (state == kActionReleased || state == kActionUp) {
        pistolCharge = 0.0f;
        m.words[kWordChargedShotPending] = 0;
        fx::StopVoice(pistolSound);
        SetPadVibration(0.0f, 0.0f);
    } else if (PlayerActionValue(kSetInGame, kInActivateItem).x > 0.0f) {
        pistolCharge = std::fmin(pistolCharge + seconds, kChargeCap);
        m.words[kWordChargedShotPending] = 1;
        const float r = pistolCharge * kRatioFactor;
        if (r > 0.1f && pistolSound == -1) {
            pistolSound = int32_t(fx::Cue("Sonic_Charge"));
            if (pistolSound == 0) pistolSound = -1;
        }
        const float v = std::fmin(std::fmin(r, 1.0f) * 0.25f, 0.25f);
        SetPadVibration(v, v);
    }
    if (actor) actor->m_fHealth = 1.0f;
}

void Player::FirePistol() {
    // Only a drawn, ready pistol fires; the infinite-ammunition switch fills the rounds.
    if (!(modeFlags & kModeWeaponReady) || !actor) return;
    CActor& a = *actor;
    const int32_t kind = a.m_iAmmoKind;
    Inventory::Entry* held = inventory.At(a.heldItem);
    if (g_InfiniteAmmo && held) {
        std::memset(held->loaded, 40, sizeof held->loaded);
        std::memset(held->switches, 40, sizeof held->switches);
    }
    // 4: the aim line, from the camera (jittered, or to the locked point) unless the throw path or a remote
    // candidate aims it from the item.
    Vec3 itemAt, itemForward, itemUp;
    ItemInHandFrame(itemAt, itemForward, itemUp);
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    Vec3 s, t;
    if (!(modeFlags & kModeThrowPath) && (!(modeFlags & kModeRemoteTarget) || waterPowers->CandidateId() == -1) &&
        camera) {
        const Vec3 p = camera->GetPosition();
        if (aimJitterY > 0.0f && PlayerBehaviourState() == 104) aimJitterY = 0.0f;
        const Vec3 side = Rotate(camera->GetSide(), camera->GetUp(), aimJitterX);
        const Vec3 up = Rotate(camera->GetUp(), side, aimJitterY);
        t = lockActive ? MakeVec3(lockPoint.x, lockPoint.y, lockPoint.z) : Vec3Add(p, Vec3Cross(side, up));
        s = p;
    } else {
        // From the item: at the powers' candidate, else at the raised remote target, else along the view.
        s = itemAt;
        Vec4 aimed{};
        const bool atCandidate = waterPowers->CandidateId() != -1 && waterPowers->CandidatePosition(t);
        if (atCandidate) {
            // t is the candidate's position.
        } else if (GetAimTargetPoint(aimed) && remoteRise > 0.0f) {
            t = MakeVec3(aimed.x, aimed.y, aimed.z);
        } else {
            const Vec3 view = camera ? camera->GetForward(0) : MakeVec3(1.0f, 0.0f, 0.0f);
            t = lockActive ? MakeVec3(lockPoint.x, lockPoint.y, lockPoint.z) : Vec3Add(itemAt, view);
        }
    }
    Vec3 r = Unit(Vec3Sub(t, s), MakeVec3(1.0f, 0.0f, 0.0f));
    // 5: the range ray from the aim line's point nearest the muzzle. Her rays pass through her own body: the aim
    // line and the line of fire start inside or beside her arm, which would take every shot.
    const Vec3 muzzle = GetMuzzlePoint(itemAt, itemForward, itemUp, a.m_iWeaponKind);
    const Vec3 s0 = Vec3Add(s, Vec3Scale(r, Vec3Dot(Vec3Sub(muzzle, s), r)));
    const bool device = kind == 7 || kind == 8;
    GameRayHit hit{};
    const float range = a.m_iWeaponKind != 0 ? AmmoModeRange(kind) : kDefaultRange;
    const int ranged = PlayerAimRayCast(s0, r, range, &hit);
    if (!ranged && !device) return;
    if (!ranged) hit.point = Vec3Add(s0, Vec3Scale(r, range));
    // 6: the line of fire from the muzzle; in cover a wall within 120 of the muzzle does not take the shot.
    const Vec3 toHit = Vec3Sub(hit.point, muzzle);
    const float l = Vec3Length(toHit);
    if (l > 0.0f && std::isfinite(l)) {
        const Vec3 r1 = Vec3Scale(toHit, 1.0f / l);
        GameRayHit second{};
        const int got = PlayerAimRayCast(muzzle, r1, l + 10.0f, &second);
        if (!got) second.point = hit.point, second.fraction = 1.0f, second.distance = l + 10.0f;
        if (!(InCover() && got && second.distance <= 120.0f)) {
            s = muzzle;
            r = r1;
            hit = got ? second : hit;
        }
        // 7: a wall between the item and the muzzle takes the shot.
        const float e = Vec3Length(Vec3Sub(s, itemAt));
        if (a.m_eType == ActorType_Player && !InCover() && e > 0.0f) {
            const Vec3 back = Vec3Scale(Vec3Sub(s, itemAt), 1.0f / e);
            GameRayHit wall{};
            if (PlayerAimRayCast(itemAt, back, e, &wall) && wall.fraction * e < hit.fraction * l) {
                hit = wall;
                r = back;
                s = itemAt;
            }
        }
    }
    // 8: the ammunition (the fire gate and the rounds).
    spreadKick = SpendPistolRound();
    if (!spreadKick) return;
    // 9: a shot whose own hit is no target takes the target the marker's running animation last began on, while
    // that is one (its body still the person's: a stale body is never struck). The shot spends the marker's flag.
    if (markerAnimation) {
        const AimTargetRecord marked = AimTargetOfHit(markerAnimationHit);
        const bool bodyHeld = marked.kind != kGameRayHitCharacter || !markerAnimationHit.object || marked.zone >= 0;
        if (bodyHeld && MarkerPulse() > 0.0f && GetAimTargetState(AimTargetOfHit(hit)) != 0 && GetAimTargetState(marked) == 0) {
            hit = markerAnimationHit;
            r = Unit(Vec3Sub(hit.point, s), r);
            ConsolePrint("Player: her shot takes the marker's target (kind %d, id %d)\n", int(hit.kind),
                         int(hit.objectWords[0]));
        }
        markerAnimation = 0;
    }
    // The bullet, its cartridge, the muzzle flash and the shot's count. The statistics count the shot first: her
    // bullet strikes within FireBullet, and its hit must find its shot counted.
    if (g_PlayerServices.shotFired) g_PlayerServices.shotFired(kind);
    if (!a.FireBullet(muzzle, s, r, hit)) return;
    a.EjectCartridge(muzzle);
    StartMuzzleFlash();
    firedThisFrame = 1;
    ++shotsFired;
    KickCameraBuffeting();
    if (device) ammoForcedAvailable = 1;
    const ItemDef* d = AmmoModeDef(kind);
    float refire = 0.0f;
    if (d) std::memcpy(&refire, &d->words[kItemDefSpecificWord + 3], sizeof refire);
    spreadHoldTimer = d ? 1.4f * refire : 1.4f;
    // 15-16: the pad, and the item in her hand plays its animation 1 (the pistol's shot clip) from its start.
    StartPadVibrationTimed(0.15f, 0.17f, 0.17f);
    if (const Inventory::Entry* held = inventory.At(actor ? actor->heldItem : -1)) {
        ZWMap* map = GetLiveMap();
        const ZWContent* c = map ? map->GetContent(held->content) : nullptr;
        if (c && c->modelInstance && PlayModelAnimation(int32_t(c->modelInstance), 1, 0.0f)) ++shotClipsPlayed;
    }
    // Her body's recoil, the behaviour's shot request.
    RequestRecoil();
    // The shot's cue: under water, a device, a sonic round or the gunshot.
    const Vec3 soundAt = muzzle;
    const bool under = Underwater(&a);
    if (under) {
        if (kind == 1) fx::Cue("underwater sonic round");
        else fx::Cue("Underwater Gunshot", &soundAt);
    } else if (device) {
        fx::Cue("MarraPistol_StickyDevice", &soundAt);
    } else if (kind == 1) {
        fx::Cue("MarraPistol_Subsonic");
    } else {
        fx::Cue("MarraPistol_Gunshot", &soundAt);
    }
    // The ammunition kinds the game has seen used.
    if (kind == 1) FeatureUsageMask |= 0x1u;
    else if (kind == 2) FeatureUsageMask |= 0x2u;
    else if (kind == 3) FeatureUsageMask |= 0x4u;
}
