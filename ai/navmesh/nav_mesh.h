#pragma once
// The navigation mesh: not a polygon mesh but a graph of waypoints on the floor of the map's
// rectangles (at corners, doors, stairs and windows), joined by links, with boundary edges:
// axis-aligned wall segments between two waypoints whose normal points into the walkable side.
// Path searches walk the links; straight-line, inside and nearest-edge queries use the edges.
//
// Units are game units; z is height and grows downwards (of a rectangle's two heights the larger
// is its floor). Every table is a fixed array of record pointers filled from index 0 with its
// own count; a table never grows past its size, and what does not fit is refused.
#include <atomic>
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"

class ZWMap;
class RayCastInterface;
struct ZWEdgeDesc;

enum WPType : int32_t {
    WPType_Undefined = 0,
    WPType_Corner0 = 1,  // the rectangle corner at (low x, low y)
    WPType_Corner1 = 2,  // (high x, low y)
    WPType_Corner2 = 3,  // (low x, high y)
    WPType_Corner3 = 4,  // (high x, high y)
    WPType_DoorX = 5,    // X and Y name the axis in which the pair across an opening differs
    WPType_DoorY = 6,
    WPType_StairsX = 7,
    WPType_StairsY = 8,
    WPType_StairsBottomX = 9,
    WPType_StairsBottomY = 10,
    WPType_StairSurround = 11,
    WPType_StairSurroundOpen = 12,
    WPType_WindowX = 13,
    WPType_WindowY = 14,
    WPType_StartPos = 15,
    WPType_EndPos = 16,
    WPType_Cuboid = 17,
    WPType_CuboidFloor = 18,
    WPType_Dynamic = 19,
    WPType_ContentCorner = 20,
    WPType_Vault = 21,
    WPType_Ladder = 22,
    WPType_Custom = 23,
    WPType_Count = 24,
};
extern const char* const g_WPTypeNames[WPType_Count];

enum ePoiType : int32_t {
    ePoiType_Door = 0,
    ePoiType_Window = 1,
    ePoiType_Stairs = 2,
    ePoiType_Ladder = 3,
    ePoiType_Ledge = 4,
    ePoiType_Count = 5,
};
extern const char* const g_PoiTypeNames[ePoiType_Count];

constexpr int kNavWaypointSlots = 896;
constexpr int kNavEdgeSlots = 896;
constexpr int kNavMaxEdges = 895;
constexpr int kNavOpeningEdgeSlots = 448;
constexpr int kNavDoorSlots = 32;
constexpr int kNavMaxDoors = 31;
constexpr int kNavStairLinkSlots = 64;
constexpr int kNavMaxStairLinks = 63;
constexpr int kNavStairSurroundSlots = 255;
constexpr uint16_t kNavStairSurroundsUnbuilt = 0xFFFF;
constexpr int kNavRegionSpanSlots = 16;
constexpr int kNavCoveredRegionSlots = 32;
constexpr int kNavLinkSlots = 64;
constexpr int kNavWallEdgeSlots = 4;
constexpr int kNavDoorWaypointSlots = 4;
constexpr int kNavStairWaypointSlots = 4;

struct NavEdge;
struct NavDoor;
struct NavStairLink;

namespace NavMesh {
bool IsCornerType(int type);  // the four corner types
bool IsStairsType(int type);  // stairs and stair bottoms
bool IsStairBottomType(int type);
bool IsStairSurroundType(int type);
}  // namespace NavMesh

// One graph node, from the waypoint pool.
struct NavWaypoint {
    int32_t index;  // position in the mesh's table; -1 takes the waypoint out of use
    Vec3 position;  // on the floor; the fourth value is its creator's
    Vec3 baseOffset;
    Vec3 pathOffset;  // added to the position where a path passes the waypoint
    uint8_t awayFromDoorways;  // probe point (position + 3 x path offset) answers, once computed
    uint8_t outsideMesh;
    uint8_t probeFlagsSet;
    NavWaypoint* links[kNavLinkSlots];  // ends at the first null; sorted by bearing
    NavDoor* door;
    NavStairLink* stairLink;
    int32_t contentGroup;
    float heightLimit;
    NavEdge* wallEdges[kNavWallEdgeSlots];  // boundary edges ending here, first free slot first
    int32_t region;  // of the rectangle under the waypoint; -1 none
    int32_t rect;
    int32_t edgeRect, edgeNeighbourRect;  // the two rectangles of the map edge it was made for
    int32_t firstMapEdge, secondMapEdge;
    int32_t placementEdgeA, placementEdgeB;  // map edges whose end the waypoint was placed from
    uint32_t lowEndB;  // the position equals placement edge B's end of smaller x
    uint32_t lowEndA;  // the position equals placement edge A's end of smaller y
    WPType type;
    WPType previousType;  // the corner type before a retype to a door or stairs type; 0 never

