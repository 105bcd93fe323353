// The character loader on the build's behaviour data: the player's character made once at the act's start, found by
// the physics step through its seams, taken out of play at its end and put back at the next act's start, released
// at the game's end; no other character is the loader's; a player whose graph or ragdoll file is missing is reported
// once and left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include "app/core/file_layer.h"
#include "app/input.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "app/core/console_handler.h"
#include "physics/physics_lock.h"
#include "game/game_flow.h"
#include "physics/physics_characters.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_world.h"
#include "platform/behaviour/bhv_object.h"
#include "tests/support/regression_inputs.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr char kPlayerLine[] =
    "Characters: player set up: graph set 0, 34 bones, 17 ragdoll bodies, 413 of 413 states\n";

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct WorldCounts {
    int bodies, phantoms, constraints;
    bool operator==(const WorldCounts&) const = default;
};
WorldCounts Counts() {
    PhysWorld* w = GetPhysicsWorld();
    return {w->BodyCount(), w->PhantomCount(), w->ConstraintCount()};
}

class CharacterLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        CreatePhysicsWorld();
        m_hooks = g_PhysicsCharacterHooks;
    }
    void TearDown() override {
        UnloadCharacters();
        SetPlayerLoadEntryForTests(nullptr);
        g_PhysicsCharacterHooks = m_hooks;
        ResetPhysicsWorldForTests();
        SetDataRoot("");
    }

    // The start of play and the player her pool asks for.
    static CharacterController* StartPlayWithThePlayer() {
        RunGameFlowSteps(kStepsStartOfPlay);
        CharacterController* player = MakePlayerCharacter();
        EXPECT_EQ(LoadedCharacterCount(), 1);
        EXPECT_EQ(LoadedCharacterAt(0), player);
        return player;
    }

private:
    PhysicsCharacterHooks m_hooks{};
};

