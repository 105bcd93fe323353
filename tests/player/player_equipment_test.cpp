// The breathing mask with the air it keeps, pick-ups and interaction on each kind of target, and the HUD's calls
// with their argument texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/console_handler.h"
#include "app/input.h"
#include "game/game_flow.h"
#include "player/player_effects.h"
#include "player/player_input.h"
#include "render/view.h"
#include "tests/player/player_test_support.h"
#include "world/regions/door_motion.h"

namespace {

// Every movie call with its arguments as text: "movie[.clip] function a b ...".
std::vector<std::string>* s_calls = nullptr;
void RecordCall(const char* movie, const char* clip, const char* function, const char* signature,
                const PlayerCallValue* v, int32_t n) {
    std::string c = std::string(std::strcmp(movie, kHudMovieName) == 0 ? "hud" : "zept") + (clip ? "." : "") +
                    (clip ? clip : "") + " " + function;
    for (int32_t i = 0; i < n; ++i) {
        char t[48];
        switch (signature[i]) {
        case 's': std::snprintf(t, sizeof t, "'%s'", v[i].text ? v[i].text : "<null>"); break;
        case 'f': std::snprintf(t, sizeof t, "%.2f", double(v[i].real)); break;
        default: std::snprintf(t, sizeof t, "%d", int(v[i].number)); break;
        }
        c += std::string(" ") + t;
    }
    s_calls->push_back(c);
}

// The map's content as the services see it: content i has uid 1000 + i and item items[i].
struct ContentWorld {
    std::vector<int32_t> items;
    std::vector<Vec3> positions;
    std::vector<std::string> events;
};
ContentWorld* s_equipmentWorld = nullptr;

void Happened(const std::string& e) { s_equipmentWorld->events.push_back(e); }

}  // namespace

class PlayerEquipmentTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        MakeActionSets();
        s_calls = &calls;
        s_equipmentWorld = &world;
        PlayerServicesTable& s = g_PlayerServices;
        s.callMovie = RecordCall;
        s.contentOfUid = [](uint32_t uid) {
            const int32_t i = int32_t(uid) - 1000;
            return i >= 0 && size_t(i) < s_equipmentWorld->items.size() ? i : -1;
        };
        s.contentUid = [](int32_t c) { return c >= 0 && size_t(c) < s_equipmentWorld->items.size() ? uint32_t(1000 + c) : 0u; };
        s.contentItem = [](int32_t c) { return c >= 0 && size_t(c) < s_equipmentWorld->items.size() ? s_equipmentWorld->items[c] : -1; };
        s.contentPosition = [](int32_t c, Vec3& out) {
            if (c < 0 || size_t(c) >= s_equipmentWorld->positions.size()) return false;
            out = s_equipmentWorld->positions[size_t(c)];
            return true;
        };
        s.hideContent = [](int32_t c) { Happened("hide " + std::to_string(c)); };
        s.showContent = [](int32_t c) { Happened("show " + std::to_string(c)); };
        s.takeItem = [](Inventory&, int32_t c) { Happened("take " + std::to_string(c)); };
        s.queueItemSpawn = [](int32_t item, const Vec3&, int32_t, uint32_t word) {
            Happened("spawn " + std::to_string(item) + " " + std::to_string(word));
            return true;
        };
        // Items 3 the mask (class 12), 4 a spare tank (13), 5 ammunition (class 2: 6 rounds of kind 2), 6 a key card.
        log.items.resize(7);
        log.items[3].words[kItemDefClassWord] = 12;
        log.items[4].words[kItemDefClassWord] = 13;
        log.items[5].words[kItemDefClassWord] = 2;
        log.items[5].words[kItemDefAmmoTypeWord] = 2;
        log.items[5].words[kItemDefPickUpAmountWord] = 6;
        log.items[6].words[kItemDefClassWord] = 4;
    }
    void TearDown() override {
        g_MaskDebugValue() = 0.0f;
        SetMaskLightsEnabled(g_PlayerMaskLights, false);
        SetMaskIndicator(g_PlayerMaskLights, 0, 0.0f, 0);  // the indicator as the program starts it
        g_InputActionMap.Reset();
        s_calls = nullptr;
        s_equipmentWorld = nullptr;
        PlayerFixture::TearDown();
    }
    static float& g_MaskDebugValue() { return g_MaskDebug.value; }
    static void SetState(int32_t position, int32_t action, int32_t state) {
        g_InputActionMap.Set(PlayerActionSetNumber(position))->bindings[action].state = state;
    }
    // The mask carried in the inventory (never placed), known to the actor.
    void CarryMask() {
        const int32_t e = g_Player.inventory.Add(-1, 3);
        g_Player.EquipInventoryItems(e);
    }
    void Frame(float depth) {
        log.waterDepth = depth;
        g_Player.UpdateBreathingMask();
    }
    std::vector<std::string> calls;
    ContentWorld world;
};

