// Objectives read from their XML and changed by the level's events (the graphs' "Objective Control", the sequences'
// "Update Objective" keys, the scripts' waypoint functions), the HUD messages and the HUD map's target they give,
// the refused documents, and the marker's place on the HUD for a target in front, aside, above and behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "camera/sequence/sequence_game_services.h"
#include "frontend/hudmap/hud_map.h"
#include "gameplay/objectives.h"
#include "gameplay/objectives_install.h"
#include "player/player_record.h"
#include "render/view.h"
#include "script/game/game_function_owners.h"
#include "script/game/graphs/graph_actions.h"
#include "tests/support/regression_inputs.h"
#include "world/sections/demo_act.h"

namespace {

// "escape" with two partial parts (one at a position in metres, one on a content item) and a normal step; "deck"
// on its own.
const char kObjectivesDoc[] =
    "<objectives>\n"
    "  <objective><id>escape</id>\n"
    "    <objective><id>find_key</id><type>partial</type><waypoint><x>1</x><y>2</y><z>3</z></waypoint></objective>\n"
    "    <objective><id>open_door</id><type>PARTIAL</type><waypoint><content>1f</content></waypoint></objective>\n"
    "    <objective><id>run</id><type>odd</type></objective>\n"
    "  </objective>\n"
    "  <OBJECTIVE id=\"deck\"><waypoint npc=\"2a\"/></OBJECTIVE>\n"
    "</objectives>\n";

std::vector<int32_t> g_objectiveMessages;

class Objectives : public ::testing::Test {
protected:
    void SetUp() override {
        o.ClearMaps();
        o.SetCurrentMap(0);
        InstallObjectives();
        g_objectiveMessages.clear();
        saved = g_QenObjectiveHooks;
        g_QenObjectiveHooks.showMessage = [](int32_t i) { g_objectiveMessages.push_back(i); };
        // The content item 0x1f stands at (500, 0, 0); the player at the origin.
        g_QenObjectiveHooks.targetPosition = [](int32_t kind, uint32_t uid, Vec3& out) {
            if (kind != kWaypointContent || uid != 0x1f) return false;
            out = MakeVec3(500.0f, 0.0f, 0.0f);
            return true;
        };
        g_QenObjectiveHooks.playerPosition = [](Vec3& out) {
            out = MakeVec3(0.0f, 0.0f, 0.0f);
            return true;
        };
        ASSERT_EQ(o.LoadMapBuffer(0, kObjectivesDoc, sizeof kObjectivesDoc - 1, "fixture.xml"), 1);
    }
    // The table's changes are mirrored into the player's checkpoint words: they go with the table.
    void TearDown() override {
        g_QenObjectiveHooks = saved;
        o.ClearMaps();
        g_Player.objectives = {};
    }
    int32_t State(const char* name) { return o.Find(name) ? o.Find(name)->state : -1; }
    QenObjectives& o = QenObjectives::Get();
    QenObjectiveHooks saved{};
};

TEST_F(Objectives, TheDocumentGivesRecordsKeysTypesNestingAndWaypoints) {
    ASSERT_EQ(o.GetCount(), 5);
    const ObjectiveRecord& escape = *o.Find("ESCAPE");
    EXPECT_STREQ(escape.name, "ESCAPE");
    EXPECT_STREQ(escape.titleKey, "ESCAPE_TITLE");
    EXPECT_STREQ(escape.bodyKey, "ESCAPE_BODY");
    EXPECT_EQ(escape.subCount, 3);
    EXPECT_EQ(escape.parent, -1);
    const ObjectiveRecord& key = *o.Find("find_key");
    EXPECT_EQ(key.parent, o.FindIndex("escape"));
    EXPECT_EQ(key.depth, 1);
    EXPECT_EQ(key.type, 1);
    EXPECT_EQ(o.Find("open_door")->type, 1);
    EXPECT_EQ(o.Find("run")->type, 0);  // an unknown type leaves it normal
    // Metres with z up become game units with z down.
    EXPECT_EQ(key.waypointKind, kWaypointPosition);
    EXPECT_FLOAT_EQ(key.waypoint.x, 100.0f);
    EXPECT_FLOAT_EQ(key.waypoint.y, 200.0f);
    EXPECT_FLOAT_EQ(key.waypoint.z, -300.0f);
    EXPECT_EQ(o.Find("open_door")->waypointKind, kWaypointContent);
    EXPECT_EQ(o.Find("open_door")->waypointTarget, 0x1fu);
    EXPECT_EQ(o.Find("deck")->waypointKind, kWaypointCharacter);
    EXPECT_EQ(o.Find("deck")->waypointTarget, 0x2au);
    EXPECT_EQ(o.Find("run")->waypointKind, kWaypointNone);
}

// The level's events in order, through the owners the running game reaches: the graph control's operations and
// the sequence key's actions; after each, every record's state, the current objective and the HUD messages.
TEST_F(Objectives, StatesFollowTheLevelsEvents) {
    const int32_t escape = o.FindIndex("escape"), key = o.FindIndex("find_key"), door = o.FindIndex("open_door");
    const struct {
        const char* what;
        bool graph;  // else the sequence key
        const char* name;
        int operation;
        std::vector<int32_t> states;  // escape, find_key, open_door, run, deck
        int32_t current;
        std::vector<int32_t> messages;
    } kSteps[] = {
        {"graph Activate", true, "escape", 0, {4, 2, 2, 0, 0}, -1, {escape}},
        {"graph Waypoint On of a parent: its nearest part", true, "escape", 3, {4, 2, 2, 0, 0}, key, {}},
        {"graph Complete of a part: the next part", true, "find_key", 2, {4, 1, 2, 0, 0}, door, {escape}},
        {"key: complete a done one does nothing", false, "find_key", 2, {4, 1, 2, 0, 0}, door, {}},
        {"graph Complete of the last part: no part left to point at",
         true,
         "open_door",
         2,
         {4, 1, 1, 0, 0},
         -1,
         {escape}},
        {"graph Activate the step", true, "run", 0, {3, 1, 1, 4, 0}, -1, {o.FindIndex("run")}},
        {"key: complete the step: the parent too", false, "run", 2, {1, 1, 1, 1, 0}, -1, {o.FindIndex("run")}},
        {"graph Activate deck", true, "deck", 0, {1, 1, 1, 1, 4}, -1, {o.FindIndex("deck")}},
        {"key: make deck current", false, "deck", 3, {1, 1, 1, 1, 4}, o.FindIndex("deck"), {}},
        {"key: clear it as current", false, "deck", 4, {1, 1, 1, 1, 4}, -1, {}},
        {"key: show its message", false, "deck", 0, {1, 1, 1, 1, 4}, -1, {o.FindIndex("deck")}},
        {"key: reset it", false, "deck", 1, {1, 1, 1, 1, 0}, -1, {}},
        {"graph Cypher Required", true, "deck", 7, {1, 1, 1, 1, 0}, -1, {}},
        {"an unknown name", true, "nobody", 0, {1, 1, 1, 1, 0}, -1, {}},
    };
    ASSERT_TRUE(g_GSActionOwners.setObjective && g_SequenceGameServices.updateObjective);
    for (const auto& s : kSteps) {
        g_objectiveMessages.clear();
        if (s.graph) g_GSActionOwners.setObjective(s.name, s.operation);
        else g_SequenceGameServices.updateObjective(s.name, s.operation);
        const std::vector<int32_t> states = {State("escape"), State("find_key"), State("open_door"), State("run"),
                                             State("deck")};
        EXPECT_EQ(states, s.states) << s.what;
        EXPECT_EQ(o.Current(), s.current) << s.what;
        EXPECT_EQ(g_objectiveMessages, s.messages) << s.what;
    }
    EXPECT_EQ(g_GSActionOwners.objectiveState("DECK"), 0);
    EXPECT_EQ(g_GSActionOwners.objectiveState("nobody"), -1);
    EXPECT_EQ(o.Find("deck")->cypherState, 1);
    EXPECT_EQ(g_ScriptGameOwners.objectives.value(o.FindIndex("deck"), "DirectStatus", 0), 5);  // shown encrypted
    o.Reset();
    EXPECT_EQ(o.CountActive() + o.CountCompleted(), 0);
}

// The HUD map's target and the scripts' waypoint functions follow the current objective.
TEST_F(Objectives, TheScriptsAndTheHudMapSeeTheCurrentObjective) {
    const ScriptGameOwners::Objectives& s = g_ScriptGameOwners.objectives;
    Vec3 at{};
    EXPECT_EQ(g_MiniMapServices.objective(at), 0);
    o.Start("deck");
    o.Start("escape");
    s.sort();
    EXPECT_EQ(s.value(0, "NumSorted", 0), 2);
    EXPECT_EQ(s.value(0, "SortedIdx", 0), o.FindIndex("escape"));  // display order breaks the tie of state 4
    EXPECT_EQ(s.value(0, "SortedNumPartial", 0), 2);
    EXPECT_EQ(s.value(0, "NumActive", 0), 4);
    EXPECT_STREQ(s.text(0, "SortedTitle"), "ESCAPE_TITLE");
    EXPECT_EQ(s.text(9, "DirectBody"), nullptr);
    // A part's waypoint can be set: the door's content item is the HUD map's target, the part's parent the
    // current waypoint objective.
    const int32_t door = o.FindIndex("open_door");
    EXPECT_TRUE(s.canSetWaypoint(door));
    s.setWaypoint(door);
    EXPECT_FALSE(s.canSetWaypoint(door));
    EXPECT_EQ(s.value(0, "CurrentWaypointObjective", 0), o.FindIndex("escape"));
    ASSERT_EQ(g_MiniMapServices.objective(at), 1);
    EXPECT_FLOAT_EQ(at.x, 500.0f);
    // The run step has no waypoint: no target.
    o.SetCurrent("run");
    EXPECT_EQ(g_MiniMapServices.objective(at), 0);
}

// The scripts mark an objective read: a started one (4) or the parent of a started one (3) gets state 2; a completed,
// a not started one and one outside the table are left alone.
TEST_F(Objectives, MarkingAnObjectiveReadGivesStartedOnesStateTwoOnly) {
    const ScriptGameOwners::Objectives& s = g_ScriptGameOwners.objectives;
    o.Start("find_key");  // its parent "escape" becomes 3
    o.Start("deck");
    o.Complete("deck");   // 1
    struct Case {
        const char* name;
        int32_t before, after;
    } cases[] = {{"find_key", 4, 2}, {"escape", 3, 2}, {"deck", 1, 1}, {"run", 0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(State(c.name), c.before) << c.name;
        s.setRead(o.FindIndex(c.name));
        EXPECT_EQ(State(c.name), c.after) << c.name;
        EXPECT_EQ(s.value(o.FindIndex(c.name), "DirectStatus", 0), c.after) << c.name;
    }
    s.setRead(-1);
    s.setRead(999);
    // Read, it is still started and completes.
    EXPECT_TRUE(o.IsActive("find_key"));
    o.Complete("find_key");
    EXPECT_EQ(State("find_key"), 1);
}

TEST_F(Objectives, OverFullAndBadDocumentsAreRefusedWithTheirMessages) {
    // A 64th sub-objective is not attached; nesting past the depth limit neither.
    std::string full = "<objectives><objective><id>many</id>";
    for (int i = 0; i < 64; ++i) full += "<objective><id>p" + std::to_string(i) + "</id></objective>";
    full += "</objective></objectives>";
    {
        ConsoleCapture console;
        ASSERT_EQ(o.LoadMapBuffer(0, full.data(), full.size(), "full.xml"), 1);
        EXPECT_EQ(o.Find("many")->subCount, ObjectiveRecord::kMaxSubs);
        EXPECT_EQ(o.FindIndex("p63"), -1);
        EXPECT_TRUE(console.Saw("Objectives: \"MANY\" holds 63 sub-objectives at depth 0; 1 more refused"));
    }
    std::string deep = "<objectives>";
    for (int i = 0; i < 12; ++i) deep += "<objective><id>d" + std::to_string(i) + "</id>";
    for (int i = 0; i < 12; ++i) deep += "</objective>";
    deep += "</objectives>";
    ASSERT_EQ(o.LoadMapBuffer(0, deep.data(), deep.size(), "deep.xml"), 1);
    EXPECT_EQ(o.GetCount(), QenObjectives::kMaxDepth);  // depths 0 to 7
    const struct {
        const char* doc;
        const char* message;
    } kBad[] = {
        {"<objectives><objective><id>a</id></objectives>", "XML bad.xml: parse error"},
        {"<Objectives><objective><id>a</id></objective></Objectives>",
         "Objectives: the document's root is \"Objectives\", not \"objectives\": refused"},
        {"<collectable><id>1</id></collectable>",
         "Objectives: the document's root is \"collectable\", not \"objectives\": refused"},
    };
    for (const auto& b : kBad) {
        ConsoleCapture console;
        EXPECT_EQ(o.LoadMapBuffer(0, b.doc, std::strlen(b.doc), "bad.xml"), 0) << b.doc;
        EXPECT_TRUE(console.Saw(b.message)) << b.doc;
        EXPECT_EQ(o.GetCount(), 0) << b.doc;
    }
}

TEST_F(Objectives, TheDemoActsObjectivesAreRoomThreesAndTheStoresMiddles) {
    const char* doc = ZWDemoObjectivesXml();
    ASSERT_EQ(o.LoadMapBuffer(0, doc, std::strlen(doc), "Act1Objectives.xml"), 1);
    ASSERT_EQ(o.GetCount(), 2);
    const struct {
        const char* id;
        float x, y, z;
    } kCases[] = {{"reach_room3", 1000.0f, 200.0f, 0.0f}, {"open_store", kDemoStoreX, kDemoStoreY, kDemoStoreFloor}};
    for (const auto& c : kCases) {
        Vec3 at{};
        ASSERT_NE(o.Find(c.id), nullptr) << c.id;
        ASSERT_TRUE(o.GetOwnWaypoint(*o.Find(c.id), at)) << c.id;
        EXPECT_FLOAT_EQ(at.x, c.x) << c.id;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.id;
        EXPECT_FLOAT_EQ(at.z, c.z) << c.id;
    }
}

// The camera 100 above the floor at the origin looking along +x (up is -z), a 90-degree view on a 16:9 screen
// with the HUD movie's stage 16:9 too.
TEST(ObjectiveMarker, ThePlaceOnTheHudForATargetInFrontAsideAboveAndBehind) {
    const KLViewState saved = CurrentView;
    Matrix4 view{}, projection{};
    BuildLookAtMatrix(MakeVec3(1000.0f, 0.0f, -100.0f), view, MakeVec3(0.0f, 0.0f, -100.0f),
                      MakeVec3(0.0f, 0.0f, -1.0f));
    BuildPerspectiveMatrix(projection, 1.5707964f, 16.0f / 9.0f, 1.0f, 30000.0f);
    CurrentView = saved;
    const float kAspect = 16.0f / 9.0f;
    const struct {
        const char* what;
        Vec3 target;
        float x, y;
        int32_t edge;
        bool inFront;
    } kCases[] = {
        {"straight ahead", MakeVec3(1000, 0, -100), 0.0f, 0.0f, 0, true},
        {"ahead, a little up", MakeVec3(1000, 0, -300), 0.0f, -0.2f, 0, true},
        {"ahead, below the screen", MakeVec3(1000, 0, 2000), 0.0f, 0.8f, 3, true},
        {"ahead, above the screen", MakeVec3(1000, 0, -2000), 0.0f, -0.85f, 4, true},
        {"far to the left (+y): on the edge at mid height", MakeVec3(100, 2000, -1100), -0.85f, 0.0f, 1, true},
        {"far to the right", MakeVec3(100, -2000, -100), 0.85f, 0.0f, 2, true},
        {"behind, to the left: the left edge, the way to turn", MakeVec3(-1000, 300, -100), -0.85f, 0.0f, 1, false},
        {"behind, to the right", MakeVec3(-1000, -300, -1000), 0.85f, 0.0f, 2, false},
    };
    for (const auto& c : kCases) {
        const ObjectiveMarkerPlacement m = PlaceObjectiveMarker(view, projection, c.target, kAspect, kAspect);
        EXPECT_NEAR(m.x, c.x, 1e-3f) << c.what;
        EXPECT_NEAR(m.y, c.y, 1e-3f) << c.what;
        EXPECT_EQ(m.edge, c.edge) << c.what;
        EXPECT_EQ(m.inFront, c.inFront) << c.what;
    }
    // A wider screen than the stage stretches x: a point at a quarter of the width moves out.
    const ObjectiveMarkerPlacement wide =
        PlaceObjectiveMarker(view, projection, MakeVec3(1000, 250 * kAspect, -100), 4.0f / 3.0f, kAspect);
    const ObjectiveMarkerPlacement same =
        PlaceObjectiveMarker(view, projection, MakeVec3(1000, 250 * kAspect, -100), kAspect, kAspect);
    EXPECT_NEAR(std::fabs(wide.x), std::fabs(same.x) * kAspect / (4.0f / 3.0f), 1e-3f);
}

}  // namespace
