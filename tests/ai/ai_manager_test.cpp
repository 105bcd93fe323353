#include "ai/ai_manager.h"
#include "ai/tactics/team_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_settings.h"
#include "ai/target_list.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// One AIUpdate as the manager reports it, a step a line.
std::vector<std::string> s_steps;
void Record(int32_t step, const void* object, int32_t value) {
    static const char* const names[] = {"start",  "pass",    "team", "tactics", "controller", "actors",
                                        "services", "navmesh", "end", "wait",   "shutdown",   "freed"};
    std::string line = names[step];
    if (step == kAIStepTeamPass) line += " " + std::to_string(value);
    if (step == kAIStepTeamManager || step >= kAIStepTeamWait)
        line += " " + std::to_string(static_cast<const CTeamManager*>(object)->m_iTeamRecord);
    s_steps.push_back(line);
}

class AIManager : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTeamManagers();
        AIStart();
        s_steps.clear();
    }
    void TearDown() override {
        g_AIManagerTrace = nullptr;
        AIEndLevel();
        AIShutdown();
        g_QenMapGameServices.aiShutdown = nullptr;
        g_QenMapGameServices.createTeamManager = nullptr;
        MapLoadActivating = 0;
        PlayerInvulnerable = false;
    }
    static int ListSizes(int (&out)[kTeamListCount]) {
        int total = 0;
        for (int i = 0; i < kTeamListCount; ++i) total += out[i] = int(TeamManagerList(i).size());
        return total;
    }
    // An NPC of the team whose controller holds a character, in the controller table; its own name, since a team
    // lets a newcomer replace a member of the same name.
    CActor* AddMember(CTeamManager* team, int record) {
        CActor* a = CreateNpcActor(ActorType_Cindral, ("Guard " + std::to_string(record)).c_str(), record);
        if (!a) return nullptr;
        m_characters.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(m_characters.back().get());
        EXPECT_GE(team->AddMember(a), 0);
        return a;
    }
    std::vector<std::unique_ptr<CharacterController>> m_characters;
};

TEST_F(AIManager, EachKindJoinsTheListOfItsClass) {
    const struct {
        int32_t kind;
        int32_t list;  // -1: none made
    } cases[] = {{0, kTeamListIncidental}, {1, -1},  {2, kTeamListCindral}, {3, kTeamListPassenger},
                 {4, kTeamListEngineer},  {5, kTeamListIncidental}, {9, kTeamListIncidental}, {10, -1}, {-1, -1}};
    for (const auto& c : cases) {
        AIShutdown();
        CreateTeamManager(c.kind, 7);
        int sizes[kTeamListCount];
        EXPECT_EQ(ListSizes(sizes), c.list < 0 ? 0 : 1) << c.kind;
        if (c.list < 0) continue;
        ASSERT_EQ(sizes[c.list], 1) << c.kind;
        const CTeamManager* m = TeamManagerList(c.list)[0];
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_iTeamRecord, 7);
        EXPECT_EQ(m->m_iList, c.list);
    }
    EXPECT_TRUE(TeamManagerList(kTeamListCount).empty());
}

TEST_F(AIManager, TheActivatingAreaLoadReleasesTheTeamsAndMakesOnePerRecord) {
    g_QenMapGameServices.aiShutdown = AIShutdown;
    g_QenMapGameServices.createTeamManager = CreateTeamManager;
    CreateTeamManager(2, 5);
    CreateTeamManager(4, 6);
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    std::unique_ptr<QenMap> map(new QenMap);

    // A load that does not activate leaves the AI alone.
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    int sizes[kTeamListCount];
    EXPECT_EQ(ListSizes(sizes), 2);

    // Area 0's teams: "Deck Guards" (kind 2), "<Unassigned>", which gets none, room 3's "Room Turret" (kind 6, an
    // incidental team manager) and "Deck Machines" (kind 8, its robot's: a second incidental one since the robot
    // stands in the act). A load of the whole act (-1) keeps them: the later areas do not release them.
    MapLoadActivating = 1;
    for (int load = 0; load < 3; ++load) {
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size(), load == 2 ? -1 : 0).code, kZWMapDataOk);
        EXPECT_EQ(ListSizes(sizes), 3) << load;
        ASSERT_EQ(sizes[kTeamListCindral], 1);
        ASSERT_EQ(sizes[kTeamListIncidental], 2);
        EXPECT_EQ(TeamManagerList(kTeamListCindral)[0]->m_iTeamRecord, 0);
        EXPECT_EQ(TeamManagerList(kTeamListIncidental)[1]->m_iTeamRecord, 3);
    }
    map->ClearContents();
}

