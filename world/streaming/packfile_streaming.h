#pragma once
// The region packfile streaming step: the main thread's ZWMap::UpdatePackfiles decides which
// regions are resident and which packfiles and textures they want; the background model builder's
// ZWMap::UpdatePackfileLoads loads what is wanted while memory allows. Both share the map's
// packfile lock (ZWMap::PackfileLock); loads and unloads of packfiles happen only under it, and
// no packfile is unloaded while mesher jobs that read packfile assets are in flight.
#include <cstdint>

#include "world/map.h"

class ZWPackfileTables;

// The packfile store, the mesher and the texture table as the streaming step sees them. Packfile
// entries left null go to the map's packfile tables (ZWMapLoadPackfile and its neighbours) when
// tables gives them; without tables no packfile exists. No job is in flight, memory is read from
// the system and textures come from the texture table when their entries are null.
struct ZWPackfileServicesTable {
    // The map's packfile tables (held by its mesher); null none.
    ZWPackfileTables* (*tables)(ZWMap& map);
    // Loads one packfile and sets its loaded bit (called under the packfile lock); 1 loaded.
    int (*loadPackfile)(ZWMap& map, int row, int index);
    // Clears the loaded bit, releases the instances of assets that use it, unloads it (under the lock).
    void (*unloadPackfile)(ZWMap& map, int row, int index);
    int (*isPackfileLoaded)(ZWMap& map, int row, int index);
    // The row's packfiles plus its extra entries; an index at or beyond it has no packfile.
    int (*rowEntryCount)(ZWMap& map, int row);
    // 0 when the row's entry name at the index begins with '<' (no packfile there).
    int (*hasPackfile)(ZWMap& map, int row, int index);
    // Calls visit with the key of every loaded packfile.
    void (*forEachLoadedPackfile)(ZWMap& map, void (*visit)(void* user, uint32_t key), void* user);
    // Mesher jobs in flight that read packfile assets; unloads wait until none is.
    int (*jobsInFlight)();
    void (*requeueDeferredJobs)();
    uint64_t (*freePhysicalMemory)();
    int32_t (*loadTexture)(const char* name);
    void (*releaseTexture)(int32_t handle);
    void (*clearTextureWorldUse)(int32_t handle);
    // The game's further packfiles: for every wanted set, and for one wanted region; and a region's
    // textures.
    void (*addMapPackfiles)(ZWMap& map, PackfileSet& set);
    void (*addRegionPackfiles)(ZWMap& map, int region, PackfileSet& set);
    void (*addRegionTextures)(ZWMap& map, int region, TextureRequestList& list);
};
extern ZWPackfileServicesTable g_ZWPackfileServices;

// The regions the game wants this update (indices of the current area), at most max; the default
// wants every region of the current area.
using ZWWantedRegionsFn = int (*)(ZWMap& map, int32_t* out, int max);
void SetWantedRegionsSource(ZWWantedRegionsFn source);
int CollectWantedRegions(ZWMap& map, int32_t* out, int max);
// An unloaded region leaves the resident list, so the streaming builds it again while it is wanted.
void DropResidentRegion(ZWMap& map, int region);

// Registers the streaming step in the game update ("Update Regions"), the empty step of the play
// reset, and the builder thread's function (a map made afterwards starts its builder); 1 on success.
int InstallPackfileStreaming();
void UninstallPackfileStreaming();
