// The graph actions on placed things, media, the game-wide rows and the owners table of the owners
// that are not in the game, over hand-made records, actors and recording stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/byte_io.h"
#include "audio/game/sound_requests.h"
#include "camera/camera_object.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/object_keys.h"
#include "camera/sequence/sequence_game_services.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/tactics/boss_body.h"
#include "game/checkpoint.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "game/security_level.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "physics/links/link_services.h"
#include "script/game/game_function_owners.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game/graphs/graph_handlers.h"
#include "script/game_variables.h"
#include "script/script_runner.h"
#include "script/script_sound.h"
#include "script/script_value_block.h"
#include "tests/world/streaming/act_grid.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/streaming/door_scanners.h"
#include "water/source_head_heights.h"
#include "world/water_surface.h"

namespace {

constexpr float kHeadStart = 150.0f;

class GraphObjectActions : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        g_ScriptRunner.map = map.get();
        saved = {g_SequenceGameServices, g_ScriptSoundSystem, g_ScriptGameOwners.movies, GameStateNumber,
                 CurrentDifficulty};
        g_GSActionOwners = {};
        GSActions::ClearNamedSounds();
        g_ContentInventories.Clear();
    }
    void TearDown() override {
        for (CActor* a : actors) GetActorManager()->RemoveActor(a);
        g_SequenceGameServices = saved.game;
        g_ScriptSoundSystem = saved.sound;
        g_ScriptGameOwners.movies = saved.movies;
        GameStateNumber = saved.state;
        CurrentDifficulty = saved.difficulty;
        g_GSActionOwners = {};
        g_TharneOverride = 0;
        ClearGraphVariables();
        GSActions::ClearNamedSounds();
        g_ContentInventories.Clear();
        g_ScriptRunner.map = nullptr;
        GSParamArenaReset();
        map->ClearContents();
    }
    GSElement Make(int kind, int sub = -1) {
        GSElement e = {};
        e.uid = 1;
        e.kind = int16_t(kind);
        e.paramSize = GSGetKindBlockSize(kind);
        e.params = GSParamArenaAlloc(e.paramSize);
        if (sub >= 0) SetInt(e, kind, GSSelectorField(kind), sub);
        return e;
    }
    static void SetInt(GSElement& e, int row, int field, int32_t v) { StoreLE32(e.params + GSParamOffset(row, field), uint32_t(v)); }
    static void SetText(GSElement& e, int row, int field, const char* t) {
        std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(row, field)), t);
    }
    static void SetFloats(GSElement& e, int row, int field, std::initializer_list<float> v) {
        std::memcpy(e.params + GSParamOffset(row, field), v.begin(), v.size() * sizeof(float));
    }
    ZWContent* AddContent(uint32_t uid, float x, float y, float z) {
        const int i = map->m_content.count[0]++;
        map->m_content.GrowToCount(0, 4);
        ZWContent* c = map->m_content.At(0, i);
        *c = ZWContent{};
        c->uid = uid;
        c->region = -2;
        c->position = Vec4{x, y, z, 0};
        UidTableAdd(kUidContent, uid, i);
        return c;
    }
    CActor* AddCharacter(uint32_t uid, float x, float y, int type = ActorType_Incidental) {
        UidTableAdd(kUidGameMapWide, uid, 0);
        CActor* a = type == ActorType_Player ? GetActorManager()->CreateActor(type, "Player")
                                         : CreateNpcActor(type, "Guard", int32_t(actors.size()));
        a->uid = uid;
        a->m_vPosition = MakeVec3(x, y, 0);
        actors.push_back(a);
        return a;
    }
    int Run(GSElement& e, int firstRun = 0) { return GSActions::Execute(e.params, 0, map.get(), e.kind, &e, firstRun); }

    std::unique_ptr<ZWMap> map;
    std::vector<CActor*> actors;
    struct {
        SequenceGameServicesTable game;
        ScriptSoundSystemTable sound;
        ScriptGameOwners::Movies movies;
        int32_t state, difficulty;
    } saved = {};
};

