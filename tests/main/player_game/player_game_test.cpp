// The player in the running game on the demo act, started in this process: once the player's character exists the
// act's start of "Marra" becomes the player actor, the machine's spawn transition takes it out of
// WaitingForMarraSpawn in the same slot, the chase camera follows it, an action asked for on the console goes
// through the machine (refused while the character has not run yet), and the pistol's quick slot puts it in hand. Once
// stepped, the player is drawn from her own models standing on her proxy, and the lent guard's parts take its pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "anim/position_trackers.h"
#include "app/core/console_handler.h"
#include "app/core/stop_request.h"
#include "app/core/world_axes.h"
#include "app/input.h"
#include "app/startup.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/characters/part_skinning.h"
#include "models/characters/player_models.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "physics/physics_characters.h"
#include "player/player_character.h"
#include "player/player_game.h"
#include "player/player_guards.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "models/instances/model_material_tags.h"
#include "render/lighting/game/npc_outlines.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "render/scene/skin_palette.h"
#include "tests/main/demo_game_start.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

struct Seen {
    int updates = 0;
    int32_t stateAtSpawn = -1;
    int spawnUpdate = -1;
    int32_t actorId = 0, followedId = 0;
    bool actorAtCharacter = false;
    std::string cameraAfterSpawn;
    int32_t stateAfterRequest = -1;
    int32_t behaviourAtRequest = -2;
    int32_t entries = 0;
    // The player character's effects set up with its model and face.
    uintptr_t trackerContext = 1, playerModel = 0;
    bool trackersSetUp = false;
    // The pistol's quick slot selected and put away through the player's services.
    int32_t heldAfterSelect = -2, weaponKind = -1, heldFlag = -1, holdingPistol = -1, heldAfterPutAway = -2;
    // The act's door as her use finds it, and the door she used (-1 none).
    uint32_t doorFlags = 0;
    int32_t usedDoor = -1;
    // The character record the physics step reports her state changes with.
    int32_t stepRecord = -2, marraRecord = -1;
    // The hall's hacking panel: its trigger index once among her targets (-1 never), and its flag word before and
    // after her use and at the end.
    int32_t panelTarget = -1;
    uint32_t panelFlagsBefore = 0, panelFlagsUsed = 0, panelFlagsAfter = 0;
};
Seen g_seen;

std::string CameraName() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    return c ? c->GetName() : "";
}

// The player's models as drawn once her character and the lent guard's have been stepped for a second (their steps
// wait for their regions' collision, built in real time, and the guard for its build); the run ends then.
struct DrawnSeen {
    int posedUpdates = 0;
    int playerModels = 0;
    uint32_t actorModel = 0, recordModel = 0;
    bool feetMeasured = false;
    float feetHeight = 1e9f, feetAcross = 1e9f;  // the soles against the proxy's base, game units
    float guardMove = 0.0f;  // the farthest the guard's palettes moved a bone, centimetres
    int guardParts = 0;
    // The guard's outline state as the game's outline selection leaves it (-1: not listed): in his room, then
    // beside her alive, the water powers' target, dead with his kit and looted.
    int outlineUnseen = -2, outlineAlive = -2, outlineTarget = -2, outlineDeadWithLoot = -2, outlineLooted = -2;
    // Then the demo's scripted walk ("qenta.demowalk 1"): its updates (-1 before it) and the least and most the left
    // sole drawn stood ahead of the right.
    int walkUpdates = -1;
    float strideMin = 1e9f, strideMax = -1e9f;
};
DrawnSeen g_drawn;

