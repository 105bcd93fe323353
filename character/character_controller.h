#pragma once
// The per-character controller between the game and the behaviour and physics kits: one record
// per animated character, and the one numbering of behaviour states (0..527), events (0..613 graph
// events, 614..723 animation-state events, 724 and up cut-scene clip events) and variables
// (0..195) that every other subsystem reads.
//
// Vectors are physics units, z up. Behaviour variables are addressed by their global id; the
// graph's variable id map is asked with id + 1, and a variable the graph lacks is skipped on
// write and reads as 0.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "character/behaviour_utils.h"
#include "character/body_part_map.h"
#include "character/ragdoll_hit_tables.h"
#include "character/character_cover.h"
#include "character/facial_behaviour.h"
#include "physics/physics_characters.h"
#include "physics/water/character_water.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_penetration.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_proxy.h"

class BhvAnimationControl;
class BhvFootIkModifier;
class BhvGenerator;
class BhvGraph;
class BhvKeyframeBonesModifier;
class BhvLoader;
class BhvModifier;
class BhvModifierList;
class BhvPoweredRagdollControlsModifier;
class BhvRigidBodyRagdollControlsModifier;
class BhvNameList;
class BhvPoseMatchingGenerator;
class BhvStateMachine;
class CharProxyListener;
class PhysCharacterProxy;
struct PhysProxyContact;
class PhysRigidBody;
class PhysShape;
class PhysSimpleShapePhantom;
class PhysWorld;

// The kind of a character's behaviour graph (0..13).
enum CharacterGraphSet : int32_t {
    kGraphSetPlayer = 0,
    kGraphSetTerrorist = 1,
    kGraphSetTerroristDead = 2,
    kGraphSetPyra = 3,
    kGraphSetRobot = 4,
    kGraphSetPlayerDouble = 5,
    kGraphSetPassengerMaleDead = 6,
    kGraphSetPassengerFemaleDead = 7,
    kGraphSetCassine = 8,
    kGraphSetPobbin = 9,
    kGraphSetChiefQuillfort = 10,
    kGraphSetPyraHead = 11,
    kGraphSetPassengerMale = 12,
    kGraphSetPassengerFemale = 13,
};

constexpr int32_t kGraphSetCount = 14;
constexpr int32_t kGlobalStateCount = 528;           // GlobalBehaviourState 0..527, -1 none
constexpr int32_t kCutsceneGlobalState = 490;        // "_Cutscene" in every set
constexpr int32_t kGraphEventCount = 614;            // BehaviourEventId 0..613
constexpr int32_t kAnimStateEventFirst = 614;        // 614..723
constexpr int32_t kAnimStateEventCount = 110;
constexpr int32_t kCutsceneEventFirst = 724;
constexpr int32_t kBehaviourVariableCount = 196;     // BehaviourVariableId 0..195
constexpr uint32_t kNoStateWord = 0xff000000u;       // a state table entry with no graph state
constexpr int32_t kProxyShapeSlots = 30;
constexpr int32_t kProxyShapeNoChange = 30;          // ClassifyRequest: keep the shape in use
constexpr int32_t kAnimationPoolCount = 11;
constexpr int32_t kAnimationPoolFolderLength = 128;
constexpr int32_t kCutsceneNameLength = 48;

// Why a character's set-up stopped short (the character is then not set up).
enum SetUpFailure : int32_t {
    kSetUpFailureNone = 0,
    kSetUpFailureNoRagdoll = 1,    // the ragdoll file is missing or holds no ragdoll data
    kSetUpFailureNoBehaviour = 2,  // a behaviour file of the graph is missing
    kSetUpFailureNoGraphSet = 3,   // a graph set outside 0..13
};

// Behaviour variable ids the controller itself reads.
constexpr int32_t kVarVertical = 9;
constexpr int32_t kVarRecoil = 14;
constexpr int32_t kVarBehaviorFlags = 64;
constexpr int32_t kVarBehaviorFlagsLocked = 65;
constexpr int32_t kVarBehaviorInfoFlags2 = 66;
constexpr int32_t kVarButtonFlags = 68;

// "Button_Flags" bits per button 0..14 for a state byte of 1 and of 2 (0: the button adds nothing).
extern const uint32_t ButtonBitsOnValue1[15];
extern const uint32_t ButtonBitsOnValue2[15];

// The actor that drives a character, as the animation-state events read it: a stand-in kept in
// the controller until actors own it.
struct CharacterActorRecord {
    uint8_t live;                 // an actor drives the character
    uint32_t lastAnimEventCode;
    float animEventRepeatCount;
};

// The process-wide cut-scene animation list the character loader reads ("CutsceneAnimations.txt").
struct CutsceneAnimationName {
    char name[kCutsceneNameLength];
    uint32_t key;  // HashFileName of name
};

class CharacterController {
public:
    CharacterController();
    ~CharacterController();
    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    // --- Record, graph sets and global behaviour states (character_controller.cpp) ---

    // Static state tables, one row per graph set.
    void FillStateNames();
    void ResetStateTable();
    void BuildStateTable();  // once per graph set
    int32_t FindGlobalState(int32_t machineIndex, int32_t stateId) const;  // -1 none
    const char* GetStateName(int32_t globalState) const;                   // null outside 0..527
    // The name of global state i in set g; null outside the tables.
    static const char* StateNameOf(int32_t graphSet, int32_t globalState);
    // The state table word of set g for global state i; kNoStateWord outside the tables.
    static uint32_t StateTableWord(int32_t graphSet, int32_t globalState);
    static bool IsStateTableBuilt(int32_t graphSet);

    // State machines of the graph, in node-search order from the root generator.
    void CollectStateMachines(BhvGraph* graph);
    BhvStateMachine* FindStateMachine(const char* name) const;  // null when none
    int32_t StateMachineCount() const { return stateMachines.Count(); }
    BhvStateMachine* StateMachineAt(int32_t i) const;  // null outside the list
    // Stores a new current state; a changed value first goes to previousState.
    void SetCurrentState(int32_t state);

    // Event-name lists (by graph set): 0..613, then 614..723, then 724...
    void AppendAnimationStateEvents(BhvNameList& list) const;
    void AppendCutsceneEvents(BhvNameList& list) const;
    int32_t FindEventId(const char* name) const;  // the linked (later) position, case-sensitive; -1 none
    const char* GetEventName(int32_t eventId) const;  // null outside the list

    // Accessors.
    int32_t GetGraphSet() const { return graphSet; }
    int32_t GetBoneCount() const { return boneCount; }
    const char* GetBoneName(int32_t bone) const;  // the empty text outside the skeleton
    int32_t FindBone(const char* name) const;     // -1 when absent
    void ReadBackBehaviourFlags();
    // World position of the ragdoll body the bone maps to; zero when there is none (hasBody 0).
    Vec4 GetBoneBodyPosition(int32_t bone, bool* hasBody = nullptr) const;
    // The six splash bones a crush bleeds from, in order: head, pelvis, left and right upper arm, left and right
    // thigh of the ragdoll bone set (-1 where the set has none).
    static constexpr int32_t kSplashBones = 6;
    void GetSplashBones(int16_t out[kSplashBones]) const;

    // Behaviour variables by global id (key id + 1); false and 0 when the graph lacks the variable.
    bool HasVariable(int32_t variableId) const;
    bool GetVariableWord(int32_t variableId, int32_t& out) const;
    bool SetVariableWord(int32_t variableId, int32_t word);
    bool GetVariableFloat(int32_t variableId, float& out) const;
    float GetVariableFloat(int32_t variableId) const;  // 0 when missing
    bool SetVariableFloat(int32_t variableId, float value);

    // The actor driving the character (the stand-in record while it is live), null when none.
    CharacterActorRecord* FindActor();

    // Sends an event by id: an animation-state event goes to its handler, any other is queued for
    // the character's graph through the graph's event id map. False when it was not taken (no
    // graph, an id the graph lacks, a full queue).
    bool SendBehaviourEvent(int32_t eventId);

    // --- State tests and event proxy shapes (character_state_tests.cpp) ---
    // Flag tests write their byte (1 true, 0 false) to out when given and return it. They read
    // the controller and its graph and change nothing.

    // currentState in a group of states.
    uint8_t IsInCover(uint8_t* out = nullptr) const;
    uint8_t IsSwimming(uint8_t* out = nullptr) const;
    // The second state group (the cameras' dither and the grab points' height ask it): the swimming states.
    uint8_t IsInStateGroup2(uint8_t* out = nullptr) const { return IsSwimming(out); }
    uint8_t IsInUnderwaterWeaponState(uint8_t* out = nullptr) const;
    uint8_t IsInSurfaceWeaponState(uint8_t* out = nullptr) const;
    uint8_t IsSneaking(uint8_t* out = nullptr) const;
    uint8_t IsRolling(uint8_t* out = nullptr) const;
    // 394-397, 399-402, 459, 473-481, 491-494: the swimming aim states.
    uint8_t IsInStateGroup3(uint8_t* out = nullptr) const;
    uint8_t IsCoverSprinting(uint8_t* out = nullptr) const;
    uint8_t IsInTurn180Trigger(uint8_t* out = nullptr) const;
    uint8_t IsTurningOnSpot(uint8_t* out = nullptr) const;
    // The ragdoll driver's ragdoll is limp or free, or the character is in state 7.
    uint8_t IsRagdolling(uint8_t* out = nullptr) const;
    uint8_t IsStanceToggleOff(uint8_t* out = nullptr) const;

    // Tests on the running transitions of the active state machines.
    uint8_t IsAnyTransitionActive(uint8_t* out = nullptr) const;
    // Asks only the first active machine that runs a transition.
    uint8_t IsInUninterruptibleTransition(uint8_t* out = nullptr) const;
    // Lists are (data, count) of global states or events. 1 when a running transition leaves /
    // enters / leaves or enters a listed global state.
    int IsTransitionLeavingStates(const int32_t* states, int32_t count) const;
    int IsTransitionEnteringStates(const int32_t* states, int32_t count) const;
    int IsTransitionTouchingStates(const int32_t* states, int32_t count) const;
    // 1 when the newest transition of an active machine was taken on a listed event.
    int IsNewestTransitionByEvents(const int32_t* events, int32_t count) const;

