// The mesh object, its records and pools, the lookups inside a mesh and the path arrays.
#include <cmath>
#include <cstring>
#include <new>

#include "ai/ai_geometry.h"
#include "ai/object_pool.h"
#include "ai/navmesh/nav_mesh.h"
#include "app/core/console.h"

const char* const g_WPTypeNames[WPType_Count] = {
    "WPType_Undefined",     "WPType_Corner0",         "WPType_Corner1",       "WPType_Corner2",
    "WPType_Corner3",       "WPType_DoorX",           "WPType_DoorY",         "WPType_StairsX",
    "WPType_StairsY",       "WPType_StairsBottomX",   "WPType_StairsBottomY", "WPType_StairSurround",
    "WPType_StairSurroundOpen", "WPType_WindowX",     "WPType_WindowY",       "WPType_StartPos",
    "WPType_EndPos",        "WPType_Cuboid",          "WPType_CuboidFloor",   "WPType_Dynamic",
    "WPType_ContentCorner", "WPType_Vault",           "WPType_Ladder",        "WPType_Custom",
};

const char* const g_PoiTypeNames[ePoiType_Count] = {"ePoiType_Door", "ePoiType_Window", "ePoiType_Stairs",
                                                    "ePoiType_Ladder", "ePoiType_Ledge"};

namespace NavMesh {
bool IsCornerType(int type) { return type >= WPType_Corner0 && type <= WPType_Corner3; }
bool IsStairsType(int type) { return type >= WPType_StairsX && type <= WPType_StairsBottomY; }
bool IsStairBottomType(int type) { return type == WPType_StairsBottomX || type == WPType_StairsBottomY; }
bool IsStairSurroundType(int type) { return type == WPType_StairSurround || type == WPType_StairSurroundOpen; }
}  // namespace NavMesh

// --- Pools ----------------------------------------------------------------------------------

// The three record pools of the meshes' searches, each with its own lock (meshes are built and cleared on any
// thread); made at program start, before any worker runs.
namespace {
ObjectPool s_waypointPool(uint32_t(sizeof(NavWaypoint)), 16);
ObjectPool s_edgePool(uint32_t(sizeof(NavEdge)), 16);
ObjectPool s_doorPool(uint32_t(sizeof(NavDoor)), 16);
ObjectPool& WaypointPool() { return s_waypointPool; }
ObjectPool& EdgePool() { return s_edgePool; }
ObjectPool& DoorPool() { return s_doorPool; }
}  // namespace

namespace NavWaypointPool {
NavWaypoint* Alloc() { return static_cast<NavWaypoint*>(WaypointPool().Alloc()); }
void Free(NavWaypoint* w) { WaypointPool().Free(w); }
int LiveRecords() { return WaypointPool().LiveCount(); }
}  // namespace NavWaypointPool
namespace NavEdgePool {
NavEdge* Alloc() { return static_cast<NavEdge*>(EdgePool().Alloc()); }
void Free(NavEdge* e) { EdgePool().Free(e); }
int LiveRecords() { return EdgePool().LiveCount(); }
}  // namespace NavEdgePool
namespace NavDoorPool {
NavDoor* Alloc() { return static_cast<NavDoor*>(DoorPool().Alloc()); }
void Free(NavDoor* d) { DoorPool().Free(d); }
int LiveRecords() { return DoorPool().LiveCount(); }
}  // namespace NavDoorPool

float SegmentLength(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(b, a)); }

// --- Records --------------------------------------------------------------------------------

void NavWaypoint::Init() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    region = rect = -1;
    edgeRect = edgeNeighbourRect = -1;
    firstMapEdge = secondMapEdge = -1;
    placementEdgeA = placementEdgeB = -1;
}

int NavWaypoint::LinkCount() const {
    int n = 0;
    while (n < kNavLinkSlots && links[n]) ++n;
    return n;
}

bool NavWaypoint::HasLink(const NavWaypoint* other) const {
    for (int k = 0; k < kNavLinkSlots && links[k]; ++k)
        if (links[k] == other) return true;
    return false;
}

Vec3 NavWaypoint::ProbePoint() const {
    return MakeVec3(position.x + 3.0f * pathOffset.x, position.y + 3.0f * pathOffset.y,
                    position.z + 3.0f * pathOffset.z);
}

