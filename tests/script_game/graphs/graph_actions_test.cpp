// Game variable references, the graph-variable checkpoint section and the action dispatch, over a
// hand-made area graph and a recording sound table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/sequence/sequence_player.h"
#include "game/achievements.h"
#include "ai/actors/ai_controller.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/actors/ai_controller.h"
#include "ai/tactics/team_manager.h"
#include "game/security_level.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game_variables.h"
#include "script/script_runner.h"
#include "script/script_sound.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"

namespace {

constexpr float kRead = kGameVariableRead;

// Area 0's graph holds a Timer (uid 0x51), an Accumulator (0x52) and a Debug element (0x53).
class GraphActions : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        g_ScriptRunner.map = map.get();
        savedClock = EngineClockCentis;
        savedSound = g_ScriptSoundSystem;
        savedLevel = g_SecurityLevel;
        ClearGraphVariables();
        GSActions::ClearNamedSounds();
        GSGraph* graph = GetAreaGraph(0);
        graph->elements.clear();
        for (auto [uid, kind] : {std::pair{0x51u, 5}, {0x52u, 7}, {0x53u, 128}}) {
            graph->elements.push_back(Make(kind, uid));
            UidTableAdd(kUidGraphElement, uid, graph->Count() - 1);
        }
    }
    void TearDown() override {
        GetAreaGraph(0)->elements.clear();
        g_ScriptRunner.map = nullptr;
        EngineClockCentis = savedClock;
        g_ScriptSoundSystem = savedSound;
        g_SecurityLevel = savedLevel;
        g_PlayerActionPermissions = 0xFF;
        ClearGraphVariables();
        GSActions::ClearNamedSounds();
        GSParamArenaReset();
        map->ClearContents();
    }
    GSElement Make(int kind, uint32_t uid = 1) {
        GSElement e = {};
        e.uid = uid;
        e.kind = int16_t(kind);
        e.paramSize = GSGetKindBlockSize(kind);
        e.params = GSParamArenaAlloc(e.paramSize);
        return e;
    }
    static void SetInt(GSElement& e, int row, int field, int32_t v) { StoreLE32(e.params + GSParamOffset(row, field), uint32_t(v)); }
    static void SetText(GSElement& e, int row, int field, const char* t) {
        std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(row, field)), t);
    }
    int Run(GSElement& e) { return GSActions::Execute(e.params, 0, map.get(), e.kind, &e, 0); }
    std::unique_ptr<ZWMap> map;
    int32_t savedClock = 0, savedLevel = 0;
    ScriptSoundSystemTable savedSound = {};
};

TEST_F(GraphActions, ReferenceForms) {
    const struct {
        const char* ref;
        float read;
    } kReads[] = {
        {"1.5", 1.5f}, {"-2", -2.0f}, {".25", 0.25f}, {"1e3", 1.0f}, {"3.1.4", 3.1f}, {"x:1", 0.0f}, {"", 0.0f},
        {"v", 0.0f}, {"v:", 0.0f}, {"a:52x", 0.0f}, {"a:53", 0.0f},  // 0x53 is no Accumulator
        {"g:x:Demo:q:var", 0.0f}, {"g:x:Demo:vq:var", 0.0f}, {"g:x:Demo:f", 0.0f}, {"g:99999999999:S:f:v", 0.0f},
        {"m:waterLevel", 0.0f},  // the context names no rectangle
    };
    for (const auto& c : kReads) EXPECT_FLOAT_EQ(AccessGameVariable(c.ref, kRead, 7, 9), c.read) << c.ref;
    EXPECT_EQ(AccessGameVariable("1.5", 4.0f, 7, 9), 0.0f);  // a literal is not written

    const std::string n63 = "g:x:" + std::string(63, 's') + ":f:v", n64 = "g:x:" + std::string(64, 's') + ":f:v";
    EXPECT_EQ(ParseGameVariableRef(n63.c_str()).kind, kGameVarScript);
    EXPECT_EQ(ParseGameVariableRef(n64.c_str()).kind, kGameVarInvalid);
    const GameVariableRef g = ParseGameVariableRef("g:x:DemoObjects:vy:vPos");
    EXPECT_EQ(g.kind, kGameVarScript);
    EXPECT_EQ(g.index, -1);
    EXPECT_STREQ(g.script, "DemoObjects");
    EXPECT_EQ(g.type, 4);
    EXPECT_EQ(g.component, 1);
    EXPECT_STREQ(g.name, "vPos");
    const GameVariableRef f = ParseGameVariableRef("f:0:Maths:One");
    EXPECT_EQ(f.kind, kGameVarFunction);
    EXPECT_STREQ(f.name, "One");
    // The region is bounded by the map's region count (0 here).
    EXPECT_EQ(ParseGameVariableRef("f:1:Maths:One").kind, kGameVarInvalid);
}