TEST_F(GraphObjectActions, ContentRowsActOnTheRecord) {
    ZWContent* box = AddContent(0x91, 10, 20, 30);
    AddContent(0x92, 500, 600, 700);
    // "Set Position" with the content-position marker lands on the other item.
    GSElement place = Make(77, 8);
    SetInt(place, 77, 0, 0x91);
    SetInt(place, 362, 2, int32_t(kGSContentPositionMarker));
    StoreLE32(place.params + GSParamOffset(362, 2) + 4, 0x92);
    EXPECT_EQ(Run(place), 1);
    EXPECT_EQ(box->position.x, 500.0f);
    EXPECT_EQ(box->position.z, 700.0f);

    // Flag rows: the control, then the flags it leaves; the watches read them.
    const struct {
        int sub;
        uint32_t before, after;
    } kFlags[] = {{9, 0x20, 0x00}, {10, 0x00, 0x20}, {0, 0x00, 0x40}};  // surface velocity on, off; phantom
    for (const auto& c : kFlags) {
        box->flags = c.before;
        GSElement e = Make(77, c.sub);
        SetInt(e, 77, 0, 0x91);
        EXPECT_EQ(Run(e), 1) << c.sub;
        EXPECT_EQ(box->flags, c.after) << c.sub;
    }
    GSElement removed = Make(1, 8), held = Make(1, 2);
    SetInt(removed, 1, 0, 0x91);
    SetInt(held, 1, 0, 0x91);
    box->flags = 0x4;
    EXPECT_EQ(Run(removed), 1);
    EXPECT_EQ(Run(held), 2);
    box->flags = 0;
    EXPECT_EQ(Run(removed), 2);
    SetInt(removed, 1, 0, 0x99);  // no such item
    EXPECT_EQ(Run(removed), 2);

    // A water source's head height: over time it is taken at once; a value that is no number leaves it.
    const int w = map->m_waterSources.count[0]++;
    map->m_waterSources.GrowToCount(0, 4);
    ZWWaterSource* source = map->m_waterSources.At(0, w);
    *source = ZWWaterSource{};
    source->uid = 0x81;
    UidTableAdd(kUidWaterSource, 0x81, w);
    WriteGameVariable("v:&huge", 1e38f, 0, 0);
    for (auto [sub, text, height] : {std::tuple{7, "1.5", 150.0f}, {7, "v:&huge", 150.0f}, {1, "2", 200.0f}, {1, "v:&huge", 200.0f}}) {
        GSElement e = Make(73, sub);
        SetInt(e, 73, 0, 0x81);
        SetText(e, GSSubKindRow(73, sub), 2, text);
        EXPECT_EQ(sub == 7 ? Run(e) : GSWaterControl(&e, map.get()), 1);
        float h = 0.0f;
        std::memcpy(&h, &source->fileValues3[0], sizeof h);
        EXPECT_EQ(h, height) << sub << " " << text;
    }
    // "Reset Initial" stores the initial level of a level marker only.
    for (auto [marker, text, level] : {std::tuple{false, "2.5", 0.0f}, {true, "2.5", 2.5f}, {false, "3", 2.5f}}) {
        SetWaterSourceFlags(*source, marker ? kWaterSourceLevelMarker << kWaterSourceKindShift : 0u);
        GSElement e = Make(73, 6);
        SetInt(e, 73, 0, 0x81);
        SetText(e, 310, 2, text);
        EXPECT_EQ(Run(e), 1);
        EXPECT_EQ(WaterSourceInitialLevel(*source), level) << marker << " " << text;
    }
    // "Set Head Height over Time": 2 m over 2 s from the 1.5 m it has; the water's frames move it on.
    GSElement ramp = Make(73, 7);
    SetInt(ramp, 73, 0, 0x81);
    SetText(ramp, 311, 2, "2");
    SetText(ramp, 311, 3, "2");
    std::memcpy(&source->fileValues3[0], &kHeadStart, sizeof kHeadStart);
    EXPECT_EQ(Run(ramp), 1);
    for (auto [seconds, height] : {std::pair{0.0f, 150.0f}, {1.0f, 175.0f}, {1.5f, 200.0f}}) {
        AdvanceSourceHeadHeights(*map, seconds);
        float h = 0.0f;
        std::memcpy(&h, &source->fileValues3[0], sizeof h);
        EXPECT_FLOAT_EQ(h, height) << seconds;
    }
    EXPECT_EQ(RunningHeadHeightChanges(), 0);

    // "Set Electrified" -2 starts the item's effect at strength 2; 3 stops it before starting its own; 0 stops it.
    // The effect is the sound system's tracked sound: its starts and stops are filed for the request consumer.
    const LinkSoundHooks savedHooks = g_LinkSoundHooks;
    InstallLinkTrackedSounds();
    GameSound::FreeAllTrackedSounds();
    ClearSoundRequests();
    const auto filed = [] {
        std::vector<std::string> out;
        for (int id = 1; id <= kSoundRequests; ++id)
            if (SoundRequestState(id) == RequestInUse)
                out.push_back((GetSoundRequest(id)->kind == kRequestTrackedStart ? "start " : "stop ") +
                              std::to_string(GetSoundRequest(id)->id));
        return out;
    };
    std::vector<float> volumes;
    for (const char* v : {"-2", "3", "0", "0"}) {
        GSElement e = Make(77, 12);
        SetInt(e, 77, 0, 0x92);
        SetText(e, 366, 2, v);
        EXPECT_EQ(Run(e), 1);
        TrackedSound t;
        volumes.push_back(GameSound::ReadTrackedSound(0, &t) ? t.params[0] : 0.0f);
    }
    EXPECT_EQ(filed(), (std::vector<std::string>{"start 0", "stop 0", "start 0", "stop 0"}));
    EXPECT_EQ(volumes, (std::vector<float>{2.0f, 3.0f, 0.0f, 0.0f}));
    // A slot handed to another owner since is left alone.
    ClearSoundRequests();
    GSElement e = Make(77, 12);
    SetInt(e, 77, 0, 0x92);
    SetText(e, 366, 2, "1");
    Run(e);
    StopTrackedSound(0);
    StartTrackedSound(MakeVec3(1, 2, 3), MakeVec3(0, 0, 0), 0, 1.0f, 1);
    SetText(e, 366, 2, "0");
    Run(e);
    EXPECT_EQ(filed(), (std::vector<std::string>{"start 0", "stop 0", "start 0"}));
    GameSound::FreeAllTrackedSounds();
    ClearSoundRequests();
    g_LinkSoundHooks = savedHooks;

    // "Set Destroyed" on the item the player carries: out of her hands, then out of play.
    CActor* player = AddCharacter(0x4001, 0, 0, ActorType_Player);
    player->contentIndex = 0;
    GSElement destroy = Make(77, 16);
    SetInt(destroy, 77, 0, 0x91);
    EXPECT_EQ(Run(destroy), 1);
    EXPECT_EQ(player->contentIndex, -1);
    EXPECT_TRUE(g_ContentInventories.Hidden(0));
}