void NavWaypoint::UpdatePathOffset() {
    float sx = 0.0f, sy = 0.0f;
    bool walls = false;
    for (NavEdge* e : wallEdges)
        if (e && !(e->kind & 1)) {
            walls = true;
            sx += e->normal.x;
            sy += e->normal.y;
        }
    if (walls) {
        pathOffset = NormalizedVector(sx, sy, 0.0f);
        return;
    }
    if (type == WPType_StairsBottomX || type == WPType_StairsBottomY) {
        for (int k = 0; k < kNavLinkSlots && links[k]; ++k) {
            const NavWaypoint* n = links[k];
            if (n->type != type || n->stairLink != stairLink) continue;
            pathOffset = NormalizedVector(n->position.x - position.x, n->position.y - position.y,
                                          n->position.z - position.z);
            return;
        }
    }
    pathOffset = baseOffset;
}

void NavEdge::Init() {
    kind = 0;
    opening = 0;
    openingHeight = 0.0f;
    waypointA = waypointB = nullptr;
    door = nullptr;
    previous = next = nullptr;
}

void NavEdge::SetPoints(const Vec3& a, const Vec3& b) {
    start = MakeVec3(a.x, a.y, a.z);
    end = MakeVec3(b.x, b.y, b.z);
}

void NavEdge::SetNormal(const Vec3& n) { normal = MakeVec3(n.x, n.y, n.z); }

void NavEdge::SetWaypoints(NavWaypoint* a, NavWaypoint* b) {
    waypointA = a;
    waypointB = b;
}

bool NavEdge::JoinsStairSurrounds() const {
    return waypointA && waypointB && NavMesh::IsStairSurroundType(waypointA->type) &&
           NavMesh::IsStairSurroundType(waypointB->type);
}

float NavEdge::Length() const { return SegmentLength(start, end); }

bool NavStairLink::TopMidpoint(Vec3& out) const {
    float x = 0, y = 0, z = 0;
    int n = 0;
    for (int k = 0; k < waypointCount && k < kNavStairWaypointSlots; ++k) {
        const NavWaypoint* w = waypoints[k];
        if (!w || (w->type != WPType_StairsX && w->type != WPType_StairsY)) continue;
        x += w->position.x, y += w->position.y, z += w->position.z, ++n;
    }
    if (!n) return false;
    out = MakeVec3(x / float(n), y / float(n), z / float(n));
    return true;
}

bool NavStairLink::BottomMidpoint(Vec3& out) const {
    float x = 0, y = 0, z = 0;
    int n = 0;
    for (int k = 0; k < waypointCount && k < kNavStairWaypointSlots; ++k) {
        const NavWaypoint* w = waypoints[k];
        if (!w || !NavMesh::IsStairBottomType(w->type)) continue;
        x += w->position.x, y += w->position.y, z += w->position.z, ++n;
    }
    if (!n) return false;
    out = MakeVec3(x / float(n), y / float(n), z / float(n));
    return true;
}

void NavStairLink::AddWaypoint(NavWaypoint* w) {
    if (!w || waypointCount >= kNavStairWaypointSlots) return;
    for (int k = 0; k < waypointCount; ++k)
        if (waypoints[k] == w) return;
    waypoints[waypointCount++] = w;
    w->stairLink = this;
}

// --- Paths ----------------------------------------------------------------------------------

int NavPath::Append(const NavPathPoint& p) { return points.PushBack(p) >= 0 ? 1 : 0; }

int NavPath::AppendPosition(const Vec3& p) {
    NavPathPoint point = {MakeVec3(p.x, p.y, p.z), Vec4{0, 0, 0, 0}};
    return Append(point);
}

int NavPath::AppendAll(const NavPath& other) {
    int n = other.Count();
    if (n <= 0) return 1;
    if (&other == this) {
        for (int i = 0; i < n; ++i)
            if (!Append(*other.At(i))) return 0;
        return 1;
    }
    NavPathPoint* dst = points.PushBackN(n);
    if (!dst) return 0;
    std::memcpy(static_cast<void*>(dst), other.points.data, sizeof(NavPathPoint) * size_t(n));
    return 1;
}

int NavPath::Assign(const NavPath& other) {
    if (&other == this) return 1;
    Clear();
    return AppendAll(other);
}

void NavPath::RemoveAt(int i) { points.RemoveAt(i); }

float NavPath::Length() const {
    float sum = 0.0f;
    for (int i = 1; i < Count(); ++i) sum += SegmentLength(At(i - 1)->position, At(i)->position);
    return sum;
}

// --- The mesh -------------------------------------------------------------------------------

