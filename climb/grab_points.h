#pragma once
// Grab points: a fixed pool of small fixed box bodies that the physics step places on the grab points
// near the player and nearby characters, tagged with the property keys that the traversal sensors
// read. A point produced again keeps its body (by identity, or by position and normal); bodies whose
// points have gone are parked at the origin. Everything here runs inside the physics step under the
// physics world lock held as a writer.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;
class PhysWorld;
class ZWMap;
class CharacterController;

// Property keys of the grab bodies.
enum GrabKey : uint32_t {
    kGrabKeyEdge = 102,
    kGrabKeyPoint = 104,
    kGrabKeyMoving = 105,
    kGrabKeyFlag106 = 106,
    kGrabKeyLadderBottom = 109,
    kGrabKeyLadderTop = 110,
    kGrabKeyEdgeEnd = 111,
    kGrabKeyRung = 112,
    kGrabKeyHandle = 113,
    kGrabKeyStyle116 = 116,
    kGrabKeyNoGrabEdges = 122,
    kGrabKeyTopless = 123,
    kGrabKeyContentBox = 127,
    kGrabKeyHang = 128,
    kGrabKeyGripB0 = 129,
    kGrabKeyHangLine = 130,
    kGrabKeyGripB1 = 131,
    kGrabKeySide132 = 132,
    kGrabKeySide133 = 133,
    kGrabKeyLadderLast = 135,
    kGrabKeyWidth = 136,
    kGrabKeyDepth = 137,
    kGrabKeySlope = 139,
    kGrabKeyCarried = 140,
    kGrabKeyOwnerPlaced = 141,
    kGrabKeyId1 = 142,
    kGrabKeyId2 = 143,
};

constexpr int kGrabPoolSize = 200;
constexpr int kGrabMaxCharacters = 20;
constexpr int kGrabMaxRegions = 5;

// What the grab points read of a character, in the physics frame (metres, z up) unless named.
struct GrabCharacter {
    CharacterController* controller = nullptr;  // null in tests
    Vec3 position{};                             // physics position
    Vec3 forward{0, 1, 0, 0}, right{1, 0, 0, 0}, up{0, 0, 1, 0};
    Vec3 hands[2]{};
    bool hasHand[2] = {false, false};
    uint32_t grabSenseFlags = 0;  // bit 0 ordinary sources, bit 1 bodies with key 140; 0 none
    uint32_t traversalFlags = 0;  // bit 2 holding
    uint32_t stateFlags = 0;      // bit 9 marks the no-grab zone
    uint32_t movementFlags = 0;   // bits 8, 9: reach 4 m
    int32_t weaponState = 0;
    int32_t stance = 0;           // with weapon state 0, stance 2 reaches 3 m
    int32_t behaviourState = 0;
    float gripTime = 0.0f;
    bool gripSlotsSet = false;    // both grip slots hold a bone
    bool inStateGroup2 = false;
    bool inStates104Or116 = false;
    uint8_t* noGrabZone = nullptr;  // set to 1 when the character stands in a no-grab trigger
};

// A character's reach, worked out once for a pass over its sources: a point must be inside the
// outer sphere and inside one of the others.
struct GrabReach {
    Vec3 outer{};
    Vec3 centres[4]{};
    float radii2[4]{};
    float radii[4]{};
    int count = 0;
    uint32_t insideOuter = 0;  // bit i: sphere i lies inside the outer one, 1 cm to spare
};
GrabReach GrabReachOf(const GrabCharacter& character);

