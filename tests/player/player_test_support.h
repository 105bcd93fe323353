#pragma once
// The player's tests share one stand-in: a player actor in the actor table driving a behaviour character without a
// graph (its current behaviour state set by the test), services that record what the player code asks of the
// subsystems above it, and water powers whose answers the test sets. Each test starts from a reset record, machine
// and device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/input.h"
#include "player/player_input.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

// Water powers whose every answer is a field.
class RecordedWaterPowers : public PlayerWaterPowers {
public:
    int32_t Enabled() const override { return enabled; }
    int32_t Power() const override { return power; }
    float Energy() const override { return energy; }
    float Charge() const override { return charge; }
    float Overload() const override { return overload; }
    int32_t PowerLevel() const override { return level; }
    int32_t CandidateId() const override { return candidate; }
    bool CandidatePosition(Vec3& out) const override {
        if (candidate == -1) return false;
        out = candidateAt;
        return true;
    }
    bool Settings(int32_t p, WaterPowerModeSettings& out) const override {
        if (p < 1 || p > 4) return false;
        out = settings[p];
        return true;
    }
    bool SelectPower(int32_t p) override {
        calls.push_back("select " + std::to_string(p));
        const bool changed = p != power;
        power = p;
        return changed;
    }
    void ClearSoundsMuted() override { calls.push_back("unmute"); }
    void GetShakeParams(float& s, float& d) const override {
        s = 3.0f;
        d = 0.5f;
    }
    Vec3 SoundPosition() const override { return MakeVec3(1, 2, 3); }
    void PlayCue(int32_t cue) override { calls.push_back("play " + std::to_string(cue)); }
    void SetColourScale(float scale) override { colourScale = scale; }
    void StopCue(int32_t cue) override { calls.push_back("stop " + std::to_string(cue)); }

    int32_t enabled = 0, power = kWaterPowerNone, level = 0, candidate = -1;
    Vec3 candidateAt = {};
    float energy = 1.0f, charge = 0.0f, overload = 0.0f;
    float colourScale = -2.0f;  // never set
    WaterPowerModeSettings settings[5] = {};
    std::vector<std::string> calls;
};

// The character controller's words the guards and callbacks read, by the names of the player's view of them
// (PlayerWords): the fields the controller's step and the physics step's water keep.
struct ControllerWords {
    int32_t& flags;
    int32_t& flags2;
    int32_t& mode;
    uint8_t& outOfVent;
    uint8_t& coverLost;
    uint8_t& swimCover;
    int32_t& sequenceControl;
    float& waterDepth;
    float& submersionDepth;
    float& surfaceOffset;
};
inline ControllerWords WordsOf(CharacterController& c) {
    return {c.behaviourFlags,        c.behaviourInfoFlags, c.waterState.waterMode, c.outOfVent,
            c.coverBlock.coverLost,  c.swimCover,          c.sequenceControl,      c.waterLevels[0],
            c.waterLevels[2],        c.waterState.secondBoneImmersion};
}
// The words of the player actor's character (the fixture's).
inline ControllerWords PlayerControllerWords() { return WordsOf(*PlayerCharacter()); }

// What the player code asked of the services, in order.
struct PlayerServiceLog {
    std::vector<int32_t> states;     // behaviour states requested
    std::vector<std::string> calls;  // quick slots, movie calls, device, cues
    float waterDepth = 0.0f;
    std::vector<ItemDef> items;
};
inline PlayerServiceLog* g_ServiceLog = nullptr;

class PlayerFixture : public ::testing::Test {
public:
    static void RecordState(CActor*, int32_t s) { g_ServiceLog->states.push_back(s); }
    static float Depth(const CActor*) { return g_ServiceLog->waterDepth; }
    static const ItemDef* Item(int32_t i) {
        return i >= 0 && size_t(i) < g_ServiceLog->items.size() ? &g_ServiceLog->items[size_t(i)] : nullptr;
    }
    static void Select(Inventory& inv, int32_t slot) {
        g_ServiceLog->calls.push_back("select " + std::to_string(slot));
        if (slot > 3 || slot == inv.currentQuickSlot) return;
        inv.currentQuickSlot = slot;
        if (g_Player.actor) g_Player.actor->heldItem = inv.QuickSlotEntry(slot);
    }
    static void PutAway(Inventory& inv) {
        g_ServiceLog->calls.push_back("put away");
        inv.previousQuickSlot = inv.currentQuickSlot;
        inv.currentQuickSlot = -1;
        if (g_Player.actor) g_Player.actor->heldItem = -1;
    }
    static void Movie(const char* movie, const char*, const char* function, const char*, const PlayerCallValue* v,
                      int32_t n) {
        std::string c = std::string(movie) + " " + function;
        for (int32_t i = 0; i < n; ++i) c += " " + std::to_string(v[i].number);
        g_ServiceLog->calls.push_back(c);
    }
    static void ZeptOpen(int32_t open, int32_t view) {
        g_ServiceLog->calls.push_back("zept " + std::to_string(open) + " " + std::to_string(view));
        g_ZeptDevice.open = open;
    }
    static uint32_t Cue(const char* name, const Vec3*) {
        g_ServiceLog->calls.push_back(std::string("cue ") + name);
        return 0;
    }