TEST_F(CharacterLoaderTest, ThePlayerIsMadeOnceAndKeptBetweenPlaysAndThePhysicsStepFindsHer) {
    ASSERT_TRUE(InstallCharacterLoader());
    EXPECT_EQ(g_PhysicsCharacterHooks.npcRowCount, nullptr) << "no character of the loader's is an NPC row";
    const WorldCounts empty = Counts();
    ConsoleCapture console;
    RunGameFlowSteps(kStepsStartOfPlay);
    EXPECT_EQ(LoadedCharacterCount(), 0) << "the start of play makes no character of its own";
    EXPECT_EQ(GetPlayerCharacterController(), nullptr);
    CharacterController* player = MakePlayerCharacter();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(MakePlayerCharacter(), player) << "made once";
    const std::string text = console.Take();
    ASSERT_EQ(LoadedCharacterCount(), 1) << text;
    EXPECT_EQ(LoadedCharacterAt(0), player);
    EXPECT_EQ(Occurrences(text, kPlayerLine), 1) << text;
    EXPECT_EQ(Occurrences(text, " set up: "), 1) << text;
    EXPECT_EQ(GetPlayerCharacterController(), player);
    EXPECT_EQ(GameFlags.playerPresent, 1);
    EXPECT_TRUE(bool(player->facialBehaviour.graph)) << "the player has a face";

    // Where she stands, and what the physics step's look-ups give; a ragdoll body's character word is her behaviour
    // character, a listener's plain flag word names no character at all.
    const auto expectInPlay = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(player->outOfWorld);
        const Vec4 root = player->behaviourCharacter.worldFromModel.translation;
        EXPECT_NEAR(root.x, kDemoPlayerStartX * 0.01f, 1e-5f);
        EXPECT_NEAR(root.y, kDemoPlayerStartY * 0.01f, 1e-5f);
        EXPECT_NEAR(root.z, 0.0f, 1e-5f);
        const Vec4 facing = player->ComputeFacing();
        EXPECT_NEAR(facing.x, 0.0f, 1e-4f);
        EXPECT_NEAR(facing.y, 1.0f, 1e-4f);
        PhysicsActorView actor{};
        EXPECT_EQ(g_PhysicsCharacterHooks.findActor(&player->behaviourCharacter, &actor), 1);
        EXPECT_EQ(g_PhysicsCharacterHooks.findActor(reinterpret_cast<void*>(uintptr_t(1)), &actor), 0);
        ASSERT_EQ(g_PhysicsCharacterHooks.findActor(player, &actor), 1);
        EXPECT_EQ(actor.health, 1.0f);
        EXPECT_EQ(actor.type, 0);
        EXPECT_NEAR(actor.position.x, kDemoPlayerStartX, 1e-3f);
        EXPECT_NEAR(actor.position.y, kDemoPlayerStartY, 1e-3f);
        int32_t first = 0, fourth = 0;
        EXPECT_EQ(g_PhysicsCharacterHooks.regionIds(player, &first, &fourth), 1);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(fourth, -1);
        EXPECT_EQ(g_PhysicsCharacterHooks.player(), player);
        EXPECT_EQ(g_PhysicsCharacterHooks.playerInPlay(), 1);
        EXPECT_GT(Counts().bodies, empty.bodies);
        // The ragdoll stands at her bones and stays there while the world steps (no character step drives it yet).
        const Vec4 pelvis = player->GetBoneBodyPosition(player->pelvisBone);
        EXPECT_NEAR(pelvis.x, kDemoPlayerStartX * 0.01f, 0.05f);
        EXPECT_NEAR(pelvis.y, kDemoPlayerStartY * 0.01f, 0.05f);
        EXPECT_GT(pelvis.z, 0.5f);
        for (int i = 0; i < 30; ++i) GetPhysicsWorld()->Step(1.0f / 30.0f);
        EXPECT_EQ(player->GetBoneBodyPosition(player->pelvisBone).z, pelvis.z);
    };
    expectInPlay("made");

    // The end of play takes her out of the world and of the list; she is no longer the game's player.
    const auto expectOutOfPlay = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(LoadedCharacterCount(), 0);
        EXPECT_EQ(GetPlayerCharacterController(), nullptr);
        EXPECT_EQ(GameFlags.playerPresent, 0);
        EXPECT_EQ(g_PhysicsCharacterHooks.player(), nullptr);
        EXPECT_TRUE(player->outOfWorld);
        EXPECT_EQ(Counts().bodies, empty.bodies);
        EXPECT_EQ(Counts().constraints, empty.constraints);
    };
    {
        PhysicsWriteScope write;  // walked off: the next play starts her at the act's start again
        player->Reset(1.0f, Vec4{6.0f, 2.0f, 0.0f, 0.0f});
    }
    RunGameFlowSteps(kStepsReturnToMainMenu);
    expectOutOfPlay("back in the main menu");

    // The next start of play puts the same character back from the same graph templates and name lists.
    BhvGraph* graphTemplate = CharacterController::BehaviourGraphTemplate(0);
    const int32_t events = BehaviourEventNameList(0)->Count();
    const int32_t animations = hkABIBehavUtils::AnimationCacheCount();
    RunGameFlowSteps(kStepsStartOfPlay);
    ASSERT_EQ(LoadedCharacterCount(), 1);
    EXPECT_EQ(LoadedCharacterAt(0), player);
    EXPECT_EQ(GetPlayerCharacterController(), player);
    EXPECT_EQ(GameFlags.playerPresent, 1);
    EXPECT_EQ(MakePlayerCharacter(), player);
    EXPECT_EQ(Occurrences(console.Take(), " set up: "), 0);
    EXPECT_EQ(CharacterController::BehaviourGraphTemplate(0), graphTemplate);
    EXPECT_EQ(BehaviourEventNameList(0)->Count(), events);
    EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), animations);
    expectInPlay("put back");
    RunGameFlowSteps(kStepsResetPlaySession);
    expectOutOfPlay("after the reset of play");
    // Asked for out of play (pools built again without a start of play before), she comes back in play.
    EXPECT_EQ(MakePlayerCharacter(), player);
    expectInPlay("asked for out of play");
    EXPECT_EQ(LoadedCharacterCount(), 1);

    // The game's end releases her and leaves the world as it was.
    UnloadCharacters();
    EXPECT_TRUE(Counts() == empty) << "bodies " << Counts().bodies << ", phantoms " << Counts().phantoms;
}

// The regions under her five points follow her from room to room.
TEST_F(CharacterLoaderTest, TheRegionsUnderTheCharacterAreThoseOfItsRoom) {
    ASSERT_TRUE(InstallCharacterLoader());
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->Reset();
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    map->RebuildEdges();  // gives the rectangles their regions
    CharacterController* c = StartPlayWithThePlayer();
    ASSERT_NE(c, nullptr);
    int rooms[2] = {-1, -1};
    const Vec3 places[2] = {MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0), MakeVec3(600, 200, 0)};  // rooms 1, 2
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        {
            PhysicsWriteScope write;
            c->Reset(0.0f, Vec4{places[i].x * 0.01f, places[i].y * 0.01f, 0.0f, 0.0f});
        }
        const Vec4 root = c->behaviourCharacter.worldFromModel.translation;
        const int rect = map->FindRectAtPoint(MakeVec3(root.x * 100.0f, root.y * 100.0f, -1.0f),
                                              map->m_defaultRangeLow, map->m_defaultRangeHigh);
        ASSERT_GE(rect, 0);
        const int room = rooms[i] = map->GetRectRegion(rect);
        ASSERT_GE(room, 0);
        RefreshCharacterRegions(*c, map.get());
        for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(c->regionUnderPoint[k], room) << "point " << k;
        RefreshCharacterRegions(*c, nullptr);
        for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(c->regionUnderPoint[k], -1);
    }
    EXPECT_NE(rooms[0], rooms[1]) << "room 1, then room 2";
}

