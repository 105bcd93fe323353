// The player in deep water in the running game, started in this process on the demo act with room 3 flooded 290 of
// its 300 units (the act the demo writes, its level marker raised): once the player's character stands and steps,
// the player's words are its controller's (the graph's flag word with its supported bit, the water mode);
// placed in room 3's water it goes under, and the chase camera follows its water mode into "SwimmingSubmerged"; an
// overload shot's crush of the guard starts "BloodSplat" at the guard's splash bones; the HUD's vitals follow the
// player as the game fills them; there the act's objective, reaching the third room, is completed, and the room's
// gun turret tracks her and fires.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ai/actors/actor_manager.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "app/startup.h"
#include "camera/camera_slots.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "frontend/hud/hud_overlay.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/characters/character_keys.h"
#include "physics/physics_characters.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "tests/main/demo_game_start.h"
#include "water/water_power_game.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

constexpr uint32_t kRoom3Level = 8201;      // the demo's level marker of room 3
constexpr float kFloodedLevel = -290.0f;     // 10 below room 3's ceiling
const Vec3 kIntoTheWater = MakeVec3(1000.0f, 200.0f, -20.0f);

// The demo act with room 3's level raised.
bool WriteFloodedAct(const std::string& path) {
    QenMap map;
    if (!ZWBuildDemoAct(map)) return false;
    bool raised = false;
    for (int area = 0; area < kZWMaxAreas; ++area)
        for (int i = 0; ZWWaterSource* w = map.m_waterSources.At(area, i); ++i)
            if (w->uid == kRoom3Level) w->position.z = kFloodedLevel, raised = true;
    const std::vector<uint8_t> bytes = ZWSaveActData(map);
    map.ClearContents();
    return raised && WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size());
}

struct Seen {
    int updates = 0, steppingAt = -1, placedAt = -1;
    // While standing: the player's words against its controller's fields.
    uint32_t flags = 0, controllerFlags = 0xFFFFFFFFu;
    int32_t mode = -1, controllerMode = -2;
    // In the water: the deepest water mode, the update the camera went under, its mode then and the words' mode.
    int32_t deepestMode = -1, wordsModeWhenUnder = -1;
    int underAt = -1;
    // The physics step's time-in-water answer for her character: its longest, and updates it differed from her actor's.
    float longestInWater = -2.0f;
    int timeInWaterDiffers = 0;
    // The crush.
    int32_t splatsBefore = -1, splatsAfter = -1, guardRow = -1;
    // The HUD's vitals from the game's own player fill, 60 updates after standing: whether the player holds a weapon
    // item (all along and ever from its placing in the water on), the update the mask went on (it does by itself
    // under water), the weapon panel's and the oxygen bar's alphas, the low-health level and the health.
    int holdsWeapon = -1, heldSinceStanding = 1, heldEver = 0, wearsMask = -1, maskOnAt = -1;
    int32_t weaponAlpha = -1, oxygenAlpha = -1;
    float lowHealth = -1.0f, health = -2.0f, lowestHealth = 2.0f;  // the lowest: from the placing on
};
Seen g_seen;

Qen3rdPersonChaseCamera* ChaseCamera() {
    ZWMap* map = GetLiveMap();
    return map ? FindChaseCamera(GetCameraObject(*map, g_GameCameraSlots.thirdPerson)) : nullptr;
}

// The physics step's row of the first character that is not the player's; -1 none.
int32_t GuardRow() {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    const int32_t n = h.npcRowCount ? h.npcRowCount() : 0;
    for (int32_t row = 0; row < n; ++row)
        if (void* c = h.npcCharacterAt(row); c && c != GetPlayerCharacterController()) return row;
    return -1;
}