TEST_F(AIManager, OneUpdateRunsFourTeamPassesThenTacticsControllersActorsServicesAndTheMesh) {
    CreateTeamManager(2, 0);
    CreateTeamManager(2, 1);
    CreateTeamManager(0, 2);
    AIBeginLevel();
    CTeamManager* a = TeamManagerList(kTeamListCindral)[0];
    CTeamManager* b = TeamManagerList(kTeamListCindral)[1];
    CTeamManager* dead = TeamManagerList(kTeamListIncidental)[0];
    // Members of the two teams alternate in the actor table; the third team's only member is dead.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(AddMember(a, 10 + i), nullptr);
        ASSERT_NE(AddMember(b, 20 + i), nullptr);
    }
    AddMember(dead, 30)->m_fHealth = 0.0f;
    int navPasses = 0;
    static int* s_navPasses;
    s_navPasses = &navPasses;
    g_AINavMeshPass = [] { ++*s_navPasses; };
    g_AIManagerTrace = Record;

    AIUpdate(1.0f);
    g_AINavMeshPass = nullptr;

    std::vector<std::string> want = {"start"};
    for (int pass = 0; pass < 4; ++pass)
        for (const char* line : {"pass ", "team 0", "team 1"})
            want.push_back(line[0] == 'p' ? line + std::to_string(pass) : line);
    want.push_back("tactics");
    for (int i = 0; i < 11; ++i) want.push_back("controller");
    for (const char* line : {"actors", "services", "navmesh", "end"}) want.push_back(line);
    EXPECT_EQ(s_steps, want);
    EXPECT_EQ(navPasses, 1);
    EXPECT_EQ(AITeamUpdateCount(), 8u);
}

// A soldier without a body sees nothing, but his memory of a target (a mate's sighting passed on to him) grows old
// by the AI's time as an embodied one's does: kept fresh, it held his team's orders for unseen targets back for good.
TEST_F(AIManager, ABodilessSoldiersEntriesGrowOldByTheAIsTime) {
    CreateTeamManager(2, 4);
    AIBeginLevel();
    CActor* member = AddMember(TeamManagerList(kTeamListCindral)[0], 40);
    CActor* target = AddMember(TeamManagerList(kTeamListCindral)[0], 41);
    CAIController& c = *member->m_pController;
    c.SetCharacter(nullptr);
    ASSERT_TRUE(c.m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, false) ||
                c.m_pTargets->Find(target));
    ActorSlotEntry* e = c.m_pTargets->Find(target);
    ASSERT_NE(e, nullptr);
    e->timeSinceSeen = 0.0f;
    for (int i = 0; i < 30; ++i) AIUpdate(1.0f);
    EXPECT_NEAR(e->timeSinceSeen, 1.0f, 1e-3f) << "30 updates of a thirtieth of a second";
}

TEST_F(AIManager, AnInvulnerablePlayerAtNoHealthStillUpdatesItsTeam) {
    CreateTeamManager(2, 4);
    AIBeginLevel();
    CActor* member = AddMember(TeamManagerList(kTeamListCindral)[0], 40);
    member->m_fHealth = 0.0f;
    const struct {
        int32_t type;
        bool invulnerable;
        uint32_t updates;
    } cases[] = {{ActorType_Cindral, true, 0}, {ActorType_Player, false, 0}, {ActorType_Player, true, 4}};
    for (const auto& c : cases) {
        member->m_eType = c.type;
        PlayerInvulnerable = c.invulnerable;
        const uint32_t before = AITeamUpdateCount();
        AIUpdate(1.0f);
        EXPECT_EQ(AITeamUpdateCount() - before, c.updates) << c.type << " " << c.invulnerable;
    }
    member->m_eType = ActorType_Cindral;
}

