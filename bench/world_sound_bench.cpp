// The world's sound sources per frame, over the null engine layer (no device), on the demo act.
//
// WorldSoundFrame: one frame of UpdateParticleSystemSounds over 256 looping particle-system entries,
// UpdateMachinerySounds over 16 moving objects (each moved every frame), UpdatePyraSounds with its voices sounding
// and the water ambience over 32 active regions of 16 flow sources each, against a plain loop that reads each of
// the same voices' state and sets its volume. "ratio" is the world sources' time over the plain loop's;
// "water_share" and "particle_share" the parts of it the water ambience and the antagonist and particle updates take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "game/game_flow.h"
#include "game/region_lists.h"
#include "audio/soundsystem/sound_lookups.h"
#include "bench/sound_bench_lists.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

int g_waterRegion = 0;
int WaterSource(int, int i, QenFlowSource* out) {
    *out = {};
    out->strength = 1e6f * float(1 + i % 4);
    out->level = 0.2f * float(1 + i % 5);
    const float x = 100.0f + float(i) * 20.0f, y = 100.0f + float(i % 4) * 50.0f;
    out->ends[0] = out->ends[1] = Vec4{x, y, 60.0f, 0.0f};
    return 1;
}

void InstallWater() {
    g_QenSoundWaterHooks = {};
    g_QenSoundWaterHooks.surfaceHeight = [](const Vec4&) { return 60.0f; };
    g_QenSoundWaterHooks.isRegionWaterFlowing = [](int) { return 1; };
    g_QenSoundWaterHooks.regionWaterFlow = [](int) { return 2e6f; };
    g_QenSoundWaterHooks.regionWaterValue = [](int) { return 1.0f; };
    g_QenSoundWaterHooks.flowSourceCount = [](int) { return 16; };
    g_QenSoundWaterHooks.flowSource = WaterSource;
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
    // The game's active-region list at its fullest, every entry the flooded region.
    int32_t regions[kGameActiveRegions];
    for (int32_t& r : regions) r = g_waterRegion;
    SetActiveRegions(regions, kGameActiveRegions);
}

// 255 more copies of the steam instance 6001 in its region, each with its own looping sound block.
void AddParticleInstances(QenMap& map, int32_t loopId) {
    int steam = -1;
    for (int i = 0; i < map.m_particleSystems.count[0]; ++i)
        if (map.m_particleSystems.At(0, i)->uid == 6001u) steam = i;
    if (steam < 0) return;
    const ZWParticleSystemInstance model = *map.m_particleSystems.At(0, steam);
    const uint32_t block[6] = {0xFFFFFFFFu, uint32_t(loopId), 0xFFFFFFFFu, Bits(1.0f), Bits(300.0f), Bits(2500.0f)};
    std::memcpy(map.m_particleSystems.At(0, steam)->soundBlock, block, sizeof block);
    for (int k = 0; k < kParticleEmitters - 1; ++k) {
        ++map.m_particleSystems.count[0];
        map.m_particleSystems.GrowToCount(0, 16);
        const int index = map.m_particleSystems.count[0] - 1;
        ZWParticleSystemInstance* p = map.m_particleSystems.At(0, index);
        *p = model;
        p->uid = uint32_t(7000 + k);
        p->position.x = 800.0f + float(k % 16) * 25.0f;
        p->soundBlock = EngineHeapAlloc(sizeof block);
        std::memcpy(p->soundBlock, block, sizeof block);
        map.GetRegion(model.region)->particleSystems.PushBack(int32_t(index));
    }
}

// The act file keeps bank sounds by hash only: the water ambience's names are given back to the group.
void NameWaterSounds(QenMap& map) {
    static const char* const kNames[29] = {
        "Water_AnkleAmbLoop.wav", "Water_Knee_AmbLoop.wav", "Water_WaistAmbLoop.wav", "Water_DeepAmbLoop.wav",
        "Small_Swell08.wav", "Small_Swell09.wav", "Small_Swell10.wav", "Small_Swell02.wav", "Small_Swell03.wav",
        "Small_Swell07.wav", "Small_Swell04.wav", "Small_Swell05.wav", "Small_Wave01.wav", "Small_Wave03.wav",
        "Small_Wave02.wav", "Small_Wave04.wav", "Medium_Wave01.wav", "Medium_Wave02.wav", "SURF_14b.wav",
        "Large_Wave01.wav", "SURF_07b.wav", "Hiss_HighPitch_Short.wav", "Hiss_LowPitch_Short.wav",
        "Internal_water_RUMBLE_01.wav", "HEART Underwater.wav", "Short_Spray01.wav", "Short_Spray02.wav",
        "Short_Spray03.wav", "Internal_water_RUMBLE_01.wav"};
    const int group = FindSoundGroup(map, "WaterSounds");
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (group < 0 || !store || store->sounds[group][0].size() != 29) return;
    for (size_t i = 0; i < 29; ++i) store->sounds[group][0][i].hash = HashFileName(kNames[i]);
}