// A character no AI drives turns to the player: its stick points at her while it faces more than 10 degrees away.
TEST_F(CharacterLoaderTest, TheStickOfACharacterNoAIDrivesPointsAtThePlayerUntilItFacesHer) {
    ASSERT_TRUE(InstallCharacterLoader());
    CharacterController* player = StartPlayWithThePlayer();
    ASSERT_NE(player, nullptr);
    std::unique_ptr<CharacterController> soldier;
    {
        PhysicsWriteScope write;
        soldier.reset(new CharacterController(GetPhysicsWorld(), "havokbehaviour\\Terrorist_SG", "Terrorist",
                                              "characters\\Terrorist_Ragdoll_v02.hkx",
                                              "characters\\Terrorist_Ragdoll_v02.hkx", 65, nullptr, kGraphSetTerrorist,
                                              2, Vec4{6.0f, 2.0f, 0.0f, 0.0f}));
    }
    ASSERT_TRUE(soldier->IsSetUp());
    {
        PhysicsWriteScope write;
        soldier->Reset(0.0f, Vec4{6.0f, 2.0f, 0.0f, 0.0f});  // in room 2
    }
    const Vec4 from = soldier->behaviourCharacter.worldFromModel.translation;
    const Vec4 to = player->behaviourCharacter.worldFromModel.translation;
    const float dx = to.x - from.x, dy = to.y - from.y, l = std::sqrt(dx * dx + dy * dy);
    const float towardPlayer = std::atan2(dy, dx);
    struct Case {
        float offDegrees;  // the soldier's facing against the direction of the player, to its left
        bool stick;
    };
    for (const Case& k : {Case{30.0f, true}, Case{-11.0f, true}, Case{9.0f, false}, Case{0.0f, false}}) {
        SCOPED_TRACE(k.offDegrees);
        {
            PhysicsWriteScope write;
            // A reset heading of 0 faces the model's forward, +y; headings turn to the left.
            soldier->Reset(towardPlayer + k.offDegrees * 0.017453292f - 1.5707964f, from);
        }
        CharacterStepInput in{};
        BuildNpcStepInput(*soldier, in);
        EXPECT_EQ(in.getUpRequest, 1);
        if (k.stick) {
            EXPECT_NEAR(in.stickRight, dx / l, 1e-4f);
            EXPECT_NEAR(in.stickUp, dy / l, 1e-4f);
        } else {
            EXPECT_EQ(in.stickRight, 0.0f);
            EXPECT_EQ(in.stickUp, 0.0f);
        }
    }
    PhysicsWriteScope write;
    soldier.reset();
}

// "qenta.demowalk 2": a walk, a jog, the stick pulled back, then released; "qenta.demowalk 1" walks.
TEST_F(CharacterLoaderTest, TheScriptedWalksGiveTheirSticksInTurn) {
    ASSERT_TRUE(InstallCharacterLoader());
    CharacterController* player = StartPlayWithThePlayer();
    ASSERT_NE(player, nullptr);
    struct Case {
        const char* line;
        std::vector<std::pair<int, float>> sticks;  // (steps, stick along the camera's forward)
    };
    const Case cases[] = {{"qenta.demowalk 2", {{24, 0.5f}, {18, 1.0f}, {48, -1.0f}, {10, 0.0f}}},
                          {"qenta.demowalk 1", {{60, 0.7f}, {30, 0.7f}, {10, 0.0f}}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        ASSERT_EQ(RunConsoleLine(0, k.line), 1);
        RunGameFlowSteps(kStepsReturnToMainMenu);  // the script starts anew with the next play
        RunGameFlowSteps(kStepsStartOfPlay);
        player = LoadedCharacterAt(0);
        CharacterStepInput in{};
        std::vector<std::pair<int, float>> seen;
        float start[2] = {};
        for (int32_t i = 0; i < 100; ++i) {
            WritePlayerStepInput(*player, in);
            if (i == 0) start[0] = in.cameraForward[0], start[1] = in.cameraForward[1];
            if (seen.empty() || seen.back().second != in.stickUp) seen.emplace_back(0, in.stickUp);
            ++seen.back().first;
        }
        if (k.line[std::strlen(k.line) - 1] == '1') {
            // The walk's right turn turns the camera a quarter to the right, not the stick.
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0], std::make_pair(90, 0.7f));
            EXPECT_NEAR(in.cameraForward[0], start[1], 1e-4f);
            EXPECT_NEAR(in.cameraForward[1], -start[0], 1e-4f);
        } else {
            EXPECT_EQ(seen, k.sticks);
        }
    }
    ASSERT_EQ(RunConsoleLine(0, "qenta.demowalk 0"), 1);
}