    // 1 when the event may be sent in the current state and phase.
    int CanChangeState(int32_t event) const;
    // The proxy shape (0..29) the event needs, or kProxyShapeNoChange.
    int ClassifyRequest(int32_t event) const;
    // Switches the phantom to a built slot: 1, or 0 for a slot outside 0..29 or empty.
    int SetProxyShape(int32_t shapeIndex);
    // Once per character step.
    void UpdateRagdollTimers(float dt);
    // "Crawl", "Crouch_Forward" or "Crouch_Cycle" by the stick variables.
    int ChooseCrouchEvent() const;

    // --- State lists and action permission (character_state_lists.cpp) ---
    // In a listed state (inState), entering one (entering), leaving one (leaving); entering with
    // leaving asks whether a running transition touches one.
    uint8_t TestStates(const int32_t* states, int32_t count, bool inState, bool entering, bool leaving,
                       uint8_t* out = nullptr) const;
    // TestStates over the get-up states.
    uint8_t IsInFixedStateList(bool inState, bool entering, bool leaving, uint8_t* out = nullptr) const;
    uint8_t IsInStateEx(int32_t state, bool inState, bool entering, bool leaving, uint8_t* out = nullptr) const;
    uint8_t IsEventTransitionActive(int32_t event, uint8_t* out = nullptr) const;
    uint8_t IsTransitionTouchingState(int32_t state, uint8_t* out = nullptr) const;
    uint8_t IsEnteringState(int32_t state, uint8_t* out = nullptr) const;
    uint8_t IsLeavingState104(uint8_t* out = nullptr) const;
    // The water manipulation states 104 and 116, entered, held or touched.
    uint8_t IsInStates104Or116(uint8_t* out = nullptr) const;
    uint8_t IsManipulationActive(uint8_t* out = nullptr) const;
    uint8_t IsJumpStarting(uint8_t* out = nullptr) const;
    uint8_t IsAtRest(uint8_t* out = nullptr) const;
    uint8_t IsMovementLocked(uint8_t* out = nullptr) const;
    // Whether a request of this kind (an event) may start now.
    uint8_t CanStartAction(int32_t kind, uint8_t* out = nullptr) const;
    // Leaving "UW_Dive_Down_Strafe" in an underwater weapon state keeps only the move's z.
    uint8_t KeepVerticalMoveAfterDive(Vec4& move, uint8_t* out = nullptr) const;
    // Some ragdoll body stuck in the world (withLimbs: one of the body's core bones).
    uint8_t IsRagdollPenetrating(bool withLimbs, uint8_t* out = nullptr) const;

    // --- Proxy shapes, layer and strength (character_proxy_shapes.cpp) ---
    // Prepared proxy shapes (physics units, in the phantom's frame, built along upAxis). A builder
    // that makes a new shape releases the one its slot held; the in-place builders (1, 6, 7, 8,
    // 16, 28) rewrite the shape already there and keep its radius.
    void BuildStandShape(const Vec4& v);                // 0
    void BuildLyingShape(const Vec4& v);                // 1
    void TiltLyingShape(const Vec4& v, float angleDegrees);  // 1, pitched by the angle
    // Shape 1 tilted along the body from the pelvis to the head (along d when the bodies give no horizontal axis),
    // in the world's orientation: the phantom takes an identity rotation when it holds shape 1 (character_turning.cpp).
    void AimLyingShapeAlongBody(const Vec4& d);
    // Takes shape 1 aimed along the body and the facing (as the turning driver aims it each step), so that a switch
    // into it does not start from the set-up's lying shape, centred on the feet and half inside the floor.
    int TakeAimedLyingShape();
    void BuildCrawlShape(const Vec4& v);                // 2
    void BuildLowShape();                               // 3
    void BuildForwardStandShape();                      // 6
    void BuildForwardCrouchShape();                     // 7
    void BuildHighLyingShape(const Vec4& v);            // 8
    void BuildTallShape();                              // 13
    void BuildForwardLowShape();                        // 14
    void BuildThinShape();                              // 15
    // 16: along the body axis, shifted along direction by 0.1 (angle strictly between 90 and 270
    // degrees, or b 0 and c 1) or else 0.5.
    void BuildBodyAxisShape(const Vec4& axis, float angle, float b, float c, const Vec4& direction);
    void BuildMidShape();                               // 17
    void BuildSlimShape();                              // 18
    void BuildSlimShapeUnlifted();                      // 19
    void BuildLowForwardShape(const Vec4& v);           // 20
    void BuildOffsetShapes(const Vec4& direction);      // 21, 22, 23
    void BuildProbeSphere();                            // 28, radius 1
    void BuildStandardShape();                          // 29
    // On: layer 2 (20 for the dead kinds 2, 6, 7) in the character's collision group; off: plain
    // layer 20. The world re-checks the phantom's pairs.
    void SetProxyCollisionLayer(bool on);
    // 1 when the phantom is in layer a, or was in layer b and is now moved to a; 0, with nothing
    // changed, otherwise.
    uint8_t SwapProxyLayer(int32_t layerA, int32_t layerB);
    // The proxy's push strength by the current state.
    void UpdateProxyStrength();

    // --- Motion utilities and variable setters (character_motion.cpp) ---
    // Unit facing from the world-from-model rotation.
    Vec4 ComputeFacing() const;
    void GetFrameAxes(Vec4& right, Vec4& forward, Vec4& up, Vec4& body) const;
    // facing turned about z by twistAngle degrees (counter-clockwise for positive angles).
    Vec4 GetTwistedFacing() const;
    // Stores aimPitch and writes "Vertical" from AimPitchBlend when the state has an aim blend.
    void SetAimPitch(float pitch);
    float AimPitchBlend(float pitch) const;  // 1e23: the state has none
    void SetRecoil(float weight);            // "Recoil", clamped to 0..1
    // An angle (degrees, 0..360) one step from `from` toward `to` the shorter way round; the step
    // grows with the remaining difference.
    static float StepTowardAngle(float rate, float from, float to);
    void DampClimbExitMotion(Vec4& move) const;
    void AdjustSurfaceMotion(const CharacterStepInput& input, Vec4& move) const;
    void ConsumeTurnResets();
    void UpdateUnderwaterTime(float dt, const CharacterStepInput& input);
    void UpdateWaterPushTime(float dt);
    void UpdateAxisTurnRate(float dt);
    // coverSenseMode for the cover modifiers: bit 0 senses walls, 3 may also start a cover entry.
    void UpdateCoverSenseMode(const CharacterStepInput& input);
    uint8_t IsStickAlongForward(const CharacterStepInput& input) const;
    static void ClampLength(Vec4& v);  // to at most 10
    static uint8_t IsWaterNearPelvis(const CharacterStepInput& input);
    // Caps the ragdoll bodies' speeds once per ragdoll episode and gives the saved limits back
    // after it.
    void UpdateRagdollSpeedLimits(const CharacterStepInput& input);
    // The axis of heldWaterBody that its integer property names (±1..±3); (0, 0, 1) otherwise.
    Vec4 GetHeldBodyAxis(uint32_t property) const;
    // Sets heldWaterBody (null lets go) through SetManipulatedBody, keeping the body's own values of
    // the two handed properties (155, 158; 0 when missing).
    void SetHeldWaterBody(PhysRigidBody* body);
    // False for the states the ragdoll and foot-IK wrapping leaves alone.
    static uint8_t IsOrdinaryStateName(const char* name);

    // --- Proxy listener, proxy set-up and assists (character_proxy_setup.cpp) ---
    // 1 when a and b point nearly against each other (dot below -0.75), never while aiming more
    // than 15 degrees down.
    uint8_t IsHeadOnContact(const Vec4& a, const Vec4& b) const;
    // A power swim that runs head on into a surface loses its speed.
    void OnPowerSwimImpact(const Vec4& normal);
    // Builds the prepared shapes along facing, then the phantom (shape 0, in physicsWorld, filter
    // info (collisionGroup << 16) | layer), the proxy and its listener. A second set-up rewrites the
    // shapes in place or replaces them and makes a new phantom, proxy and listener. Without a world
    // only the shapes are built.
    void SetUpProxy(int32_t layer);
    // Takes the phantom out of its world and gives back the proxy, phantom and listener.
    void ReleaseProxy();
    void BuildStandWedge(const Vec4& direction);   // 4
    void BuildCrouchWedge(const Vec4& direction);  // 5
    // A hull for the hanging poses in slot index, deep reaching a unit lower, narrow half as wide.
    void BuildHangHull(const Vec4& direction, bool deep, bool narrow, int32_t index);
    void BuildHangHulls();  // 24..27 along facing
    // 9..12: low capsules from 0.7 along facing, back, left and right to the centre, lifted from
    // 0.35; rewritten in place (ends and radius) once made (character_proxy_shapes.cpp).
    void BuildLowCapsules();
    // While moving loose bodies (a 0x100 or 0x200 behaviour flag and the phantom in layer 30): a
    // trial move of the proxy at velocity over dt, after which the proxy is put back and every
    // loose body it would meet is sent away from the point half a unit ahead of the character.
    void PushAsideBodies(float dt, const Vec4& velocity);
    // Whether the squeeze hook confirms an opposing pair of the contacts (floor against ceiling
    // first, then wall against wall). Without a hook nothing is squeezed.
    uint8_t TestSqueeze(const PhysProxyContact* contacts, int32_t count) const;
    // Deep under water, lowers the proxy out of a ceiling that reaches into its 1.8 headroom.
    void PushDownFromCeiling(const CharacterStepInput& input);
    // Lowers speedScale by the integrated foot-IK error.
    void LimitSpeedByFootIk(const CharacterStepInput& input);

