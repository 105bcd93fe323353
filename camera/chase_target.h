#pragma once
// What the player cameras read of the world beyond the cameras: their target actor, that actor's character
// controller (a seam its owner fills), the water surface and the look and move input. Positions are game units (up
// is -z).
#include <cstdint>

#include "app/core/maths.h"

// The followed actor, by its running id.
struct ChaseTargetState {
    Vec3 position;
    Vec3 facing;    // unit, horizontal
    Vec3 velocity;  // game units per frame of 1/30 s
    int32_t region;
    int32_t dead;
};

// The actor's character controller.
struct ChaseControllerState {
    int32_t behaviourState;  // current global behaviour state, -1 none
    int32_t secondaryState;
    int32_t waterMode;       // 0 or 1 at or above the surface, 2 submerged
    int32_t inState7;        // in, or entering, state 7 (the ragdoll state test)
    int32_t toggleOff;       // the two-state toggle is off
    int32_t sideOffsetFlag;
    int32_t waterCoverFlag;
    int32_t diveFlag;
    int32_t collisionGroup;  // system group of the camera's cast filter
    Vec3 position;
    Vec3 rootPosition;       // the physics root in game units
    Vec3 facing;
    Vec3 moveFacing;
    Vec3 side;
    Vec3 primaryBone;        // the first and second tracked bones
    Vec3 secondaryBone;
    float turnAngle;         // degrees
    float turnOffset;        // radians
    float diveVariable;      // behaviour variable 10, 0 when the graph has none
    // What the gun and device cameras read besides.
    int32_t offsetFlag;
    float coverValue;        // 0 out of cover
    int32_t surfaceFlag;     // bit 0x04 of the controller's flag byte
    int32_t flagPairTest;    // both test bits of the active flag set
    int32_t inStateGroup3;   // the swimming aim states the forced pitch applies in
    Vec3 motion;             // the current motion vector, game units per frame of 1/30 s
    float variable109, variable133, variable155;  // behaviour variables, 0 when the graph has none
    // The aim arc: two limit directions (horizontal), mode 0 (outside when past both) or 1, enabled.
    Vec3 yawLimits[2];
    int32_t yawLimitMode, yawLimitsEnabled;
    float pitchMin, pitchMax;  // degrees
    int32_t pitchLimitsEnabled;
};

struct ChaseControllerHooks {
    // 1 and the controller's state when the actor has a controller. Empty or 0: the player cameras leave their
    // views as they were.
    int (*readController)(int32_t actorId, ChaseControllerState* out);
};
extern ChaseControllerHooks g_ChaseControllerHooks;

class ZWMap;

// A player camera's reader of the game below the character: the actor table, the water's answer at a point and
// the current action set with the input map's control scheme. Every camera reads through its own reader, the
// game's unless a test hands it another.
class ChaseWorld {
public:
    virtual ~ChaseWorld() = default;
    // True and the actor's state when the actor table holds a live actor of that running id.
    virtual bool Actor(int32_t actorId, ChaseTargetState* out);
    // The water surface height at the point (the surface's z negated); -100000000 where there is none or without a map.
    virtual float WaterSurface(ZWMap* map, const Vec3& point);
    // The look (action 1) and move (action 0) sticks and the control scheme (1 keyboard and mouse).
    virtual Vec3 Look();
    virtual Vec3 Move();
    virtual int ControlScheme();
};
ChaseWorld& GameChaseWorld();

// The actor and its controller; false when either is missing (no stand-in for the controller).
bool ReadTargetController(ChaseWorld& world, int32_t actorId, ChaseTargetState* actor, ChaseControllerState* controller);
