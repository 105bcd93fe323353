#include <chrono>
#include <future>
#include <thread>

#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "loader_fixture.h"
#include "world/sections/demo_act.h"

extern ZWMap* g_ZWLiveMap;

using namespace loader_fixture;

namespace {

class StreamingTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        ASSERT_TRUE(BuildCharacterPools(Loader()));
    }
};

TEST_F(StreamingTest, WhichRecordsAreQueued) {
    struct Case {
        const char* name;
        uint32_t variant;
        uint32_t flags;
        bool queued;
    } cases[] = {
        {"Marra", 0, 0x10000000u, false},     // the player's own record
        {"Guard", 12, 0x10000000u, false},    // variant 12 or more
        {"Guard", 0xFFFFFFFFu, 0x20000000u, false},  // compared unsigned
        {"Guard", 0, 0x00000001u, false},     // not a character record
        {"Guard", 11, 0x20000000u, true},
        {"Guard", 0, 0x30000000u, true},
    };
    for (const Case& c : cases) {
        const int32_t npc = AddNpc(c.name, ActorType_Cindral, c.variant);
        map->m_npcs[size_t(npc)].words[kNpcStateFlagsWord] = c.flags;
        RequestCharacterCreation(Loader(), npc);
        EXPECT_EQ(FindLoadedCharacterRow(npc) >= 0, c.queued) << c.name << " variant " << c.variant;
    }
    EXPECT_EQ(Loader().pendingJobs.load(), 2);
    // Asking again queues nothing new.
    RequestCharacterCreation(Loader(), 4);
    EXPECT_EQ(Loader().pendingJobs.load(), 2);
    map->RunNamedCallbacks();
    EXPECT_EQ(Loader().pendingJobs.load(), 0);
}

TEST_F(StreamingTest, NoRowIsAddedWhileAJobHoldsTheTable) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral);
    std::atomic<bool> held{false}, release{false};
    std::thread job([&] {
        ScopedLock lock(Loader().loadedLock);
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    RequestCharacterCreation(Loader(), npc);
    EXPECT_EQ(FindLoadedCharacterRow(npc), -1);
    EXPECT_EQ(Loader().pendingJobs.load(), 0);
    release = true;
    job.join();
    RequestCharacterCreation(Loader(), npc);
    EXPECT_GE(FindLoadedCharacterRow(npc), 0);
}

TEST_F(StreamingTest, VariantAboveTheKindsLimitBuildsVariantZero) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral, 5);
    const uint32_t speechSetBefore = 3;
    map->m_npcs[size_t(npc)].words[kQenNpcSpeechSetWord] = speechSetBefore;
    Frame({0});
    ASSERT_GE(FindLoadedCharacterRow(npc), 0);
    EXPECT_EQ(Loader().modelSets[2][0].references, 1);
    EXPECT_EQ(Loader().modelSets[2][5].references, 0);
    EXPECT_NE(ActorOf(npc)->modelHandle, 0u);
    EXPECT_EQ(map->m_npcs[size_t(npc)].torsoModel, ActorOf(npc)->modelHandle);
    // The handle stays beside the record's words: the speech set keeps its word.
    EXPECT_EQ(map->m_npcs[size_t(npc)].words[kQenNpcSpeechSetWord], speechSetBefore);
}

TEST_F(StreamingTest, BuiltAttachedAndReleasedWithTheRegions) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral, 0, 2);
    const int before = world->LiveModels();
    Frame({2});  // queued and built
    EXPECT_EQ(CharacterOf(npc), nullptr);
    Frame({2});  // attached
    ASSERT_NE(CharacterOf(npc), nullptr);
    EXPECT_EQ(Fake(CharacterOf(npc))->ragdoll, 0);
    EXPECT_EQ(Fake(CharacterOf(npc))->boundModels, 5);
    EXPECT_EQ(PoolInUse(1), 1);
    Frame({0, 1});  // room 2 left
    EXPECT_EQ(CharacterOf(npc), nullptr);
    EXPECT_EQ(FindLoadedCharacterRow(npc), -1);
    EXPECT_EQ(ActorOf(npc)->modelHandle, 0u);
    EXPECT_EQ(world->LiveModels(), before);
    EXPECT_EQ(world->HeldTextures(), 0);
    EXPECT_EQ(PoolInUse(1), 0);
    // Coming back builds it again.
    Frame({2});
    EXPECT_GE(FindLoadedCharacterRow(npc), 0);
}