// The soles of the player's feet as the renderer draws them (the foot boxes' bottoms in her body model's bind pose,
// through the palette of its bone list and its world matrix), left then right, and her character's proxy base (the
// world-from-model translation, where the proxy stands), game units.
bool DrawnSoles(Vec3 soles[2], Vec3& base) {
    const CharacterController* c = GetPlayerCharacterController();
    const int32_t body = PlayerModelHandle();
    ModelInstanceRecord* r = GetModelInstance(body);
    Matrix4 world;
    if (!c || !r || !r->boneList || !GetModelInstanceMatrix(body, &world)) return false;
    const Vec4& t = c->behaviourCharacter.worldFromModel.translation;
    base = PhysicsToGame(MakeVec3(t.x, t.y, t.z));
    const struct {
        const char* bone;
        Vec3 sole;
    } feet[] = {{"Bip01 L Foot", MakeVec3(-9.0f, 4.5f, 0.0f)}, {"Bip01 R Foot", MakeVec3(9.0f, 4.5f, 0.0f)}};
    for (int k = 0; k < 2; ++k) {
        uint32_t i = 0;
        while (i < uint32_t(r->boneList->count) && std::strcmp(r->boneList->bones[i].name, feet[k].bone) != 0) ++i;
        Matrix4 palette;
        if (i == uint32_t(r->boneList->count) || !BuildSkinPalette(&palette, r->boneList, 1, &i)) return false;
        soles[k] = Vec3TransformPoint(Vec3TransformPoint(feet[k].sole, palette), world);
    }
    return true;
}

// The larger height difference and horizontal distance of the two soles from the proxy's base.
bool MeasureFeet(float& height, float& across) {
    Vec3 soles[2], base;
    if (!DrawnSoles(soles, base)) return false;
    height = across = 0.0f;
    for (const Vec3& p : soles) {
        height = std::max(height, std::fabs(p.z - base.z));
        across = std::max(across, std::hypot(p.x - base.x, p.y - base.y));
    }
    return true;
}

// How far the left sole stands ahead of the right along her facing (game units).
bool DrawnStride(float& ahead) {
    const CharacterController* c = GetPlayerCharacterController();
    Vec3 soles[2], base;
    if (!c || !DrawnSoles(soles, base)) return false;
    const float fx = c->forwardAxis.x, fy = c->forwardAxis.y, l = std::hypot(fx, fy);
    if (l <= 0.0f) return false;
    ahead = ((soles[0].x - soles[1].x) * fx + (soles[0].y - soles[1].y) * fy) / l;
    return true;
}

int OutlineStateOf(int32_t model) {
    NpcOutlineList list;
    UpdateNpcOutlineList(list);
    bool listed = false;
    for (int32_t i = 0; i < list.count; ++i) listed |= list.entries[i].model == model;
    const QenMaterialExtension* e = GetModelMaterialTag(ModelInstanceHandle(model), 0);
    return listed && e ? e->outlineState : -1;
}

// The lent guard as the outlines see him: not listed in his room, which the camera does not see; set beside her,
// listed in the ordinary state alive, the target's state as the water powers' candidate, the loot state dead with his kit, and ordinary again once looted. He is given
// back as he was.
void OutlineTheGuard(CActor& guard) {
    const int32_t model = int32_t(guard.modelHandle);
    const float health = guard.m_fHealth;
    const Vec3 position = guard.m_vPosition;
    const int32_t region = guard.m_iRegion;
    const bool built = guard.m_bInventoryBuilt != 0;
    const std::vector<ActorInventoryEntry> inventory = guard.m_aInventory;
    g_drawn.outlineUnseen = OutlineStateOf(model);
    const CActor* player = GetActorManager()->GetPlayer();
    if (!player) return;
    guard.m_vPosition = Vec3Add(player->m_vPosition, MakeVec3(60.0f, 0.0f, 0.0f));
    guard.m_iRegion = player->m_iRegion;
    g_drawn.outlineAlive = OutlineStateOf(model);
    // The powers' candidate on his character's row makes him their target.
    const PhysicsCharacterHooks& rows = g_PhysicsCharacterHooks;
    WaterPowerSystem& powers = GetWaterPowerSystem();
    const WaterPowerTarget candidate = powers.candidate_, held = powers.locked_;
    for (int32_t r = 0; rows.npcRowCount && rows.npcCharacterAt && r < rows.npcRowCount(); ++r)
        if (rows.npcCharacterAt(r) == guard.GetCharacter()) powers.candidate_ = WaterPowerTarget{1, r, -1, -1};
    powers.locked_ = WaterPowerTarget{};
    g_drawn.outlineTarget = OutlineStateOf(model);
    powers.candidate_ = candidate;
    powers.locked_ = held;
    guard.BuildInventory();
    guard.m_fHealth = 0.0f;
    g_drawn.outlineDeadWithLoot = OutlineStateOf(model);
    guard.m_bLooted = 1;
    g_drawn.outlineLooted = OutlineStateOf(model);
    if (built) guard.m_aInventory = inventory;
    else guard.ClearInventory();
    guard.m_bLooted = 0;
    guard.m_fHealth = health;
    guard.m_vPosition = position;
    guard.m_iRegion = region;
    OutlineStateOf(model);
}

