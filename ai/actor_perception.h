#pragma once
// What a non-player character perceives of another actor: how visible the target is to it (a score 0..1 from the
// light at the target, its motion, the distance, where the observer last recorded it and the observer's alert), and
// whether it sees the target now (range, view cone, the line-of-sight cache, up to six rays from its eye to the
// target's body). Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;

// A character's carried lamp: on flag, reach (game units) and cone half-angle in degrees.
struct CarriedLightView {
    uint8_t on;
    float range;
    float coneDegrees;
};
// The actor's carried lamp: the player's torch for the player's actor, else its carried light (reach: the set-up
// outer radius); false for an actor that carries none.
bool GetCarriedLight(const CActor& actor, CarriedLightView* out);

// The live map's light level where an actor stands, taken a little above its feet: a character resting on a floor
// sits up to a few units into it, below the room's rectangle, which would read as dark.
float GetLightLevelAtFeet(const Vec3& feet);
constexpr float kLightProbeLift = 10.0f;  // units above the feet (up is -z)

// The factors of one score, as the developer overlay shows them.
struct VisibilityFactors {
    float lighting, velocity, clarity, proximity, score;
};

// 0..1; 0 without a target. factors, when given, receives the five values.
float GetVisibilityScore(const CActor* observer, const CActor* target, VisibilityFactors* factors = nullptr);

// Sight and visibility limits.
constexpr float kSightPerFactor = 10000.0f;  // sight distance = sight factor x this
constexpr float kSightConeH = 1.4f;          // radians off the facing
constexpr float kSightConeV = 0.44f;         // radians above or below, ignored within kSightConeVNear
constexpr float kSightConeVNear = 400.0f;
constexpr float kSightPeripheral = 0.698f;   // beyond it a sighting is peripheral
constexpr float kSightMinScore = 0.2f;

// Whether observer sees target now. part (optional) receives the body probe it was seen through (1 torso, 2 head,
// 3 and 5 the upper arms, 4 and 6 the thighs), written only on success. useCone limits sight to the view cone;
// firstTwo tries the torso and head only. peripheral (optional) becomes 1 when the target is seen beyond the
// central cone with a score of at least 0.2 (then the answer is false unless the observer fights); it is never
// cleared here. outFlag (optional) becomes 0. glimpse (optional) becomes 1 when a sight ray reached the target's
// body but the target stayed too dim, too far or too still to be made out (a visibility score below 0.2), else 0.
bool CanSeeActor(CActor* observer, CActor* target, int32_t* part, bool useCone, bool firstTwo,
                 uint8_t* peripheral = nullptr, uint8_t* outFlag = nullptr, uint8_t* glimpse = nullptr);

// Counters since the level began: tests answered, answered from the cache, rays cast.
struct SightCounters {
    uint32_t tests, cached, rays;
    uint32_t lampLit;  // visibility scores an observer's lamp raised to full (its beam on the target, its view steady)
};
SightCounters GetSightCounters();
void ResetSightCounters();

// The console's "qenta.ai_sight ID FACTOR" (the NPC's sight setting); registered once by the game's start.
int RegisterSightOrderCommand();
