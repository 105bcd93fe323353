#include "player/player_character.h"

#include <algorithm>
#include <cmath>

#include "camera/camera_object.h"
#include "camera/chase_camera.h"
#include "camera/camera_shake.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "physics/physics_lock.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/map.h"

namespace {

constexpr float kHalfPi = 1.5707964f;

ZWCameraObject* CameraInSlot(ZWMap& map, int32_t slot) {
    return slot > 0 ? static_cast<ZWCameraObject*>(map.GetCameraBySlot(slot)) : nullptr;
}


int32_t s_chaseModeWords[2] = {};

ZWCameraObject* CurrentCamera() {
    ZWMap* map = GetLiveMap();
    return map ? GetCurrentGameCamera(*map) : nullptr;
}

}  // namespace

CActor* PlayerActor() { return g_Player.actor; }

CharacterController* PlayerCharacter() {
    const CActor* a = g_Player.actor;
    return a && a->character ? a->character->controller : nullptr;
}

PlayerCharacterWords PlayerWords() {
    const CharacterController* c = PlayerCharacter();
    if (!c) return {};
    PlayerCharacterWords w = {};
    w.flags = uint32_t(c->behaviourFlags);
    w.flags2 = uint32_t(c->behaviourInfoFlags);
    w.mode = c->waterState.waterMode;
    w.outOfVent = c->outOfVent;
    w.coverLost = c->coverBlock.coverLost;
    w.swimCover = c->swimCover;
    w.sequenceControl = c->sequenceControl;
    w.waterDepth = c->waterLevels[0];
    w.submersionDepth = c->waterLevels[2];
    w.surfaceOffset = c->waterState.secondBoneImmersion;
    // The wet share is kept from the last step in water: it counts while there is water at the root.
    w.coverage = w.submersionDepth > 0.0f ? c->waterState.wetFraction : 0.0f;
    w.secondFacing = c->secondFacing;
    return w;
}

void SetPlayerWaterMode(int32_t mode) {
    CharacterController* c = PlayerCharacter();
    if (!c) return;
    PhysicsWriteScope write;
    c->waterState.waterMode = mode;
}

void WritePlayerVentByte() {
    if (CharacterController* c = PlayerCharacter()) c->outOfVent = g_Player.characterInput.lowCeiling ? 0 : 1;
}

void ClearPlayerSequenceControl() {
    if (CharacterController* c = PlayerCharacter()) c->sequenceControl = 0;
}

int32_t PlayerBehaviourState() {
    const CharacterController* c = PlayerCharacter();
    return c ? c->currentState : -1;
}

bool PlayerCharacterAwaitsItsStep() {
    const CharacterController* c = PlayerCharacter();
    return c && c->awaitingStep;
}

void RequestCharacterState(int32_t state) {
    CActor* a = g_Player.actor;
    if (!a || !a->character || !g_PlayerServices.setCharacterState) return;
    g_PlayerServices.setCharacterState(a, state);
}

bool PlayerHasBehaviourVariable(int32_t variable) {
    const CharacterController* c = PlayerCharacter();
    return c && c->HasVariable(variable);
}

float PlayerBehaviourVariable(int32_t variable, float missing) {
    const CharacterController* c = PlayerCharacter();
    float v = missing;
    if (!c || !c->GetVariableFloat(variable, v)) return missing;
    return v;
}

void SetPlayerBehaviourVariable(int32_t variable, float value) {
    CharacterController* c = PlayerCharacter();
    if (!c || !c->HasVariable(variable)) return;
    PhysicsWriteScope write;
    c->SetVariableFloat(variable, value);
}

bool CameraHorizontalDirection(float& x, float& y) {
    const ZWCameraObject* camera = CurrentCamera();
    if (!camera) return false;
    // The steady view's: a passing shake or kick does not turn where she goes.
    const ZWCameraView steady = camera->GetSteadyView();
    const Vec3 d = Vec3Sub(steady.target, steady.position);
    const float l = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(l > 0.0f)) {
        x = 1.0f;
        y = 0.0f;
    } else {
        x = d.x / l;
        y = d.y / l;
    }
    return true;
}