    // --- Ray casts and ground probes; reset, frame axes and world transform (character_placement.cpp) ---
    // A closest-hit ray in layer (group 0) through physicsWorld; a hit writes fraction and normal.
    bool CastRayWithLayer(int32_t layer, const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) const;
    // Solid ground 0.75 ahead of the root, and the water at most 0.07 above the pelvis.
    bool ProbeGroundAhead(const CharacterStepInput& input) const;
    // "Overhang": 0 when something stands 1 ahead of the pelvis body, 1 otherwise.
    void ProbeOverhang();
    // The player only: ground 1 below the root keeps fallGraceSteps at 2 while walking on.
    void ProbeGroundBelow();
    // Ground within the held body's property-154 depth plus extra straight below it.
    bool ProbeBelowHeldBody(float extra) const;

    // Places the character at position (physics units) facing angle radians about upAxis and
    // clears its per-step state. Under the physics world lock as writer.
    void Reset(float angle, const Vec4& position);
    void SetHeading(float angle, bool resetTurn);
    // The signed angle of the world-from-model rotation about upAxis.
    float GetHeadingAngle() const;
    void UpdateFrameAxes();
    void UpdateAimPoint();
    // The forced rotation and position and the graph's "Mod_Pos" position, after the generate.
    void ApplyWorldFromModelOverrides();
    // What a node that moves or turns the character hands the controller for that apply: with a value
    // the override's flag is set and the value kept (a position in physics units, a rotation); with
    // none (null) the flag is cleared and the value reset (zero, the identity).
    void SetTranslationOverride(const Vec4* translation);
    void SetRotationOverride(const Vec4* rotation);
    // The step's root motion: the move in the previous frame, the scale change and turnAngle.
    BhvQsTransform ComputeRootMotion();
    // A tilted rotation becomes the same angle about upAxis, keeping the heading.
    void KeepUpright();
    void SettleAfterGetUp();
    // In state 7 with a pose given: the ragdoll's model-space pose at the current world-from-model
    // into pose, and that transform into out; false otherwise.
    bool GetRagdollPoseModelSpace(BhvQsTransform& out, BhvQsTransform* pose);

    // --- Ragdoll, world membership, penetration; ragdoll and foot-IK modifiers (character_ragdoll.cpp) ---
    // Under the physics world lock as writer (taken here too: the writer side is re-entrant).

    // The character's ragdoll bones by role; -1 where the pool's ragdoll lacks the bone.
    struct RagdollBoneSet {
        enum Limb : int32_t { kClavicle, kUpperArm, kForearm, kHand, kThigh, kCalf, kFoot, kLimbCount };
        static constexpr int32_t kMaxSpine = 8;
        int16_t limbs[kLimbCount][2];  // (left, right)
        int16_t spine[kMaxSpine];
        int32_t spineCount;
        int16_t pelvis, neck, head;
        int16_t poseMatching[3];  // pelvis, head, right upper arm
        RagdollBoneSet() { Clear(); }
        void Clear();
    };
    // The record the per-step foot IK works on: the graph's foot IK modifier (null: none).
    struct FootIkRecord {
        BhvFootIkModifier* modifier = nullptr;
        float errorOut = 0.0f;  // the solver's vertical error of the last step
        uint8_t active = 0;
    };

    // Clones the pool's template (the first character of a pool makes it from the ragdoll data of
    // the file at path) into the character's ragdoll driver. 1, or 0 when there is no ragdoll data
    // (the character then has no ragdoll).
    int SetUpRagdoll(BhvLoader& loader, const char* path);
    int SetUpRagdollFrom(const BhvRagdollInstance* data);
    void RemoveFromWorld();
    void AddToWorld();
    // Per step, in this order.
    void UpdateRagdollCollisionLayers();
    void UpdateKeyframedBones();
    void RecoverRagdollPenetration(float dt);
    void PushOutPenetratingBody(PhysRigidBody* body, int32_t bone, float dt);
    uint8_t IsAnyBonePenetrating(const int32_t* bones, int32_t count, uint8_t* out = nullptr) const;
    // Graph set 11: its shell bodies snap to the animation bones at the given model-space
    // positions (physics units x 100, one per animation bone).
    void SnapPyraHeadRagdoll(const Vec4* bonePositions, int32_t positionCount);
    // A timed push of one ragdoll bone (physics units, its world point, zero the centre of mass) in a free one of
    // the bone's two hit slots, as a hit without neighbours; false for a bone of 20 or above or with no free slot.
    bool QueueBonePush(int32_t bone, const Vec4& push, const Vec4& point, float weight, float duration);

    // Bone queries.
    BhvRagdollInstance* GetRagdollInstance() const;
    int16_t FindRagdollBone(const char* name) const;  // exact name; -1 none
    int32_t GetRagdollBoneCount() const;
    // A bone outside 0..count-1 asks bone 0; index -1 (and null) when the bone has no body.
    PhysRigidBody* GetRagdollBodyOfBone(int32_t bone, int32_t* bodyIndex = nullptr) const;
    // The bone of the animation skeleton that a ragdoll body's bone maps to (the setup's mappers, else the same
    // name, else the ragdoll's own bone when the two skeletons are one); -1 when it maps to none.
    int32_t AnimationBoneOfRagdollBody(int32_t body) const;
    Vec4 GetBonePosition(int32_t bone) const;  // game units (x, y, z each x 100, z kept)
    void GetBonePositionAndAxis(int32_t bone, Vec4& axis, Vec4& position) const;  // game space
    static bool GetPlayerHeadPositionAndAxis(Vec4& axis, Vec4& position);

    // The modifiers the graph set-ups wrap around states.
    BhvRef<BhvKeyframeBonesModifier> MakeKeyframeBonesModifier() const;
    BhvRef<BhvPoweredRagdollControlsModifier> MakePoweredRagdollModifier(float weight) const;
    BhvRef<BhvRigidBodyRagdollControlsModifier> MakeRigidBodyRagdollModifier() const;
    static BhvRef<BhvFootIkModifier> MakeFootIkModifier();
    static BhvRef<BhvModifierList> MakeFootIkControlsList(BhvModifier* modifier);
    // Each returns the number of states wrapped.
    int32_t WrapRagdollStates(BhvModifier* modifier, BhvGenerator* generator);
    int32_t WrapOrdinaryStates(BhvModifier* modifier);
    int32_t WrapNamedStates(BhvModifier* const* modifiers, int32_t modifierCount, const char* const* names,
                            int32_t nameCount, const char* machineName, const char* generatorName);

    // Services of the behaviour modifiers over the runtime.
    static void FillRagdollBoneSet(BhvCharacter& character, RagdollBoneSet& set, int32_t pool);
    // The two body-part maps by the graph set through the behaviour utilities, and the bone set from
    // the ragdoll map; FillRagdollBoneSet alone while the utilities are not installed.
    void BuildBodyPartMaps();
    static BhvRef<BhvRagdollInstance> BuildRagdollInstance(const BhvRagdollInstance* data, BhvCharacter& character);
    static void CloneRagdollConstraintMotors(BhvRagdollInstance* ragdoll);
    static void ClearRagdollConstraintFriction(BhvRagdollInstance* ragdoll);
    static void SetRagdollBodyFilterInfo(BhvRagdollInstance* ragdoll, int32_t group, int32_t layer);
    // bones null: every body. A body that carries the key keeps its value.
    static void AddRagdollBodyProperty(BhvCharacter& character, uint32_t key, const int16_t* bones, int32_t count);
    static void SetKeyframedBonesAll(BhvKeyframeBonesModifier* modifier, int32_t boneCount, bool on);
    static void SetKeyframedBone(BhvKeyframeBonesModifier* modifier, int32_t bone, bool on);
    static void SetKeyframedArmChain(BhvKeyframeBonesModifier* modifier, const RagdollBoneSet& set, int32_t side,
                                     bool on);
    // Plants the feet of this step's pose while the animation drives the body (not while limp).
    static void FootIkStep(float dt, BhvRagdollDriver* driver, BhvRagdollInstance* ragdoll, FootIkRecord& record);
    // Nothing while the character has no facial controller.
    void RestartFacialController();
    // The pools' ragdoll templates: released at each level's end (the next set-up of a pool builds its own).
    static void ClearRagdollTemplates();
    // What the character sets share for the game: the graph templates and their files, the pools' setups and folders,
    // the state tables, the ragdoll templates, the name lists and the cut-scene list. Released at the game's end,
    // once every character is gone.
    static void ReleaseSharedData();
    static void ClearGraphTemplates();  // character_graph_setup.cpp
    static void ClearSetups();          // character_setup.cpp
    static void ClearStateTables();

    // --- Pose samples and held bodies (character_pose.cpp) ---
    // A body carried at a bone: driven as a keyframed body from the bone's previous sample.
    struct GripEntry {
        int32_t key;             // chosen by the caller, unique in the list
        int32_t bone;
        Vec4 offset;             // in the bone's frame, physics units
        Vec4 rotation;           // quaternion relative to the bone's rotation
        PhysRigidBody* body;     // null while nothing is held
        int32_t heldMotionType;  // the body's motion type before it was held, given back on release
        int32_t placePending;    // newly gripped: the next drive puts it at the hand, at rest
        int32_t spare[2];
    };
    // The record handed to the sampler: where it writes the current sample of every bone.
    struct PoseSampleJob {
        int32_t boneCount;
        const char* const* boneNames;
        Vec4* modelPositions;  // model space, physics units
        Vec4* modelRotations;
        Vec4* positions;       // the current buffers
        Vec4* rotations;
        float (*matrices)[16]; // world transform per bone, rows are the axes then the translation (physics)
        int32_t* boneFlags;    // cleared before each job
        Vec4 rootGame;         // the root in game units (z negated)
        CharacterController* owner;
    };

