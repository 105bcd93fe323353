#pragma once
// What the physics step and its services need of characters, actors and the water, filled by
// those subsystems when they arrive (null entries skip their work). Characters are opaque here:
// the character controller's own objects.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;

// The per-step input of a character's step (the character controller owns the full record;
// these are the fields the physics step and the water hooks share).
struct CharacterStepInput {
    float wantedDirection[2];
    float rootFlow[4];
    uint32_t submergedBones;
    float drive[4];
    float rootImmersion, rootFloorHeight, rootDepth, rootSurface;
    float secondBoneDepth, secondBoneImmersion;
    float waveInput;
    uint8_t leaveWaterInput;
    uint8_t surfaceSwim;
    uint8_t subStepMarker;  // cleared by the world step before a second sub-step
    uint8_t dead;           // the player's actor is dead
    uint8_t waveLatchInput;
    uint8_t noWater;
    uint8_t noWaterPush;
    uint8_t reducePushInState10;
    uint8_t actionInput12;
    uint8_t airAboveWater;
    uint8_t playerNoWaterPush;  // the player's noWaterPush in a non-player copy
    uint8_t spare;
    // What the character controller's drivers read: the camera's forward vector, the stick pair
    // (a world-space direction for a non-player character), the water above pelvis and head
    // (metres), the water below the pelvis and the immersion at the second water probe, and the
    // action bytes.
    float cameraForward[3];
    float stickUp, stickRight;
    float waterAbovePelvis, waterAboveHead;
    float waterBelowPelvis, waterDepthImmersed;
    uint8_t surfaceInput;      // rise to the surface
    uint8_t coverInput;        // the player asks to take cover
    uint8_t fastRagdollInput;  // the actor raises a non-player character's ragdoll speed limit
    // What the variable drivers and the turning read: the second stick pair (up, right), the aim
    // direction (physics axes), the step time (seconds, 1/30), the exertion, the swim hold (while
    // positive under water the stick counts as released), the device's height value and the
    // action bytes.
    float verticalStick, lateralStick;
    Vec4 aimDirection;
    float stepTime;
    float exertion;
    float swimInputHold;
    float deviceHeight;
    uint8_t pistolDrawn;
    uint8_t behaviourBit30;
    uint8_t delayedRequestInput[2];  // raised by the bit-30 timer
    uint8_t aimResetInput[2];        // either one clears the aim twist
    uint8_t surfaceMode;             // 2 lets an underwater aim rise to the surface
    uint8_t deviceLockInput;         // the device states keep heading and variables
    uint8_t stanceInput;             // toggle the stance
    uint8_t standAllowed;            // there is room to stand up
    // What the requests, falls and get-ups read.
    uint8_t supported;         // the proxy had support at this step's support check
    uint8_t powerAim;          // a water power is being aimed
    int32_t getUpRequest;      // non-zero lets a ragdolled character be offered a get-up
    // What the behaviour inputs and the motion step read: the camera position (physics units),
    // the sixteen button states (0 none, 1, 2 or 3) and the action bytes.
    float cameraPosition[3];
    uint8_t buttons[16];
    uint8_t behaviourBit21;
    uint8_t aimMode;
    // What the cover, aiming and water-power aiming drivers read: the action bytes of this step
    // (aimMode, above, is 0, 1 or 2).
    uint8_t actionInput;
    uint8_t vaultInput;
    uint8_t sideInput;
    uint8_t rollInput;
    uint8_t pushInput;
    uint8_t powerPushInput;
    // What the locomotion driver reads: the water depth (surface minus floor, metres) and surface
    // height (physics units), the player's state value, the breath (0..1), a speed that replaces
    // the stick length when positive, and the action bytes.
    float waterDepth;
    float waterSurfaceHeight;
    float stateValue;
    float breath;
    float speedOverride;
    uint8_t forwardOnly;
    uint8_t turnLockAlt;
    uint8_t noJogTurn;
    uint8_t sneakInput;
    uint8_t crouchInput;
    uint8_t diveInput;
    // What the swimming drivers read: the water depth (surface minus floor, metres), the breath
    // (0..1; at 0 the swimmer panics), a speed that replaces speedScale when positive, the
    // downward and upward halves of the vertical steering (each 0 or more) and the swim actions of
    // this step (diveHold stays set with diveInput while a dive goes on).
    float swimDownAxis, swimUpAxis;
    uint8_t diveHold;
    uint8_t swimHoldInput;         // asks for the underwater idle
    uint8_t powerSwimInput;
    uint8_t dodgeLeftInput, dodgeRightInput;
    uint8_t keepAtSurface;         // needed to surface; keeps the swimmer from going under on its own
    uint8_t incrementalVertical;   // the steering moves "Vertical" from its current value
    // What the turning and the locomotion variables read (with aimMode and actionInput, above).
    // What the dispatch reads: the camera's right vector ((forward.y, -forward.x, 0)) and the
    // player's knock-down request of this step.
    float cameraRight[3];
    uint8_t knockDown;
    // What the water manipulation reads of the player code: a toggle byte it clears when the hold
    // goes limp or firm, and the pistol selection (-1 lets the pistol aim sink the hold).
    uint8_t manipulateToggleInput;
    int8_t pistolSelect;
};