// "Flash Watch" 4 to 8 read the hacking game's record: running while its mode is neither 0 nor 5, its success word
// 1 a success (and the block game's result), -1 a failure; no block game runs (none is built). 1 holds, 2 not.
TEST_F(GraphObjectActions, FlashWatchReadsTheHackingGamesRecord) {
    const HackingGameRecord saved = HackingGame;
    const struct {
        int32_t mode, success;
        int expected[5];  // operations 4 to 8
    } kCases[] = {
        {0, 0, {2, 2, 2, 2, 2}},   // idle
        {2, 0, {1, 2, 2, 2, 2}},   // running
        {5, 1, {2, 1, 2, 2, 1}},   // over, won
        {3, -1, {1, 2, 1, 2, 2}},  // running, lost
    };
    for (const auto& c : kCases) {
        HackingGame.mode = c.mode, HackingGame.success = c.success;
        for (int op = 4; op <= 8; ++op) {
            GSElement e = Make(12, op);
            EXPECT_EQ(Run(e), c.expected[op - 4]) << "mode " << c.mode << " success " << c.success << " op " << op;
        }
    }
    HackingGame = saved;
}

// The row each owner was handed, and the answer it gave.
std::vector<int> g_rows;
int Record(int row, GSElement*, ZWMap*) { return g_rows.push_back(row), 1; }

TEST_F(GraphObjectActions, RowsOfMissingOwnersGoToTheOwnersTable) {
    AddCharacter(0x4002, 0, 0);
    const struct {
        int kind, sub;
        int withoutOwner;  // the failure code while the owner entry is null
        int routedRow;
    } kRows[] = {
        {19, 2, 2, 496},    // Misc Watch "Is ZEPT Active": the front end
        {80, 12, 1, 426},   // Misc Controls "Passenger Rescued": gameplay
        {65, 6, 1, 300},    // Flash Control "Start Hack"
        {77, 13, 1, 367},   // Content Control "Set Health"
    };
    for (const auto& c : kRows) {
        GSElement e = Make(c.kind, c.sub);
        if (c.kind == 0 || c.kind == 70) SetInt(e, c.kind, 0, 0x4002);
        g_GSActionOwners = {};
        g_rows.clear();
        EXPECT_EQ(Run(e), c.withoutOwner) << c.kind << " " << c.sub;
        g_GSActionOwners = {Record, Record, nullptr, nullptr};
        if (c.kind == 77) AddContent(0x93, 0, 0, 0), SetInt(e, 77, 0, 0x93);
        EXPECT_EQ(Run(e), 1) << c.kind << " " << c.sub;
        ASSERT_EQ(g_rows.size(), 1u) << c.kind << " " << c.sub;
        EXPECT_EQ(g_rows[0], c.routedRow);
    }
    // "Trigger State Block" is applied by the characters' loader (tested with it), never handed to gameplay.
    ZWListSet* block = map->m_stateBlocks[0].PushBack();
    ASSERT_NE(block, nullptr);
    ZWSetName(block->name, sizeof block->name, "Initial");
    for (const char* name : {"iNITIAL", "Respawn", ""}) {
        GSElement e = Make(80, 2);
        SetText(e, 416, 1, name);
        g_rows.clear();
        EXPECT_EQ(Run(e), 1);
        EXPECT_TRUE(g_rows.empty()) << name << ": the characters' loader applies state blocks, not gameplay";
    }
    map->m_stateBlocks[0].Clear();
    // Objectives: a watch asks the state, a control hands it on.
    static int s_state = -1;
    static std::string s_set;
    g_GSActionOwners.objectiveState = [](const char*) { return s_state; };
    g_GSActionOwners.setObjective = [](const char* name, int state) { s_set = std::string(name) + std::to_string(state); };
    GSElement watch = Make(13, 0), control = Make(72);
    SetText(watch, 13, 0, "Escape");
    SetText(control, 72, 0, "Escape");
    SetInt(control, 72, 1, 2);
    for (int state : {-1, 1, 2, 4, 5}) {
        s_state = state;
        EXPECT_EQ(Run(watch), state >= 2 && state <= 4 ? 1 : 2) << state;
    }
    EXPECT_EQ(Run(control), 1);
    EXPECT_EQ(s_set, "Escape2");
}

