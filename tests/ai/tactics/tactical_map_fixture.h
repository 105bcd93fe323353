#pragma once
// The tactical queries on a generated map the landed mesh builder turns into a waypoint graph: room A (x 0..800,
// y 0..400) with a tall pillar (x 350..450, y 150..250), room B (y 400..800) behind a low wall along y 400, and a
// corridor C (x 800..960) open to both. The map's walls are in the physics world, so lines of sight are real rays.
// The soldiers' team patrols A and B (one zone).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_tactic.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_positions.h"
#include "ai/tactics/tactical_search.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/team_manager.h"
#include "game/game_ray_cast.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "physics/wall_pieces.h"
#include "tests/ai/navmesh/nav_map_fixture.h"
#include "world/game_map.h"
#include "world/uid_table.h"

extern ZWMap* g_ZWLiveMap;


// The fixture map of the tactical queries, shared by the service tests.
namespace tactical_fixture {

constexpr float kFloor = 300.0f;
constexpr uint32_t kZoneUid = 9100;

class TacticalQueries : public NavMapFixture {
protected:
    // A game map, so the act file carries the game's sections and the team records have an area.
    ZWMap* NewMap() override { return new QenMap; }

    void SetUp() override {
        NavMapFixture::SetUp();
        GetActorManager()->Reset();
        ReleaseAllControllers();
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        delete teamManager.m_pNavMeshBuffers;  // the mesh and its info are the fixture's
        teamManager.m_pNavMeshBuffers = nullptr;
        teamManager.m_bActivation = CTeamManager::kTeamInactive;
        info.FreePois();
        info.FreeStairZones();
        mesh.Clear();
        SetGameRayCastHook(nullptr);
        ResetPhysicsWorldForTests();
        SetRegionPieceSource(FillRegionPiecesFromRects);
        g_ZWLiveMap = nullptr;
        NavMapFixture::TearDown();
    }

    // A wall edge of the given opening height (the map edge carries a wall asset and the opening flag): its top
    // `height` units above the floor.
    int Wall(uint32_t rect, int side, float offset, float length, float height = 0.0f) {
        const int i = Edge(rect, side, kWall, offset, length, 1u);
        if (height > 0.0f) {
            ZWEdge* e = source->GetEdge(i);
            e->baseOffset = 300.0f - height;
            e->height = height;
        }
        return i;
    }

    void MakeMap() {
        // Room A in four rectangles round the pillar.
        Room(1, 0, 0, 350, 400, kFloor);
        Room(2, 450, 0, 800, 400, kFloor);
        Room(3, 350, 0, 450, 150, kFloor);
        Room(4, 350, 250, 450, 400, kFloor);
        Room(5, 0, 400, 800, 800, kFloor);   // room B
        Room(6, 800, 0, 960, 800, kFloor);   // corridor C
        // 1: low x wall, low y wall, high x open to 3/4 and the pillar, high y low wall.
        Edge(1, 0, kWall), Edge(1, 1, kWall);
        Edge(1, 2, kOpen, 0, 150), Wall(1, 2, 150, 100), Edge(1, 2, kOpen, 250, 150);
        Wall(1, 3, 0, 0, 100);
        Edge(2, 0, kOpen, 0, 150), Wall(2, 0, 150, 100), Edge(2, 0, kOpen, 250, 150);
        Edge(2, 1, kWall), Edge(2, 2, kOpen), Wall(2, 3, 0, 0, 100);
        Edge(3, 0, kOpen), Edge(3, 1, kWall), Edge(3, 2, kOpen), Wall(3, 3, 0, 0);
        Edge(4, 0, kOpen), Wall(4, 1, 0, 0), Edge(4, 2, kOpen), Wall(4, 3, 0, 0, 100);
        // B: the low wall on its low y side, walls round, open to the corridor.
        Edge(5, 0, kWall), Wall(5, 1, 0, 350, 100), Wall(5, 1, 350, 100, 100), Wall(5, 1, 450, 350, 100);
        Edge(5, 2, kOpen), Edge(5, 3, kWall);
        // C: open to A (y 0..400) and B (y 400..800).
        Edge(6, 0, kOpen, 0, 400), Edge(6, 0, kOpen, 400, 400), Edge(6, 1, kWall), Edge(6, 2, kWall), Edge(6, 3, kWall);
        const uint32_t rects[] = {1, 2, 3, 4, 5};
        ZWZone zone = {};
        zone.uid = kZoneUid;
        ZWSetName(zone.name, sizeof zone.name, "Rooms");
        for (uint32_t r : rects) zone.items.PushBack(r);
        const int zi = source->m_zones[0].PushBack(zone);
        UidTableAdd(kUidZone, kZoneUid, zi);
        LoadGameMap();
    }

