// The demo act's level in the running game, started in this process, she set down where the walk is not recorded
// ("qenta.placeactor"): she passes room 3's entry (the checkpoint saves), tries the captain's store door on the
// climbing hall's gallery without its card (refused: locked); with the soldiers and the turret dead (the fight won)
// she takes the captain's keycard in room 2 (collected and counted), opens the door with it and stands in the store;
// the objectives go from "REACH_ROOM3" to "OPEN_STORE" to done, the marker following. The refusal shows on the HUD
// for a few seconds and goes; the act's trigger round her start begins act 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "app/startup.h"
#include "frontend/flash/movie_table.h"
#include "game/game_update.h"
#include "gameplay/score_events.h"
#include "main/game_root.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "tests/main/demo_game_start.h"
#include "vantalib/script/string_pool.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

namespace {

struct Seen {
    int updates = 0, spawned = -1;
    int lockedTries = 0, keycardTakes = 0, doorUses = 0;  // presses made with the target in her list
    int collectablesBefore = -1, collectablesAfter = -1;  // the stats' scored collectables around the take
    int deadNpcs = 0;
    float doorOpening = -1.0f;                            // the store door when she stands in the store
    Vec3 inStore{};
    // The HUD's door notice: the text it showed, and the HUD movie's frame count when it came and when it went.
    std::string notice;
    int noticeUpdate = -1, noticeFrom = -1, noticeTo = -1;
} g_level;

// A root variable of the HUD movie, "" while it is not playing.
std::string HudVariable(const char* name) {
    FlashMovieTable& t = GameFlashMovies();
    const int i = FindFlashMovie(t, "flash\\hud_fullscreen", 0);
    if (i < 0 || !t.slots[i].movie.HasRoot()) return "";
    return ToPrintable(t.slots[i].movie.GetRoot()->GetVariable(name));
}
// An empty text reads as an object: only a text that names a key counts as shown.
void WatchNotice(int update) {
    const std::string notice = HudVariable("doorNotice");
    const bool shown = notice.rfind("Locked", 0) == 0;
    if (g_level.noticeFrom < 0 && shown) {
        g_level.notice = notice;
        g_level.noticeUpdate = update;
        g_level.noticeFrom = std::atoi(HudVariable("ticks").c_str());
    } else if (g_level.noticeFrom >= 0 && g_level.noticeTo < 0 && !shown) {
        g_level.noticeTo = std::atoi(HudVariable("ticks").c_str());
    }
}

// The store door's record and the keycard's content index in the live map.
int32_t StoreDoorRecord() {
    ZWMap* map = GetLiveMap();
    for (int i = 0; map && i < map->GetEdgeCount(); ++i)
        if (const ZWEdge* e = map->GetEdge(i); e && e->fileWord12 == kDemoStoreDoorKey && e->doorRecord >= 0)
            return e->doorRecord;
    return -1;
}
int32_t KeycardContent() {
    ZWMap* map = GetLiveMap();
    for (int i = 0; map && i < map->GetContentCount(); ++i)
        if (const ZWContent* c = map->GetContent(i); c && c->uid == kDemoCaptainsKeycardUid) return i;
    return -1;
}

// One press of the use button with the matching entry of her current target list selected: what her input does
// when a person presses it there. False when the list the game filled holds no such entry.
template <class Match>
bool PressOn(Match match) {
    Player& p = g_Player;
    const int32_t cur = p.targetListCurrent & 1;
    for (int32_t k = 0; k < p.targetCounts[cur] && k < 4; ++k) {
        if (!match(p.targetLists[cur][k])) continue;
        InputActionSet* set = g_InputActionMap.Set(PlayerActionSetNumber(kSetInGame));
        if (!set) return false;
        InputBinding& b = set->bindings[kInOpenLootPanelOrTakeItem];
        const auto state = b.state;
        b.state = kActionPressed;
        p.targetSelected = k;
        p.UseSelectedTarget();
        b.state = state;
        return true;
    }
    return false;
}
bool IsStoreDoor(const TargetEntry& t) {
    ZWMap* map = GetLiveMap();
    const ZWEdge* e = t.kind == kTargetEdge && map ? map->GetEdge(t.id) : nullptr;
    return e && e->doorRecord >= 0 && e->doorRecord == StoreDoorRecord();
}

void Place(float x, float y, float z, float facing) {
    const std::string order = "qenta.placeactor 100 " + std::to_string(x) + " " + std::to_string(y) + " " +
                              std::to_string(z) + " 0 " + std::to_string(facing);
    RunConsoleLine(0, order.c_str());
}

void LevelSteps(const GameFrameContext&, void*) {
    const int n = ++g_level.updates;
    CActor* a = g_Player.actor;
    if (!a) return;
    if (g_level.spawned < 0) {
        g_level.spawned = n;
        return;
    }
    const int since = n - g_level.spawned;
    WatchNotice(since);
    // The fight won before she comes back to room 2: each of them in play by then.
    if (since == 80)
        for (const char* kill : {"qenta.killactor 101", "qenta.killactor 102", "qenta.killactor 103"}) RunConsoleLine(0, kill);
    if (since == 45) Place(850.0f, 200.0f, 0.0f, 0.0f);  // room 3's entry: the checkpoint
    if (since == 60) Place(kDemoStoreX - 190.0f, kDemoStoreY, kDemoStoreFloor, 0.0f);  // on the gallery before the door
    if (since >= 75 && since < 90 && !g_level.lockedTries) g_level.lockedTries += PressOn(IsStoreDoor) ? 1 : 0;
    if (since == 90) Place(kDemoCaptainsKeycardX + 40.0f, kDemoCaptainsKeycardY + 10.0f, 0.0f, 180.0f);  // facing the card
    if (since >= 105 && since < 120 && !g_level.keycardTakes) {
        g_level.collectablesBefore = GameScore().stats.collectablesScored;
        const int32_t card = KeycardContent();
        g_level.keycardTakes += PressOn([card](const TargetEntry& t) { return t.kind == kTargetItem && t.id == card; });
        g_level.collectablesAfter = GameScore().stats.collectablesScored;
    }
    if (since == 120) Place(kDemoStoreX - 190.0f, kDemoStoreY, kDemoStoreFloor, 0.0f);
    if (since >= 135 && since < 150 && !g_level.doorUses) g_level.doorUses += PressOn(IsStoreDoor) ? 1 : 0;
    if (since == 180) Place(kDemoStoreX, kDemoStoreY, kDemoStoreFloor, 0.0f);
    if (since == 220) {
        for (int id : {101, 102, 103}) {
            const CActor* npc = GetActorManager() ? GetActorManager()->FindActorById(id) : nullptr;
            g_level.deadNpcs += npc && npc->IsDead() ? 1 : 0;
        }
        ZWMap* map = GetLiveMap();
        const ZWDoor* door = map && StoreDoorRecord() >= 0 ? map->GetDoor(StoreDoorRecord()) : nullptr;
        g_level.doorOpening = door ? door->opening[0] : -1.0f;
        g_level.inStore = a->m_vPosition;
    }
}

// The position of `line` in the log after `from`, npos when it is not there.
size_t After(const std::string& log, const std::string& line, size_t from) {
    return from == std::string::npos ? std::string::npos : log.find(line, from);
}

}  // namespace