TEST_F(PlayerEquipmentTest, TheMaskGoesOnUnderWaterAndOffAboveKeepingItsAir) {
    Player& p = g_Player;
    CarryMask();
    EXPECT_EQ(actor->maskUid, int32_t(CarriedItemUid(0)));
    EXPECT_TRUE(p.inventory.equipFlags & 0x4u);
    p.spareAirTanks = 1;
    Frame(10.0f);  // dry: nothing, and the indicator is left alone
    EXPECT_EQ(p.zeptMode, 0);
    EXPECT_EQ(g_PlayerMaskLights.indicatorTanks, 0);
    Frame(-1.0f);  // dived: on, the empty level refilled from the tank
    EXPECT_EQ(p.zeptMode, 1);
    EXPECT_TRUE(p.modeFlags & kModeMask);
    EXPECT_FLOAT_EQ(actor->m_fBreath, 1.0f);
    EXPECT_EQ(p.spareAirTanks, 0);
    EXPECT_EQ(g_PlayerMaskLights.enabled[0] + g_PlayerMaskLights.enabled[1], 2);
    EXPECT_FLOAT_EQ(g_PlayerMaskLights.indicatorAir, 1.0f);
    actor->m_fBreath = 0.4f;
    Frame(10.0f);  // surfaced: off, the level kept
    EXPECT_EQ(p.zeptMode, 0);
    EXPECT_FALSE(p.modeFlags & kModeMask);
    EXPECT_FLOAT_EQ(p.maskAir, 0.4f);
    EXPECT_FLOAT_EQ(actor->m_fBreath, 0.0f);
    EXPECT_FLOAT_EQ(actor->maskValue.w, 1.0f);
    EXPECT_EQ(g_PlayerMaskLights.enabled[0] + g_PlayerMaskLights.enabled[1], 0);
    Frame(-1.0f);  // dived again: the kept level comes back
    EXPECT_FLOAT_EQ(actor->m_fBreath, 0.4f);
    actor->m_fBreath = 0.0f;
    Frame(-1.0f);  // run out with no tank left: stays empty
    EXPECT_FLOAT_EQ(actor->m_fBreath, 0.0f);
    p.spareAirTanks = 2;
    Frame(-1.0f);  // one tank used, never above 1
    EXPECT_FLOAT_EQ(actor->m_fBreath, 1.0f);
    EXPECT_EQ(p.spareAirTanks, 1);
}

TEST_F(PlayerEquipmentTest, WithoutAMaskOrWhileBlockedTheMaskStaysOffAndNoTankIsSpent) {
    Player& p = g_Player;
    p.spareAirTanks = 1;
    Frame(-1.0f);
    EXPECT_EQ(p.zeptMode, 0);
    EXPECT_EQ(p.spareAirTanks, 1);
    CarryMask();
    Frame(-1.0f);
    ASSERT_EQ(p.zeptMode, 1);
    // The device chosen under water: the mask comes off and stays off until the player is next out of the water.
    p.SetEquipmentMode(2, true);
    EXPECT_FALSE(p.modeFlags & kModeMask);
    EXPECT_EQ(p.maskAutoBlocked, 1);
    p.zeptMode = 0;  // the device's state callbacks put it away
    Frame(-1.0f);
    EXPECT_FALSE(p.modeFlags & kModeMask);
    Frame(10.0f);
    EXPECT_EQ(p.maskAutoBlocked, 0);
    Frame(-1.0f);
    EXPECT_TRUE(p.modeFlags & kModeMask);
    // Mode 1 again while it is 1 does nothing, even with the mask physically off.
    p.modeFlags &= ~uint32_t(kModeMask);
    p.SetEquipmentMode(1, false);
    EXPECT_FALSE(p.modeFlags & kModeMask);
}

TEST_F(PlayerEquipmentTest, TheDebugSwitchKeepsTheMaskOnAboveWater) {
    Player& p = g_Player;
    CarryMask();
    g_MaskDebugValue() = 1.0f;
    Frame(-1.0f);
    ASSERT_TRUE(p.modeFlags & kModeMask);
    Frame(10.0f);
    EXPECT_TRUE(p.modeFlags & kModeMask);
    g_MaskDebugValue() = 0.0f;
    Frame(10.0f);
    EXPECT_FALSE(p.modeFlags & kModeMask);
}

