// The team managers on the demo act's area 0 (rooms 1, 2 and 3 along x, floors at z 0; room 2 is region 1 and the
// team "Deck Guards" patrols it): the level's two soldiers and a third member, embodied, activate their team through
// its mesh build and take the tactic their faction chooses. The act's soldiers' records name the patrol; here they
// name no tactic, so the team is an idle one that takes the guard tactic on its own.
#include "ai/tactics/team_manager.h"
#include "app/engine_frame.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_combat.h"
#include "ai/tactics/team_tactic_orders.h"
#include "app/core/console_handler.h"
#include "ai/ai_task_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/target_list.h"
#include "app/core/engine_locks.h"
#include "app/core/task.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "tests/ai/demo_area.h"

namespace {

class TeamManagers : public ::testing::Test {
protected:
    void SetUp() override {
        KSLTaskScheduler::StartWorkers();
        // The team's event queue times its deliveries by the AI frame time: a frame of 1/30 s whatever a test
        // before left it at (at 0 no event was ever delivered).
        savedFrameTime = AIFrameTime;
        AIFrameTime = 1.0f / 30.0f;
        ASSERT_TRUE(LoadDemoAreaWithTeams(*m_map));
        for (QenCharacterDef& d : m_map->m_npcs) d.words[kQenNpcTacticWord] = d.words[kQenNpcSecondTacticWord] = 0;
        BeginLevel();
    }
    void TearDown() override {
        GetAIServiceManager().WaitAndFreeAll();
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
        AIFrameTime = savedFrameTime;
    }
    // The level set up again: its soldiers, a third member, all three embodied; the player in room 1.
    void BeginLevel() {
        AIEndLevel();
        AIBeginLevel();
        team = TeamManagerList(kTeamListCindral).at(0);
        ASSERT_NE(team, nullptr);
        ASSERT_EQ(team->MemberCount(), 2);
        CActor* third = CreateNpcActor(ActorType_Cindral, "Deck Hand", 60);
        ASSERT_NE(third, nullptr);
        third->SetPosition(MakeVec3(650, 200, 0), true);
        ASSERT_EQ(team->AddMember(third), 2);
        for (int i = 0; i < 3; ++i) team->m_apMembers[i]->m_pController->SetCharacter(&bodies[i]);
        player = GetActorManager()->GetPlayer();
        ASSERT_NE(player, nullptr);
        player->SetPosition(MakeVec3(200, 200, 0), true);
    }
    bool WaitUntilActive() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (team->Activation() != CTeamManager::kTeamActive && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return team->Activation() == CTeamManager::kTeamActive;
    }
    void Swim(CActor* a, bool on) {
        a->m_fTimeUnderWater = on ? 3.0f : 0.0f;
        a->m_pController->m_pCharacter->currentState = on ? 8 : 0;  // a swimming state
    }
    void Sees(CActor* member, CActor* target) {
        member->m_pController->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, false);
    }
    CActor* Member(int i) { return team->m_apMembers[i]; }

    std::unique_ptr<QenMap> m_map = std::make_unique<QenMap>();
    CharacterController bodies[3];
    CTeamManager* team = nullptr;
    CActor* player = nullptr;
    float savedFrameTime = 0.0f;
};

}  // namespace