void AfterPlayerSlot(const GameFrameContext&, void*) {
    const int n = ++g_seen.updates;
    CharacterController* c = PlayerCharacter();
    if (!c) return;
    if (g_seen.steppingAt < 0) {
        // Standing on the floor of room 1 once the first steps have run.
        if (c->currentState < 0 || !(c->behaviourFlags & int32_t(kCharacterFlagSupported))) return;
        g_seen.steppingAt = n;
        const PlayerCharacterWords w = PlayerWords();
        g_seen.flags = w.flags;
        g_seen.controllerFlags = uint32_t(c->behaviourFlags);
        g_seen.mode = w.mode;
        g_seen.controllerMode = c->waterState.waterMode;
        // The guard crushed by an overload shot that holds it.
        WaterPowerSystem& p = GetWaterPowerSystem();
        g_seen.guardRow = GuardRow();
        g_seen.splatsBefore = p.stats.crushSplats;
        if (g_seen.guardRow >= 0) {
            p.locked_ = WaterPowerTarget{1, g_seen.guardRow, -1, -1};
            p.StartCrushSplash();
            p.locked_ = WaterPowerTarget{};
        }
        g_seen.splatsAfter = p.stats.crushSplats;
        return;
    }
    if (g_seen.placedAt < 0 && n >= g_seen.steppingAt + 5) {
        g_seen.placedAt = n;
        g_CharacterKeyServices.placeCharacter(c, kIntoTheWater);
        return;
    }
    if (g_seen.placedAt < 0) return;
    const HudPlayerSource& hud = g_HudPlayer;
    const int holds = hud.weaponItem && hud.weaponKind && hud.weaponItem(hud.weaponKind(), nullptr) ? 1 : 0;
    if (n < g_seen.steppingAt + 60 && !holds) g_seen.heldSinceStanding = 0;
    if (n <= g_seen.steppingAt + 60 && holds) g_seen.heldEver = 1;
    if (hud.health) g_seen.lowestHealth = std::min(g_seen.lowestHealth, hud.health());
    if (g_seen.maskOnAt < 0 && hud.wearsMask && hud.wearsMask()) g_seen.maskOnAt = n;
    if (n == g_seen.steppingAt + 60) {
        g_seen.holdsWeapon = holds;
        g_seen.wearsMask = hud.wearsMask ? hud.wearsMask() : -1;
        g_seen.weaponAlpha = g_HudLevels.weaponAlpha;
        g_seen.oxygenAlpha = g_HudLevels.oxygenAlpha;
        g_seen.lowHealth = g_HudLevels.lowHealth;
        g_seen.health = hud.health ? hud.health() : -1.0f;
    }
    g_seen.deepestMode = std::max(g_seen.deepestMode, c->waterState.waterMode);
    if (g_PhysicsCharacterHooks.timeInWater) {
        const float t = g_PhysicsCharacterHooks.timeInWater(c);
        g_seen.longestInWater = std::max(g_seen.longestInWater, t);
        const CActor* her = GetActorManager()->GetPlayer();
        if (her && t != her->m_fTimeUnderWater.load()) ++g_seen.timeInWaterDiffers;
    }
    const Qen3rdPersonChaseCamera* chase = ChaseCamera();
    if (g_seen.underAt < 0 && chase && chase->mode == 3) {
        g_seen.underAt = n;
        g_seen.wordsModeWhenUnder = PlayerWords().mode;
    }
}

}  // namespace