TEST_F(GraphObjectActions, BossRowsReadAndDriveTheBody) {
    const AIClassFactory savedFactory = g_AIClassFactory;
    InstallPyraClasses();
    // Without a boss its health and arms compare 1, its phase 0, it is not protected and has lost no arm.
    const struct {
        int sub;
        const char* value;
        float arm;  // the arm number of rows 475 and 477
        int noBoss, boss;
    } watches[] = {
        {0, "1", 0, 1, 2},      // Health: the boss at 0.5
        {0, "0.5", 0, 2, 1},
        {1, "1", 2, 1, 2},      // Arm Health of arm 2, worn to 0.25
        {1, "0.25", 2, 2, 1},
        {1, "1", 7, 1, 1},      // an arm number outside 1..6 reads a whole arm
        {2, "", 0, 2, 1},       // Is Protected
        {3, "", 1, 2, 1},       // Arm Destroyed: arm 1
        {3, "", 2, 2, 2},
        {3, "", 0, 2, 2},
        {4, "0", 0, 1, 2},      // Phase: 1 after arm 1 was lost
        {4, "1", 0, 2, 1},
    };
    auto run = [&](const auto& w) {
        GSElement e = Make(17, w.sub);
        const int row = 474 + w.sub;
        const bool compares = w.sub == 0 || w.sub == 1 || w.sub == 4;
        const int valueField = w.sub == 1 ? 3 : 2;
        if (w.sub == 1 || w.sub == 3) SetText(e, row, 1, std::to_string(w.arm).c_str());
        if (compares) SetInt(e, row, valueField - 1, 0), SetText(e, row, valueField, w.value);
        return Run(e);
    };
    for (const auto& w : watches) EXPECT_EQ(run(w), w.noBoss) << w.sub << " " << w.value;
    CActor* pyra = AddCharacter(0x4007, 0, 0, ActorType_Pyra);
    ASSERT_NE(pyra, nullptr);
    auto* body = static_cast<CPyraPawn*>(pyra);
    EXPECT_EQ(run(watches[0]), 1) << "its brain has no character: no boss yet";
    CharacterController character;
    pyra->m_pController->SetCharacter(&character);
    pyra->m_fHealth = 0.5f;
    body->m_afArmHealth[1] = 0.25f;
    // "Set Arm Destroyed" 1 loses arm index 0; 0 and 7 are no arm.
    for (float arm : {1.0f, 0.0f, 7.0f}) {
        GSElement destroy = Make(83, 1);
        SetText(destroy, 465, 1, std::to_string(arm).c_str());
        EXPECT_EQ(Run(destroy), 1);
    }
    EXPECT_EQ(body->CountLiveArms(), 5);
    for (const auto& w : watches) EXPECT_EQ(run(w), w.boss) << w.sub << " " << w.value;
    // "Set Protection" 0 then 1; from phase 4 it stays off.
    GSElement protect = Make(83, 0);
    for (const auto& [phase, value, want] : {std::tuple{1, "0", 0}, {1, "1", 1}, {4, "1", 0}}) {
        body->m_pPyraController->m_iPhase = phase;
        SetText(protect, 464, 1, value);
        EXPECT_EQ(Run(protect), 1);
        EXPECT_EQ(body->m_bProtected, want) << phase << " " << value;
    }
    pyra->m_pController->SetCharacter(nullptr);
    g_AIClassFactory = savedFactory;
}

