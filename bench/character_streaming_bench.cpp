// Character streaming per frame: 64 non-player characters over 47 active regions, every one built and holding a
// pooled character, through UpdateCharacterStreaming and UpdateCutsceneCharacters; against a plain walk of the same
// region actor lists that reads each actor's brain and bounds (cannot lose: no view test, no table look-up). And the
// time of one "CreateCharacter" job over record-keeping model services: the base set shared against its first load.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "models/characters/character_loading.h"
#include "world/game_map.h"

namespace {

constexpr int kNpcs = 64;
constexpr int kRegions = 47;

struct FakeCharacter {
    int32_t state = 0;
};
std::vector<std::unique_ptr<FakeCharacter>> g_characters;
int32_t g_nextModel = 1;

void InstallServices() {
    CharacterLoaderServices& s = g_CharacterLoaderServices;
    s = CharacterLoaderServices{};
    s.loadModel = [](const char*, uint32_t) { return g_nextModel++; };
    s.cloneModel = [](int32_t, uint32_t) { return g_nextModel++; };
    s.partCount = [](int32_t) { return 1; };
    s.partTexture = [](int32_t h, int32_t, int32_t slot) { return slot == 0 ? 1000 + h : 0; };
    s.setPartTexture = [](int32_t, int32_t, int32_t, int32_t) {};
    s.loadTexture = [](const char*, uint32_t) { return 0; };
    s.createCharacter = [](const PoolFileSet&, int32_t) {
        g_characters.push_back(std::make_unique<FakeCharacter>());
        return reinterpret_cast<CharacterController*>(g_characters.back().get());
    };
    s.globalState = [](const CharacterController* c) { return reinterpret_cast<const FakeCharacter*>(c)->state; };
    s.regionReady = [](int32_t) { return 1; };
    s.viewVolume = [](ConvexVolume& out) {
        out.Clear();
        VolumePlane p = {};
        p.plane = Plane{1.0f, 0.0f, 0.0f, 0.0f};
        out.AddPlane(p);
        return 1;
    };
}

struct Streamed {
    std::unique_ptr<QenMap> map{new QenMap};
    std::vector<int32_t> regions;
    Streamed() {
        InstallServices();
        ResetCharacterLoaderForTests(map.get());
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearCharacterStepRows();
        BuildCharacterPools(GetCharacterLoader());
        for (int r = 0; r < kRegions; ++r) regions.push_back(r);
        for (int i = 0; i < kNpcs; ++i) {
            QenCharacterDef d;
            d.words[0] = 9000u + uint32_t(i);
            std::strcpy(reinterpret_cast<char*>(d.words + 2), "Soldier");
            d.words[kNpcStateFlagsWord] = kNpcCharacterFlags & 0x10000000u;
            // Cindral soldiers (pool 1 of 8) and male passengers (pool 12 of 5) fill their pools; the rest stay
            // static and ask again each frame.
            map->m_npcs.push_back(d);
            CActor* a = CreateNpcActor(i % 2 ? ActorType_Cindral : ActorType_Passenger, "Soldier", i);
            a->m_iRegion = i % kRegions;
            a->m_vPosition = MakeVec3(-100.0f - float(i), 0, 0);
            a->m_bBoundsValid = 1;
            a->m_vBoundsCentre = a->m_vPosition;
            a->m_vBoundsHalfSize = MakeVec3(40, 40, 90);
        }
        for (int f = 0; f < 3; ++f) Frame();
    }
    ~Streamed() {
        ResetCharacterLoaderForTests(nullptr);
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearCharacterStepRows();
        g_characters.clear();
    }
    void Frame() {
        CharacterLoader& l = GetCharacterLoader();
        UpdateCharacterStreaming(l, 1.0f, kRegions, regions.data());
        UpdateCutsceneCharacters(l, kRegions, regions.data());
        map->RunNamedCallbacks();
    }
    float PlainWalk() {
        float sum = 0.0f;
        for (int32_t r : regions) {
            RegionActorList* list = GetRegionActorList(r);
            for (int i = 0; list && i < list->count; ++i) {
                const CActor* a = list->actors[i];
                if (a->m_pController) sum += a->m_vBoundsCentre.x + float(a->m_pController->m_iNpcRecord) + a->timeUnseen;
            }
        }
        return sum;
    }
};

void BM_StreamingFrameOf64Npcs(benchmark::State& state) {
    Streamed s;
    float sink = 0.0f;
    const PathAndBaselineSeconds t = TimePathAgainstBaseline(state, [&] { s.Frame(); }, [&] { sink += s.PlainWalk(); });
    benchmark::DoNotOptimize(sink);
    state.counters["us_per_frame"] = benchmark::Counter(t.path / double(state.iterations()) * 1e6);
    state.counters["ratio_to_plain_walk"] = benchmark::Counter(t.Ratio());
}
BENCHMARK(BM_StreamingFrameOf64Npcs);

// One creation job: with the soldiers' base set already loaded by another character, and as its first load.
void BM_CreateCharacterJob(benchmark::State& state) {
    Streamed s;
    CharacterLoader& l = GetCharacterLoader();
    const int32_t npc = 1;  // a Cindral soldier
    double shared = 0.0, first = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ReleaseCharacter(npc, l);
        RequestCharacterCreation(l, npc);
        s.map->RemoveNamedCallbacks("CreateCharacter", nullptr);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        CreateCharacterJob("CreateCharacter", uint32_t(npc));
        shared += SecondsSince(t0);
        state.PauseTiming();
        // The same job with the set gone: every character of the kind released first.
        for (int i = 1; i < kNpcs; i += 2) ReleaseCharacter(i, l);
        RequestCharacterCreation(l, npc);
        s.map->RemoveNamedCallbacks("CreateCharacter", nullptr);
        auto t1 = std::chrono::steady_clock::now();
        CreateCharacterJob("CreateCharacter", uint32_t(npc));
        first += SecondsSince(t1);
        for (int f = 0; f < 2; ++f) s.Frame();  // the others come back
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["us_shared_set"] = benchmark::Counter(shared / n * 1e6);
    state.counters["us_first_load"] = benchmark::Counter(first / n * 1e6);
    state.counters["ratio_shared_to_first"] = benchmark::Counter(first > 0.0 ? shared / first : 0.0);
}
BENCHMARK(BM_CreateCharacterJob);

}  // namespace

BENCHMARK_MAIN();