inline float GrabDistance2(const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

inline bool IsInGrabReach(const GrabReach& r, const Vec3& p) {
    if (GrabDistance2(p, r.outer) >= 25.0f) return false;
    for (int i = 0; i < r.count; ++i)
        if (GrabDistance2(p, r.centres[i]) < r.radii2[i]) return true;
    return false;
}

// Where the points within `radius` of a centre stand: none in reach, all in reach, or some may be. A
// margin of 1 cm either way keeps rounding on the safe side.
enum GrabBallReach { kGrabBallOut, kGrabBallIn, kGrabBallPart };
inline GrabBallReach ClassifyGrabBall(const GrabReach& r, const Vec3& centre, float radius) {
    constexpr float kMargin = 0.01f;
    const auto beyond = [&](const Vec3& c, float sphere) {
        const float far = sphere + kMargin + radius;
        return GrabDistance2(centre, c) > far * far;
    };
    const auto inside = [&](const Vec3& c, float sphere) {
        const float near = sphere - kMargin - radius;
        return near > 0.0f && GrabDistance2(centre, c) < near * near;
    };
    if (beyond(r.outer, 5.0f)) return kGrabBallOut;
    bool out = true, in = false;
    for (int i = 0; i < r.count; ++i) {
        if (!beyond(r.centres[i], r.radii[i])) out = false;
        if (inside(r.centres[i], r.radii[i])) in = true;
    }
    if (out) return kGrabBallOut;
    return in && inside(r.outer, 5.0f) ? kGrabBallIn : kGrabBallPart;
}

struct GrabPointRequest {
    const GrabCharacter* character = nullptr;
    const GrabReach* reach = nullptr;  // the character's, when the caller has it; else worked out here
    int32_t key = kGrabKeyEdge;
    float width = -1.0f;
    float depth = -1.0f;
    float slope = -1e10f;
    const int32_t* extraKeys = nullptr;
    uint32_t extraKeyCount = 0;
    int32_t id0 = -1, id1 = -1, id2 = -1, id3 = -1;
    bool flag106 = false;
    PhysRigidBody* owner = nullptr;
    Vec3 normal{};
};

struct GrabBodySlot {
    PhysRigidBody* body = nullptr;
    bool touched = false;
    int32_t id0 = -1, id1 = -1, id2 = -1, id3 = -1;
    PhysRigidBody* owner = nullptr;
    bool inUse = false;
};

// Counts kept for the console's summary of a run.
struct GrabPointStats {
    int32_t placed = 0;       // slots handed out
    int32_t dropped = 0;      // points dropped with the pool full
    int32_t maxHeld = 0;      // most slots in use after a step
    int32_t maxRungs = 0;     // ladder rungs held in that step
    int32_t maxEdges = 0;
    int32_t maxHangs = 0;
    int32_t badEdgeSides = 0; // map edges whose side is not 0..3
    int32_t steps = 0;
};

// The pool. Made once when the physics world is made (also again for a new world).
void CreateGrabBodyPool(PhysWorld* world);
// Drops the pool's bodies from their world.
void DestroyGrabBodyPool();
GrabBodySlot* GetGrabSlot(int i);  // null outside 0..199
void ResetGrabSlot(int i);
// Starts a step: no slot is touched yet. What the step's sources are found to be holds until the next.
void ClearGrabTouchedFlags();
// Steps started so far (the pool's making and dropping count too).
uint32_t GrabStepCount();
void ReleaseUntouchedGrabSlots();
// Gives up every slot the body owns (the body is being dropped); the count given up.
int ReleaseGrabSlotsOf(const PhysRigidBody* owner);
int32_t CountGrabSlotsInUse();

// The per-step driver; does nothing when either argument is null.
void UpdateGrabPoints(ZWMap* map, PhysWorld* world);
// One character's pass over the regions of its choice (the driver's third step).
void ProcessGrabCharacter(ZWMap* map, const GrabCharacter& character);

bool IsGrabPointInReach(const GrabCharacter& character, const Vec3& position);
// True when no point within `within` of a or of b, nor m itself, can be in the character's reach.
bool AreGrabPointsOutOfReach(const GrabCharacter& c, const Vec3& a, const Vec3& b, const Vec3& m, float within);

void FindGrabRegions(const GrabCharacter& character, ZWMap* map, int32_t regions[kGrabMaxRegions]);
int FindGrabSlotAtPoint(const Vec3& position, const Vec3& normal, int32_t id0);
bool PlaceGrabPoint(const Vec3& position, const GrabPointRequest& request);
// True when a point with this first id can neither find its slot nor take one: the pool is full and
// no slot in use holds the id (slots are freed only between steps). PlaceGrabPoint gives such a point
// in reach nothing but its mark on the owner and a count as dropped, which DropGrabPoints does for n
// points of one request at once.
bool IsGrabPoolClosedTo(int32_t id0);
void DropGrabPoints(const GrabPointRequest& request, int n);
// The unit axis a grab body's orientation holds (zero for the identity).
Vec3 GrabBodyNormal(const PhysRigidBody* body);

// The regions seen from the view, written to out (at most max); the count. The game fills it with the
// regions seen from the current camera; null gives none.
extern int (*g_GrabViewpointRegions)(ZWMap* map, int32_t* out, int max);
// The non-player characters the grab points visit after the player, in table order; null or a
// count of 0 gives none.
extern int (*g_GrabCharacterCount)();
extern CharacterController* (*g_GrabCharacterAt)(int i);

// Fills the view of a character controller.
void FillGrabCharacter(CharacterController& controller, GrabCharacter& out);

GrabPointStats& GetGrabPointStats();
void ResetGrabPointStats();

// The grab volumes of the world's convex content bodies (game units). Nothing reads the list.
void AddGrabVolume(const Vec3& boxMin, const Vec3& boxMax, int32_t ownerKey);
void RemoveGrabVolumes(int32_t ownerKey);
void ClearGrabVolumes();
int32_t GrabVolumeCount();

// Sources (grab_sources.cpp).
struct GrabSourceModels {
    int (*boundsSize)(int32_t modelHandle, Vec4& out);  // game units; 0 without a model
    uint32_t (*hidden)(int32_t modelHandle);
};
extern GrabSourceModels g_GrabSourceModels;
void ProcessGrabRegions(ZWMap* map, const int32_t regions[kGrabMaxRegions], const GrabCharacter& character);
// Drops the step's lists of sources and the lines and edges kept for them (the pool's dropping does).
void ResetGrabSourceLists();
void AddGrabPointsInRegions(const int32_t regions[kGrabMaxRegions], ZWMap* map, const GrabCharacter& character);

// Fills the physics step's grab-point seams and registers the run's summary line.
int InstallGrabPoints();

// The point-placing sources, for one content item (tests reach them directly).
struct ZWAsset;
struct ZWContent;
// True when the asset is a ladder or a handle (placed or not); with a null character nothing is placed.
bool AddLadderGrabPoints(const ZWAsset* asset, const ZWContent* content, const GrabCharacter* character, int32_t id);
bool AddContentBoxGrabPoints(ZWMap* map, const GrabCharacter* character, const ZWAsset* asset, const ZWContent* content,
                             int32_t id, bool topAllowed, const Vec3& size, const Vec4& position, const Vec4& axis1,
                             const Vec4& axis2);
