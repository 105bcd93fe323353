// Characters touching: the step's notices of proxy pairs, taken by the AI update, reach both actors once per pair in
// the order of their ids; proxies of no live actor's character, a proxy meeting itself and the pairs left at the
// level's end reach nobody. The notices come from several threads while the main thread takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "ai/actor_contacts.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "character/character_controller.h"
#include "player/player_queries.h"

namespace {

using IdPair = std::pair<int32_t, int32_t>;

class ActorContacts : public ::testing::Test {
protected:
    // 0 the robot, 1 and 2 soldiers, each with a character on its own proxy; 3 a proxy no actor's character has.
    void SetUp() override {
        DropActorContacts();
        actors[0] = CreateNpcActor(ActorType_ConstructionBot, "Robot", 0);
        actors[1] = CreateNpcActor(ActorType_Cindral, "Soldier A", 1);
        actors[2] = CreateNpcActor(ActorType_Cindral, "Soldier B", 2);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(actors[i] && actors[i]->m_pController);
            characters[i].proxy = Proxy(i);
            actors[i]->m_pController->SetCharacter(&characters[i]);
        }
        actors[0]->SetPosition(MakeVec3(0, 0, 0), true);
        actors[1]->SetPosition(MakeVec3(60, 0, 0), true);
        actors[2]->SetPosition(MakeVec3(0, 60, 0), true);
        Refresh();
    }
    void TearDown() override {
        DropActorContacts();
        for (int i = 0; i < 3; ++i) {
            if (actors[i] && actors[i]->m_pController) actors[i]->m_pController->SetCharacter(nullptr);
            characters[i].proxy = nullptr;  // never made: nothing to give back
        }
        ReleaseAllControllers();
        GetActorManager()->Reset();
        g_PlayerQueryOverrides = {};
    }
    // Stand-in addresses: the contacts only compare them.
    PhysCharacterProxy* Proxy(int i) { return reinterpret_cast<PhysCharacterProxy*>(&slots[i]); }
    void Refresh() {
        for (int i = 1; i < 3; ++i) {
            actors[i]->m_fHealth = 1.0f;
            actors[i]->m_eAnimation = AN_Stand;
            actors[i]->m_fCountdown = 0.0f;
            actors[i]->m_fContactSide = -1.0f;
        }
        actors[0]->m_fContactSide = -1.0f;
    }
    IdPair Ids(int a, int b) const { return std::minmax(actors[a]->m_iId, actors[b]->m_iId); }

    CActor* actors[3] = {};
    CharacterController characters[3];
    int64_t slots[4] = {};
};

TEST_F(ActorContacts, EachPairReachesBothActorsOnceInTheOrderOfTheirIds) {
    const struct Case {
        const char* what;
        std::vector<std::pair<int, int>> notes;  // proxies by index
        std::vector<std::pair<int, int>> pairs;  // actors the take delivers, by index
        bool soldierAThrown, soldierBThrown;
        bool robotSideSet, soldierASideSet, soldierBSideSet;
    } cases[] = {
        {"robot and soldier, seen from both sides, twice", {{0, 1}, {1, 0}, {0, 1}}, {{0, 1}}, true, false, true, false, false},
        {"two soldiers bump", {{2, 1}}, {{1, 2}}, false, false, false, true, true},
        {"noted against the ids' order", {{2, 1}, {1, 0}, {2, 0}}, {{0, 1}, {0, 2}, {1, 2}}, true, true, true, true, true},
        {"a proxy of no actor's character", {{1, 3}, {3, 0}}, {}, false, false, false, false, false},
        {"a proxy meeting itself, and none", {{1, 1}, {1, -1}}, {}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Refresh();
        for (const auto& [p, q] : c.notes) NoteCharacterContact(Proxy(p), q < 0 ? nullptr : Proxy(q));
        std::vector<IdPair> delivered;
        EXPECT_EQ(TakeActorContacts(&delivered), int(c.pairs.size()));
        std::vector<IdPair> wanted;
        for (const auto& [a, b] : c.pairs) wanted.push_back(Ids(a, b));
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(delivered, wanted);
        // The robot throws and hurts once, however often the pair was noted.
        EXPECT_FLOAT_EQ(actors[1]->m_fHealth, c.soldierAThrown ? 0.7f : 1.0f);
        EXPECT_EQ(actors[1]->m_eAnimation == AN_Ragdoll, c.soldierAThrown);
        EXPECT_FLOAT_EQ(actors[2]->m_fHealth, c.soldierBThrown ? 0.7f : 1.0f);
        // The base reaction: the side the other came from, for a receiver touched by a humanoid.
        EXPECT_EQ(actors[0]->m_fContactSide >= 0.0f, c.robotSideSet);
        EXPECT_EQ(actors[1]->m_fContactSide >= 0.0f, c.soldierASideSet);
        EXPECT_EQ(actors[2]->m_fContactSide >= 0.0f, c.soldierBSideSet);
        EXPECT_EQ(TakeActorContacts(), 0) << "taken once";
    }
}

TEST_F(ActorContacts, TheAIUpdateTakesTheStepsPairsAndTheLevelsEndDropsThem) {
    NoteCharacterContact(Proxy(1), Proxy(0));
    EXPECT_EQ(PendingActorContactCount(), 1);
    EXPECT_FLOAT_EQ(actors[1]->m_fHealth, 1.0f) << "nothing happens on the step's side";
    AIUpdate(1.0f);
    EXPECT_EQ(PendingActorContactCount(), 0);
    EXPECT_FLOAT_EQ(actors[1]->m_fHealth, 0.7f);

    Refresh();
    NoteCharacterContact(Proxy(0), Proxy(1));
    DropActorContacts();
    AIUpdate(1.0f);
    EXPECT_FLOAT_EQ(actors[1]->m_fHealth, 1.0f);
}

// The step's workers note pairs while the main thread takes them: every take sees each pair at most once, and
// what was noted after the last take is delivered by the next.
TEST_F(ActorContacts, NoticesFromFourThreadsBesideTheTakes) {
    // The soldiers only: the robot's throw would end in a dead soldier long before the notices do.
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                NoteCharacterContact(Proxy(1 + ((t + i) & 1)), Proxy(2 - ((t + i) & 1)));
            running.fetch_sub(1);
        });
    int takes = 0, pairs = 0;
    while (running.load() > 0) {
        std::vector<IdPair> delivered;
        const int n = TakeActorContacts(&delivered);
        EXPECT_LE(n, 1);
        for (const IdPair& p : delivered) EXPECT_EQ(p, Ids(1, 2));
        pairs += n;
        ++takes;
    }
    for (std::thread& w : workers) w.join();
    pairs += TakeActorContacts();
    EXPECT_GE(pairs, 1);
    EXPECT_LE(pairs, takes + 1);
    EXPECT_EQ(PendingActorContactCount(), 0);
}

}  // namespace