TEST(DemoPlayerWater, TheWordsAreTheControllersTheCameraGoesUnderWithThePlayerAndACrushSplats) {
    TempFolder folder("qentara_demo_player_water");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The flooded act in a developer folder, which the file layer searches before the demo's pack.
    std::filesystem::create_directories(folder.Path("flooded"));
    ASSERT_TRUE(WriteFloodedAct(folder.Path("flooded/Act1.dat")));
    g_seen = {};  // a repeat in this process checks its own game
    SetDeveloperFolder(folder.Path("flooded").c_str());
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerSlot, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:500"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(g_seen.steppingAt, 0) << "the player's character never stood";

    // The guards read the controller's own words: its flag word (supported while standing) and its water mode.
    EXPECT_EQ(g_seen.flags, g_seen.controllerFlags);
    EXPECT_TRUE(g_seen.flags & kCharacterFlagSupported);
    EXPECT_EQ(g_seen.mode, 0);
    EXPECT_EQ(g_seen.controllerMode, 0);

    // The act's objective, reach the third room, is started by its graph and completed once she is in room 3.
    const size_t started = log.find("Objectives: \"REACH_ROOM3\" state 4\n");
    EXPECT_NE(started, std::string::npos) << log;
    const size_t completed = log.find("Objectives: \"REACH_ROOM3\" state 1\n", started);
    EXPECT_NE(completed, std::string::npos) << log;
    // The marker points at it on the HUD while it is current, and has nothing to show once it is done.
    const size_t pointed = log.find("Objectives: the marker points at an objective \"REACH_ROOM3\" on the HUD\n", started);
    EXPECT_LT(pointed, completed) << log;
    EXPECT_NE(log.find("Objectives: the marker is hidden\n", completed), std::string::npos) << log;

    // In room 3's water the character goes under and the chase camera with it.
    EXPECT_EQ(g_seen.deepestMode, 2) << log;
    EXPECT_GT(g_seen.underAt, g_seen.placedAt) << "the chase camera never took its submerged mode";
    EXPECT_EQ(g_seen.wordsModeWhenUnder, 2) << "the camera went under with the controller's water mode";
    // The step's "in water longer than" test reads her actor's own time under water.
    EXPECT_GT(g_seen.longestInWater, 2.0f);
    EXPECT_EQ(g_seen.timeInWaterDiffers, 0);

    // The HUD's vitals follow the player as the game fills it: the weapon panel is at its 128 when a weapon item was
    // in hand all along and at 0 when none ever was, the oxygen bar fades in from the update the mask went on, the
    // low-health level is the health.
    ASSERT_GE(g_seen.holdsWeapon, 0) << "no update 60 after standing";
    if (g_seen.holdsWeapon && g_seen.heldSinceStanding) { EXPECT_EQ(g_seen.weaponAlpha, 128); }
    if (!g_seen.heldEver) { EXPECT_EQ(g_seen.weaponAlpha, 0); }
    ASSERT_GT(g_seen.maskOnAt, g_seen.placedAt) << "the mask never went on under water";
    EXPECT_EQ(g_seen.wearsMask, 1);
    const int masked = g_seen.steppingAt + 60 - g_seen.maskOnAt;  // updates since the mask went on
    EXPECT_NEAR(g_seen.oxygenAlpha, std::min(255, 3 * masked), 3) << "the bar fades in by 3 an update";
    // Room 3's vent scalds (hazard kind 2, strength 0.02) whoever stands in its steam: she does, and the HUD's level is
    // at most one scald above her health (her own update deals the record's level whole, once an interval).
    EXPECT_NE(log.find("Hazards: instance 0 (uid 6001) is a hazard of kind 2, strength 0.02\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Hazard: instance uid 6001 (kind 2, strength 0.02) hurts actor 1 (the player)"), std::string::npos)
        << log;
    // Her health at update 60 may be whole again: her regeneration heals a scald taken early.
    EXPECT_LT(g_seen.lowestHealth, 1.0f) << "the steam hurt her";
    EXPECT_NEAR(g_seen.lowHealth, std::clamp(g_seen.health, 0.0f, 1.0f), 0.02f + 1e-5f);
    EXPECT_GT(g_seen.health, 0.0f);
    // The turret (actor 3 of the table) hangs out of the plume: the steam never wears it down.
    EXPECT_EQ(log.find("Hazard: instance uid 6001 (kind 2, strength 0.02) hurts actor 3:"), std::string::npos) << log;

    // Room 3's gun turret: its head and base made by the content queue, then it scans, finds her in the water of its
    // room, tracks her and fires its bursts at her. It asks for its parts only once its region's physics stands.
    const size_t collision = log.find("Physics: region 1 collision built from the mesher: ");
    ASSERT_NE(collision, std::string::npos) << log;
    const size_t asks = log.find("AI: turret 103 asks for its head in region 1\n");
    ASSERT_NE(asks, std::string::npos) << log;
    EXPECT_GT(asks, collision) << "the turret asked for its head before its region's collision was built";
    EXPECT_NE(log.find("AI: turret 103 has its head (content "), std::string::npos) << log;
    EXPECT_NE(log.find("AI: turret 103 has its base (content "), std::string::npos) << log;
    const size_t tracking = log.find("AI: turret 103 state 2 Tracking, target Marra\n");
    ASSERT_NE(tracking, std::string::npos) << log;
    const size_t burst = log.find("AI: turret 103 state 3 BurstFire, target Marra\n", tracking);
    ASSERT_NE(burst, std::string::npos) << log;
    EXPECT_NE(log.find("AI: turret 103 fires at Marra from (", burst), std::string::npos) << log;

    // The crush splats at the guard's splash bones.
    EXPECT_GE(g_seen.guardRow, 0) << "no guard in the physics step's rows";
    EXPECT_EQ(g_seen.splatsBefore, 0);
    EXPECT_GE(g_seen.splatsAfter, 1) << "no \"BloodSplat\" started";
    EXPECT_NE(log.find("crush splats"), std::string::npos);
}
