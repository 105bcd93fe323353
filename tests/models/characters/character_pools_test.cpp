#include "loader_fixture.h"

using namespace loader_fixture;

namespace {

using PoolTest = LoaderTest;

TEST_F(PoolTest, BuiltInOrderWithThePlayerFirst) {
    ASSERT_TRUE(BuildCharacterPools(Loader()));
    EXPECT_EQ(Loader().poolsBuilt, 1);
    // The player's and the 42 pooled characters (the construction robot's pool and the end boss body's have one).
    EXPECT_EQ(world->characters.size(), 43u);
    EXPECT_EQ(reinterpret_cast<FakeCharacter*>(Loader().pools[0][0].character), world->characters[0].get());
    const int32_t sizes[kPoolKinds] = {1, 8, 8, 1, 1, 1, 5, 5, 0, 1, 1, 1, 5, 5};
    for (int k = 0; k < kPoolKinds; ++k) EXPECT_EQ(Loader().poolSizes[k], sizes[k]) << k;
    // Pool 1 is made right after the player, pool 13 last.
    EXPECT_EQ(reinterpret_cast<FakeCharacter*>(Loader().pools[1][0].character), world->characters[1].get());
    EXPECT_EQ(reinterpret_cast<FakeCharacter*>(Loader().pools[13][4].character), world->characters[42].get());
}

TEST_F(PoolTest, MissingMemberFilesStopTheBuild) {
    world->failPoolFolder = "havokbehaviour\\chief_quillfort";
    EXPECT_FALSE(BuildCharacterPools(Loader()));
    EXPECT_EQ(Loader().poolsBuilt, 0);
    const int32_t npc = AddNpc("Guard", ActorType_Cindral);
    RequestCharacterCreation(Loader(), npc);
    map->RunNamedCallbacks();
    EXPECT_EQ(AttachPooledCharacter(Loader(), ActorOf(npc)), nullptr);
}

TEST_F(PoolTest, NineSoldiersGetEightCharacters) {
    ASSERT_TRUE(BuildCharacterPools(Loader()));
    std::vector<int32_t> npcs;
    for (int i = 0; i < 9; ++i) npcs.push_back(AddNpc("Guard", ActorType_Cindral));
    Frame({0});
    Frame({0});
    int with = 0;
    for (int32_t n : npcs) with += CharacterOf(n) != nullptr;
    EXPECT_EQ(with, 8);
    EXPECT_EQ(Loader().poolExhausted, 1);
    EXPECT_EQ(CharacterStepRowCount(), 0);
    ApplyCharacterStepQueue();
    EXPECT_EQ(CharacterStepRowCount(), 8);
    // One detached: the ninth gets its character next frame.
    DetachPooledCharacter(Loader(), ActorOf(npcs[0]));
    ActorOf(npcs[0])->present = 0;
    Frame({0});
    EXPECT_NE(CharacterOf(npcs[8]), nullptr);
    EXPECT_EQ(Loader().poolExhausted, 0);
}

TEST_F(PoolTest, OwnerGetsItsOwnMemberBack) {
    ASSERT_TRUE(BuildCharacterPools(Loader()));
    const int32_t a = AddNpc("A", ActorType_Cindral), b = AddNpc("B", ActorType_Cindral);
    Frame({0});
    Frame({0});
    CharacterController* own = CharacterOf(b);
    ASSERT_NE(own, nullptr);
    // The member stays marked in use by its owner (a brain that lost it without a detach).
    ActorOf(b)->m_pController->SetCharacter(nullptr);
    EXPECT_EQ(AttachPooledCharacter(Loader(), ActorOf(b)), own);
    EXPECT_NE(CharacterOf(a), own);
}

TEST_F(PoolTest, RespawnFreesEveryMemberAndLeavesThePlayer) {
    ASSERT_TRUE(BuildCharacterPools(Loader()));
    for (int i = 0; i < 3; ++i) AddNpc("Guard", ActorType_Cindral);
    Frame({0});
    Frame({0});
    ASSERT_EQ(PoolInUse(1), 3);
    FakeCharacter* player = Fake(Loader().pools[0][0].character);
    player->ragdoll = 0;
    ResetCharacterLoading(Loader());
    for (int k = 1; k < kPoolKinds; ++k)
        for (int i = 0; i < Loader().poolSizes[k]; ++i) {
            EXPECT_EQ(Loader().pools[k][i].inUse, 0);
            EXPECT_EQ(Loader().pools[k][i].owner, -1);
            EXPECT_EQ(Fake(Loader().pools[k][i].character)->ragdoll, 1);
        }
    EXPECT_EQ(player->ragdoll, 0);
    EXPECT_EQ(Loader().pools[0][0].inUse, 1);
    EXPECT_EQ(Loader().loaded.RowCount(), 0);
    EXPECT_EQ(world->characters.size(), 43u);  // nothing made anew
}

// The level's end frees the actors before the characters go back to their pools, so no controller hands its
// character back: the pool's own release leaves it undriven, whether the level ends or the act starts again.
TEST_F(PoolTest, AMemberWhoseActorWasFreedGoesBackUndriven) {
    const struct {
        const char* what;
        void (*release)(CharacterLoader&);
    } ends[] = {
        {"the level's release", ReleaseLevelCharacters},
        {"the respawn's reset", ResetCharacterLoading},
    };
    for (const auto& end : ends) {
        TearDown();
        SetUp();
        ASSERT_TRUE(BuildCharacterPools(Loader()));
        const int32_t npc = AddNpc("Guard", ActorType_Cindral);
        Frame({0});
        Frame({0});
        CharacterController* c = CharacterOf(npc);
        ASSERT_NE(c, nullptr) << end.what;
        EXPECT_NE(c->FindActor(), nullptr) << end.what << ": driven while attached";
        GetActorManager()->RemoveAllActors();
        end.release(Loader());
        EXPECT_EQ(c->FindActor(), nullptr) << end.what;
        EXPECT_EQ(PoolInUse(1), 0) << end.what;
    }
}

TEST_F(PoolTest, PoolKindsOfNpcs) {
    ASSERT_TRUE(BuildCharacterPools(Loader()));
    struct Case {
        int32_t type;
        uint32_t variant;
        bool dead;
        int32_t pool;
    } cases[] = {
        {ActorType_Cindral, 0, false, 1}, {ActorType_Cindral, 0, true, 2}, {ActorType_Engineer, 3, false, 1},
        {ActorType_Passenger, 4, false, 12}, {ActorType_Passenger, 5, false, 13}, {ActorType_Passenger, 2, true, 6},
        {ActorType_Passenger, 9, true, 7}, {ActorType_Pyra, 0, false, 3}, {ActorType_ConstructionBot, 0, false, 4}, {14, 0, false, 11},
        {ActorType_Incidental, 0, false, 5}, {ActorType_Incidental, 1, false, 8}, {ActorType_Incidental, 2, false, 9},
        {ActorType_Incidental, 3, false, 10}, {ActorType_Incidental, 4, false, 14}, {ActorType_Bullet, 0, false, 14},
    };
    for (const Case& c : cases) {
        const int32_t npc = AddNpc("N", c.type, c.variant);
        if (c.dead) ActorOf(npc)->m_fHealth = 0.0f;
        EXPECT_EQ(GetCharacterPoolKind(npc), c.pool) << "type " << c.type << " variant " << c.variant;
    }
    EXPECT_EQ(GetCharacterPoolKind(AddNpc("Marra", ActorType_Player)), 0);
    EXPECT_EQ(GetCharacterPoolKind(-1), 14);
    EXPECT_EQ(GetCharacterPoolKind(5000), 14);
}

}  // namespace
