// The player's use of the demo act's door through the game's door services (the ones start-up installs): the door
// opens and shuts for her, a soldier in either room it joins blocks it and its scanner is asked to check the way, a
// level below the door's refuses it (a red scan) without locking the door for later, and the device lets go of the
// door it held when she opens one by hand; a door keyed to a collectable she lacks names its key on the HUD.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/path_follow.h"
#include "frontend/zept/zept_state.h"
#include "app/input.h"
#include "main/player_door_services.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "tests/ai/demo_area.h"
#include "world/regions/door_motion.h"
#include "world/streaming/door_scanners.h"

namespace {

class PlayerDoor : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_PlayerServices;
        g_PlayerServices = {};
        ASSERT_TRUE(LoadDemoAreaWithTeams(*map));
        AIBeginLevel();
        guard = GetActorManager()->FindActorById(101);
        ASSERT_NE(guard, nullptr);
        guard->present = 1;  // placed, as his room's load places him in play
        g_Player.ResetRecord();
        g_Player.actor = GetActorManager()->FindActorById(100);
        ASSERT_NE(g_Player.actor, nullptr);
        g_InputActionMap.Reset();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
        InstallPlayerDoorServices();
        // The act's door a person uses (not a window), and the two rooms it joins.
        for (int i = 0; i < map->GetEdgeCount() && edge < 0; ++i) {
            const ZWEdge* e = map->GetEdge(i);
            const ZWAsset* a = e && e->assetRef != -1 ? map->GetAssetOfKind(2, e->assetRef) : nullptr;
            if (a && e->doorRecord != -1 && (a->flags & 7u) != 2u && (a->flags & 0x20u)) edge = i;
        }
        ASSERT_GE(edge, 0);
        door = map->GetDoor(map->GetEdge(edge)->doorRecord);
        ASSERT_NE(door, nullptr);
        // The act marks its door for her hand (the edge's last door switch).
        ASSERT_TRUE(ZWDoorFlags(*door) & kDoorPlayerUsable);
        rooms[0] = map->GetEdge(edge)->rect->region;
        rooms[1] = map->GetRectRegion(map->GetEdge(edge)->neighbourRect);
        ASSERT_NE(rooms[0], rooms[1]);
    }
    void TearDown() override {
        ResetPlayerDoorUses();
        g_ZeptState.lastDoor = -1;
        g_Player.actor = nullptr;
        g_Player.ResetRecord();
        g_InputActionMap.Reset();
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
        g_PlayerServices = saved;
    }
    // One press of the use button with the door her selected target.
    void UseTheDoor() {
        g_InputActionMap.Set(PlayerActionSetNumber(kSetInGame))->bindings[kInOpenLootPanelOrTakeItem].state = kActionPressed;
        g_Player.targetListCurrent = 0;
        g_Player.targetCounts[0] = 1;
        g_Player.targetSelected = 0;
        g_Player.targetLists[0][0] = TargetEntry{kTargetEdge, edge, 0};
        g_Player.UseSelectedTarget();
        WriteBackPlayerDoorUses();
    }
    PlayerServicesTable saved{};
    std::unique_ptr<QenMap> map = std::make_unique<QenMap>();
    CActor* guard = nullptr;
    int32_t edge = -1;
    ZWDoor* door = nullptr;
    int32_t rooms[2] = {-1, -1};
};

TEST_F(PlayerDoor, OpensShutsIsBlockedOrRefusedAndTheScannerIsAskedAccordingly) {
    ASSERT_NE(g_PlayerServices.doorOfTarget, nullptr);
    const struct Case {
        const char* name;
        float opening;        // the door's leaves now
        int32_t guardRoom;    // 0 or 1 his room among the two, -1 elsewhere
        bool guardDead;
        int32_t playerLevel;  // against a door asking 2
        float target;         // the leaves' target after the use (-1 unchanged)
        int32_t scan;         // the scan request left on the door
    } cases[] = {
        {"shut, the way clear: it opens", 0.0f, -1, false, 2, 1.0f, 0},
        {"open: it shuts", 1.0f, -1, false, 2, 0.0f, 0},
        {"open, a soldier beyond: an open door is a clear way", 1.0f, 1, false, 2, 0.0f, 0},
        {"a soldier in her room", 0.0f, 0, false, 2, -1.0f, 1},
        {"a soldier beyond", 0.0f, 1, false, 2, -1.0f, 1},
        {"a dead soldier beyond", 0.0f, 1, true, 2, 1.0f, 0},
        {"her level too low", 0.0f, -1, false, 1, -1.0f, 2},
    };
    door->accessLevel = 2;
    const uint32_t flagsBefore = ZWDoorFlags(*door);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 6; ++k) door->opening[k] = door->targetOpening[k] = c.opening;
        DoorScanRequest(*door) = 0;
        guard->m_iRegion = c.guardRoom >= 0 ? rooms[c.guardRoom] : -1;
        guard->m_fHealth = c.guardDead ? 0.0f : 100.0f;
        g_Player.savedLevel = c.playerLevel;
        UseTheDoor();
        EXPECT_EQ(door->targetOpening[0], c.target < 0.0f ? c.opening : c.target);
        EXPECT_EQ(DoorScanRequest(*door), c.scan);
        // The use's own marks never reach the door: there 0x800 ignores the openings and would shut it for good.
        EXPECT_EQ(ZWDoorFlags(*door), flagsBefore);
    }
    // Refused once, the door still opens when her level allows it.
    g_Player.savedLevel = 2;
    for (int k = 0; k < 6; ++k) door->opening[k] = door->targetOpening[k] = 0.0f;
    guard->m_iRegion = -1;
    UseTheDoor();
    EXPECT_EQ(door->targetOpening[0], 1.0f);
}