    void Init();
    // Path offset once the links and edges exist: along the summed normals of its walls, along
    // its stair bottom line, or the base offset.
    void UpdatePathOffset();
    int LinkCount() const;
    bool HasLink(const NavWaypoint* other) const;
    bool HasLinks() const { return links[0] != nullptr; }
    Vec3 ProbePoint() const;
};

// One boundary edge, from the edge pool.
struct NavEdge {
    Vec3 start, end;
    Vec3 normal;  // into the walkable side, in the floor plane
    int32_t kind;  // 0 for walls of the linking; bit 0 set leaves the edge out of path offsets
    uint8_t opening;  // the map edge behind carries a door, window or other opening
    float openingHeight;
    NavWaypoint* waypointA;
    NavWaypoint* waypointB;
    NavDoor* door;
    NavEdge* previous;  // the edge whose end meets this start, within 2 units
    NavEdge* next;      // the edge whose start meets this end

    void Init();
    void SetPoints(const Vec3& a, const Vec3& b);
    void SetNormal(const Vec3& n);
    void SetWaypoints(NavWaypoint* a, NavWaypoint* b);
    bool IsLowOpening() const { return openingHeight < 120.0f; }
    bool JoinsStairSurrounds() const;
    float Length() const;
    // The length, shortened to a physics hit when one of its waypoints has no links.
    float UsableLength(RayCastInterface* caster) const;
};

// One door opening on a map edge, from the door pool.
struct NavDoor {
    int32_t index;
    int32_t mapEdge;
    Vec3 centre;
    float width;
    int32_t regionA;  // on the edge's own side
    int32_t regionB;  // on its neighbour's side; -1 none
    uint8_t closed;   // the door record's state was 1 (closed) when the mesh was built
    Vec4 direction;   // unit, across the edge, pointing into region A
    const ZWEdgeDesc* attachment;
    int32_t waypoints[kNavDoorWaypointSlots];  // door waypoints near the opening
    int32_t waypointCount;
    uint32_t finalWord;
    // The last operation of the door by an actor: the game clock's tick and the actor's running id (-1 never).
    uint32_t usedTick;
    int32_t usedBy;
};

// One flight of stairs (heap-allocated).
struct NavStairLink {
    int32_t region;
    int32_t index;
    int32_t mapEdge;
    int32_t waypointCount;
    Vec3 midpoint;
    Vec3 corners[4];  // the footprint on the lower floor
    Vec3 direction;   // unit, along the map edge from its start
    Vec3 boxMin, boxMax;
    NavWaypoint* waypoints[kNavStairWaypointSlots];

    // Averages of its top (stairs) and bottom waypoints; false when it has none of that kind.
    bool TopMidpoint(Vec3& out) const;
    bool BottomMidpoint(Vec3& out) const;
    void AddWaypoint(NavWaypoint* w);
};

// Waypoints created for one region: consecutive from `first`.
struct NavRegionSpan {
    int32_t region;
    int32_t count;
    int32_t first;
};

// The underwater graph the last stage of the build fills: boxes of solid things and hazards
// standing in the water, and free points in the water linked where a swimmer passes straight.
constexpr uint8_t kNavVolumeNoSwimPoints = 1;  // no lattice around it ("nowps")
constexpr uint8_t kNavVolumePassable = 2;      // swim lines pass through it
constexpr uint8_t kNavVolumeExempt = 4;        // from a trigger, a sphere or a box volume: never pruned
struct NavWaterVolume {
    uint8_t flags;
    int32_t region;  // of the rectangle at its centre; -1 none
    Vec3 boxMin, boxMax;
    uint8_t divisions[3];  // lattice divisions along x, y, z (0..32); 0 takes them from the size
};

constexpr uint8_t kNavSwimOpening = 1;  // in front of a flooded opening
constexpr int kNavMaxSwimPoints = 65535;  // the index is 16 bits
constexpr int kNavSwimLinkSlots = 32;
struct NavSwimPoint {
    uint16_t index;  // its position in the array once the build has numbered them
    const ZWEdgeDesc* opening;  // the opening's door record, for an opening point
    uint8_t flags;
    int32_t region;
    Vec3 position;   // fourth value 0
    Vec4 direction;  // lattice: from the volume's centre; opening: the side's inward normal
    KLTArrayOf<int32_t> links;  // positions of linked points in the array
};

struct NavPathPoint {
    Vec3 position;   // fourth value 0
    Vec4 direction;  // the waypoint's path offset; zero for the search's own start and end
};

// A growable path (granule 16), stored from the goal back to the start: element 0 is the goal
// end, the last element the start point. Owned by its caller.
struct NavPath {
    KLTArrayOf<NavPathPoint, 16> points;

