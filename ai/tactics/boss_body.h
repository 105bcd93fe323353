#pragma once
// The end boss's body: a six-armed walking machine (actor type 11) and its controller (kind 8). The controller is
// run by the controller table's pass like any other and drives the body's behaviour graph directly: it turns the
// body toward the player, walks it, strikes with one or two arms, fires the cannon in fans, is stunned while its
// arm protection is off, loses arms and climbs fight phases 0..5 as it loses health or arms.
// Main thread (the AI update and the node graphs).
#include <cstdint>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "app/core/maths.h"

class CPyraAIController;

// Body modes; the debug overlay shows PyraModeName.
enum PyraMode : int32_t {
    PyraMode_Inactive = 0,
    PyraMode_Activating = 1,
    PyraMode_Searching = 2,
    PyraMode_Tracking = 3,
    PyraMode_MoveBackward = 4,
    PyraMode_MoveLeft = 5,
    PyraMode_MoveRight = 6,
    PyraMode_MoveForward = 7,
    PyraMode_SingleArm = 8,
    PyraMode_DoubleArm = 9,
    PyraMode_Explosives = 10,
    PyraMode_PinpointExplosive = 11,
    PyraMode_ExplosiveGrenade = 12,
    PyraMode_Stunned = 13,
    PyraMode_Killed = 14,
};
constexpr int kPyraModeCount = 15;
const char* PyraModeName(int32_t mode);
// Adds the asset of the live map's particle-system definition named name to refs unless present: its first packed
// reference (group << 16 | index in the group) with its group's base added, as the region's asset lists take one;
// nothing when the map has no such definition or the definition names no asset.
void AddEffectAssetRef(std::vector<int32_t>& refs, const char* name);
// The console's line of a boss actor's asset list: its size, how many of its assets the streaming wants now and
// how many are loaded ("AI: NAME (ID) asset list: N assets, W wanted, L loaded").
void LogBossAssetList(const CActor& pawn, const std::vector<int32_t>& refs);

// The index of the map's item type of the name (placeholders skipped), -1 when absent.
int32_t FindPyraItemType(const char* name);

constexpr int kPyraArms = 6;
constexpr int kPyraLastPhase = 5;

// Behaviour ids of the body's graph, per arm (legs FR, MR, RR, RL, ML, FL).
struct PyraArmStates {
    int32_t aim, strike, ready, swingVar;
};
extern const PyraArmStates kPyraArmStates[kPyraArms];
enum : int32_t {
    kPyraStateActivate = 260,
    kPyraStateStanceOn = 262,
    kPyraStateStanceOff = 263,
    kPyraVarPitch = 125,
    kPyraVarYaw = 39,
};

// The program's aim error of the body: it jumps to the phase's largest error when the player moves 100 units and
// shrinks to none over the phase's hold time.
struct PyraAimError {
    Vec3 lastPosition = {};
    uint32_t deadline = 0;
    float error = 0.0f;   // degrees
    int32_t sign = 0;
    float accuracy = 1.0f;  // 1.0 exact
};
PyraAimError& GetPyraAimError();

// The six cannon charge effect slots of the program ({key, particle handle}).
struct PyraEffectSlot {
    int32_t key = -1;
    int32_t handle = -1;
};
PyraEffectSlot* GetPyraCannonEffects();  // kPyraArms entries
void ClearPyraCannonEffects();

class CPyraPawn : public CActor {
public:
    int Init(int32_t id) override;
    void Update() override;
    void Render() override;
    void OnActorContact(CActor* other) override;
    // Every damage entry but a bullet's reaches the body as a hit on no bone.
    float Damage(float amount, CActor* source) override;
    float DamageAtBone(float amount, int32_t bone, CActor* source) override;
    void CollectAssets(std::vector<int32_t>& assets) override;

    // Protection on or off (from phase 4 on it stays off), then the controller's protect or unprotect step.
    void SetProtection(bool on);
    void DamageArm(int arm, float damage);
    void DestroyArm(int arm);  // 0..5; other values are refused
    // Four blasts and the "Cylinder RED" debris at the arm's first four bones (the body's place without them).
    void ThrowArmDebris(int arm);
    int CountLiveArms() const;
    bool IsArmDestroyed(int arm) const { return arm >= 0 && arm < kPyraArms && m_afArmHealth[arm] <= 0.0f; }
    // The assets kept loaded while the boss lives (also run by the level preloader).
    void BuildAssetList();
    void AddAssetRefByName(const char* name);

