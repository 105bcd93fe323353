#pragma once
// The player's character as the state machine's guards and callbacks reach it: the player actor, its controller
// and the controller's behaviour character; the requests of behaviour states, the behaviour variables by number,
// the turns to face the camera, and the cameras the callbacks switch. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CharacterController;
class ZWCameraObject;
class ZWMap;

// The words of the player character that the guards and callbacks read, as its controller keeps them: the graph's
// flag words read back after each batch of events, the water mode the water's behaviour step and the callbacks
// write, the water levels of the physics step (metres: water above the pelvis, the depth at the root and the
// water over the second tracked bone; the wet share of the body's slices), the vent, cover-lost and swim-cover bytes, the sequence keys' control word
// and the facing a turn to the camera copies. All zero (the standing, dry character outside any mode) without a
// character.
struct PlayerCharacterWords {
    uint32_t flags;        // "Behavior_Flags": 0x80 supported, 0x100 climbing, 0x200 on a ladder, 0x2000000, 0x20000000
    uint32_t flags2;       // "Behavior_Info_Flags_2": 0x2000000, 0x20000000
    int32_t mode;          // 0 standing, 1 treadwater, 2 under water
    uint8_t outOfVent;     // the vent byte: 1 with room over her, 0 under a low ceiling (a vent)
    uint8_t coverLost;
    uint8_t swimCover;
    int32_t sequenceControl;  // a sequence drives the character
    float waterDepth;
    float submersionDepth;
    float surfaceOffset;
    float coverage;        // 0..1
    Vec4 secondFacing;     // the facing a turn of the character copies
};
PlayerCharacterWords PlayerWords();
// The callbacks' writes: the water mode (under the physics world lock, the water step writes it too) and the
// sequence-control word the hacking-game exits clear.
void SetPlayerWaterMode(int32_t mode);
void ClearPlayerSequenceControl();
// The vent byte from the frame's low-ceiling probe (the character input's request): 0 under a low ceiling, 1 out of
// one. The tables' vent guards and the holster's camera read it so: a roll in the open is the ordinary roll and a
// holster in the open gives the chase camera back.
void WritePlayerVentByte();

// Degrees in a radian, as the player's aim and turn code rounds it.
inline constexpr float kDegrees = 57.29578f;
inline constexpr uint32_t kCharacterFlagSupported = 0x80u;
inline constexpr uint32_t kCharacterFlagClimbing = 0x100u;
inline constexpr uint32_t kCharacterFlagLadder = 0x200u;
inline constexpr uint32_t kCharacterFlagsBusy = 0x2000000u | 0x20000000u;

// The player actor; null when there is none.
CActor* PlayerActor();
// The actor's controller's behaviour character; null when the actor, its controller or the character is missing.
CharacterController* PlayerCharacter();
// The current global behaviour state; -1 without a character.
int32_t PlayerBehaviourState();
// True while the player's character exists but its graph has not run since its reset (it waits for its room's
// collision): a state asked of it now would stand on its first frame until then.
bool PlayerCharacterAwaitsItsStep();

// Requests behaviour state n of the player's character through the actor's controller; nothing without them.
void RequestCharacterState(int32_t state);
// Behaviour variable by number; the default when the character or its graph lacks it.
float PlayerBehaviourVariable(int32_t variable, float missing = 0.0f);
bool PlayerHasBehaviourVariable(int32_t variable);
// Sets a variable the graph has; nothing otherwise.
void SetPlayerBehaviourVariable(int32_t variable, float value);

// The current camera's horizontal view direction, normalised; (1, 0) when it is straight up or down. False when
// there is no current camera.
bool CameraHorizontalDirection(float& x, float& y);
// Turns the character to the camera's horizontal direction (yaw = its angle less 90 degrees); without a camera the
// character keeps its facing.
void FaceCharacterToCamera();
// Behaviour variable 38 from a direction: the angle from the camera's direction, turned the other way round.
void SetCameraAngleFromDirection(const Vec4& direction);

// The cameras of the callbacks: the switches blend through the new camera's transition (the blend is its rate).
void UseGunCam();
void Use3rdPersonCam(float blend);
void UseZEPTCam(float blend);
// The chase camera behind the player at once.
void ResetChaseCameraBehindTarget(int32_t flag);
// The chase camera's two mode words; a first word of 0 puts it behind the player.
void SetChaseCameraMode(int32_t first, int32_t second);
void GetChaseCameraMode(int32_t& first, int32_t& second);
// A shake of the current camera (its shake fragment), not while the character is in water cover.
void ShakeCamera(float strength, float duration);
// The player's reaction to a bullet hit of amount (health 0..1) flying along direction: her last damage time is
// now (the regeneration waits from it) and the camera shakes with the amount (0.4 up to 1.8, ten frames).
void PlayerTakeHit(float amount, const Vec3& direction);
int32_t PlayerBulletHits();
// A shot's kick of the current camera's buffeting (a random direction); nothing without one.
void KickCameraBuffeting();
// The current camera's shake strength, 0..1 of its amplitude; zero when none runs.
float CameraShakeStrength();
// The game's current camera id moves to "3rdPersonCam".
void UseThirdPersonCameraId();
