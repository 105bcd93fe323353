#pragma once
// What the mesh builds and the manager ask of the rest of the game, each in its least form until
// the system that owns it keeps it: the active regions and the region checks of the game flow,
// the actor test and the player of the actor table (whose GetRegionActorList gives a region's
// actors), the map's item lock, and through hooks the sound-event spheres (the sound system), the
// live service count (the AI's services) and the AI controllers per region (the AI actors).
#include <cstdint>

#include "app/core/maths.h"
#include "game/region_lists.h"

class ZWMap;
class CActor;

namespace NavGame {

// The active regions, the game update's list (game/region_lists.h): the loaded regions of the map's
// current area in index order, at most 15. The AI update refreshes the list (main thread); any
// thread copies it.
constexpr int kMaxActiveRegions = kGameActiveRegions;
void RefreshActiveRegions(ZWMap& map);
void ClearActiveRegions();
// Copies up to max indices; the number copied.
int GetActiveRegions(int32_t* out, int max);

// 1 when the region and every region a door joins to it are loaded; each answer is kept in the
// region check log until the log is started again (once a manager update), 0 otherwise.
int IsRegionClearOfActors(ZWMap& map, int region);
void StartRegionCheckLog();

// Not live: a free slot, a dead actor (the player too: the AI keeps no player flag), an inactive one, or one two
// seconds under water whose character swims.
bool IsActorLive(const CActor& actor);
// The player's actor; null when none.
const CActor* GetPlayerActor();

// The map's region item lock, only tried: 1 when taken, to be left with ReleaseItemLock.
int TryItemLock(ZWMap& map);
void ReleaseItemLock(ZWMap& map);

constexpr int kSoundEventSlots = 16;
// Centre and radius of a sound-event slot; all zero while the slot is idle.
void GetSoundEventSphere(int slot, Vec3* centre, float* radius);
// Live AI service queries (9999 while their table is locked); 0 without the services.
int CountLiveServices();
// The characters standing in the region (CountActorsInRegion of the AI manager).
int CountControllersInRegion(int region);

}  // namespace NavGame

struct NavGameHooks {
    void (*soundEventSphere)(int slot, Vec3* centre, float* radius);
    int (*liveServiceCount)();
};
extern NavGameHooks g_NavGameHooks;

// The obstacle stage's 20 ms waits between tries of the item lock; null sleeps the thread.
extern void (*g_NavLockRetrySleep)(int milliseconds);
