#include "game/actor_table.h"

#include <gtest/gtest.h>

namespace {

class ActorTable : public ::testing::Test {
protected:
    void SetUp() override { GetActorManager()->Clear(); }
    void TearDown() override { GetActorManager()->Clear(); }
};

}  // namespace

TEST_F(ActorTable, ActorsAreFoundByRunningIdAmongFiveHundredTwelve) {
    CActorManager& m = *GetActorManager();
    CActor* first = m.AddActor(3, "guard");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->runningId, 1);
    EXPECT_EQ(first->region, -1);
    EXPECT_FALSE(first->IsDead());
    for (int i = 1; i < CActorManager::kActorCount; ++i) ASSERT_NE(m.AddActor(3, nullptr), nullptr);
    EXPECT_EQ(m.AddActor(3, "one too many"), nullptr);
    EXPECT_EQ(m.FindActorById(512)->runningId, 512);
    EXPECT_EQ(m.FindActorById(513), nullptr);
    EXPECT_EQ(m.FindActorById(-1), nullptr);
    EXPECT_EQ(m.FindActorById(0), nullptr);
    // A freed entry takes a new actor with a new id; the old id finds nothing.
    m.RemoveActor(m.FindActorById(7));
    EXPECT_EQ(m.FindActorById(7), nullptr);
    CActor* again = m.AddActor(0, "Marra");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->runningId, 513);
    EXPECT_EQ(m.FindActorById(513), again);
}

TEST_F(ActorTable, ThePlayerIsTheFirstLiveActorOfTypeZero) {
    CActorManager& m = *GetActorManager();
    EXPECT_EQ(m.GetPlayer(), nullptr);
    m.AddActor(2, "crew");
    CActor* player = m.AddActor(kActorPlayer, "Marra");
    m.AddActor(kActorPlayer, "second");
    EXPECT_EQ(m.GetPlayer(), player);
    player->health = 0.0f;
    EXPECT_TRUE(player->IsDead());
    player->health = -0.5f;
    EXPECT_TRUE(player->IsDead());
    m.RemoveActor(player);
    EXPECT_STREQ(m.GetPlayer()->name, "second");
}

// The player's set-up writes its running id into every registered camera target, also those registered after it.
TEST_F(ActorTable, PlayerSetUpReachesEveryCameraTarget) {
    int32_t chase = 0, gun = 0, late = 0, gone = 0;
    ASSERT_EQ(RegisterPlayerCameraTarget(&chase), 1);
    ASSERT_EQ(RegisterPlayerCameraTarget(&gun), 1);
    ASSERT_EQ(RegisterPlayerCameraTarget(&gone), 1);
    UnregisterPlayerCameraTarget(&gone);
    CActor* player = GetActorManager()->AddActor(kActorPlayer, "Marra");
    player->runningId = 41;
    PlayerActorSetup(*player);
    EXPECT_EQ(chase, 41);
    EXPECT_EQ(gun, 41);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(PlayerCameraTargetId(), 41);
    ASSERT_EQ(RegisterPlayerCameraTarget(&late), 1);
    EXPECT_EQ(late, 41);
    EXPECT_EQ(RegisterPlayerCameraTarget(nullptr), 0);
    for (int32_t* t : {&chase, &gun, &late}) UnregisterPlayerCameraTarget(t);
}

// A region's actor list holds the live actors standing in it, 64 at the most, as they stand at the request.
TEST_F(ActorTable, RegionActorListsFollowTheActorsRegions) {
    CActorManager* m = GetActorManager();
    for (int i = 0; i < 70; ++i) m->AddActor(1, "crowd")->region = 3;
    CActor* other = m->AddActor(1, "alone");
    other->region = 4;
    RegionActorList* three = GetRegionActorList(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->region, 3);
    EXPECT_EQ(three->count, kRegionActorListSize);
    EXPECT_EQ(GetRegionActorList(4)->count, 1);
    other->region = 3;
    m->RemoveActor(other);
    EXPECT_EQ(GetRegionActorList(4)->count, 0);
    EXPECT_EQ(GetRegionActorList(-2), nullptr);
    m->Clear();
}
