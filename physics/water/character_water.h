#pragma once
// The water hooks of one character, run once per sub-step by the world step before the
// character's own step: the water around the ragdoll becomes the numbers of the step input, the
// response weight follows the behaviour state, limp bodies float, the swim body is driven and
// levelled, and the player's behaviour variables drive the pad and react to camera shakes.
//
// The hooks see a character only through WaterCharacter (the character controller implements it),
// so they run on stand-in characters in the tests. Positions are physics metres, +z up; the water
// samples use game units (x 100, +z up).
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;
class PhysWorld;
struct CharacterStepInput;

// What the hooks keep in the controller.
struct CharacterWaterState {
    float responseWeight = 1.0f;  // 0.34 .. 1.1
    uint8_t weightLatch = 0;
    float weightLatchValue = 0.0f;
    // Copies of the step input's root and second-bone samples (metres).
    float rootImmersion = 0.0f, rootFloorHeight = 0.0f, rootDepth = 0.0f, rootSurface = 0.0f;
    float secondBoneImmersion = 0.0f;
    uint32_t submergedBones = 0;
    int32_t waterMode = 0;  // 0, 1 or 2
    // The water push the character's motion adds (game force units per step), its second copy and
    // the wet-slice fraction of the last sub-step in water.
    Vec4 push{}, pushCopy{};
    float wetFraction = 0.0f;
    // The hanging limbs' push, one per character so that two hanging characters do not blend theirs.
    Vec4 limbPush{};
};

// A non-player character's record as the ragdoll forces read it.
struct WaterCharacterRecord {
    int32_t allBonesFlag = 0;
    float ragdollDragScale = 1.0f;
    float waterScale = 0.0f;   // 0 counts as 1, negative as 0
    int32_t state348Flag = 0;
};

// The controller's tuning of the water push.
struct WaterPushTuning {
    float swimLean = 0.0f;
    float pushDamping = 0.0f;
    float paddleGain = 0.0f;
    float knockResistanceFloor = 0.0f;
    float pushReduction = 0.0f;
    uint8_t sweepable = 0;
};

class WaterCharacter {
public:
    virtual ~WaterCharacter() = default;
    virtual CharacterWaterState& Water() = 0;
    virtual int32_t Kind() const = 0;  // the character-loading kind; 0 the player
    virtual bool SkipByte() const = 0;
    virtual int32_t State() const = 0;  // current global behaviour state
    // The ragdoll: its skeleton's bone count and a bone's body (null when unmapped or out of range).
    virtual int32_t RagdollBoneCount() = 0;
    virtual PhysRigidBody* BoneBody(int32_t bone) = 0;
    virtual bool RagdollOn() = 0;  // the ragdoll driver reports the ragdoll as on
    virtual int32_t TrackedBone(int which) const = 0;  // 0 first, 1 second; -1 none
    // Bone pairs 0..2 (two bones each, -1 none) and the three flag words.
    virtual int32_t BonePair(int pair, int k) const { return (void)pair, (void)k, -1; }
    virtual uint32_t FlagWord(int word) const { return (void)word, 0u; }
    // Behaviour float variables: false when the graph lacks the variable.
    virtual bool Variable(int32_t id, float* out) = 0;
    virtual void SetVariable(int32_t id, float value) = 0;
    virtual const CharacterStepInput* OwnInput() = 0;
    virtual bool ProxyPosition(Vec3* out) = 0;
    virtual Vec3 WorldPosition() = 0;
    virtual Vec3 ForwardAxis() = 0;
    virtual Vec3 RightAxis() = 0;
    // Where the region ids of the five water points go (five entries).
    virtual int32_t* RegionIds() = 0;
    // Per-bone water weights (count 0: none, every bone weighs 1).
    virtual const float* BoneWaterWeights(int32_t* count) { return *count = 0, nullptr; }
    virtual bool Record(WaterCharacterRecord* out) { return (void)out, false; }
    virtual int ActorLife() { return -1; }  // -1 no actor, 0 alive, 1 dead
    virtual int32_t AiRow() { return -1; }
    // The character-record index the attachments' content forces are keyed by (-1 none).
    virtual int32_t CharacterId() { return -1; }
    // A timed push of one ragdoll bone (metres, weight, seconds), the character being told.
    virtual void QueueBonePush(int32_t bone, const Vec3& push, const Vec3& point, float weight, float duration) {
        (void)bone, (void)push, (void)point, (void)weight, (void)duration;
    }
    // What the water push reads and asks.
    virtual WaterPushTuning PushTuning() { return {}; }
    virtual int32_t RagdollStartedWord() { return 1; }
    virtual int32_t DriveMode() { return 0; }
    virtual bool InStateGroup2() { return false; }
    virtual bool InFixedStateList(bool inState, bool entering, bool leaving) {
        return (void)inState, (void)entering, (void)leaving, false;
    }
    virtual bool InCover() { return false; }
    // The cover bone pair's first-to-second vector points along the forward axis.
    virtual bool CoverBonesAlongForward() { return false; }
    virtual bool CanStartAction(int32_t request) { return (void)request, true; }
    virtual bool CanChangeState(int32_t request) { return (void)request, true; }
    // The request's proxy shape, graph event and state update (the gate already passed).
    virtual void RequestBehaviour(int32_t request) { (void)request; }
    virtual void NotifyKnockDown() {}
    virtual void SetActorWaterPush(float squaredHorizontal) { (void)squaredHorizontal; }
    virtual bool ProxyVelocity(Vec3* out) { return (void)out, false; }
    // What the water behaviour state reads and asks (the request gate of a basic request is the
    // hooks' own; RequestBehaviour carries it out, CanRequest checks and carries out a full one).
    virtual void* Opaque() { return nullptr; }  // the character as the step's queries take it
    virtual bool IsEnteringState104() { return false; }
    virtual bool IsInMachineState(int32_t state) { return (void)state, false; }
    virtual bool InStateGroup5() { return false; }
    virtual bool IsFootingAhead(const CharacterStepInput& input) { return (void)input, false; }
    virtual bool WaterPowersFlag() { return false; }
    virtual void CanRequest(int32_t request) { (void)request; }
    // The two bones of the third pair push light bodies: their ragdoll bodies (null: none).
    virtual PhysWorld* World() { return nullptr; }
    // The swim body and what its levelling reads.
    virtual PhysRigidBody* SwimBody() { return nullptr; }
    virtual bool IsInStates104Or116() { return false; }
    virtual Vec3 SwimBodyAxis() { return MakeVec3(0.0f, 0.0f, 1.0f); }
    virtual float SurfaceTiltOffset() { return 0.0f; }
    virtual bool LevellingOff() { return false; }
};

