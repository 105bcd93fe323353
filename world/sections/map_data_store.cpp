#include "world/sections/map_data_store.h"

#include <new>

#include "app/core/engine_heap.h"
#include "world/graphs/graph_elements.h"
#include "world/sections/area_records.h"
#include "world/sections/sound_banks.h"
#include "world/sections/sound_tables.h"

ZWMapDataStore* ZWGetMapDataStore(ZWMap& map) {
    if (!map.m_mapDataStore) map.m_mapDataStore = new (std::nothrow) ZWMapDataStore;
    return map.m_mapDataStore;
}

ZWAreaDataStore* ZWGetAreaDataStore(ZWMap& map, int area) {
    if (area < 0 || area >= kZWMaxAreas) return nullptr;
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store) return nullptr;
    if (!store->areas[area]) store->areas[area].reset(new (std::nothrow) ZWAreaDataStore);
    return store->areas[area].get();
}

void ZWReleaseAreaData(ZWMap& map, int area) {
    if (area < 0 || area >= kZWMaxAreas) return;
    ZWReleaseAreaLists(map, area);
    GSDropAreaGraph(map, area);
    for (int i = 0; i < map.m_splines.count[area] && map.m_splines.data[area]; ++i) {
        ZWSpline& s = map.m_splines.data[area][i];
        EngineHeapFree(s.knots);
        s.knots = nullptr;
        s.knotCount = 0;
    }
    for (int i = 0; i < map.m_particleSystems.count[area] && map.m_particleSystems.data[area]; ++i) {
        ZWParticleSystemInstance& p = map.m_particleSystems.data[area][i];
        EngineHeapFree(p.soundBlock);
        p.soundBlock = nullptr;
    }
    if (map.m_mapDataStore) map.m_mapDataStore->areas[area].reset();
}

void ZWMapDataStoreFree(ZWMapDataStore* store) { delete store; }

void ZWMapDataStoreClear(ZWMap& map) {
    ZWFreePreloadedSoundBanks(map);
    ZWFreeSoundTables(map.m_soundTables);
    for (int a = map.NextUsedArea(-1); a >= 0; a = map.NextUsedArea(a)) ZWReleaseAreaData(map, a);
    // Graphs of areas the map no longer counts as used are its own too.
    for (int a = 0; a < kZWMaxAreas; ++a) GSDropAreaGraph(map, a);
    if (!map.m_mapDataStore) return;
    delete map.m_mapDataStore;
    map.m_mapDataStore = nullptr;
}