TEST_F(PlayerEquipmentTest, GivenItemsGoByTheirClass) {
    Player& p = g_Player;
    struct Case {
        int32_t item;
        const char* hud;  // the HUD call, "" none
        int32_t tanks, ammo;
    } cases[] = {
        {5, "hud AmmoPickedUp 6 2", 0, 6},
        {4, "", 1, 0},
        {6, "", 0, 0},
        {0xFFFF, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        p.ResetRecord();
        p.actor = actor;
        calls.clear();
        world.events.clear();
        p.GiveItem(c.item, 1, 42);
        EXPECT_EQ(p.spareAirTanks, c.tanks);
        EXPECT_EQ(p.inventory.stock[2], c.ammo);
        // The kind is marked picked up by its rounds alone, and only that kind; the record's reset clears it.
        for (int32_t kind = -1; kind <= Inventory::kAmmoKinds; ++kind)
            EXPECT_EQ(p.inventory.EverPickedUpAmmo(kind), c.ammo > 0 && kind == 2) << kind;
        EXPECT_EQ(calls.empty() ? "" : calls[0], std::string(c.hud));
        if (c.item == 6) {
            ASSERT_EQ(world.events.size(), 1u);
            EXPECT_EQ(world.events[0], "spawn 6 " + std::to_string((1u << 24) | 42u));
        } else {
            EXPECT_TRUE(world.events.empty());
        }
    }
}

TEST_F(PlayerEquipmentTest, APickUpTakesTheItemOutOfTheWorldEvenWhenRefused) {
    Player& p = g_Player;
    world.items = {6, 3};
    EXPECT_EQ(p.PickUpContent(0, 1, 0), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"hud ItemPickedUp 0"});
    // The mask placed in the world: equipped by its content's uid.
    EXPECT_EQ(p.PickUpContent(1, 0, 0), 1);
    EXPECT_EQ(actor->maskUid, 1001);
    p.inventory.entryCount = Inventory::kMaxEntries;
    calls.clear();
    world.events.clear();
    EXPECT_EQ(p.PickUpContent(0, 1, 0), -1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(world.events, std::vector<std::string>{"hide 0"});
}

TEST_F(PlayerEquipmentTest, TheInteractionInputActsOnTheSelectedTargetByKind) {
    Player& p = g_Player;
    struct Case {
        int32_t kind;
        int32_t aState;
        const char* event;
    } cases[] = {
        {kTargetItem, kActionPressed, "take 7"},
        {kTargetItem, kActionHeld, ""},
        {kTargetCarriedItem, kActionUp, "take 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.aState);
        world.events.clear();
        p.targetListCurrent = 0;
        p.targetCounts[0] = 1;
        p.targetLists[0][0] = TargetEntry{c.kind, 7, 0};
        SetState(kSetInGame, kInOpenLootPanelOrTakeItem, c.aState);
        p.UseSelectedTarget();
        EXPECT_EQ(world.events.empty() ? "" : world.events[0], std::string(c.event));
    }
}

namespace {
PlayerDoorUse s_door;
bool s_clear = true;
bool s_keyHeld = false;
}  // namespace

TEST_F(PlayerEquipmentTest, ADoorOpensIsBlockedIsRefusedOrWaitsForItsKey) {
    Player& p = g_Player;
    PlayerServicesTable& s = g_PlayerServices;
    s.doorOfTarget = [](int32_t) { return &s_door; };
    s.isConnectionClear = [](const PlayerDoorUse&) { return s_clear; };
    s.isCollected = [](int32_t) { return s_keyHeld; };
    s.operateDoor = [](PlayerDoorUse&, int32_t close, CActor*, int32_t byPlayer) {
        Happened("operate " + std::to_string(close) + " " + std::to_string(byPlayer));
    };
    s.zeptReleaseHeldDoor = [] { Happened("release"); };
    struct Case {
        uint32_t flags;
        int32_t key;
        bool keyHeld, clear;
        float open;
        int32_t level;
        const char* events;
        uint32_t flagsAfter;
        int32_t useState;
        bool pending;
    } cases[] = {
        {0x20, 0, false, true, 0.0f, 0, "release operate 0 1", 0x20, 0, false},
        {0x20, 0, false, true, 1.0f, 0, "operate 1 1", 0x20, 0, false},
        {0x20, 0, false, false, 0.0f, 0, "release", 0x2020, 1, false},
        {0x00, 0, false, true, 0.0f, 0, "operate 0 0", 0x800, 2, false},
        {0x20, 0, false, true, 0.0f, 3, "operate 0 0", 0x820, 2, false},  // the player's level too low
        {0x120, 0, false, true, 0.0f, 0, "", 0x120, 0, false},            // unusable, no refusal either
        {0x20, 9, true, true, 0.0f, 0, "", 0x20, 0, true},
        {0x20, 9, false, true, 0.0f, 0, "operate 0 0", 0x820, 2, false},
    };
    SetState(kSetInGame, kInOpenLootPanelOrTakeItem, kActionPressed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 100 + uint32_t(c.key) * 10 + uint32_t(c.level));
        world.events.clear();
        s_door = PlayerDoorUse{c.flags, c.level, c.key, c.open, 0, 0};
        s_clear = c.clear;
        s_keyHeld = c.keyHeld;
        p.pendingDoor = nullptr;
        p.savedLevel = 1;
        p.targetListCurrent = 0;
        p.targetCounts[0] = 1;
        p.targetLists[0][0] = TargetEntry{kTargetEdge, 3, 0};
        p.UseSelectedTarget();
        std::string got;
        for (const std::string& e : world.events) got += (got.empty() ? "" : " ") + e;
        EXPECT_EQ(got, c.events);
        EXPECT_EQ(s_door.flags, c.flagsAfter);
        EXPECT_EQ(s_door.useState, c.useState);
        EXPECT_EQ(p.pendingDoor != nullptr, c.pending);
    }
}

TEST_F(PlayerEquipmentTest, PickupSoundsAgeAndGoWithTheirItems) {
    Player& p = g_Player;
    g_PlayerServices.stopTrackedSound = [](int32_t slot) { Happened("stop " + std::to_string(slot)); };
    p.pickupSounds.PushBack(PickupSoundRecord{4, 10.0f, 1});
    p.pickupSounds.PushBack(PickupSoundRecord{5, 50.0f, 2});
    p.pickupSounds.PushBack(PickupSoundRecord{6, 5.0f, 3});
    p.UpdatePickupSounds(0.1f);  // 10 ticks: the first and the last go, the walk continuing at the same index
    EXPECT_EQ(p.pickupSounds.Count(), 1);
    EXPECT_EQ(p.pickupSounds.At(0)->content, 5);
    EXPECT_EQ(world.events, (std::vector<std::string>{"stop 1", "hide 4", "stop 3", "hide 6"}));
}

// --- HUD calls ---

// The HUD countdown: the game flow's timer record {0, seconds, 1, 1} with no time gone, and the HUD movie's
// "StartTimer" only for a length above 0; a length that is no number starts nothing.
TEST_F(PlayerEquipmentTest, StartTimerFillsTheTimerRecordAndTellsTheHud) {
    Player& p = g_Player;
    const struct {
        float seconds;
        bool told;
    } kCases[] = {{65.9f, true}, {0.0f, false}, {-3.0f, false}};
    for (const auto& c : kCases) {
        HudTimer = {7, 1.0f, 0, 0, 4.0f};
        calls.clear();
        p.StartTimer(c.seconds);
        EXPECT_EQ(HudTimer.kind, 0);
        EXPECT_EQ(HudTimer.seconds, c.seconds);
        EXPECT_EQ(HudTimer.active, 1);
        EXPECT_EQ(HudTimer.started, 1);
        EXPECT_EQ(HudTimer.elapsed, 0.0f);
        EXPECT_EQ(calls, c.told ? std::vector<std::string>{"hud StartTimer"} : std::vector<std::string>{}) << c.seconds;
    }
    HudTimer = {};
    calls.clear();
    p.StartTimer(std::nanf(""));
    EXPECT_EQ(HudTimer.active, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlayerEquipmentTest, DeviceMarkersCarryTheirTextForEveryIconAndHideBehindTheCamera) {
    Player& p = g_Player;
    // An identity view and projection: clip = the point itself with w = 1.
    std::memset(&CurrentView.view, 0, sizeof CurrentView.view);
    std::memset(&CurrentView.projection, 0, sizeof CurrentView.projection);
    for (int i = 0; i < 4; ++i) CurrentView.view.m[i][i] = CurrentView.projection.m[i][i] = 1.0f;
    CurrentView.aspect = 1280.0f / 720.0f;
    g_PlayerServices.hudStageAspect = [] { return 1280.0f / 720.0f; };
    p.UpdateActiveDeviceMarkers();
    EXPECT_EQ(calls, std::vector<std::string>{"hud SetActiveDeviceCount 0"});

    // A held item (icon 0), a lock marker with a kind (icon 5, blinking) and, behind the camera, none shown.
    world.items = {6};
    world.positions = {MakeVec3(0.5f, 0.25f, 0.0f)};
    *static_cast<uint32_t*>(p.heldItems.AddZeroed(1, sizeof(uint32_t))) = 1000;
    p.aiming = 1;
    p.lockActive = 1;
    p.lockKind = 1;
    p.lockId = 77;
    p.lockPoint = Vec4{-0.5f, 0.5f, 0.0f, 0.0f};
    calls.clear();
    p.UpdateActiveDeviceMarkers();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "hud SetActiveDeviceCount 2");
    EXPECT_EQ(calls[1], "hud SetActiveDevicePos 0 0.50 -0.25 0 '' 1000 1.00");
    EXPECT_EQ(calls[2], "hud SetActiveDevicePos 1 -0.50 -0.50 5 '0' 1 1.07");
    CurrentView.projection.m[3][3] = -1.0f;  // every point behind the camera
    calls.clear();
    p.UpdateActiveDeviceMarkers();
    EXPECT_EQ(calls, (std::vector<std::string>{"hud SetActiveDeviceCount 2", "hud HideActiveDevice 0",
                                               "hud HideActiveDevice 1"}));
    FrontEndState = 24;
    calls.clear();
    p.UpdateActiveDeviceMarkers();
    EXPECT_EQ(calls, std::vector<std::string>{"hud SetActiveDeviceCount 0"});
}

TEST_F(PlayerEquipmentTest, TheSonicRoundsHintShowsAfterMissesAndStaysQuietOnceLearned) {
    Player& p = g_Player;
    TutorialHints& h = p.sonicRoundsHint;
    GameTicks = 1000;
    p.ResetSonicHint();        // as the player's reset leaves it
    p.CountSonicHit(1, 0.0f);  // a hit kind that does not count
    EXPECT_TRUE(calls.empty());
    p.CountSonicHit(2, 0.0f);  // the first miss shows it while it never showed
    EXPECT_EQ(calls, std::vector<std::string>{"hud.Tutorial gotoAndStop 'SonicRounds'"});
    EXPECT_EQ(h.shownStamp, 1030);
    EXPECT_EQ(h.hideTime, 2500);
    // A charged hit: learned for 30 s; misses inside that count nothing.
    h.shownStamp = 0;
    h.shownCount = 1;
    p.CountSonicHit(5, 0.5f);
    EXPECT_EQ(h.learned, 1);
    EXPECT_EQ(h.missThreshold, 8);
    for (int i = 0; i < 10; ++i) p.CountSonicHit(5, 0.0f);
    EXPECT_EQ(h.missCount, 0);
    GameTicks = 4100;
    for (int i = 0; i < 8; ++i) p.CountSonicHit(5, 0.0f);
    EXPECT_EQ(calls.size(), 2u);
    h.shownCount = 5;
    h.shownStamp = 0;
    for (int i = 0; i < 20; ++i) p.CountSonicHit(5, 0.0f);
    EXPECT_EQ(calls.size(), 2u);
    GameTicks = 0;
}

namespace {

// On the demo act: an item target while the inventory has room, a door edge unless its description carries flag 0x8,
// a person always, nothing outside the list.
using PlayerTargetsOnTheAct = PlayerMapFixture;

// The act's first edge with a door description (its sliding door), -1 none.
int32_t FirstDoorEdge(ZWMap& map) {
    for (int e = 0; e < map.GetEdgeCount(); ++e)
        if (map.GetEdgeDesc(map.GetEdge(e))) return e;
    return -1;
}

TEST_F(PlayerTargetsOnTheAct, ATargetCanBeTakenByItsKindsRule) {
    Player& p = g_Player;
    const int32_t doorEdge = FirstDoorEdge(*map);
    ASSERT_GE(doorEdge, 0) << "the act's sliding door";
    ASSERT_GT(map->GetContentCount(), 0);
    ZWEdgeDesc& door = *map->GetEdgeDesc(map->GetEdge(doorEdge));
    auto canTake = [&](int32_t kind, int32_t id) {
        p.targetListCurrent = 0;
        p.targetCounts[0] = 1;
        p.targetLists[0][0] = TargetEntry{kind, id, 0};
        return p.CanTakeTarget(0);
    };
    EXPECT_TRUE(canTake(kTargetItem, 0));
    EXPECT_TRUE(canTake(kTargetCarriedItem, 0));
    EXPECT_FALSE(canTake(kTargetItem, map->GetContentCount())) << "no such content";
    p.inventory.entryCount = Inventory::kMaxEntries;
    EXPECT_FALSE(canTake(kTargetItem, 0)) << "a full inventory";
    EXPECT_FALSE(canTake(kTargetCarriedItem, 0));
    p.inventory.entryCount = 0;
    ZWDoorClearFlags(door, 0x8u);
    EXPECT_TRUE(canTake(kTargetEdge, doorEdge));
    ZWDoorSetFlags(door, 0x8u);
    EXPECT_FALSE(canTake(kTargetEdge, doorEdge));
    ZWDoorClearFlags(door, 0x8u);
    EXPECT_TRUE(canTake(kTargetEdge, map->GetEdgeCount() + 5)) << "an edge without a description";
    EXPECT_TRUE(canTake(kTargetPerson, 3));
    EXPECT_FALSE(p.CanTakeTarget(1)) << "outside the list";
    p.targetCounts[0] = 0;
}

// The use button is also the traversal set's grab: a press that opens the door she faces is not a ledge's or a
// ladder's grab as well (she caught the ledge over the store's doors as they opened). A door behind her, or no door
// in her list, leaves the grabs their press; the next frame's hold reaches them whatever.
TEST_F(PlayerTargetsOnTheAct, AUseOfTheDoorSheFacesIsNotAGrab) {
    Player& p = g_Player;
    const int32_t doorEdge = FirstDoorEdge(*map);
    ASSERT_GE(doorEdge, 0) << "the act's sliding door";
    Vec3 low, high;
    ASSERT_TRUE(map->GetEdge(doorEdge)->GetEndpoints(low, high));
    const float dx = high.x - low.x, dy = high.y - low.y, l = std::sqrt(dx * dx + dy * dy);
    const Vec3 middle = MakeVec3(0.5f * (low.x + high.x), 0.5f * (low.y + high.y), low.z), across = MakeVec3(-dy / l, dx / l, 0);
    static PlayerDoorUse s_use;
    static int s_opened;
    g_PlayerServices.doorOfTarget = [](int32_t) { return &s_use; };
    g_PlayerServices.isConnectionClear = [](const PlayerDoorUse&) { return true; };
    g_PlayerServices.operateDoor = [](PlayerDoorUse&, int32_t, CActor*, int32_t) { ++s_opened; };
    const struct {
        const char* name;
        bool doorListed;
        float facing;  // along `across`: she stands 60 along it from the door's middle
        uint8_t grab;  // the grabs' bytes on the press
    } cases[] = {
        {"the door she faces takes the press", true, -1.0f, 0},
        {"a door behind her leaves the grabs their press", true, 1.0f, 1},
        {"no door in her list", false, -1.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeActionSets();
        actor->SetPosition(Vec3Add(middle, Vec3Scale(across, 60.0f)), true);
        actor->SetFacing(across.x * c.facing, across.y * c.facing, 0.0f, true, true);
        s_use = PlayerDoorUse{kDoorPlayerUsable, 0, 0, 0.0f, 0, 0};
        s_opened = 0;
        p.targetListCurrent = 0;
        p.targetCounts[0] = c.doorListed ? 1 : 0;
        p.targetLists[0][0] = TargetEntry{kTargetEdge, doorEdge, 0};
        for (int32_t state : {kActionPressed, kActionHeld}) {
            g_InputActionMap.Set(PlayerActionSetNumber(kSetInGame))->bindings[kInOpenLootPanelOrTakeItem].state = state;
            for (int32_t grab : {kHkClimbGrab, kHkLadderGrab})
                g_InputActionMap.Set(PlayerActionSetNumber(kSetHKABI))->bindings[grab].state = state;
            p.UseSelectedTarget();
            p.characterInput.ClearFrame();
            p.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
            const uint8_t want = state == kActionPressed ? c.grab : 2;
            EXPECT_EQ(p.characterInput.buttons[kHkClimbGrab], want) << "state " << state;
            EXPECT_EQ(p.characterInput.buttons[kHkLadderGrab], want) << "state " << state;
        }
        EXPECT_EQ(s_opened, c.doorListed ? 1 : 0) << "the door opens either way";
    }
    p.targetCounts[0] = 0;
}

}  // namespace