// What the player's hooks need of the cameras and the game (null: none).
struct CharacterWaterServices {
    // The shake of the camera bound to the current camera id: 1 with its magnitude / amplitude,
    // whether it is active and its elapsed time; 0 without a shake fragment.
    int (*cameraShake)(float* intensity, int* active, float* elapsed);
    // The attachments' content forces on one ragdoll bone's body: applied to the body itself, out stays zero.
    void (*applyContentForces)(Vec4* out, void* character, int characterId, int bone, PhysRigidBody* body);
};
extern CharacterWaterServices g_CharacterWaterServices;

constexpr float kCharacterNoWater = -1e8f;

// The hooks in their fixed order.
void UpdateCharacterWater(WaterCharacter& c, CharacterStepInput& input);
void UpdateWaterResponseWeight(WaterCharacter& c);
void SampleCharacterWater(WaterCharacter& c, CharacterStepInput& input);
void LocateCharacterRegions(WaterCharacter& c);
void UpdateCharacterWaterPush(WaterCharacter& c, const CharacterStepInput& input);
bool CanBeSweptByWater(WaterCharacter& c, const CharacterStepInput& input);
void UpdateRagdollWaterForces(WaterCharacter& c, float dt, const CharacterStepInput& input);
void ClampRagdollWaterVelocity(Vec3& v);
void UpdateCharacterWaterState(WaterCharacter& c, CharacterStepInput& input);
int HasAirAboveWater(WaterCharacter& c, float height);
int IsSecondBoneNearRegionWater(WaterCharacter& c);
void PushBodiesWithBones(WaterCharacter& c);
// The basic request: dropped unless its gate passes, else carried out by the character.
void RequestWaterBehaviour(WaterCharacter& c, int32_t request);
void ApplySwimImpulses(WaterCharacter& c, const CharacterStepInput& input, float dt);
void LevelSwimBody(WaterCharacter& c, const CharacterStepInput& input, float dt);
void ApplyBehaviourVibration(WaterCharacter& c);
void KickBehaviourOnCameraShake(WaterCharacter& c);

// The pad vibration the hooks ask for on the step's worker: the latest request waits here until
// the main thread starts it (the input layer belongs to the main thread).
void QueueWaterPadVibration(float left, float right, float seconds);
// 1 when a request was pending (and now started).
int DrainWaterPadVibration();

// Shared words of the hooks: the remembered shake intensity (1 at start) and the state-114 flag.
void ResetCharacterWaterShared();
float RememberedShakeIntensity();

// Counters since start: impulses dropped as not finite.
int32_t CharacterWaterDroppedImpulses();
