#pragma once
// The end boss's head (CPyraHeadAIController, pawn of actor type 14): a machine on a straight rail with a cannon, a
// weak point and two hint points. Between script commands it hunts the player with a laser, fires bursts from its
// gun or cannon, lobs grenades and opens its hint points; an object thrown into an open hint point stuns it, and
// only then does it take damage. Scripts command it (0 track, 1 shut down, 2 stun, 3 search).
//
// Head modes: 0 start, 1 idle, 2 searching, 3 tracking, 4 waiting before the laser, 5 laser scan, 6 laser sweep,
// 7 target acquired, 8 attack wind-up, 9 bursts, 10 after the attack, 11 stunned, 12 searching (dead), 13 shutting
// down, 14 hints open and venting, 16 re-activation, 17 no start mode. Times are GameClock ticks (100 a second).
// Main thread, in the controller table's update.
#include <cstdint>

#include "ai/actors/ai_controller.h"
#include "app/core/maths.h"

class CActor;

constexpr int kPyraHeadSettingsWords = 32;
constexpr int kPyraHeadDifficulties = 6;  // records 1..5 in use
constexpr const char* kPyraHeadActorName = "PYRA Head_End_Boss_382";
constexpr const char* kPyraLightSetupCharge = "Ep1_A3_PyraEndBoss_LightSetup_Cannon_CHARGE";
constexpr const char* kPyraLightSetupReset = "Ep1_A3_PyraEndBoss_LightSetup_Cannon_RESET";

// The tuning of one difficulty: floats 0..13 the mode durations (seconds), 19 and 20 (x 0.01) and int words 21 and
// 22 the bullet parameters, 23 the gun spread, 25 the cannon spread, int words 27 and 28 the hit counts of bullet
// damage, int word 31 the damage divisor while stunned.
struct PyraHeadSettingsRecord {
    uint32_t words[kPyraHeadSettingsWords];
    float Float(int i) const;
    int32_t Int(int i) const;
};
// The record of the difficulty (clamped to 0..5). The level's tuning replaces them (SetPyraHeadSettings).
const PyraHeadSettingsRecord& PyraHeadSettings(int difficulty);
// Replaces one record (index 0..5) or, with index -1, the whole block of six; false for a bad index or size.
bool SetPyraHeadSettings(int index, const void* bytes, uint32_t size);
void ResetPyraHeadSettings();

// Ticks a mode lasts: variant 0 on entry, 1 after its step.
int32_t PyraHeadModeDuration(const PyraHeadState& s, int variant, int32_t mode);

// The controller of a type-14 actor, null for any other.
CPyraHeadAIController* PyraHeadOf(CActor* actor);

void PyraHeadCommand(CPyraHeadAIController& c, int32_t command);
void PyraHeadSetMode(CPyraHeadAIController& c, int32_t from, int32_t to);
void PyraHeadModeStep(CPyraHeadAIController& c);
void PyraHeadModeExpired(CPyraHeadAIController& c);
// 1..5 only; false otherwise.
bool PyraHeadSetDifficulty(CPyraHeadAIController& c, int32_t difficulty);
// Appends (content, material) to the head actor's taunt-screen queue while fewer than two are queued.
bool PyraHeadQueueTauntVideo(int32_t content, int32_t material);
void PyraHeadPlayTaunts(CPyraHeadAIController& c, int number);
// After a content reload: kind 0 no start mode, 1 and 12 that mode, any other 3.
void PyraHeadReset(CPyraHeadAIController& c, int32_t kind);
void PyraHeadFreeEffects(CPyraHeadAIController& c);

// The "Target_Main" bone (the pawn's position without a character); the hint point of a side (0 left, 1 right).
Vec3 PyraHeadTargetPoint(const CPyraHeadAIController& c);
Vec3 PyraHeadHintPoint(const CPyraHeadAIController& c, int side);
void PyraHeadSetHints(CPyraHeadAIController& c, int32_t left, int32_t right);

// The pawn's damage slot: the amount's sign commands the head (a positive hit sends it searching, a non-positive one
// while stunned shows "hint3"); then the base damage, and a hit that changed the health ends all damage.
float PyraHeadPawnDamage(CActor& pawn, float amount, int32_t bone);
// A thrown content object came down at the point: within 100 of an open hint point it stuns the head (1).
int PyraHeadOnContentHit(CActor& pawn, const Vec3& at);
// The pawn's status records by mode: impacts (kind 0) count only while stunned, scaled by 1 / int word 31.
void PyraHeadUpdateImmunity(CActor& pawn);
// 1 while impacts hurt the head, with their bone-test range.
int PyraHeadDamageWindow(const CActor& pawn, float* range);
