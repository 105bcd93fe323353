// The player in deep water in the running game, started in this process on the demo act with room 3 flooded 290 of
// its 300 units (the act the demo writes, its level marker raised), played as a pad replay
// (data/input/player_water_demo.txt): the replay's clock holds the world until it has settled, and from then on the
// background work (the region builds, the content queue, the AI's sight lines and services) answers at fixed frames,
// so she and the turret meet alike on every run however loaded the machine. Once the player's character stands and
// steps, the player's words are its controller's (the graph's flag word with its supported bit, the water mode);
// placed in room 3's water it goes under, and the chase camera follows its water mode into "SwimmingSubmerged"; an
// overload shot's crush of the guard starts "BloodSplat" at the guard's splash bones; the HUD's vitals follow the
// player as the game fills them; there the act's objective, reaching the third room, is completed, and the room's
// gun turret tracks her and fires. Then she takes the breathing mask lying in the room's far corner, surfaces and
// dives again: the mask she puts on is that item, and its indicator glows in the colour of her air.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ai/actors/actor_manager.h"
#include "ai/ai_settings.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "camera/camera_slots.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "camera/sequence/object_keys.h"
#include "character/character_controller.h"
#include "frontend/hud/hud_overlay.h"
#include "models/instances/model_parts.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/characters/character_keys.h"
#include "physics/physics_characters.h"
#include "player/player_character.h"
#include "player/player_effects.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "tests/main/demo_game_start.h"
#include "water/water_power_game.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

constexpr uint32_t kRoom3Level = 8201;      // the demo's level marker of room 3
constexpr float kFloodedLevel = -290.0f;     // 10 below room 3's ceiling
const Vec3 kIntoTheWater = MakeVec3(1000.0f, 200.0f, -20.0f);
// Beside room 3's breathing mask on the floor, and above it at the surface. The flood drains out of room 3 in the run
// (by the mask from 290 up, some 70 updates after she stands, to about 200 up, swaying). Over the mask her root stands 100
// up: her head (170 above it) is then out of the water and her standing proxy (1.8 m) under room 3's ceiling (300
// up). (At 230 up, 60 under the flooded level, the proxy reached 110 into the ceiling: her step could not move it,
// and only the ragdoll state left from before the reset used to lift her out onto the ceiling's top.)
const Vec3 kByTheMask = MakeVec3(kDemoBreathMaskX - 30.0f, kDemoBreathMaskY - 25.0f, -20.0f);
const Vec3 kOverTheMask = MakeVec3(kByTheMask.x, kByTheMask.y, -100.0f);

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
    // Room 3's mask: its content, the mask her actor names once she took it, the worn mask's attachment once she dived
    // again, and then what the indicator shows: the rig's first light and the item's glow part.
    int32_t maskContent = -1, maskUidTaken = 0, maskHiddenTaken = 0;
    // Its model when taken (hidden with the item) and once worn (shown on her).
    int32_t maskModelHiddenTaken = -1, maskModelHiddenWorn = -1;
    uint32_t wornAttachment = 0;
    int wornAt = -1;
    Vec4 rigColour{-1, -1, -1, -1}, rigAt{};
    Vec4 itemAt{};
    uint8_t tint[3] = {0, 0, 0};
    int tinted = 0;
};
Seen g_seen;

Qen3rdPersonChaseCamera* ChaseCamera() {
    ZWMap* map = GetLiveMap();
    return map ? FindChaseCamera(GetCameraObject(*map, g_GameCameraSlots.thirdPerson)) : nullptr;
}

