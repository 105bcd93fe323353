// The HUD map on the demo act's own data through the game's owners (main/hud_map_services.cpp): the cypher annex's
// stair (its opening, its navigation stair link and the map's outline and treads) and its cypher (the search from
// the act's rooms, the prompt at the node and on entering the annex, the route to it from the far landing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "frontend/hudmap/hud_map.h"
#include "game/acts.h"
#include "main/hud_map_services.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

std::vector<std::string> s_calls;
std::vector<uint32_t> s_collected;
bool s_waypoints = false, s_hasPlayer = false;
Vec3 s_player{};
int32_t s_playerRegion = -1;
double s_now = 1.0;

class HudMapDemoAct : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        demo = std::make_unique<QenMap>();
        MapLoadActivating = 1;
        ZWLoadActData(*demo, act.data(), act.size());
        MapLoadActivating = 0;
        demo->SelectArea(0);
        g_ZWLiveMap = demo.get();
        InstallHudMapServices();
        installed = g_MiniMapServices;
        g_ZWLiveMap = nullptr;
    }
    static void TearDownTestSuite() {
        g_MiniMapServices = {};
        demo.reset();
    }
    void SetUp() override {
        g_ZWLiveMap = demo.get();
        s_calls.clear(), s_collected.clear();
        s_waypoints = s_hasPlayer = false, s_playerRegion = -1, s_now = 1.0;
        // The live map's owners; the movies, the clock, the options, the player and the collectables scripted.
        MiniMapServicesTable& s = g_MiniMapServices;
        s = installed;
        s.callMovie = [](const char*, const char* function, const char*, const char* arg) {
            s_calls.push_back(std::string(function) + (arg ? std::string("(") + arg + ")" : ""));
        };
        s.now = []() { return s_now; };
        s.waypointsOn = []() { return s_waypoints ? 1 : 0; };
        s.playerPosition = [](Vec3& p) {
            p = s_player;
            return s_hasPlayer ? 1 : 0;
        };
        s.playerRegion = []() { return s_playerRegion; };
        s.isCollected = [](uint32_t id) {
            return std::find(s_collected.begin(), s_collected.end(), id) != s_collected.end() ? 1 : 0;
        };
        s.draw = nullptr, s.drawBillboard = nullptr, s.placeMarker = nullptr, s.drawMarkerModels = nullptr;
        s.beginOverlay = nullptr, s.endOverlay = nullptr;
        map = QenMiniMap{};
        map.Init();
    }
    void TearDown() override {
        g_MiniMapServices = installed;
        g_ZWLiveMap = nullptr;
    }
    static int Rect(uint32_t uid) { return demo->FindIndexByUid(kUidRect, uid); }
    static int RegionOf(uint32_t rectUid) {
        const ZWRect* r = demo->GetRect(Rect(rectUid));
        return r ? r->region : -1;
    }
    static inline std::unique_ptr<QenMap> demo;
    static inline MiniMapServicesTable installed{};
    QenMiniMap map;
};

