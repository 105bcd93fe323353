// The objective marker's targets (a follower, the cypher's item, the objective, a route edge in their stead), its
// place on the HUD and on the device's screen, the tutorial hint; and a level script setting, the level completing
// and the script reading an objective.
#include <gtest/gtest.h>

#include <lua.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/dev_files.h"
#include "game/game_flow.h"
#include "gameplay/objectives.h"
#include "gameplay/objectives_install.h"
#include "gameplay/objectives_marker.h"
#include "player/player_record.h"
#include "render/view.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game/graphs/graph_actions.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "tests/support/lua_result.h"

namespace {

// The camera at (0, 0, -100) looking along +x, up is -z; a 90-degree view of the stage's aspect.
struct MarkerCamera {
    Matrix4 view{}, projection{};
    MarkerCamera() {
        BuildLookAtMatrix(MakeVec3(1000.0f, 0.0f, -100.0f), view, MakeVec3(0.0f, 0.0f, -100.0f),
                          MakeVec3(0.0f, 0.0f, -1.0f));
        BuildPerspectiveMatrix(projection, 1.5707964f, 16.0f / 9.0f, 1.0f, 30000.0f);
    }
};

TEST(ObjectiveMarkerTargets, EachKindIsTakenInTurnAndPlacedInViewBehindOrAtAnEdge) {
    const KLViewState saved = CurrentView;
    const MarkerCamera camera;
    CurrentView = saved;
    const Vec3 inView = MakeVec3(1000, 0, -100), behind = MakeVec3(-1000, 300, -100), left = MakeVec3(100, 2000, -1100),
               above = MakeVec3(1000, 0, -2000), nowhere = MakeVec3(0, 0, 0);
    const struct {
        const char* what;
        bool follower, area, cypher, objective;
        Vec3 point;  // the point of the first source given
        int32_t kind, edge;
        bool inFront;
    } kCases[] = {
        {"a follower in view", true, true, true, true, inView, kMarkerOfFollower, 0, true},
        {"the follower list's area behind", false, true, true, true, behind, kMarkerOfFollower, 1, false},
        {"the cypher's item above the screen", false, false, true, true, above, kMarkerOfCypher, 4, true},
        {"the objective far to the left", false, false, false, true, left, kMarkerOfObjective, 1, true},
        {"the objective in view", false, false, false, true, inView, kMarkerOfObjective, 0, true},
    };
    for (const auto& c : kCases) {
        ObjectiveMarkerSources s;
        // Only the first source given stands at the case's point; the later ones stand elsewhere and must lose.
        bool first = true;
        auto give = [&](bool on, bool& flag, Vec3& at) {
            flag = on;
            at = on && first ? c.point : nowhere;
            first = first && !on;
        };
        give(c.follower, s.follower, s.followerPoint);
        give(c.area, s.followerArea, s.followerAreaPoint);
        give(c.cypher, s.cypher, s.cypherPoint);
        give(c.objective, s.objective, s.objectivePoint);
        const ObjectiveMarkerTarget t = ChooseObjectiveMarkerTarget(s);
        ASSERT_TRUE(t.found) << c.what;
        EXPECT_EQ(t.kind, c.kind) << c.what;
        const ObjectiveMarkerPlacement m =
            PlaceObjectiveMarker(camera.view, camera.projection, t.point, 16.0f / 9.0f, 16.0f / 9.0f);
        EXPECT_EQ(m.edge, c.edge) << c.what;
        EXPECT_EQ(m.inFront, c.inFront) << c.what;
        if (c.edge == 0) { EXPECT_NEAR(m.x, 0.0f, 1e-3f) << c.what; }
    }
    EXPECT_FALSE(ChooseObjectiveMarkerTarget(ObjectiveMarkerSources{}).found) << "nothing to point at";
}

// With the flag at 0 the nearest route edge (2 or 4 in its flags; the height difference counting three times)
// stands in for the target; the setup's easy objectives hold the flag at 0.
TEST(ObjectiveMarkerTargets, TheNearestRouteEdgeStandsInWhileTheFlagIsZero) {
    const Vec3 player = MakeVec3(0, 0, 0);
    const ObjectiveRouteEdge edges[] = {
        {MakeVec3(50, 0, 0), 0x40u},      // nearest, but no route edge
        {MakeVec3(100, 0, -100), 0x2u},   // 100 away on the floor, 300 counted for the height: 316
        {MakeVec3(250, 0, 0), 0x4u},      // 250
        {MakeVec3(0, 400, 0), 0x6u},      // 400
    };
    Vec3 out{};
    ASSERT_TRUE(NearestObjectiveRouteEdge(player, edges, 4, out));
    EXPECT_FLOAT_EQ(out.x, 250.0f) << "the height difference counts three times";
    ASSERT_TRUE(NearestObjectiveRouteEdge(player, edges, 2, out));
    EXPECT_FLOAT_EQ(out.x, 100.0f);
    EXPECT_FALSE(NearestObjectiveRouteEdge(player, edges, 1, out)) << "no edge with 2 or 4";

    QenObjectives& o = QenObjectives::Get();
    const int32_t savedFlag = o.targetMarkerFlag, savedEasy = g_bUseEasyObjectives;
    o.targetMarkerFlag = 1;
    EXPECT_EQ(o.TargetMarkerFlag(), 1);
    g_bUseEasyObjectives = 1;
    EXPECT_EQ(o.TargetMarkerFlag(), 0);
    o.targetMarkerFlag = savedFlag, g_bUseEasyObjectives = savedEasy;
}

// The device's screen: a 40 x 20 quad 100 in front of the eye, facing it (corner 0 its upper left, 1 along its
// width, 2 down its height). The target shows where its line crosses the screen, clamped; from behind the eye on
// the opposite side; a screen seen edge on takes no marker.
TEST(ObjectiveMarkerTargets, OnTheDeviceScreenTheTargetShowsWhereItsLineCrossesTheScreen) {
    const Vec3 eye = MakeVec3(0, 0, -100);
    const Vec3 right = MakeVec3(0, -1, 0), up = MakeVec3(0, 0, -1);  // looking along +x
    // Upper left (y +20, z -110), upper right (y -20), lower left (z -90), lower right.
    const Vec4 screen[4] = {{100, 20, -110, 1}, {100, -20, -110, 1}, {100, 20, -90, 1}, {100, -20, -90, 1}};
    const struct {
        const char* what;
        Vec3 target;
        bool hit;
        float x, y;
    } kCases[] = {
        {"straight ahead", MakeVec3(1000, 0, -100), true, 0.0f, 0.0f},
        {"a quarter right and up", MakeVec3(1000, -100, -150), true, 0.5f, -0.5f},
        {"far to the right, below", MakeVec3(1000, -5000, 2000), true, 0.8f, 0.8f},
        {"far above", MakeVec3(1000, 0, -5000), true, 0.0f, -0.85f},
        {"behind, to the left: shown left, the way to turn", MakeVec3(-1000, 100, -100), true, -0.5f, 0.0f},
    };
    for (const auto& c : kCases) {
        const DeviceScreenPlacement p = PlaceOnDeviceScreen(eye, c.target, screen, right, up);
        ASSERT_EQ(p.hit, c.hit) << c.what;
        EXPECT_NEAR(p.x, c.x, 1e-3f) << c.what;
        EXPECT_NEAR(p.y, c.y, 1e-3f) << c.what;
    }
    // The same screen with its corners given the other way round (corner 1 down, 2 across) reads the same.
    const Vec4 turned[4] = {screen[0], screen[2], screen[1], screen[3]};
    const DeviceScreenPlacement p = PlaceOnDeviceScreen(eye, MakeVec3(1000, -100, -150), turned, right, up);
    EXPECT_NEAR(p.x, 0.5f, 1e-3f);
    EXPECT_NEAR(p.y, -0.5f, 1e-3f);
    EXPECT_FALSE(PlaceOnDeviceScreen(MakeVec3(100, 0, -300), MakeVec3(100, 50, -300), screen, right, up).hit)
        << "a line along the screen's plane meets it nowhere";
}

TEST(ObjectiveMarkerTargets, TheTutorialHintShowsNearACypherOrAfterALongStayAndGoesBack) {
    ObjectiveTutorialHint hint;
    const struct {
        const char* what;
        float cypher;
        int32_t region;
        uint32_t ticks;
        bool condition;
        const char* frame;  // null: nothing sent
    } kSteps[] = {
        {"entering region 1", -1.0f, 1, 1000, true, nullptr},
        {"a cypher 1200 away", 1200.0f, 1, 2000, true, nullptr},
        {"the cypher within 1000", 900.0f, 1, 3000, true, "ZEPT_Mode"},
        {"still near: nothing new", 800.0f, 1, 3100, true, nullptr},
        {"away from it", -1.0f, 1, 3200, true, "Off"},
        {"12000 ticks in region 1, nowhere to go", -1.0f, 1, 13500, false, nullptr},
        {"somewhere to go", -1.0f, 1, 13500, true, "ZEPT_Mode"},
        {"a new region starts the stay again", -1.0f, 2, 13600, true, "Off"},
        {"12000 ticks in it exactly", -1.0f, 2, 25600, true, nullptr},
        {"one more", -1.0f, 2, 25601, true, "ZEPT_Mode"},
    };
    for (const auto& s : kSteps) {
        const char* frame = hint.Update(s.cypher, s.region, s.ticks, s.condition);
        EXPECT_EQ(std::string(frame ? frame : "-"), std::string(s.frame ? s.frame : "-")) << s.what;
    }
}

// "escape" with two partial parts; "deck" with a waypoint on a character.
const char kDoc[] =
    "<objectives>"
    "<objective><id>escape</id>"
    "<objective><id>find_key</id><type>partial</type><waypoint><x>1</x><y>2</y><z>3</z></waypoint></objective>"
    "<objective><id>open_door</id><type>partial</type><waypoint><x>4</x><y>0</y><z>0</z></waypoint></objective>"
    "</objective>"
    "<objective id=\"deck\"><waypoint x=\"5\" y=\"0\" z=\"0\"/></objective>"
    "</objectives>";

std::vector<int32_t> g_messages;

class ObjectiveScripts : public ::testing::Test {
protected:
    void SetUp() override {
        savedOwners = g_ScriptGameOwners;
        savedHooks = g_QenObjectiveHooks;
        savedServices = g_ScriptGameServices;
        o.ClearMaps();
        o.SetCurrentMap(0);
        InstallObjectives();
        g_messages.clear();
        g_QenObjectiveHooks.showMessage = [](int32_t i) { g_messages.push_back(i); };
        g_QenObjectiveHooks.playerPosition = [](Vec3& out) { return out = MakeVec3(0, 0, 0), true; };
        ASSERT_EQ(o.LoadMapBuffer(0, kDoc, sizeof kDoc - 1, "fixture.xml"), 1);
        ResetScriptRunner(g_ScriptRunner, nullptr);
        g_LuaManager.scriptFuncDefCount = 0;
        g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
        ASSERT_EQ(LuaManager::Init(), 1);
        RegisterGameScriptFunctions();
        ScriptLogClear();
    }
    void TearDown() override {
        LuaManager::Shutdown();
        ResetScriptRunner(g_ScriptRunner, nullptr);
        g_ScriptServices.registerGlobalGameFuncs = nullptr;
        g_ScriptGameOwners = savedOwners;
        g_QenObjectiveHooks = savedHooks;
        g_ScriptGameServices = savedServices;
        o.ClearMaps();
        // The player's checkpoint words mirror the table: cleared with it, as a new play session does.
        std::memset(&g_Player.objectives, 0, sizeof g_Player.objectives);
        g_Player.objectives.currentObjective = -1;
    }
    // Runs a level script and reads its global r as Lua's text.
    std::string Run(const std::string& text) { return RunScriptForResult("level.lua", text); }
    QenObjectives& o = QenObjectives::Get();
    ScriptGameOwners savedOwners{};
    QenObjectiveHooks savedHooks{};
    ScriptGameServicesTable savedServices{};
};

// The level script sets "deck": the earlier display ("escape" and both its parts, all three active) is cleared,
// deck's message shows and deck becomes the marker's objective. The level's graph then starts and completes it,
// and the script reads it completed; by index its waypoint can no longer be set once done.
TEST_F(ObjectiveScripts, ALevelScriptSetsAnObjectiveTheLevelCompletesItAndTheScriptReadsIt) {
    o.Start("escape");
    ASSERT_EQ(o.CountActive(), 3);
    g_messages.clear();
    const int32_t deck = o.FindIndex("deck");
    EXPECT_EQ(Run("Game.SetObjective('deck', true) r = script_GetObjectiveAttributeInt(0, 'NumActive', 0) .. ' ' .. "
                  "script_GetObjectiveAttributeInt(0, 'CurrentWaypointObjective', 0)"),
              "0 " + std::to_string(deck))
        << "every one of the three cleared, not every other one";
    EXPECT_EQ(g_messages, std::vector<int32_t>({deck}));
    EXPECT_EQ(o.Find("escape")->unread, 0) << "cleared with its state";

    g_GSActionOwners.setObjective("deck", 0);  // "Objective Control": Activate
    EXPECT_EQ(Run("r = script_GetObjectiveAttributeInt(" + std::to_string(deck) + ", 'DirectStatus', 0) .. ' ' .. "
                  "tostring(script_CanSetObjectiveWaypoint(" + std::to_string(deck) + "))"),
              "4 false")
        << "active and already the current waypoint";
    g_GSActionOwners.setObjective("deck", 2);  // Complete
    EXPECT_EQ(Run("r = script_GetObjectiveAttributeInt(" + std::to_string(deck) + ", 'DirectStatus', 0) .. ' ' .. "
                  "script_GetObjectiveAttributeInt(0, 'NumCompleted', 0) .. ' ' .. "
                  "tostring(script_CanSetObjectiveWaypoint(" + std::to_string(deck) + "))"),
              "1 1 false");
    EXPECT_EQ(o.Current(), -1) << "a completed current objective lets the marker go";

    // Set without making current: only the message; an unknown name clears the display and shows nothing.
    g_messages.clear();
    Run("Game.SetObjective('escape', false) Game.SetObjective('nothing', true) r = 0");
    EXPECT_EQ(g_messages, std::vector<int32_t>({o.FindIndex("escape")}));
    EXPECT_EQ(o.Current(), -1);
}

// A menu script marks the started objective read (state 2, still active) and then unlocks everything: every
// objective of the map gets state 2, the not started one too.
TEST_F(ObjectiveScripts, TheScriptsMarkAnObjectiveReadAndUnlockEveryObjective) {
    o.Start("deck");
    const std::string deck = std::to_string(o.FindIndex("deck"));
    EXPECT_EQ(Run("script_SetObjectiveRead(" + deck + ") r = script_GetObjectiveAttributeInt(" + deck +
                  ", 'DirectStatus', 0) .. ' ' .. script_GetObjectiveAttributeInt(0, 'NumActive', 0)"),
              "2 1");
    EXPECT_EQ(o.Find("escape")->state, kObjectiveNotStarted);
    Run("script_UnlockCollectables() r = 0");
    for (int32_t i = 0; i < o.GetCount(); ++i) EXPECT_EQ(o.GetRecord(i)->state, kObjectivePartialActive) << i;
    EXPECT_EQ(Run("r = script_GetObjectiveAttributeInt(0, 'NumActive', 0)"), std::to_string(o.GetCount()));
}

TEST_F(ObjectiveScripts, ObjectivesByIndexAreActivatedAndAskedWithinTheTableOnly) {
    o.Start("deck");
    const int32_t deck = o.FindIndex("deck");
    EXPECT_TRUE(CanActivateObjectiveByIndex(deck));
    EXPECT_EQ(ActivateObjectiveByIndex(deck), deck);
    EXPECT_EQ(o.Current(), deck);
    EXPECT_FALSE(CanActivateObjectiveByIndex(deck)) << "already current";
    for (int32_t outside : {-1, o.GetCount(), 1 << 20}) {
        EXPECT_EQ(ActivateObjectiveByIndex(outside), -1) << outside;
        EXPECT_FALSE(CanActivateObjectiveByIndex(outside)) << outside;
    }
    EXPECT_EQ(o.Current(), deck);
}

}  // namespace