    // Sizes the per-bone buffers for count bones (boneCount = count); buffers already of that size
    // keep their samples.
    void AllocatePoseBuffers(int32_t count);
    // Fills poseSampleJob from the current poseBufferIndex and clears the job's flags; the buffers
    // are sized for the animation skeleton on first use.
    void PreparePoseSampling();
    // The sampler: writes the current buffers from the generated pose (the reference pose before
    // the first generate) at the character's world-from-model.
    void RunPoseSampling();
    // The step's own sample: writes the model-space pose at worldFromModel into the buffers that
    // poseBufferIndex does not name (sized for count bones on first use); the upkeep flips them.
    void SamplePose(const BhvQsTransform* pose, int32_t count, const BhvQsTransform& worldFromModel);
    // Positions are physics units x 100 (no sign change); rotations the world rotation's conjugate.
    // Zero outside 0..boneCount-1 or without buffers.
    Vec4 GetPoseBonePosition(int32_t bone, bool current) const;
    // The identity for bone 0, a negative bone or one beyond the samples.
    Vec4 GetPoseBoneRotation(int32_t bone, bool current) const;
    Vec4 GetPoseBoneRotationNegated(int32_t bone) const;
    Vec4 GetPoseBonePositionPhysics(int32_t bone) const;  // current sample x 0.01, w 0
    // The controller's own skeleton (its current pose sample) in physics metres and axes: a bone's position
    // (zero outside the samples) and its world rotation (the identity for bone 0 or outside the samples).
    Vec4 GetEngineBonePosition(int32_t bone) const { return GetPoseBonePositionPhysics(bone); }
    Vec4 GetEngineBoneRotation(int32_t bone) const { return GetPoseBoneRotationNegated(bone); }
    // Every pose sampling prepared so far, for instances posed by a character's skeleton.
    static uint32_t PoseStamp();

    GripEntry* FindGripEntry(int32_t key) const;  // null when none
    // 1 when an entry holds the body (its key through outKey when given; untouched on 0). With no
    // body, the first empty entry.
    int FindGripEntryByBody(const PhysRigidBody* body, int32_t* outKey) const;
    int32_t GripEntryCount() const { return gripEntries.Count(); }
    GripEntry* GripEntryAt(int32_t i) const;      // null outside the list
    // A negative bone does nothing; an existing key is re-aimed at the bone and lets its body go
    // unheld (the body itself is left as it is).
    void AddGripEntry(int32_t key, int32_t bone);
    // 1 with the body keyframed in layer 10 of the character's group and marked held (122); 0
    // when no entry has the key (the body untouched).
    int AttachHeldBody(int32_t key, PhysRigidBody* body, const Vec4& rotation, const Vec4& offset);
    // 1 with the body back in its own motion, in layer 13 and without the held and manipulation
    // properties; 0 when the entry is missing or holds nothing.
    int ReleaseHeldBody(int32_t key);
    void StopHeldBodies();
    void ClearGripEntries();  // releases every body, then frees the entries
    // A pooled character given back: its grips and held bodies let go (the constraints that tie it to the world),
    // and no request of its last owner waits (the pending event, the recoil, the graph's queued events).
    void RemoveConstraints();
    void ClearRequests();
    // Moves the entry's body toward its bone's previous sample; takes the physics world lock as
    // writer (re-entrant for the stepping thread, which already holds it).
    void DriveHeldBody(GripEntry& entry, float dt);
    // Where the grip of that key puts what it holds, in physics space: its bone's pose sample with the held
    // placement (the place and turn its body is driven to); false without an entry holding a body. current: the
    // finished sample (outside the step), else the one the step writes.
    bool GetHeldTarget(int32_t key, Vec3& position, Vec4& rotation, bool current) const;

    // The model instance this character's skeleton poses (its centre comes from the samples); 0
    // unbinds. A controller unbinds itself when it goes.
    void BindModelInstance(int32_t handle);
    static CharacterController* ModelInstanceCharacter(int32_t handle);  // null when unbound
    // Further model instances on the same skeleton (a pooled character's part models): bound once each,
    // unbound one by one or all when the controller goes.
    void BindPartModel(int32_t handle);
    void UnbindPartModel(int32_t handle);
    const std::vector<int32_t>& BoundPartModels() const { return modelInstance.parts; }


    // --- Cover block, cover tests, cover lists and camera limits (character_cover.cpp) ---
    // The cover tests read coverBlock and change nothing. The continual result is current when
    // none of resultInUse bytes 0, 2 and 3 is set and result 1 has a surface; unless said
    // otherwise a test is false when it is not current.
    // Strict: an edge word with the present and strict bits; else an edge word with the present bit.
    uint8_t IsAtCoverEdge(bool strict, uint8_t* out = nullptr) const;
    // The continual result is current (the cover idles' and walks' own sensing has taken over from the entry's).
    bool IsContinualCoverCurrent() const;
    // An edge word with the present bit whose end lies on the side (1 left, 2 right) for a character facing into
    // the surface (against the cover normal): the graph lets it peek round that end.
    uint8_t CanPeek(int32_t side, uint8_t* out = nullptr) const;
    uint8_t CanMoveLaterally(uint8_t* out = nullptr) const;
    uint8_t CanShimmy(uint8_t* out = nullptr) const;
    uint8_t CanVault(uint8_t* out = nullptr) const;
    uint8_t IsLowOpenCover(uint8_t* out = nullptr) const;
    // The low bit of the result in use (0, else 2, else 3, else the continual one); no surface test.
    uint8_t IsLowCover(uint8_t* out = nullptr) const;
    uint8_t IsAtCameraCoverEdge(uint8_t* out = nullptr) const;
    // Not in cover and the initial sensing found a wall.
    uint8_t HasCoverCandidate(uint8_t* out = nullptr) const;
    // The continual cover surface (its owner's kind and index, the cover link); false with kind and id untouched
    // when there is none. The player's is her controller's.
    uint8_t GetCoverSurface(int32_t& kind, int32_t& id) const;
    static uint8_t GetPlayerCoverSurface(int32_t& kind, int32_t& id);

    // The state names that receive each cover modifier list, appended to names. The first three
    // add nothing outside graph sets 0 and 1; the last two are the player's.
    static void ListTriggerCoverStates(int32_t graphSet, KLTArrayOf<const char*>& names);
    static void ListEnterCoverStates(int32_t graphSet, KLTArrayOf<const char*>& names);
    static void ListContinualCoverStates(int32_t graphSet, KLTArrayOf<const char*>& names);
    static void ListCoverToCoverStates(KLTArrayOf<const char*>& names);
    static void ListExternalCornerStates(KLTArrayOf<const char*>& names);

    // The camera's pitch window in degrees; the camera clamps into it while apply is set (and
    // always into -89..89).
    void GetCameraPitchLimits(float& lowest, float& highest, uint8_t& apply) const;
    // The horizontal directions between which the camera may turn; both zero for no limit.
    void GetCameraYawLimits(Vec4& first, Vec4& second) const;
    // What the player's aim is held to in cover: the current continual cover's side (its segment from start to end)
    // and normal, flat; whether she is in a right-hand cover state; no cover (out of cover, or no continual result);
    // and the camera's pitch window (degrees, up positive; no limit where the camera does not clamp).
    struct CoverAimWindow {
        Vec4 side{}, normal{};
        bool rightSide = false;
        bool noCover = true;
        float lowest = -89.0f, highest = 89.0f;
        bool noLimit = true;
    };
    CoverAimWindow GetCoverAimWindow() const;

    // --- Look-at, hand IK and cut-scene clip events (character_lookat.cpp) ---
    // The character's look-at and hand IK modifiers with its bone choices (the kit's defaults
    // elsewhere); the caller keeps the look-at one in lookAtModifier and adds both to the graph.
    BhvRef<class BhvLookAtModifier> MakeLookAtModifier() const;
    BhvRef<class BhvHandIkModifier> MakeHandIkModifier() const;
    // d is the direction the actor looks along (its third component is negated here); the pitch
    // off the horizontal is limited to 25 degrees downward and 55 upward. off eases the look out.
    void SetLookDirection(const Vec4& d, bool off);
    // Aims the look-at modifier for this step from the head's current sample.
    void UpdateLookAtTarget();
    // 1 when the event is a cut-scene clip event (its name starts with '_') and every clip below
    // the state of that name in the "_Cutscene" machine is bound; 0 otherwise.
    uint8_t IsCutsceneClipReady(int32_t eventId) const;
    // A cut-scene clip event's clips prepared for its request: the state of that name in the "_Cutscene" machine
    // is bound from the pool folder unless it is already; 1 when it is then ready, 0 when the event names no such
    // state (or a clip would not bind). The facial form does the same among the face's cut-scene clips (the
    // event is the facial event number). A bind takes the physics world lock as writer.
    uint8_t FindCutsceneClip(int32_t eventId);
    uint8_t FindFacialCutsceneClip(int32_t eventId);

    // --- Behaviour inputs, graph stepping and events; motion step and proxy integration (character_step.cpp) ---
    // One step of behaviour, in the dispatch's order: inputs, graph update, events, facial mode,
    // current state. Variables the graph lacks are skipped.
    // Copies the stick, camera forward and position; for the player also the graph variables.
    void FeedBehaviourInputs(const CharacterStepInput& input);
    void SetBehaviourFlag27();  // "Behavior_Flags" |= 0x08000000
    void FeedButtonFlags(const CharacterStepInput& input);
    // One graph update with the character's context; the generator output is made on first use
    // and cleared for the step after that.
    void UpdateBehaviourGraph(float dt);
    // Drains the character's event queue: animation-state events to their handler only, the rest
    // to the graph with the proxy shape they need; then ReadBackBehaviourFlags.
    void ProcessBehaviourEvents();
    // currentState from the active machines and their newest transitions (-1 when none maps); a
    // changed value first goes to previousState.
    void UpdateCurrentState();
    void UpdateFacialMode();
    // The motion step, in this order after the graph has made its root motion. Moves are physics
    // units per second.
    void ComputeMoveVelocity(float dt, const BhvQsTransform& motion, Vec4& move, CharacterStepInput& input);
    void ApplyVerticalMotion(Vec4& move, const CharacterStepInput& input);
    void ApplyWaterAcceleration(const CharacterStepInput& input, float dt, Vec4& move);
    // While getting up inside something, back to the last free position (eight rays round it).
    void UnstickDuringGetUp(const CharacterStepInput& input);
    void ApplyGravity(const PhysSurfaceInfo& surface, Vec4& move, float dt) const;
    // The player standing with a foot over an edge slides off toward that side.
    void ApplyLedgeSlip(float dt, Vec4& move) const;
    // Hands the move to the proxy and integrates it; keeps the drift correction and the floor's
    // extra velocity.
    void IntegrateProxy(float dt, const Vec4& move);
    // The body follows the proxy with a smoothed height.
    void FollowProxyHeight();
    // Whether a water manipulation runs (the transitions of state 104 or the flags 0x4c).
    bool IsWaterManipulating() const;

