#include "ai/tactics/tactic_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/tactics/team_manager.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/tactics/tactic_kinds.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"

namespace {

// A tactic that counts its updates; it lives outside the table, as the controllers only point to it.
struct CountingTactic : CTactic {
    int updates = 0;
    void Update() override { ++updates; }
};

// A tactic that will not let its members go.
struct HoldingTactic : CTactic {
    bool CanRelease(CActor*) override { return false; }
};

class Tactics : public ::testing::Test {
protected:
    void SetUp() override {
        AIStart();
        InstallTacticManager();
        AIBeginLevel();
    }
    void TearDown() override {
        AIEndLevel();
        AIShutdown();
        g_AITacticManagerHooks = {};
    }
    // An embodied Cindral NPC.
    CActor* Npc(const char* name) {
        CActor* a = CreateNpcActor(ActorType_Cindral, name, m_nextRecord++);
        if (!a) return nullptr;
        m_characters.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(m_characters.back().get());
        return a;
    }
    std::string Name(int i) { return "npc" + std::to_string(i); }
    int m_nextRecord = 1;
    std::vector<std::unique_ptr<CharacterController>> m_characters;
};

TEST_F(Tactics, EveryKindComesFromTheFactoryWithItsOperations) {
    CCindralTeamManager team;
    const struct {
        int32_t kind;
        int32_t want;          // GetKind
        bool updateDropsIdle;  // the update lets members that are no longer active go
    } cases[] = {{Tactic_None, Tactic_None, true},         {Tactic_Guard, Tactic_Guard, true},
                 {Tactic_Patrol, Tactic_Patrol, true},     {Tactic_Combat, Tactic_Combat, true},
                 {Tactic_Search, Tactic_Search, true},     {Tactic_DoorEntry, Tactic_DoorEntry, true},
                 {Tactic_Capture, Tactic_Capture, true},   {Tactic_Incidental, Tactic_Incidental, false},
                 {Tactic_Script, Tactic_Script, false},    {Tactic_Escape, Tactic_Escape, true},
                 {Tactic_RangedCombat, Tactic_RangedCombat, true},
                 {Tactic_ScriptOnly, Tactic_ScriptOnly, false},
                 {Tactic_Passenger, Tactic_Passenger, true}, {Tactic_WaterCombat, Tactic_WaterCombat, true},
                 {99, Tactic_None, true}};
    for (const auto& c : cases) {
        const int before = CTacticManager::Count();
        CTactic* t = CTacticManager::CreateTactic(c.kind, &team);
        ASSERT_NE(t, nullptr) << c.kind;
        EXPECT_EQ(CTacticManager::Count(), before + 1) << c.kind;
        EXPECT_EQ(CTacticManager::Entry(before), t) << "the new last entry";
        EXPECT_EQ(t->GetKind(), c.want) << c.kind;
        EXPECT_EQ(t->GetTeamManager(), &team);
        EXPECT_STREQ(t->GetName(0), TacticName(c.want));
        EXPECT_STREQ(t->GetName(3), "");
        EXPECT_EQ(IsCombatTactic(t), c.want == Tactic_Combat || c.want == Tactic_RangedCombat ||
                                         c.want == Tactic_WaterCombat || c.want == Tactic_Capture);
        CActor* a = Npc(Name(c.kind).c_str());
        t->AddMember(a);
        ASSERT_EQ(t->GetMemberCount(), 1) << c.kind;
        a->m_bActive = 0;
        t->Update();
        EXPECT_EQ(t->GetMemberCount(), c.updateDropsIdle ? 0 : 1) << c.kind;
        a->m_bActive = 1;
        t->RemoveAllMembers();
        EXPECT_EQ(a->m_pController->m_pTactic, nullptr) << c.kind;
    }
    CTacticManager::ReleaseAll();
    EXPECT_EQ(CTacticManager::Count(), 0);
}

TEST_F(Tactics, BaseSlotsIterateCountAndNameTheMembers) {
    CTactic t;
    t.Init();
    CActor* a = Npc("a");
    CActor* b = Npc("b");
    CActor* c = Npc("c");
    for (CActor* m : {a, b, c}) t.AddMember(m);
    t.SetTag(7);
    EXPECT_EQ(t.m_iTag, 7);
    EXPECT_TRUE(t.CanRelease(a));
    // The cursor runs over the 16 slots and skips empty ones.
    t.m_apMembers[1] = nullptr;
    EXPECT_EQ(t.FirstMember(), a);
    EXPECT_EQ(t.NextMember(), c);
    EXPECT_EQ(t.NextMember(), nullptr);
    t.m_apMembers[1] = b;
    EXPECT_EQ(t.GetMember(2), c);
    EXPECT_EQ(t.GetMember(3), nullptr);
    EXPECT_EQ(t.GetMember(-1), nullptr);
    b->m_fHealth = 0.0f;
    c->m_pController->SetCharacter(nullptr);
    EXPECT_EQ(t.CountLivingMembers(), 2);
    EXPECT_EQ(t.CountEmbodiedMembers(), 2);
    const Vec4 origin{a->m_vPosition.x + 10, a->m_vPosition.y, a->m_vPosition.z, 0};
    c->m_vPosition.x = a->m_vPosition.x + 500;
    EXPECT_EQ(CTactic::FindNearestMember(t.m_apMembers, t.m_iMemberCount, origin, 0.0f, false), 0);
    EXPECT_EQ(CTactic::FindNearestMember(t.m_apMembers, t.m_iMemberCount, origin, 100.0f, false), 2);
    EXPECT_EQ(CTactic::FindNearestMember(t.m_apMembers, t.m_iMemberCount, origin, 0.0f, true), -1);
    t.Init();
    EXPECT_EQ(t.GetMemberCount(), 0);
    EXPECT_EQ(t.m_iTag, 0);
    EXPECT_EQ(t.FirstMember(), nullptr);
}

TEST_F(Tactics, AMemberBelongsToOneTacticAtATime) {
    CCindralTeamManager team;
    CTactic* first = CTacticManager::CreateTactic(Tactic_Guard, &team);
    CTactic* second = CTacticManager::CreateTactic(Tactic_Script, &team);
    ASSERT_TRUE(first && second);
    CActor* a = Npc("Guard");
    first->AddMember(a);
    EXPECT_EQ(a->m_pController->m_pTactic, first);
    // Its previous tactic lets it go.
    second->AddMember(a);
    EXPECT_EQ(first->GetMemberCount(), 0);
    EXPECT_EQ(second->GetMember(0), a);
    EXPECT_EQ(a->m_pController->m_pTactic, second);
    // A controller without a tactic: every tactic of the table lets it go.
    a->m_pController->m_pTactic = nullptr;
    first->AddMember(a);
    EXPECT_EQ(second->GetMemberCount(), 0);
    EXPECT_EQ(a->m_pController->m_pTactic, first);
    // Adding it again re-attaches a controller that lost its tactic, and lists it once.
    a->m_pController->m_pTactic = nullptr;
    first->AddMember(a);
    EXPECT_EQ(first->GetMemberCount(), 1);
    EXPECT_EQ(a->m_pController->m_pTactic, first);
    // A member of the same name is replaced; an inactive actor does not join; at most 16.
    CActor* twin = Npc("GUARD");
    first->AddMember(twin);
    EXPECT_EQ(first->GetMemberCount(), 1);
    EXPECT_EQ(first->GetMember(0), twin);
    EXPECT_EQ(a->m_pController->m_pTactic, nullptr);
    CActor* idle = Npc("idle");
    idle->m_bActive = 0;
    first->AddMember(idle);
    EXPECT_FALSE(first->HasMember(idle));
    for (int i = 0; i < 20; ++i) first->AddMember(Npc(Name(i).c_str()));
    EXPECT_EQ(first->GetMemberCount(), CTactic::kMaxMembers);
}

TEST_F(Tactics, RemovalDropsTheTacticsTasksAndHonoursARefusedRelease) {
    CTactic t;
    t.Init();
    CActor* a = Npc("a");
    t.AddMember(a);
    CAIController* c = a->m_pController;
    AITask task = {};
    c->AddTask(*MakeAITask(&task, 3, Task_Wait, nullptr, 5, nullptr, nullptr, 0, true, 10, 42, &t), false);
    c->AddTask(*MakeAITask(&task, 4, Task_LookAt, nullptr, 5, nullptr, nullptr, 0, true, 11, 42, nullptr), false);
    ASSERT_EQ(c->m_pTasks->m_iTaskCount, 2);
    t.RemoveMember(a);
    EXPECT_EQ(t.GetMemberCount(), 0);
    ASSERT_EQ(c->m_pTasks->m_iTaskCount, 1);
    EXPECT_EQ(c->m_pTasks->m_aTasks[0].kind, Task_LookAt);
    EXPECT_EQ(c->m_pTactic, nullptr);

    // The player's actor is never removed.
    CActor* p = Npc("p");
    t.AddMember(p);
    p->m_eType = ActorType_Player;
    t.RemoveMember(p);
    t.RemoveMember(nullptr);
    EXPECT_EQ(t.GetMemberCount(), 1);
    p->m_eType = ActorType_Cindral;
    t.RemoveMember(p);
    // A holding tactic keeps its controllers.
    HoldingTactic holding;
    holding.Init();
    holding.AddMember(a);
    EXPECT_FALSE(c->SetTactic(&t));
    holding.RemoveMember(a);
    EXPECT_EQ(holding.GetMemberCount(), 0);
    EXPECT_EQ(c->m_pTactic, &holding);
}

TEST_F(Tactics, TheTableHolds270AndAFailedMakeLeavesItUntouched) {
    CCindralTeamManager team;
    for (int i = 0; i < kTacticTableSize; ++i) ASSERT_NE(CTacticManager::CreateTactic(Tactic_Guard, &team), nullptr);
    EXPECT_EQ(CTacticManager::CreateTactic(Tactic_Combat, &team), nullptr);
    EXPECT_EQ(CTacticManager::Count(), kTacticTableSize);
    CTacticManager::ReleaseAll();
    EXPECT_EQ(CTacticManager::Count(), 0);
    // An empty pool: no entry, no call, nothing counted.
    EXPECT_EQ(CTacticManager::Enter(nullptr, &team), nullptr);
    EXPECT_EQ(CTacticManager::Count(), 0);
    EXPECT_EQ(CTacticManager::Entry(0), nullptr);
}

TEST_F(Tactics, ReleaseOfATeamsTacticFreesItsControllersAndClosesTheGap) {
    CCindralTeamManager team, other;
    CTactic* a = CTacticManager::CreateTactic(Tactic_Guard, &team);
    CTactic* b = CTacticManager::CreateTactic(Tactic_Patrol, &team);
    CTactic* c = CTacticManager::CreateTactic(Tactic_Combat, &team);
    CActor* m = Npc("m");
    b->AddMember(m);
    CTacticManager::ReleaseTacticOfTeam(b, &other);
    CTacticManager::ReleaseTacticOfTeam(b, nullptr);
    EXPECT_EQ(CTacticManager::Count(), 3) << "another team's tactic stays";
    CTacticManager::ReleaseTacticOfTeam(b, &team);
    ASSERT_EQ(CTacticManager::Count(), 2);
    EXPECT_EQ(CTacticManager::Entry(0), a);
    EXPECT_EQ(CTacticManager::Entry(1), c);
    EXPECT_EQ(m->m_pController->m_pTactic, nullptr);
}

TEST_F(Tactics, AStepUpdatesEachTacticOnceAndAtMost16) {
    // 17 distinct tactics, one member each, and one tactic shared by three members ahead of them.
    CountingTactic shared;
    shared.Init();
    for (int i = 0; i < 3; ++i) shared.AddMember(Npc(Name(100 + i).c_str()));
    std::vector<std::unique_ptr<CountingTactic>> own;
    for (int i = 0; i < 17; ++i) {
        own.push_back(std::make_unique<CountingTactic>());
        own.back()->Init();
        own.back()->AddMember(Npc(Name(i).c_str()));
    }
    CActor* dead = Npc("dead");
    CountingTactic ofTheDead;
    ofTheDead.Init();
    ofTheDead.AddMember(dead);
    dead->m_fHealth = 0.0f;
    AIUpdate(1.0f);
    EXPECT_EQ(shared.updates, 1);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(own[size_t(i)]->updates, i < 15 ? 1 : 0) << i;
    EXPECT_EQ(ofTheDead.updates, 0);
    EXPECT_EQ(CTacticManager::LastUpdatedCount(), CTacticManager::kMaxUpdatesPerStep);
    // Without the shared one, the first 16 of the others.
    shared.RemoveAllMembers();
    AIUpdate(1.0f);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(own[size_t(i)]->updates, i < 16 ? (i < 15 ? 2 : 1) : 0) << i;
}

TEST_F(Tactics, TheCleanUpReleasesWhatNothingUses) {
    CCindralTeamManager team;
    CTactic* empty = CTacticManager::CreateTactic(Tactic_Guard, &team);
    CTactic* current = CTacticManager::CreateTactic(Tactic_Patrol, &team);
    CTactic* pointed = CTacticManager::CreateTactic(Tactic_Combat, &team);
    CTactic* manned = CTacticManager::CreateTactic(Tactic_Script, &team);
    ASSERT_TRUE(empty && current && pointed && manned);
    team.m_pTactic = current;
    CActor* a = Npc("a");
    CActor* b = Npc("b");
    a->m_pController->m_pTactic = pointed;  // pointing to it without being listed
    manned->AddMember(b);
    const uint32_t cleaned = CTacticManager::CleanedUpCount();
    AIUpdate(1.0f);
    ASSERT_EQ(CTacticManager::Count(), 3);
    EXPECT_EQ(CTacticManager::Entry(0), current);
    EXPECT_EQ(CTacticManager::Entry(1), pointed);
    EXPECT_EQ(CTacticManager::Entry(2), manned);
    EXPECT_EQ(CTacticManager::CleanedUpCount(), cleaned + 1);
    // Once nothing uses them, all go.
    team.m_pTactic = nullptr;
    a->m_pController->m_pTactic = nullptr;
    manned->RemoveAllMembers();
    AIUpdate(1.0f);
    EXPECT_EQ(CTacticManager::Count(), 0);
}

TEST_F(Tactics, AScriptTacticHoldsItsMembersAndIgnoresTheWorld) {
    CCindralTeamManager team;
    for (int32_t kind : {Tactic_Script, Tactic_ScriptOnly}) {
        CTactic* script = CTacticManager::CreateTactic(kind, &team);
        ASSERT_NE(script, nullptr);
        team.m_pTactic = script;
        CActor* a = Npc(Name(kind).c_str());
        CActor* b = Npc(Name(kind + 50).c_str());
        script->AddMember(a);
        script->AddMember(b);
        AITask task = {};
        MakeAITask(&task, 1, Task_Wait, nullptr, 1, nullptr, nullptr, 0, false, 1, 42, script);
        script->OnTaskFinished(a, &task, TaskResult_Succeeded, 1);
        script->OnTeamEvent(TeamEvent{});
        // A member gone inactive stays listed over the steps; another tactic takes members away.
        b->m_bActive = 0;
        for (int step = 0; step < 3; ++step) AIUpdate(1.0f);
        EXPECT_EQ(script->GetMemberCount(), 2) << kind;
        EXPECT_EQ(a->m_pController->m_pTactic, script);
        CTactic* guard = CTacticManager::CreateTactic(Tactic_Guard, &team);
        guard->AddMember(a);
        EXPECT_EQ(script->GetMemberCount(), 1);
        EXPECT_EQ(script->GetMember(0), b);
        script->RemoveAllMembers();
        team.m_pTactic = nullptr;
    }
}

}  // namespace