// Whether the game shows the chase camera (the act opens on its map camera, and pans over room 3 later).
bool OnTheChaseCamera() {
    ZWMap* map = GetLiveMap();
    return map && GetCurrentGameCamera(*map) == GetCameraObject(*map, g_GameCameraSlots.thirdPerson);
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
    // The replay's held frames pass no time: the updates count from the frame its clock starts.
    if (ReplayClockHeld) return;
    const int n = ++g_seen.updates;
    CharacterController* c = PlayerCharacter();
    if (!c) return;
    if (g_seen.steppingAt < 0) {
        // Standing on the floor of room 1 once the first steps have run, on the chase camera: the replay reads her
        // pad from then on, and the camera follows her under water only while it is the game's. (Played in real
        // time, the clock ran on while the regions loaded, so the chase camera had taken over when she was put in
        // the water; the replay's clock starts with her first steps, some 3 s of play before it does.)
        if (c->currentState < 0 || !(c->behaviourFlags & int32_t(kCharacterFlagSupported))) return;
        if (!OnTheChaseCamera()) return;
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
        // Her stick pushed ahead (the pad's first span): from treading water she goes under. Standing still there
        // she would swim up at the surface's water mode: her root, 1.7 m under the surface, is short of the 2 m that
        // takes a stander under.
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
    // Room 3's mask: taken by her on the floor (what her Y press on the item does), then she surfaces and dives.
    CActor* wearer = GetActorManager()->GetPlayer();
    ZWMap* map = GetLiveMap();
    const int s = g_seen.steppingAt;
    if (n == s + 88) g_CharacterKeyServices.placeCharacter(c, kByTheMask);
    if (n == s + 91 && wearer && map && g_PlayerServices.takeItem) {
        g_seen.maskContent = map->FindIndexByUid(kUidContent, kDemoBreathMaskUid);
        g_PlayerServices.takeItem(g_Player.inventory, g_seen.maskContent);
        g_seen.maskUidTaken = wearer->maskUid;
        g_seen.maskHiddenTaken = g_ContentInventories.Hidden(g_seen.maskContent) ? 1 : 0;
        if (const ZWContent* item = map->GetContent(g_seen.maskContent); item && item->modelInstance)
            g_seen.maskModelHiddenTaken = IsModelInstanceHidden(ModelInstanceHandle(item->modelInstance)) ? 1 : 0;
    }
    if (n == s + 94) g_CharacterKeyServices.placeCharacter(c, kOverTheMask);
    if (n == s + 120) g_CharacterKeyServices.placeCharacter(c, kByTheMask);
    // Worn again: the first update after she is back on the floor with the mask on. (Her head there lies at the
    // drained surface, which sways about it, so the mask may come off and on again in the next updates; a fixed
    // update read whichever it was.)
    if (n > s + 120 && g_seen.wornAt < 0 && wearer && map && hud.wearsMask && hud.wearsMask()) {
        g_seen.wornAt = n;
        g_seen.wornAttachment = wearer->attachments[7];
        g_seen.rigColour = wearer->m_LightRig.lights[0].colour;
        g_seen.rigAt = wearer->m_LightRig.lights[0].position;
        if (const ZWContent* item = map->GetContent(g_seen.maskContent)) {
            g_seen.itemAt = item->position;
            if (item->modelInstance)
                g_seen.maskModelHiddenWorn = IsModelInstanceHidden(ModelInstanceHandle(item->modelInstance)) ? 1 : 0;
            g_seen.tinted = GetModelInstancePartTint(ModelInstanceHandle(item->modelInstance),
                                                     int32_t(g_MaskGlowPart.value), g_seen.tint, nullptr);
        }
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
    std::filesystem::copy_file(std::string(QENTARA_DEMO_DIR) + "/joy/player_water_demo.joy",
                               folder.Path("player_water_demo.joy"));
    const char* argv[] = {"qentara", "-nodialog", "-frames:500", "-joy:player_water_demo.joy"};
    const int result = RunDemoGame(4, argv);
    ReplayClockMode.store(0);  // the replay leaves its clock on for the rest of the process
    SetDeveloperFolder(nullptr);
    ASSERT_EQ(result, 0);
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

    // Room 3's breathing mask: she took it (out of the world, her actor's mask), took her mask off at the surface and
    // put the taken one on under water; its indicator, the light rig at the item and the item's glow part, shows
    // her air full (she carries spare tanks).
    ASSERT_GE(g_seen.maskContent, 0) << "the act has no breathing mask lying in room 3";
    EXPECT_EQ(g_seen.maskUidTaken, int32_t(kDemoBreathMaskUid)) << log;
    EXPECT_EQ(g_seen.maskHiddenTaken, 1);
    EXPECT_EQ(g_seen.maskModelHiddenTaken, 1) << "the taken item's model leaves the world with it";
    EXPECT_EQ(g_seen.maskModelHiddenWorn, 0) << "and is drawn again once she wears it";
    const size_t taken = log.find("Inventory: picked up Breath mask into entry ");
    ASSERT_NE(taken, std::string::npos) << log;
    const size_t off = log.find("Player: mask off, air ", taken);
    ASSERT_NE(off, std::string::npos) << log;
    EXPECT_NE(log.find("Player: mask on, air ", off), std::string::npos) << log;
    ASSERT_GT(g_seen.wornAt, 0) << "she never wore the mask again on the floor";
    EXPECT_EQ(g_seen.wornAttachment, kDemoBreathMaskUid);
    const KSLConsoleV4& full = g_MaskColourAirFull;
    EXPECT_FLOAT_EQ(g_seen.rigColour.x, full.value[0]);
    EXPECT_FLOAT_EQ(g_seen.rigColour.y, full.value[1]);
    EXPECT_FLOAT_EQ(g_seen.rigColour.z, full.value[2]);
    EXPECT_FLOAT_EQ(g_seen.rigAt.x, g_seen.itemAt.x);
    EXPECT_FLOAT_EQ(g_seen.rigAt.y, g_seen.itemAt.y);
    EXPECT_FLOAT_EQ(g_seen.rigAt.z, g_seen.itemAt.z);
    ASSERT_NE(g_seen.tinted, 0) << "the mask's model has no glow part " << g_MaskGlowPart.value;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(g_seen.tint[k], uint8_t(std::clamp(full.value[k], 0.0f, 1.0f) * 255.0f + 0.5f)) << k;

    // The crush splats at the guard's splash bones.
    EXPECT_GE(g_seen.guardRow, 0) << "no guard in the physics step's rows";
    EXPECT_EQ(g_seen.splatsBefore, 0);
    EXPECT_GE(g_seen.splatsAfter, 1) << "no \"BloodSplat\" started";
    EXPECT_NE(log.find("crush splats"), std::string::npos);
}
