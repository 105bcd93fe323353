#pragma once
// The sensing modifiers the traversal set-up injects into states of the player's graphs. Once per
// behaviour step of their state they look for something the character can grab, a rigid body near a
// point placed relative to the character (body sense) or a surface hit by a short ray (ray sense),
// write it into a shared custom target, and report through control bits, an event and callbacks. A
// callback may hold the target: the sensor then stops searching and keeps reporting until released.
//
// Threads: the character's behaviour step (main thread, character write lock); the physics world is
// only queried.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "hkAbi/body_queries.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_node.h"

class CharacterController;

class hkABISenseBaseModifier : public BhvModifier, public hkABIClimbBaseModifer {
public:
    // The last gate before sensing: sets *out (true: may sense) and returns out.
    using AcceptCallback = bool* (*)(bool* out, hkABISenseBaseModifier* modifier, const BhvContext& context,
                                     BhvGeneratorOutput& output);
    using ResultCallback = void (*)(hkABISenseBaseModifier* modifier, const BhvContext& context,
                                    BhvGeneratorOutput& output, float lastStepTime);
    using LifeCallback = void (*)(hkABISenseBaseModifier* modifier, const BhvContext& context);

    enum HoldMode : uint8_t {
        kHoldSearching = 0,
        kHoldReportSensed = 1,     // held: success reported every step
        kHoldReportNotSensed = 2,  // held: failure reported every step
    };

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
    // The search: writes the target, or leaves it released.
    virtual void sense(const BhvContext& context, BhvGeneratorOutput& output) = 0;

    // 0 releases the target; 1 and 2 hold it; any other value is only stored.
    void setHoldMode(uint8_t mode);
    void setTarget(hkABICustomTarget* target) { senseTarget = BhvRef<hkABICustomTarget>::Share(target); }
    // Empties the character's event queue and queues senseEvent (nothing for -1).
    void raiseSenseEvent(const BhvContext& context);
    // Modify in two halves around the search: whether to search (held and consumed targets are only
    // reported), then what the result reports.
    bool beginSense(const BhvContext& context, BhvGeneratorOutput& output);
    void endSense(const BhvContext& context, BhvGeneratorOutput& output);

    float windowStart = -1.0f;  // sensing only while windowStart <= timeSinceActivate <= windowEnd
    float windowEnd = 1e10f;
    uint32_t senseControlBits = 0;  // ORed into variable 65 on success
    bool skipOutcome = false;       // modify only searches
    bool invertSense = false;       // success is sensing nothing
    int32_t senseEvent = -1;
    AcceptCallback acceptCallback = nullptr;
    ResultCallback sensedCallback = nullptr;     // on success, and every step of hold mode 1
    ResultCallback notSensedCallback = nullptr;  // on failure, and every step of hold mode 2
    LifeCallback activateCallback = nullptr;
    LifeCallback deactivateCallback = nullptr;
    int32_t callbackEventId = -1;  // kept for the callbacks, which raise it
    void* callbackEventPayload = nullptr;
    bool isActive = false;
    float timeSinceActivate = 0.0f;
    int32_t updateCount = 0;  // stamped into the target on success
    BhvRef<hkABICustomTarget> senseTarget;
    bool clearConsumedEachStep = true;
    bool requireControlBit7 = false;
    hkABIControlPredicate predicate;  // a gate (gateOnPredicate) and again on success
    bool gateOnPredicate = false;
    bool consumeOnSense = false;
    bool holdOnSense = false;
    float lastStepTime = 0.0f;
    uint8_t holdMode = kHoldSearching;
};

class hkABIRBSenseModifier : public hkABISenseBaseModifier, public hkABIBoneRelTarget {
public:
    BHV_DECLARE_CLASS(hkABIRBSenseModifier)
    // The final test of a candidate: sets *out.
    using CandidateCallback = bool* (*)(bool* out, hkABIRBSenseModifier* modifier, const BhvContext& context,
                                        BhvGeneratorOutput& output, PhysRigidBody* body,
                                        const BehaviourTransform& origin, const Vec4& targetPoint,
                                        const Vec4& referenceDirection, const Vec4& forward, bool backSide);
    // An extra orientation test per side (0, or 1 for the reverse side of a body with property 130).
    using OrientationCallback = bool* (*)(float yawAngle, float maxYaw, float pi, bool* out,
                                          hkABIRBSenseModifier* modifier, const BhvContext& context,
                                          BhvGeneratorOutput& output, PhysRigidBody* body,
                                          const BehaviourTransform& origin, const Vec4& targetPoint,
                                          const Vec4& referenceDirection, const Vec4& forward, int32_t side);

