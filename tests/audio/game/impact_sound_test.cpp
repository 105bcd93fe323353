// Impacts on the null audio device: the deferred request table, impact, scrape and roll sounds by material pair,
// the collision sound listener on real kit bodies (objects and character bodies), arcs, bullet passes and hits,
// splashes, fires, water sheets, the fear effect, the per-frame driver's order, foley and the condition vocals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "audio/soundsystem/sound_debug.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_map_view.h"
#include "audio/game/collision_listener.h"
#include "audio/game/game_sound_map.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/impact_install.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "physics/body_records.h"
#include "physics/part_hooks.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "player/player_record.h"
#include "tests/audio/soundsystem/sound_system_fixture.h"
#include "water/water_arcs.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/world_decals.h"
#include "world/uid_table.h"

namespace {

constexpr int kImpactsGroup = 5, kLightsGroup = 6;
constexpr int32_t kImpactSound = kImpactsGroup << 16 | 0, kStepSound = kImpactsGroup << 16 | 3;
const Vec4 kRoom1 = {150, 250, -50, 0};
constexpr float kCrateMass = 40.0f;  // the demo act's loose crate, kg: the act's impact tuning is set for it

uint32_t ImpactSoundBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A state of the shared generator whose next RandomInt(total) draws d.
uint32_t SeedDrawing(int total, int d) {
    for (uint32_t s = 1; s < 1000000; ++s)
        if (int((uint32_t(total) * (RandomStep(s) & 0xFFFFu)) >> 16) == d) return s;
    return 0;
}

class ImpactSound : public SoundSystemFixture {
protected:
    static void SetUpTestSuite() {
        SoundSystemFixture::SetUpTestSuite();
        WriteFile("sfx/Demo_Impacts.mdw", BuildBank({{MakeNoise(0.3f, 0.8f, 91), false},
                                                     {MakeLoopTone(240.0f, 0.5f, 0.1f), true},
                                                     {MakeLoopTone(90.0f, 0.5f, 0.1f), true},
                                                     {MakeTone(200.0f, 0.1f, 0.3f), false}}));
        WriteFile("sfx/Lights.mdw", BuildBank({{MakeLoopTone(120.0f, 0.5f, 0.2f), true},
                                               {MakeTone(700.0f, 0.2f, 0.3f), false},
                                               {MakeLoopTone(900.0f, 0.5f, 0.3f), true},
                                               {MakeTone(500.0f, 0.2f, 0.3f), false}}));
    }

    void SetUp() override {
        SoundSystemFixture::SetUp();
        ClearSoundRequests();
        GameSound::FreeAllTrackedSounds();
        game.reset(new QenSoundSystem);
        qmap.reset(new QenMap);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*qmap, act.data(), act.size()).code, kZWMapDataOk);
        qmap->SelectArea(0);
        // The act file keeps bank sounds by hash only ("Hash" on the way through it): the arcs' names are given back.
        const char* const lights[4] = {"Electric_Arc_Foundation_Loop.wav", "Electrical_Arc_A.wav",
                                       "Electrical_Arc_B.wav", "Electrical_Arc_C.wav"};
        auto& sounds = ZWGetMapDataStore(*qmap)->sounds[kLightsGroup][0];
        ASSERT_EQ(sounds.size(), 4u);
        for (size_t i = 0; i < 4; ++i) sounds[i].hash = HashFileName(lights[i]);
        const uint32_t groups[4] = {0x7u | 1u << kImpactsGroup | 1u << kLightsGroup, 0, 0, 0};
        qmap->SelectSoundGroups(groups);
        game->Init(qmap.get());
        game->SetUpLevelLists();
        game->SetState(kSoundRunning);
        Listen(200.0f, 200.0f, -150.0f);
        GameStep();
    }

    void TearDown() override {
        ClearSoundRequests();
        SetCollisionSoundMap(nullptr);
        game->ResetLevel();  // the level ends as the game ends it
        game->ResetLevelSounds();
        StopAllStreams();
        AudioTaskList()->Wait();
        game.reset();
        qmap->Destroy();
        qmap.reset();
        SoundSystemFixture::TearDown();
    }

    void GameStep(int n = 1) {
        for (int i = 0; i < n; ++i) {
            TimerTickCount.fetch_add(3);
            GameTickCount.fetch_add(3);
            game->Update(&view, 0, 0, 0);
            RunSoundRequests(*game);
            AudioTaskList()->Wait();
            RunSoundWorkPass();
            Render(0.03f);
        }
    }
    template <class F>
    bool StepUntil(F done, int max = 80) {
        for (int i = 0; i < max && !done(); ++i) GameStep();
        return done();
    }
    int CountKind(int32_t kind) {
        int n = 0;
        for (int id = 1; id <= kSoundRequests; ++id)
            if ((SoundRequestState(id) & RequestInUse) && GetSoundRequest(id)->kind == kind) ++n;
        return n;
    }
    void AddRecord(uint32_t a, uint32_t b, uint32_t kind, int32_t sound, int32_t weight, float minVolume = 0.0f) {
        qmap->m_soundTables.sixWordTable.PushBack(
            ZWSoundTableEntry6{{a, b, kind, uint32_t(sound), uint32_t(weight), ImpactSoundBits(minVolume)}});
    }
    Sound3DParams Near() { return At(kRoom1.x, kRoom1.y, kRoom1.z, 300.0f, 3000.0f); }

    std::unique_ptr<QenSoundSystem> game;
    std::unique_ptr<QenMap> qmap;
};

// --- Deferred requests ------------------------------------------------------------------------------------------

TEST_F(ImpactSound, TheTableRefusesThe257thAndReusesAReleasedId) {
    for (int i = 0; i < kSoundRequests; ++i) ASSERT_EQ(QueueScrapeSound(kRoom1, "a", "b", 0, 0, 0), i + 1);
    EXPECT_EQ(QueueImpactSound(kRoom1, "a", "b", 1, 1), 0) << "257th";
    EXPECT_EQ(ReleaseSoundRequest(0), 0);
    EXPECT_EQ(ReleaseSoundRequest(77), 1);
    EXPECT_EQ(QueueImpactSound(kRoom1, "a", "b", 1, 1), 77);
    // The level set-up empties the table: kept entries nobody released would otherwise block it for good.
    game->SetUpLevelLists();
    EXPECT_EQ(PendingSoundRequestCount(), 0);
    EXPECT_EQ(QueueImpactSound(kRoom1, "a", "b", 1, 1), 1);
    game->ResetLevelSounds();
    EXPECT_EQ(SoundRequestState(1), 0);
}

TEST_F(ImpactSound, KeptAndFreedEntriesMoveThroughTheirStates) {
    // A kept impact of a pair the map has no record for starts nothing: done in the same update.
    const int32_t silent = QueueHeldImpactSound(kRoom1, "Wood Crate", "soft shoes", 6.0f, kCrateMass);
    // One that plays is done only once its voice stopped.
    const int32_t loud = QueueHeldImpactSound(kRoom1, "Wood Crate", "Warehouse Office Floor", 6.0f, kCrateMass);
    const int32_t freed = QueueImpactSound(kRoom1, "Wood Crate", "Warehouse Office Floor", 6.0f, kCrateMass);
    EXPECT_EQ(SoundRequestState(loud), RequestInUse);
    RunSoundRequests(*game);
    EXPECT_EQ(SoundRequestState(silent), RequestInUse | RequestStarted | RequestFinished);
    EXPECT_TRUE(IsSoundRequestDone(silent));
    ASSERT_NE(GetSoundRequest(loud)->result, 0u);
    EXPECT_FALSE(IsSoundRequestDone(loud));
    EXPECT_FALSE(SoundRequestState(freed) & RequestInUse) << "fire and forget: free after the consumer ran";
    const uint32_t h = GetSoundRequest(loud)->result;
    for (int i = 0; i < 80 && !IsVoiceStopped(h); ++i) {
        EXPECT_FALSE(IsSoundRequestDone(loud)) << "not while its voice plays";
        GameStep();
    }
    ASSERT_TRUE(IsVoiceStopped(h));
    RunSoundRequests(*game);
    EXPECT_TRUE(IsSoundRequestDone(loud)) << "done once the consumer saw it stop";
}

TEST_F(ImpactSound, TrackedSlotsStartAndStopByNumber) {
    EXPECT_EQ(GameSound::StopTrackedSound(16), 0);
    EXPECT_EQ(GameSound::StopTrackedSound(3), 0) << "a free slot";
    for (int i = 0; i < kTrackedSounds; ++i) ASSERT_EQ(GameSound::StartTrackedSound(kRoom1, kRoom1, 9, i, nullptr), i);
    const int pending = PendingSoundRequestCount();
    EXPECT_EQ(GameSound::StartTrackedSound(kRoom1, kRoom1, 9, 0, nullptr), -1);
    EXPECT_EQ(PendingSoundRequestCount(), pending) << "nothing filed";
    EXPECT_EQ(GameSound::StopTrackedSound(5), 1);
    // A full request table: the slot is not kept busy without a voice.
    while (QueueImpactSound(kRoom1, "a", "b", 0, 0)) {
    }
    EXPECT_EQ(GameSound::StartTrackedSound(kRoom1, kRoom1, 9, 0, nullptr), -1);
    EXPECT_EQ(GameSound::FindFreeTrackedSound(), 5);
}

// The arcs' bolt system: bolt 3 for every start, alive while g_boltAlive holds; every kind reaches 1000.
bool g_boltAlive = false;
WaterArcBoltServices OneBolt() {
    WaterArcBoltServices b = {};
    b.start = [](int32_t, float, const Vec3&, const Vec3&) -> int32_t {
        g_boltAlive = true;
        return 3;
    };
    b.update = [] {};
    b.state = [](int32_t bolt, WaterArcBoltState& out) {
        if (bolt != 3 || !g_boltAlive) return 0;
        out = {1, 0xFFFFFFFFu, MakeVec3(0, 0, 0), 10.0f};
        return 1;
    };
    b.reach = [](int32_t) { return 1000.0f; };
    return b;
}

// A tracked source is the hum of a water arc emitter: its slot takes the electrified record of the emitter's
// bolt once the water updates, and answers point A with the record's strength while the bolt lives.
TEST_F(ImpactSound, ATrackedSourceIsAnArcEmittersHumWhileItsBoltLives) {
    WaterArcs& arcs = GetWaterArcs();
    InitWaterArcs(arcs);
    arcs.bolts = OneBolt();
    g_WaterArcSoundHooks.emitterStarted = GameSound::StartWaterArcHum;
    g_WaterArcSoundHooks.emitterStopped = GameSound::StopWaterArcHum;
    g_WaterArcSoundHooks.linkTrackedSounds = GameSound::LinkWaterArcRecords;
    // A rope's sound holds slot 0 and never takes a record.
    ASSERT_EQ(GameSound::StartTrackedSound(kRoom1, kRoom1, 9, 0, nullptr), 0);
    const Vec4 a = {10, 20, -30, 0};
    const int32_t emitter = StartWaterArcEmitter(arcs, a, {1, 0, 0, 0}, -1, 0, 0.6f, 0.5f, MakeVec3(0, 0, -1));
    ASSERT_EQ(emitter, 0);
    const int slot = arcs.emitters[emitter].trackedSound;
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(GameSound::GetTrackedSoundSource(slot).w, 0.0f) << "no record before the water's update";
    WaterArcWorld world;
    UpdateWaterArcs(arcs, world);
    ASSERT_EQ(GameSound::GetTrackedSound(slot)->recordIndex, 3);
    EXPECT_EQ(GameSound::GetTrackedSound(0)->recordIndex, -1);
    const Vec4 got = GameSound::GetTrackedSoundSource(slot);
    EXPECT_EQ(got.x, a.x);
    EXPECT_EQ(got.z, a.z);
    EXPECT_FLOAT_EQ(got.w, 600.0f) << "strength 0.6 x reach 1000";
    for (int bad : {-1, 16, 0}) EXPECT_EQ(GameSound::GetTrackedSoundSource(bad).w, 0.0f) << bad;
    g_boltAlive = false;
    EXPECT_EQ(GameSound::GetTrackedSoundSource(slot).w, 0.0f) << "the bolt ended";
    UpdateWaterArcs(arcs, world);  // a new bolt
    EXPECT_FLOAT_EQ(GameSound::GetTrackedSoundSource(slot).w, 600.0f);
    EXPECT_EQ(StopWaterArcEmitter(arcs, emitter), 1);
    EXPECT_EQ(GameSound::GetTrackedSoundSource(slot).w, 0.0f) << "a stopped hum";
    EXPECT_EQ(GameSound::FindFreeTrackedSound(), 1);
    GameSound::StopTrackedSound(0);
    g_WaterArcSoundHooks = {};
    InitWaterArcs(arcs);
    arcs.bolts = DefaultWaterArcBoltServices();
}