TEST_F(PlayerDoor, OpeningADoorByHandMakesTheDeviceLetGoOfItsDoor) {
    guard->m_iRegion = -1;
    for (int k = 0; k < 6; ++k) door->opening[k] = door->targetOpening[k] = 0.0f;
    g_ZeptState.lastDoor = 7;
    UseTheDoor();
    EXPECT_EQ(g_ZeptState.lastDoor, -1);
    // Shutting it again leaves the device's door alone.
    g_ZeptState.lastDoor = 7;
    for (int k = 0; k < 6; ++k) door->opening[k] = 1.0f;
    UseTheDoor();
    EXPECT_EQ(g_ZeptState.lastDoor, 7);
    // An edge without a door, or none at all, gives no door to use.
    for (int i = 0; i < map->GetEdgeCount(); ++i)
        if (map->GetEdge(i)->doorRecord == -1) {
            EXPECT_EQ(PlayerDoorOfEdge(i), nullptr);
            break;
        }
    EXPECT_EQ(PlayerDoorOfEdge(-1), nullptr);
    EXPECT_EQ(PlayerDoorOfEdge(map->GetEdgeCount()), nullptr);
}

}  // namespace

// A door keyed to a collectable she lacks is refused and the HUD's door notice names what opens it; with the key
// collected, or for a refusal by her level alone, the HUD is not called.
TEST_F(PlayerDoor, AKeyedDoorsRefusalNamesItsKeyOnTheHud) {
    static std::vector<std::string> s_calls;
    static bool s_haveKey = false;
    s_calls.clear();
    g_PlayerServices.callMovie = [](const char* movie, const char*, const char* function, const char* signature,
                                    const PlayerCallValue* values, int32_t count) {
        std::string call = std::string(movie) + " " + function + " " + signature;
        for (int32_t i = 0; i < count; ++i) call += std::string(" ") + (values[i].text ? values[i].text : "?");
        s_calls.push_back(call);
    };
    g_PlayerServices.isCollected = [](int32_t id) { return s_haveKey && id == 7999; };
    const struct Case {
        const char* name;
        uint32_t key;  // the door's first door id
        bool haveKey;
        int32_t playerLevel;
        bool pending;  // taken for her update to open
        std::vector<std::string> calls;
    } cases[] = {
        {"keyed, no key: refused, named", 7999, false, 2, false, {"flash\\hud_fullscreen DoorLocked s its key"}},
        {"keyed, the key collected: it opens", 7999, true, 2, true, {}},
        {"unkeyed, her level too low: refused, no notice", 0, false, 1, false, {}},
    };
    door->accessLevel = 2;
    guard->m_iRegion = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_calls.clear();
        s_haveKey = c.haveKey;
        door->doorIds[0] = c.key;
        for (int k = 0; k < 6; ++k) door->opening[k] = door->targetOpening[k] = 0.0f;
        g_Player.savedLevel = c.playerLevel;
        g_Player.pendingDoor = nullptr;
        DoorScanRequest(*door) = 0;
        UseTheDoor();
        EXPECT_EQ(g_Player.pendingDoor != nullptr, c.pending);
        EXPECT_EQ(DoorScanRequest(*door), c.pending ? 0 : 2) << "a refusal asks for the red scan";
        std::vector<std::string> notices;
        for (const std::string& call : s_calls)
            if (call.find(" DoorLocked ") != std::string::npos) notices.push_back(call);
        EXPECT_EQ(notices, c.calls);
    }
    door->doorIds[0] = 0;
    g_Player.pendingDoor = nullptr;
}
