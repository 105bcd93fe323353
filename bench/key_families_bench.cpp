// One step of a 2,000-key sequence over the demo act whose keys all run at once, mixing camera ("Set Position"),
// light (region "Set Intensity" tracks over the 64 lights of a region, through the light walk), door ("Set
// Position"), content ("Show/hide") and sound ("Play Sound") keys, against the same sequence with handlers that do
// nothing: "ratio_to_empty" is the step with the game's handlers over the step with empty ones, and
// "handler_ns_per_key" the difference per key. The light walk over a region of 64 lights against a plain loop
// over the region's list testing the group bits: "ratio_to_loop".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Nothing(uint32_t, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey*, float) {}

struct Act {
    std::unique_ptr<ZWMap> map;
    int region = -1;
};

// The demo act with a region of 64 lights (the lamps of room 1's region and copies of its first lamp).
Act MakeAct() {
    Act a;
    InstallCameraServices();
    a.map.reset(new ZWMap);
    const std::vector<uint8_t> demo = ZWMakeDemoActFile();
    if (ZWLoadActData(*a.map, demo.data(), demo.size()).code != kZWMapDataOk) std::abort();
    ZWMap& map = *a.map;
    map.SelectAreaQuiet(0);
    map.RebuildEdges();
    ZWLight* first = map.m_lights.At(0, 0);
    a.region = first->region;
    ZWRegion* r = map.GetRegion(a.region);
    const ZWLight copy = *first;
    while (r->lights.Count() < 64) {
        ++map.m_lights.count[0];
        if (!map.m_lights.GrowToCount(0, 16)) std::abort();
        ZWLight* l = map.m_lights.At(0, map.m_lights.count[0] - 1);
        std::memcpy(static_cast<void*>(l), &copy, sizeof copy);
        l->fileValue1 = (map.m_lights.count[0] % 3) ? 1u : 2u;
        r->lights.PushBack(map.m_lights.count[0] - 1);
    }
    g_GameCameraSlots.sequence1 = CreateSequenceCamera(map, "SequenceCam1");
    SetUpSequenceCameraEntries(map);
    g_SequenceGameServices = {};
    g_SequenceGameServices.playCue2D = [](int32_t, float, int) { return 7u; };
    return a;
}

// 2,000 keys over 200 tracks of five kinds, every key from 0 to 1000 s.
void Build(ZWSequence& s, int doorUid) {
    s.state.waitCondition = -1;
    s.valueA = 1;
    struct Family {
        uint32_t type, target, qualifier;
        int kind;
    };
    const Family families[5] = {{kTrackCamera, 0, 0, 5},
                                {kTrackLight, 0, kZWRegionLightsMarker, 8},
                                {kTrackDoor, uint32_t(doorUid), 0, 0},
                                {kTrackContent, 2001, 0, 6},
                                {kTrackSound, 0, 0, 0}};
    for (int t = 0; t < 200; ++t) {
        const Family& f = families[t % 5];
        ZWSequenceTrack* track = s.tracks.PushBack();
        track->type = f.type;
        track->targetUid = f.target;
        track->qualifier = f.qualifier;
        track->lightMask = 1;
        track->target = -1;
        for (int k = 0; k < 10; ++k) {
            ZWSequenceKey* key = track->keys.PushBack();
            key->kind = uint8_t(f.kind);
            key->start = 0.0f;
            key->end = 1000.0f;
            key->SetData(int(f.type), nullptr, 0);
        }
    }
}

double StepSeconds(ZWMap& map, ZWSequence& s, int steps) {
    PrepareSequence(&map, &s);
    SequencePlay(&s, &map, 0.0f, kSequenceStep);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) AdvanceSequence(&s, &map, 1.0f);
    return Seconds(t0);
}

void BM_MixedKeyStep(benchmark::State& state) {
    Act a = MakeAct();
    int door = -1;
    for (int i = 0; door < 0 && i < 64; ++i)
        if (const ZWEdge* e = a.map->GetEdge(i); e && a.map->GetEdgeDesc(e)) door = int(e->uid);
    ZWSequence s = {};
    Build(s, door);
    double game = 0, empty = 0;
    constexpr int kSteps = 30;
    for (auto _ : state) {
        ClearSequenceHandlerTables();
        RegisterSequenceHandlers();
        game += StepSeconds(*a.map, s, kSteps);
        state.PauseTiming();
        ClearSequenceHandlerTables();
        InstallEngineSequenceHandlers();
        for (int c : {kTrackCamera, kTrackLight, kTrackDoor, kTrackContent, kTrackSound})
            for (int k = 0; k < 24; ++k) RegisterSequenceKeyHandler(c, Nothing, k);
        empty += StepSeconds(*a.map, s, kSteps);
        state.ResumeTiming();
    }
    const double steps = double(state.iterations()) * kSteps;
    state.counters["ratio_to_empty"] = empty > 0 ? game / empty : 0;
    state.counters["handler_ns_per_key"] = (game - empty) / steps / 2000.0 * 1e9;
    s.FreeTracks();
    ClearSequenceHandlerTables();
}
BENCHMARK(BM_MixedKeyStep)->Unit(benchmark::kMillisecond);

void BM_LightWalk(benchmark::State& state) {
    Act a = MakeAct();
    ZWMap& map = *a.map;
    ZWSequenceTrack t = {};
    t.qualifier = kZWRegionLightsMarker;
    t.target = a.region;
    t.lightMask = 1;
    ZWSequenceKey key = {};
    key.end = 1.0f;
    double walk = 0, loop = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 1000; ++rep) {
            LightWalk w(&map, &t, &key, kKeyUpdate, 0.5f);
            for (int i = w.Next(); i >= 0; i = w.Next()) sum += i;
        }
        walk += Seconds(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 1000; ++rep) {
            const ZWRegion* r = map.GetRegion(a.region);
            for (int j = 0; j < r->lights.Count(); ++j) {
                const int i = *r->lights.At(j);
                const ZWLight* l = map.m_lights.At(0, i);
                if (l && (l->fileValue1 & t.lightMask)) sum += i;
            }
        }
        loop += Seconds(t1);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ratio_to_loop"] = loop > 0 ? walk / loop : 0;
}
BENCHMARK(BM_LightWalk);

}  // namespace

BENCHMARK_MAIN();