std::string g_console;
void CaptureConsole(int, const char* text, int) { g_console += text; }

TEST_F(ImpactSound, SoundInfoTellsRequestsImpactVoicesAndTrackedSounds) {
    QenSoundSystem& one = GameSoundSystem();
    one.Init(qmap.get());
    ASSERT_NE(QueueImpactSound(kRoom1, "Wood Crate", "Warehouse Office Floor", 2.0f, kCrateMass), 0);
    ASSERT_EQ(GameSound::StartTrackedSound(Vec4{10, 20, -30, 0}, kRoom1, 9, 0, nullptr), 0);
    RegisterSoundInfoCommand();
    const ConsoleForwardHook previous = SetConsoleForwardHook(CaptureConsole);
    g_console.clear();
    EXPECT_EQ(RunConsoleLine(0, "qenta.soundinfo"), 1);
    SetConsoleForwardHook(previous);
    for (const char* line : {"Sound: 2 pending requests, 0 impact voices, ",
                             "Sound: tracked sound 0: owner 9, record -1, level 0.00, at (10, 20, -30)\n",
                             "Sound: 0 under water, 0 breathing timers, 0 bullet passes\n"})
        EXPECT_NE(g_console.find(line), std::string::npos) << line << " in\n" << g_console;
    GameSound::StopTrackedSound(0);
    one.Detach();
}

TEST_F(ImpactSound, FilingFromTheStepsWorkerAndTheMainThreadLosesNothing) {
    constexpr int kEach = 120;
    std::atomic<int> filed{0};
    std::thread worker([&] {
        for (int i = 0; i < kEach; ++i) filed += QueueScrapeSound(kRoom1, "worker", "b", 0, 0, 0) != 0;
    });
    for (int i = 0; i < kEach; ++i) filed += QueueScrapeSound(kRoom1, "main", "b", 0, 0, 0) != 0;
    worker.join();
    EXPECT_EQ(filed.load(), 2 * kEach);
    EXPECT_EQ(PendingSoundRequestCount(), 2 * kEach);
    std::vector<bool> seen(kSoundRequests + 1);
    for (int id = 1; id <= 2 * kEach; ++id) EXPECT_TRUE(SoundRequestState(id) & RequestInUse) << id;
}

// --- Impacts by material pair -------------------------------------------------------------------------------------

TEST_F(ImpactSound, CollisionSoundsAreChosenByPairKindAndWeight) {
    Sound3DParams p = Near();
    EXPECT_EQ(game->PlayCollisionSound("Glass", "Warehouse Office Floor", 0, p, 1.0f), 0u) << "a missing material";
    p = Near();
    EXPECT_NE(game->PlayCollisionSound("warehouse office floor", "WOOD CRATE", 0, p, 1.0f), 0u)
        << "(B, A) matches a record of (A, B), letter case folded";
    // Weights 3 and 1 over the impact of "soft shoes" on the floor: draws 0-2 the first, 3 the second.
    qmap->m_soundTables.sixWordTable.Clear();
    AddRecord(12, 11, 0, kImpactSound, 3);
    AddRecord(12, 11, 0, kStepSound, 1);
    for (int d = 0; d < 4; ++d) {
        RandomState = SeedDrawing(4, d);
        p = Near();
        const uint32_t v = game->PlayCollisionSound("soft shoes", "Warehouse Office Floor", 0, p, 1.0f);
        ASSERT_NE(v, 0u) << d;
        EXPECT_EQ(DecodeVoiceHandle(v).sound, d < 3 ? 0 : 3) << "draw " << d;
        StopVoice(v);
    }
    // 129 matching records: the first 128 take part (all weight 0: the first is chosen), the 129th never.
    qmap->m_soundTables.sixWordTable.Clear();
    for (int i = 0; i < 128; ++i) AddRecord(12, 11, 0, kStepSound, 0);
    AddRecord(12, 11, 0, kImpactSound, 1000);
    for (int i = 0; i < 8; ++i) {
        p = Near();
        const uint32_t v = game->PlayCollisionSound("soft shoes", "Warehouse Office Floor", 0, p, 1.0f);
        ASSERT_NE(v, 0u);
        EXPECT_EQ(DecodeVoiceHandle(v).sound, 3);
        StopVoice(v);
    }
}

TEST_F(ImpactSound, ImpactScrapeAndRollFollowTheirRules) {
    const struct {
        const char* what;
        const char* a;
        float speed, mass;
        int noRegion, underWater;
        bool plays;
    } impacts[] = {
        {"the crate's landing", "Wood Crate", 6.26f, kCrateMass, 0, 0, true},
        {"too soft: below 0.05", "Wood Crate", 1.0f, kCrateMass, 0, 0, false},
        {"no listener region", "Wood Crate", 6.26f, kCrateMass, 1, 0, false},
    };
    for (const auto& c : impacts) {
        const int region = game->GetListenerRegion();
        if (c.noRegion) game->SetListenerRegionForTest(-1);
        float volume = 0.0f;
        const uint32_t v = game->PlayImpactSound(c.a, "Warehouse Office Floor", c.speed, c.mass, kRoom1, &volume);
        EXPECT_EQ(v != 0, c.plays) << c.what;
        if (c.plays) { EXPECT_NEAR(volume, 0.8f, 0.01f) << c.what; }
        game->SetListenerRegionForTest(region);
        if (v) StopVoice(v);
    }
    // A light body never gets distances beyond the unit scale; rolls below angular speed 1 are silent.
    EXPECT_EQ(game->PlayRollSound("Wood Crate", "Warehouse Office Floor", 1.0f, kRoom1, 0.5f, 0.5f), 0u)
        << "a roll at angular speed 0.5";
    uint32_t v = game->PlayRollSound("Wood Crate", "Warehouse Office Floor", 1.0f, kRoom1, 2.0f, 1.0f);
    EXPECT_NE(v, 0u);
    StopVoice(v);
    v = game->PlayScrapeSound("Wood Crate", "Warehouse Office Floor", 1.0f, kRoom1, 1.0f, 1.0f);
    EXPECT_NE(v, 0u);
    StopVoice(v);
    // The 16th concurrent impact is silent: 15 voices.
    game->ClearImpactVoices();
    int played = 0;
    for (int i = 0; i < 16; ++i) played += game->PlayImpactSound("Wood Crate", "Warehouse Office Floor", 6.26f, kCrateMass, kRoom1) != 0;
    EXPECT_EQ(played, 15);
    EXPECT_EQ(game->ImpactVoiceCount(), 15);
    // Zero divisors of the map's tuning give silence, never a non-finite volume.
    std::memset(qmap->m_soundTuning1, 0, sizeof qmap->m_soundTuning1);
    game->ClearImpactVoices();
    EXPECT_EQ(game->PlayImpactSound("Wood Crate", "Warehouse Office Floor", 6.26f, kCrateMass, kRoom1), 0u);
}

TEST_F(ImpactSound, ABulletFlyingAwayOrBehindRecordsNothing) {
    // The listener at (200, 200, -150) looks along +y.
    const struct {
        Vec4 point, direction;
        bool recorded;
    } cases[] = {{{200, 400, -150, 0}, {0, -1, 0, 0}, true},   // ahead, coming at the listener
                 {{200, 400, -150, 0}, {0, 1, 0, 0}, false},   // ahead, flying away
                 {{200, 0, -150, 0}, {0, 1, 0, 0}, false}};    // behind
    for (const auto& c : cases) {
        game->ClearImpactVoices();
        game->RegisterBulletPass(6, c.point, c.direction);
        EXPECT_EQ(game->BulletPass(0).time != 0, c.recorded);
    }
    game->UpdateBulletWhizz();
    EXPECT_STREQ(game->LastWhizz(), nullptr) << "the pass above was cleared";
    game->RegisterBulletPass(6, cases[0].point, cases[0].direction);
    game->UpdateBulletWhizz();
    EXPECT_STREQ(game->LastWhizz(), "Shotgun Bullet Wizzby");
    // Sixteen passes too old to be heard are freed all the same, so a new pass is still recorded.
    for (int i = 0; i < kBulletPasses; ++i) game->RegisterBulletPass(1, cases[0].point, cases[0].direction);
    GameTickCount.fetch_add(40);
    game->UpdateBulletWhizz();
    game->RegisterBulletPass(1, cases[0].point, cases[0].direction);
    EXPECT_NE(game->BulletPass(0).time, 0u);
}

TEST_F(ImpactSound, ASplashAtSpeedZeroIsSmall) {
    game->PlaySplash(0.0f, 10.0f, kRoom1);
    EXPECT_STREQ(game->LastSplash(), "Small Splash");
    EXPECT_EQ(game->LastSplashVolume(), 0.0f);
    game->PlaySplash(8.0f, 10.0f, kRoom1);
    EXPECT_STREQ(game->LastSplash(), "Default Splash");
}

// --- The engine's pause --------------------------------------------------------------------------------------