    void LoadGameMap() {
        Load();
        g_ZWLiveMap = map.get();
        auto* q = static_cast<QenMap*>(map.get());
        QenTeamRecord team;
        ZWSetName(team.name, sizeof team.name, "Fixture");
        team.patrolZones = {kZoneUid};
        q->CurrentGameArea()->teams.push_back(team);
        // The walls in the physics world.
        ResetPhysicsWorldForTests();
        StartPhysicsWorld(map.get());
        SetRegionPieceSource(FillRegionPiecesWithWalls);
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
        SetGameRayCastHook(PhysicsGameRayCast);
        BuildAll(mesh);
        info.mesh = &mesh;
        BuildTeamPois(info);
        // The soldiers' team, active on this mesh.
        teamManager.m_iTeamRecord = 0;
        teamManager.m_pNavMeshBuffers = new TeamNavMeshBuffers{&mesh, 1, mesh.m_waypointCount, &info};
        teamManager.m_bActivation = CTeamManager::kTeamActive;
    }

    CActor* Soldier(const char* name, const Vec3& at) {
        CActor* a = CreateNpcActor(ActorType_Cindral, name, m_nextRecord++);
        a->m_pController->SetTeam(&teamManager);
        a->SetPosition(at, true);
        return a;
    }

    const NavEdge* EdgeAt(float x0, float y0, float x1, float y1) const {
        for (int i = 0; i < mesh.m_edgeCount; ++i) {
            const NavEdge* e = mesh.m_edges[i];
            if (e->start.x == x0 && e->start.y == y0 && e->end.x == x1 && e->end.y == y1) return e;
        }
        return nullptr;
    }
    const NavWaypoint* WaypointAt(float x, float y) const {
        for (int i = 0; i < mesh.m_waypointCount; ++i)
            if (mesh.m_waypoints[i]->position.x == x && mesh.m_waypoints[i]->position.y == y)
                return mesh.m_waypoints[i];
        return nullptr;
    }
    static std::string Describe(const NavEdge* e) {
        if (!e) return "none";
        char b[96];
        std::snprintf(b, sizeof b, "(%.0f %.0f)-(%.0f %.0f)", e->start.x, e->start.y, e->end.x, e->end.y);
        return b;
    }
    static void UseCover(CActor* a, const NavEdge* e) {
        ScopedLock lock(a->m_pController->m_Lock);
        a->m_pController->m_pCoverEdge = const_cast<NavEdge*>(e);
    }

    // The map made, a threat north of the pillar and a guard in cover behind its north face, the low wall's edge
    // the retreat falls back to.
    struct GuardAtThePillar {
        Vec3 threat;
        const NavEdge* lowWall;
        const NavEdge* pillarNorth;
        CActor* guard;
    };
    GuardAtThePillar MakeGuardAtThePillar();

    CNavMesh mesh;
    TeamNavInfo info;
    int32_t m_nextRecord = 0;
    CCindralTeamManager teamManager;
};

// A weapon pickup of the live game map held by an actor, by its content link or (inHand) in the player code's own
// word: an item asset (kind 5) whose item definition is of class 1, a content item of it and the item look-up the
// actors read (the look-up and the holder's word given back at the end of the scope).
class HeldWeaponPickup {
public:
    HeldWeaponPickup(QenMap& map, CActor& holder, bool inHand)
        : saved(g_ActorItemServices), word(inHand ? holder.contentIndex : holder.m_iContentLink) {
        ZWAssetGroup* g = map.GetAssetGroup(0);
        ZWAsset* a = g->assets.PushBack();
        ZWSetName(a->name, sizeof a->name, "Shotgun");
        a->kind = 5;
        const int asset = g->assets.Count() - 1;
        ItemDef weapon;
        weapon.words[kItemDefClassWord] = 1;
        map.m_items.push_back(weapon);
        map.m_assetItems.push_back({uint32_t(asset), int32_t(map.m_items.size() - 1)});
        const Vec3 p = holder.GetPosition();
        word = map.AddContent(Vec4{0, 0, -1, 0}, g->GetKindOrdinal(asset), 0, Vec4{p.x, p.y, p.z, 0},
                                               Vec4{1, 0, 0, 0}, 0);
        g_ActorItemServices.item = [](int32_t i) -> const ItemDef* {
            const QenMap* q = dynamic_cast<QenMap*>(g_ZWLiveMap);
            return q && i >= 0 && size_t(i) < q->m_items.size() ? &q->m_items[size_t(i)] : nullptr;
        };
    }
    ~HeldWeaponPickup() { g_ActorItemServices = saved, word = -1; }

private:
    ActorItemServices saved;
    int32_t& word;
};

// Height above the fixture's floor (z grows downwards).
inline Vec3 At(float x, float y, float above = 0.0f) { return MakeVec3(x, y, kFloor - above); }

inline TacticalQueries::GuardAtThePillar TacticalQueries::MakeGuardAtThePillar() {
    MakeMap();
    GuardAtThePillar g{At(400, 60), EdgeAt(840, 440, 40, 440), EdgeAt(490, 290, 310, 290), nullptr};
    if (!g.lowWall || !g.pillarNorth) return g;
    g.guard = Soldier("guard", At(310, 290));
    UseCover(g.guard, g.pillarNorth);
    return g;
}

}  // namespace tactical_fixture
using namespace tactical_fixture;