// The stair is the cypher room's west edge at x 1800, 90 over the stairwell's floor (the far landing's): the
// stairwell is the lower room, the map's run 2.414 x 90 = 217.3 into it gives n = 5, so the outline's three lines
// and four treads 43.5 apart; the navigation's stair link stands on the same edge, its flight from the top at x 1840
// down to its foot 40 + 2.15 x 90 from the edge, and a point over the flight finds it at a height between the floors.
TEST_F(HudMapDemoAct, TheAnnexStairHasItsOpeningItsNavigationLinkAndItsOutlineAndTreads) {
    const int edge = demo->FindIndexByUid(kUidEdge, kDemoStairEdgeUid);
    ASSERT_GE(edge, 0);
    MiniMapEdge e{};
    ASSERT_EQ(g_MiniMapServices.edge(edge, e), 1);
    EXPECT_NE(e.stair, -1);
    EXPECT_EQ(e.wall, -1);
    float lowerFloor = 1, otherFloor = 1;
    EXPECT_EQ(g_MiniMapServices.edgeOpening(edge, lowerFloor, otherFloor), Rect(kDemoStairwellRect));
    EXPECT_EQ(lowerFloor, kDemoPassageFarFloor);
    EXPECT_EQ(otherFloor, kDemoCypherRoomFloor);
    // No other edge of the act is a stair: the map's lines are this one's alone.
    int stairs = 0;
    for (int i = 0; i < g_MiniMapServices.edgeCount(); ++i) {
        MiniMapEdge o{};
        if (g_MiniMapServices.edge(i, o) && o.stair != -1) ++stairs;
    }
    EXPECT_EQ(stairs, 1);
    // The stairwell and the cypher room are one region, behind the far landing's door.
    const int annex = RegionOf(kDemoStairwellRect);
    ASSERT_GE(annex, 0);
    EXPECT_EQ(RegionOf(kDemoCypherRoomRect), annex);
    EXPECT_NE(RegionOf(kDemoPassageFarLandingRect), annex);

    CNavMesh mesh;
    NavMesh::BuildRegionMesh(mesh, *demo, annex, 1);
    ASSERT_EQ(mesh.m_stairLinkCount, 1);
    EXPECT_EQ(mesh.m_stairLinks[0]->mapEdge, edge);
    NavStairLink* found = nullptr;
    float height = 0;
    EXPECT_TRUE(mesh.FindStairAt(MakeVec3(1700, 900, kDemoPassageFarFloor - 45), &found, &height));
    EXPECT_EQ(found, mesh.m_stairLinks[0]);
    EXPECT_TRUE(height < kDemoPassageFarFloor && height > kDemoCypherRoomFloor) << height;

    map.RequestOpen(MakeVec3(1650, 900, kDemoPassageFarFloor - 60), MakeVec3(1, 0, 0));
    map.Update();
    ASSERT_EQ(map.m_built, 1);
    ASSERT_EQ(map.m_lines.size(), 2u * 7u);
    const MiniMapVertex* l = map.m_lines.data();
    const float run = 2.414f * 90.0f;
    // Far corner 1 -> edge point 1 -> edge point 2 -> far corner 2, at the stairwell's top height.
    EXPECT_NEAR(l[0].x, 1800.0f - run, 0.1f);
    EXPECT_TRUE(l[1].x == 1800 && l[2].x == 1800 && l[3].x == 1800 && l[1].y == 800 && l[3].y == 1000);
    EXPECT_NEAR(l[5].x, 1800.0f - run, 0.1f);
    for (int k = 1; k < 5; ++k) {
        const MiniMapVertex* t = l + 2 * (2 + k);
        EXPECT_NEAR(t[0].x, 1800.0f - run / 5.0f * float(k), 0.1f) << k;
        EXPECT_TRUE(t[0].x == t[1].x && t[0].y == 800 && t[1].y == 1000) << k;
    }
    // The flight she climbs lies under the outline: its own static item, its model's middle halfway between the
    // outline's far corners and the edge, halfway up, across the stairwell's width.
    const ZWContent* flight = demo->GetContent(demo->FindIndexByUid(kUidContent, kDemoAnnexStairUid));
    ASSERT_NE(flight, nullptr);
    EXPECT_NEAR(flight->position.x, (l[0].x + 1800.0f) * 0.5f, 0.2f);
    EXPECT_EQ(flight->position.y, 900.0f);
    EXPECT_EQ(flight->position.z, (kDemoPassageFarFloor + kDemoCypherRoomFloor) * 0.5f);
    EXPECT_EQ(flight->region, annex);
    const ZWAsset* flightAsset = demo->GetAssetOfKind(5, flight->assetRef);
    ASSERT_NE(flightAsset, nullptr);
    EXPECT_STREQ(flightAsset->name, "demo_stair");
    EXPECT_EQ(flightAsset->flags & 0xFu, 0xDu) << "static, its collision the model's own mesh";
}

// The cypher room's conduit: two pieces of the act's kind-6 asset "demo_pipe" along its north wall, end to end at x
// 1900 (the region build joins them), each 95 long; opened in the cypher room, the map draws a box for each, after
// the box list's content boxes, spanning its run at its centre.
TEST_F(HudMapDemoAct, TheCypherRoomsConduitIsTwoJoinedPiecesShownAsBoxes) {
    ASSERT_EQ(g_MiniMapServices.connectedCount(), 2);
    MiniMapConnected piece[2]{};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(g_MiniMapServices.connected(k, piece[k]), 1);
        EXPECT_EQ(piece[k].region, RegionOf(kDemoCypherRoomRect));
        EXPECT_EQ(piece[k].hasAsset, 1);
        EXPECT_TRUE(piece[k].assetFlags & 0x8000000u);
        EXPECT_EQ(piece[k].selector, 0u);
        EXPECT_FLOAT_EQ(piece[k].length, 95.0f);
        EXPECT_TRUE(piece[k].along.x == 1.0f && piece[k].along.y == 0.0f && piece[k].along.z == 0.0f);
        EXPECT_EQ(piece[k].position.y, kDemoConduitY);
        EXPECT_EQ(piece[k].position.z, kDemoConduitZ);
    }
    const ZWConnectedContent* c = demo->GetConnectedContent(0);
    ASSERT_NE(c, nullptr);
    const ZWAsset* pipe = demo->GetAssetForObject(c);
    ASSERT_NE(pipe, nullptr);
    EXPECT_STREQ(pipe->name, "demo_pipe");
    EXPECT_EQ(pipe->kind, 6);
    // The first piece's east end is the second's west end: within the build's joining distance.
    EXPECT_LT(std::fabs(piece[0].position.x + 47.5f - (piece[1].position.x - 47.5f)), 1.0f);

    map.RequestOpen(MakeVec3(1900, 900, kDemoCypherRoomFloor - 60), MakeVec3(1, 0, 0));
    map.Update();
    ASSERT_EQ(map.m_built, 1);
    ASSERT_GE(map.m_contentBoxes, 2);
    ASSERT_GE(map.m_triangles.size(), 12u);
    const MiniMapVertex* q = &map.m_triangles[map.m_triangles.size() - 12];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const MiniMapVertex* v = q + 6 * k;
        // Stored A, A, B, C, D, D: A the west end's near corner, D the east end's far one.
        EXPECT_NEAR(v[0].x, piece[k].position.x - 47.5f, 1e-3f);
        EXPECT_NEAR(v[5].x, piece[k].position.x + 47.5f, 1e-3f);
        EXPECT_LE(v[0].y, kDemoConduitY);
        EXPECT_GE(v[5].y, kDemoConduitY);
        EXPECT_EQ(v[0].z, kDemoConduitZ);
    }
}