TEST_F(ImpactSound, TheEnginePauseHookPausesAndResumesInPairs) {
    ASSERT_NE(AudioPauseHook, nullptr) << "the level set-up installs it";
    Render(2.0f);  // the reverb tails of earlier sounds of the program die away: the pause below must be silent
    const int32_t bank = LoadSoundBank("sfx\\Demo_Impacts.mhw");
    ASSERT_GT(bank, 0);
    const uint32_t loop = PlayVoice(bank, 1, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(loop, 0u);
    Render(0.03f);
    ASSERT_GT(Render(0.05f).Rms(0, 0, 2000), 0.02f);
    // Pausing twice is one pause; resuming twice is one resume.
    for (int k = 0; k < 2; ++k) AudioPauseHook(1);
    EXPECT_EQ(game->GetState(), kSoundSuspended);
    EXPECT_EQ(game->SavedPauseState(), kSoundRunning);
    Render(0.03f);
    EXPECT_LT(Render(0.05f).Rms(0, 0, 2000), 0.001f) << "paused";
    for (int k = 0; k < 2; ++k) AudioPauseHook(0);
    EXPECT_EQ(game->GetState(), kSoundRunning);
    EXPECT_EQ(game->SavedPauseState(), 4);
    Render(0.03f);
    EXPECT_GT(Render(0.05f).Rms(0, 0, 2000), 0.02f) << "resumed once, not left paused by the second call";
    // A system already suspended keeps its state through an engine pause.
    game->SetState(kSoundSuspended);
    AudioPauseHook(1);
    AudioPauseHook(0);
    EXPECT_EQ(game->GetState(), kSoundSuspended);
    EXPECT_EQ(game->SavedPauseState(), 4);
    StopVoice(loop);
    UnloadSoundBank(bank);
    // The system gone, the engine's hook is the one it replaced.
    AudioPauseHookFn mine = AudioPauseHook;
    game.reset(new QenSoundSystem);
    EXPECT_NE(AudioPauseHook, mine);
    game->Init(qmap.get());
}

// --- Electric arcs ----------------------------------------------------------------------------------------------

TEST_F(ImpactSound, HumsMergeAndCracklesNeedTheListenerNear) {
    game->StartArcHum(1, {200, 300, -150, 0});
    game->StartArcHum(2, {200, 800, -150, 0});  // 500 away: merges
    ASSERT_EQ(game->ArcHumCount(), 1);
    EXPECT_FLOAT_EQ(game->ArcHum(0).volume, 0.35f);
    game->StartArcHum(3, {200, 700, -150, 0});
    EXPECT_FLOAT_EQ(game->ArcHum(0).volume, 0.4f);
    EXPECT_NE(game->ArcHum(0).voice, 0u);
    game->StopArcHum(2);  // merged: no entry of its own
    EXPECT_EQ(game->ArcHumCount(), 1);
    for (int k = 0; k < 20; ++k) game->StartArcHum(10 + k, {200.0f + 1000.0f * float(k + 1), 300, -150, 0});
    EXPECT_EQ(game->ArcHumCount(), kArcEntries) << "the 17th distant hum is not added";
    game->TouchWaterArc(1, {200, 3300, -150, 0});  // 3100 from the listener
    EXPECT_EQ(game->ArcCrackleCount(), 0);
    game->TouchWaterArc(1, {200, 3100, -150, 0});  // 2900
    ASSERT_EQ(game->ArcCrackleCount(), 1);
    // Its electrified record is not in use (no water): the end sound plays once, then the entry goes.
    game->UpdateArcSounds();
    EXPECT_EQ(game->ArcCrackle(0).state, 2);
    const uint32_t end = game->ArcCrackle(0).voice;
    game->UpdateArcSounds();
    EXPECT_EQ(game->ArcCrackle(0).voice, end) << "played once";
    ASSERT_TRUE(StepUntil([&] { return game->ArcCrackleCount() == 0; }));
}

// --- The collision sound listener on kit bodies ------------------------------------------------------------------

class ImpactListener : public ImpactSound {
protected:
    void SetUp() override {
        ImpactSound::SetUp();
        world = PhysWorld::Create(PhysWorldSettings());
        SetCollisionSoundMap(qmap.get());
        record = {1, kPieceSourceRect, 1, -1, 0};  // room 1's floor piece
    }
    void TearDown() override {
        for (PhysRigidBody* b : bodies) {
            world->RemoveBody(b);
            b->Release();
        }
        bodies.clear();
        PhysWorld::Destroy(world);
        ImpactSound::TearDown();
    }
    // A 2-kg box at a game point that does not bounce (one landing), not yet in the world.
    static PhysRigidBody* NewBox(const Vec4& game, float half, int32_t motion, void* user = nullptr) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(half, half, half), 0.001f);
        d.motion = motion;
        d.position = MakeVec3(game.x * 0.01f, game.y * 0.01f, -game.z * 0.01f);
        d.mass = 2.0f;
        d.restitution = 0.0f;
        d.userData = user;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        d.shape->Release();
        return b;
    }
    // A box of the region's floor piece (property 202, its record as user data) with a listener, at a game point.
    PhysRigidBody* Box(const Vec4& game, float half, int32_t motion) {
        PhysRigidBody* b = NewBox(game, half, motion, &record);
        b->SetProperty(kBodyKeyRegionStatic, 1);
        AttachImpactSoundListener(b, kBodyKeyRegionStatic);
        world->AddBody(b);
        bodies.push_back(b);
        return b;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world->Step(1.0f / 60.0f);
    }
    PhysWorld* world = nullptr;
    RegionBodyRecord record = {};
    std::vector<PhysRigidBody*> bodies;
};

TEST_F(ImpactListener, TwoBoxesLandingFileOneImpactAndRollsOneAfterAnother) {
    const RegionBodyRecord before = record;
    Box({150, 250, -10, 0}, 0.1f, kPhysMotionFixed);
    PhysRigidBody* top = Box({150, 250, -80, 0}, 0.1f, kPhysMotionBoxInertia);
    Steps(40);
    EXPECT_EQ(CountKind(kRequestHeldImpact), 1) << "one impact for the pair";
    const SoundRequest* r = GetSoundRequest(1);
    EXPECT_STREQ(r->cueName, "Warehouse Office Floor");
    EXPECT_STREQ(r->groupName, "Warehouse Office Floor");
    EXPECT_GT(r->p1, 1.0f) << "the landing speed";
    // Sliding along: a scrape request, and no second one until the first is done.
    top->SetLinearVelocity(MakeVec3(0.5f, 0, 0));
    Steps(1);
    // The impact is still pending (not done): nothing else is filed.
    EXPECT_EQ(CountKind(kRequestScrape), 0);
    RunSoundRequests(*game);  // carried out: no record for the pair, done at once
    top->SetLinearVelocity(MakeVec3(0.5f, 0, 0));
    Steps(1);
    EXPECT_EQ(CountKind(kRequestScrape), 1);
    top->SetLinearVelocity(MakeVec3(0.5f, 0, 0));
    Steps(3);
    EXPECT_EQ(CountKind(kRequestScrape), 1) << "one after another, never piling up";
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "the bodies' own records are untouched";
    for (PhysRigidBody* b : bodies) EXPECT_EQ(b->GetUserData(), &record);
}

TEST_F(ImpactListener, AContactOutsideEveryRegionFilesNothing) {
    Box({20000, 250, -10, 0}, 0.1f, kPhysMotionFixed);
    Box({20000, 250, -80, 0}, 0.1f, kPhysMotionBoxInertia);
    Steps(40);
    EXPECT_EQ(PendingSoundRequestCount(), 0);
    EXPECT_GT(CollisionSoundPairCount(), 0) << "the pair exists all the same";
}

// --- Character sound events and foley, through fake characters in the owners' seams -----------------------------

// The fakes' opaque records: only their addresses are handed around.
alignas(16) char g_playerActor[16], g_guardActor[16], g_guardBrain[16], g_playerBody[16], g_guardBody[16];
CActor* const kPlayerActor = reinterpret_cast<CActor*>(g_playerActor);
CActor* const kGuardActor = reinterpret_cast<CActor*>(g_guardActor);
CharacterController* const kPlayerCharacter = reinterpret_cast<CharacterController*>(g_playerBody);
CharacterController* const kGuardCharacter = reinterpret_cast<CharacterController*>(g_guardBody);
constexpr int32_t kGuard = 7;

// One fake character's state: feet (game units; bones 0 and 1), hands (bones 2 and 3), speed, flags, variable 159.
struct FakeCharacter {
    Vec4 bones[4];
    float speed = 1.0f;
    uint32_t flags = 0;
    float v159 = 1.0f;
    bool hasFeet = true;
};
FakeCharacter g_fake[2];
float g_impactSoundSurface = -1e8f;
int g_noises = 0;
FakeCharacter& Fake(const CharacterController* c) { return g_fake[c == kGuardCharacter ? 1 : 0]; }

class Foley : public ImpactSound {
protected:
    void SetUp() override {
        ImpactSound::SetUp();
        for (FakeCharacter& f : g_fake) f = FakeCharacter{};
        // Standing in room 1, 5 units above its floor (up is -z), feet apart, hands at the hips.
        for (FakeCharacter& f : g_fake)
            for (int b = 0; b < 4; ++b) f.bones[b] = Vec4{150.0f + 10.0f * float(b & 1), 250.0f, b < 2 ? -5.0f : -90.0f, 0};
        g_impactSoundSurface = -1e8f;
        g_noises = 0;
        QenSoundAIHooksTable& a = g_QenSoundAIHooks;
        a = {};
        a.getPlayer = [] { return kPlayerActor; };
        a.findActorById = [](int32_t id) { return id == kGuard ? kGuardActor : nullptr; };
        a.controller = [](CActor* x) { return x == kGuardActor ? reinterpret_cast<CAIController*>(g_guardBrain) : nullptr; };
        a.character = [](CActor* x) { return x == kPlayerActor ? kPlayerCharacter : x == kGuardActor ? kGuardCharacter : nullptr; };
        a.broadcastEvent = [](const SoundAIEvent&) { ++g_noises; };
        QenSoundCharacterHooksTable& h = g_QenSoundCharacterHooks;
        h = {};
        h.soundBone = h.swimBone = h.bodyBone = [](const CharacterController*) { return 2; };
        h.bonePair = [](const CharacterController* c, int pair, int32_t out[2]) {
            if (pair == 1 && !Fake(c).hasFeet) return 0;
            out[0] = pair == 0 ? 2 : 0, out[1] = pair == 0 ? 3 : 1;
            return 1;
        };
        // Physics units: game x 0.01, z negated.
        h.boneModelPosition = h.ragdollBodyTranslation = [](const CharacterController* c, int bone, Vec4* out) {
            if (bone < 0 || bone > 3) return 0;
            const Vec4& g = Fake(c).bones[bone];
            *out = Vec4{g.x * 0.01f, g.y * 0.01f, -g.z * 0.01f, 0};
            return 1;
        };
        h.speed = [](const CharacterController* c) { return Fake(c).speed; };
        h.flags = [](const CharacterController* c) { return Fake(c).flags; };
        h.behaviourVariable = [](const CharacterController* c, int v) { return v == 159 ? Fake(c).v159 : 0.0f; };
        g_QenSoundWaterHooks = {};
        g_QenSoundWaterHooks.surfaceHeight = [](const Vec4&) { return g_impactSoundSurface; };
        game->SetPlayerObjectForTest(player);
        game->PlayFoley(0, 0, player, kPlayerCharacter, nullptr, 0);  // the first event only sets the previous state
    }
    void TearDown() override {
        g_QenSoundAIHooks = {};
        g_QenSoundCharacterHooks = {};
        g_QenSoundWaterHooks = {};
        ImpactSound::TearDown();
    }
    const char* Cue(int32_t code, int32_t repeat, int32_t owner, const void* hit = nullptr) {
        game->ClearLastFoleyCue();
        game->PlayFoley(code, repeat, owner, owner == kGuard ? kGuardCharacter : kPlayerCharacter, hit, 0);
        return game->LastFoleyCue();
    }
    int32_t player = 1;
};

TEST_F(Foley, TheEventTableLosesThe129thAndProbesOnlyHandAndFootCodes) {
    for (int i = 0; i < kCharacterSoundEvents; ++i) ASSERT_EQ(QueueCharacterSoundEvent(500, 0, player, kPlayerCharacter), 1);
    EXPECT_EQ(QueueCharacterSoundEvent(500, 0, player, kPlayerCharacter), 0) << "the 129th is lost";
    ClearSoundRequests();
    // {code, where the character stands, kept}: a code of neither group is kept unprobed; a foot code over no
    // rectangle is lost, a hand code there is kept with its probe (which hits nothing here: no physics).
    const struct {
        int32_t code;
        float x;
        int kept;
    } cases[] = {{500, 150.0f, 1}, {1, 150.0f, 1}, {1, 20000.0f, 0}, {221, 20000.0f, 1}};
    for (const auto& c : cases) {
        for (Vec4& b : g_fake[0].bones) b.x = c.x;
        ASSERT_EQ(QueueCharacterSoundEvent(c.code, 0, player, kPlayerCharacter), 1);
        CharacterSoundEvent e = *GetCharacterSoundEvent(0);
        ClearSoundRequests();
        EXPECT_EQ(ProbeCharacterSoundEvent(qmap.get(), e), c.kept) << c.code << " at " << c.x;
        EXPECT_EQ(e.surface, -1);
        EXPECT_EQ(e.hitFlag, 0);
        EXPECT_EQ(e.hitKind, -1);
    }
}