// An actor that stands in no room is not away: living, it keeps its character (its controller runs only with one);
// dead, or at the level's end (no regions), it is released.
TEST_F(StreamingTest, ALivingActorInNoRoomKeepsItsCharacterUntilItDiesOrTheLevelEnds) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral, 0, 2);
    Frame({2});
    Frame({2});
    ASSERT_NE(CharacterOf(npc), nullptr);
    ActorOf(npc)->m_fHealth = 1.0f;
    ActorOf(npc)->m_iRegion = -1;
    Frame({2});
    Frame({0, 2});
    EXPECT_NE(CharacterOf(npc), nullptr);
    EXPECT_GE(FindLoadedCharacterRow(npc), 0);
    ActorOf(npc)->m_fHealth = 0.0f;
    Frame({2});
    EXPECT_EQ(CharacterOf(npc), nullptr);
    EXPECT_EQ(FindLoadedCharacterRow(npc), -1);
    // Built again in room 2, then in no room: the empty list of the level's end releases it.
    ActorOf(npc)->m_fHealth = 1.0f;
    ActorOf(npc)->m_iRegion = 2;
    Frame({2});
    Frame({2});
    ASSERT_NE(CharacterOf(npc), nullptr);
    ActorOf(npc)->m_iRegion = -1;
    Frame({});
    EXPECT_EQ(CharacterOf(npc), nullptr);
    EXPECT_EQ(FindLoadedCharacterRow(npc), -1);
}

TEST_F(StreamingTest, EmptyRegionListReleasesEverything) {
    for (int i = 0; i < 3; ++i) AddNpc("Guard", ActorType_Cindral, 0, i);
    Frame({0, 1, 2});
    Frame({0, 1, 2});
    EXPECT_EQ(Loader().loaded.RowCount(), 3);
    Frame({});
    EXPECT_EQ(Loader().loaded.RowCount(), 0);
    EXPECT_EQ(world->LiveModels(), 0);
}

TEST_F(StreamingTest, AbsentActorLosesItsCharacterAndKeepsItsModels) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral);
    Frame({0});
    Frame({0});
    ASSERT_NE(CharacterOf(npc), nullptr);
    ActorOf(npc)->present = 0;
    Frame({0});
    EXPECT_EQ(CharacterOf(npc), nullptr);
    EXPECT_NE(ActorOf(npc)->modelHandle, 0u);
    EXPECT_GE(FindLoadedCharacterRow(npc), 0);
}

TEST_F(StreamingTest, ViewCheckedActorWaitsUntilOutOfView) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral);
    CActor* a = ActorOf(npc);
    a->viewCheck = 1;
    a->m_vPosition = MakeVec3(0, 0, 0);
    // A volume of one plane: in view where x >= 0.
    world->view.Clear();
    VolumePlane p = {};
    p.plane = Plane{1.0f, 0.0f, 0.0f, 0.0f};
    world->view.AddPlane(p);
    world->viewGiven = true;
    Frame({0});
    Frame({0});
    EXPECT_EQ(CharacterOf(npc), nullptr);
    a->m_vPosition = MakeVec3(-100, 0, 0);
    Frame({0});
    EXPECT_NE(CharacterOf(npc), nullptr);
}