namespace {

TEST(MakeAITask, FillsEveryFieldButTheStateAndClearsTheFlags) {
    AITask t;
    std::memset(&t, 0xAB, sizeof t);
    t.state = 2;
    const Vec4 p{1, 2, 3, 4}, q{5, 6, 7, 8};
    CActor* target = reinterpret_cast<CActor*>(0x100);
    CTactic* tactic = reinterpret_cast<CTactic*>(0x200);
    EXPECT_EQ(MakeAITask(&t, 6, Task_TakeCover, &p, 9.5f, &q, target, 11, true, 20, AN_Strafe, tactic, 0.25f), &t);
    EXPECT_EQ(t.tag, 6);
    EXPECT_EQ(t.kind, Task_TakeCover);
    EXPECT_EQ(t.state, 2) << "the state word is not written";
    EXPECT_EQ(std::memcmp(&t.targetPosition, &p, sizeof p), 0);
    EXPECT_EQ(t.value, 9.5f);
    EXPECT_EQ(std::memcmp(&t.secondPosition, &q, sizeof q), 0);
    EXPECT_EQ(t.targetActor, target);
    EXPECT_EQ(t.parameter, 11);
    EXPECT_EQ(t.continueFlag, 1);
    EXPECT_EQ(t.order, 20);
    EXPECT_EQ(t.animation, AN_Strafe);
    EXPECT_EQ(t.tactic, tactic);
    EXPECT_EQ(t.startDelay, 0.25f);
    EXPECT_EQ(t.exclusive, 0);
    EXPECT_EQ(t.started, 0);
    MakeAITask(&t, 0, Task_Wait, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 1, kAITaskKeepAnimation,
               nullptr);
    const Vec4 zero{};
    EXPECT_EQ(std::memcmp(&t.targetPosition, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&t.secondPosition, &zero, sizeof zero), 0);
    EXPECT_EQ(t.continueFlag, 0);
    EXPECT_FALSE(AITaskHasTimeLimit(t));
}

}  // namespace