TEST_F(GraphObjectActions, GameWideRowsAndDistances) {
    const struct {
        int kind, sub, field;
        const char* value;
        int op;
        int result;
    } kWatches[] = {
        {19, 1, -1, nullptr, 0, 1},  // "Is Stats Screen Active" in state 29
        {19, 9, 2, "1", 3, 1},       // "Difficulty Level" >= 1 at 2
        {19, 9, 2, "3", 3, 2},
        {19, 16, 2, "4", 0, 1},      // "Chapter Select Value" = 4
    };
    GameStateNumber = 29;
    CurrentDifficulty = 2;
    const int32_t chapterSelect = ChapterSelectValue;
    ChapterSelectValue = 4;
    for (const auto& c : kWatches) {
        GSElement e = Make(c.kind, c.sub);
        const int row = GSSubKindRow(c.kind, c.sub);
        if (c.value) SetInt(e, row, 1, c.op), SetText(e, row, c.field, c.value);
        EXPECT_EQ(Run(e), c.result) << c.sub << " " << (c.value ? c.value : "");
    }
    ChapterSelectValue = chapterSelect;
    GameStateNumber = 28;
    GSElement stats = Make(19, 1);
    EXPECT_EQ(Run(stats), 2);

    // "Tharne Override" takes the value; one no word holds is refused.
    GSElement tharne = Make(80, 1);
    WriteGameVariable("v:&big", 1e30f, 0, 0);
    for (auto [text, expected] : {std::pair{"7.9", 7}, {"v:&big", 7}, {"-2", -2}}) {
        SetText(tharne, 415, 1, text);
        EXPECT_EQ(Run(tharne), 1);
        EXPECT_EQ(g_TharneOverride, expected) << text;
    }
    // "Water Power Level" stores the value as it is.
    GSElement level = Make(80, 0);
    SetText(level, 414, 1, "0.75");
    EXPECT_EQ(Run(level), 1);
    EXPECT_EQ(g_GSWaterPowerLevel, 0.75f);
    g_GSWaterPowerLevel = 0.0f;
    // "Enable Spline": 0 marks it off (bit 30), any other value on again; a run with models (bit 1) hides or shows
    // the segment models the regions list for it (item kind 10, the run's index), another run's stay.
    const int i = map->m_splines.count[0]++;
    map->m_splines.GrowToCount(0, 4);
    ZWSpline* spline = map->m_splines.At(0, i);
    *spline = ZWSpline{};
    spline->uid = 0x7001;
    spline->flags = 0x3;
    UidTableAdd(kUidSpline, 0x7001, i);
    ZWRegion* wide = map->GetRegion(kZWRegionMapWide);
    const int firstItem = wide->items.Count();
    wide->AppendItem(10, 901, uint32_t(i));
    wide->AppendItem(10, 902, uint32_t(i));
    wide->AppendItem(10, 903, uint32_t(i + 1));
    wide->AppendItem(6, 904, uint32_t(i));
    static std::vector<std::pair<uint32_t, int>> s_hidden;
    s_hidden.clear();
    const auto savedOps = g_ZWRegionModelOps;
    g_ZWRegionModelOps.setHidden = [](uint32_t handle, int hidden) { s_hidden.push_back({handle, hidden}); };
    GSElement enable = Make(80, 21);
    SetInt(enable, 435, 1, 0x7001);
    for (auto [text, flags, hidden] : {std::tuple{"0", 0x40000003u, 1}, {"1", 0x3u, 0}}) {
        SetText(enable, 435, 2, text);
        EXPECT_EQ(Run(enable), 1);
        EXPECT_EQ(spline->flags, flags) << text;
        EXPECT_EQ(s_hidden, (std::vector<std::pair<uint32_t, int>>{{901, hidden}, {902, hidden}})) << text;
        s_hidden.clear();
    }
    spline->flags = 0x1;
    SetText(enable, 435, 2, "0");
    EXPECT_EQ(Run(enable), 1);
    EXPECT_TRUE(s_hidden.empty()) << "a spline without models hides nothing";
    g_ZWRegionModelOps = savedOps;
    wide->items.count = firstItem;

    // "Teleport" puts the player at the point facing the direction.
    CActor* player = AddCharacter(0x4003, 0, 0, ActorType_Player);
    GSElement teleport = Make(80, 33);
    SetFloats(teleport, 447, 1, {300, 400, -50, 0});
    SetFloats(teleport, 447, 2, {90, 0, 0, 0});
    EXPECT_EQ(Run(teleport), 1);
    EXPECT_EQ(player->m_vPosition.x, 300.0f);
    EXPECT_NEAR(player->m_vFacing.y, 1.0f, 1e-6f);

    // "Char-Char" with "<" 2 holds while the characters are under 2 units apart.
    AddCharacter(0x4004, 100, 100);
    CActor* other = AddCharacter(0x4005, 101.5f, 100);
    GSElement near = Make(11, 1);
    SetInt(near, 275, 1, 0x4004);
    SetInt(near, 275, 2, 0x4005);
    SetInt(near, 275, 3, 4);
    SetText(near, 275, 4, "2");
    EXPECT_EQ(Run(near), 1);
    other->m_vPosition.x = 103.0f;
    EXPECT_EQ(Run(near), 2);
    SetInt(near, 275, 2, 0x4999);  // no such character
    EXPECT_EQ(Run(near), 2);

    // The character's own cover state, and its panic level (0..1).
    CharacterController controller;
    other->m_pController->SetCharacter(&controller);
    GSElement cover = Make(0, 3), panic = Make(70, 27);
    SetInt(cover, 0, 0, 0x4005);
    SetInt(panic, 70, 0, 0x4005);
    controller.currentState = 60;
    EXPECT_EQ(Run(cover), 1);
    controller.currentState = 0;
    EXPECT_EQ(Run(cover), 2);
    for (auto [text, level] : {std::pair{"0.4", 0.4f}, {"3", 1.0f}, {"-1", 0.0f}}) {
        SetText(panic, 191, 2, text);
        EXPECT_EQ(Run(panic), 1);
        EXPECT_FLOAT_EQ(controller.panicOverride, level) << text;
    }
    other->m_pController->SetCharacter(nullptr);

    // "Button State" past the 39 buttons or the three states never holds.
    GSElement button = Make(2);
    for (auto [b, s] : {std::pair{39, 0}, {0, 3}, {-1, 0}}) {
        SetInt(button, 2, 0, b);
        SetInt(button, 2, 1, s);
        EXPECT_EQ(Run(button), 2) << b << " " << s;
    }
}