void FaceCharacterToCamera() {
    CharacterController* c = PlayerCharacter();
    float x, y;
    if (!c || !CameraHorizontalDirection(x, y)) return;
    {
        PhysicsWriteScope write;
        c->SetHeading(std::atan2(y, x) - kHalfPi, true);
        c->secondFacing = Vec4{x, y, 0.0f, 0.0f};
    }
}

void SetCameraAngleFromDirection(const Vec4& v) {
    float dx, dy;
    if (!CameraHorizontalDirection(dx, dy)) return;
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    const float vx = l > 0.0f ? v.x / l : 0.0f, vy = l > 0.0f ? v.y / l : 0.0f;
    float dot = vx * dx + vy * dy;
    dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    float g = std::acos(dot) * kDegrees;
    if (vx * dy - vy * dx > 0.0f) g = 360.0f - g;
    SetPlayerBehaviourVariable(38, 360.0f - g);
}

void UseGunCam() {
    if (ZWMap* map = GetLiveMap()) UseGunCam(*map);
}

void Use3rdPersonCam(float blend) {
    if (ZWMap* map = GetLiveMap()) Use3rdPersonCam(*map, blend);
}

void UseThirdPersonCameraId() { Use3rdPersonCam(0.0f); }

void UseZEPTCam(float blend) {
    if (ZWMap* map = GetLiveMap()) UseZEPTCam(*map, blend);
}

void KickCameraBuffeting() {
    ZWCameraObject* c = CurrentCamera();
    if (auto* b = c ? dynamic_cast<QenCameraBuffeting*>(c->FindFragment(QenCameraBuffeting::kFragmentId)) : nullptr)
        b->KickRandom();
}

void ResetChaseCameraBehindTarget(int32_t flag) {
    ZWMap* map = GetLiveMap();
    if (Qen3rdPersonChaseCamera* c = map ? FindChaseCamera(CameraInSlot(*map, g_GameCameraSlots.thirdPerson)) : nullptr)
        c->ResetBehindTarget(flag != 0);
}

void SetChaseCameraMode(int32_t first, int32_t second) {
    s_chaseModeWords[0] = first;
    s_chaseModeWords[1] = second;
    if (first == 0) ResetChaseCameraBehindTarget(0);
}

void GetChaseCameraMode(int32_t& first, int32_t& second) {
    first = s_chaseModeWords[0];
    second = s_chaseModeWords[1];
}

void ShakeCamera(float strength, float duration) {
    ZWMap* map = GetLiveMap();
    const CharacterController* c = PlayerCharacter();
    if (map) ShakeCamera(*map, duration, strength, c ? c->currentState : -1);
}

void PlayerTakeHit(float amount, const Vec3& direction) {
    if (!(amount >= 0.0f) || !Vec3IsFinite(direction)) return;
    g_Player.lastDamageTime = int32_t(GameTicks.load() ? GameTicks.load() : 1u);
    const float strength = std::min(0.4f + amount * 4.0f, 1.8f);
    ShakeCamera(strength, 10.0f);
    if (g_Player.bulletHits++ == 0)
        ConsolePrint("Player: hit by a bullet flying (%.2f, %.2f, %.2f), %.2f health, the camera shakes at %.2f\n",
                     double(direction.x), double(direction.y), double(direction.z), double(amount), double(strength));
}

int32_t PlayerBulletHits() { return g_Player.bulletHits; }

float CameraShakeStrength() {
    ZWCameraObject* camera = CurrentCamera();
    auto* shake = camera ? dynamic_cast<QenCamShake*>(camera->FindFragment(QenCamShake::kFragmentId)) : nullptr;
    return shake ? shake->GetStrength() : 0.0f;
}
