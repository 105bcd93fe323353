// The game's sound system per frame, over the null engine layer (no device), on the demo act.
//
// GameSoundUpdate: QenSoundSystem::Update on the full lists of the sound-system bench (32 cue instances, 64 script
// sounds, the voice streams with both music slots, 60 emitters in the listener's region) plus 33 registered speech
// voices of 33 fake actors and 16 lip-sync lines, against ZWSoundSystem::Update on the same lists. "ratio" is the
// game's update time over the base's: what the game layer costs per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/engine_frame.h"
#include "bench/sound_bench_lists.h"
#include "audio/engine/sound_stream.h"
#include "audio/game/lip_sync.h"
#include "audio/game/qen_sound_system.h"
#include "camera/camera_object.h"
#include "game/acts.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

struct CActor {
    int32_t id;
    Vec4 position;
};
struct CAIController {};
struct CharacterController {};

namespace {

constexpr int kSpeakers = 33;
CActor g_speakers[kSpeakers];

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// 33 actors standing in room 1, each with a controller and a character whose sound bone is where it stands.
void InstallSpeakers() {
    for (int i = 0; i < kSpeakers; ++i) g_speakers[i] = {i, {60.0f + float(i % 11) * 30.0f, 60.0f + float(i / 11) * 100.0f, -150.0f, 0.0f}};
    g_QenSoundAIHooks.liveCount = [] { return kSpeakers; };
    g_QenSoundAIHooks.liveActor = [](int i) { return &g_speakers[i]; };
    g_QenSoundAIHooks.findActorById = [](int32_t id) { return id >= 0 && id < kSpeakers ? &g_speakers[id] : nullptr; };
    g_QenSoundAIHooks.controller = [](CActor* a) { return reinterpret_cast<CAIController*>(a); };
    g_QenSoundAIHooks.character = [](CActor* a) { return reinterpret_cast<CharacterController*>(a); };
    g_QenSoundAIHooks.position = [](const CActor* a, Vec4* out) {
        *out = a->position;
        return 1;
    };
    g_QenSoundCharacterHooks.ragdollBodyTranslation = [](const CharacterController* c, int, Vec4* out) {
        const Vec4& p = reinterpret_cast<const CActor*>(c)->position;
        *out = Vec4{p.x / 100.0f, p.y / 100.0f, -p.z / 100.0f, 0.0f};
        return 1;
    };
}

struct Bench {
    std::unique_ptr<QenMap> map;
    ZWCameraView view = {};
};

// The demo act with the benches' emitters.
Bench& Act() {
    static std::unique_ptr<Bench> b;
    if (b) return *b;
    b.reset(new Bench);
    b->map.reset(new QenMap);
    LoadBenchAct(*b->map);
    ZWMap& map = *b->map;
    const Vec3 eye = MakeVec3(200.0f, 200.0f, -150.0f);
    AddBenchEmitters(map, eye);
    b->view.position = eye;
    b->view.target = Vec3Add(eye, MakeVec3(0.0f, 100.0f, 0.0f));
    b->view.up = MakeVec3(0.0f, 0.0f, -1.0f);
    return *b;
}

double TimeUpdates(ZWSoundSystem& sys, Bench& b, int n) {
    const Vec3 at = b.view.position;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        TimerTickCount.fetch_add(1);
        GameTickCount.fetch_add(1);
        b.view.position.x = at.x + float(i % 2);
        sys.Update(&b.view, 0, 0, 0);
    }
    b.view.position = at;
    return Seconds(t0);
}

void GameSoundUpdate(benchmark::State& state) {
    Bench& b = Act();
    std::unique_ptr<ZWSoundSystem> base(new ZWSoundSystem);
    std::unique_ptr<QenSoundSystem> game(new QenSoundSystem);
    FillSoundLists(*base, *b.map, b.view);
    InstallSpeakers();
    FillSoundLists(*game, *b.map, b.view);
    game->SetUpLevelLists();
    uint32_t handles[256];
    const int n = NullSoundEngineVoiceHandles(handles, 256);
    for (int i = 0; i < kSpeakers; ++i)
        game->RegisterSpeechVoice("MarraBreath", i, n ? handles[i % n] : 0, 2.0f, 0);
    LipSyncLine* lines = GameLipSyncLines();
    for (int i = 0; i < kLipSyncLines; ++i) {
        lines[i].owner = i;
        lines[i].event = 1;
        lines[i].stream = game->GetVoiceStreamHandle(1 + i % kVoiceStreamSlots);
        lines[i].playing.store(1);
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += TimeUpdates(*game, b, 1);
        theirs += TimeUpdates(*base, b, 1);
    }
    state.counters["speech"] = game->SpeechVoiceCount();
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
    ResetLipSyncLines(lines);
    g_QenSoundAIHooks = {};
    g_QenSoundCharacterHooks = {};
}
BENCHMARK(GameSoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