TEST_F(TeamManagers, ATeamOfThreeActivatesAfterItsMeshBuildAndOnlyThenHandsItsMembersToItsTactic) {
    EXPECT_EQ(team->m_aZoneRegions, (std::vector<int32_t>{1})) << "its patrol zone is room 2";
    EXPECT_EQ(team->m_aPatrolRects.size(), 1u);
    EXPECT_EQ(team->m_pLeader, GetActorManager()->FindActorById(102)) << "the record's leader is the captain";
    {
        // While the map is held the build waits on its worker; the team goes on updating meanwhile.
        ScopedLock hold(MapLock);
        for (int i = 0; i < 12; ++i) team->Update();
        EXPECT_EQ(team->Activation(), CTeamManager::kTeamActivating);
        EXPECT_EQ(TacticKindOf(team->m_pTactic), Tactic_Guard) << "chosen on the 9th idle update";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Member(i)->m_pController->m_pTactic, nullptr) << "member " << i;
    }
    ASSERT_TRUE(WaitUntilActive());
    ASSERT_NE(team->m_pNavMeshBuffers, nullptr);
    EXPECT_EQ(team->m_pNavMeshBuffers->mesh, team->m_pNavMesh);
    EXPECT_EQ(team->m_pNavMeshBuffers->regionCount, 1);
    EXPECT_GT(team->m_pNavMeshBuffers->waypointCount, 0);
    const std::vector<uint32_t>& work = TeamManagerWorkList();
    EXPECT_NE(std::find(work.begin(), work.end(), 1u), work.end()) << "the mesh's region joins the work list";
    team->Update();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Member(i)->m_pController->m_pTactic, team->m_pTactic) << "member " << i;

    // Nobody embodied and the player away from the zones: the team lets its mesh go.
    for (int i = 0; i < 3; ++i) Member(i)->m_pController->SetCharacter(nullptr);
    team->Update();
    EXPECT_EQ(team->Activation(), CTeamManager::kTeamInactive);
    EXPECT_EQ(team->m_pNavMesh, nullptr);
    // The player walking into room 2 wakes it again.
    player->SetPosition(MakeVec3(600, 200, 0), true);
    team->Update();
    EXPECT_NE(team->Activation(), CTeamManager::kTeamInactive);
}

// While a sequence's camera is the view, the place the team asks about is that camera's eye, not the player's feet:
// nobody embodied, the player in room 1, the team wants its mesh while the camera looks from over room 2.
TEST_F(TeamManagers, WhileASequencesCameraIsTheViewItsEyeIsTheTeamsReferencePlace) {
    for (int i = 0; i < 3; ++i) Member(i)->m_pController->SetCharacter(nullptr);
    InstallCameraServices();
    ASSERT_TRUE(CreateGameCameras(*m_map));
    const GameCameraSlots slots = g_GameCameraSlots;
    auto* sequence = static_cast<ZWCameraObject*>(m_map->GetCameraBySlot(slots.sequence1));
    ASSERT_NE(sequence, nullptr);
    Vec3 eye;
    EXPECT_FALSE(SequenceViewPoint(&eye)) << "the free camera is the view";
    EXPECT_FALSE(WantsActivation(*team)) << "the player stands in room 1";
    m_map->AssignCameraId(slots.sequence1, m_map->m_defaultCameraId);
    const struct {
        Vec3 at;
        bool wants;
    } eyes[] = {{MakeVec3(600, 200, -150), true}, {MakeVec3(200, 200, -150), false}};
    for (const auto& e : eyes) {
        sequence->SetPosition(e.at);
        ASSERT_TRUE(SequenceViewPoint(&eye));
        EXPECT_FLOAT_EQ(eye.x, e.at.x);
        EXPECT_EQ(WantsActivation(*team), e.wants) << e.at.x;
    }
    sequence->SetPosition(MakeVec3(600, 200, -150));
    GetActorManager()->RemoveActor(player);
    EXPECT_TRUE(WantsActivation(*team)) << "with no player the sequence's view still counts";
    m_map->AssignCameraId(slots.net, m_map->m_defaultCameraId);
    EXPECT_FALSE(WantsActivation(*team)) << "no player and no sequence view";
    g_GameCameraSlots = {};
}

// Replays and fixed-step runs: the team's mesh is built by the update that activates it, under the map lock the game
// update holds, so the team is active from that update whatever the workers do.
TEST_F(TeamManagers, WithFixedFrameResultsATeamIsActiveFromTheUpdateThatActivatesIt) {
    const int32_t savedMode = FixedStepMode;
    FixedStepMode = 1;
    {
        ScopedLock hold(MapLock);
        team->Update();
        EXPECT_EQ(team->Activation(), CTeamManager::kTeamActive);
        ASSERT_NE(team->m_pNavMeshBuffers, nullptr);
        EXPECT_EQ(team->m_pNavMeshBuffers->regionCount, 1);
        EXPECT_GT(team->m_pNavMeshBuffers->waypointCount, 0);
    }
    FixedStepMode = savedMode;
}