    NavPath() : points() {}
    ~NavPath() { Destroy(); }
    NavPath(const NavPath&) = delete;
    NavPath& operator=(const NavPath&) = delete;

    int Count() const { return points.count > 0 ? points.count : 0; }
    const NavPathPoint* At(int i) const { return points.At(i); }
    NavPathPoint* At(int i) { return points.At(i); }
    // 1, or 0 when memory ran out.
    int Append(const NavPathPoint& p);
    int AppendPosition(const Vec3& p);
    int AppendAll(const NavPath& other);
    int Assign(const NavPath& other);
    // Outside the array nothing happens; later points move down.
    void RemoveAt(int i);
    void Clear() { points.Clear(); }
    void Destroy() { points.Free(); }
    // Sum of the straight distances between consecutive points; 0 below two points.
    float Length() const;
};

struct NavPathRequest {
    Vec3 start;
    Vec3 end;
    uint8_t flags;  // bit 0: return the partial route to the visited waypoint nearest the goal
    float maxLength;  // above 0: a longer path fails
};
constexpr uint8_t kNavPathPartial = 1;

// One node of the search, one per waypoint, on the search's own stack.
struct NavSearchNode {
    uint8_t closed;
    uint8_t open;
    float f, g, h;
    int32_t parent;
};

// The result of the waypoint search: the chosen node (-1 none) and the goal flags.
struct NavSearchResult {
    int32_t chosen;
    bool reachedGoal;  // the chosen node is the goal waypoint
    bool goalClear;    // and the last stretch from it to the goal is clear
};

class CNavMesh {
public:
    CNavMesh();
    virtual ~CNavMesh();
    CNavMesh(const CNavMesh&) = delete;
    CNavMesh& operator=(const CNavMesh&) = delete;

    // Returns every pooled record and frees the stair links and spans; every count 0, the
    // stair-surround list unbuilt. The covered regions stay, so the mesh can be built again.
    virtual void Clear();
    // Clear, and also empties the per-region neighbour arrays.
    virtual void Release();
    // Empties the water volumes and swim points (their links first); the arrays keep their storage.
    void ClearWater();
    // Draws the mesh around the player for debugging.
    virtual void DebugDraw();
    virtual int TestRayPoints(const Vec3* start, const Vec3* end, int stepFlag, int spare, float tolerance,
                              Vec3* outHit);
    // Segment test against the edges with the stair and height rules: 1 clear, 0 blocked.
    virtual int TestRay(const Vec3& start, const Vec3& end, int stepFlag, int spare, float tolerance, Vec3* outHit);
    virtual int FindNearestWaypointXY(float x, float y);
    virtual int FindNearestWaypointInRegion(float x, float y, float z);
    // The best entry waypoint for a point; -1 none.
    virtual int FindWaypointForPoint(float x, float y, float z, int spare, int rayFlag);

    // The map the mesh is built from and answers over; null answers "none" to map lookups.
    void SetMap(ZWMap* map) { m_map = map; }
    ZWMap* GetMap() const { return m_map; }

    bool IsBuilt() const { return m_edgeCount >= 1; }
    bool CoversRegion(int region) const;
    // Covers exactly these regions (at most 32; the rest are refused).
    void SetCoveredRegions(const int32_t* regions, int count);
    void BuildStairSurroundList();
    void InvalidateStairSurroundList() { m_stairSurroundCount = kNavStairSurroundsUnbuilt; }
    // Counts a new waypoint (not yet in the table) for the region's span.
    void CountRegionWaypoint(int region);
    const NavRegionSpan* FindRegionSpan(int region) const;
    // Neighbour list of a covered region; null for a region the mesh does not cover.
    KLTArrayOf<int32_t>* NeighbourList(int region);

    NavWaypoint* GetWaypoint(int i) const { return i >= 0 && i < m_waypointCount ? m_waypoints[i] : nullptr; }
    NavEdge* GetEdge(int i) const { return i >= 0 && i < m_edgeCount ? m_edges[i] : nullptr; }
    NavDoor* GetDoor(int i) const { return i >= 0 && i < m_doorCount ? m_doors[i] : nullptr; }
    NavStairLink* GetStairLink(int i) const { return i >= 0 && i < m_stairLinkCount ? m_stairLinks[i] : nullptr; }
    int EdgeIndex(const NavEdge* e) const;

    int FindWaypointAt(const Vec3& p) const;
    // The waypoint a flight of stairs placed at p: the live one of its type within 1 unit, else the
    // first live one there; null when none, or when it already belongs to another flight.
    NavWaypoint* FindStairWaypointAt(const Vec3& p, int type, const NavStairLink* link) const;
    int FindNearestWaypoint(float x, float y, float z) const;
    bool FindWaypointOfTypeNear(const Vec3& p, int type, int* outIndex) const;
    NavEdge* FindEdgeByEndpoints(const Vec3& a, const Vec3& b) const;