    CPyraAIController* m_pPyraController = nullptr;
    std::vector<int32_t> m_aAssetRefs;  // packed asset references, group << 16 | asset
    int32_t m_iCylinderItem = -1;        // item type "Cylinder RED", the debris of a lost arm
    float m_afArmHealth[kPyraArms] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_bProtected = 1;
    uint32_t m_uArmsDestroyed = 0;  // bit per arm: its loss has been carried out
};

class CPyraAIController : public CAIController {
public:
    void Init() override;
    void Update() override;
    void Destroy() override;
    // Links the pawn both ways and runs the weapon set-up.
    CActor* SetPawn(CActor* pawn) override;

    // Ticks of a mode's wind-up (variant 0) or recovery (variant 1) in the current phase.
    uint32_t ModeDuration(int32_t mode, int variant) const;
    void SetMode(int32_t from, int32_t to);
    void LeaveMode(int32_t mode);
    void EnterMode(int32_t old, int32_t to, bool fromStun);
    void ChooseNextMode();
    void AttackStep();
    void UpdateAim();
    // The horizontal direction and distance to the target, its height below the body, the heading (degrees 0..360).
    void UpdateTarget(Vec3& dir, float& distance, float& height, float& heading);
    int PickArmTowards(float heading) const;
    void AdvancePhase(bool armLost);
    void OnArmDestroyed(int arm);
    void TakeArmOutOfCollision(int arm);
    void Protect();
    void Unprotect();
    void EndStun();
    void PauseAfterContact();
    void InitArms();
    void UpdateBody();
    void ApplyBehaviourVariables();
    bool Settled() const;
    void FireCannonShot();
    int FindArmOfBone(int32_t bone) const;
    Vec3 GetMuzzlePoint() const;
    // Each update: the running charge systems moved ahead of the muzzle toward the target; their end at a shot or
    // when the fan is over ("AI: boss charge: ..." once they followed); the splashes of the striking arms' claws
    // where they reach the water; their impact near the player (camera shake, pad, "PYRA_Hit").
    void FollowChargeEffects();
    void EndChargeEffects();
    void UpdateClawSplashes();
    void UpdateClawImpacts();
    // The claw of an arm (its fourth bone) in game units; the zero vector without one.
    Vec3 ClawPosition(int arm) const;
    CPyraPawn* Pawn() const { return static_cast<CPyraPawn*>(m_pPawn); }

    std::vector<int32_t> m_aArmBones[kPyraArms];  // ragdoll bone indices of each arm
    Vec3 m_avArmDir[kPyraArms] = {};
    Vec3 m_vBaseForward = {};
    Vec3 m_vTarget = {};
    Vec3 m_vMoveTarget = {};
    Vec3 m_vMoveDir = {};
    float m_afArmAngle[kPyraArms] = {};
    float m_afArmSwing[kPyraArms] = {};
    float m_afArmSwingTarget[kPyraArms] = {};
    int32_t m_abClawInWater[kPyraArms] = {};
    // The charge's follow since its start (updates it was moved in, the first and last place); the claws'
    // splashes and impacts since the fight began, and which arms' first splash was reported.
    int32_t m_iChargeFollows = 0;
    Vec3 m_vChargeFrom = {}, m_vChargeTo = {};
    int32_t m_iClawSplashes = 0, m_iClawImpacts = 0;
    uint32_t m_uClawSplashReported = 0;
    float m_fBaseYaw = 0.0f;
    float m_fPitchFactor = 0.0f;
    float m_fYawTarget = 0.0f;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;
    float m_fTargetDistance = 0.0f;
    float m_fTargetHeight = 0.0f;
    int32_t m_eMode = PyraMode_Inactive;
    int32_t m_ePrevMode = PyraMode_Inactive;
    int32_t m_iPhase = 0;
    int32_t m_iShotCount = -1;
    int32_t m_iArm = -1;
    int32_t m_iArm2 = -1;
    uint32_t m_uModeTime = 0;
    int32_t m_iTailBone = -1;
    int32_t m_iMainBodyBone = -1;
    int32_t m_iTargetBone = -1;
    uint32_t m_uTrackStart = 0;
    int32_t m_iStunSound = -1;
    int32_t m_bAwaitNext = 0;
    int32_t m_bStanceRequested = 0;
    int32_t m_bSweepLeft = 0;
};

// Both bosses' weapon: kind 7, ammunition kind 4, the "Cartridge_HE" and "Magazine_HE" items' assets.
void PyraWeaponSetUp(CActor& pawn);

// The program-wide debug-draw flag the body's update sets while it fights in the player's region.
extern int32_t g_PyraDebugDraw;

// The body and head classes made by the actor and controller tables for their types and kinds; run at start-up.
void InstallPyraClasses();