TEST_F(StreamingTest, DeadCindralMovesToTheDeadPool) {
    std::vector<int32_t> npcs;
    for (int i = 0; i < 8; ++i) npcs.push_back(AddNpc("Guard", ActorType_Cindral));
    Frame({0});
    Frame({0});
    for (int32_t n : npcs) ASSERT_NE(CharacterOf(n), nullptr);
    // A soldier's slot is his character's place in the pool of his group: alive pool 1, dead the pool lending him.
    ZWMap* const live = g_ZWLiveMap;
    g_ZWLiveMap = map.get();
    const auto slotsIn = [&](int32_t pool) {
        for (int32_t n : npcs) {
            int32_t place = -1;
            for (int32_t i = 0; i < Loader().poolSizes[pool]; ++i)
                if (Loader().pools[pool][i].character == CharacterOf(n)) place = i;
            EXPECT_GE(place, 0) << "npc " << n;
            EXPECT_EQ(CharacterSlotIndex(ActorOf(n)), place) << "npc " << n << " in pool " << pool;
        }
    };
    slotsIn(1);
    EXPECT_EQ(CharacterSlotIndex(nullptr), -1);
    // A soldier's controller takes that slot as its character index in its update (the slot orders his turn among
    // the AI frames), and drops it with his character.
    for (int32_t n : npcs) {
        CAIController* c = ActorOf(n)->m_pController;
        c->m_iCharacterIndex = -1;
        c->Update();
        EXPECT_EQ(c->m_iCharacterIndex, CharacterSlotIndex(ActorOf(n))) << "npc " << n;
        EXPECT_GE(c->m_iCharacterIndex, 0) << "npc " << n;
    }
    {
        CAIController* c = ActorOf(npcs[0])->m_pController;
        CharacterController* lent = c->m_pCharacter;
        c->m_pCharacter = nullptr;
        c->Update();
        EXPECT_EQ(c->m_iCharacterIndex, -1) << "without his character";
        c->m_pCharacter = lent;
        c->Update();
        EXPECT_EQ(c->m_iCharacterIndex, CharacterSlotIndex(ActorOf(npcs[0]))) << "lent again";
    }
    // Each body is handed over as it lies: the pose goes from the soldier's character to its dead-pool one.
    static std::vector<std::pair<const CharacterController*, CharacterController*>> carried;
    carried.clear();
    g_CharacterLoaderServices.carryBodyPose = [](const CharacterController* from, CharacterController* to) {
        carried.emplace_back(from, to);
    };
    std::vector<const CharacterController*> fallen;
    for (int32_t n : npcs) fallen.push_back(CharacterOf(n));
    // Every soldier dies and lies unseen; the dead pool of 8 takes them all.
    for (int32_t n : npcs) {
        ActorOf(n)->m_fHealth = 0.0f;
        ActorOf(n)->m_bBoundsValid = 1;
        Fake(CharacterOf(n))->state = 7;
    }
    Frame({0});  // time unseen grows (no camera: nothing is in view)
    Frame({0});
    EXPECT_EQ(PoolInUse(1), 0);
    EXPECT_EQ(PoolInUse(2), 8);
    for (int32_t n : npcs) EXPECT_EQ(GetCharacterPoolKind(n), 2);
    slotsIn(2);
    g_ZWLiveMap = live;
    ASSERT_EQ(carried.size(), npcs.size());
    for (size_t i = 0; i < npcs.size(); ++i) {
        EXPECT_EQ(carried[i].first, fallen[i]) << i;
        EXPECT_EQ(carried[i].second, CharacterOf(npcs[i])) << i;
        EXPECT_NE(carried[i].second, fallen[i]) << i;
    }
}

// A living soldier knocked into its ragdoll and unseen keeps its member, still in its ragdoll: the switch is for the
// dead, and a re-attach to its own pool would stand it up where its actor stands every frame it lies there.
TEST_F(StreamingTest, LivingSoldierInItsRagdollKeepsItsCharacter) {
    const int32_t npc = AddNpc("Guard", ActorType_Cindral);
    Frame({0});
    Frame({0});
    CharacterController* c = CharacterOf(npc);
    ASSERT_NE(c, nullptr);
    ActorOf(npc)->m_bBoundsValid = 1;
    Fake(c)->state = 7;
    Fake(c)->ragdoll = 1;
    for (int i = 0; i < 3; ++i) Frame({0});
    EXPECT_EQ(CharacterOf(npc), c);
    EXPECT_EQ(Fake(c)->ragdoll, 1) << "taken out of its ragdoll";
    EXPECT_EQ(PoolInUse(1), 1);
    EXPECT_EQ(PoolInUse(2), 0);
}

TEST_F(StreamingTest, FullDeadPoolGivesUpTheLongestUnseenBodyCarryingNothing) {
    // Pool 2 full of dead bodies: one carries usable items and has been unseen longest.
    std::vector<int32_t> bodies;
    for (int i = 0; i < 8; ++i) bodies.push_back(AddNpc("Body", ActorType_Cindral));
    Frame({0});
    Frame({0});
    for (int32_t n : bodies) {
        CActor* a = ActorOf(n);
        a->m_fHealth = 0.0f;
        Fake(a->m_pController->m_pCharacter)->state = 7;
        a->timeUnseen = 1.0f;
    }
    Frame({0}, 0.0f);
    ASSERT_EQ(PoolInUse(2), 8);
    ActorOf(bodies[0])->timeUnseen = 50.0f;
    ActorOf(bodies[0])->usableItems = 1;
    ActorOf(bodies[3])->timeUnseen = 40.0f;
    EXPECT_EQ(FreePoolCharacterOfKind(Loader(), 2), 1);
    EXPECT_NE(CharacterOf(bodies[0]), nullptr);  // still carries something
    EXPECT_EQ(CharacterOf(bodies[3]), nullptr);
    EXPECT_EQ(FreePoolCharacterOfKind(Loader(), 14), 0);
}

