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
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/tactics/boss_head_state.h"
#include "app/core/maths.h"

class CPyraHeadAIController;

class CPyraHeadPawn : public CActor {
public:
    int Init(int32_t id) override;
    void Update() override;
    void Render() override;
    void RenderAlternate() override {}
    void Release() override;
    void OnContentRemoved(uint32_t uid, int32_t contentIndex) override;
    float Damage(float amount, CActor* source) override;
    void CollectAssets(std::vector<int32_t>& assets) override;
    void BuildAssetList();

    CPyraHeadAIController* m_pHeadController = nullptr;
    std::vector<int32_t> m_aAssetRefs;  // packed asset references
    int32_t m_bHintLeft = 0, m_bHintRight = 0;
    int32_t m_iGrenadeAssetRef = -1;  // the first inventory item of class 14, -1 none
};

class CPyraHeadAIController : public CAIController {
public:
    void Init() override;
    void Update() override;
    void Destroy() override;
    CActor* SetPawn(CActor* pawn) override;

    // Script commands 0..3 (track, shut down, stun, search); a value of 4 or more only clears m_bAwaitNext.
    void Command(int32_t command);
    // Appends the pair to the taunt-screen queue while fewer than two are queued (false then).
    bool QueueTauntVideo(int32_t content, int32_t material);
    // After a content reload: kind 0 no start mode, 1 and 12 that mode, any other 3.
    void Reset(int32_t kind);
    void FreeEffects();
    // The "Target_Main" bone in game space; the pawn's position while the head has no character.
    Vec3 GetTargetPoint() const;
    void GetTargetPointAndDirection(Vec3& point, Vec3& direction) const;
    CPyraHeadPawn* Pawn() const { return static_cast<CPyraHeadPawn*>(m_pPawn); }

    PyraHeadState m_Head = {};
};

constexpr const char* kPyraHeadActorName = "PYRA Head_End_Boss_382";
constexpr const char* kPyraLightSetupCharge = "Ep1_A3_PyraEndBoss_LightSetup_Cannon_CHARGE";
constexpr const char* kPyraLightSetupReset = "Ep1_A3_PyraEndBoss_LightSetup_Cannon_RESET";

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
// The taunt-screen queue of the actor named "PYRA Head_End_Boss_382" (the graph's "Set Pyra Head Video Content").
bool PyraHeadQueueTauntVideo(int32_t content, int32_t material);
void PyraHeadPlayTaunts(CPyraHeadAIController& c, int number);
// The "Target_Main" bone (the pawn's position without a character); the hint point of a side (0 left, 1 right).
Vec3 PyraHeadTargetPoint(const CPyraHeadAIController& c);
Vec3 PyraHeadHintPoint(const CPyraHeadAIController& c, int side);
void PyraHeadSetHints(CPyraHeadAIController& c, int32_t left, int32_t right);

// The pawn's damage slot: the amount's sign commands the head (a positive hit sends it searching, a non-positive one
// while stunned shows "hint3"); then the base damage, and a hit that changed the health ends all damage.
float PyraHeadPawnDamage(CActor& pawn, float amount, int32_t bone);
// A thrown content object came down at the point: within 100 of an open hint point it stuns the head (1).
int PyraHeadOnContentHit(CActor& pawn, const Vec3& at);
// The flight values of the head's shots of an ammunition kind (its gun's 3, its cannon's 4) under a settings record.
struct PyraHeadSettings;
CActor::BulletFlight HeadBulletFlight(const PyraHeadSettings& r, int32_t ammoKind);
// The pawn's status records by mode: impacts (kind 0) count only while stunned, scaled by 1 / int word 31.
void PyraHeadUpdateImmunity(CActor& pawn);
// 1 while impacts hurt the head, with their bone-test range.
int PyraHeadDamageWindow(const CActor& pawn, float* range);
