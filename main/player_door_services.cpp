#include "main/player_door_services.h"

#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_lists.h"
#include "ai/path_follow.h"
#include "app/core/console.h"
#include "frontend/zept/zept_state.h"
#include "game/game_flow.h"
#include "gameplay/collectables.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/streaming/door_scanners.h"

namespace {

// The marks only a use sets; the door keeps its own meaning for those bits (0x800: its openings ignored), so they
// stay in the record and never reach the door's flags.
constexpr uint32_t kUseMarks = kDoorRefused | kDoorBlocked;

struct DoorUseTable {
    const ZWMap* map = nullptr;
    std::vector<PlayerDoorUse> uses;
};
DoorUseTable s_doorUses;

// The table sized to the live map's doors; a new map or a changed door count starts it afresh.
ZWMap* TableMap() {
    ZWMap* map = GetLiveMap();
    if (!map) return nullptr;
    if (s_doorUses.map != map || int(s_doorUses.uses.size()) != map->GetDoorCount()) {
        ResetPlayerDoorUses();
        s_doorUses.map = map;
        s_doorUses.uses.assign(size_t(map->GetDoorCount()), PlayerDoorUse{});
    }
    return map;
}

ZWDoor* DoorOfUse(const PlayerDoorUse& use) {
    const int32_t index = PlayerDoorIndex(use);
    ZWMap* map = GetLiveMap();
    return index >= 0 && map == s_doorUses.map ? map->GetDoor(index) : nullptr;
}

// The most open leaf; a door whose leaves are not placed yet reads its first.
float OpenValue(const ZWDoor& door) {
    float open = 0.0f;
    const uint32_t leaves = door.leafCount > 6 ? 6 : door.leafCount < 1 ? 1 : door.leafCount;
    for (uint32_t k = 0; k < leaves; ++k) open = door.opening[k] > open ? door.opening[k] : open;
    return open;
}

// Both regions the door joins clear of actors (the player, shots and turrets aside), or the door open.
bool IsConnectionClear(const PlayerDoorUse& use) {
    ZWMap* map = GetLiveMap();
    const ZWDoor* door = DoorOfUse(use);
    if (!map || !door) return false;
    if (OpenValue(*door) > 0.0f) return true;
    const ZWEdge* e = map->GetEdge(door->edge);
    if (!e || !e->rect) return false;
    int32_t regions[2] = {e->rect->region, e->neighbourRect >= 0 ? map->GetRectRegion(e->neighbourRect) : -1};
    const int count = regions[1] >= 0 && regions[1] != regions[0] ? 2 : 1;
    return AreRegionsClearOfActors(regions, count);
}

// The player's use moves the door as the NPCs' does; a refusal (byPlayer 0) moves nothing, its scan shows it.
void OperatePlayerDoor(PlayerDoorUse& use, int32_t close, CActor* actor, int32_t byPlayer) {
    ZWDoor* door = DoorOfUse(use);
    if (!door) return;
    if (byPlayer) OperateDoor(door, close, actor);
    ConsolePrint("Player: door %d %s\n", int(PlayerDoorIndex(use)), !byPlayer ? "refused" : close ? "closed" : "opened");
    // A door keyed to a collectable she has not collected says what opens it.
    const int32_t key = use.collectableKey;
    if (byPlayer || key == 0 || (g_PlayerServices.isCollected && g_PlayerServices.isCollected(key))) return;
    const CollectableRecord* r = QenCollectables::Get().FindById(key);
    ConsolePrint("Player: door %d is locked: it opens with \"%s\" (collectable %d)\n", int(PlayerDoorIndex(use)),
                 r ? r->title : "?", int(key));
    // On screen too: the HUD's door notice names the key for a few seconds.
    const PlayerCallValue title = {1, 0, r && r->title[0] ? r->title : "its key"};
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, nullptr, "DoorLocked", "s", &title, 1);
}

}  // namespace

int32_t PlayerDoorIndex(const PlayerDoorUse& use) {
    if (s_doorUses.uses.empty()) return -1;
    const PlayerDoorUse* first = s_doorUses.uses.data();
    if (&use < first || &use >= first + s_doorUses.uses.size()) return -1;
    return int32_t(&use - first);
}

PlayerDoorUse* PlayerDoorOfEdge(int32_t edge) {
    ZWMap* map = TableMap();
    ZWEdge* e = map ? map->GetEdge(edge) : nullptr;
    if (!e || e->doorRecord < 0 || e->doorRecord >= int32_t(s_doorUses.uses.size())) return nullptr;
    const ZWDoor* door = map->GetDoor(e->doorRecord);
    if (!door) return nullptr;
    PlayerDoorUse& use = s_doorUses.uses[size_t(e->doorRecord)];
    use.flags = (ZWDoorFlags(*door) & ~kUseMarks) | (use.flags & kUseMarks);
    use.requiredLevel = int32_t(door->accessLevel);
    use.collectableKey = int32_t(door->doorIds[0]);
    use.openValue = OpenValue(*door);
    return &use;
}

int WriteBackPlayerDoorUses() {
    ZWMap* map = GetLiveMap();
    if (!map || map != s_doorUses.map) return 0;
    int written = 0;
    for (size_t i = 0; i < s_doorUses.uses.size(); ++i) {
        PlayerDoorUse& use = s_doorUses.uses[i];
        if (use.useState == 0) continue;
        if (ZWDoor* door = map->GetDoor(int(i))) {
            DoorScanRequest(*door) = use.useState;
            if (use.useState == 1) ConsolePrint("Player: door %d blocked: its scanner checks the way\n", int(i));
            ++written;
        }
        use.useState = 0;
    }
    return written;
}

void ResetPlayerDoorUses() {
    // A use waiting for its way to clear points into the table.
    if (g_Player.pendingDoor && PlayerDoorIndex(*g_Player.pendingDoor) >= 0) g_Player.pendingDoor = nullptr;
    s_doorUses.map = nullptr;
    s_doorUses.uses.clear();
}

void InstallPlayerDoorServices() {
    PlayerServicesTable& s = g_PlayerServices;
    s.doorOfTarget = PlayerDoorOfEdge;
    s.isConnectionClear = IsConnectionClear;
    s.operateDoor = OperatePlayerDoor;
    s.zeptReleaseHeldDoor = ZeptReleaseHeldDoor;
    // The records end with the play: a map made again at the same address keeps none of the last one's marks.
    for (int step : {kStepsResetPlaySession, kStepsReturnToMainMenu, kStepsGameShutdown})
        RegisterGameFlowStep(step, [](void*) { ResetPlayerDoorUses(); }, nullptr);
}