// The console's team tactic order waits for the team's mesh, then gives the team the kind as its tactic and its
// default (a search that ends goes back to it); orders that name no number, no standing kind or a time that is not
// a number are refused with the usage line and change nothing.
TEST_F(TeamManagers, TheConsoleTacticOrderWaitsForTheMeshAndRefusesWhatItCannotRun) {
    ASSERT_EQ(InstallTeamTacticOrders(), 1);
    KSLConsoleHandler* command = FindConsoleHandler("qenta.ai_tactic");
    ASSERT_TRUE(command);
    for (const char* bad : {"", "x 2", "-1 2", "0", "0 3", "0 4", "0 0", "0 2 nan", "0 2 inf"}) {
        SCOPED_TRACE(bad);
        command->Execute(bad);
    }
    command->Execute("0 2");
    RunTeamTacticOrders();
    EXPECT_NE(TacticKindOf(team->m_pTactic), Tactic_Patrol) << "the team's mesh is not built yet";
    for (int i = 0; i < 12 && team->Activation() == CTeamManager::kTeamInactive; ++i) team->Update();
    ASSERT_TRUE(WaitUntilActive());
    RunTeamTacticOrders();
    EXPECT_EQ(TacticKindOf(team->m_pTactic), Tactic_Patrol);
    EXPECT_EQ(team->m_eDefaultTacticKind, Tactic_Patrol);
    // Taken once: a later run of the orders leaves a tactic the team has since changed.
    SetTeamTactic(*team, Tactic_Guard);
    RunTeamTacticOrders();
    EXPECT_EQ(TacticKindOf(team->m_pTactic), Tactic_Guard) << "none of the refused orders was queued";
}

// The team's first tactic and its default come from its leader's NPC record (the captain's); a member whose record
// names the other one of guard and patrol leaves the team's tactic, once the team is active, for a second tactic of
// his kind, unless his second kind names the team's; a word outside the tactic kinds reads as none.
TEST_F(TeamManagers, TheLeadersRecordGivesTheTeamItsTacticAndAMemberOfTheOtherKindSplitsOff) {
    const struct {
        const char* what;
        uint32_t captain[2], guard[2];  // the records' tactic kind and second kind
        int32_t first, fallback;        // the team's tactic once its members are in, and its default
        int32_t guards;                 // the guard's tactic then
    } cases[] = {
        {"the captain names the patrol", {2, 0}, {0, 0}, Tactic_Patrol, Tactic_Patrol, Tactic_Patrol},
        {"the captain names the guard, then the patrol", {1, 2}, {0, 0}, Tactic_Guard, Tactic_Patrol, Tactic_Guard},
        {"the captain's word is no tactic kind", {0x420C0000u, 99}, {0, 0}, Tactic_Guard, Tactic_None, Tactic_Guard},
        {"a guarding team's member names the patrol", {1, 0}, {2, 0}, Tactic_Guard, Tactic_Guard, Tactic_Patrol},
        {"a patrolling team's member names the guard", {2, 0}, {1, 0}, Tactic_Patrol, Tactic_Patrol, Tactic_Guard},
        {"the member's second kind names the team's", {1, 0}, {2, 1}, Tactic_Guard, Tactic_Guard, Tactic_Guard},
    };
    const int32_t savedMode = FixedStepMode;
    FixedStepMode = 1;  // the team is active from its first update
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (QenCharacterDef& d : m_map->m_npcs) {
            const uint32_t* kinds = d.Uid() == 9103 ? c.captain : d.Uid() == 9101 ? c.guard : nullptr;
            if (!kinds) continue;
            d.words[kQenNpcTacticWord] = kinds[0];
            d.words[kQenNpcSecondTacticWord] = kinds[1];
        }
        BeginLevel();
        const bool named = c.captain[0] == 1 || c.captain[0] == 2;
        EXPECT_EQ(TacticKindOf(team->m_pTactic), named ? c.first : Tactic_None) << "before any update";
        EXPECT_EQ(team->m_eDefaultTacticKind, c.fallback);
        {
            ScopedLock hold(MapLock);
            for (int i = 0; i < 12; ++i) team->Update();
        }
        ASSERT_EQ(team->Activation(), CTeamManager::kTeamActive);
        EXPECT_EQ(TacticKindOf(team->m_pTactic), c.first);
        EXPECT_EQ(Member(1)->m_pController->m_pTactic, team->m_pTactic) << "the captain, the leader";
        EXPECT_EQ(Member(2)->m_pController->m_pTactic, team->m_pTactic) << "the deck hand, no record of his own";
        EXPECT_EQ(TacticKindOf(Member(0)->m_pController->m_pTactic), c.guards) << "the guard";
        if (c.guards != c.first) {
            EXPECT_EQ(Member(0)->m_pController->m_pTactic->GetMemberCount(), 1) << "his own tactic";
        }
    }
    FixedStepMode = savedMode;
    for (QenCharacterDef& d : m_map->m_npcs) d.words[kQenNpcTacticWord] = d.words[kQenNpcSecondTacticWord] = 0;
}