    void sense(const BhvContext& context, BhvGeneratorOutput& output) override;
    // One body against the range, height, box, partner, angle, orientation, property, sight and
    // candidate tests (the cheap ones first); sets matchedBackSide.
    bool testCandidate(const BhvContext& context, BhvGeneratorOutput& output, PhysRigidBody* body,
                       const BehaviourTransform& origin, const Vec4& targetPoint, const Vec4& referenceDirection,
                       const Vec4& forward);
    bool testOrientation(const BhvContext& context, BhvGeneratorOutput& output, PhysRigidBody* body,
                         const BehaviourTransform& origin, const Vec4& targetPoint, const Vec4& referenceDirection,
                         const Vec4& forward);
    // The target's value list from copiedProperties: at most 10 entries; keys 105 and 136-138 as
    // floats, the others as the value's low 32 bits.
    void copyBodyProperties(PhysRigidBody* body);
    // The first key of requiredProperties the body carries with a non-zero value; -1 when there is
    // none, or when it carries a key of excludedProperties with a non-zero value.
    int32_t matchProperties(const PhysRigidBody* body) const;

    int32_t queryLayer = 7;  // the filter info of the query sphere
    bool unusedFlag = true;
    float senseRange = 2.0f;  // the largest distance from the target point to a body's position
    float minRange = 0.0f;
    float minHeight = -2.0f;  // exclusive bounds of the body's height above the target point
    float maxHeight = 2.0f;
    uint8_t directionMode = 0;  // 0 from the target point, 1 from the origin, 2 projected on two axes
    float maxAngle = 0.7853982f;
    std::vector<int32_t> requiredProperties;  // empty: senses nothing
    std::vector<int32_t> excludedProperties;
    std::vector<int32_t> copiedProperties;
    bool allowMovingBodies = false;  // else property 105 above 0.001 rejects
    bool requireProperty106 = false;
    bool requireGameObject = false;  // user data neither 0 nor -1
    bool allowProperty111 = true;
    float minPartnerSeparation = 0.1f;
    bool checkLineOfSight = false;
    int16_t originBone = -1;  // negative: the character's world-from-model
    bool originFromAnimation = false;
    Vec4 boxMin{-10.0f, -10.0f, -10.0f, 0.0f};  // along the character's right, forward, up from the origin
    Vec4 boxMax{10.0f, 10.0f, 10.0f, 0.0f};
    bool requireNoGameObject = false;
    float maxPartnerHeightDelta = -1.0f;  // off while not above 0
    float minTiltAngle = -1.0f;           // off while not above 0
    float maxTiltAngle = 3.14159265f;     // off while not below pi
    float minYawAngle = -1.0f;
    float maxYawAngle = 3.14159265f;
    CandidateCallback candidateCallback = nullptr;
    OrientationCallback orientationCallback = nullptr;
    bool matchedBackSide = false;

private:
    hkABISphereQuery m_query;
};

class hkABIRayCastSenseModifier : public hkABISenseBaseModifier, public hkABIBoneRelTarget {
public:
    BHV_DECLARE_CLASS(hkABIRayCastSenseModifier)
    void sense(const BhvContext& context, BhvGeneratorOutput& output) override;

    int32_t queryLayer = 21;  // its low byte is the ray's layer
    float rayLength = 1.0f;
};

class hkABIWaterManipulateRBSenseModifer : public hkABIRBSenseModifier {
public:
    BHV_DECLARE_CLASS(hkABIWaterManipulateRBSenseModifer)
    // Further targets for the water-manipulation set-up; the modifier does not read them.
    BhvRef<hkABICustomTarget> extraTargets[2];
};

// The sensor set-ups of the ladder, water and climb routines: each assigns the target with
// setTarget and leaves every field it does not name at its default. Bones are of the animation
// skeleton; the left hand is the animation body-part map's.
void ConfigureWaterManipulationSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, bool isPlayer);
void ConfigureLadderRungSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, const CharacterController& c);
void ConfigureLadderRaySensor(hkABIRayCastSenseModifier& m, hkABICustomTarget* target, int16_t bone,
                              const Vec4& offset, const Vec4& axis);
void ConfigureLadderTopSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
void ConfigureLadderFromWaterSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
void ConfigureLadderFromGroundSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