CNavMesh::CNavMesh() {
    std::memset(m_waypoints, 0, sizeof m_waypoints);
    std::memset(m_edges, 0, sizeof m_edges);
    std::memset(m_openingEdges, 0, sizeof m_openingEdges);
    std::memset(m_doors, 0, sizeof m_doors);
    std::memset(m_stairLinks, 0, sizeof m_stairLinks);
    std::memset(m_stairSurrounds, 0, sizeof m_stairSurrounds);
    std::memset(m_regionSpans, 0, sizeof m_regionSpans);
    std::memset(m_coveredRegions, 0, sizeof m_coveredRegions);
    std::memset(static_cast<void*>(m_regionNeighbours), 0, sizeof m_regionNeighbours);
    m_waterVolumes = {};
    m_swimPoints = {};
}

CNavMesh::~CNavMesh() {
    // Records a caller left in the mesh go back to their pools rather than being lost.
    Release();
    ClearWater();
    m_swimPoints.Free();
    m_waterVolumes.Free();
}

void CNavMesh::ClearWater() {
    for (int i = 0; i < m_swimPoints.Count(); ++i)
        if (NavSwimPoint* s = m_swimPoints.At(i)) s->links.Free();
    m_swimPoints.Clear();
    m_waterVolumes.Clear();
}

void CNavMesh::ReturnRecords() {
    for (int i = 0; i < kNavWaypointSlots; ++i) {
        NavWaypointPool::Free(m_waypoints[i]);
        m_waypoints[i] = nullptr;
    }
    for (int i = 0; i < kNavEdgeSlots; ++i) {
        NavEdgePool::Free(m_edges[i]);
        m_edges[i] = nullptr;
    }
    for (int i = 0; i < kNavDoorSlots; ++i) {
        NavDoorPool::Free(m_doors[i]);
        m_doors[i] = nullptr;
    }
    for (int i = 0; i < kNavStairLinkSlots; ++i) {
        delete m_stairLinks[i];
        m_stairLinks[i] = nullptr;
    }
    for (int i = 0; i < kNavRegionSpanSlots; ++i) {
        delete m_regionSpans[i];
        m_regionSpans[i] = nullptr;
    }
    std::memset(m_openingEdges, 0, sizeof m_openingEdges);
    m_waypointCount = m_edgeCount = m_openingEdgeCount = m_doorCount = 0;
    m_stairLinkCount = m_regionSpanCount = m_staticWaypointCount = 0;
    m_edgeScanCursor.store(0);
    m_fullReported = 0;
    InvalidateStairSurroundList();
}

void CNavMesh::Clear() { ReturnRecords(); }

void CNavMesh::Release() {
    ReturnRecords();
    for (KLTArrayOf<int32_t>& list : m_regionNeighbours) list.Free();
}

bool CNavMesh::CoversRegion(int region) const {
    for (int i = 0; i < m_coveredRegionCount && i < kNavCoveredRegionSlots; ++i)
        if (m_coveredRegions[i] == region) return true;
    return false;
}

void CNavMesh::SetCoveredRegions(const int32_t* regions, int count) {
    m_coveredRegionCount = 0;
    for (int i = 0; regions && i < count; ++i) {
        if (CoversRegion(regions[i])) continue;
        if (m_coveredRegionCount >= kNavCoveredRegionSlots) {
            ReportFull(kNavFullRegions, "covered regions", kNavCoveredRegionSlots);
            break;
        }
        m_coveredRegions[m_coveredRegionCount++] = regions[i];
    }
}

KLTArrayOf<int32_t>* CNavMesh::NeighbourList(int region) {
    for (int i = 0; i < m_coveredRegionCount && i < kNavCoveredRegionSlots; ++i)
        if (m_coveredRegions[i] == region) return &m_regionNeighbours[i];
    return nullptr;
}

void CNavMesh::BuildStairSurroundList() {
    if (m_stairSurroundCount != kNavStairSurroundsUnbuilt) return;
    int n = 0;
    for (int i = 0; i < m_waypointCount && n < kNavStairSurroundSlots; ++i)
        if (m_waypoints[i] && NavMesh::IsStairSurroundType(m_waypoints[i]->type)) m_stairSurrounds[n++] = uint16_t(i);
    m_stairSurroundCount = uint16_t(n);
}