namespace {

// The marker runs only in play, unpaused, with the game flow's gate word at 0 and a level in play.
TEST(ObjectiveMarkerGates, TheMarkerRunsOnlyWhileEveryGameFlowGateHolds) {
    const int32_t state = FrontEndState, paused = GameFlowFlags.gamePaused, gate = GameFlowGate,
                  inPlay = GameInPlayFlag;
    const bool on = QenObjectives::Get().markerOn;
    struct Case {
        const char* what;
        int32_t state, paused, gate, inPlay;
        bool on, runs;
    } cases[] = {
        {"in play", kStatePlay, 0, 0, 1, true, true},
        {"the gate word set", kStatePlay, 0, 1, 1, true, false},
        {"no level in play", kStatePlay, 0, 0, 0, true, false},
        {"paused", kStatePlay, 1, 0, 1, true, false},
        {"another front-end state", kStatePlay + 1, 0, 0, 1, true, false},
        {"the marker off", kStatePlay, 0, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        FrontEndState = c.state;
        GameFlowFlags.gamePaused = c.paused;
        GameFlowGate = c.gate;
        GameInPlayFlag = c.inPlay;
        QenObjectives::Get().markerOn = c.on;
        EXPECT_EQ(ObjectiveMarkerMayRun(), c.runs) << c.what;
    }
    FrontEndState = state;
    GameFlowFlags.gamePaused = paused;
    GameFlowGate = gate;
    GameInPlayFlag = inPlay;
    QenObjectives::Get().markerOn = on;
}

}  // namespace