// True once both characters have been posed from their steps for 30 updates, with the measurements taken.
bool WatchDrawnCharacters() {
    const CharacterController* player = GetPlayerCharacterController();
    const CharacterController* guard = nullptr;
    CActor* guardActor = nullptr;
    for (int row = 0; row < CharacterStepRowCount() && !guard; ++row) {
        CActor* a = CharacterStepRowAt(row);
        guard = a && a->m_pController ? a->m_pController->m_pCharacter : nullptr;
        guardActor = a;
    }
    if (!player || !guard || LargestPartMove(player) <= 0.0f || LargestPartMove(guard) <= 0.0f) return false;
    if (++g_drawn.posedUpdates < 30) return false;
    g_drawn.playerModels = int(player->BoundPartModels().size());
    const CActor* actor = GetActorManager()->GetPlayer();
    g_drawn.actorModel = actor ? actor->modelHandle : 0;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (map && actor && actor->handle >= 0 && size_t(actor->handle) < map->m_npcs.size())
        g_drawn.recordModel = map->m_npcs[size_t(actor->handle)].torsoModel;
    g_drawn.feetMeasured = MeasureFeet(g_drawn.feetHeight, g_drawn.feetAcross);
    g_drawn.guardMove = LargestPartMove(guard);
    g_drawn.guardParts = int(guard->BoundPartModels().size());
    OutlineTheGuard(*guardActor);
    return true;
}

// One press of the use button with the act's door (between rooms 1 and 2) her selected target.
void UseTheActsDoor() {
    ZWMap* map = GetLiveMap();
    for (int i = 0; map && i < map->GetEdgeCount() && g_seen.usedDoor < 0; ++i) {
        const ZWEdge* e = map->GetEdge(i);
        const ZWAsset* asset = e && e->assetRef != -1 ? map->GetAssetOfKind(2, e->assetRef) : nullptr;
        const ZWDoor* door = asset && e->doorRecord != -1 && (asset->flags & 7u) != 2u ? map->GetDoor(e->doorRecord) : nullptr;
        if (!door) continue;
        g_seen.doorFlags = ZWDoorFlags(*door);
        g_seen.usedDoor = e->doorRecord;
        g_InputActionMap.Set(PlayerActionSetNumber(kSetInGame))->bindings[kInOpenLootPanelOrTakeItem].state = kActionPressed;
        g_Player.targetListCurrent = 0;
        g_Player.targetCounts[0] = 1;
        g_Player.targetSelected = 0;
        g_Player.targetLists[0][0] = TargetEntry{kTargetEdge, i, 0};
        g_Player.UseSelectedTarget();
    }
}