// An actor's state as the step reads it.
struct PhysicsActorView {
    float health;               // 0..1
    int32_t type;               // 0 the player
    Vec3 position;              // game units
    int32_t lastReportedState;  // behaviour state last given to the state-change callback
    int32_t characterRecord;    // character-record index held by the actor's controller
};

constexpr int kMaxRagdollSamples = 20;

struct PhysicsCharacterHooks {
    void* (*player)();                    // the player character, null when none
    int (*playerInPlay)();                // non-zero while the player takes part in play
    int (*npcRowCount)();                 // rows of the AI object table, in visiting order
    void* (*npcCharacterAt)(int row);     // the row's character when it has a live actor
    int (*findActor)(void* character, PhysicsActorView* out);  // 1 with a live actor
    CharacterStepInput* (*stepInput)(void* character);
    void (*waterHooks)(void* character, CharacterStepInput* input);
    void (*step)(void* character, CharacterStepInput* input);
    void (*clearStepByte)(void* character);
    void (*setLastReportedState)(void* character, int32_t state);
    int32_t (*behaviourState)(void* character);  // -1 none
    // Tracked bone 0 (first) or 1 (second): its ragdoll body, null when none.
    PhysRigidBody* (*trackedBoneBody)(void* character, int which);
    int (*ragdollBodies)(void* character, PhysRigidBody** out, int max);  // the number it has
    int (*skipTransforms)(void* character);     // the character's skip byte
    void (*flipFrameParity)(void* character);
    void (*copyTransforms)(void* character);
    // Adds delta to the health of the actor driving the character.
    void (*changeHealth)(void* character, float delta);
    float (*timeInWater)(void* character);    // seconds; -1 without a live actor
    // The first and fourth region ids the character's controller keeps.
    int (*regionIds)(void* character, int32_t* first, int32_t* fourth);
    int32_t (*markedCharacterRecord)();       // the character record named "Marra"
    // Inside the physics step: the water's push knocked a non-player character off its feet.
    void (*sweptByWater)(void* character);
};
extern PhysicsCharacterHooks g_PhysicsCharacterHooks;

// Services of the water, gameplay and link subsystems that the step and upkeep call.
struct PhysicsStepHooks {
    void (*completeBackgroundContent)();          // streaming: finished background content, before each step (main)
    void (*hitRope)(PhysRigidBody* body, float strength, const Vec4& hitVector);
    void (*stepMovers)(float dt);
    void (*stepRopes)(float dt);
    void (*bodyWaterForces)(float dt);
    int (*viewpointRegionCount)();                // at least one known viewpoint region
    void (*updateGrabPoints)(class ZWMap* map, class PhysWorld* world);
    void (*grabPointPoolSetup)();                 // once, when the world is made
    // When the world is made, before any body: its group filter (installed in the world, one
    // reference for the caller; the layer table of CreateCollisionFilter without the hook), then
    // the behaviour utilities' globals.
    class PhysGroupFilter* (*createGroupFilter)();
    void (*createBehaviourGlobals)();
    void (*queueWaterJobs)();                     // the water simulation's jobs of a step request
    int (*invincible)();                          // the game's invincible switch
    void (*waterBoneHook)(const Vec3& position, const Vec3& velocity, void* player);
    void (*attachImpactSound)(PhysRigidBody* body, uint32_t key);
    // At the start of every sub-step, under the writer side of the world lock: the bullet hits
    // queued on loose bodies since the last one.
    void (*flushBodyHits)();
    // The impact sound of a hit body's material; volume < 0 means the material's own volume.
    void (*bodyImpactSound)(PhysRigidBody* body, float volume);
};
extern PhysicsStepHooks g_PhysicsStepHooks;

// The state-change callback of the step: (state, 0, character record, character).
using BehaviourStateCallback = void (*)(int32_t state, int32_t zero, int32_t characterRecord, void* character);
void SetBehaviourStateCallback(BehaviourStateCallback callback);
// States for which no callback is made.
bool IsBehaviourStateSkipped(int32_t state);