TEST_F(AIManager, TheClockAdvancesByTheTicksAndThePhaseWrapsAtEight) {
    const float start = AITime;
    const int32_t frame = AIFrameNumber;
    const int32_t phase = AIFramePhase;
    for (int i = 1; i <= 9; ++i) {
        AIUpdate(2.0f);
        EXPECT_EQ(AIFramePhase, (phase + i) % 8);
        EXPECT_EQ(AIFrameNumber, frame + i);
        EXPECT_FLOAT_EQ(AIFrameTime, 2.0f / 30.0f);
    }
    EXPECT_NEAR(AITime - start, 9 * 2.0f / 30.0f, 1e-5f);
    const float before = AITime;
    AIUpdate(0.0f);
    EXPECT_EQ(AITime, before);
    EXPECT_EQ(AIFrameNumber, frame + 10);
}

TEST_F(AIManager, TheGameUpdateRunsTheAIOnlyWhileALevelPlaysUnpaused) {
    ASSERT_EQ(RegisterGamePhaseHook(kPhaseAIUpdate, AIUpdatePhase, nullptr), 1);
    AIBeginLevel();
    const int32_t savedState = FrontEndState;
    const struct {
        const char* what;
        int32_t inPlay, state, flowPaused, timerPaused, levelReady;
        bool runs;
    } cases[] = {
        {"in play", 1, kStatePlay, 0, 0, 1, true},
        {"pause state", 1, kStatePauseFirst, 0, 0, 1, false},
        {"flow paused", 1, kStatePlay, 1, 0, 1, false},
        {"game clock stopped", 1, kStatePlay, 0, 1, 1, false},
        {"not in play", 0, kStatePlay, 0, 0, 1, false},
        {"no level", 1, kStatePlay, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        GameInPlayFlag = c.inPlay;
        FrontEndState = c.state;
        GameFlowFlags.gamePaused = c.flowPaused;
        GamePaused.store(c.timerPaused);
        AILevelReady.store(c.levelReady);
        const float time = AITime;
        const uint32_t updates = AIUpdateCount();
        QentaGameUpdate(1.0f);
        EXPECT_EQ(AIUpdateCount() - updates, c.runs ? 1u : 0u) << c.what;
        EXPECT_EQ(AITime > time, c.runs) << c.what;
    }
    GameInPlayFlag = 0;
    FrontEndState = savedState;
    GameFlowFlags.gamePaused = 0;
    GamePaused.store(0);
    UnregisterGamePhaseHook(kPhaseAIUpdate, AIUpdatePhase, nullptr);
}

TEST_F(AIManager, ShutdownStopsEachTeamBeforeItGoesBackToItsPool) {
    CreateTeamManager(4, 3);
    CreateTeamManager(3, 2);
    CreateTeamManager(0, 1);
    CreateTeamManager(2, 0);
    g_AIManagerTrace = Record;
    AIShutdown();
    std::vector<std::string> want;
    for (int record = 0; record < 4; ++record)
        for (const char* step : {"wait ", "shutdown ", "freed "}) want.push_back(step + std::to_string(record));
    EXPECT_EQ(s_steps, want);
    EXPECT_EQ(TeamManagerCount(), 0);
}

TEST_F(AIManager, LevelSetUpStartsTheRunningIdsAgainAndClearsTheLevelTables) {
    CreateTeamManager(2, 0);
    AIBeginLevel();
    AddMember(TeamManagerList(kTeamListCindral)[0], 5);
    AIEndLevel();
    EXPECT_EQ(GetActorManager()->LiveCount(), 0);
    EXPECT_EQ(GetControllerTable().count, 0);
    EXPECT_EQ(AILevelReady.load(), 0);
    AIBeginLevel();
    EXPECT_EQ(TeamManagerList(kTeamListCindral)[0]->MemberCount(), 0);
    CActor* next = CreateNpcActor(ActorType_Cindral, "Next", 6);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_iId, 101);
}