TEST_F(StreamingTest, ShutdownWaitsForARunningJob) {
    AddNpc("Guard", ActorType_Cindral);
    Frame({0}, 1.0f);
    map->RunNamedCallbacks();
    // A second NPC whose job is slow: the shutdown must wait for it.
    const int32_t slow = AddNpc("Slow", ActorType_Cindral);
    RequestCharacterCreation(Loader(), slow);
    world->jobDelayMs = 20;
    std::promise<void> taken;
    std::thread builder([&] {
        taken.set_value();
        map->RunNamedCallbacks();
    });
    taken.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ShutdownCharacterLoading(Loader());
    builder.join();
    EXPECT_EQ(Loader().pendingJobs.load(), 0);
    EXPECT_EQ(Loader().loaded.RowCount(), 0);
}

TEST_F(StreamingTest, ShutdownEndsWithAJobThatKeepsAskingToRunAgain) {
    // The record has no actor yet: its job returns -1 and the builder queues it again after each pass.
    const int32_t npc = AddNpc("Later", -1);
    RequestCharacterCreation(Loader(), npc);
    std::atomic<bool> stop{false};
    std::thread builder([&] {
        while (!stop) {
            map->RunNamedCallbacks();
            std::this_thread::yield();
        }
    });
    auto done = std::async(std::launch::async, [&] { ShutdownCharacterLoading(Loader()); });
    const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    stop = true;
    builder.join();
    ASSERT_TRUE(ended) << "the shutdown spins for ever";
    EXPECT_EQ(Loader().pendingJobs.load(), 0);
}

TEST(ModelKinds, Tables) {
    const int32_t kinds[][2] = {{1, 2}, {6, 3}, {10, 4}, {11, 5}, {13, 6}, {9, 7}, {12, 8}, {14, 9}, {0, -1}, {7, -1}};
    for (const auto& k : kinds) EXPECT_EQ(GetModelKind(k[0]), k[1]) << k[0];
    EXPECT_TRUE(IsValidModelVariant(2, 2));
    EXPECT_FALSE(IsValidModelVariant(2, 3));
    EXPECT_TRUE(IsValidModelVariant(3, 9));
    EXPECT_TRUE(IsValidModelVariant(7, 3));
    EXPECT_FALSE(IsValidModelVariant(5, 1));
    EXPECT_EQ(GetDeadPoolKind(1), 2);
    EXPECT_EQ(GetDeadPoolKind(12), 6);
    EXPECT_EQ(GetDeadPoolKind(13), 7);
    EXPECT_EQ(GetDeadPoolKind(3), 14);
}

// The player's record is found by its exact name among the act's NPC records (the physics step reports her state
// changes with it); a name no record has, in another case, or no map finds none.
TEST(CharacterRecords, TheRecordOfANameIsTheFirstOfExactlyThatName) {
    QenMap map;
    ASSERT_EQ(QenAddDemoGameRecords(map), 1);
    CharacterLoader loader;
    loader.map = &map;
    int32_t marra = -1;
    for (size_t i = 0; i < map.m_npcs.size() && marra < 0; ++i)
        if (std::strcmp(map.m_npcs[i].Name(), "Marra") == 0) marra = int32_t(i);
    ASSERT_GE(marra, 0);
    const struct {
        const char* name;
        int32_t record;
    } cases[] = {{"Marra", marra}, {"marra", -1}, {"Marr", -1}, {"Nobody", -1}, {nullptr, -1}};
    for (const auto& c : cases) EXPECT_EQ(FindNamedCharacterRecord(loader, c.name), c.record) << (c.name ? c.name : "null");
    loader.map = nullptr;
    EXPECT_EQ(FindNamedCharacterRecord(loader, "Marra"), -1);
}

}  // namespace