struct MediaLog {
    std::vector<std::string> calls;
    bool free = false;
};
MediaLog* g_media = nullptr;

TEST_F(GraphObjectActions, StreamsMusicLipSyncAndFlashGoto) {
    MediaLog log;
    g_media = &log;
    g_SequenceGameServices.playVoiceStream = [](int32_t id, int* slot, int32_t, const Vec3* at, int, float) {
        g_media->calls.push_back("stream " + std::to_string(id) + (at ? " at" : ""));
        return *slot = 3, 1;
    };
    g_SequenceGameServices.isVoiceFree = [](int) { return g_media->free ? 1 : 0; };
    g_ScriptSoundSystem.playMusic = [](const char* path, const ScriptSound3DParams*, int, int, int mode, float fade, int) {
        g_media->calls.push_back(std::string(path) + " " + std::to_string(mode) + " " + std::to_string(int(fade)));
        return 5u;
    };
    g_ScriptSoundSystem.stopMusic = [](uint32_t voice, int, float) { g_media->calls.push_back("stop " + std::to_string(voice)); };

    // "Lip Sync": 2 on its first run, then 2 until its line has finished, then 1.
    AddCharacter(0x4006, 0, 0);
    GSElement lip = Make(70, 24);
    SetInt(lip, 70, 0, 0x4006);
    SetInt(lip, 188, 2, 0x30002);
    SetInt(lip, 188, 3, 4);
    EXPECT_EQ(Run(lip, 1), 2);
    EXPECT_EQ(Run(lip), 2);
    log.free = true;
    EXPECT_EQ(Run(lip), 1);
    EXPECT_EQ(GSActions::NamedSoundCount(), 1);

    GSElement music = Make(74, 4), stop = Make(74, 5);
    SetText(music, 318, 1, "Theme");
    SetText(music, 318, 2, "1");
    SetText(music, 318, 3, "2");
    SetText(stop, 319, 1, "0");
    SetText(stop, 319, 2, "3");
    EXPECT_EQ(Run(music), 1);
    EXPECT_EQ(Run(stop), 1);
    EXPECT_EQ(Run(stop), 1);  // nothing playing any more
    const std::vector<std::string> kCalls = {"stream 196610 at", "sfx\\music\\Theme 1 2", "stop 5"};
    EXPECT_EQ(log.calls, kCalls);

    // Flash "Goto": a number is a frame, a text a label after its clip path; the tutorial clip sets the flag.
    g_ScriptGameOwners.movies.queue = [](const char* movie, const char* path, const char* function, const char* types,
                                         const ScriptValueBlock* args) {
        std::string s = std::string(movie) + "|" + path + "|" + function + "|" + types + "|";
        s += types[0] == 'f' ? std::to_string(int(args->GetFloat(0))) : std::string(args->GetString(0));
        g_media->calls.push_back(s);
    };
    log.calls.clear();
    GSElement go = Make(65, 3);
    SetText(go, 65, 0, "flash\\hud");
    for (const char* v : {"12", "Menu.Intro", "Tutorial.Off"}) {
        SetText(go, 297, 2, v);
        EXPECT_EQ(Run(go), 1) << v;
    }
    const std::vector<std::string> kGotos = {"flash\\hud||gotoAndStop|f|12", "flash\\hud|Menu|gotoAndStop|s|Intro",
                                             "flash\\hud|Tutorial|gotoAndStop|s|Off"};
    EXPECT_EQ(log.calls, kGotos);
    EXPECT_EQ(g_GSTutorialFlag, 0);
    SetText(go, 297, 2, "Tutorial.On");
    Run(go);
    EXPECT_EQ(g_GSTutorialFlag, 1);
}