// The game's end drops what its last frames queued: the requests, the character sound events and the contact
// effects name its characters and bodies, which go with it; a next game in the process played them against freed
// ones in its first update (a crash in the foot probe).
TEST_F(Foley, TheGamesEndDropsWhatItsLastFramesQueued) {
    const int steps = game->StepCount();
    ASSERT_EQ(QueueCharacterSoundEvent(1, 0, player, kPlayerCharacter), 1);
    ASSERT_EQ(QueueCharacterSoundEvent(221, 0, player, kPlayerCharacter), 1);
    ASSERT_GT(QueueImpactSound(kRoom1, "a", "b", 1, 1), 0);
    CharacterContactEffect contact{};
    contact.character = kPlayerCharacter;
    ASSERT_EQ(QueueCharacterContactEffect(contact), 1);
    EndImpactSoundsGame();
    EXPECT_EQ(CharacterSoundEventCount(), 0);
    EXPECT_EQ(PendingSoundRequestCount(), 0);
    EXPECT_EQ(PendingCharacterContactEffects(), 0);
    // The next game's first update finds nothing of them.
    RunSoundRequests(*game);
    EXPECT_EQ(game->StepCount(), steps);
    EXPECT_EQ(RunCharacterContactEffects(), 0);
}

TEST_F(Foley, QueuedFootReportsBecomeStepsInTheConsumer) {
    const int before = game->StepCount();
    ASSERT_EQ(QueueCharacterSoundEvent(1, 0, player, kPlayerCharacter), 1);
    for (Vec4& b : g_fake[1].bones) b.x = 20000.0f;  // the guard stands outside the map: its report is lost
    ASSERT_EQ(QueueCharacterSoundEvent(1, 0, kGuard, kGuardCharacter), 1);
    RunSoundRequests(*game);
    EXPECT_EQ(CharacterSoundEventCount(), 0) << "the consumer empties the table";
    EXPECT_EQ(game->StepCount(), before + 1);
    EXPECT_EQ(game->PlayerStepCount(), 1);
    EXPECT_EQ(g_noises, 1) << "the player's step told the AI";
}

