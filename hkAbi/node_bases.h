#pragma once
// What the game's behaviour nodes share: the mix-ins (the state a climbing modifier is attached
// to, the mark of the traversal conditions, the stand-alone predicate base), the target relative to
// a bone of the character, and the control predicate. Node objects are the runtime's reference-
// counted objects (made with count 1, handed to a graph or list, released by their maker); the
// stand-alone predicates are plain objects of the global allocator.
//
// Threads: the thread that steps the character's graph (the main thread, in the character write
// lock); nothing here locks.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_node.h"

class BhvGeneratorOutput;
class BhvModifier;
class BhvStateMachine;
class CharacterController;

// The state a modifier is attached to: none until attached.
struct hkABIClimbBaseModifer {
    BhvStateMachine* stateMachine = nullptr;
    int32_t stateId = -1;
    // Back to no state (what loading a node of a file does).
    void ResetAttachedState() {
        stateMachine = nullptr;
        stateId = -1;
    }
    // The first machine of the controller's table named like machineName (null when none), and the
    // id of its first state named exactly stateName (unchanged when none).
    void attachState(CharacterController* controller, const char* machineName, const char* stateName);
    // The modifier inside a new list, wrapped round the attached state's generator. Takes over the
    // caller's reference: one is dropped once the list holds the modifier, and also when there is no
    // state to put it in.
    void injectIntoState(BhvModifier* modifier);
};

// Marks the game's traversal conditions; three words that loading resets to 0, -1, -1.
struct hkABIClimbBasePredicate {
    int32_t predicateWords[3] = {0, -1, -1};
    void ResetPredicateWords() {
        predicateWords[0] = 0;
        predicateWords[1] = predicateWords[2] = -1;
    }
};

// The base of the stand-alone predicates. Destroying through it destroys the whole object.
class hkABIPredicateBase {
public:
    virtual ~hkABIPredicateBase() = default;
    // The default passes.
    virtual void evaluate(bool& result, const BhvContext& context, const BhvGeneratorOutput& output) {
        (void)context;
        (void)output;
        result = true;
    }
};

enum BoneRelTargetMode : uint8_t {
    kBoneRelTargetFixedAxis = 0,
    kBoneRelTargetNoDirection = 1,
    kBoneRelTargetStickDirection = 2,
    kBoneRelTargetFixedAxisInStickCone = 3,
};

// World axes a stick drives or an offset follows.
enum TargetAxisCode : int32_t {
    kTargetAxisCharacterForward = 0,
    kTargetAxisCharacterRight = 1,
    kTargetAxisCharacterUp = 2,
    kTargetAxisCameraForward = 3,   // variables 70-72
    kTargetAxisCameraRight = 4,     // the camera forward's horizontal right (y, -x, 0)
    kTargetAxisWorldZ = 5,
};

// A target relative to a bone of the character (bone -1: the character root).
struct hkABIBoneRelTarget {
    uint8_t mode = kBoneRelTargetFixedAxis;
    int16_t bone = -1;
    bool useAnimatedPose = false;  // the bone of the animated pose, else the ragdoll body mapped to it
    Vec4 offset{0, 0, 0, 0};       // weights of the world forward, right and up added to the bone
    Vec4 axis{0, 1, 0, 0};         // model-space target direction in modes 0 and 3
    int32_t directionAxes[2] = {kTargetAxisCharacterUp, kTargetAxisCharacterRight};
    float coneAngle = 0.7853982f;  // radians, half angle of mode 3's cone
    bool useStickOffset = false;
    int32_t offsetAxes[2] = {kTargetAxisCharacterUp, kTargetAxisCharacterRight};
    float offsetWeights[2] = {1.0f, 1.0f};
    float maxOffset = 100.0f;
    float turnAngle = 0.0f;        // radians, about the normal of the two axes
    bool stickInside = true;       // the stick range test passes inside the ranges (false: outside)
    float stickYMin = -100.0f, stickYMax = 100.0f;
    float stickXMin = -100.0f, stickXMax = 100.0f;
    float stickSumMin = -1.0f, stickSumMax = 100.0f;

    // What getTargetTransform gives: the bone transform and the target is always delivered.
    struct Result {
        bool valid = false;
        Vec4 rows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        Vec4 translation{0, 0, 0, 0};
        Vec4 position{0, 0, 0, 0};
        Vec4 direction{0, 0, 0, 0};
    };
    // The result flag: false for an invalid target (a bone outside the skeleton or, from the ragdoll,
    // without a body; a mode outside 0..3, a missing stick or camera
    // variable, a still stick in modes 2 and 3, or the stick range test failing); in mode 3 the cone
    // test; true otherwise.
    Result getTargetTransform(const BhvContext& context, const BhvGeneratorOutput& output) const;
    // A world axis by its code.
    static Vec4 getAxis(const BhvContext& context, const BhvGeneratorOutput& output, int32_t code);
};

// Control-bit masks, a bone-relative target, a custom test and an invert flag.
class hkABIControlPredicate {
public:
    using CustomTest = void (*)(bool& result, const hkABIControlPredicate& predicate, const BhvContext& context,
                                const BhvGeneratorOutput& output);
    virtual ~hkABIControlPredicate() = default;

    uint32_t requiredBits = 0;   // some must be set in variable 69
    uint32_t forbiddenBits = 0;  // none may be set in variable 65
    hkABIBoneRelTarget target;
    CustomTest customTest = nullptr;
    bool invertResult = false;

    bool evaluate(const BhvContext& context, const BhvGeneratorOutput& output) const;
};