TEST(GraphSupportRoutines, ContextIconsLinksAndResets) {
    AreaTrigger t = {};
    t.flags = 0x10015u | 0x80u;  // kept bits, an old icon
    SetTriggerContextIcon(&t, 2);
    EXPECT_EQ(t.flags, 0x10010035u);
    SetTriggerContextIcon(&t, 2);  // no change: the changed bit is not set again
    EXPECT_EQ(t.flags, 0x10010035u);
    t.flags &= ~0x10000000u;
    SetTriggerContextIcon(&t, 2);
    EXPECT_EQ(t.flags, 0x10035u);
    SetTriggerContextIcon(&t, 99);  // no icon
    EXPECT_EQ(t.flags, 0x10010015u);

    GSLink links[2] = {};
    GSElement e = {};
    e.links = links;
    e.linkCount = 2;
    e.linkCapacity = 2;
    EXPECT_EQ(GetGraphLink(1, &e), &links[1]);
    EXPECT_EQ(GetGraphLink(2, &e), nullptr);  // the count of a full array
    e.linkCount = 1;
    EXPECT_EQ(GetGraphLink(1, &e), &links[1]);  // the next free entry
    EXPECT_EQ(GetGraphLink(-1, &e), nullptr);
    uint8_t block[8] = {};
    e.params = block, e.paramSize = 8, e.kind = 77, e.activations = 3;
    ResetGSElement(&e);
    EXPECT_EQ(e.params, nullptr);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.activations, 0);
    EXPECT_EQ(e.linkCount, 0);
    EXPECT_EQ(e.links, nullptr);  // borrowed links let go
}

// A rectangle's centre (its box from top to base), the far marker for a missing one; an asset's name by
// its packed reference, "<None>" past the references or the entries.
TEST_F(GraphObjectActions, RectangleCentresAndAssetNames) {
    const int i = map->AddRect();
    ASSERT_GE(i, 0);
    ZWRect* r = map->GetRect(i);
    r->uid = 0x2201;
    r->x1 = 100, r->x2 = -300, r->y1 = 40, r->y2 = 80, r->top = -200, r->base = 0;
    UidTableAdd(kUidRect, 0x2201, i);
    const Vec4* c = GetRectangleCentre(map.get(), 0x2201);
    EXPECT_EQ((std::vector<float>{c->x, c->y, c->z}), (std::vector<float>{-100, 60, -100}));
    for (uint32_t uid : {0u, 0xFFFFFFFFu, 0x2202u}) {
        c = GetRectangleCentre(map.get(), uid);
        EXPECT_EQ((std::vector<float>{c->x, c->y, c->z, c->w}), (std::vector<float>{1e23f, 1e23f, 1e23f, 0})) << uid;
    }
    UidTableRemove(kUidRect, 0x2201, 0);

    ZWAsset asset = {};
    ZWSetName(asset.name, sizeof asset.name, "crate");
    map->GetAssetGroup(3)->assets.PushBack(asset);
    for (auto [packed, name] : {std::pair{0x30000u, "crate"}, {0x30001u, "<None>"}, {0x00000u, "<None>"},
                                {0x830000u, "<None>"}, {0x7F0000u, "<None>"}})
        EXPECT_STREQ(GetAssetName(packed, map.get()), name) << packed;
    map->GetAssetGroup(3)->assets.Clear();
}

int g_regionsClear = 1;

// "Trigger Scanner" on a door of a two-room grid: the scan request its beam answers, by the door's flags,
// the level it asks for and whether its rooms are clear; a fixed door and a game without the player
// change nothing.
TEST_F(GraphObjectActions, TriggerScannerSetsTheDoorsScanRequest) {
    BuildActGrid(*map, 2, 1);
    const int region = map->GetRect(0)->region;
    ASSERT_GT(map->GetRegion(region)->doorEdges.Count(), 0);
    const int ei = int(uint32_t(*map->GetRegion(region)->edgeRefs.At(*map->GetRegion(region)->doorEdges.At(0))) & 0x3FFFFFFF);
    ZWEdge* edge = map->GetEdge(ei);
    ZWEdgeDesc* door = map->GetEdgeDesc(edge);
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(map->FindIndexByUid(kUidEdge, edge->uid), ei);
    g_SequenceGameServices.isRegionClearOfActors = [](ZWMap*, int) { return g_regionsClear; };
    const int32_t savedLevel = g_SecurityLevel;
    const struct {
        bool player;
        uint32_t flags, level;
        int32_t security;
        int clear;
        int32_t request;  // from 9
    } kCases[] = {
        {true, 0x20, 2, 3, 1, 9},   {true, 0x20, 2, 3, 0, 1},    {true, 0x20, 2, 2, 0, 1},  // clear: no change
        {true, 0x20, 4, 3, 1, 2},   {true, 0x0, 0, 3, 0, 2},     {true, 0x28, 0, 3, 0, 2},
        {true, 0x30, 0, 3, 0, 2},   {true, 0x120, 4, 3, 0, 9},   {false, 0x0, 0, 3, 0, 9},
    };
    for (const auto& k : kCases) {
        if (k.player && actors.empty()) AddCharacter(0x700, 0, 0, ActorType_Player);
        if (!k.player)
            for (CActor* a : actors) GetActorManager()->RemoveActor(a);
        if (!k.player) actors.clear();
        door->flags = k.flags;
        door->accessLevel = k.level;
        g_SecurityLevel = k.security;
        g_regionsClear = k.clear;
        DoorScanRequest(*door) = 9;
        GSElement e = Make(71, 235 - kGSRowTable[71][GSSelectorField(71) + 1]);
        SetInt(e, 235, 0, int32_t(edge->uid));
        EXPECT_EQ(Run(e), 1);
        EXPECT_EQ(DoorScanRequest(*door), k.request) << k.flags << " " << k.level << " " << k.clear << " " << k.player;
    }
    g_SecurityLevel = savedLevel;
}

