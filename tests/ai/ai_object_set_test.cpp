#include "ai/ai_object_set.h"

#include <gtest/gtest.h>

#include "ai/actors/actor.h"
#include "ai/ai_manager.h"
#include "ai/tactics/team_manager.h"

namespace {

// A mesh view of n door edges and m regions, each region with one rectangle's content record.
AITeamMeshView View(int doors, int regions) {
    AITeamMeshView v;
    for (int i = 0; i < doors; ++i)
        v.doors.push_back(AIMeshDoorEdge{i, 0, MakeVec3(float(i) * 100, 0, 0), MakeVec3(1, 0, 0), 0x08, 1, 0.5f, 0.25f});
    for (int r = 0; r < regions; ++r) v.regions.push_back(AIMeshRegion{r, {AIMeshRect{1000 + r, MakeVec3(float(r), 0, 0)}}});
    return v;
}

}  // namespace

// The tables hold 32 doors and 16 regions: a larger mesh is cut there, what did not fit is counted, nothing is
// written past the tables (the AddressSanitizer build would see it).
TEST(AIObjectSet, DoorAndRegionTablesAreBoundedAndCountWhatTheyDrop) {
    struct Case {
        int doors, regions, keptDoors, keptRegions, droppedDoors, droppedRegions;
    } cases[] = {{3, 2, 3, 2, 0, 0}, {32, 16, 32, 16, 0, 0}, {40, 20, 32, 16, 8, 4}, {0, 0, 0, 0, 0, 0}};
    CActor owner;
    CCindralTeamManager team;
    for (const Case& c : cases) {
        ResetAIObjectSetDroppedTotal();
        AIObjectSet set;
        set.Init(&owner, &team, View(c.doors, c.regions));
        EXPECT_EQ(set.DoorCount(), c.keptDoors) << c.doors;
        EXPECT_EQ(set.RegionCount(), c.keptRegions) << c.regions;
        EXPECT_EQ(set.DroppedDoors(), c.droppedDoors);
        EXPECT_EQ(set.DroppedRegions(), c.droppedRegions);
        EXPECT_EQ(AIObjectSetDroppedTotal(), c.droppedDoors + c.droppedRegions);
        EXPECT_EQ(int(set.Objects().size()), c.keptRegions) << "the rectangles of kept regions only";
        if (c.keptDoors) {
            const AIDoorRecord* d = set.Door(c.keptDoors - 1);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->edgeIndex, c.keptDoors - 1);
            EXPECT_EQ(d->doorFlag, 1) << "bit 3 of the flag byte";
            EXPECT_EQ(d->secondOpening, 0.25f) << "content of kind 1 keeps its second opening";
        }
        EXPECT_EQ(set.Door(c.keptDoors), nullptr);
        set.Release();
        EXPECT_EQ(set.DoorCount(), 0);
        EXPECT_TRUE(set.Objects().empty());
    }
    ResetAIObjectSetDroppedTotal();
}

TEST(AIObjectSet, DeadBodiesAndObjectRecordsKeepTheirRules) {
    AIObjectSet set;
    CActor bodies[18];
    for (CActor& b : bodies) b.m_eType = ActorType_Cindral, b.m_fHealth = 0.0f;
    EXPECT_FALSE(set.AddDeadBody(nullptr));
    EXPECT_TRUE(set.AddDeadBody(&bodies[0]));
    EXPECT_FALSE(set.AddDeadBody(&bodies[0])) << "stored once";
    bodies[17].m_fHealth = 0.5f;
    EXPECT_FALSE(set.AddDeadBody(&bodies[17])) << "alive";
    for (int i = 1; i < 16; ++i) EXPECT_TRUE(set.AddDeadBody(&bodies[i]));
    EXPECT_FALSE(set.AddDeadBody(&bodies[16])) << "a 17th body";
    EXPECT_TRUE(set.KnowsDeadBody(&bodies[5]));
    set.ForgetDeadBody(&bodies[5]);
    EXPECT_FALSE(set.KnowsDeadBody(&bodies[5]));
    EXPECT_FALSE(set.KnowsDeadBody(nullptr));
    EXPECT_TRUE(set.AddDeadBody(&bodies[16])) << "the freed slot";
    CActor player;
    player.m_eType = ActorType_Player, player.m_fHealth = 0.0f;
    PlayerInvulnerable = true;
    EXPECT_FALSE(set.AddDeadBody(&player));
    PlayerInvulnerable = false;

    set.Append(7, 0, 0, 0, 0);
    set.Append(8, 100, 0, 0, 0);
    set.Append(7, 1, 0, 0, 0);
    EXPECT_TRUE(set.Contains(8));
    set.NoteSeen(7);
    EXPECT_EQ(set.Objects()[0].seen, 1);
    EXPECT_EQ(set.Objects()[2].seen, 0) << "the first match only";
    set.NoteContact(8, 5, 6, 7, 8);
    EXPECT_EQ(set.Objects()[1].contactCounter, 5);
    EXPECT_EQ(set.Objects()[1].position.w, 8.0f);
    EXPECT_EQ(set.FindNearFlagged(0, 0, 0), 0) << "an unflagged record is never found, however near";
    set.Objects()[1].flag = 1;
    EXPECT_EQ(set.FindNearFlagged(0, 0, 0), 8);
    EXPECT_EQ(set.FindNearFlagged(600, 0, 0), 0) << "500 units or more away";
    set.Remove(7);
    EXPECT_EQ(set.Objects()[0].content, 8);
    EXPECT_EQ(set.Objects().size(), 2u);
    float h = 0.0f;
    EXPECT_FALSE(set.DoorWaterHeight(0, 0, h)) << "no team";
}