    // --- Behaviour requests, proxy shape selection, fall, knock-down and get-up requests (character_requests.cpp) ---
    // The one request path of game code: checks behaviour event e (0..613), may replace it by a
    // related event, switches the proxy to the shape the sent event needs, hands it to the graph
    // and refreshes currentState at once. 1 when sent; 0 when refused, with nothing changed.
    int RequestEvent(int32_t event);
    // A behaviour request of that kind (an event) checked against the current state and carried out
    // as RequestEvent does: 1 when carried out, 0 when refused.
    int CanRequest(int32_t kind) { return RequestEvent(kind); }
    // Switches to shape index only if it fits where the proxy stands: 1, or 0 with the shape in use
    // put back (also for an index outside the slots or an empty slot).
    int TrySetProxyShape(int32_t shapeIndex);
    // The request switch for a target shape (kProxyShapeNoChange: none) of the event being sent: 0
    // when a needed fit test failed and the request is to be refused.
    int SwitchProxyShapeForRequest(int32_t target, int32_t sentEvent);
    // The water's request, past its own gate: the shape the event classifies to by the water's table of cases (set,
    // or tried where it must fit), then the event to the graph and the state refreshed. 0 when a shape it needs did
    // not fit or was held back, with nothing sent.
    int RequestWaterEvent(int32_t event);
    int32_t GetProxyShapeForState(int32_t state) const;  // 0..29
    int32_t GetHangingProxyShape() const;
    // After every step: the shape of currentState, unless an uninterruptible transition runs.
    void SyncProxyShapeToState();
    uint8_t IsInCoverPistolState(uint8_t* out = nullptr) const;
    // Whether the current state is one a fall may start from (with send, "Fall" is requested too).
    uint8_t RequestFall(const CharacterStepInput& input, bool send, uint8_t* out = nullptr);
    // The player's knock-down when the water around it drains fast; once per step.
    void CheckWaterKnockDown(const CharacterStepInput& input, float dt);
    // Requests the get-up event of the first depth threshold exceeded (events parallel to
    // thresholds), else defaultEvent (-1 none), and keeps it in pendingEvent.
    void RequestGetUpByDepth(const float* thresholds, int32_t thresholdCount, const CharacterStepInput& input,
                             const int32_t* events, int32_t eventCount, int32_t defaultEvent);
    // A ragdolled character has come to rest and may be offered a get-up.
    uint8_t IsRagdollSettled(const CharacterStepInput& input, uint8_t* out = nullptr) const;
    // Something solid lies at the ragdoll body of bone (false for a bone without a body).
    bool HasLimbSupport(int32_t bone) const;

    // --- Behaviour-variable drivers, turn rates and desired facing (character_variable_drivers.cpp) ---
    // Each driver writes its behaviour variables (skipped where the graph lacks them) from the
    // controller and the step input; angles are degrees unless said otherwise.

    // The critically damped smoother the drivers share with the cameras: (dt, value in/out,
    // target, velocity in/out, rate). Set by game start-up; while null nothing is smoothed.
    using SmoothFn = void (*)(float dt, float* value, float target, float* velocity, float rate);
    static SmoothFn SmoothCriticallyDamped;
    // "Force_Front" and "Force_Side" from the water push in "TreadWater", 0.5 elsewhere.
    void FeedForceDirection();
    // Raises the input's delayed request bytes once the bit-30 input has been gone half a second.
    void UpdateBehaviourBit30Timer(CharacterStepInput& input, float dt);
    void ClearUnderwaterIdleFlags();
    void FeedExertion(const CharacterStepInput& input);
    // "Water_Height" toward target, kept in 0..1.
    void SmoothWaterHeight(float dt, float target);
    // "TwistH" (and "TwistV") of the player's aim twist toward the desired facing.
    void FeedAimTwist(float dt, const CharacterStepInput& input);
    void FeedBanking(float dt, const CharacterStepInput& input);
    // Backward cat leaps keep no motion along the axis latched when they start.
    void LimitLeapMove(Vec4& move);
    void BlockSurfaceRise(const CharacterStepInput& input, Vec4& move) const;
    void AddDeviceRise(const CharacterStepInput& input, Vec4& move) const;
    // "Fall_Control", "Impact" and "Land_Speed" from the distance fallen (physics units).
    void FeedFallVariables(float dt);
    // The aim yaw (degrees about the up axis, 0 along +y): "Target_Angle" or "Horizontal" by state.
    void FeedTargetAngle(float angle);
    // The state's blend angle for an aim yaw; kNoTargetAngle when the state has none.
    float TargetStateAngle(float angle) const;
    static constexpr float kNoTargetAngle = 1e23f;
    // Heading and device variables in the device states 20..33.
    void AlignForDeviceStates(CharacterStepInput& input);
    // Whether the state lets the stick turn the character, with its rate in degrees per 1/30 s
    // step; rate is written for most states even when the answer is false.
    bool GetTurnRate(const CharacterStepInput& input, float& rate) const;
    // desiredFacing from the stick (camera relative for the player, a world direction for
    // soldiers and passengers); a strafing soldier's second stick pair may be filled in.
    void UpdateDesiredFacing(CharacterStepInput& input);

    // --- Turning and locomotion-variables drivers (character_turning.cpp) ---
    // First driver of graph sets 0, 1, 12 and 13, once per step: the listener's move direction, the
    // phantom aimed for the shape in use, stickMagnitude and speedScale, the turn latch and its
    // variables, the turn requests of the current state and this step's turnAngle (radians about
    // upAxis). A stick pushed straight sideways or straight ahead in a turning state loses its
    // other axis in the input.
    void DriveTurning(CharacterStepInput& input);

    // --- Water manipulation: the held body, arm checks, strength and motion (character_manipulation.cpp) ---
    // Binds body (properties 155 and 158 the two values, 156 the controller's address, the water
    // listener) or, with null, unbinds the held one (its manipulation keys and the listener go). A
    // different body bound while one is held first unbinds the old one.
    void SetManipulatedBody(PhysRigidBody* body, int64_t firstValue, int64_t secondValue);
    // Removes every manipulation key (147..159) the held body carries.
    void ReleaseManipulatedBody();
    // In state 104 the flags 147..153 on the held body; outside it the keys go (and outside 104 and
    // 116, with no transition into them running, the body is unbound).
    void PublishManipulationFlags(const CharacterStepInput& input);
    void UpdateManipulationRanges(float dt);
    void UpdateManipulationStrength(const CharacterStepInput& input, float dt);
    // Cancels a hold whose arm pose has become impossible: the move's x, y, z and the stick are
    // zeroed and manipulationCancel is 1.
    void CheckManipulationPose(CharacterStepInput& input, Vec4& move, float dt);
    // The move of states 104 and 116 (from ComputeMoveVelocity, every character, every step).
    void MoveWithWaterManipulation(Vec4& move, CharacterStepInput& input, float dt);
    void KeepAtHeldBody(Vec4& move, CharacterStepInput& input, float dt);
    void UpdateManipulationRise(Vec4& move, CharacterStepInput& input, float dt);
    // The ragdoll body of a bone (none for a negative bone) gets the impulse, woken first.
    void ApplyBoneImpulse(int32_t bone, const Vec4& impulse);

    // --- Behaviour reset at a pose (character_pose_reset.cpp) ---
    // Restarts the graph from its start states with one generate pass, and places the
    // world-from-model, the ragdoll (pose: one model-space transform per ragdoll bone) and the proxy
    // at transform; clears the old behaviour's timers and latches. A pose whose count is not the
    // ragdoll skeleton's or that holds a non-finite value is refused with a message (false). Under
    // the physics world lock as writer.
    bool ResetBehaviourAtPose(const BhvQsTransform* pose, int32_t poseCount, const BhvQsTransform& transform);
    // In state 7 only: the ragdoll's pose restarted at position (physics units). True when reset.
    bool RecoverFromRagdoll(const Vec4& position);
    // After the locomotion driver has written "Horizontal" (work for graph sets 0 and 1 only): the
    // speed, the four move weights, strafe angle and speed, the holster side leaving cover and the
    // swim speed factors; in the strafe states also the 180-degree strafe turns.
    void DriveLocomotionVariables(float dt, const CharacterStepInput& input);