// The cypher lies in the cypher room: searched from any room of the floor it names that room once the captain's
// keycard is held, until the cypher itself is collected; the node's prompt shows at once with waypoints off; with them on it shows once on entering the annex
// while the map is closed; opened, the map's route leads to the annex.
TEST_F(HudMapDemoAct, TheCypherNamesItsRoomAndTheMapLeadsThere) {
    const int cypher = demo->FindIndexByUid(kUidContent, kDemoCypherUid);
    ASSERT_GE(cypher, 0);
    MiniMapContent c{};
    ASSERT_EQ(g_MiniMapServices.content(cypher, c), 1);
    EXPECT_EQ(c.itemClass, 8);
    EXPECT_EQ(c.storyType, int32_t(kStoryTypeCypher));
    EXPECT_EQ(c.collectable, kDemoCypherCollectable);
    EXPECT_EQ(c.collectable2, kDemoStoreDoorKey);

    // It waits on the captain's keycard: nothing is found before she holds it.
    map.FindCypherRect(Rect(3));
    EXPECT_EQ(map.m_cypherUid, 0u);
    s_collected = {kDemoStoreDoorKey};
    for (uint32_t from : {1u, 3u, kDemoPassageFarLandingRect, kDemoStairwellRect, kDemoCypherRoomRect}) {
        map.m_promptShown = 1;
        map.FindCypherRect(Rect(from));
        EXPECT_EQ(map.m_cypherUid, kDemoCypherRoomRect) << from;
        EXPECT_EQ(map.m_promptShown, 0) << from;
    }
    s_collected = {kDemoStoreDoorKey, kDemoCypherCollectable};
    map.FindCypherRect(Rect(3));
    EXPECT_EQ(map.m_cypherUid, 0u);
    s_collected = {kDemoStoreDoorKey};

    // Waypoints off: the node shows the prompt, searched from where she stands (the stairwell).
    s_hasPlayer = true, s_player = MakeVec3(1650, 900, kDemoPassageFarFloor - 60);
    map.ShowCypherRegion();
    EXPECT_EQ(map.m_cypherUid, kDemoCypherRoomRect);
    EXPECT_EQ(s_calls, std::vector<std::string>{"Tutorial.gotoAndStop(ZEPT_Mode)"});

    // Waypoints on: nothing at the node; once on entering the annex with the map closed.
    s_calls.clear();
    s_waypoints = true;
    map.ShowCypherRegion();
    EXPECT_TRUE(s_calls.empty());
    s_playerRegion = RegionOf(kDemoPassageFarLandingRect);
    map.Update();
    EXPECT_TRUE(s_calls.empty());
    s_playerRegion = RegionOf(kDemoStairwellRect);
    map.Update();
    map.Update();
    EXPECT_EQ(s_calls, std::vector<std::string>{"Tutorial.gotoAndStop(ZEPT_Mode)"});

    // Opened on the far landing, the map's special target is the annex and the route ends there.
    s_playerRegion = RegionOf(kDemoPassageFarLandingRect);
    map.RequestOpen(MakeVec3(kDemoPassageFarX, kDemoPassageY, kDemoPassageFarFloor - 60), MakeVec3(1, 0, 0));
    map.Update();
    ASSERT_EQ(map.m_built, 1);
    EXPECT_EQ(map.m_cypherRegion, RegionOf(kDemoCypherRoomRect));
    EXPECT_EQ(map.m_noSpecialTarget, 0);
    ASSERT_FALSE(map.m_route.empty());
    EXPECT_EQ(map.m_route.front(), RegionOf(kDemoPassageFarLandingRect));
    EXPECT_EQ(map.m_route.back(), RegionOf(kDemoCypherRoomRect));
}

}  // namespace
