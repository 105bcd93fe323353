// Meshes of generated maps checked against the map itself, with tests of their own: every
// waypoint on a walkable floor, every link clear of the map's walls and over floor, every door
// record between the regions its edge joins.
#include <cmath>
#include <vector>

#include "nav_map_fixture.h"

class NavMeshGeneratedMaps : public NavMapFixture {
protected:
    // The floor rectangle holding (x, y) at height z (within 1), of the region when given.
    const ZWRect* FloorAt(float x, float y, float z, int region = -2) {
        for (int i = 0; i < map->GetRectCount(); ++i) {
            const ZWRect* r = map->GetRect(i);
            if (x < r->MinX() || x > r->MaxX() || y < r->MinY() || y > r->MaxY()) continue;
            if (std::fabs(r->top - z) > 1.0f || (region != -2 && r->region != region)) continue;
            return r;
        }
        return nullptr;
    }
    // Strict crossing of two floor segments (touching does not count).
    static bool CrossesStrictly(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        auto side = [](const Vec3& p, const Vec3& q, const Vec3& r) {
            return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        };
        float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
        return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
    }
    // The door record index of the map edge a door waypoint was made from; -1 for other types.
    int DoorOf(const NavWaypoint& w) {
        int edge = w.type == WPType_DoorX ? w.firstMapEdge : w.type == WPType_DoorY ? w.secondMapEdge : -1;
        const ZWEdge* e = map->GetEdge(edge);
        return e ? e->doorRecord : -1;
    }

    void CheckMesh(const CNavMesh& mesh, const char* what) {
        SCOPED_TRACE(what);
        for (int i = 0; i < mesh.m_waypointCount; ++i) {
            const NavWaypoint& w = *mesh.m_waypoints[i];
            EXPECT_EQ(w.index, i);
            EXPECT_NE(FloorAt(w.position.x, w.position.y, w.position.z, w.region), nullptr)
                << g_WPTypeNames[w.type] << " " << w.position.x << " " << w.position.y << " " << w.position.z;
        }
        for (int i = 0; i < mesh.m_waypointCount; ++i) {
            const NavWaypoint& a = *mesh.m_waypoints[i];
            for (int k = 0; k < a.LinkCount(); ++k) {
                const NavWaypoint& b = *a.links[k];
                if (std::fabs(a.position.z - b.position.z) > 1.0f) {
                    // Only stairs climb.
                    EXPECT_TRUE(NavMesh::IsStairsType(a.type) && NavMesh::IsStairsType(b.type))
                        << g_WPTypeNames[a.type] << " " << a.position.x << "," << a.position.y << "," << a.position.z << " - "
                        << g_WPTypeNames[b.type] << " " << b.position.x << "," << b.position.y << "," << b.position.z;
                    continue;
                }
                bool doorPair = DoorOf(a) != -1 && DoorOf(a) == DoorOf(b);
                for (int e = 0; e < map->GetEdgeCount(); ++e) {
                    const ZWEdge* edge = map->GetEdge(e);
                    Vec3 p, q;
                    if (edge->linkWord == -1 || !edge->GetEndpoints(p, q) || std::fabs(q.z - a.position.z) > 1.0f) continue;
                    if (!CrossesStrictly(a.position, b.position, p, q)) continue;
                    EXPECT_TRUE(doorPair && edge->doorRecord == DoorOf(a))
                        << "link " << a.position.x << "," << a.position.y << " - " << b.position.x << "," << b.position.y
                        << " crosses the wall of edge " << e;
                }
                for (float t = 0.05f; t < 1.0f; t += 0.05f) {
                    float x = a.position.x + t * (b.position.x - a.position.x);
                    float y = a.position.y + t * (b.position.y - a.position.y);
                    EXPECT_NE(FloorAt(x, y, a.position.z), nullptr) << "link leaves the floor at " << x << "," << y;
                }
            }
        }
        for (int i = 0; i < mesh.m_doorCount; ++i) {
            const NavDoor& d = *mesh.m_doors[i];
            const ZWEdge* e = map->GetEdge(d.mapEdge);
            ASSERT_NE(e, nullptr);
            const ZWRect* own = map->GetRect(e->rectIndex);
            const ZWRect* other = map->GetRect(e->neighbourRect);
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(d.regionA, own->region);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(d.regionB, other->region);
            // The two rectangles lie on either side of the door line.
            bool alongX = (e->side & 1) != 0;
            float line = e->GetSideCoord();
            float ca = alongX ? (own->y1 + own->y2) * 0.5f : (own->x1 + own->x2) * 0.5f;
            float cb = alongX ? (other->y1 + other->y2) * 0.5f : (other->x1 + other->x2) * 0.5f;
            EXPECT_LT((ca - line) * (cb - line), 0.0f);
        }
        for (int i = 0; i < mesh.m_stairLinkCount; ++i) {
            const NavStairLink& s = *mesh.m_stairLinks[i];
            for (int k = 0; k < s.waypointCount; ++k) {
                const NavWaypoint& w = *s.waypoints[k];
                EXPECT_EQ(w.stairLink, &s) << g_WPTypeNames[w.type] << " " << w.position.x << "," << w.position.y << "," << w.position.z << " link edge " << s.mapEdge << " other " << (w.stairLink ? w.stairLink->mapEdge : -9);
                if (NavMesh::IsStairBottomType(w.type)) {
                    EXPECT_EQ(w.position.z, 400.0f);  // the lower floor
                }
            }
        }
    }
};

TEST_F(NavMeshGeneratedMaps, MeshesStandOnTheFloorAndKeepClearOfWalls) {
    int doors = 0, stairs = 0, windows = 0, regions = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Restart();
        RandomRooms(seed, 4, 3);
        Load();
        CNavMesh all;
        BuildAll(all);
        CheckMesh(all, "all regions");
        doors += all.m_doorCount, stairs += all.m_stairLinkCount, windows += CountType(all, WPType_WindowX);
        windows += CountType(all, WPType_WindowY);
        for (int r = 0; r < map->GetRegionCount(); ++r) {
            CNavMesh one;
            NavMesh::BuildRegionMesh(one, *map, r, 0);
            CheckMesh(one, "one region");
            EXPECT_LE(one.m_edgeCount, kNavMaxEdges);
            ++regions;
        }
    }
    // The generator made every kind of join.
    EXPECT_GT(doors, 0);
    EXPECT_GT(stairs, 0);
    EXPECT_GT(windows, 0);
    EXPECT_GT(regions, 16);
}