// The step runs on a worker while the next frame's events rewrite the pads: it steers by the stick as it was taken
// for it, not by the pad state of the moment.
TEST_F(CharacterLoaderTest, TheStepSteersByTheStickTakenBeforeItWasRequested) {
    ASSERT_TRUE(InstallCharacterLoader());
    CharacterController* player = StartPlayWithThePlayer();
    ASSERT_NE(player, nullptr);
    const PadState saved = PadStates[0];
    PadStates[0] = PadState{};
    PadStates[0].attached = 1;
    PadStates[0].halfAxes[kPadLeftYUp] = 255;
    PadStates[0].halfAxes[kPadLeftXNeg] = 51;
    TakePlayerStepStick();
    PadStates[0].halfAxes[kPadLeftYUp] = 0;  // the next frame's poll, while the step runs
    PadStates[0].halfAxes[kPadLeftYDown] = 255;
    CharacterStepInput in{};
    WritePlayerStepInput(*player, in);
    EXPECT_FLOAT_EQ(in.stickUp, 1.0f);
    EXPECT_FLOAT_EQ(in.stickRight, -0.2f);
    PadStates[0].attached = 0;
    TakePlayerStepStick();
    WritePlayerStepInput(*player, in);
    EXPECT_EQ(in.stickUp, 0.0f);
    PadStates[0] = saved;
    TakePlayerStepStick();
}

// Out of the aim with the stick pushed home the run holster spins her (584 left, 585 right): on the demo's clips the
// spin ends within its turn and hands her to the idle, from where the stick walks her off. A spin with no end of its
// own held her on the spot for as long as the stick stayed pushed.
TEST_F(CharacterLoaderTest, TheSpinOutOfTheAimEndsInTheIdle) {
    ASSERT_TRUE(InstallCharacterLoader());
    CharacterController* player = StartPlayWithThePlayer();
    ASSERT_NE(player, nullptr);
    const auto send = [&](const char* event) {
        PhysicsWriteScope write;
        ASSERT_TRUE(player->RequestEventInline(player->FindEventId(event))) << event;
        player->UpdateCurrentState();
    };
    const auto step = [&] {
        PhysicsWriteScope write;
        player->UpdateBehaviourGraph(kStep);
        player->ProcessBehaviourEvents();
        player->UpdateCurrentState();
    };
    for (const auto& [event, spin] : {std::pair{"Backspin_Left", 504}, std::pair{"Backspin_Right", 505}}) {
        SCOPED_TRACE(event);
        send("Into_Target_Stood");
        for (int i = 0; i < 10; ++i) step();
        ASSERT_EQ(player->currentState, 45);
        send(event);
        ASSERT_EQ(player->currentState, spin);
        int steps = 0;
        while (player->currentState == spin && steps < 90) step(), ++steps;
        EXPECT_EQ(player->currentState, 0) << "after " << steps << " steps";
        EXPECT_LE(steps, 20);
    }
}