// A member's first think finds its nearest zones of its team record's two lists: the last zone listing the room it
// stands in, else the zone with the rectangle nearest to it; a list that names no zone of the area gives -1.
TEST_F(TeamManagers, AMembersFirstThinkFindsItsNearestZoneOfEachOfItsTeamsLists) {
    QenAreaGameData* area = m_map->CurrentGameArea();
    ASSERT_NE(area, nullptr);
    QenTeamRecord& record = area->teams.at(size_t(team->m_iTeamRecord));
    const std::vector<uint32_t> patrol = record.patrolZones, attack = record.attackZones;
    // Zone 9002 lists room 2 (rectangle uid 2); 9999 is no zone of the area.
    record.patrolZones = {9002, 9999, 9002};
    record.attackZones = {9999};
    const struct {
        const char* what;
        Vec3 at;
        int32_t patrol, attack;
    } cases[] = {
        {"in room 2, listed twice", MakeVec3(650, 200, 0), 2, -1},
        {"in room 1, listed by no zone", MakeVec3(200, 200, 0), 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CActor* m = Member(2);
        m->SetPosition(c.at, true);
        m->m_pController->m_aiNearestZone[0] = m->m_pController->m_aiNearestZone[1] = -1;
        m->m_pController->Think();
        EXPECT_EQ(m->m_pController->m_aiNearestZone[0], c.patrol);
        EXPECT_EQ(m->m_pController->m_aiNearestZone[1], c.attack);
        // Once found they stay, wherever the member goes.
        m->SetPosition(MakeVec3(1000, 1000, 0), true);
        m->m_pController->Think();
        EXPECT_EQ(m->m_pController->m_aiNearestZone[0], c.patrol);
    }
    record.patrolZones = patrol, record.attackZones = attack;
}

TEST_F(TeamManagers, EachFactionSituationChoosesItsTactic) {
    struct Case {
        const char* what;
        int32_t before;                // the team's tactic before (Tactic_None: none)
        std::function<void()> setUp;   // the situation, once the team is active
        int updates;
        int32_t chosen;
    };
    const auto shot = [&](const Vec3& from) {
        player->SetPosition(from, true);
        Sees(Member(0), player);
        TeamEvent e = {Member(0), TeamEvent_UnderFire, 0, player, player, Event_HearThreatening, EventDesc_GunShot,
                       0, from};
        PostTeamEvent(team, e);
    };
    // A member sees a grenade by him, in the zones, while a mate knows her: hers, or a mate's own throw.
    const auto grenade = [&](int thrower) {
        const Vec3 at = MakeVec3(600, 200, 0);
        player->SetPosition(at, true);
        Sees(Member(0), player);
        auto* g = dynamic_cast<CGrenade*>(GetActorManager()->CreateActor(ActorType_Grenade));
        ASSERT_TRUE(g);
        g->SetThrower(thrower < 0 ? player : Member(thrower));
        g->SetPosition(at, true);
        PostTeamEvent(team, {Member(1), TeamEvent_Grenade, 0, g, g, Event_SeeThreatening, EventDesc_SeeGrenade, 1, at});
    };
    // The members handed to the team's tactic, then one update of it.
    const auto RangedUpdate = [&] {
        team->Update();
        ASSERT_EQ(TacticKindOf(team->m_pTactic), Tactic_RangedCombat);
        team->m_pTactic->Update();
    };
    const Case cases[] = {
        {"8 idle updates", Tactic_None, nullptr, 8, Tactic_None},
        {"9 idle updates", Tactic_None, nullptr, 9, Tactic_Guard},
        {"an update without an embodied member starts the count again", Tactic_None,
         [&] {
             for (int i = 0; i < 5; ++i) team->Update();
             for (int i = 0; i < 3; ++i) Member(i)->m_pController->SetCharacter(nullptr);
             player->SetPosition(MakeVec3(600, 200, 0), true);  // the team stays active
             team->Update();
             for (int i = 0; i < 3; ++i) Member(i)->m_pController->SetCharacter(&bodies[i]);
         },
         8, Tactic_None},
        {"a gunshot from within the zones", Tactic_Guard, [&] { shot(MakeVec3(600, 200, 0)); }, 3, Tactic_Combat},
        {"her grenade seen within the zones", Tactic_Guard, [&] { grenade(-1); }, 3, Tactic_Combat},
        {"a mate's grenade seen: the team's own throw is no news", Tactic_Guard, [&] { grenade(2); }, 3,
         Tactic_Guard},
        {"a gunshot from within the zones, the shooter settled 2 into the floor", Tactic_Guard,
         [&] { shot(MakeVec3(600, 200, 2)); }, 3, Tactic_Combat},
        {"a gunshot from outside the zones", Tactic_Guard, [&] { shot(MakeVec3(200, 200, 0)); }, 3,
         Tactic_RangedCombat},
        {"members in deep water", Tactic_Combat,
         [&] {
             for (int i = 0; i < 3; ++i) Swim(Member(i), true), Sees(Member(i), player);
         },
         1, Tactic_WaterCombat},
        {"a swimming reporter shot at within the zones", Tactic_Guard,
         [&] {
             Swim(Member(0), true);
             shot(MakeVec3(600, 200, 0));
         },
         3, Tactic_WaterCombat},
        {"the last members out of the water", Tactic_WaterCombat, [&] { Sees(Member(0), player); }, 1,
         Tactic_Combat},
        {"a gunshot at a script-only team", Tactic_ScriptOnly, [&] { shot(MakeVec3(600, 200, 0)); }, 3,
         Tactic_ScriptOnly},
        {"the enemy lost with no target left", Tactic_Combat,
         [&] {
             Sees(Member(0), player);
             PostTeamEvent(team, {Member(0), TeamEvent_EnemyLost, 0, player, player, 0, 0, 0, {}});
         },
         2, Tactic_Search},
        // The ranged-combat tactic's update tells the team once that a member's target stands in its zone.
        {"ranged combat, the target comes into the zones", Tactic_RangedCombat,
         [&] {
             player->SetPosition(MakeVec3(600, 200, 0), true);
             Sees(Member(0), player);
             RangedUpdate();
         },
         3, Tactic_Combat},
        {"ranged combat, the target stays outside the zones", Tactic_RangedCombat,
         [&] {
             player->SetPosition(MakeVec3(200, 200, 0), true);
             Sees(Member(0), player);
             for (int i = 0; i < 16; ++i) RangedUpdate();
         },
         16, Tactic_RangedCombat},
        {"the enemy lost in ranged combat", Tactic_RangedCombat,
         [&] {
             Sees(Member(0), player);
             PostTeamEvent(team, {Member(0), TeamEvent_EnemyLost, 0, player, player, 0, 0, 0, {}});
         },
         2, Tactic_None},
    };
    for (const Case& c : cases) {
        BeginLevel();
        Activate(*team);
        ASSERT_TRUE(WaitUntilActive()) << c.what;
        if (c.before != Tactic_None) SetTeamTactic(*team, c.before);
        if (c.setUp) c.setUp();
        // The service pass follows the team pass, as in the AI update; a combat choice waits for its reachability
        // query on a worker, so it may take a few more updates than its three stages.
        // One AI frame per update: the team's event queue runs once a frame and hands a posted event over in the
        // frame after it became current.
        for (int i = 0; i < c.updates; ++i) ++AIFrameNumber, team->Update(), GetAIServiceManager().Update();
        auto* cindral = dynamic_cast<CCindralTeamManager*>(team);
        for (int i = 0; i < 2000 && cindral && cindral->m_bChooseCombat; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++AIFrameNumber;
            team->Update();
            GetAIServiceManager().Update();
        }
        EXPECT_EQ(TacticKindOf(team->m_pTactic), c.chosen) << c.what;
        if (c.chosen != Tactic_Combat || c.before == Tactic_Combat) continue;
        // The combat tactic's first stage: every member into cover against the one who fired.
        team->Update();
        team->m_pTactic->Update();
        EXPECT_EQ(CombatStageOf(team->m_pTactic), 19) << c.what;
        for (int i = 0; i < 3; ++i) {
            const CAIController* mc = Member(i)->m_pController;
            const int cover = mc->FindTaskIndex(Task_TakeCover);
            ASSERT_GE(cover, 0) << c.what << ", member " << i;
            EXPECT_EQ(mc->m_pTasks->m_aTasks[cover].tactic, team->m_pTactic);
        }
    }
}

// The level ends while the team's build waits for the map (the level clear holds it, as a respawn does) or runs: the
// build gives up or completes before the mesh is freed, and nothing the team made outlives it.
TEST_F(TeamManagers, TheLevelEndWaitsForARunningMeshBuildBeforeItFreesTheMesh) {
    for (const bool holdMap : {true, false}) {
        BeginLevel();
        if (holdMap) {
            ScopedLock hold(MapLock);
            team->Update();
            EXPECT_EQ(team->Activation(), CTeamManager::kTeamActivating);
            AIEndLevel();
        } else {
            team->Update();
            AIEndLevel();
        }
        EXPECT_EQ(team->Activation(), CTeamManager::kTeamInactive) << holdMap;
        EXPECT_EQ(team->m_pNavMesh, nullptr) << holdMap;
        EXPECT_EQ(team->m_pNavMeshBuffers, nullptr) << holdMap;
        EXPECT_EQ(team->m_pTaskList, nullptr) << holdMap;
    }
}

TEST_F(TeamManagers, TheTeamsLivesComeFromItsRecordAndTheScriptNodesReadAndSetThem) {
    m_map->CurrentGameArea()->teams[0].values[0] = 3;
    BeginLevel();
    EXPECT_EQ(team->m_iLives, 3);
    EXPECT_TRUE(team->m_bRespawnEnabled);
    CActor* guard = GetActorManager()->FindActorById(101);
    ASSERT_NE(g_ActorCharacterHooks.teamLives, nullptr);
    EXPECT_EQ(g_ActorCharacterHooks.teamLives(*guard), 3);
    g_ActorCharacterHooks.setTeamLives(*guard, 1);
    EXPECT_EQ(TeamLivesOf(*GetActorManager()->FindActorById(102)), 1) << "one count for the whole team";
    EXPECT_EQ(TeamLivesOf(*player), 0) << "the player has no team";
}

// The team sums its members' kill and hit counts; it stays strong enough while 3 x kills + hits covers four times
// its dead members.
TEST_F(TeamManagers, TheTeamSumsItsShootersCountsAndWeighsThemAgainstItsDead) {
    const struct {
        int32_t kills[3], hits[3];
        float health[3];
        int kills_, hits_;
        bool strong;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, 0, true},
        {{0, 0, 0}, {3, 0, 0}, {1, 1, 0}, 0, 3, false},  // 3 - 4 < 0
        {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1, 1, true},   // 3 + 1 - 4 = 0
        {{0, 1, 1}, {2, 0, 0}, {0, 0, 0}, 2, 2, false},  // 6 + 2 - 12 < 0
    };
    for (const auto& k : cases) {
        for (int i = 0; i < 3; ++i) {
            Member(i)->m_pController->m_iKillCount = k.kills[i];
            Member(i)->m_pController->m_iHitCount = k.hits[i];
            Member(i)->m_fHealth = k.health[i];
        }
        EXPECT_EQ(CountMemberKills(*team), k.kills_);
        EXPECT_EQ(CountMemberHits(*team), k.hits_);
        EXPECT_EQ(IsStrongEnough(*team), k.strong) << k.kills_ << " " << k.hits_;
    }
    for (int i = 0; i < 3; ++i) Member(i)->m_fHealth = 1.0f;
}