void WorldSoundFrame(benchmark::State& state) {
    std::unique_ptr<QenMap> map(new QenMap);
    LoadBenchAct(*map);
    NameWaterSounds(*map);
    const Vec3 eye = MakeVec3(1000.0f, 200.0f, -100.0f);
    AddBenchEmitters(*map, eye);
    const int machinery = FindSoundGroup(*map, "Demo Machinery");
    AddParticleInstances(*map, machinery << 16 | 4);
    ZWCameraView view = {};
    view.position = eye;
    view.target = Vec3Add(eye, MakeVec3(0.0f, 100.0f, 0.0f));
    view.up = MakeVec3(0.0f, 0.0f, -1.0f);
    std::unique_ptr<QenSoundSystem> game(new QenSoundSystem);
    ResetNullSoundEngine();
    game->Init(map.get());
    game->SetState(kSoundRunning);
    game->SetUpLevelLists();
    g_waterRegion = map->GetRegionAtFocus(MakeVec3(600.0f, 200.0f, -100.0f));
    InstallWater();
    game->Update(&view, 0, 0, 0);
    for (int k = 0; k < map->m_particleSystems.count[0]; ++k) {
        const ZWParticleSystemInstance* p = map->m_particleSystems.At(0, k);
        const ZWRegion* r = map->GetRegion(p->region);
        for (int j = 0; r && j < r->particleSystems.Count(); ++j)
            if (*r->particleSystems.At(j) == k) game->AddParticleSystemSound(j, p->region);
    }
    for (int r = 0; r < kMachinery; ++r) {
        const ZWMovingObjectSound s = {{900.0f + 10.0f * float(r), 200.0f, -100.0f, 0.0f}, machinery << 16 | 0,
                                       machinery << 16 | 1, machinery << 16 | 2, 0.8f, 300.0f, 3000.0f};
        SetMovingObjectSound(r, &s);
        game->StartMachinerySound(r);
    }
    const Vec4 at = {1000.0f, 300.0f, -100.0f, 0.0f};
    game->UpdateMachinerySounds();
    for (int i = 0; i < 3; ++i) {
        game->UpdatePlayerSounds();
        game->UpdateMachinerySounds();
    }
    uint32_t handles[256];
    const int voices = NullSoundEngineVoiceHandles(handles, 256);
    double ours = 0, theirs = 0, water = 0, particles = 0;
    int frame = 0;
    for (auto _ : state) {
        GameTickCount.fetch_add(1);
        TimerTickCount.fetch_add(1);
        const auto t0 = std::chrono::steady_clock::now();
        game->UpdateWaterAmbience();
        const auto tw = std::chrono::steady_clock::now();
        game->UpdatePyraSounds();
        game->UpdateParticleSystemSounds();
        const auto tp = std::chrono::steady_clock::now();
        for (int r = 0; r < kMachinery; ++r)
            game->MoveMachinerySound(r, Vec4{900.0f + float(r) + float(frame & 1), 200.0f, -100.0f, 0.0f});
        game->UpdateMachinerySounds();
        ours += Seconds(t0);
        water += std::chrono::duration<double>(tw - t0).count();
        particles += std::chrono::duration<double>(tp - tw).count();
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < voices; ++i)
            if (!IsVoiceStopped(handles[i])) SetVoiceVolume(handles[i], 0.5f + 0.01f * float(frame & 7));
        theirs += Seconds(t1);
        ++frame;
        (void)at;
    }
    state.counters["particles"] = game->ParticleEmitterCount();
    state.counters["machinery"] = game->MachineryCount();
    state.counters["voices"] = voices;
    state.counters["water_resolved"] = game->WaterSoundsResolved();
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
    // The shares of the water ambience and of the antagonist and particle-system updates in the world's time.
    state.counters["water_share"] = ours > 0 ? water / ours : 0.0;
    state.counters["particle_share"] = ours > 0 ? particles / ours : 0.0;
    for (int r = 0; r < kMachinery; ++r) SetMovingObjectSound(r, nullptr);
    g_QenSoundWaterHooks = {};
    ClearRegionLists();
}
BENCHMARK(WorldSoundFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