    // --- Locomotion driver (character_locomotion.cpp) ---
    // The values of one locomotion step that the request choice reads.
    struct LocomotionStep {
        float mag = 0.0f;          // stick length (0.9 while diving or surfacing deep in water)
        float waterTarget = 0.0f;  // "Water_Height" target, 0..1
        bool nearSurface = false;  // the water surface lies less than 0.4 above the root
        bool inWater = false;      // water above the pelvis deeper than -0.2
        bool sprintReady = false;  // may sprint through the water
        bool wadeSprintDry = false;  // out of the water for 16 steps of "Wade_Sprint"
        float coneThreshold = 0.8f;  // desiredFacing . v above it lies within the cone about v
        Vec4 back{}, right{}, left{};
    };
    // Ground and wading locomotion of graph sets 0, 1, 12 and 13: the speed and water variables,
    // the step counters and at most one locomotion request (two in the idle states), then a roll.
    void DriveLocomotion(float dt, const CharacterStepInput& input);
    // The request choice of one step (after the counters): fills events in sending order and
    // returns their count (0..2). Writes "Blindfire" and "Turn_Idle" and quickTurnSteps where the
    // rule says so.
    int32_t ChooseLocomotionRequests(const CharacterStepInput& input, const LocomotionStep& step,
                                     int32_t events[2]);
    // The roll request the roll input asks for in this state; -1 none.
    int32_t ChooseRollRequest(const CharacterStepInput& input) const;
    // "Out" handed straight to the graph from a blend turn, with the request checks and the shape
    // switch but without the request's remaps: 1 when sent.
    int SendOutFromBlendTurn();

    // --- Swimming and soldier water drivers (character_swimming.cpp) ---
    // The player, once per step after the locomotion driver: the swim requests of the current
    // state, waterLevelClass, the "Vertical" steering, then the power swim and the dodges.
    void DriveSwimming(float dt, const CharacterStepInput& input);
    // The powered underwater swim: started along the facing, ended into the fast swim or the idle.
    void DrivePowerSwim(const CharacterStepInput& input);
    // The sideways pushes at the surface and the barrel rolls under water.
    void DriveSwimDodge(const CharacterStepInput& input);
    // Graph set 1, last driver of the step: waterLevelClass, the water events from the depth and
    // the actor's dive and surface orders, and the soldier's "Verticle" steering.
    void DriveSoldierWater(float dt, const CharacterStepInput& input);

    // --- Cover, player aiming and water-power aiming drivers (character_aiming.cpp) ---
    // The request path inlined by the drivers: RequestEvent's refusals without its remaps (and
    // no exception for climbing); on sending, the same proxy shape switch and state refresh.
    int RequestEventInline(int32_t event);
    // Graph sets 0 and 1, once per step: the cover availability bytes, the cover actions of this
    // step's input, the cover variables and coverDirectionMask.
    void DriveCover(float dt, const CharacterStepInput& input);
    // The player, once per step: stance height, pistol grip, aim yaw and pitch, the upper-body
    // twist and the actions of the aiming states.
    void DriveAiming(const CharacterStepInput& input);
    // The player, last driver of the step: twist, turns, push weight and rolls while a water power
    // is aimed.
    void DriveWaterPowerAim(float dt, const CharacterStepInput& input);
    // The twist (degrees) from facing toward the horizontal unit direction (x, y), unclamped:
    // positive to the left.
    float TwistToward(float x, float y) const;
    // "Roll_Forwards" + the roll direction by the stick, after turning to the aim yaw (degrees).
    void RequestAimRoll(const CharacterStepInput& input, float yaw);

    // --- Per-step character dispatch (character_dispatch.cpp) ---
    // One character's step inside the physics step, under the world lock as writer, always over
    // 1/30 s: inputs, drivers, graph update and generate, ragdoll, motion, events, state, pose. 1
    // when it ran; 0 when skipped: out of the world, or left by the set-up without graph or
    // context (counted by SkippedStepCount).
    int PhysicsStep(CharacterStepInput& input);
    // The drivers of the graph set and the per-step timers, before the graph update.
    void RunBehaviourDrivers(CharacterStepInput& input, float dt);
    // Everything after the generate.
    void FinishPhysicsStep(float dt, CharacterStepInput& input);
    void UpdateMotion(CharacterStepInput& input, float dt, const BhvQsTransform& target);
    // Event 9 through the request path; the result is not used.
    void RequestKnockDown();
    void DriveGetUp(CharacterStepInput& input);
    // Support, air and descent times, the fall speed and the landing out of "Fall".
    void DriveFallAndLanding(float dt, CharacterStepInput& input);
    static int32_t SkippedStepCount();

    // --- Character set-up and graph set-ups per graph set (character_setup.cpp, character_graph_setup.cpp) ---
    // The set-up of a new character: position in physics units; coverSystem for graph sets 0 and 1
    // (null otherwise). IsSetUp() tells whether it came out a working character.
    CharacterController(PhysWorld* world, const char* graphFolder, const char* graphFile, const char* skeletonFile,
                        const char* ragdollFile, int32_t collisionGroup, CoverSystem* coverSystem, int32_t graphSet,
                        int32_t animationPool, const Vec4& position);
    bool IsSetUp() const { return setUpComplete != 0; }
    // One per group of graph sets; folder and file as the loader passed them.
    void SetUpPlayerGraph(const char* folder, const char* file, const char* poolFolder);
    void SetUpTerroristGraph(const char* folder, const char* file, const char* poolFolder);
    void SetUpDeadTerroristGraph(const char* folder, const char* file, const char* poolFolder);
    void SetUpPyraGraph(const char* folder, const char* file);
    void SetUpRobotGraph(const char* folder, const char* file);
    void SetUpStoryCharacterGraph(const char* folder, const char* file);
    void SetUpDeadPassengerGraph(const char* folder, const char* file, const char* poolFolder);
    void SetUpPassengerGraph(const char* folder, const char* file, const char* poolFolder);
    // The template graph of a graph set (null until its first character).
    static BhvGraph* BehaviourGraphTemplate(int32_t graphSet);
    // Gives back what the set-up made: graph, context, detector and phantom, listener, facial
    // controller (the controller's end).
    void ReleaseSetUp();

    // --- Get-up pose matcher, cover modifier set-up, cut-scene clip binding (character_graph_parts.cpp) ---
    // A default control on the first animation binding of the file at path, eased out at once; null
    // when the file has no animation.
    static BhvRef<BhvAnimationControl> LoadAnimationControl(const char* path);
    // The "PoseMatchingGenerator" over the get-up animations files[i] (in folder), clip i named
    // clipNames[i], every clip raising the game event endEvent at its end: in behaviourGraph's own
    // numbering (before linking, the graph gets the event's name so that linking maps it).
    BhvRef<BhvPoseMatchingGenerator> CreateGetUpPoseMatcher(const char* folder, const char* const* files,
                                                            const char* const* clipNames, int32_t count,
                                                            int32_t endEvent) const;
    // Builds the cover modifiers on coverBlock and hangs their five lists on the main state machine.
    void SetUpCoverModifiers();
    // The clips of the "_Cutscene" state named like a cut-scene clip event ('_' first): bound from the
    // pool folder, or let go.
    void BindCutsceneClip(int32_t eventId);
    void UnbindCutsceneClip(int32_t eventId);
    static BhvGraph* LoadBehaviorsGraph(const char* folder, const char* file, BehaviorGraphCache& cache);

public:
    // Identity
    int32_t graphSet = 0;        // CharacterGraphSet
    int32_t animationPool = 0;
    int32_t eventPhase = 0;      // 0 after set-up, 1 event delivered by the actor, 2 after the step
    int32_t ownerNumber = -1;    // the driving actor's handle, passed with animation event triggers; -1 none

    // Behaviour kit objects
    BhvCharacter behaviourCharacter;
    BhvGraph* behaviourGraph = nullptr;

    // Behaviour state
    int32_t currentState = 0;    // GlobalBehaviourState, -1 none
    int32_t previousState = 0;
    // The movement record: how the character's steps are being driven. Mode 0 stands (no move stick),
    // 1 walks on its stick (held on foot for kMovementDrivenSteps steps or more), 2 swims; drivenSteps
    // counts the steps the stick has been held on foot. A character in behaviour state 0 while the mode
    // is 1 does not follow its stick. Written after every physics step of the character.
    struct MovementRecord {
        int32_t mode = 0;
        int32_t drivenSteps = 0;
    };
    static constexpr int32_t kMovementDrivenSteps = 10;
    MovementRecord movement{};
    void UpdateMovementRecord(const CharacterStepInput& input);
    KLTArrayOf<BhvStateMachine*> stateMachines{};
    KLTArrayOf<uint32_t> stateMachineKeys{};  // HashFileName of each machine's name
    int32_t behaviourFlags = 0;      // "Behavior_Flags" read back after each batch of events
    int32_t behaviourInfoFlags = 0;  // "Behavior_Info_Flags_2"
    int32_t boneCount = 0;

    // Proxy and physics
    PhysWorld* physicsWorld = nullptr;
    int32_t collisionGroup = 0;
    PhysShape* proxyShapes[kProxyShapeSlots] = {};
    int32_t proxyShapeIndex = 0;
    PhysSimpleShapePhantom* proxyPhantom = nullptr;
    PhysCharacterProxy* proxy = nullptr;
    CharProxyListener* proxyListener = nullptr;
    Vec4 proxyExtents{};   // scale of the character's proportions the shapes are built from
    Vec4 upAxis{0.0f, 0.0f, 1.0f, 0.0f};
    int32_t proxyLayer = 0;

    // Stance
    float stanceToggle = 1.0f;  // exactly 0.0 or 1.0

    // Ragdoll timers and water
    float ragdollTime = 0.0f;           // seconds in state 7
    float ragdollSubmergedTime = 0.0f;  // seconds in state 7 with some body point under water
    int32_t submergedMask = 0;          // bone-submerged flags of this step
    float timeSinceRagdoll = 0.0f;      // seconds outside state 7, capped at 1,000,000
    int32_t waterLevelClass = 0;        // 0, 1 or 2: depth class of the water around the character