void CNavMesh::CountRegionWaypoint(int region) {
    for (int i = 0; i < m_regionSpanCount; ++i)
        if (m_regionSpans[i]->region == region) {
            ++m_regionSpans[i]->count;
            return;
        }
    if (m_regionSpanCount >= kNavRegionSpanSlots) return;
    NavRegionSpan* span = new (std::nothrow) NavRegionSpan{region, 1, m_waypointCount};
    if (span) m_regionSpans[m_regionSpanCount++] = span;
}

const NavRegionSpan* CNavMesh::FindRegionSpan(int region) const {
    for (int i = 0; i < m_regionSpanCount; ++i)
        if (m_regionSpans[i]->region == region) return m_regionSpans[i];
    return nullptr;
}

int CNavMesh::EdgeIndex(const NavEdge* e) const {
    for (int i = 0; e && i < m_edgeCount; ++i)
        if (m_edges[i] == e) return i;
    return -1;
}

int CNavMesh::FindWaypointAt(const Vec3& p) const {
    for (int i = 0; i < m_waypointCount; ++i) {
        const NavWaypoint* w = m_waypoints[i];
        if (w->index >= 0 && Vec3LengthSquared(Vec3Sub(w->position, p)) <= 1.0f) return i;
    }
    return -1;
}

NavWaypoint* CNavMesh::FindStairWaypointAt(const Vec3& p, int type, const NavStairLink* link) const {
    NavWaypoint* found = nullptr;
    for (int i = 0; i < m_waypointCount; ++i) {
        NavWaypoint* w = m_waypoints[i];
        if (w->index < 0 || Vec3LengthSquared(Vec3Sub(w->position, p)) > 1.0f) continue;
        if (w->type == type) {
            found = w;
            break;
        }
        if (!found) found = w;
    }
    return found && (!found->stairLink || found->stairLink == link) ? found : nullptr;
}

int CNavMesh::FindNearestWaypoint(float x, float y, float z) const {
    const Vec3 p = MakeVec3(x, y, z);
    float best = 1e20f;
    int found = -1;
    for (int i = 0; i < m_waypointCount; ++i) {
        float d = Vec3LengthSquared(Vec3Sub(m_waypoints[i]->position, p));
        if (d < best) best = d, found = i;
    }
    return found;
}

bool CNavMesh::FindWaypointOfTypeNear(const Vec3& p, int type, int* outIndex) const {
    int last = -1;
    bool found = false;
    for (int i = 0; i < m_waypointCount && !found; ++i) {
        const NavWaypoint* w = m_waypoints[i];
        if (Vec3LengthSquared(Vec3Sub(w->position, p)) >= 25.0f) continue;
        last = i;
        found = w->type == type;
    }
    if (outIndex) *outIndex = last;
    return found;
}

NavEdge* CNavMesh::FindEdgeByEndpoints(const Vec3& a, const Vec3& b) const {
    if (Vec3LengthSquared(Vec3Sub(a, b)) <= 1.0f) return nullptr;
    for (int i = 0; i < m_edgeCount; ++i) {
        NavEdge* e = m_edges[i];
        bool sa = Vec3LengthSquared(Vec3Sub(e->start, a)) <= 1.0f, eb = Vec3LengthSquared(Vec3Sub(e->end, b)) <= 1.0f;
        bool sb = Vec3LengthSquared(Vec3Sub(e->start, b)) <= 1.0f, ea = Vec3LengthSquared(Vec3Sub(e->end, a)) <= 1.0f;
        if ((sa && eb) || (sb && ea)) return e;
    }
    return nullptr;
}

void CNavMesh::ReportFull(uint32_t table, const char* what, int limit) {
    if (m_fullReported & table) return;
    m_fullReported |= table;
    ConsolePrint("NavMesh: the %s table is full (%d); further entries are refused\n", what, limit);
}

NavWaypoint* CNavMesh::NewWaypoint() {
    if (m_waypointCount >= kNavWaypointSlots) {
        ReportFull(kNavFullWaypoints, "waypoint", kNavWaypointSlots);
        return nullptr;
    }
    NavWaypoint* w = NavWaypointPool::Alloc();
    if (!w) return nullptr;
    w->Init();
    w->index = m_waypointCount;
    m_waypoints[m_waypointCount++] = w;
    return w;
}

NavEdge* CNavMesh::NewEdge() {
    if (m_edgeCount >= kNavMaxEdges) {
        ReportFull(kNavFullEdges, "boundary edge", kNavMaxEdges);
        return nullptr;
    }
    NavEdge* e = NavEdgePool::Alloc();
    if (!e) return nullptr;
    e->Init();
    m_edges[m_edgeCount++] = e;
    return e;
}