TEST(DemoLevel, TheLockedDoorTheKeycardTheCheckpointAndBothObjectives) {
    TempFolder folder("qentara_demo_level");
    g_level = {};  // a repeated run in this process sees only its own game
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    ASSERT_EQ(setenv("XDG_DATA_HOME", folder.Path("user").c_str(), 1), 0);
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, LevelSteps, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:480"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    ASSERT_GE(g_level.spawned, 1) << "the player actor was not made";
    EXPECT_NE(log.find("Objectives: 2 records read from Act1Objectives.xml"), std::string::npos);
    // The checkpoint at room 3's entry: the trigger's save, whole.
    const size_t checkpoint = log.find("Player: checkpoint section written");
    EXPECT_NE(checkpoint, std::string::npos) << log;
    EXPECT_NE(log.find("Checkpoint: \"CurrentCheckpoint\" saved, "), std::string::npos);
    EXPECT_EQ(log.find("Checkpoint save failed"), std::string::npos);

    // Without the card the door is refused and says why; with it, it opens.
    EXPECT_EQ(g_level.lockedTries, 1) << "the door was never among her targets before the card";
    const size_t locked = log.find("is locked: it opens with \"Captain's keycard\" (collectable 7002)");
    ASSERT_NE(locked, std::string::npos) << log;
    const size_t lineStart = log.rfind('\n', locked) + 1;
    const std::string door = log.substr(lineStart, locked - 1 - lineStart);  // "Player: door N"
    EXPECT_NE(log.rfind(door + " refused\n", locked), std::string::npos) << door;
    EXPECT_EQ(g_level.keycardTakes, 1) << "the keycard was never among her targets";
    const size_t collected = After(log, "Collectables: 7002 \"Captain's keycard\" collected", locked);
    ASSERT_NE(collected, std::string::npos) << log;
    EXPECT_EQ(g_level.collectablesAfter, g_level.collectablesBefore + 1) << "the stats count the collected card";
    EXPECT_EQ(g_level.doorUses, 1);
    EXPECT_NE(After(log, door + " opened\n", collected), std::string::npos) << log;
    EXPECT_EQ(log.find("is locked", collected), std::string::npos) << "locked again with the card";
    // On screen: the HUD's notice names the card from the refusal's update on, for 120 of the movie's frames (four
    // seconds at its 30 a second), then it is gone.
    EXPECT_EQ(g_level.notice, "Locked: it opens with Captain's keycard");
    EXPECT_GE(g_level.noticeUpdate, 75);
    EXPECT_LE(g_level.noticeUpdate, 92) << "shown late";
    EXPECT_NE(After(log, "HUD call: DoorLocked Captain's keycard", locked), std::string::npos) << log;
    ASSERT_GE(g_level.noticeTo, 0) << "the notice never went";
    EXPECT_NEAR(g_level.noticeTo - g_level.noticeFrom, 120, 2);
    EXPECT_NE(log.find("HUD: door notice gone"), std::string::npos);
    // The act: begun by its trigger as play began, never ended by it.
    EXPECT_NE(log.find("Act: trigger \"Act1\" reached: act 1 begins"), std::string::npos) << log;
    EXPECT_EQ(log.find("Act: trigger \"Act1\" reached again"), std::string::npos);
    EXPECT_EQ(g_level.deadNpcs, 3) << "the fight is not won";
    EXPECT_GT(g_level.doorOpening, 0.9f) << "the store door stands open";
    EXPECT_GT(g_level.inStore.x, 400.0f) << "she is through it";

    // The objectives one after the other, the marker moving on.
    const size_t first = log.find("Objectives: \"REACH_ROOM3\" state 4");
    const size_t firstDone = After(log, "Objectives: \"REACH_ROOM3\" state 1", first);
    const size_t second = After(log, "Objectives: \"OPEN_STORE\" state 4", firstDone);
    const size_t marker = After(log, "Objectives: the marker points at an objective \"OPEN_STORE\"", second);
    const size_t secondDone = After(log, "Objectives: \"OPEN_STORE\" state 1", second);
    EXPECT_NE(firstDone, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos);
    EXPECT_NE(marker, std::string::npos);
    EXPECT_NE(secondDone, std::string::npos);
    EXPECT_GT(secondDone, collected) << "done only through the door";
    EXPECT_NE(log.find("DemoStoreObjective: the captain's store is open"), std::string::npos);
}