// The team's throw permission: a living carrier is needed unless the leader is no embodied controller's pawn, and a
// friend of the leader in his region who threw less than 6 s ago, or has a started grenade task, holds every throw
// back; a friend elsewhere does not.
TEST_F(TeamManagers, AFriendsRecentGrenadeInTheLeadersRegionHoldsTheTeamsThrowBack) {
    constexpr uint32_t kKeyCardUid = 2012;  // a content item of room 2 standing in for the carried grenade
    CActor* leader = team->m_pLeader;
    ASSERT_NE(leader, nullptr);
    CActor* carrier = Member(0) == leader ? Member(1) : Member(0);
    CActor* friendly = Member(2);
    const float savedTime = AITime;
    AITime = 100.0f;
    for (int i = 0; i < 3; ++i) Member(i)->m_iRegion = 1;
    EXPECT_FALSE(CanTeamThrowGrenade(*team)) << "nothing to throw";
    carrier->m_iCarriedCount = 1;
    carrier->m_auCarriedContent[0] = kKeyCardUid;
    EXPECT_TRUE(CanTeamThrowGrenade(*team));

    struct Row {
        float thrownAgo;  // <= 0: never
        int32_t region;
        bool startedTask;
        bool may;
    } rows[] = {{2.0f, 1, false, false}, {5.9f, 1, false, false}, {6.5f, 1, false, true},
                {2.0f, 0, false, true},  {0.0f, 1, true, false},  {0.0f, 0, true, true}};
    CAIController* fc = friendly->m_pController;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.thrownAgo << " s ago, region " << r.region << ", task " << r.startedTask);
        fc->m_fLastGrenadeTime = r.thrownAgo > 0.0f ? AITime - r.thrownAgo : 0.0f;
        friendly->m_iRegion = r.region;
        fc->RemoveAllTasks();
        if (r.startedTask) {
            AITask t = {};
            const Vec4 at = {200, 200, 0, 0};
            MakeAITask(&t, 0, Task_Grenade, &at, 0.0f, nullptr, player, 0, false, 0, kAITaskKeepAnimation, nullptr);
            fc->AddTask(t, false);
            fc->m_pTasks->m_aTasks[0].started = 1;
        }
        EXPECT_EQ(IsGrenadeRecent(*fc), r.region == 1 ? !r.may : true);
        EXPECT_EQ(CanTeamThrowGrenade(*team), r.may);
    }
    fc->RemoveAllTasks();
    fc->m_fLastGrenadeTime = 0.0f;

    carrier->m_fHealth = 0.0f;
    EXPECT_FALSE(CanTeamThrowGrenade(*team)) << "a dead carrier throws nothing";
    CharacterController* body = leader->m_pController->m_pCharacter;
    leader->m_pController->m_pCharacter = nullptr;
    EXPECT_TRUE(CanTeamThrowGrenade(*team)) << "a leader without a character holds nothing back";
    leader->m_pController->m_pCharacter = body;
    carrier->m_fHealth = 1.0f;
    carrier->m_iCarriedCount = 0;
    AITime = savedTime;
}