    // A new waypoint at the end of the table (not counted in a span); null when the table is full.
    NavWaypoint* NewWaypoint();
    // A new boundary edge at the end of the table; null when 895 exist (reported once per build).
    NavEdge* NewEdge();
    // Table overflow reports, once per build and table.
    void ReportFull(uint32_t table, const char* what, int limit);

    // Queries (the queries file).
    bool IsSegmentClear(Vec3* outCrossing, const Vec3& p, const Vec3& q) const;
    void CastAxisRays(uint8_t* outExact, int regionKey, int outEdges[4], const Vec3& p) const;
    bool IsPointOutsideMesh(int region, const Vec3& p) const;

    // Path search (the path file).
    bool FindPath(const NavPathRequest& request, NavPath& out) const;
    // The A* over the waypoints from the start set to goal waypoint g; nodes holds the mesh's
    // waypoint count entries afterwards.
    NavSearchResult SearchWaypoints(const Vec3& s, const Vec3& e, const NavStairLink* startStair, int g, int w,
                                    uint8_t flags, NavSearchNode* nodes) const;
    int FindNearestReachableWaypoint(int clearSegment, const Vec3& p) const;
    bool FindStairAt(const Vec3& p, NavStairLink** outLink, float* outHeight) const;
    void PushPathAwayFromWalls(NavPath& path) const;
    // Draws the inner points of a path that stand in a door's opening along the door line, so that they keep
    // `clearance` from both ends of the opening (its middle when it is narrower than two clearances).
    void KeepPathOffDoorFrames(NavPath& path, float clearance) const;

    // Places one waypoint of the type for point p of a map edge or corner: 1 when a waypoint now
    // stands for p. c and d are the map edges meeting there, e and f the placement edges (-2
    // keeps c and d as the waypoint's map edges).
    bool AddWaypoint(const Vec3& p, int region, int rect, float heightLimit, int type, int c, int d, int e, int f);
    // A waypoint at the end of the table counted in its region's span; null when full.
    NavWaypoint* CreateCountedWaypoint(int region);

    // Linking (the linking and edge files): 2 when already built, else 1.
    int LinkWaypoints();
    void LinkStairTopsToBottoms();

    ZWMap* m_map = nullptr;
    KLTArrayOf<NavWaterVolume> m_waterVolumes;
    KLTArrayOf<NavSwimPoint> m_swimPoints;
    uint64_t m_buildStamp = 0;
    NavWaypoint* m_waypoints[kNavWaypointSlots];
    NavEdge* m_edges[kNavEdgeSlots];
    NavEdge* m_openingEdges[kNavOpeningEdgeSlots];
    NavDoor* m_doors[kNavDoorSlots];
    NavStairLink* m_stairLinks[kNavStairLinkSlots];
    uint16_t m_stairSurroundCount = kNavStairSurroundsUnbuilt;
    uint16_t m_stairSurrounds[kNavStairSurroundSlots];
    NavRegionSpan* m_regionSpans[kNavRegionSpanSlots];
    int32_t m_coveredRegions[kNavCoveredRegionSlots];
    KLTArrayOf<int32_t> m_regionNeighbours[kNavCoveredRegionSlots];
    int32_t m_waypointCount = 0;
    int32_t m_edgeCount = 0;
    int32_t m_openingEdgeCount = 0;
    int32_t m_doorCount = 0;
    int32_t m_stairLinkCount = 0;
    int32_t m_regionSpanCount = 0;
    int32_t m_coveredRegionCount = 0;
    int32_t m_staticWaypointCount = 0;
    mutable std::atomic<int32_t> m_edgeScanCursor{0};
    uint32_t m_fullReported = 0;  // tables already reported full in this build

private:
    void ReturnRecords();
};

// Bits of CNavMesh::m_fullReported.
constexpr uint32_t kNavFullWaypoints = 1u << 0;
constexpr uint32_t kNavFullEdges = 1u << 1;
constexpr uint32_t kNavFullOpenings = 1u << 2;
constexpr uint32_t kNavFullDoors = 1u << 3;
constexpr uint32_t kNavFullStairLinks = 1u << 4;
constexpr uint32_t kNavFullRegions = 1u << 5;
constexpr uint32_t kNavFullSwimPoints = 1u << 6;

// The shared record pools.
namespace NavWaypointPool {
NavWaypoint* Alloc();
void Free(NavWaypoint* w);
int LiveRecords();
}  // namespace NavWaypointPool
namespace NavEdgePool {
NavEdge* Alloc();
void Free(NavEdge* e);
int LiveRecords();
}  // namespace NavEdgePool
namespace NavDoorPool {
NavDoor* Alloc();
void Free(NavDoor* d);
int LiveRecords();
}  // namespace NavDoorPool

float SegmentLength(const Vec3& a, const Vec3& b);