// Set down in the climbing hall's hacking panel, she has it among her targets (the game's search, her state offering
// the hacking game); one press of the use button on it marks it hit, and the act's graph answers by taking its
// hacking bit away. True once the graph has answered.
bool UseTheHackPanel() {
    ZWMap* map = GetLiveMap();
    const int index = map ? map->FindIndexByUid(kUidTrigger, kDemoHackPanelUid) : -1;
    const AreaTrigger* panel = map ? map->m_triggers.At(map->GetCurrentArea(), index) : nullptr;
    if (!panel) return false;
    Player& p = g_Player;
    const int32_t cur = p.targetListCurrent & 1;
    if (g_seen.panelTarget < 0)
        for (int32_t k = 0; k < p.targetCounts[cur]; ++k)
            if (p.targetLists[cur][k].kind == kTargetSpecial && p.targetLists[cur][k].id == index) {
                g_seen.panelTarget = index;
                g_seen.panelFlagsBefore = panel->flags;
                g_InputActionMap.Set(PlayerActionSetNumber(kSetInGame))->bindings[kInOpenLootPanelOrTakeItem].state =
                    kActionPressed;
                p.targetSelected = k;
                p.UseSelectedTarget();
                g_seen.panelFlagsUsed = panel->flags;
            }
    g_seen.panelFlagsAfter = panel->flags;
    return g_seen.panelTarget >= 0 && !(panel->flags & 0x08u);
}

// After the player's slot: what the machine and the actor came to.
void AfterPlayerSlot(const GameFrameContext&, void*) {
    const int n = ++g_seen.updates;
    // Once the characters are drawn posed she walks for 4 s (from standing, a whole stride of each foot), and the
    // run ends.
    if (n > 3 && !GameStopRequested()) {
        if (g_drawn.walkUpdates < 0) {
            if (WatchDrawnCharacters()) {
                RunConsoleLine(0, "qenta.demowalk 1");
                g_drawn.walkUpdates = 0;
            }
        } else if (++g_drawn.walkUpdates <= 120) {
            float ahead = 0.0f;
            if (DrawnStride(ahead)) {
                g_drawn.strideMin = std::min(g_drawn.strideMin, ahead);
                g_drawn.strideMax = std::max(g_drawn.strideMax, ahead);
            }
        } else if (g_drawn.walkUpdates == 121) {
            RunConsoleLine(0, "qenta.demowalk 0");
            const std::string place = "qenta.placeactor 100 " + std::to_string(kDemoHackPanelX) + " " +
                                      std::to_string(kDemoHackPanelY) + " 0";
            RunConsoleLine(0, place.c_str());
        } else if (UseTheHackPanel() || g_drawn.walkUpdates > 300) {
            GameStopSignal.store(SIGTERM);
        }
    }
    CActor* a = g_Player.actor;
    if (a && g_seen.spawnUpdate < 0) {
        g_seen.spawnUpdate = n;
        g_seen.stateAtSpawn = g_PlayerStateMachine.GetState();
        g_seen.actorId = a->m_iId;
        g_seen.entries = g_Player.inventory.entryCount;
        const CharacterController* c = GetPlayerCharacterController();
        if (c) {
            g_seen.trackerContext = GetCharacterEffectTables().context[0];
            g_seen.trackersSetUp = GetCharacterEffectTables().manager == &GetCharacterTrackerManager();
            g_seen.playerModel = uintptr_t(a->modelHandle);
            const Vec4& t = c->behaviourCharacter.worldFromModel.translation;
            g_seen.actorAtCharacter = std::abs(a->m_vPosition.x - t.x * 100.0f) < 0.01f &&
                                      std::abs(a->m_vPosition.y - t.y * 100.0f) < 0.01f;
        }
    }
    if (g_seen.spawnUpdate < 0 || !a) return;
    const int since = n - g_seen.spawnUpdate;
    if (since == 2) {
        g_seen.followedId = PlayerCameraTargetId();
        g_seen.cameraAfterSpawn = CameraName();
        g_seen.behaviourAtRequest = PlayerBehaviourState();
        QueuePlayerAction("Holster");
        Inventory& inv = g_Player.inventory;
        g_PlayerServices.selectQuickSlot(inv, 0);
        g_seen.heldAfterSelect = a->heldItem;
        g_seen.weaponKind = a->m_iWeaponKind;
        g_seen.heldFlag = HeldItemFlag;
        g_seen.holdingPistol = PlayerGuards::IsHoldingPistol();
        g_PlayerServices.putAwayQuickSlot(inv);
        g_seen.heldAfterPutAway = a->heldItem;
    } else if (since == 3) {
        g_seen.stateAfterRequest = g_PlayerStateMachine.GetState();
    } else if (since == 4) {
        UseTheActsDoor();
        const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
        g_seen.stepRecord = h.markedCharacterRecord ? h.markedCharacterRecord() : -3;
        if (const QenMap* qen = dynamic_cast<const QenMap*>(GetLiveMap()))
            for (size_t i = 0; i < qen->m_npcs.size() && g_seen.marraRecord < 0; ++i)
                if (std::strcmp(qen->m_npcs[i].Name(), "Marra") == 0) g_seen.marraRecord = int32_t(i);
    }
}

}  // namespace