TEST_F(GraphActions, GraphVariablesFollowTheOwnerRule) {
    EXPECT_EQ(AccessGameVariable("v:n", 2.0f, 7, 100), 1.0f);
    EXPECT_EQ(AccessGameVariable("v:n", kRead, 7, 200), 0.0f);  // another context object: another entry
    EXPECT_EQ(AccessGameVariable("v:N", kRead, 8, 100), 2.0f);  // case-blind, bound to the object
    AccessGameVariable("v:$o", 3.0f, 7, 100);
    EXPECT_EQ(AccessGameVariable("v:$o", kRead, 7, 555), 3.0f);
    EXPECT_EQ(AccessGameVariable("v:$o", kRead, 8, 100), 0.0f);
    AccessGameVariable("v:&s", 4.0f, 7, 100);
    EXPECT_EQ(AccessGameVariable("v:&s", kRead, 1, 2), 4.0f);
    float v = 0;
    EXPECT_EQ(FindGraphVariable("&s", 0, 0, &v), 1);
    EXPECT_EQ(v, 4.0f);
    EXPECT_EQ(FindGraphVariable("&never", 0, 0, &v), 0);
    // A value that is not finite is refused, the old one kept.
    EXPECT_EQ(AccessGameVariable("v:&s", GSActions::ApplyOperation(4, 1.0f, 0.0f), 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("v:&s", NAN, 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("v:&s", kRead, 0, 0), 4.0f);
    EXPECT_EQ(MarkTutorialFinished(), 1);
    EXPECT_EQ(AccessGameVariable("v:&tutorialFinished", kRead, 5, 5), 1.0f);

    // Compare or assign: x on the left.
    EXPECT_EQ(CompareOrAssignGameVariable("v:&s", 6, 9.0f, 0, 0), 1);
    EXPECT_EQ(AccessGameVariable("v:&s", kRead, 0, 0), 9.0f);
    EXPECT_EQ(CompareOrAssignGameVariable("v:&s", 4, 9.0f, 0, 0), 2);
    EXPECT_EQ(CompareOrAssignGameVariable("v:&s", 2, 9.0f, 0, 0), 1);
    EXPECT_EQ(CompareOrAssignGameVariable("v:&s", 9, 9.0f, 0, 0), 2);
}

TEST_F(GraphActions, AFullTableAddsNothing) {
    char name[16];
    for (int i = 0; i < kGraphVariableSlots; ++i) {
        std::snprintf(name, sizeof name, "v:&n%d", i);
        ASSERT_EQ(AccessGameVariable(name, float(i), 0, 0), 1.0f);
    }
    EXPECT_EQ(GraphVariableCount(), kGraphVariableSlots);
    EXPECT_EQ(AccessGameVariable("v:&new", kRead, 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("v:&new", 1.0f, 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("v:&n511", kRead, 0, 0), 511.0f);
    EXPECT_EQ(GraphVariableCount(), kGraphVariableSlots);
}

TEST_F(GraphActions, TimersAndAccumulators) {
    EngineClockCentis = 1000;
    EXPECT_EQ(AccessGameVariable("t:51", 5.0f, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(AccessGameVariable("t:51", kRead, 0, 0), 5.0f);
    EngineClockCentis = 1200;
    EXPECT_FLOAT_EQ(AccessGameVariable("t:51", kRead, 0, 0), 3.0f);
    EngineClockCentis = 1600;
    EXPECT_FLOAT_EQ(AccessGameVariable("t:51", kRead, 0, 0), -1.0f);
    EXPECT_EQ(AccessGameVariable("a:52", 7.9f, 0, 0), 1.0f);
    EXPECT_EQ(AccessGameVariable("a:52", kRead, 0, 0), 7.0f);
    // The wrong element type: reads 0, writes refused.
    EXPECT_EQ(AccessGameVariable("a:51", 3.0f, 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("t:52", kRead, 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("a:52", 1e30f, 0, 0), 0.0f);  // no word holds it
}

TEST_F(GraphActions, TheCheckpointSectionSurvivesAndRefusesDamage) {
    char name[16];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "v:n%d", i);
        AccessGameVariable(name, float(i) * 0.5f, 0, uint32_t(i % 7));
    }
    ByteWriter w;
    SaveGraphVariables(w);
    const std::vector<uint8_t> good = w.Bytes();
    ASSERT_EQ(good.size(), 4u + 72u * 300u);
    ClearGraphVariables();
    ASSERT_EQ(LoadGraphVariables(good.data(), uint32_t(good.size())), 1);
    EXPECT_EQ(GraphVariableCount(), 300);
    EXPECT_EQ(AccessGameVariable("v:n299", kRead, 0, 299 % 7), 149.5f);

    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    const std::vector<std::vector<uint8_t>> kBad = {
        {1, 0},                                                                   // shorter than the count
        damaged([](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }),         // size does not match
        damaged([](std::vector<uint8_t>& b) { StoreLE32(b.data(), 513); b.resize(4 + 72 * 513); }),
        damaged([](std::vector<uint8_t>& b) { StoreLE32(b.data(), 0x38E38E39u); }),  // 4 + 72 x count wraps in 32 bits
        damaged([](std::vector<uint8_t>& b) { std::memset(b.data() + 4 + 72 * 5 + 8, 'x', 64); }),  // no NUL
    };
    for (size_t i = 0; i < kBad.size(); ++i) {
        // Copied to a block of their own size, so that a read past it shows under AddressSanitizer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[kBad[i].size()]);
        std::memcpy(copy.get(), kBad[i].data(), kBad[i].size());
        EXPECT_EQ(LoadGraphVariables(copy.get(), uint32_t(kBad[i].size())), 0) << i;
        EXPECT_EQ(GraphVariableCount(), 0) << i;
    }
}

TEST_F(GraphActions, OwnTypesAndRefusedBlocks) {
    // Player Security Level truncates towards zero; a value no word holds changes nothing.
    GSElement level = Make(78);
    for (auto [text, stored] : {std::pair{"2.9", 2}, {"-1.5", -1}}) {
        SetText(level, 78, 0, text);
        EXPECT_EQ(Run(level), 1);
        EXPECT_EQ(g_SecurityLevel, stored) << text;
    }
    AccessGameVariable("v:&huge", 1e30f, 0, 0);
    SetText(level, 78, 0, "v:&huge");
    EXPECT_EQ(Run(level), 1);
    EXPECT_EQ(g_SecurityLevel, -1);

    // Achievement Watch waits (0) until the achievement is unlocked.
    ClearAchievements();
    AddAchievement("GraphTest", kAchievementLocalOnly);
    GSElement watch = Make(16);
    SetText(watch, 16, 0, "GraphTest");
    EXPECT_EQ(Run(watch), 0);
    GSElement unlock = Make(81);
    SetText(unlock, 81, 0, "GraphTest");
    EXPECT_EQ(Run(unlock), 1);
    EXPECT_EQ(Run(watch), 1);
    ClearAchievements();

    // Rows and types that are not this dispatcher's, and blocks it refuses.
    GSElement flash = Make(12), timer = Make(5), misc = Make(19), sound = Make(74);
    EXPECT_EQ(GSActions::Execute(flash.params, 284, map.get(), 12, &flash, 0), 2);
    EXPECT_EQ(Run(timer), 2);
    SetInt(misc, 19, 0, 17);  // one past the Misc Watch rows
    EXPECT_EQ(Run(misc), 2);
    // Selector words at the ends of the int range are refused before they are added to the first row.
    for (int32_t word : {-1, INT32_MIN, INT32_MAX}) {
        SetInt(misc, 19, 0, word);
        EXPECT_EQ(Run(misc), 2) << word;
    }
    EXPECT_EQ(GSActions::Execute(misc.params, 520, map.get(), 19, &misc, 0), 2);
    SetInt(sound, 74, 0, 8);
    sound.paramSize = 40;  // "Play 2D" needs 168 bytes
    EXPECT_EQ(Run(sound), 1);
    EXPECT_EQ(GSActions::NamedSoundCount(), 0);

    EXPECT_EQ(GSActions::ApplyOperation(7, 2.0f, 3.0f), 3.0f);
    EXPECT_TRUE(std::isinf(GSActions::ApplyOperation(4, 2.0f, 0.0f)));
}

TEST_F(GraphActions, FamilyRows) {
    // Misc Watch "Marra Security Level" >= 3.
    GSElement misc = Make(19);
    SetInt(misc, 19, 0, 3);
    SetInt(misc, 497, 1, 3);
    SetText(misc, 497, 2, "3");
    g_SecurityLevel = 2;
    EXPECT_EQ(Run(misc), 2);
    g_SecurityLevel = 3;
    EXPECT_EQ(Run(misc), 1);
    SetInt(misc, 497, 1, 6);  // Assign writes the level into the reference
    SetText(misc, 497, 2, "v:&level");
    EXPECT_EQ(Run(misc), 1);
    EXPECT_EQ(AccessGameVariable("v:&level", kRead, 0, 0), 3.0f);

    // "Weapon" with 0 clears bit 7 only.
    GSElement action = Make(87);
    SetInt(action, 87, 0, 7);
    SetText(action, 551, 1, "0");
    EXPECT_EQ(Run(action), 1);
    EXPECT_EQ(g_PlayerActionPermissions, 0x7Fu);

    // Characters without actors: comparisons see the defaults, yes/no watches fail, controls are done.
    GSElement health = Make(0);
    SetInt(health, 0, 0, 1234);
    SetInt(health, 0, 1, 5);  // Health
    SetInt(health, 139, 2, 0);
    SetText(health, 139, 3, "1");
    EXPECT_EQ(Run(health), 1);
    SetInt(health, 0, 1, 8);  // Seen Marra
    EXPECT_EQ(Run(health), 2);
    EXPECT_EQ(GSActions::RunFamilyRow(165, &health, map.get(), 1), 2);  // a control row on a watch: refused
    GSElement control = Make(70);
    EXPECT_EQ(GSActions::RunFamilyRow(165, &control, map.get(), 1), 1);
    EXPECT_EQ(GSActions::RunFamilyRow(193, &control, map.get(), 1), 1);
}

struct SoundLog {
    std::vector<uint32_t> stopped;
    uint32_t next = 10;
    bool sameHandle = false;
};
SoundLog* g_log = nullptr;

TEST_F(GraphActions, NamedSoundsAndTheirWatch) {
    SoundLog log;
    g_log = &log;
    g_ScriptSoundSystem.playCue2D = [](uint32_t, int, float) { return g_log->sameHandle ? 10u : g_log->next++; };
    g_ScriptSoundSystem.stopSound2D = [](uint32_t v) { g_log->stopped.push_back(v); };
    g_ScriptSoundSystem.getSound2DVolume = [](uint32_t v) {
        for (uint32_t s : g_log->stopped)
            if (s == v) return -1.0f;
        return 1.0f;
    };
    GSElement play = Make(74);
    SetInt(play, 74, 0, 8);
    SetInt(play, 322, 1, 0x10004);
    SetText(play, 322, 2, "1");
    SetText(play, 322, 3, "Beep");
    EXPECT_EQ(Run(play), 1);
    EXPECT_EQ(Run(play), 1);
    EXPECT_EQ(GSActions::NamedSoundCount(), 2);
    log.sameHandle = true;
    EXPECT_EQ(Run(play), 1);  // handle 10 is listed already
    EXPECT_EQ(GSActions::NamedSoundCount(), 2);

    GSElement watch = Make(20);
    SetInt(watch, 20, 0, 0);  // Is Sound Finished
    SetText(watch, 514, 1, "Beep");
    EXPECT_EQ(Run(watch), 2);
    SetInt(watch, 20, 0, 2);  // Is Sound Playing
    EXPECT_EQ(Run(watch), 1);

    GSElement stop = Make(74);
    SetInt(stop, 74, 0, 12);
    SetText(stop, 326, 1, "Beep");
    EXPECT_EQ(Run(stop), 1);
    EXPECT_EQ(log.stopped, (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(GSActions::NamedSoundCount(), 0);
    SetInt(watch, 20, 0, 0);
    EXPECT_EQ(Run(watch), 1);

    // Music excitement only within 0..1.
    static float excitement;
    excitement = -1;  // a repeated run starts from no excitement again
    g_ScriptSoundSystem.setMusicExcitement = [](float v) { excitement = v; };
    GSElement music = Make(74);
    SetInt(music, 74, 0, 3);
    SetText(music, 317, 1, "1.5");
    EXPECT_EQ(Run(music), 1);
    EXPECT_EQ(excitement, -1.0f);
    SetText(music, 317, 1, "1");
    EXPECT_EQ(Run(music), 1);
    EXPECT_EQ(excitement, 1.0f);
    g_log = nullptr;
}

}  // namespace

// The character families on a guard actor (definition uid 9101) standing at (700, 320, 0), whose
// "Initial" place is (200, 100, 0).
TEST_F(GraphActions, CharacterFamiliesActOnTheActor) {
    // The fields the table below fills are the rows' own.
    for (int row : {139, 141, 145, 150}) EXPECT_EQ(GSParamType(row, 2), kGSTypeComparison) << row;
    for (int row : {169, 171, 181}) EXPECT_EQ(GSParamType(row, 2), kGSTypeValue) << row;
    for (int row : {165, 166}) EXPECT_EQ(GSParamType(row, 2), kGSTypePosition) << row;
    UidTableAdd(kUidGameMapWide, 9101, 0);
    CActor* guard = CreateNpcActor(ActorType_Incidental, "Guard", 0);
    ASSERT_NE(guard, nullptr);
    guard->uid = 9101;
    guard->m_vPosition = MakeVec3(700, 320, 0);
    guard->m_fBreath = 0.5f;
    ZWListSet initial = {};
    std::strcpy(initial.name, "Initial");
    ZWListSetEntry place = {};
    const float start[3] = {200, 100, 0};
    std::memcpy(place.words + 1, start, sizeof start);
    initial.entries[1].PushBack(place);
    initial.values[0].PushBack(9101u);
    map->m_stateBlocks[0].PushBack(initial);

    auto element = [&](int kind, uint32_t uid) {
        GSElement e = Make(kind);
        SetInt(e, 0, 0, int32_t(uid));
        return e;
    };
    auto position = [](GSElement& e, int row, float x, float y) {
        const float v[4] = {x, y, 0, 0};
        std::memcpy(e.params + GSParamOffset(row, 2), v, sizeof v);
    };
    // Controls, in order, then the state they leave.
    const struct {
        int row;
        const char* value;
        int operation;
        float x, y;  // a position's, when the row takes one
        int result;
        float health, air;
        float px, py;
    } kControls[] = {
        {169, "0.3", 2, 0, 0, 1, 0.7f, 0.5f, 700, 320},      // "Health" "-" 0.3
        {169, "2", 1, 0, 0, 1, 1.0f, 0.5f, 700, 320},        // clamped at 1
        {169, "0", 4, 0, 0, 1, 1.0f, 0.5f, 700, 320},        // "/" by 0: refused
        {171, "0.75", 1, 0, 0, 1, 1.0f, 1.0f, 700, 320},     // "Oxygen" "+" clamped
        {171, "0.25", 0, 0, 0, 1, 1.0f, 0.25f, 700, 320},    // "Oxygen" set
        {165, "", 0, 740, 340, 1, 1.0f, 0.25f, 700, 320},    // "Target Pos" within 50
        {165, "", 0, 760, 320, 2, 1.0f, 0.25f, 700, 320},    // 60 away
        {166, "", 0, 300, 150, 1, 1.0f, 0.25f, 300, 150},    // "Move"
        {181, "0", 0, 0, 0, 2, 1.0f, 0.25f, 300, 150},       // "Move To Initial Pos": walking, not there
        {181, "1", 0, 0, 0, 1, 1.0f, 0.25f, 200, 100},       // teleport
        {181, "0", 0, 0, 0, 1, 1.0f, 0.25f, 200, 100},       // there
        {169, "0.3", 0, 0, 0, 1, 0.3f, 0.25f, 200, 100},
        {169, "0.5", 2, 0, 0, 1, 0.0f, 0.25f, 200, 100},     // 0.3 - 0.5 stops at 0: dead
    };
    for (const auto& c : kControls) {
        GSElement e = element(70, 9101);
        SetText(e, c.row, 2, c.value);
        if (c.row == 165 || c.row == 166) position(e, c.row, c.x, c.y);
        else if (c.row == 169 || c.row == 171) SetInt(e, c.row, 3, c.operation);
        EXPECT_EQ(GSActions::RunFamilyRow(c.row, &e, map.get(), 1), c.result) << c.row << " " << c.value;
        EXPECT_FLOAT_EQ(guard->m_fHealth, c.health) << c.row << " " << c.value;
        EXPECT_FLOAT_EQ(guard->m_fBreath, c.air) << c.row;
        EXPECT_FLOAT_EQ(guard->m_vPosition.x, c.px) << c.row;
        EXPECT_FLOAT_EQ(guard->m_vPosition.y, c.py) << c.row;
    }
    EXPECT_TRUE(guard->IsDead());

    // Watches on the dead guard, and on characters without an actor (uid not in the table, no actor, 0).
    guard->ChangeHealth(0.4f, 1);
    guard->m_iAmmoKind = 2;
    UidTableAdd(kUidGameMapWide, 9200, 1);  // a definition without an actor
    const struct {
        uint32_t uid;
        int row, comparison;
        const char* value;
        int result;
    } kWatches[] = {
        {9101, 139, 2, "0.4", 1}, {9101, 139, 4, "0.4", 2},  // health == 0.4, not < 0.4
        {9101, 141, 2, "0.25", 1}, {9101, 145, 2, "0", 1}, {9101, 150, 2, "0", 1},
        {9101, 148, 0, "", 1},                                // "Current Ammo" 3 - 1
        {9200, 139, 2, "1", 1}, {9200, 141, 2, "0", 1}, {9200, 148, 0, "", 2},
        {9300, 139, 2, "1", 1}, {0, 141, 2, "0", 1},        // not in the table, uid 0
        {9101, 142, 0, "", 2},                                // "Seen Marra": no perception yet
    };
    for (const auto& c : kWatches) {
        GSElement e = element(0, c.uid);
        if (c.row == 148) SetInt(e, c.row, 2, 3);
        else if (c.row != 142) SetInt(e, c.row, 2, c.comparison), SetText(e, c.row, 3, c.value);
        EXPECT_EQ(GSActions::RunFamilyRow(c.row, &e, map.get(), 0), c.result) << c.uid << " " << c.row;
    }
    // Controls on a character without an actor are done without effect.
    GSElement far = element(70, 9200);
    position(far, 165, 5000, 5000);
    EXPECT_EQ(GSActions::RunFamilyRow(165, &far, map.get(), 1), 1);
    EXPECT_EQ(GSActions::RunFamilyRow(181, &far, map.get(), 1), 1);

    // "Set Team Lives" and "Check Team Lives" act on the count the guard's team shares.
    CCindralTeamManager team;
    guard->m_pController->m_pTeam = &team;
    GSElement set = element(70, 9101);
    SetText(set, 189, 2, "4");
    EXPECT_EQ(GSActions::RunFamilyRow(189, &set, map.get(), 1), 1);
    EXPECT_EQ(team.m_iLives, 4);
    for (const auto& [value, result] : {std::pair{"4", 1}, std::pair{"0", 2}}) {
        GSElement check = element(0, 9101);
        SetInt(check, 150, 2, 2), SetText(check, 150, 3, value);
        EXPECT_EQ(GSActions::RunFamilyRow(150, &check, map.get(), 0), result) << value;
    }
    guard->m_pController->m_pTeam = nullptr;

    map->m_stateBlocks[0].Clear();
    GetActorManager()->RemoveActor(guard);
    UidTableRemove(kUidGameMapWide, 9101, 0);
    UidTableRemove(kUidGameMapWide, 9200, 0);
}

// "Tactics" and "Set Tactics with Data" put the character in a new tactic of its team; the "Tactics" watch reads
// the kind (0 without a tactic).
TEST_F(GraphActions, TacticRowsPutTheCharacterInANewTactic) {
    for (int row : {136, 164, 184}) EXPECT_EQ(GSParamType(row, 2), 3) << row;  // the "Tactics" enumeration
    UidTableAdd(kUidGameMapWide, 9101, 0);
    CActor* guard = CreateNpcActor(ActorType_Cindral, "Guard", 0);
    ASSERT_NE(guard, nullptr);
    guard->uid = 9101;
    auto element = [&](int kind) {
        GSElement e = Make(kind);
        SetInt(e, 0, 0, 9101);
        return e;
    };
    auto watch = [&](int32_t kind) {
        GSElement e = element(0);
        SetInt(e, 136, 2, kind);
        return GSActions::RunFamilyRow(136, &e, map.get(), 0);
    };
    EXPECT_EQ(watch(Tactic_None), 1);
    const struct {
        int row;
        int32_t kind;
    } kSteps[] = {{164, Tactic_Script}, {184, Tactic_ScriptOnly}, {164, Tactic_Guard}};
    CTactic* previous = nullptr;
    for (const auto& k : kSteps) {
        GSElement e = element(70);
        SetInt(e, k.row, 2, k.kind);
        EXPECT_EQ(GSActions::RunFamilyRow(k.row, &e, map.get(), 1), 1) << k.row;
        CTactic* now = guard->m_pController->m_pTactic;
        ASSERT_NE(now, nullptr) << k.kind;
        EXPECT_EQ(now->GetKind(), k.kind);
        EXPECT_EQ(now->GetMember(0), guard);
        if (previous) { EXPECT_EQ(previous->GetMemberCount(), 0) << "it left its previous tactic"; }
        previous = now;
        EXPECT_EQ(watch(k.kind), 1) << k.kind;
        EXPECT_EQ(watch(Tactic_Combat), 2) << k.kind;
    }
    EXPECT_EQ(CTacticManager::Count(), 3);
    CTacticManager::ReleaseAll();
    guard->m_pController->m_pTactic = nullptr;
    GetActorManager()->RemoveActor(guard);
    UidTableRemove(kUidGameMapWide, 9101, 0);
}

// Constraint Control on record 0 of area 0 (uid 0x61) without a physics world: the links take no record, so the
// record's flags change alone (the links change the same flags when they run).
TEST_F(GraphActions, ConstraintControlChangesTheRecordsFlags) {
    ASSERT_EQ(GSParamTypeSize(GSParamType(404, 0)), 4);  // the constraint's uid
    map->m_constraints.count[0] = 1;
    ASSERT_TRUE(map->m_constraints.GrowToCount(0, 4));
    ZWConstraint* c = map->m_constraints.At(0, 0);
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->uid = 0x61;
    UidTableAdd(kUidConstraint, 0x61, 0);
    const struct {
        int selector;  // row 404 + selector
        uint32_t uid;
        uint32_t flags;  // after the row, from 0x80 | 0x20000
    } kCases[] = {
        {0, 0x61, 0x20000}, {1, 0x61, 0x20080},  // Enable, Disable
        {2, 0x61, 0x80}, {3, 0x61, 0x20080},     // Enable Motor, Disable Motor
        {4, 0x61, 0x20080}, {8, 0x61, 0x20080},  // Set Infinite, Electric Direction
        {0, 0x62, 0x20080}, {0, 0, 0x20080},     // no such record, uid 0
    };
    for (const auto& k : kCases) {
        c->flags = 0x20080;
        GSElement e = Make(79);
        SetInt(e, 79, GSSelectorField(79), k.selector);
        SetInt(e, 404 + k.selector, 0, int32_t(k.uid));
        EXPECT_EQ(Run(e), 1) << k.selector;
        EXPECT_EQ(c->flags, k.flags) << k.selector;
    }
    // The electric direction word; directions no word holds change nothing.
    const struct {
        const char* value;
        int32_t direction;
    } kDirections[] = {{"-2.7", -2}, {"v:&huge", 5}};
    AccessGameVariable("v:&huge", 1e30f, 0, 0);
    for (const auto& k : kDirections) {
        c->electricDirection = 5;
        GSElement e = Make(79);
        SetInt(e, 79, GSSelectorField(79), 412 - 404);
        SetInt(e, 412, 0, 0x61);
        SetText(e, 412, 2, k.value);
        EXPECT_EQ(Run(e), 1) << k.value;
        EXPECT_EQ(c->electricDirection, k.direction) << k.value;
    }

    GSElement shot = Make(18);
    SetInt(shot, 487, 0, 0x61);
    EXPECT_EQ(GSActions::ConstraintWatch(487, &shot, map.get()), 2);
    UidTableRemove(kUidConstraint, 0x61, 0);
}