    void SetUp() override {
        saved = g_PlayerServices;
        log = PlayerServiceLog{};
        powers = RecordedWaterPowers{};
        g_ServiceLog = &log;
        PlayerServicesTable& s = g_PlayerServices;
        s = {};
        s.setCharacterState = RecordState;
        s.actorWaterDepth = Depth;
        s.itemDefinition = Item;
        s.selectQuickSlot = Select;
        s.putAwayQuickSlot = PutAway;
        s.callMovie = Movie;
        s.setZeptOpen = ZeptOpen;
        s.playCue = Cue;
        // Item 0 the pistol (ammunition kind 0, 12 a clip), item 1 the ZEPT, item 2 a throwable.
        log.items.resize(3);
        log.items[0].words[kItemDefClassWord] = 1;
        log.items[0].words[kItemDefWeaponKindWord] = 7;
        log.items[0].words[kItemDefClipSizeWord] = 12;
        log.items[1].words[kItemDefClassWord] = 10;
        log.items[2].words[kItemDefClassWord] = 4;

        GetActorManager()->Reset();
        g_Player.waterPowers = &powers;
        g_Player.ResetRecord();
        g_PlayerStateMachine.Reset();
        g_ZeptDevice = {};
        HackingGame = {0, 0, -1};
        CutsceneActive = 0;
        FrontEndWords = {};
        FrontEndState = kStatePlay;
        character.currentState = 0;
        character.stanceToggle = 1.0f;
        // The standing, dry character outside any mode.
        character.behaviourFlags = character.behaviourInfoFlags = 0;
        character.waterState = CharacterWaterState{};
        character.waterLevels[0] = character.waterLevels[1] = character.waterLevels[2] = character.waterLevels[3] = 0.0f;
        character.coverBlock.coverLost = 0;
        character.ClearSequenceWords();
        character.waterPushVector = Vec4{};
        character.surfaceBlend = 0.0f;
        record.controller = &character;
        actor = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        actor->character = &record;
        // The fixture's player stands at the origin facing +x (her pawn's own start is elsewhere).
        actor->SetPosition(MakeVec3(0, 0, 0), true);
        actor->SetFacing(1.0f, 0.0f, 0.0f, true, true);
        g_Player.actor = actor;
    }
    void TearDown() override {
        g_Player.actor = nullptr;
        g_Player.waterPowers = nullptr;
        g_Player.ResetRecord();
        g_PlayerStateMachine.Reset();
        GetActorManager()->Reset();
        g_PlayerServices = saved;
        g_ServiceLog = nullptr;
    }

    // The input starts empty and the player's twelve action sets are made.
    static void MakeActionSets() {
        g_InputActionMap.Reset();
        InputClearDeviceState();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
    }

    // The pistol in quick slot 0 and the ZEPT in slot 1; with hold, the pistol is in hand.
    void GiveItems(bool holdPistol) {
        Inventory& inv = g_Player.inventory;
        inv.quickSlots[0] = inv.Add(-1, 0);
        inv.quickSlots[1] = inv.Add(-1, 1);
        g_Player.ammoModeDefs[0] = 0;
        if (holdPistol) {
            inv.currentQuickSlot = 0;
            actor->heldItem = inv.quickSlots[0];
        }
    }

    PlayerServicesTable saved{};
    PlayerServiceLog log;
    RecordedWaterPowers powers;
    CharacterController character;
    ActorCharacterRecord record{};
    CActor* actor = nullptr;
};

// The stand-in on the demo act, the live map, with the game's cameras made (the free camera current).
class PlayerMapFixture : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        InstallCameraServices();
        map = std::make_unique<QenMap>();
        const std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        ASSERT_EQ(CreateGameCameras(*map), 1);
        ASSERT_EQ(GetLiveMap(), map.get());
    }
    void TearDown() override {
        map.reset();
        PlayerFixture::TearDown();
    }
    std::unique_ptr<QenMap> map;
};