TEST(DemoPlayer, TheActsStartBecomesThePlayerWhomTheMachineAndTheCamerasFollow) {
    TempFolder folder("qentara_demo_player");
    // A repeated run in this process sees only its own game.
    g_seen = {};
    g_drawn = {};
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    // After the player's own slot (registered by the player's installation).
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerSlot, nullptr));
    // The frames are the bound: the run ends once the characters have been drawn posed.
    const char* argv[] = {"qentara", "-nodialog", "-frames:6000"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    GameStopSignal.store(0);
    ASSERT_GE(g_seen.spawnUpdate, 1) << "the player actor was not made";

    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(g_seen.spawnUpdate, 1) << "the character exists from the start of play";
    EXPECT_EQ(g_seen.stateAtSpawn, kStateDefault) << "the spawn transition in the same slot";
    EXPECT_EQ(g_seen.actorId, 100);
    EXPECT_TRUE(g_seen.actorAtCharacter) << "the actor stands where its character does";
    EXPECT_EQ(g_seen.entries, 3) << "the pistol, the ZEPT and the breathing mask";
    EXPECT_TRUE(g_seen.trackersSetUp) << "the player character's effect trackers set up at its spawn";
    EXPECT_NE(g_seen.playerModel, 0u) << "the player actor's model, her body";
    EXPECT_EQ(g_seen.trackerContext, g_seen.playerModel) << "on the player's model";
    EXPECT_NE(log.find("Player: transition table 421 states, 1045 transitions\n"), std::string::npos);
    EXPECT_NE(log.find("Player: Marra spawned in region 0, state Default\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Characters: the act places no player start"), std::string::npos)
        << "the character loader found the act's own start";
    EXPECT_NE(log.find("Player: Default: WaitingForMarraSpawn -> Default\n"), std::string::npos);
    EXPECT_EQ(g_seen.followedId, 100) << "the player cameras follow the player";
    EXPECT_EQ(g_seen.cameraAfterSpawn, "MapCam") << "play opens on the map camera";

    // Her reset reads the fresh graph's state, its start (0, "Idle_Graph"): she stands in it from her spawn. (The -1
    // expected before was the state her taking out of the world left, kept only because the reset did not read the
    // graph.) Until the character's first step (its room's collision built) the draw waits all the same.
    EXPECT_EQ(g_seen.behaviourAtRequest, 0);
    EXPECT_NE(log.find("Player: Holster refused in state Default\n"), std::string::npos) << log;
    EXPECT_EQ(g_seen.stateAfterRequest, kStateDefault);
    EXPECT_EQ(g_seen.heldAfterSelect, 0) << "the pistol's entry in hand";
    EXPECT_EQ(g_seen.weaponKind, 7);
    EXPECT_EQ(g_seen.heldFlag, 1);
    EXPECT_EQ(g_seen.holdingPistol, 1);
    EXPECT_EQ(g_seen.heldAfterPutAway, -1);
    // The act's door is marked for her hand: her use moves it, or waits for its scanner while a soldier stands in
    // the rooms it joins; it is not refused.
    ASSERT_GE(g_seen.marraRecord, 0);
    EXPECT_EQ(g_seen.stepRecord, g_seen.marraRecord) << "the step reports her state changes with her own record";
    ASSERT_GE(g_seen.usedDoor, 0) << "the act has no door";
    EXPECT_TRUE(g_seen.doorFlags & kDoorPlayerUsable) << std::hex << g_seen.doorFlags;
    const std::string door = "Player: door " + std::to_string(g_seen.usedDoor);
    EXPECT_EQ(log.find(door + " refused"), std::string::npos) << log;
    EXPECT_TRUE(log.find(door + " opened") != std::string::npos || log.find(door + " closed") != std::string::npos ||
                log.find(door + " blocked") != std::string::npos)
        << log;

    // The hall's hacking panel: a target once she stands in it, her use marks it hit, the act's graph makes it a
    // hacking trigger no more.
    ASSERT_GE(g_seen.panelTarget, 0) << "the panel was never among her targets\n" << log;
    EXPECT_EQ(g_seen.panelFlagsBefore & 0x20000008u, 0x08u) << std::hex << g_seen.panelFlagsBefore;
    EXPECT_EQ(g_seen.panelFlagsUsed & 0x20000000u, 0x20000000u) << std::hex << g_seen.panelFlagsUsed;
    EXPECT_EQ(g_seen.panelFlagsAfter & 0x08u, 0u) << std::hex << g_seen.panelFlagsAfter;
    EXPECT_NE(log.find("Player: interaction candidates: trigger " + std::to_string(g_seen.panelTarget) + " at 0"),
              std::string::npos) << log;
    EXPECT_NE(log.find("DemoHackPanel: the hall's panel is hacked"), std::string::npos) << log;

    // The player is drawn: her four models bound to her character, the body her actor's model; the soles of the feet
    // drawn stand on her proxy's base, between her feet.
    ASSERT_GE(g_drawn.posedUpdates, 30) << "the characters were never drawn posed\n" << log;
    EXPECT_EQ(g_drawn.playerModels, 3) << "body, head and arms (the pistol in her hand is her placed \"LP5\" item, not a part of hers)";
    EXPECT_EQ(g_drawn.actorModel, uint32_t(g_seen.playerModel));
    EXPECT_EQ(g_drawn.recordModel, g_drawn.actorModel) << "her NPC record holds her model";
    ASSERT_TRUE(g_drawn.feetMeasured);
    EXPECT_LT(g_drawn.feetHeight, 5.0f) << "the feet drawn stand on the proxy's base";
    EXPECT_LT(g_drawn.feetAcross, 35.0f) << "and about it";
    // The guard's character is stepped while lent, so its parts take its pose: its palettes carry a bone well away
    // from its bind place (the T-pose's arms lowered), and the end line says so.
    EXPECT_EQ(g_drawn.guardParts, 5) << log;
    EXPECT_GT(g_drawn.guardMove, 10.0f) << log;
    const std::regex moved(R"(the palettes moving a bone up to (\d+) cm from its bind place)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, moved)) << log;
    EXPECT_GT(std::stoi(m[1].str()), 10) << m.str();
    // The outlines list the lent guard only in view: ordinary while he lives, the loot colour's state on his body
    // with his kit, ordinary once he is looted.
    EXPECT_EQ(g_drawn.outlineUnseen, -1) << "room 2, which the camera does not see";
    EXPECT_EQ(g_drawn.outlineAlive, 1);
    EXPECT_EQ(g_drawn.outlineTarget, 2) << "the powers' candidate: their target's state";
    EXPECT_EQ(g_drawn.outlineDeadWithLoot, 4);
    EXPECT_EQ(g_drawn.outlineLooted, 1);
    // Her walk is drawn: the legs swap, each foot drawn ahead of the other by a stride in turn.
    EXPECT_GT(g_drawn.strideMax, 15.0f) << "the left foot ahead";
    EXPECT_LT(g_drawn.strideMin, -15.0f) << "the right foot ahead";
}