// "Force Save" keeps the save point and asks for a save unless play is being left or restarted, a save is being
// written or saves are off; a value that is no number keeps nothing. "Drown Damage Enable" with 0 spares the player
// drowning damage. "Enable Selection Set" enables the set of the rectangle's area.
TEST_F(GraphObjectActions, SavePointDrownDamageAndSelectionSets) {
    const SavePointWords saved = g_SavePoint;
    const struct {
        int32_t state, busy, enabled;
        float direction;
        int32_t request;
        bool kept;
    } kSaves[] = {
        {2, 0, 1, 90.0f, 1, true},  {43, 0, 1, 90.0f, 0, true}, {55, 0, 1, 90.0f, 0, true},
        {2, 1, 1, 90.0f, 0, true},  {2, 0, 0, 90.0f, 0, true},  {2, 0, 1, std::nanf(""), 0, false},
    };
    for (const auto& c : kSaves) {
        g_SavePoint = {};
        g_SavePoint.busy = c.busy, g_SavePoint.enabled = c.enabled;
        GameStateNumber = c.state;
        GSElement save = Make(80, 18);
        SetFloats(save, 432, 1, {100.0f, 300.0f, -5.0f, 0.0f});
        SetFloats(save, 432, 2, {c.direction});
        SetText(save, 432, 3, "2");
        EXPECT_EQ(Run(save), 1);
        EXPECT_EQ(g_SavePoint.request, c.request) << c.state << " " << c.busy << " " << c.enabled;
        EXPECT_EQ(g_SavePoint.position[1], c.kept ? 300.0f : 0.0f) << c.state;
        EXPECT_EQ(g_SavePoint.value, c.kept ? 2.0f : 0.0f) << c.state;
    }
    g_SavePoint = saved;

    GSElement drown = Make(80, 19);
    Run(drown);  // no player: nothing to change
    CActor* player = AddCharacter(0x4001, 0, 0, ActorType_Player);
    for (auto [text, word] : {std::pair{"0", 1}, {"2.5", 0}, {"0", 1}}) {
        SetText(drown, 433, 1, text);
        EXPECT_EQ(Run(drown), 1);
        EXPECT_EQ(player->noDrownDamage, word) << text;
    }

    UidTableAdd(kUidRect, 0x51, 0);
    const int set = map->AddSelectionSet(0x61);
    ASSERT_GE(set, 0);
    for (auto [rect, key, enabled] : {std::tuple{0x52u, 0x61u, 0}, {0x51u, 0x62u, 0}, {0x51u, 0x61u, 1}}) {
        GSElement e = Make(80, 20);
        SetInt(e, 434, 1, int32_t(rect));
        SetInt(e, 434, 2, int32_t(key));
        EXPECT_EQ(Run(e), 1);
        EXPECT_EQ(map->m_selectionSets[0].At(set)->enabled, enabled) << rect << " " << key;
    }
}

// "Is Visible": the item's model is shown (a model that exists and is not hidden) and the item passes the view test.
TEST_F(GraphObjectActions, IsVisibleNeedsTheItemsShownModelAndTheView) {
    ASSERT_EQ(InitModelInstanceTable(16), 1);
    ZWCameraObject camera;
    camera.Reset();
    camera.SetPosition(MakeVec3(0, 0, -100));
    camera.SetFov(1.0f);
    const Vec3 ahead = Vec3Add(camera.GetPosition(), Vec3Scale(camera.GetForward(0), 500.0f));
    ZWContent* item = AddContent(0x95, ahead.x, ahead.y, ahead.z);
    GSElement watch = Make(1, 206 - kGSRowTable[1][GSSelectorField(1) + 1]);
    SetInt(watch, 206, 0, 0x95);
    SetText(watch, 206, 2, "10");
    const ModelInstanceHandle model = CreateModelInstance();
    EXPECT_EQ(Run(watch), 2) << "no camera";
    map->m_cameraTable[1] = &camera;
    map->m_cameraIds[0] = {7, 1};
    map->m_defaultCameraId = 7;
    EXPECT_EQ(Run(watch), 2) << "no model";
    item->modelInstance = uint32_t(model);
    EXPECT_EQ(Run(watch), 1);
    SetModelInstanceHidden(model, 1);
    EXPECT_EQ(Run(watch), 2) << "hidden";
    SetModelInstanceHidden(model, 0);
    item->position.x -= 2000.0f * camera.GetForward(0).x, item->position.y -= 2000.0f * camera.GetForward(0).y;
    item->position.z -= 2000.0f * camera.GetForward(0).z;
    EXPECT_EQ(Run(watch), 2) << "behind the camera";
    map->m_cameraTable[1] = nullptr;
    map->m_cameraIds[0] = {0, 0};
    FreeModelInstanceTable();
}

}  // namespace