TEST_F(Foley, StepsSoundByTheWaterAtTheLowerFoot) {
    // {surface height, the step's kind}: up is -z, the feet stand 5 units above the floor.
    const struct {
        float surface;
        int kind;
    } cases[] = {{45.0f, 2} /* 40 under: deep */, {25.0f, 1} /* 20 under: shallow */, {-1e8f, 0}};
    for (const auto& c : cases) {
        g_impactSoundSurface = c.surface;
        const int before = game->StepCount();
        game->PlayFoley(1, 1, player, kPlayerCharacter, nullptr, 0);
        EXPECT_EQ(game->LastStepKind(), c.kind) << "surface " << c.surface;
        if (c.kind == 0) {
            EXPECT_EQ(game->StepCount(), before + 1) << "a dry step is the shoes' impact on the floor";
            EXPECT_STREQ(game->LastStepSurface(), "Warehouse Office Floor");
        }
    }
    // The lower foot counts: one foot lifted 30 units does not take the step out of 20 units of water.
    g_impactSoundSurface = 25.0f;
    g_fake[0].bones[0].z = -35.0f;
    game->PlayFoley(1, 1, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(game->LastStepKind(), 1);
}

TEST_F(Foley, ShoesComeFromTheRecordAndCoughsFromTheSwitchOrTheActor) {
    // {the record's shoe material, the shoes}: none or a name the materials lack is soft shoes.
    ASSERT_GT(qmap->m_npcs.size(), size_t(player));
    int32_t crate = -1;
    for (int i = 0; i < SoundMaterialCount(*qmap); ++i)
        if (std::strcmp(SoundMaterialName(*qmap, i), "Wood Crate") == 0) crate = i;
    const struct {
        int32_t shoe;
        const char* shoes;
    } cases[] = {{crate, "Wood Crate"}, {-1, "soft shoes"}, {99999, "soft shoes"}};
    for (const auto& c : cases) {
        qmap->m_npcs[size_t(player)].words[kCharacterShoeWord] = uint32_t(c.shoe);
        game->PlayFoley(1, 1, player, kPlayerCharacter, nullptr, 0);
        EXPECT_STREQ(game->LastStepShoes(), c.shoes) << c.shoe;
    }
    qmap->m_npcs[size_t(player)].words[kCharacterShoeWord] = uint32_t(-1);
    // Coughing: the player's character in the "Cough" state (439), or the owner actor's own flag.
    static int flag;
    CharacterController coughing;
    ActorCharacterRecord record{&coughing};
    CActor playerActor{};
    playerActor.character = &record;
    CActor* const savedActor = g_Player.actor;
    g_Player.actor = &playerActor;
    g_QenSoundAIHooks.coughFlag = [](const CActor* a) { return a == kGuardActor ? flag : 0; };
    const struct {
        int switchOn, flag;
        int32_t owner;
        bool coughs;
    } coughs[] = {{1, 0, player, true}, {0, 0, player, false}, {0, 1, kGuard, true}, {1, 0, kGuard, false}};
    for (const auto& c : coughs) {
        coughing.currentState = c.switchOn ? 439 : 0, flag = c.flag;
        const char* got = Cue(439, 1, c.owner);
        EXPECT_EQ(got && std::strcmp(got, "Coughing") == 0, c.coughs) << c.owner << " " << c.switchOn << c.flag;
    }
    g_Player.actor = savedActor;
}

TEST_F(Foley, ASneakingStepOffTheVentFloorIsSilentAndUnheard) {
    g_fake[0].flags = 0x40000u;
    const int before = game->StepCount();
    game->PlayFoley(1, 1, player, kPlayerCharacter, nullptr, 0);
    game->PlayFoley(50, 1, player, kPlayerCharacter, nullptr, 0);  // the sneak codes sneak without the flag
    g_fake[0].flags = 0;
    game->PlayFoley(50, 1, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(game->StepCount(), before);
    EXPECT_EQ(g_noises, 0);
    // Too slow a step tells nobody either; a walking one does.
    g_fake[0].speed = 0.1f;
    game->PlayFoley(1, 1, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(g_noises, 0);
    g_fake[0].speed = 1.0f;
    game->PlayFoley(1, 1, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(g_noises, 1);
}

TEST_F(Foley, ClimbingCuesFollowWhatTheHandTouched) {
    ZWContent scaffold = {}, vending = {}, crate = {};
    ZWAsset a[3] = {};
    std::strcpy(a[0].name, "assets\\props\\Storage_scaffold");
    std::strcpy(a[1].name, "assets\\props\\vending_machine");
    std::strcpy(a[2].name, "assets\\props\\crate_loose");
    scaffold.assetCache = &a[0], vending.assetCache = &a[1], crate.assetCache = &a[2];
    const struct {
        const ZWContent* hit;
        bool landing;
        const char* cue;
    } cases[] = {{&scaffold, false, "door frame climbing"}, {&scaffold, true, "door frame land"},
                 {&vending, false, nullptr},                 {&crate, false, "pipe frame climbing"},
                 {nullptr, true, "pipe frame land"}};
    for (const auto& c : cases) {
        const char* got = QenSoundSystem::ClimbSurfaceCue(c.hit, c.landing);
        if (c.cue) { EXPECT_STREQ(got, c.cue); }
        else EXPECT_EQ(got, nullptr);
    }
    EXPECT_STREQ(Cue(221, 0, player, &scaffold), "door frame climbing");
    EXPECT_EQ(Cue(221, 0, player, &vending), nullptr);
    EXPECT_STREQ(Cue(242, 0, player, &scaffold), "door frame land");
    EXPECT_EQ(Cue(221, 1, player, &scaffold), nullptr) << "only the first report of a climb";
}

TEST_F(Foley, TheCueTableByCodeRepeatAndSneaking) {
    // {code, repeat, sneaking, variable 159, cue}
    const struct {
        int32_t code, repeat;
        bool sneak;
        float v159;
        const char* cue;
    } cases[] = {
        {334, 0, false, 1.0f, "Jump body movement"}, {334, 0, false, 0.0f, "Fall Scream"},
        {334, 0, true, 0.0f, "Fall Scream"},         {334, 0, true, 1.0f, nullptr},
        {261, 3, false, 1.0f, "Fall Grab Exertion"}, {261, 3, true, 1.0f, nullptr},
        {323, 1, false, 1.0f, nullptr},              {316, 0, false, 1.0f, "Fall Grab Exertion"},
        {316, 1, false, 1.0f, "Jump body movement"}, {392, 0, false, 1.0f, "Climb Exertion"},
        {392, 1, false, 1.0f, "Jump body movement"}, {337, 1, false, 1.0f, "Roll body impact"},
        {139, 0, false, 1.0f, "Climb Exertion"},     {139, 1, false, 1.0f, "Roll body impact"},
        {43, 0, false, 1.0f, "Fire Suicide Charge"}, {43, 1, false, 1.0f, nullptr},
        {422, 1, false, 1.0f, "Window Knock"},       {422, 0, false, 1.0f, nullptr},
        {34, 0, false, 1.0f, "Dive Deep Breath"},    {11, 1, false, 1.0f, "Swim Water Noise"},
        {8, 1, false, 1.0f, "Tread Water Noise"},    {92, 0, false, 1.0f, "MarraPistol_Reload"},
        {520, 0, false, 1.0f, nullptr},
    };
    for (const auto& c : cases) {
        g_fake[0].flags = c.sneak ? 0x40000u : 0;
        g_fake[0].v159 = c.v159;
        const char* got = Cue(c.code, c.repeat, player);
        if (c.cue) { EXPECT_STREQ(got, c.cue) << c.code << " repeat " << c.repeat; }
        else EXPECT_EQ(got, nullptr) << c.code << " repeat " << c.repeat << ": " << got;
    }
    // Another actor reloads by its weapon.
    g_QenSoundAIHooks.weapon = [](const CActor*) { return 6; };
    EXPECT_STREQ(Cue(92, 0, kGuard), "Shotgun_Reload");
    g_QenSoundAIHooks.weapon = [](const CActor*) { return 1; };
    EXPECT_STREQ(Cue(92, 0, kGuard), "Pistol_Reload");
}

TEST_F(Foley, TheBreathingMaskFollowsExertionAndComesOff) {
    // The player record's mode flags: 0x100 the mask on.
    const uint32_t savedFlags = g_Player.modeFlags;
    g_Player.modeFlags = 0x100u;
    game->PlayFoley(500, 0, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(game->MaskState(), 1);
    game->PlayFoley(7, 0, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(game->MaskState(), 2);
    game->PlayFoley(7, 1, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(game->MaskState(), 2) << "only first reports change it";
    g_Player.modeFlags = 0;
    game->PlayFoley(500, 0, player, kPlayerCharacter, nullptr, 0);
    EXPECT_EQ(game->MaskState(), 0);
    game->PlayFoley(7, 0, kGuard, kGuardCharacter, nullptr, 0);
    EXPECT_EQ(game->MaskState(), 0) << "the player's mask only";
    g_Player.modeFlags = savedFlags;
}

// --- Under water and breathing ----------------------------------------------------------------------------------

TEST_F(Foley, AGuardSurfacingGaspsOnceAndARagdollStaysListed) {
    static bool ragdoll = false;
    ragdoll = false;
    g_QenSoundCharacterHooks.isInState = [](const CharacterController*, int state) { return ragdoll && state == 7 ? 1 : 0; };
    // The sound bone stands 90 units above the floor (up is -z).
    g_impactSoundSurface = 50.0f;
    game->MarkUnderWater(kGuard, 1);
    EXPECT_EQ(game->UnderWaterOwnerCount(), 0) << "the head is above the surface";
    g_impactSoundSurface = 200.0f;
    game->StartLoopTimer(kGuard, 0);
    game->MarkUnderWater(kGuard, 1);
    game->MarkUnderWater(kGuard, 1);
    ASSERT_EQ(game->UnderWaterOwnerCount(), 1) << "listed once";
    EXPECT_TRUE(game->IsLoopKey(kGuard));
    const int before = game->VocalCount();
    AdvanceGameTime(30.0f);
    game->UpdateBreathing();
    game->UpdateUnderWaterOwners();
    EXPECT_EQ(game->VocalCount(), before) << "no breathing under water and no gasp while under";
    g_impactSoundSurface = -1e8f;
    for (int k = 0; k < 3; ++k) game->UpdateUnderWaterOwners();
    EXPECT_EQ(game->VocalCount(), before + 1) << "one gasp";
    EXPECT_STREQ(game->LastVocal(), "Surface Gasp");
    EXPECT_EQ(game->UnderWaterOwnerCount(), 0);
    // A ragdoll surfaces with its own line and stays listed.
    g_impactSoundSurface = 200.0f;
    game->MarkUnderWater(kGuard, 1);
    ragdoll = true;
    g_impactSoundSurface = -1e8f;
    game->UpdateUnderWaterOwners();
    EXPECT_STREQ(game->LastVocal(), "Surface Ragdoll");
    EXPECT_EQ(game->UnderWaterOwnerCount(), 1);
    // An owner that no longer resolves ends the pass without being removed.
    g_QenSoundAIHooks.findActorById = [](int32_t) -> CActor* { return nullptr; };
    game->UpdateUnderWaterOwners();
    EXPECT_EQ(game->UnderWaterOwnerCount(), 1);
}

TEST_F(Foley, BreathingFollowsTheSprintsLengthByItsProfile) {
    const float profile[6] = {2.0f, 3.0f, 10.0f, 0.0f, 1.0f, 1.0f};  // e, g, h, l, selector, base
    std::memcpy(qmap->m_soundTuning4 + 7, profile, sizeof profile);
    // {sprint seconds, first line after the start (or none), the line said last while sprinting}
    const struct {
        float sprint;
        const char* first;
        float firstAfter;
        const char* last;
    } cases[] = {{1.0f, nullptr, 0.0f, nullptr},
                 {4.0f, "Heavy Breathing (Start)", 2.0f, "Heavy Breathing (Start)"},
                 {12.0f, "Heavy Breathing (Start)", 2.0f, "Heavy Breathing (Tired)"}};
    for (const auto& c : cases) {
        game->StopLoopTimer(player);
        AdvanceGameTime(1.0f);
        game->UpdateBreathing();
        ASSERT_EQ(game->BreathingTimerCount(), 0);
        const float start = game->GetGameTime();
        game->StartLoopTimer(player, 0);
        const int before = game->VocalCount();
        float firstAt = -1.0f;
        const char* first = nullptr;
        while (game->GetGameTime() - start < c.sprint) {
            AdvanceGameTime(0.1f);
            game->UpdateBreathing();
            if (!first && game->VocalCount() > before) first = game->LastVocal(), firstAt = game->GetGameTime() - start;
        }
        const char* last = game->VocalCount() > before ? game->LastVocal() : nullptr;
        if (c.first) {
            EXPECT_STREQ(first, c.first) << c.sprint << " s";
            EXPECT_GT(firstAt, c.firstAfter);
            EXPECT_LT(firstAt, c.firstAfter + 0.15f);
            EXPECT_STREQ(last, c.last) << c.sprint << " s";
        } else {
            EXPECT_EQ(first, nullptr) << c.sprint << " s: " << first;
        }
    }
    // Recovery: after the sprint the timer lasts l seconds; a negative selector scales the profile.
    const float scaled[6] = {2.0f, 3.0f, 10.0f, 4.0f, -1.0f, 4.0f};  // k = 4 / 2
    std::memcpy(qmap->m_soundTuning4 + 7, scaled, sizeof scaled);
    float got[4];
    ASSERT_EQ(game->BreathingProfile(0, got), 1);
    EXPECT_FLOAT_EQ(got[0], 4.0f);
    EXPECT_FLOAT_EQ(got[2], 20.0f);
    EXPECT_FLOAT_EQ(got[3], 12.0f);
    EXPECT_EQ(game->BreathingProfile(3, got), 0);
    game->StopLoopTimer(player);
    AdvanceGameTime(11.0f);
    game->UpdateBreathing();
    EXPECT_EQ(game->BreathingTimerCount(), 1) << "within 12 s of recovery";
    EXPECT_STREQ(game->LastVocal(), "Heavy Breathing (Start)");
    AdvanceGameTime(2.0f);
    game->UpdateBreathing();
    EXPECT_EQ(game->BreathingTimerCount(), 0);
}

}  // namespace

// --- Combat and environment ---------------------------------------------------------------------------------------

namespace {
constexpr int32_t kLoopSound = kImpactsGroup << 16 | 1;
int32_t g_hitType = -1;
alignas(16) char g_hitActor[16];
}  // namespace

class CombatSound : public ImpactSound {
protected:
    void SetUp() override {
        ImpactSound::SetUp();
        GlobalFearLevel = 0.0f;
        g_hitType = -1;
        g_QenSoundAIHooks = {};
        g_QenSoundAIHooks.findActorById = [](int32_t id) { return id == 3 ? reinterpret_cast<CActor*>(g_hitActor) : nullptr; };
        g_QenSoundAIHooks.type = [](const CActor*) { return g_hitType; };
        g_QenSoundWaterHooks = {};
    }
    void TearDown() override {
        GlobalFearLevel = 0.0f;
        WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
        g_QenSoundAIHooks = {};
        g_QenSoundWaterHooks = {};
        ImpactSound::TearDown();
    }
    // A material of the impact surfaces with an impact record against the floor (id 11).
    void AddMaterial(uint32_t id, const char* name, bool record = true) {
        ZWCueName e = {};
        e.value = id;
        ZWSetName(e.name, sizeof e.name, name);
        qmap->m_soundTables.cueIds.PushBack(e);
        if (record) AddRecord(id, 11, 0, kStepSound, 1);
    }
    void AddLoopCue(const char* name) {
        ZWNamedTable7* t = qmap->m_soundTables.namedTables.PushBack();
        ZWSetName(t->name, sizeof t->name, name);
        AddCueEntry(t, kLoopSound, 1);
    }
    int FloorSurface() {
        for (int i = 0; i < SoundMaterialCount(*qmap); ++i)
            if (std::strcmp(SoundMaterialName(*qmap, i), "Warehouse Office Floor") == 0) return i;
        return -1;
    }
    Sound3DParams VoiceRecord(uint32_t v) {
        Sound3DParams p = {};
        EXPECT_TRUE(GetVoice3D(v, &p));
        return p;
    }
};

TEST_F(CombatSound, BulletsPlayTheirAmmunitionsSetOnTheSurfaceTheyHit) {
    AddMaterial(13, "Bullet");
    const int floor = FloorSurface();
    ASSERT_GE(floor, 0);
    const QenBulletHit hit = {9, kRoom1, {0, 1, 0, 0}, floor, -1, -1};
    // {ammunition, whether the map lists "Shotgun Shell", the set played}
    const struct {
        int32_t ammunition;
        bool shell;
        const char* set;
        bool plays;
    } cases[] = {{9, false, "Bullet", true}, {6, false, "Bullet", true}, {6, true, "Shotgun Shell", false},
                 {7, true, "Bullet", true}};
    for (const auto& c : cases) {
        if (c.shell && FindSoundMaterial(*qmap, "Shotgun Shell", nullptr) == 0) AddMaterial(14, "Shotgun Shell", false);
        const uint32_t v = game->PlayBulletImpact(c.ammunition, hit, -1, kRoom1);
        EXPECT_STREQ(game->LastImpactSet(), c.set) << "ammunition " << c.ammunition;
        EXPECT_EQ(v != 0, c.plays) << "ammunition " << c.ammunition << ": the set needs a record for the surface";
        if (v) StopVoice(v);
    }
    // The robot antagonist (types 11 and 14) has its own cue; no listener region: nothing at all.
    g_hitType = 14;
    game->PlayBulletImpact(9, hit, 3, kRoom1);
    EXPECT_STREQ(game->LastImpactSet(), "Pyra Bullet Impact");
    g_hitType = 2;
    const int region = game->GetListenerRegion();
    game->SetListenerRegionForTest(-1);
    EXPECT_EQ(game->PlayBulletImpact(9, hit, -1, kRoom1), 0u);
    EXPECT_EQ(game->LastImpactSet(), nullptr);
    game->SetListenerRegionForTest(region);
    // A hit under water tries "Underwater Bullet" first, then the ammunition's set.
    game->SetUnderWater(1);
    uint32_t v = game->PlayBulletHit(hit);
    EXPECT_STREQ(game->LastImpactSet(), "Bullet") << "the map lacks the under-water set";
    if (v) StopVoice(v);
    AddMaterial(15, "Underwater Bullet");
    v = game->PlayBulletHit(hit);
    EXPECT_NE(v, 0u);
    EXPECT_STREQ(game->LastImpactSet(), "Underwater Bullet");
    StopVoice(v);
    EXPECT_EQ(game->PlayBulletWaterImpact({0, 0, 10, 0}, kRoom1), 0u) << "not heard from under water";
    game->SetUnderWater(0);
}

TEST_F(CombatSound, FiresStartAndRunWithTheRadiiOfTheirTable) {
    AddLoopCue("FireSystem");
    AddLoopCue("FloatingFireSystem");
    // {radius, the first update's radii, the next update's}; a running fire keeps 200/2000 unless its outer radius
    // (radius x 5) is exactly 2000, so the 300 fire shrinks on its second update (kept as the rule reads).
    const struct {
        float radius;
        float inner1, outer1, inner2, outer2;
    } cases[] = {{100, 200, 2000, 200, 2000}, {300, 300, 3000, 200, 2000}, {400, 400, 4000, 400, 2000}};
    for (const auto& c : cases) {
        game->SetUpLevelLists();
        game->AddFireEmitter(1, c.radius, c.radius, 0, kRoom1.x, kRoom1.y, kRoom1.z, 0);
        game->UpdateFires();
        const uint32_t v = game->FireEmitter(0).voice;
        ASSERT_NE(v, 0u) << c.radius;
        Sound3DParams p = VoiceRecord(v);
        EXPECT_FLOAT_EQ(p.innerRadius, c.inner1) << c.radius;
        EXPECT_FLOAT_EQ(p.outerRadius, c.outer1) << c.radius;
        EXPECT_FLOAT_EQ(p.position.z, kRoom1.z - c.radius * 0.5f) << "half the radius up";
        game->UpdateFires();
        EXPECT_EQ(game->FireEmitter(0).voice, v);
        p = VoiceRecord(v);
        EXPECT_FLOAT_EQ(p.innerRadius, c.inner2) << c.radius;
        EXPECT_FLOAT_EQ(p.outerRadius, c.outer2) << c.radius;
        StopVoice(v);
    }
    // Queued changes apply at the next update: a move of less than 300 keeps the radius, a silenced fire is skipped.
    game->SetUpLevelLists();
    game->AddFireEmitter(1, 100, 100, 1, kRoom1.x, kRoom1.y, kRoom1.z, 0);
    game->QueueFireMove(1, 350.0f, kRoom1.x + 20.0f, kRoom1.y, kRoom1.z, 0);
    game->QueueFireFlag(1, 1);
    game->UpdateFires();
    EXPECT_EQ(game->PendingFireMoveCount(), 0);
    EXPECT_FLOAT_EQ(game->FireEmitter(0).radius, 100.0f);
    EXPECT_FLOAT_EQ(game->FireEmitter(0).position.x, kRoom1.x + 20.0f);
    EXPECT_EQ(game->FireEmitter(0).voice, 0u) << "silenced";
    game->QueueFireFlag(1, 0);
    game->QueueFireMove(1, 400.0f, kRoom1.x, kRoom1.y, kRoom1.z, 0);
    game->UpdateFires();
    EXPECT_FLOAT_EQ(game->FireEmitter(0).radius, 400.0f);
    EXPECT_NE(game->FireEmitter(0).voice, 0u) << "the floating fire's own cue";
    // Nothing while the system is suspended.
    game->SetUpLevelLists();
    game->AddFireEmitter(2, 100, 100, 0, kRoom1.x, kRoom1.y, kRoom1.z, 0);
    game->SetState(kSoundSuspended);
    game->UpdateFires();
    EXPECT_EQ(game->FireEmitter(0).voice, 0u);
    game->SetState(kSoundRunning);
}

TEST_F(CombatSound, OfTwoWaterSheetsCloseTogetherOneSoundsAndWaterAboveSilencesIt) {
    AddLoopCue("Water Sheet");
    static float surface = kNoWaterSurface;
    surface = kNoWaterSurface;
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 0;
    g_QenSoundWaterHooks.surfaceHeight = [](const Vec4&) { return surface; };
    const int first = qmap->AddContent({0, 0, 0, 1}, -1, 1u, {150, 250, -50, 0}, {0, 0, 0, 1}, 0);
    const int second = qmap->AddContent({0, 0, 0, 1}, -1, 1u, {150, 550, -50, 0}, {0, 0, 0, 1}, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    for (int i : {first, second}) {
        qmap->GetContent(i)->uid = qmap->NewContentUid(i);
        qmap->GetContent(i)->modelInstance = 1;  // no such instance: shown
    }
    game->CollectActiveEmitters();
    ASSERT_GE(game->WaterEmitterCount(), 2);
    auto voices = [&] {
        int n = 0;
        for (int i = 0; i < game->WaterEmitterCount(); ++i) n += game->WaterEmitter(i).voice != 0;
        return n;
    };
    for (int k = 0; k < 3; ++k) game->UpdateWaterSheets();
    EXPECT_EQ(voices(), 1) << "300 units apart: one at a time";
    // The simulation on: a sheet under the water's surface, or outside every grid, is silent.
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
    surface = 60.0f;  // up is -z: 10 units over the sheets' origins
    game->UpdateWaterSheets();
    EXPECT_EQ(voices(), 0);
    surface = 40.0f;
    game->UpdateWaterSheets();
    EXPECT_EQ(voices(), 1);
    qmap->GetContent(first)->modelInstance = qmap->GetContent(second)->modelInstance = 0;
    game->UpdateWaterSheets();
    EXPECT_EQ(voices(), 0) << "without a model instance";
}

TEST_F(CombatSound, TheFearBedFollowsTheFearLevelAndSourcesPlayOncePerPlace) {
    AddLoopCue("Fear Effect Ambient");
    AddLoopCue("Fear Effect 3D Sounds");
    // {fear level, the bed's level, playing}: the level is scaled by 0.7 and off below 0.2.
    const struct {
        float fear, level;
        bool playing;
    } cases[] = {{0.25f, 0.0f, false}, {0.5f, 0.35f, true}, {2.0f, 1.0f, true}, {0.25f, 0.0f, false}};
    for (const auto& c : cases) {
        GlobalFearLevel = c.fear;
        game->UpdateFearAmbience();
        EXPECT_FLOAT_EQ(game->FearAmbienceLevel(), c.level) << c.fear;
        EXPECT_EQ(game->FearAmbientVoice() != 0 && !IsVoiceStopped(game->FearAmbientVoice()), c.playing) << c.fear;
    }
    GlobalFearLevel = 0.1f;
    EXPECT_EQ(game->PlayFearSource({100, 250, -50, 0}, {200, 250, -50, 0}), 0) << "fear below 0.2";
    GlobalFearLevel = 0.5f;
    EXPECT_EQ(game->PlayFearSource({100, 250, -50, 0}, {200, 250, -50, 0}), 1);
    EXPECT_EQ(game->PlayFearSource({120, 250, -50, 0}, {180, 250, -50, 0}), 0) << "the same middle keeps its voice";
    EXPECT_EQ(game->FearSoundCount(), 1);
    for (int i = 0; i < kFearSounds + 2; ++i) game->PlayFearSource({300.0f + 10.0f * float(i), 250, -50, 0}, {300.0f + 10.0f * float(i), 250, -50, 0});
    EXPECT_EQ(game->FearSoundCount(), kFearSounds);
    game->ResetLevelSounds();
    EXPECT_EQ(game->FearSoundCount(), 0);
    EXPECT_EQ(game->FearAmbienceLevel(), 0.0f);
}

TEST_F(CombatSound, ThePerFrameDriverRunsItsStepsInTheirOrder) {
    static std::vector<std::string> steps;
    steps.clear();
    PlayerSoundsTrace = [](const char* s) { steps.push_back(s); };
    game->UpdatePlayerSounds();
    PlayerSoundsTrace = nullptr;
    const std::vector<std::string> order = {
        "water ambience", "under-water owners", "water sheets", "breathing", "speech", "impact voices", "fires", "arcs",
        "water ragdolls", "bullet whizz", "fear ambience", "dialogue voice", "antagonist", "particle sounds",
        "mine beep", "listening gesture", "death-line lock"};
    EXPECT_EQ(steps, order);
}

// --- Injury vocals and the characters' surfaces -------------------------------------------------------------------

TEST_F(Foley, InjuriesSpeakByWaterAirAndTheBlowsSize) {
    static float air = 1.0f;
    g_QenSoundAIHooks.air = [](const CActor*) { return air; };
    const float thresholds[3] = {0.1f, 0.3f, 0.6f};  // low, medium, high
    std::memcpy(qmap->m_soundTuning4 + 3, thresholds, sizeof thresholds);
    // {surface height (the sound bone is 90 up), air, change, health after, line}
    const struct {
        float surface, air, change, after;
        const char* line;
    } cases[] = {
        {200.0f, 0.04f, -0.2f, 0.5f, "Drowning"},
        {200.0f, 0.2f, -0.2f, 0.5f, "Asphixiation"},
        {200.0f, 1.0f, -0.7f, 0.5f, "Injury High Underwater"},
        {200.0f, 1.0f, -0.05f, 0.5f, nullptr},
        {-1e8f, 1.0f, -0.2f, 0.0f, "Dying (Slow)"},
        {-1e8f, 1.0f, -0.5f, 0.0f, "Dying (Quick)"},
        {-1e8f, 1.0f, -0.4f, 0.5f, "Injury (Med Level)"},
        {-1e8f, 1.0f, -0.05f, 0.5f, nullptr},
    };
    for (const auto& c : cases) {
        g_impactSoundSurface = c.surface;
        air = c.air;
        game->PlayInjurySound(player, c.change, c.after);
        if (c.line) { EXPECT_STREQ(game->LastInjuryLine(), c.line) << c.change << " air " << c.air; }
        else EXPECT_EQ(game->LastInjuryLine(), nullptr) << c.change << ": " << game->LastInjuryLine();
    }
    EXPECT_EQ(game->UnderWaterOwnerCount(), 1) << "hit under water: listed";
}

TEST_F(Foley, BonesSoundOfTheirGroupsSurfaceFromTheCharacterRecord) {
    ASSERT_GT(qmap->m_npcs.size(), size_t(player));
    auto index = [&](const char* name) {
        for (int i = 0; i < SoundMaterialCount(*qmap); ++i)
            if (std::strcmp(SoundMaterialName(*qmap, i), name) == 0) return uint32_t(i);
        return uint32_t(-1);
    };
    // Words 102..106: the sound bone's, the body's and the three groups' surfaces.
    uint32_t* w = qmap->m_npcs[size_t(player)].words + kCharacterSurfaceWord;
    w[0] = index("soft shoes"), w[1] = index("Wood Crate"), w[2] = index("Warehouse Office Floor"), w[3] = w[4] = 99;
    g_QenSoundCharacterHooks.boneCount = [](const CharacterController*) { return 4; };
    // {bone, surface}: bone 2 is the sound bone; the hands (2, 3) and feet (0, 1) are the first group's pairs.
    const struct {
        int bone;
        const char* surface;
    } cases[] = {{2, "soft shoes"}, {3, "Warehouse Office Floor"}, {0, "Warehouse Office Floor"}, {9, "Wood Crate"}};
    for (const auto& c : cases) {
        char text[kSurfaceNameChars];
        game->GetBoneSurfaceName(player, c.bone, text, sizeof text);
        EXPECT_STREQ(text, c.surface) << "bone " << c.bone;
    }
    char text[kSurfaceNameChars] = "x";
    game->GetBoneSurfaceName(player, 9, text, 1);
    EXPECT_STREQ(text, "") << "cut to the text's size";
    // The nearest bone; without a character bone 1.
    const Vec4& foot = g_fake[0].bones[1];
    EXPECT_EQ(game->GetNearestBone(player, foot.x, foot.y, foot.z), 1);
    EXPECT_EQ(game->GetNearestBone(player, 152.0f, 250.0f, -90.0f), 2) << "by the first hand";
    EXPECT_EQ(game->GetNearestBone(99, 0, 0, 0), 1);
    // Two characters touching: one kind-1 request of both surfaces, the speed the length of the velocities' sum.
    const Vec4 point = {1.5f, 2.5f, 0.05f, 0};  // physics units: by the player's feet
    EXPECT_EQ(game->QueueCharacterImpact(point, player, {1, 0, 0, 0}, {1, 0, 0, 0}, -1), 0);
    const int32_t id = game->QueueCharacterImpact(point, player, {1, 0, 0, 0}, {1, 0, 0, 0}, player);
    ASSERT_GT(id, 0);
    const SoundRequest* r = GetSoundRequest(id);
    EXPECT_EQ(r->kind, kRequestImpact);
    EXPECT_STREQ(r->cueName, "Warehouse Office Floor");
    EXPECT_FLOAT_EQ(r->p1, 200.0f);
    EXPECT_FLOAT_EQ(r->p2, 1.0f) << "no mass: 1";
}

// --- Character bodies -------------------------------------------------------------------------------------------

namespace {
// A fake character: its ragdoll's bodies, each following the ragdoll bone of its index; owner record 1.
struct FakeRagdoll {
    std::vector<PhysRigidBody*> bodies;
};
FakeRagdoll g_ragdolls[2];
const FakeRagdoll& Ragdoll(const CharacterController* c) { return *reinterpret_cast<const FakeRagdoll*>(c); }
CharacterController* AsCharacter(FakeRagdoll& r) { return reinterpret_cast<CharacterController*>(&r); }
}  // namespace

class CharacterBodies : public ImpactListener {
protected:
    void SetUp() override {
        ImpactListener::SetUp();
        for (FakeRagdoll& r : g_ragdolls) r.bodies.clear();
        QenSoundCharacterHooksTable& h = g_QenSoundCharacterHooks;
        h = {};
        h.ragdollBodyCount = [](const CharacterController* c) { return int32_t(Ragdoll(c).bodies.size()); };
        h.ragdollBody = [](const CharacterController* c, int32_t i) { return Ragdoll(c).bodies[size_t(i)]; };
        h.ragdollBoneOfBody = [](const CharacterController*, int32_t i) { return i; };
        h.ownerNumber = [](const CharacterController*) { return 1; };
        // Record 1's body surface is "soft shoes".
        ASSERT_GT(qmap->m_npcs.size(), 1u);
        for (int i = 0; i < SoundMaterialCount(*qmap); ++i)
            if (std::strcmp(SoundMaterialName(*qmap, i), "soft shoes") == 0)
                qmap->m_npcs[1].words[kCharacterSurfaceWord + kSurfaceBody] = uint32_t(i);
    }
    void TearDown() override {
        g_QenSoundCharacterHooks = {};
        ImpactListener::TearDown();
    }
    // A ragdoll body: a dynamic box without a record of its own.
    PhysRigidBody* Bone(FakeRagdoll& r, const Vec4& game) {
        PhysRigidBody* b = NewBox(game, 0.1f, kPhysMotionBoxInertia);
        world->AddBody(b);
        bodies.push_back(b);
        r.bodies.push_back(b);
        return b;
    }
};

TEST_F(CharacterBodies, ARagdollBodyLandingSoundsOfItsOwnersSurfaceAndItsOwnBodiesFileNothing) {
    Box({150, 250, -10, 0}, 0.1f, kPhysMotionFixed);  // the floor piece
    Bone(g_ragdolls[0], {150, 250, -80, 0});
    Bone(g_ragdolls[0], {150, 250, -110, 0});  // stacked on the first: the same character
    ASSERT_EQ(AttachCharacterCollisionListeners(AsCharacter(g_ragdolls[0]), 0), 2);
    EXPECT_EQ(AttachCharacterCollisionListeners(AsCharacter(g_ragdolls[0]), 1), 0) << "each body carries one listener";
    EXPECT_EQ(CharacterBodyEntryCount(0), 2);
    EXPECT_EQ(CharacterBodyEntryCount(1), 0);
    Steps(60);
    ASSERT_EQ(CountKind(kRequestHeldImpact), 1) << "the lower bone on the floor; the two bones together file nothing";
    const SoundRequest* r = GetSoundRequest(1);
    const bool characterFirst = std::strcmp(r->cueName, "soft shoes") == 0;
    EXPECT_STREQ(characterFirst ? r->groupName : r->cueName, "Warehouse Office Floor");
    EXPECT_STREQ(characterFirst ? r->cueName : r->groupName, "soft shoes");
    // A body that goes frees its entry.
    PhysRigidBody* top = g_ragdolls[0].bodies[1];
    world->RemoveBody(top);
    bodies.erase(std::find(bodies.begin(), bodies.end(), top));
    top->Release();
    EXPECT_EQ(CharacterBodyEntryCount(0), 1);
    // Another character's bodies take entries of their own.
    for (int i = 0; i < 3; ++i) Bone(g_ragdolls[1], {400.0f + 30.0f * float(i), 250, -80, 0});
    EXPECT_EQ(AttachCharacterCollisionListeners(AsCharacter(g_ragdolls[1]), 0), 3);
    EXPECT_EQ(CharacterBodyEntryCount(0), 4);
}

TEST_F(CharacterBodies, AFullRegistryLeavesTheRestOfTheRagdollOut) {
    // Bodies out of the world: 510 in the small registry, then a character of four gets two entries.
    FakeRagdoll many, four;
    for (int i = 0; i < kCharacterBodyEntries - 2 + 4; ++i) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.001f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 1.0f;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        d.shape->Release();
        (i < kCharacterBodyEntries - 2 ? many : four).bodies.push_back(b);
    }
    // The registry holds at most 256 bodies a character: two characters' worth.
    FakeRagdoll half;
    half.bodies.assign(many.bodies.begin() + 255, many.bodies.end());
    many.bodies.resize(255);
    EXPECT_EQ(AttachCharacterCollisionListeners(AsCharacter(many), 0), 255);
    EXPECT_EQ(AttachCharacterCollisionListeners(AsCharacter(half), 0), kCharacterBodyEntries - 2 - 255);
    EXPECT_EQ(AttachCharacterCollisionListeners(AsCharacter(four), 0), 2) << "the walk stops at the full registry";
    // The third body got its listener before the registry was found full: a later walk skips it.
    EXPECT_EQ(AttachCharacterCollisionListeners(AsCharacter(four), 1), 1) << "the larger registry takes the fourth";
    EXPECT_EQ(CharacterBodyEntryCount(0), kCharacterBodyEntries);
    EXPECT_EQ(CharacterBodyEntryCount(1), 1);
    EXPECT_TRUE(four.bodies[2]->HasProperty(kBodyKeyCharacter));
    EXPECT_FALSE(four.bodies[2]->HasProperty(kBodyKeySoundCharacter)) << "a listener without an entry";
    for (FakeRagdoll* r : {&many, &half, &four})
        for (PhysRigidBody* b : r->bodies) b->Release();
    EXPECT_EQ(CharacterBodyEntryCount(0), 0) << "deleted bodies free their entries";
    EXPECT_EQ(CharacterBodyEntryCount(1), 0);
}

// --- What characters' contacts do beside their sounds, and the contact handling's callbacks --------------------

namespace {
alignas(16) char g_contactActor[16];
CActor* const kContactActor = reinterpret_cast<CActor*>(g_contactActor);
// The fake actor's answers and what was done to it and to the content items.
struct ContactWorld {
    int32_t type = 1;
    float damageResult = -0.05f;
    int ragdoll = 1, accepts = 1, window = 0;
    float range = 50.0f, boneDistance = 30.0f;
    std::vector<float> hurt;
    std::vector<std::pair<int32_t, float>> damaged;
    std::vector<Vec4> swims;
    const CharacterController* known = nullptr;  // the character that has an actor
};
ContactWorld g_contact;

int AdoptBody(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    r->body = static_cast<PhysRigidBody*>(d->user);
    r->contentIndex = d->contentIndex;
    return 1;
}
void KeepBody(PhysicsBodyRecord*) {}
}  // namespace

class CharacterContacts : public CharacterBodies {
protected:
    void SetUp() override {
        CharacterBodies::SetUp();
        g_contact = ContactWorld{};
        g_contact.known = AsCharacter(g_ragdolls[0]);
        QenSoundAIHooksTable& a = g_QenSoundAIHooks;
        a = {};
        a.actorOfCharacter = [](const CharacterController* c) { return c == g_contact.known ? kContactActor : nullptr; };
        a.type = [](const CActor*) { return g_contact.type; };
        a.applyImpactDamage = [](CActor*, float speed) {
            g_contact.hurt.push_back(speed);
            return g_contact.damageResult;
        };
        a.damageWindow = [](const CActor*, float* range) {
            *range = g_contact.range;
            return g_contact.window;
        };
        a.nearestHitBone = [](const CActor*, const Vec4&, float* distance) {
            *distance = g_contact.boneDistance;
            return 4;
        };
        QenSoundCharacterHooksTable& h = g_QenSoundCharacterHooks;
        h.isRagdollActive = [](const CharacterController*) { return g_contact.ragdoll; };
        h.mass = [](const CharacterController*) { return 70.0f; };
        h.bodyBone = [](const CharacterController*) { return 0; };
        h.boneBodyVelocity = [](const CharacterController* c, int bone, Vec4* out) {
            const Vec3 v = Ragdoll(c).bodies[size_t(bone)]->GetLinearVelocity();
            *out = Vec4{v.x, v.y, v.z, 0};
            return 1;
        };
        h.powerSwimImpact = [](CharacterController*, const Vec4& n) { g_contact.swims.push_back(n); };
        g_QenSoundWaterHooks = {};
        g_QenSoundWaterHooks.acceptsImpactDamage = [](int) { return g_contact.accepts; };
        savedParts = g_PhysicsPartHooks;
        g_PhysicsPartHooks.contentHealth = [](int32_t) { return 1.0f; };
        g_PhysicsPartHooks.damageContent = [](int32_t content, float amount, const Vec4*, int32_t) {
            g_contact.damaged.push_back({content, amount});
        };
        ClearCharacterContactEffects();
        ClearWorldMaterials();
        ZWMapMaterial blood = {};
        std::strcpy(blood.name, "blood");
        for (auto& e : blood.halfExtents) e[0] = e[1] = e[2] = 10.0f;
        ASSERT_EQ(AddWorldMaterial(blood), 1);
        // The demo's loose crate: a content item of material "Wood Crate".
        for (int i = 0; i < qmap->GetContentCount() && crate < 0; ++i) {
            const ZWContent* c = qmap->GetContent(i);
            const char* m = c ? AssetImpactSurface(*qmap, (c->flags & 0x8u) ? 2 : 5, c->assetRef) : nullptr;
            if (m && std::strcmp(m, "Wood Crate") == 0) crate = i;
        }
        ASSERT_GE(crate, 0);
    }
    void TearDown() override {
        ClearBodyRecords();
        ClearCharacterContactEffects();
        ClearWorldMaterials();
        g_PhysicsPartHooks = savedParts;
        g_QenSoundAIHooks = {};
        g_QenSoundWaterHooks = {};
        CharacterBodies::TearDown();
    }
    // A box of a content item: the physics records name the item as the body's.
    PhysRigidBody* ContentBox(int content, const Vec4& game, int32_t motion) {
        PhysRigidBody* b = NewBox(game, 0.1f, motion);
        AttachImpactSoundListener(b, kBodyKeyContent);
        PhysicsObjectDesc od = {};
        od.contentIndex = content;
        od.user = b;
        EXPECT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, AdoptBody, nullptr, nullptr, KeepBody, &od), nullptr);
        world->AddBody(b);
        bodies.push_back(b);
        return b;
    }
    CharacterContactEffect Effect(int32_t kind, uint32_t surface = 77) {
        return {kind, AsCharacter(g_ragdolls[0]), crate, surface, kRoom1, {0, 0, -1, 0}, 20.0f, 0.0f, 0.0f, {}};
    }
    PhysicsPartHooks savedParts = {};
    int crate = -1;
};

TEST_F(CharacterContacts, ARagdollsContactsWaitForTheGameThread) {
    // A ragdoll bone landing on the floor piece: a blood decal; one on the crate: a content impact. Nothing is
    // carried out inside the step.
    ZWRect* floor = qmap->GetRect(qmap->FindIndexByUid(kUidRect, record.sourceId));
    ASSERT_NE(floor, nullptr);
    floor->modelHandle[1] = 77;
    Box({150, 250, -10, 0}, 0.1f, kPhysMotionFixed);
    Bone(g_ragdolls[0], {150, 250, -80, 0});
    ContentBox(crate, {300, 250, -10, 0}, kPhysMotionFixed);
    Bone(g_ragdolls[0], {300, 250, -80, 0});
    ASSERT_EQ(AttachCharacterCollisionListeners(AsCharacter(g_ragdolls[0]), 0), 2);
    Steps(60);
    // Settling bodies meet again with new contact points: each new pair files its effect.
    const int pending = PendingCharacterContactEffects();
    ASSERT_GE(pending, 2);
    EXPECT_TRUE(g_contact.hurt.empty() && g_contact.damaged.empty()) << "nothing inside the step";
    EXPECT_EQ(RunCharacterContactEffects(), pending);
    EXPECT_EQ(PendingCharacterContactEffects(), 0);
    ASSERT_EQ(g_contact.hurt.size(), size_t(pending)) << "the actor is hurt by each";
    EXPECT_GT(*std::max_element(g_contact.hurt.begin(), g_contact.hurt.end()), 1.0f) << "the landing speed";
    ASSERT_FALSE(g_contact.damaged.empty());
    for (const auto& d : g_contact.damaged) EXPECT_EQ(d, std::make_pair(int32_t(crate), 1.0f));
    EXPECT_GE(QueuedDecalRequests(), 1) << "blood where the ragdoll hit the floor";
    EXPECT_LT(size_t(QueuedDecalRequests()) + g_contact.damaged.size(), size_t(pending) + 1);
    UpdateWorldDecals();  // empties the queue (no model to project on here)
}

TEST_F(CharacterContacts, ContentImpactsAndBloodFollowTheirConditions) {
    struct Case {
        const char* what;
        int32_t kind;
        uint32_t surface;
        int32_t type;
        int ragdoll, accepts, window;
        float damageResult, boneDistance;
        size_t hurt, damaged;
        int decals;
    } cases[] = {
        {"content: damaged", kEffectContentImpact, 77, 1, 1, 1, 0, -0.05f, 0, 1, 1, 0},
        {"content: the water powers do not hold it", kEffectContentImpact, 77, 1, 1, 0, 0, -0.05f, 0, 1, 0, 0},
        {"content: the antagonist's window shut", kEffectContentImpact, 77, 14, 1, 1, 0, -0.05f, 30, 1, 0, 0},
        {"content: its window open, the bone in range", kEffectContentImpact, 77, 14, 1, 1, 1, -0.05f, 30, 1, 1, 0},
        {"content: its window open, the bone too far", kEffectContentImpact, 77, 14, 1, 1, 1, -0.05f, 60, 1, 0, 0},
        {"blood: a hurting hit", kEffectBloodDecal, 77, 1, 1, 1, 0, -0.05f, 0, 1, 0, 1},
        {"blood: not a ragdoll, not hurt", kEffectBloodDecal, 77, 1, 0, 1, 0, -0.05f, 0, 0, 0, 0},
        {"blood: a hit that did not hurt", kEffectBloodDecal, 77, 1, 1, 1, 0, 0.0f, 0, 1, 0, 0},
        {"blood: no surface", kEffectBloodDecal, 0, 1, 1, 1, 0, -0.05f, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        g_contact.hurt.clear(), g_contact.damaged.clear();
        g_contact.type = c.type, g_contact.ragdoll = c.ragdoll, g_contact.accepts = c.accepts;
        g_contact.window = c.window, g_contact.damageResult = c.damageResult, g_contact.boneDistance = c.boneDistance;
        ASSERT_EQ(QueueCharacterContactEffect(Effect(c.kind, c.surface)), 1);
        RunCharacterContactEffects();
        EXPECT_EQ(g_contact.hurt.size(), c.hurt) << c.what;
        EXPECT_EQ(g_contact.damaged.size(), c.damaged) << c.what;
        EXPECT_EQ(QueuedDecalRequests(), c.decals) << c.what;
        UpdateWorldDecals();
    }
    // A character that has no actor (or has gone) does nothing; a full queue loses the effect.
    CharacterContactEffect stranger = Effect(kEffectContentImpact);
    stranger.character = AsCharacter(g_ragdolls[1]);
    g_contact.hurt.clear();
    ASSERT_EQ(QueueCharacterContactEffect(stranger), 1);
    RunCharacterContactEffects();
    EXPECT_TRUE(g_contact.hurt.empty());
    for (int i = 0; i < kCharacterContactEffects; ++i) ASSERT_EQ(QueueCharacterContactEffect(stranger), 1);
    EXPECT_EQ(QueueCharacterContactEffect(stranger), 0) << "the 65th is lost";
    game->ResetLevelSounds();
    EXPECT_EQ(PendingCharacterContactEffects(), 0) << "the level reset empties the queue";
}

TEST_F(CharacterContacts, FilingFromTheStepsWorkerWhileTheGameThreadCarriesOutLosesNothing) {
    constexpr int kEach = 2000;
    std::atomic<int> filed{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kEach; ++i) filed += QueueCharacterContactEffect(Effect(kEffectContentImpact));
        done = true;
    });
    int carried = 0;
    while (!done) carried += RunCharacterContactEffects();
    worker.join();
    carried += RunCharacterContactEffects();
    EXPECT_EQ(carried, filed.load());
    EXPECT_EQ(g_contact.hurt.size(), size_t(carried)) << "each filed effect carried out once";
}

TEST_F(CharacterContacts, TheContactHandlingSoundsOnTheCharactersBone) {
    using namespace CharacterContactSounds;
    CharacterController* me = AsCharacter(g_ragdolls[0]);
    const intptr_t context = reinterpret_cast<intptr_t>(me);
    PhysRigidBody* moving = ContentBox(crate, {150, 250, -80, 0}, kPhysMotionKeyframed);
    moving->SetLinearVelocity(MakeVec3(3, 0, 0));
    PhysRigidBody* resting = ContentBox(crate, {400, 250, -80, 0}, kPhysMotionBoxInertia);
    PhysProxyContact point = {MakeVec3(1.5f, 2.5f, 0.8f), MakeVec3(0, 0, 1), 0.0f, {{}, {moving, nullptr, 0}}};
    // {what, the callback, filed, cue, group, speed, mass}
    struct Case {
        const char* what;
        std::function<void()> call;
        bool filed;
        float speed, mass;
    } cases[] = {
        {"a keyframed body: its speed, and its mass (none: 1)", [&] { KeyframedContact(point, moving, context); }, true,
         3.0f, 1.0f},
        {"another character's contact", [&] { KeyframedContact(point, moving, -1); }, false, 0, 0},
        {"a resting body pushing: the character's mass",
         [&] {
             PhysObjectInteractionOutput out = {};
             ObjectPushes(nullptr, {MakeVec3(4, 2.5f, 0.8f), MakeVec3(0, 0, 1), resting, 2.0f, MakeVec3(1, 0, 0), 0.016f},
                          out, context);
         },
         true, 1.0f, 70.0f},
        {"a ragdoll bone against the proxy itself", [&] { FlaggedContact(context, point, g_ragdolls[0].bodies[0]); },
         false, 0, 0},
    };
    Bone(g_ragdolls[0], {150, 250, -300, 0});
    ASSERT_EQ(AttachCharacterCollisionListeners(me, 0), 1);
    for (const Case& c : cases) {
        ClearSoundRequests();
        c.call();
        ASSERT_EQ(CountKind(kRequestImpact), c.filed ? 1 : 0) << c.what;
        if (!c.filed) continue;
        const SoundRequest* r = GetSoundRequest(1);
        EXPECT_STREQ(r->cueName, "soft shoes") << c.what;
        EXPECT_STREQ(r->groupName, "Wood Crate") << c.what;
        EXPECT_FLOAT_EQ(r->p1, c.speed) << c.what;
        EXPECT_FLOAT_EQ(r->p2, c.mass) << c.what;
    }
    // A ragdoll bone against the crate, in room 1: the bone's surface, the crate's material, the main body's speed.
    ClearSoundRequests();
    g_ragdolls[0].bodies[0]->SetLinearVelocity(MakeVec3(0, 4, 0));
    ASSERT_GT(QueueRagdollImpactOf({{1.5f, 2.5f, 0.8f, 0}, {0, 0, 1, 0}, {resting, g_ragdolls[0].bodies[0]}, 0.0f}), 0);
    const SoundRequest* r = GetSoundRequest(1);
    EXPECT_STREQ(r->cueName, "soft shoes");
    EXPECT_STREQ(r->groupName, "Wood Crate");
    EXPECT_FLOAT_EQ(r->p1, 4.0f);
    EXPECT_FLOAT_EQ(r->p2, 70.0f);
    EXPECT_EQ(QueueRagdollImpactOf({{200.0f, 2.5f, 0.8f, 0}, {0, 0, 1, 0}, {resting, g_ragdolls[0].bodies[0]}, 0.0f}), 0)
        << "outside every region";
    const QenCharacterContact onCrate = {{1.5f, 2.5f, 0.8f, 0}, {0, 0, 1, 0}, {g_ragdolls[0].bodies[0], resting}, 0.0f};
    EXPECT_GT(game->QueueRagdollImpact(onCrate, 1), 0) << "either side may be the bone";
    EXPECT_EQ(game->QueueRagdollImpact(onCrate, -1), 0);
    EXPECT_EQ(game->QueueBodyImpact(onCrate, -1), 0);
    // A marked contact tells the player's character its normal.
    MarkedContact(point, context);
    MarkedContact(point, -1);
    ASSERT_EQ(g_contact.swims.size(), 1u);
    EXPECT_EQ(g_contact.swims[0].z, 1.0f);
}

// An item that falls onto a ragdoll body files its content impact with its own speed into the body and its mass:
// the game thread hands both to the actor's collision damage. The body's landing on a resting item files no strike.
TEST_F(CharacterContacts, AnItemFallingOntoTheBodyStrikesWithItsSpeedAndMass) {
    static std::vector<std::pair<float, float>> strikes;
    static std::vector<float> lengths;
    strikes.clear(), lengths.clear();
    g_QenSoundAIHooks.takeCollisionDamage = [](CActor*, const Vec4&, const Vec4& d, float speed, float mass,
                                               int32_t) {
        strikes.push_back({speed, mass});
        lengths.push_back(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
        return 0.0f;
    };
    ContentBox(crate, {150, 250, -10, 0}, kPhysMotionFixed);  // a resting item the body lands on
    Bone(g_ragdolls[0], {150, 250, -40, 0});
    Box({300, 250, -10, 0}, 0.1f, kPhysMotionFixed);  // the floor piece under the second body
    Bone(g_ragdolls[0], {300, 250, -30, 0});
    ASSERT_EQ(AttachCharacterCollisionListeners(AsCharacter(g_ragdolls[0]), 0), 2);
    Steps(30);
    RunCharacterContactEffects();
    EXPECT_TRUE(strikes.empty()) << "a body landing on a resting item is struck by nothing";
    PhysRigidBody* item = ContentBox(crate, {300, 250, -120, 0}, kPhysMotionBoxInertia);
    item->SetLinearVelocity(MakeVec3(0, 0, -4));  // physics axes: falling
    Steps(30);
    RunCharacterContactEffects();
    ASSERT_FALSE(strikes.empty());
    EXPECT_GT(strikes[0].first, 3.0f) << "at least its throw's speed into the body";
    EXPECT_FLOAT_EQ(strikes[0].second, 2.0f) << "the item's mass";
    EXPECT_NEAR(lengths[0], 1.0f, 1e-4f);
    g_QenSoundAIHooks.takeCollisionDamage = nullptr;
}

// The surface of a region's static body, as the bullets' strikes read it: the floor piece names the room's floor
// surface and the model its decal goes on; a body without a region record names none.
TEST_F(ImpactListener, AStaticBodyNamesItsSurfaceAndItsDecalModel) {
    ZWRect* floor = qmap->GetRect(qmap->FindIndexByUid(kUidRect, record.sourceId));
    ASSERT_NE(floor, nullptr);
    floor->modelHandle[1] = 55;
    PhysRigidBody* piece = Box({150, 250, -10, 0}, 0.1f, kPhysMotionFixed);
    const char* surface = nullptr;
    uint32_t model = 0;
    ASSERT_TRUE(StaticBodySurface(piece, &surface, &model));
    ASSERT_NE(surface, nullptr);
    EXPECT_STREQ(surface, "Warehouse Office Floor");
    EXPECT_EQ(model, 55u);
    PhysRigidBody* loose = NewBox({300, 250, -10, 0}, 0.1f, kPhysMotionBoxInertia);
    EXPECT_FALSE(StaticBodySurface(loose, &surface, &model));
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(model, 0u);
    EXPECT_FALSE(StaticBodySurface(nullptr, &surface, &model));
    loose->Release();
}