    // Frame axes and motion of the step
    Vec4 facing{0.0f, 1.0f, 0.0f, 0.0f};
    float twistAngle = 0.0f;  // degrees
    Vec4 rightAxis{1.0f, 0.0f, 0.0f, 0.0f};
    Vec4 forwardAxis{0.0f, 1.0f, 0.0f, 0.0f};
    Vec4 upAxisWorld{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 bodyAxis{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 waterAcceleration{};
    uint8_t forceRotation = 0;
    uint8_t forcePosition = 0;
    float turnAngle = 0.0f;   // radians
    float speedScale = 0.0f;

    // Motion tweaks
    float aimPitch = 0.0f;    // degrees
    float underwaterTime = 0.0f;
    float waterPushTime = 0.0f;
    float axisTurnRate = 0.0f;  // radians per second
    Vec4 previousAxis{};
    int32_t coverSenseMode = 0;  // 0, 1 or 3
    uint8_t ragdollLimitsApplied = 0;
    float ragdollSavedLinearLimit = 0.0f;
    float ragdollSavedAngularLimit = 0.0f;
    int16_t pelvisBone = -1;
    int16_t headBone = -1;
    PhysRigidBody* heldWaterBody = nullptr;

    // Requests, step timing and manipulation
    int32_t pendingEvent = -1;
    float stateTime = 0.0f;  // seconds since currentState last changed
    int32_t restartFlags[2] = {};
    int8_t manipulationHands[2] = {-1, -1};
    float bothHandsTime = 0.0f;
    uint8_t manipulationFlag = 0;

    // The stand-in of the driving actor.
    CharacterActorRecord actor{};

    // Fields of the proxy listener, proxy set-up and assists
    BhvFootIkModifier* footIkModifier = nullptr;  // the graph's "FootIKModifier", null when none
    float footIkErrorSum = 0.0f;                  // -0.5..0.5
    // Map regions under the pelvis bone, bone 0, the proxy, the root and one unit ahead; -1 none.
    int32_t regionUnderPoint[5] = {-1, -1, -1, -1, -1};
    float powerSwimSpeed = 0.0f;
    int32_t actorHandle = 0;  // handed to the squeeze hook

    // Fields of the ray casts, ground probes, reset and placement
    BhvQsTransform previousWorldFromModel{};  // saved before the graph update
    BhvQsTransform rootMotion{};
    Vec4 desiredFacing{0.0f, 1.0f, 0.0f, 0.0f};
    float facingDelta = 0.0f;  // degrees from facing to desiredFacing
    Vec4 frameAxes[4] = {};    // right, forward, up, body with w = 0
    Vec4 rootPosition{};       // world-from-model translation of the last frame update
    Vec4 aimPoint{};           // game units
    Vec4 previousAimPoint{};   // aimPoint as the step before left it (the dispatch copies it before the frame axes)
    Vec4 forcedRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 forcedPosition{};
    uint8_t headingChanged = 0;
    // 1 from a reset until a physics step first runs the graph (a character's steps wait for its room's collision)
    uint8_t awaitingStep = 0;
    uint8_t supportedNow = 0;  // the proxy stood on ground this step (kept by the character step)
    int32_t settleCounter = 0; // steps since the last get-up (0..50)
    float airborneTime = 0.0f;  // seconds since the proxy last stood on ground (0 in a supported step)
    float descentTime = 0.0f;
    float fallDistance = 0.0f;
    int32_t fallGraceSteps = 0;

    // Fields of the ragdoll, world membership and penetration recovery
    bool outOfWorld = false;  // buffers keep their index; held bodies ignore the bone position
    std::unique_ptr<BhvRagdollDriver> ownRagdollDriver;  // the driver SetUpRagdoll made
    std::vector<float> ragdollBodyMasses;                // per ragdoll body
    RagdollBoneSet ragdollBones{};
    BhvKeyframeBonesModifier* keyframeBonesModifier = nullptr;
    BhvRigidBodyRagdollControlsModifier* rigidBodyRagdollModifier = nullptr;
    std::unique_ptr<BhvRagdollPenetrationDetector> penetrationDetector;
    mutable std::vector<BhvRagdollPenetration> penetrationResults;
    Vec4 pelvisPosition{};
    Vec4 previousPelvisPosition{};
    float waterLevels[4] = {};  // above pelvis, below pelvis, depth, surface height
    CharacterWaterState waterState{};  // what the physics step's water hooks keep
    uint8_t holdingRelease = 0;
    FootIkRecord footIk{};

    // Fields of the pose samples and held bodies
    int32_t poseBufferIndex = 0;  // the buffer of each pair holding the current sample
    struct PoseBuffers {
        std::vector<Vec4> positions[2];
        std::vector<Vec4> rotations[2];
        std::vector<Vec4> modelPositions;
        std::vector<Vec4> modelRotations;
        std::vector<std::array<float, 16>> matrices;
        std::vector<int32_t> boneFlags;
        std::vector<const char*> boneNames;
        uint32_t modelSamples = 0;  // samplings that wrote the model-space pose (the set-up's values are not one)
    } poseBuffers;
    PoseSampleJob poseSampleJob{};
    struct GripList {
        KLTArrayOf<GripEntry*> entries{};
        ~GripList();
        int32_t Count() const { return entries.Count(); }
    } gripEntries;
    struct ModelInstanceLink {
        int32_t handle = 0;
        std::vector<int32_t> parts;
        ~ModelInstanceLink();
    } modelInstance;

    // Fields of the cover block, cover tests and camera limits
    CoverBlock coverBlock{};
    Vec4 stepCameraForward{};  // the step input's camera forward (game axes, z down)

    // Fields of the behaviour inputs, graph stepping, events and the motion step
    float stepStick[4] = {};        // the input's stick up and right and the second stick pair
    Vec4 stepCameraPosition{};      // the input's camera position (physics units)
    std::unique_ptr<BhvGeneratorOutput> generatorOutput;  // made by the first graph update
    Vec4 lastFreePosition{};        // proxy position at the last getting-up step without penetration
    Vec4 driftCorrection{};         // the planned horizontal move the proxy missed, at most 0.05 long
    float verticalVelocityDelta = 0.0f;  // change of the proxy's vertical speed by the last integration
    Vec4 teleportPosition{};        // a pending placement, taken by the next integration
    float teleportHeading = 0.0f;   // radians about upAxis
    uint8_t teleportPending = 0;
    float wadeSprintFactor = 1.6f;  // speed factor of "Wade_Sprint"
    // Kept by the per-step dispatch; read here.
    PhysSurfaceInfo proxySurface{kPhysSupportUnsupported, {}, {}, -1};  // the proxy's support check of this step
    Vec4 extraVelocity{};           // the floor's velocity, added to the next step's move

    // Fields of the behaviour requests, proxy shape selection, falls and get-ups
    // Owned by the variable drivers, the per-step dispatch and the motion step; read here.
    uint8_t behaviourBit30Clear = 0;    // the last step's input had behaviourBit30 clear
    float fallSpeed = 0.0f;             // downward proxy speed while unsupported
    Vec4 lastMoveVelocity{};            // the move of the previous step
    // One drop of the water level around the player at a time (metres, seconds).
    float lastWaterDepth = 0.0f;
    float waterDropTotal = 0.0f;
    float waterDropTime = 0.0f;

    // Fields of the behaviour-variable drivers, turn rates and desired facing
    Vec4 waterPushVector{};            // horizontal water push of "TreadWater"
    float waterHeightVelocity = 0.0f;  // per step, at most 2 dt
    float behaviourBit30Timer = -1.0f; // seconds, -1 idle
    uint8_t behaviourBit30Fired = 0;   // the timer fired this step
    Vec4 turnAxis{};                   // facing x desiredFacing: z > 0 for a turn to the left
    float twistWeight = 0.7f;          // aim twist weight of the ordinary states
    float twistVelocity = 0.0f;
    float bankingVelocity = 0.0f;
    Vec4 leapAxis{};                   // latched during backward cat leaps
    float aimYaw = 0.0f;               // degrees, the last yaw given to FeedTargetAngle
    // "Behavior_Flags" and "Behavior_Info_Flags_2" as read back at the end of the last step.
    int32_t stepBehaviourFlags = 0;
    int32_t stepBehaviourInfoFlags = 0;
    int32_t standTurnEnabled = 0;      // the player may blend-turn on the spot
    int32_t turnHoldSteps = 0;         // counts down from 4 once standTurnEnabled is set

    // Fields of the turning and locomotion-variables drivers
    Vec4 turnDirection{0.0f, 1.0f, 0.0f, 0.0f};  // unit horizontal facing of the last step that had one
    Vec4 latchedFacing{0.0f, 1.0f, 0.0f, 0.0f};  // desiredFacing at the last turn latch
    Vec4 latchedTurnAxis{};                      // turnAxis at the last turn latch
    float latchedTurnAngle = 0.0f;               // degrees
    int32_t turnRelatch = 0;                     // the stick was released during a blend turn
    float stickMagnitude = 0.0f;                 // stick length of this step
    float underwaterTurnRate = 0.0f;             // degrees per step, ramped in "Underwater_Idle"
    int32_t quickTurnSteps = 0;                  // kept by the locomotion driver: 4 while jogging or sneak-walking, then down to 0
    float smoothedSpeed = 0.0f;                  // the speed smoothed toward the stick length
    // Smoother velocities: [0] speed, forward weight, the soldier's strafe speed; [1] backward
    // weight, the soldier's strafe angle; [2] left weight; [3] right weight.
    float moveVelocity[4] = {};

    // Fields of the locomotion driver
    int32_t wadingSteps = 0;         // consecutive steps with water at the character
    int32_t dryWadeSprintSteps = 0;  // consecutive steps of "Wade_Sprint" out of the water
    int32_t jogSteps = 0;            // consecutive steps of "Jog_Graph" or "Cover_Sprint"
    float sneakSpeedVelocity = 0.0f;
    float jogSpeedVelocity = 0.0f;
    float swimSpeedVelocity = 0.0f;
    float swimSpeedValue = 0.0f;     // the swim speed last written to "SwimSpeed"
    float panicOverride = 0.0f;      // 0..1 from the graphs' "Set Panic"; 0 none, else "SwimPanic" = 1 - it

    // Fields of the swimming and soldier water drivers
    int32_t verticalHold = 0;       // "Vertical" set straight from the steering in state 10; no smoothing
    float verticalVelocity = 0.0f;  // velocity of the "Vertical" smoothing (the soldier's "Verticle" too)
    float surfaceBlend = 0.0f;      // set to 1.0 on surfacing; the player and camera code ease it back

    // Fields of the cover, player aiming and water-power aiming drivers
    uint8_t canVault = 0;        // cover actions available at this step
    uint8_t canLateralMove = 0;
    uint8_t canTraverse = 0;
    uint8_t canShimmy = 0;
    uint8_t canEnterCover = 0;   // out of cover with a cover candidate
    Vec4 lastCameraForward{};    // the step input's camera forward
    int32_t coverDirectionMask = -1;  // cover directions the cover modifiers may take (bit d: d allowed)
    float coverHeightVelocity = 0.0f;
    float peerVelocity = 0.0f;
    float blindfireVelocity = 0.0f;
    float stanceVelocity = 0.0f;
    float pushTarget = 0.0f;     // 0.0 or 1.0: the water-power push weight's target
    float pushVelocity = 0.0f;
    // Kept by the per-step dispatch and the swimming driver; read here.
    uint8_t weaponDrawn = 0;          // 1 for non-player sets; the player's pistol is drawn
    uint8_t stanceTogglePending = 0;  // the timed stance code toggles the stance
    int32_t aimPitchHold = 0;         // the underwater and surface aim states keep their pitch

    // Words the player's state machine and cameras read of the character: the sequence keys' control word ("Start
    // Control" 1, "Stop Control" 0; the hacking-game exits clear it), the vent byte (1 while the player's input finds
    // room over the character, 0 under a low ceiling: a vent), the swim-cover byte (kept by each step: in state 104
    // under water) and the facing a turn to the camera copies.
    int32_t sequenceControl = 0;
    uint8_t outOfVent = 1;
    uint8_t swimCover = 0;
    Vec4 secondFacing{};
    // The sequence keys' switches: "Toggle Gravity" writes its value, "Water Interaction" whether it is on.
    int32_t sequenceGravity = 0;
    uint8_t sequenceWaterInteraction = 0;
    // At the spawn of the actor that takes the character: no sequence drives it, no mode is left from before.
    void ClearSequenceWords() {
        sequenceControl = 0;
        sequenceGravity = 0;
        sequenceWaterInteraction = 0;
        outOfVent = 1;
        swimCover = 0;
        secondFacing = Vec4{};
        waterState.waterMode = 0;
    }

    // Fields of the per-step dispatch
    CharacterStepInput ownStepInput{};  // the player's block, written before its step; a soldier's built for it
    float surfaceRiseRate = 0.0f;       // change of the water surface height per second
    float surfaceSampleHeight = 0.0f;
    float surfaceSampleTime = 0.0f;     // 0: no window running
    uint8_t modifierLatch = 0;          // 1 set by a modifier, then 2, then 0
    uint8_t driverHeld = 0;             // one-shot byte set before the aiming driver
    uint8_t recoilPending = 0;          // the weapon code's recoil record: value, then flag
    float recoilValue = 0.0f;
    RecoilRequest recoilRequest{};      // the fired recoil kind, delivered before the graph update
    float impulseVelocity = 0.0f;       // one-shot speed along upAxis
    BhvModifierList* postGraphModifiers = nullptr;  // run after each generate; null none

    // Fields of the look-at, hand IK and cut-scene clip events
    class BhvLookAtModifier* lookAtModifier = nullptr;  // null for kinds without one
    Vec4 lookDirection{};  // physics frame, pitch-limited
    int16_t lookAtNeckBone = -1;
    int16_t lookAtHeadBone = -1;
    // Hand IK bones per side (left 0, right 1).
    int16_t handShoulderBone[2] = {-1, -1};
    int16_t handShoulderSiblingBone[2] = {-1, -1};
    int16_t handElbowBone[2] = {-1, -1};
    int16_t handElbowSiblingBone[2] = {-1, -1};
    int16_t handWristBone[2] = {-1, -1};
    // The reaching nodes' hand-bone tables (0 left, 1 right, as the hand IK numbers its hands): each
    // hand's bone of the animation skeleton, and the bone whose pose position a reach may keep;
    // -1 until the body-part maps are built.
    int16_t handBones[2] = {-1, -1};
    int16_t handKeepBones[2] = {-1, -1};

    // Fields of the body-part maps (empty while the behaviour utilities are not installed)
    BodyPartMap ragdollPartMap;
    BodyPartMap animationPartMap;

    // Fields of the character set-up and graph set-ups
    TargetPairEntry targetPairs[kTargetPairEntries];
    FacialBehaviour facialBehaviour;
    int32_t facialMode = -1;
    uint8_t setUpComplete = 0;  // 1 when the set-up made a working character
    int32_t graphIsClone = 0;
    BhvRef<BhvGraph> ownGraph;  // the clone or the per-character graph this controller holds
    std::unique_ptr<hkABIWaterRBInteractListener> waterInteractListener;
    std::unique_ptr<BhvContext> behaviourContext;
    CoverSystem* coverSystem = nullptr;
    BhvPoseMatchingGenerator* poseMatchingGenerator = nullptr;
    class BhvHandIkModifier* handIkModifier = nullptr;
    float ragdollTotalMass = 0.0f;
    int32_t manipulationFlags = 0;  // injections add to it

    // Fields of the grab points: the sources a character senses (bit 0 ordinary sources, bit 1 bodies
    // carrying key 140; 0 none), the traversal word (bit 2 holding: higher region probe, no new grab
    // slots, every face of a body counts), the state word (bit 9 marks the no-grab zone), the movement
    // word (bits 8, 9: reach 4 m), the weapon-state and stance words (0 and 2: reach 3 m).
    uint32_t grabSenseFlags = 1;
    uint32_t traversalFlags = 0;
    uint32_t grabStateFlags = 0;
    uint8_t noGrabZone = 0;
    uint32_t movementFlags = 0;
    int32_t weaponStateWord = 0;
    int32_t stanceWord = 0;

    // Fields of the ragdoll's hit reactions: the hit table, the keyframe blend right after it, and the bones the
    // ragdoll's rigid-body control drives (a hit takes its bones out while its slots live).
    RagdollHitReaction hitReaction;
    RagdollKeyframeBlend keyframeBlend;
    std::vector<int16_t> drivenBones;
    // The two pairs of skeleton bones the climbing spring keeps inside the probed room; -1 none.
    int16_t springLimitBones[2][2] = {{-1, -1}, {-1, -1}};

    // Character set-up: initial values of fields the later steps use, and the objects it makes
    float turnDamping = 0.0f;     // per-second log of the turn damping
    float speedFactor = 0.0f;
    int32_t stateTimeState = 0;   // the state stateTime counts, -1 none
    float manipulationRangeLow[20] = {};
    float manipulationRangeHigh[20] = {};

    // Water manipulation
    float manipulationStrength = 0.5f;  // 0.1..1.25
    float manipulationTime = 0.0f;      // seconds in 104/116
    float aimHoldTime = 0.0f;           // seconds in 104/116 with the pistol drawn
    float manipulationCancel = 0.0f;    // 1 once the arm checks cancelled the hold
    float misalignTime = 0.0f;
    uint8_t firstCheck = 1;             // the first arm check after entering is still due
    Vec4 manipulationVelocity{};        // the smoothed steering velocity (physics units per second)
    Vec4 manipulationDirection{};       // this step's stick steering direction times the strength
    uint8_t riseRequested = 0;
    float riseSpeed = 0.0f;             // units of 1/30 per step
    float riseTime = 0.0f;              // seconds manipulationFlag has stayed set
    Vec4 gripPointA{}, gripPointB{};    // in the held body's frame
    BhvRef<BhvProjectData> projectData;
    class RagdollPenetrationRaycastInterface* penetrationRaycast = nullptr;  // owned
    class PhysAabbPhantom* penetrationPhantom = nullptr;  // the world's and the detector's
    int32_t setUpFailure = 0;  // SetUpFailure: why the set-up stopped
    uint8_t setUpStarted = 0;  // the set-up constructor ran (ReleaseSetUp has work)
};

// Static tables and lists shared by every character.
// The event-name and variable-name lists of a graph set (null outside 0..13).
BhvNameList* BehaviourEventNameList(int32_t graphSet);
BhvNameList* BehaviourVariableNameList(int32_t graphSet);
// The attribute-name list of a set: empty until its first graph links against it.
BhvNameList* BehaviourAttributeNameList(int32_t graphSet);
// Fills a set's lists once: events 0..613 then the animation-state and cut-scene events, and
// variables 0..195, each position holding the set's name or the empty text.
void FillBehaviourNameLists(int32_t graphSet);
// Empties every set's lists (the game's end; a test filling them again after changing the cut-scene list).
void ResetBehaviourNameLists();
// The fixed name of event id / variable id in a set; the empty text when the set has none, null
// outside the fixed range.
const char* BehaviourEventFixedName(int32_t graphSet, int32_t eventId);
const char* BehaviourVariableFixedName(int32_t graphSet, int32_t variableId);

// The cut-scene animation list: replaced by the loader; an empty list gives no cut-scene events.
void SetCutsceneAnimationNames(const char* const* names, int32_t count);
int32_t CutsceneAnimationCount();
const CutsceneAnimationName* CutsceneAnimationAt(int32_t i);
int32_t FindCutsceneEventId(uint32_t key);  // 724 + position, -1 when none

void SetAnimationPoolFolder(const char* text, int32_t pool);
const char* GetAnimationPoolFolder(int32_t pool);  // the empty text when unset; null outside

// The process-wide player controller (null until the player's character is made).
CharacterController* GetPlayerCharacterController();
void SetPlayerCharacterController(CharacterController* controller);

// One critically damped step of value towards target through the game's smoothing hook; without the hook the
// value stays.
inline void SmoothCharacterValue(float dt, float& value, float target, float& velocity, float rate) {
    if (CharacterController::SmoothCriticallyDamped)
        CharacterController::SmoothCriticallyDamped(dt, &value, target, &velocity, rate);
}
