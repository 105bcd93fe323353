#pragma once
// The objective marker's frame: what it points at (a follower, the cypher's item, the current objective's
// waypoint, or instead the nearest route edge of the player's region), the tutorial hint near a cypher or after a
// long stay in one room, and where it shows: on the HUD, or while the device is up on the device's screen.
// Plain functions over what the game hands them; gameplay/objectives_install.cpp feeds them once a frame.
#include <cstdint>

#include "app/core/maths.h"

enum ObjectiveMarkerKind : int32_t {
    kMarkerOfObjective = 0,
    kMarkerOfCypher = 1,
    kMarkerOfFollower = 2,
};

// The candidates of one frame, first match wins: a live follower, the follower list's area (when it is not the
// player's), the cypher region's item, the current objective's waypoint.
struct ObjectiveMarkerSources {
    bool follower = false;
    Vec3 followerPoint{};
    bool followerArea = false;
    Vec3 followerAreaPoint{};
    bool cypher = false;
    Vec3 cypherPoint{};
    bool objective = false;
    Vec3 objectivePoint{};
};

struct ObjectiveMarkerTarget {
    bool found = false;
    Vec3 point{};
    int32_t kind = kMarkerOfObjective;
};
ObjectiveMarkerTarget ChooseObjectiveMarkerTarget(const ObjectiveMarkerSources& s);

// An edge of the player's region: its middle and its flags word (2 or 4 set: a route edge).
struct ObjectiveRouteEdge {
    Vec3 centre;
    uint32_t flags;
};
// The middle of the nearest route edge, the height difference counted three times; false without one.
bool NearestObjectiveRouteEdge(const Vec3& player, const ObjectiveRouteEdge* edges, int32_t count, Vec3& out);

// The target seen through the device's screen: the line from the eye to the target met with the screen's plane
// (corners 0..3 as the device effect gives them: 1 and 2 are the ends of the screen's two sides from corner 0).
// x runs along the side closer to the view's right, y down; clamped to -0.8..0.8 and -0.85..0.8. A target behind
// the eye comes out on the opposite side, as the turn towards it. False for a screen seen edge on.
struct DeviceScreenPlacement {
    bool hit = false;
    float x = 0.0f, y = 0.0f;
};
DeviceScreenPlacement PlaceOnDeviceScreen(const Vec3& eye, const Vec3& target, const Vec4 corners[4],
                                          const Vec3& viewRight, const Vec3& viewUp);

// The HUD's "Tutorial" clip: "ZEPT_Mode" while the player is within 1000 units of a cypher target, or has stayed
// over 12000 ticks in one region while the hint's condition holds (somewhere to go); "Off" again once neither
// holds, only after it showed the hint itself.
struct ObjectiveTutorialHint {
    static constexpr uint32_t kStayTicks = 12000;
    static constexpr float kCypherReach = 1000.0f;
    int32_t region = -1;
    uint32_t since = 0;
    bool shown = false;
    // The frame to send this frame, null when nothing changes.
    const char* Update(float cypherDistance, int32_t playerRegion, uint32_t ticks, bool condition);
    void Reset() { *this = ObjectiveTutorialHint{}; }
};