// The last case follows a level with the player made: her graph set's template, kept for the game, answers only for
// the graph it was built from.
TEST_F(CharacterLoaderTest, APlayerWithAMissingFileIsReportedAndLeftOut) {
    struct Case {
        const char* what;
        CharacterLoadEntry broken;
        bool afterALevel;
    };
    const Case cases[] = {
        {"graph", {"player", "havokbehaviour\\Terrorist_SG", "No_Such_Dead", "characters\\Terrorist_Ragdoll_v02.hkx",
                   "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerroristDead, 2, {200, 120, 0}, {0, 1}}, false},
        {"ragdoll", {"player", "havokbehaviour\\marra_m", "Qenta_Main.hkx", "characters\\Marra06_Skeleton.hkx",
                     "characters\\No_Such_Ragdoll.hkx", kGraphSetPlayer, 0, {200, 120, 0}, {0, 1}}, false},
        {"graph of a set built in the level before",
         {"player", "havokbehaviour\\marra_m", "No_Such_Main.hkx", "characters\\Marra06_Skeleton.hkx",
          "characters\\Marra06_Ragdoll.hkx", kGraphSetPlayer, 0, {200, 120, 0}, {0, 1}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.afterALevel) {
            SetPlayerLoadEntryForTests(nullptr);
            ASSERT_NE(MakePlayerCharacter(), nullptr);
            UnloadCharacters();
        }
        SetPlayerLoadEntryForTests(&k.broken);
        const WorldCounts empty = Counts();
        ConsoleCapture console;
        EXPECT_EQ(MakePlayerCharacter(), nullptr);
        EXPECT_EQ(MakePlayerCharacter(), nullptr) << "asked again";
        const std::string text = console.Take();
        EXPECT_EQ(Occurrences(text, "Characters: player not set up"), 2) << text;
        EXPECT_EQ(Occurrences(text, " set up: "), 0) << text;
        EXPECT_EQ(LoadedCharacterCount(), 0);
        EXPECT_EQ(GetPlayerCharacterController(), nullptr);
        EXPECT_EQ(GameFlags.playerPresent, 0);
        EXPECT_TRUE(Counts() == empty) << "bodies " << Counts().bodies << ", phantoms " << Counts().phantoms;
        // Nothing kept: her own files make her afterwards.
        SetPlayerLoadEntryForTests(nullptr);
        CharacterController* player = MakePlayerCharacter();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(Occurrences(console.Take(), kPlayerLine), 1);
        EXPECT_EQ(GetPlayerCharacterController(), player);
        UnloadCharacters();
        EXPECT_TRUE(Counts() == empty);
    }
}

// The player stands where the live act's "Initial" list places the record "Marra"; an act that places her nowhere,
// or at a point that is no number, leaves her at the table's point and says so.
TEST_F(CharacterLoaderTest, ThePlayerStandsAtTheActsStart) {
    ASSERT_TRUE(InstallCharacterLoader());
    const uint32_t nan = 0x7FC00000u;
    struct Case {
        const char* what;
        uint32_t listedUid;  // the list's uid beside the start
        float x, y;
        uint32_t yWord;      // non-zero: the y word as stored
        Vec3 expected;
        bool fallbackLine;
    };
    const Case cases[] = {
        {"start elsewhere", 9102, 520.0f, 180.0f, 0, MakeVec3(520, 180, 0), false},
        {"the list names another record", 9101, 520.0f, 180.0f, 0, MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0), true},
        {"a start that is no number", 9102, 520.0f, 0.0f, nan, MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0), true},
    };
    for (const Case& k : cases) {
        std::unique_ptr<QenMap> map(new QenMap);
        map->Reset();
        ASSERT_EQ(ZWBuildDemoAct(*map), 1);
        map->SelectAreaQuiet(0);
        g_ZWLiveMap = map.get();
        bool edited = false;
        for (ZWListSet& s : map->m_stateBlocks[0]) {
            if (std::strncmp(s.name, "Initial", sizeof s.name) != 0) continue;
            for (int j = 0; j < s.values[0].Count() && j < s.entries[1].Count(); ++j) {
                if (*s.values[0].At(j) != 9102) continue;
                *s.values[0].At(j) = k.listedUid;
                uint32_t* w = s.entries[1].At(j)->words;
                std::memcpy(&w[1], &k.x, 4);
                std::memcpy(&w[2], &k.y, 4);
                if (k.yWord) w[2] = k.yWord;
                edited = true;
            }
        }
        ASSERT_TRUE(edited) << "the demo act places the player";
        // The first case makes her; each later one puts her back at the start of the next act.
        ConsoleCapture console;
        RunGameFlowSteps(kStepsStartOfPlay);
        CharacterController* made = MakePlayerCharacter();
        const std::string text = console.Take();
        CharacterController* player = GetPlayerCharacterController();
        EXPECT_EQ(made, player) << k.what;
        ASSERT_NE(player, nullptr) << k.what << "\n" << text;
        const Vec4 root = player->behaviourCharacter.worldFromModel.translation;
        EXPECT_NEAR(root.x, k.expected.x * 0.01f, 1e-5f) << k.what;
        EXPECT_NEAR(root.y, k.expected.y * 0.01f, 1e-5f) << k.what;
        EXPECT_NEAR(root.z, 0.0f, 1e-5f) << k.what;
        EXPECT_EQ(Occurrences(text, "Characters: the act places no player start; the player starts at (200, 300, 0)"),
                  k.fallbackLine ? 1 : 0) << k.what << "\n" << text;
        RunGameFlowSteps(kStepsResetPlaySession);
        g_ZWLiveMap = nullptr;
    }
}

}  // namespace