TEST(AISettings, MaskSettingsStartAtTheirDefaultsAndSetPyraDebugTakesAnInteger) {
    ASSERT_EQ(RegisterAISettings(), 1);
    const struct {
        const char* name;
        float value[4];
        int n;
    } defaults[] = {
        {"qenta.maskair", {1.0f}, 1},
        {"qenta.maskglowpart", {1.0f}, 1},
        {"qenta.maskflashperiod", {80.0f}, 1},
        {"qenta.maskcolour_airfull", {0, 1, 0, 1}, 4},
        {"qenta.maskcolour_airmid", {1, 0.32f, 0, 1}, 4},
        {"qenta.maskcolour_airlow0", {0.5f, 0, 0, 1}, 4},
        {"qenta.maskcolour_airlow1", {1, 0, 0, 1}, 4},
    };
    for (const auto& d : defaults) {
        KSLConsoleHandler* h = FindConsoleHandler(d.name);
        ASSERT_NE(h, nullptr) << d.name;
        const float* v = d.n == 1 ? &static_cast<KSLConsoleFloat*>(h)->value : static_cast<KSLConsoleV4*>(h)->value;
        for (int i = 0; i < d.n; ++i) EXPECT_FLOAT_EQ(v[i], d.value[i]) << d.name << " " << i;
    }
    const struct {
        const char* line;
        int32_t before, after;
    } commands[] = {
        {"qenta.setpyradebug 5", 0, 1}, {"qenta.setpyradebug 0", 1, 0}, {"qenta.setpyradebug", 1, 1},
        {"qenta.setpyradebug abc", 0, 0}, {"QENTA.SETPYRADEBUG 0x10", 0, 1},
    };
    for (const auto& c : commands) {
        PyraDebugDamage = c.before;
        EXPECT_EQ(RunConsoleLine(0, c.line), 1) << c.line;
        EXPECT_EQ(PyraDebugDamage, c.after) << c.line;
    }
    PyraDebugDamage = 0;
}

}  // namespace

TEST_F(AIManager, EachControllerThinksOnceInEightStepsOnItsPhase) {
    AIBeginLevel();
    std::vector<CActor*> npcs;
    for (int i = 0; i < 20; ++i) {
        CActor* a = CreateNpcActor(ActorType_Cindral, "Guard", 50 + i);
        ASSERT_NE(a, nullptr);
        m_characters.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(m_characters.back().get());
        a->m_pController->m_fTacticTimer = 5.0f;
        npcs.push_back(a);
    }
    for (int step = 0; step < 16; ++step) {
        std::vector<int32_t> before;
        for (CActor* a : npcs) before.push_back(a->m_pController->m_iThinkFrames);
        AIUpdate(1.0f);
        for (size_t i = 0; i < npcs.size(); ++i)
            EXPECT_EQ(npcs[i]->m_pController->m_iThinkFrames - before[i], npcs[i]->m_iId % 8 == AIFramePhase ? 1 : 0)
                << "actor " << npcs[i]->m_iId << " at phase " << AIFramePhase;
    }
    for (CActor* a : npcs) {
        EXPECT_EQ(a->m_pController->m_iThinkFrames, 2) << a->m_iId;
        // Advanced on think frames only, by 8 frame times each.
        EXPECT_FLOAT_EQ(a->m_pController->m_fTacticTimer, 5.0f - 2 * 8 * (1.0f / 30.0f)) << a->m_iId;
    }
}

TEST_F(AIManager, ATeamPassUpdatesAtMostEightTeamsAndCountsTheOthers) {
    for (int t = 0; t < kTeamPassSlots + 2; ++t) CreateTeamManager(2, t);
    AIBeginLevel();
    for (int t = 0; t < kTeamPassSlots + 2; ++t)
        ASSERT_NE(AddMember(TeamManagerList(kTeamListCindral)[size_t(t)], 60 + t), nullptr);
    g_AIManagerTrace = Record;
    const uint32_t updates = AITeamUpdateCount(), overflows = AITeamPassOverflowCount();
    AIUpdate(1.0f);
    EXPECT_EQ(AITeamUpdateCount() - updates, 4u * kTeamPassSlots);
    EXPECT_EQ(AITeamPassOverflowCount() - overflows, 4u * 2);
    int laterTeams = 0;
    for (const std::string& line : s_steps) laterTeams += line == "team 8" || line == "team 9";
    EXPECT_EQ(laterTeams, 0) << "the teams beyond the pass's slots wait";
}
