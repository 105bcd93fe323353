// The world's sound sources on the null audio device: fire and water emitter registries, machinery, particle-system
// sounds, the robot antagonist and the water ambience over a fake water grid.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "audio/game/qen_sound_system.h"
#include "game/game_flow.h"
#include "game/region_lists.h"
#include "tests/audio/soundsystem/sound_system_fixture.h"
#include "world/game_map.h"

namespace {

// The player as the fake owners see it, behind the opaque actor type.
struct FakeActor {
    Vec4 position;
    float air;
};
const FakeActor* Fake(const CActor* a) { return reinterpret_cast<const FakeActor*>(a); }

constexpr int kMachineryGroup = 4, kPyraGroup = 7;  // after the act's impacts and lights groups
constexpr int32_t kDoorStart = kMachineryGroup << 16 | 0, kDoorLoop = kMachineryGroup << 16 | 1,
                  kDoorStop = kMachineryGroup << 16 | 2, kSteamStart = kMachineryGroup << 16 | 3,
                  kSteamLoop = kMachineryGroup << 16 | 4, kSteamStop = kMachineryGroup << 16 | 5;

const char* const kPyraSounds[] = {"pyra machine gun fire.wav", "cannon charge a.wav", "cannon fire.wav",
                                   "pyra scan loop.wav",        "scan start.wav",      "scan end.wav",
                                   "PYRA_BrokenMed01.wav",      "PYRA_MovementShort01.wav",
                                   "PYRA_MovementShort02.wav",  "PYRA_BodyMove_A.wav", "PYRA_BodyMove_C.wav",
                                   "PYRA_BodyMove_B.wav",       "vent open a.wav"};

// The fake water: one flowing region, its surface, value and flow sources; the player and its air.
struct FakeWater {
    int region = -2;
    float surface = kNoWaterSurface;
    float value = 0.0f, flow = 0.0f;
    std::vector<QenFlowSource> sources;
    int simulation = 1;
    FakeActor player = {{0, 0, 0, 0}, 1.0f};
    int other = -2;                                  // a second active region, without flow of its own
    float (*surfaceAt)(const Vec4& p) = nullptr;     // the surface by point, else the one surface
    bool hasPlayer = false;
} g_water;

// The game flow's switches and active regions as the fake water has them.
void SyncGameFlow() {
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = g_water.simulation;
    const int32_t regions[2] = {g_water.region, g_water.other};
    SetActiveRegions(regions, g_water.region < 0 ? 0 : g_water.other >= 0 ? 2 : 1);
}

void InstallFakeWater() {
    g_QenSoundWaterHooks = {};
    auto& w = g_QenSoundWaterHooks;
    w.surfaceHeight = [](const Vec4& p) { return g_water.surfaceAt ? g_water.surfaceAt(p) : g_water.surface; };
    w.isRegionWaterFlowing = [](int r) { return r == g_water.region ? 1 : 0; };
    w.regionWaterFlow = [](int r) { return r == g_water.region ? g_water.flow : 0.0f; };
    w.regionWaterValue = [](int r) { return r == g_water.region ? g_water.value : 0.0f; };
    w.flowSourceCount = [](int r) { return r == g_water.region ? int(g_water.sources.size()) : 0; };
    w.flowSource = [](int r, int i, QenFlowSource* out) {
        if (r != g_water.region || i < 0 || i >= int(g_water.sources.size())) return 0;
        *out = g_water.sources[size_t(i)];
        return 1;
    };
    g_QenSoundAIHooks = {};
    g_QenSoundAIHooks.getPlayer = []() -> CActor* {
        return g_water.hasPlayer ? reinterpret_cast<CActor*>(&g_water.player) : nullptr;
    };
    g_QenSoundAIHooks.position = [](const CActor* a, Vec4* out) {
        *out = Fake(a)->position;
        return 1;
    };
    g_QenSoundAIHooks.air = [](const CActor* a) { return Fake(a)->air; };
}

uint32_t WorldSoundBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A flow source of the given strength and level at a point, its second end at the given height (upward).
QenFlowSource Source(float x, float y, float height, float strength, float level) {
    QenFlowSource s = {};
    s.strength = strength;
    s.level = level;
    s.ends[0] = {x, y, height, 0.0f};
    s.ends[1] = {x, y, height, 0.0f};
    return s;
}

}  // namespace

class WorldSound : public SoundSystemFixture {
protected:
    static void SetUpTestSuite() {
        SoundSystemFixture::SetUpTestSuite();
        // Start 0.25 s, loop 0.5 s, stop 0.2 s; the steam start 0.3 s, loop 0.4 s, stop 0.3 s.
        WriteFile("sfx/Demo_Machinery.mdw", BuildBank({{MakeTone(1800.0f, 0.25f, 0.4f), false},
                                                       {MakeLoopTone(2000.0f, 0.5f, 0.4f), true},
                                                       {MakeTone(300.0f, 0.2f, 0.4f), false},
                                                       {MakeNoise(0.3f, 0.3f, 3), false},
                                                       {MakeNoise(0.4f, 0.3f, 4), false},
                                                       {MakeNoise(0.3f, 0.3f, 5), false}}));
        std::vector<BankSound> water;
        for (int i = 0; i < 29; ++i) water.push_back({MakeNoise(0.3f + 0.01f * float(i), 0.2f, uint32_t(10 + i)), false});
        WriteFile("sfx/WaterSounds.mdw", BuildBank(water));
        std::vector<BankSound> pyra;
        for (size_t i = 0; i < std::size(kPyraSounds); ++i) pyra.push_back({MakeTone(500.0f + 50.0f * float(i), 0.3f, 0.3f), false});
        WriteFile("sfx/PYRA.mdw", BuildBank(pyra));
    }

    void SetUp() override {
        SoundSystemFixture::SetUp();
        game.reset(new QenSoundSystem);
        qmap.reset(new QenMap);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*qmap, act.data(), act.size()).code, kZWMapDataOk);
        qmap->SelectArea(0);
        // The act file keeps bank sounds by hash only ("Hash" on the way through it): the names the water ambience
        // and the door look up are given back.
        ZWMapDataStore* store = ZWGetMapDataStore(*qmap);
        const char* const water[29] = {
            "Water_AnkleAmbLoop.wav", "Water_Knee_AmbLoop.wav", "Water_WaistAmbLoop.wav", "Water_DeepAmbLoop.wav",
            "Small_Swell08.wav", "Small_Swell09.wav", "Small_Swell10.wav", "Small_Swell02.wav", "Small_Swell03.wav",
            "Small_Swell07.wav", "Small_Swell04.wav", "Small_Swell05.wav", "Small_Wave01.wav", "Small_Wave03.wav",
            "Small_Wave02.wav", "Small_Wave04.wav", "Medium_Wave01.wav", "Medium_Wave02.wav", "SURF_14b.wav",
            "Large_Wave01.wav", "SURF_07b.wav", "Hiss_HighPitch_Short.wav", "Hiss_LowPitch_Short.wav",
            "Internal_water_RUMBLE_01.wav", "HEART Underwater.wav", "Short_Spray01.wav", "Short_Spray02.wav",
            "Short_Spray03.wav", "Internal_water_RUMBLE_01.wav"};
        ASSERT_EQ(store->sounds[3][0].size(), 29u);
        for (size_t i = 0; i < 29; ++i) store->sounds[3][0][i].hash = HashFileName(water[i]);
        g_water = FakeWater{};
        InstallFakeWater();
    }

    // Binds the game's sound system; with pyra the group "PYRA" is added first.
    void Bind(bool pyra = false) {
        if (pyra) {
            ZWMapDataStore* store = ZWGetMapDataStore(*qmap);
            qmap->m_soundGroupCount = kPyraGroup + 1;
            ZWSetName(qmap->m_soundGroups[kPyraGroup].name, sizeof qmap->m_soundGroups[kPyraGroup].name, "PYRA");
            for (const char* n : kPyraSounds) {
                ZWSoundEntry e;
                e.hash = HashFileName(n);
                e.flags = 0x100u;
                store->sounds[kPyraGroup][0].push_back(e);
            }
        }
        const uint32_t groups[4] = {0x7u | (1u << kMachineryGroup) | (pyra ? 1u << kPyraGroup : 0u), 0, 0, 0};
        qmap->SelectSoundGroups(groups);
        game->Init(qmap.get());
        game->SetUpLevelLists();
        game->SetState(kSoundRunning);
        Listen(200.0f, 200.0f, -150.0f);
        GameStep();
    }

    void TearDown() override {
        game->ResetLevel();  // the level ends as the game ends it
        game->ResetLevelSounds();
        StopAllStreams();
        AudioTaskList()->Wait();
        game.reset();
        for (int k = 0; k < kMovingObjectSounds; ++k) SetMovingObjectSound(k, nullptr);
        g_QenSoundWaterHooks = {};
        WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
        ClearRegionLists();
        g_QenSoundAIHooks = {};
        qmap->Destroy();
        qmap.reset();
        SoundSystemFixture::TearDown();
    }

    // One game update of 30 ms: the sound update, then the machinery as the game update runs it.
    void GameStep(int n = 1) {
        for (int i = 0; i < n; ++i) {
            SyncGameFlow();
            TimerTickCount.fetch_add(3);
            GameTickCount.fetch_add(3);
            game->Update(&view, 0, 0, 0);
            game->UpdateMachinerySounds();
            AudioTaskList()->Wait();
            RunSoundWorkPass();
            Render(0.03f);
        }
    }

    // Steps until the condition holds, at most max updates (the device plays its buffers in blocks, so a voice
    // ends some updates after its length); whether it came to hold.
    template <class F>
    bool StepUntil(F done, int max = 60) {
        for (int i = 0; i < max && !done(); ++i) GameStep();
        return done();
    }

    void SetMover(int record, int32_t stop = kDoorStop, float farDistance = 3000.0f, Vec4 at = {300, 200, -100, 0}) {
        const ZWMovingObjectSound s = {at, kDoorStart, kDoorLoop, stop, 0.8f, 300.0f, farDistance};
        SetMovingObjectSound(record, &s);
    }

    ZWParticleSystemInstance* Steam(int* index = nullptr) {
        for (int i = 0; i < qmap->m_particleSystems.count[0]; ++i) {
            ZWParticleSystemInstance* p = qmap->m_particleSystems.At(0, i);
            if (p && p->uid == 6001u) {
                if (index) *index = i;
                return p;
            }
        }
        return nullptr;
    }
    // The steam's item in its region's list; the test's listener stands next to it.
    void AddSteam(int32_t start, int32_t loop, int32_t stop, float nearDistance = 300.0f, float farDistance = 2500.0f) {
        int index = -1;
        ZWParticleSystemInstance* p = Steam(&index);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->soundBlock, nullptr);
        const uint32_t block[6] = {uint32_t(start), uint32_t(loop), uint32_t(stop), WorldSoundBits(1.0f), WorldSoundBits(nearDistance),
                                   WorldSoundBits(farDistance)};
        std::memcpy(p->soundBlock, block, sizeof block);
        p->flags &= ~1u;
        steamIndex = index;
        steamRegion = p->region;
        const ZWRegion* r = qmap->GetRegion(p->region);
        ASSERT_NE(r, nullptr);
        steamItem = -1;
        for (int j = 0; j < r->particleSystems.Count(); ++j)
            if (*r->particleSystems.At(j) == index) steamItem = j;
        ASSERT_GE(steamItem, 0);
        Listen(1000.0f, 200.0f, -100.0f);
        game->AddParticleSystemSound(steamItem, steamRegion);
    }

    std::unique_ptr<QenSoundSystem> game;
    std::unique_ptr<QenMap> qmap;
    int steamIndex = -1, steamRegion = -1, steamItem = -1;
};

// --- Fires and water emitters --------------------------------------------------------------------------------------

TEST_F(WorldSound, FiresMergeWithin500UnitsAndTheRegistryHoldsSixteen) {
    Bind();
    struct Case {
        int32_t key;
        float x;
        int count;  // emitters after the call
    };
    const Case cases[] = {{1, 0.0f, 1}, {2, 499.0f, 1}, {3, 500.0f, 2}, {4, 1001.0f, 3}};
    for (const Case& c : cases) {
        game->AddFireEmitter(c.key, 10.0f, -30.0f, 0, c.x, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(game->FireEmitterCount(), c.count) << "fire " << c.key;
    }
    EXPECT_FLOAT_EQ(game->FireEmitter(0).radius, 20.0f);
    // An update by key moves the emitter and recomputes its radius; its voice is left alone.
    const uint32_t voice = game->FireEmitter(0).voice;
    game->AddFireEmitter(1, 4.0f, 6.0f, 0, 20.0f, 30.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(game->FireEmitter(0).position.y, 30.0f);
    EXPECT_FLOAT_EQ(game->FireEmitter(0).radius, 5.0f);
    EXPECT_EQ(game->FireEmitter(0).voice, voice);
    for (int k = 5; k < 30; ++k) game->AddFireEmitter(k, 1.0f, 1.0f, 1, 2000.0f * float(k), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(game->FireEmitterCount(), kFireEmitters);
    game->RemoveFireEmitter(3);
    EXPECT_EQ(game->FireEmitterCount(), kFireEmitters - 1);
    // The queues take 48 keys; a known key is updated in place.
    for (int k = 0; k < 49; ++k) {
        game->QueueFireFlag(k, 1);
        game->QueueFireMove(k, 5.0f, float(k), 0.0f, 0.0f, 0.0f);
    }
    game->QueueFireMove(7, 9.0f, 70.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(game->PendingFireFlagCount(), kFireQueue);
    EXPECT_EQ(game->PendingFireMoveCount(), kFireQueue);
    EXPECT_FLOAT_EQ(game->PendingFireMove(7).position.x, 70.0f);
}

TEST_F(WorldSound, OnlyTwoHundredSwitchedOnWaterItemsAreCollected) {
    Bind();
    const int before = qmap->GetContentCount();
    for (int i = 0; i < 201; ++i)
        ASSERT_GE(qmap->AddContent(Vec4{0, 0, 0, 1}, -1, 0x1u, Vec4{float(i), 10, 0, 0}, Vec4{0, 0, 0, 1}, 0), 0);
    game->CollectActiveEmitters();
    EXPECT_EQ(game->WaterEmitterCount(), kWaterEmitters);
    EXPECT_EQ(game->WaterEmitter(kWaterEmitters - 1).uid, qmap->GetContent(before + kWaterEmitters - 1)->uid);
}

// The walk reads the content list under the map's content lock: it waits while the list is being changed (a writer
// holds the lock), and a change waits while the walk's reader count is raised; a walk inside a load of map data takes
// no lock.
TEST_F(WorldSound, TheWaterEmitterWalkReadsUnderTheMapsContentLock) {
    Bind();
    ASSERT_GE(qmap->AddContent(Vec4{0, 0, 0, 1}, -1, 0x1u, Vec4{0, 10, 0, 0}, Vec4{0, 0, 0, 1}, 0), 0);
    std::atomic<bool> done{false};
    qmap->m_contentLock.EnterWrite();
    std::thread walk([&] {
        game->CollectActiveEmitters();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "the walk waits for the change";
    qmap->m_contentLock.LeaveWrite();
    walk.join();
    EXPECT_EQ(game->WaterEmitterCount(), 1);

    const int before = qmap->GetContentCount();
    std::atomic<bool> added{false};
    qmap->m_contentLock.EnterRead();
    std::thread add([&] {
        qmap->AddContent(Vec4{0, 0, 0, 1}, -1, 0x1u, Vec4{5, 10, 0, 0}, Vec4{0, 0, 0, 1}, 0);
        added = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added.load()) << "the change waits for the walk";
    qmap->m_contentLock.LeaveRead();
    add.join();
    EXPECT_EQ(qmap->GetContentCount(), before + 1);

    // Inside a load of map data the walk does not wait for the load's writing.
    std::atomic<bool> walked{false};
    qmap->m_contentLock.EnterWrite();
    ++qmap->m_mapDataLoading;
    std::thread loading([&] {
        game->CollectActiveEmitters();
        walked = true;
    });
    for (int i = 0; i < 200 && !walked.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(walked.load());
    --qmap->m_mapDataLoading;
    qmap->m_contentLock.LeaveWrite();
    loading.join();
    EXPECT_EQ(game->WaterEmitterCount(), 2);
    EXPECT_EQ(qmap->m_contentLock.ReaderCount(), 0);
}

// --- Machinery -----------------------------------------------------------------------------------------------------

TEST_F(WorldSound, AMoverWithoutAllThreeSoundsOrBeyondSixteenIsSilent) {
    Bind();
    SetMover(0, -1);
    EXPECT_EQ(game->StartMachinerySound(0), -1);
    for (int r = 1; r <= 17; ++r) {
        SetMover(r, kDoorStop, 3000.0f, Vec4{300.0f, 100.0f + float(r), -100.0f, 0.0f});
        game->StartMachinerySound(r);
    }
    GameStep();
    EXPECT_EQ(game->MachineryCount(), kMachinery);
    for (int i = 0; i < game->MachineryCount(); ++i) EXPECT_NE(game->Machinery(i).record, 17);
}

TEST_F(WorldSound, MachineryFollowsItsStateTable) {
    Bind();
    SetMover(0);
    ASSERT_EQ(game->StartMachinerySound(0), 0);
    GameStep();
    ASSERT_EQ(game->MachineryCount(), 1);
    EXPECT_EQ(game->Machinery(0).state, kMachineStart);
    EXPECT_NE(game->Machinery(0).voice, 0u);
    GameStep();
    // The loop is prepared paused while the start plays.
    const uint32_t queued = game->Machinery(0).queued;
    ASSERT_NE(queued, 0u);
    EXPECT_LT(GetVoiceProgress(queued), 0.01f);
    int frames = 0;
    while (game->Machinery(0).state != kMachineLoop && frames++ < 40) GameStep();
    EXPECT_EQ(game->Machinery(0).state, kMachineLoop);
    EXPECT_EQ(game->Machinery(0).voice, queued);
    // The loop repeats while the object moves.
    GameStep(25);
    EXPECT_EQ(game->Machinery(0).state, kMachineLoop);
    EXPECT_FALSE(IsVoiceStopped(game->Machinery(0).voice));
    game->StopMachinerySound(0);
    GameStep();
    EXPECT_EQ(game->Machinery(0).state, kMachineStop);
    EXPECT_TRUE(StepUntil([&] { return game->MachineryCount() == 0; })) << "the entry goes once the stop has played";
}

TEST_F(WorldSound, StopDuringTheStartAndStartDuringTheStop) {
    Bind();
    SetMover(0);
    game->StartMachinerySound(0);
    GameStep();
    game->StopMachinerySound(0);
    int states = 0;
    EXPECT_TRUE(StepUntil([&] {
        states |= 1 << game->Machinery(0).state;
        return game->Machinery(0).state == kMachineStop;
    }));
    EXPECT_FALSE(states & (1 << kMachineLoop)) << "no loop between the start and the stop";
    game->StartMachinerySound(0);
    GameStep();
    EXPECT_EQ(game->Machinery(0).state, kMachineStop) << "the stop sound plays out first";
    EXPECT_TRUE(StepUntil([&] { return game->Machinery(0).state == kMachineStart; }));
    EXPECT_EQ(game->MachineryCount(), 1);
}

TEST_F(WorldSound, OutOfEarshotBothVoicesGoAndANewStartSoundsAgain) {
    Bind();
    SetMover(0, kDoorStop, 3000.0f);
    game->StartMachinerySound(0);
    GameStep(2);
    ASSERT_NE(game->Machinery(0).queued, 0u);
    // Out of earshot while moving in its loop: both voices go, the entry stays.
    ASSERT_TRUE(StepUntil([&] { return game->Machinery(0).state == kMachineLoop; }));
    game->MoveMachinerySound(0, Vec4{200.0f, 200.0f, -100000.0f, 0.0f});
    GameStep();
    EXPECT_TRUE(IsVoiceStopped(game->Machinery(0).voice));
    EXPECT_EQ(game->Machinery(0).queued, 0u);
    EXPECT_EQ(game->MachineryCount(), 1);
    game->MoveMachinerySound(0, Vec4{300.0f, 200.0f, -100.0f, 0.0f});
    game->StopMachinerySound(0);
    ASSERT_TRUE(StepUntil([&] { return game->MachineryCount() == 0; }));
    game->StartMachinerySound(0);
    GameStep();
    ASSERT_EQ(game->MachineryCount(), 1);
    EXPECT_EQ(game->Machinery(0).state, kMachineStart);
    EXPECT_FALSE(IsVoiceStopped(game->Machinery(0).voice));
}

TEST_F(WorldSound, AFarDistanceOfZeroGivesTheDefaults) {
    Bind();
    SetMover(0, kDoorStop, 0.0f);
    game->StartMachinerySound(0);
    GameStep();
    Sound3DParams p = {};
    ASSERT_EQ(GetVoice3D(game->Machinery(0).voice, &p), 1);
    EXPECT_FLOAT_EQ(p.innerRadius, 1000.0f);
    EXPECT_FLOAT_EQ(p.outerRadius, 50000.0f);
}

TEST_F(WorldSound, TheLoopTakesOverFromTheStartWithoutAGap) {
    Bind();
    SetMover(0);
    game->StartMachinerySound(0);
    Captured c;
    c.channels = g_Audio.masterChannels;
    for (int i = 0; i < 20; ++i) {
        TimerTickCount.fetch_add(3);
        GameTickCount.fetch_add(3);
        game->Update(&view, 0, 0, 0);
        game->UpdateMachinerySounds();
        AudioTaskList()->Wait();
        RunSoundWorkPass();
        Captured part = Render(0.03f);
        c.samples.insert(c.samples.end(), part.samples.begin(), part.samples.end());
    }
    EXPECT_EQ(game->Machinery(0).state, kMachineLoop);
    const size_t window = 441;  // 10 ms
    const size_t frames = c.samples.size() / size_t(c.channels);
    size_t first = 0, longest = 0, run = 0;
    bool started = false;
    for (size_t f = 0; f + window <= frames; f += window) {
        float rms = 0.0f;
        for (int ch = 0; ch < int(c.channels); ++ch) rms += c.Rms(ch, f, f + window);
        if (!started && rms > 0.01f) started = true, first = f;
        if (!started) continue;
        run = rms < 0.002f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    ASSERT_TRUE(started);
    EXPECT_GE(frames - first, size_t(44100 * 0.4));
    EXPECT_LE(longest, 2u) << "a gap of " << longest * 10 << " ms";
}

TEST_F(WorldSound, CallsFromASecondThreadDuringTheUpdateLoseNothing) {
    Bind();
    std::atomic<int> done{0};
    std::thread mover([&] {
        // The mover registers its records too, as the links do on the physics worker.
        for (int r = 0; r < 4; ++r) {
            SetMover(r, kDoorStop, 3000.0f, Vec4{300.0f, 150.0f + 10.0f * float(r), -100.0f, 0.0f});
            game->StartMachinerySound(r);
        }
        for (int i = 0; i < 2000; ++i)
            for (int r = 0; r < 4; ++r) game->MoveMachinerySound(r, Vec4{float(i), float(r), -100.0f, 0.0f});
        done = 1;
    });
    while (!done) GameStep();
    mover.join();
    GameStep();
    ASSERT_EQ(game->MachineryCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(game->Machinery(i).position.x, 1999.0f);
}

// --- Particle-system sounds ------------------------------------------------------------------------------------------

TEST_F(WorldSound, ALoopOnlyDefinitionLoopsAtOnceAndRestarts) {
    Bind();
    AddSteam(-1, kSteamLoop, -1);
    ASSERT_EQ(game->ParticleEmitterCount(), 1);
    GameStep();
    const QenParticleEmitter& e = game->ParticleEmitter(0);
    EXPECT_TRUE(e.flags & kParticleLooping);
    ASSERT_NE(e.voice, 0u);
    // A restart shows as the loop's progress starting again (a handle carries no generation).
    int restarts = 0;
    float last = GetVoiceProgress(game->ParticleEmitter(0).voice);
    for (int i = 0; i < 40; ++i) {
        GameStep();
        const float now = GetVoiceProgress(game->ParticleEmitter(0).voice);
        if (now < last) ++restarts;
        last = now;
        EXPECT_TRUE(game->ParticleEmitter(0).flags & kParticleLooping);
    }
    EXPECT_GE(restarts, 2);
    EXPECT_FALSE(IsVoiceStopped(game->ParticleEmitter(0).voice));
}

TEST_F(WorldSound, SwitchingOffDuringTheLoopPlaysTheStop) {
    Bind();
    AddSteam(kSteamStart, kSteamLoop, kSteamStop);
    GameStep();
    EXPECT_TRUE(game->ParticleEmitter(0).flags & kParticleStarting);
    ASSERT_TRUE(StepUntil([&] { return (game->ParticleEmitter(0).flags & kParticleLooping) != 0; }));
    game->SetParticleSystemSoundOn(steamIndex, 0);
    GameStep();
    EXPECT_TRUE(game->ParticleEmitter(0).flags & kParticleStopping);
    EXPECT_FALSE(game->ParticleEmitter(0).flags & kParticleLooping);
    EXPECT_TRUE(StepUntil([&] { return (game->ParticleEmitter(0).flags & kParticleSpeechOrDone) != 0; }));
    EXPECT_EQ(game->ParticleEmitter(0).voice, 0u);
}

TEST_F(WorldSound, SwitchingOffASpeechLoopStopsIt) {
    Bind();
    // The loop as a speech sound (kind 14): its mark while on must not read as "stop sound done" once off.
    ZWSoundEntry& loop = qmap->m_mapDataStore->sounds[kMachineryGroup][0][kSteamLoop & 0xFFFF];
    const uint32_t saved = loop.flags;
    loop.flags = (loop.flags & 0xFFFFu) | (14u << 16);
    AddSteam(-1, kSteamLoop, -1);
    GameStep();
    const uint32_t voice = game->ParticleEmitter(0).voice;
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(game->ParticleEmitter(0).flags & kParticleSpeechOrDone) << "a speech loop";
    game->SetParticleSystemSoundOn(steamIndex, 0);
    GameStep();
    EXPECT_TRUE(IsVoiceStopped(voice)) << "switched off, the loop falls silent";
    EXPECT_FALSE(game->ParticleEmitter(0).flags & kParticleLooping);
    EXPECT_TRUE(game->ParticleEmitter(0).flags & kParticleSpeechOrDone) << "without a stop sound it is done";
    loop.flags = saved;
}

TEST_F(WorldSound, ParticleDistancesComeFromTheDefinitionOrTheSystemsSize) {
    Bind();
    struct Case {
        float nearDistance, farDistance;
        float spread;  // the instance's extent vector along x
        float inner, outer;
    };
    const Case cases[] = {{300.0f, 200.0f, 0.0f, 300.0f, 800.0f},
                          {300.0f, 2500.0f, 0.0f, 300.0f, 2500.0f},
                          {0.0f, 0.0f, 80.0f, 200.0f, 600.0f}};
    for (const Case& c : cases) {
        game->RemoveParticleSystemSound(steamItem, steamRegion);
        Steam()->spread = {c.spread, 0, 0, 0};
        AddSteam(-1, kSteamLoop, -1, c.nearDistance, c.farDistance);
        GameStep();
        Sound3DParams p = {};
        ASSERT_EQ(GetVoice3D(game->ParticleEmitter(0).voice, &p), 1);
        EXPECT_FLOAT_EQ(p.innerRadius, c.inner) << c.nearDistance << " " << c.farDistance;
        EXPECT_FLOAT_EQ(p.outerRadius, c.outer) << c.nearDistance << " " << c.farDistance;
    }
}

TEST_F(WorldSound, The257thInstanceWithASoundGetsNoEntry) {
    Bind();
    AddSteam(-1, kSteamLoop, -1);
    game->RemoveParticleSystemSound(steamItem, steamRegion);
    // 256 more copies of the steam, each with its own sound block, in the steam's region.
    const ZWParticleSystemInstance model = *Steam();
    ZWRegion* region = qmap->GetRegion(steamRegion);
    for (int k = 0; k < kParticleEmitters; ++k) {
        ++qmap->m_particleSystems.count[0];
        ASSERT_TRUE(qmap->m_particleSystems.GrowToCount(0, 16));
        const int index = qmap->m_particleSystems.count[0] - 1;
        ZWParticleSystemInstance* p = qmap->m_particleSystems.At(0, index);
        *p = model;
        p->uid = uint32_t(7000 + k);
        p->soundBlock = EngineHeapAlloc(24);
        std::memcpy(p->soundBlock, model.soundBlock, 24);
        region->particleSystems.PushBack(int32_t(index));
    }
    const int items = region->particleSystems.Count();
    for (int j = 0; j < items; ++j) game->AddParticleSystemSound(j, steamRegion);
    EXPECT_EQ(game->ParticleEmitterCount(), kParticleEmitters);
    const int32_t last = *region->particleSystems.At(items - 1);
    for (int i = 0; i < game->ParticleEmitterCount(); ++i) EXPECT_NE(game->ParticleEmitter(i).instance, last);
}

TEST_F(WorldSound, AnItemOutOfRangeGetsNoEntry) {
    Bind();
    AddSteam(-1, kSteamLoop, -1);
    game->RemoveParticleSystemSound(steamItem, steamRegion);
    for (int item : {-1, 1000}) game->AddParticleSystemSound(item, steamRegion);
    EXPECT_EQ(game->ParticleEmitterCount(), 0);
}

TEST_F(WorldSound, AnInstanceSilentUnderWaterStopsWhenTheListenerDives) {
    Bind();
    AddSteam(-1, kSteamLoop, -1);
    Steam()->flags |= kParticleSilentUnderWater;
    GameStep();
    ASSERT_NE(game->ParticleEmitter(0).voice, 0u);
    game->SetUnderWater(1);
    game->UpdateParticleSystemSounds();
    EXPECT_EQ(game->ParticleEmitter(0).voice, 0u);
    for (int i = 0; i < 5; ++i) game->UpdateParticleSystemSounds();
    EXPECT_EQ(game->ParticleEmitter(0).voice, 0u);
}

// --- The robot antagonist ------------------------------------------------------------------------------------------

TEST_F(WorldSound, WithoutThePyraGroupEveryStarterIsSilent) {
    Bind(false);
    const Vec4 at = {300, 200, -100, 0};
    game->PlayPyraMachineGun(at);
    game->PlayPyraCannon(0, at);
    game->PlayPyraScan(1);
    game->PlayPyraPartMove(0, 0, at);
    game->PlayPyraBodyMove(0, 1, at);
    game->PlayPyraMechanism(99, at);
    game->UpdatePyraSounds();
    const QenPyraVoices& v = game->PyraVoices();
    EXPECT_EQ(v.gun[0], 0u);
    EXPECT_EQ(v.cannon[0], 0u);
    EXPECT_EQ(v.scan, 0u);
    EXPECT_EQ(v.bodyState[0], 0);
    EXPECT_EQ(game->PyraRefusals(), 0);
}

TEST_F(WorldSound, PyraVoiceTablesAndSequences) {
    Bind(true);
    const Vec4 at = {300, 200, -100, 0};
    for (int i = 0; i < kPyraGunVoices; ++i) game->PlayPyraMachineGun(at);
    const QenPyraVoices& v = game->PyraVoices();
    for (uint32_t h : v.gun) EXPECT_NE(h, 0u);
    const uint32_t last = v.gun[kPyraGunVoices - 1];
    game->PlayPyraMachineGun(at);
    EXPECT_EQ(v.gun[kPyraGunVoices - 1], last);
    game->PlayPyraCannon(0, at);
    const uint32_t charge = v.cannon[0];
    ASSERT_NE(charge, 0u);
    game->PlayPyraCannon(0, at);
    EXPECT_EQ(v.cannon[0], charge);
    // A broken part never moves audibly again.
    game->PlayPyraPartBroken(2);
    EXPECT_EQ(v.partState[2], 2);
    EXPECT_NE(v.part[2], 0u);
    EXPECT_TRUE(StepUntil([&] { return v.part[2] == 0u; })) << "the damage sound ends and is cleared";
    game->PlayPyraPartMove(2, 0, at);
    EXPECT_EQ(v.partState[2], 2);
    EXPECT_EQ(v.part[2], 0u);
    // Part and mechanism numbers outside the tables are refused.
    game->PlayPyraPartMove(6, 0, at);
    game->PlayPyraBodyMove(-1, 1, at);
    game->PlayPyraMechanism(12, at);
    EXPECT_EQ(game->PyraRefusals(), 3);
}

TEST_F(WorldSound, BodyMoveStartTurnsIntoItsLoopUntilCleared) {
    Bind(true);
    const Vec4 at = {300, 200, -100, 0};
    const QenPyraVoices& v = game->PyraVoices();
    game->PlayPyraBodyMove(1, 1, at);
    EXPECT_EQ(v.bodyState[1], 1);
    EXPECT_TRUE(StepUntil([&] { return v.bodyState[1] == 2; }));
    // The loop repeats: once the loop ends the update starts it again.
    const uint32_t loop = v.body[1];
    ASSERT_TRUE(StepUntil([&] { return IsVoiceStopped(loop) || v.body[1] != loop; }));
    GameStep();
    EXPECT_EQ(v.bodyState[1], 2);
    EXPECT_FALSE(IsVoiceStopped(v.body[1]));
    game->PlayPyraBodyMove(1, 0, at);
    EXPECT_EQ(v.bodyState[1], 3);
    EXPECT_TRUE(StepUntil([&] { return v.bodyState[1] == 0; }));
    // Clearing during the start plays the end at once.
    game->PlayPyraBodyMove(3, 1, at);
    game->PlayPyraBodyMove(3, 0, at);
    EXPECT_EQ(v.bodyState[3], 3);
    EXPECT_NE(v.body[3], 0u);
}

TEST_F(WorldSound, TheScanStartTurnsIntoTheLoopAt95Percent) {
    Bind(true);
    const QenPyraVoices& v = game->PyraVoices();
    game->PlayPyraScan(1);
    ASSERT_NE(v.scan, 0u);
    const uint32_t start = v.scan;
    int frames = 0;
    float progress = 0.0f;
    while (v.scanState == 1 && frames++ < 20) {
        progress = GetVoiceProgress(start);
        GameStep();
    }
    EXPECT_GE(progress, 0.85f) << "the loop came in near the start's end";
    EXPECT_EQ(v.scanState, 2);
    EXPECT_FALSE(IsVoiceStopped(v.scan));
}

// --- Water ambience ------------------------------------------------------------------------------------------------

class WaterAmbience : public WorldSound {
protected:
    void SetUp() override {
        WorldSound::SetUp();
        Bind();
        room2 = qmap->GetRegionAtFocus(MakeVec3(600.0f, 200.0f, -100.0f));
        ASSERT_GE(room2, 0);
        g_water.region = room2;
        g_water.surface = 60.0f;
        g_water.value = 1.0f;
        g_water.flow = 2e6f;
        g_water.hasPlayer = true;
        QenWaterSoundSettings s = {{10.0f, 50.0f, 100.0f}, {0.3f, 0.6f, 0.8f}, 1.0f, 2.0f, 1.0f,
                                   0.5f, 0.5f, 0.5f, 10.0f};
        game->SetWaterSoundSettings(s);
    }
    int Fed() const {
        int mask = 0;
        for (int k = 0; k < kWaterSectors; ++k)
            if (game->WaterSector(k).variant != kNoVariant) mask |= 1 << k;
        return mask;
    }
    int room2 = -1;
};

TEST_F(WaterAmbience, SourcesFeedTheirSectorsByDistanceAndDirection) {
    struct Case {
        float playerX;
        int sector;
    };
    const Case cases[] = {{250.0f, 0}, {150.0f, 3}, {-1800.0f, 7}};
    for (const Case& c : cases) {
        game->ResetLevelSounds();
        g_water.sources = {Source(700.0f, 200.0f, 60.0f, 2e6f, 0.5f)};
        g_water.player.position = {c.playerX, 200.0f, -150.0f, 0.0f};
        GameStep();
        EXPECT_EQ(Fed(), 1 << c.sector) << "player at " << c.playerX;
        g_water.sources.clear();
        GameStep(21);
        EXPECT_EQ(Fed(), 0) << "the sector fades within 20 frames";
    }
}

TEST_F(WaterAmbience, DepthAndLevelChooseTheVariant) {
    struct Case {
        float level;  // the source level, over the water reference 2
        int variant;
    };
    // Average level = level / 2 plus a quarter of the intensity 0.5 while below it.
    const Case cases[] = {{0.2f, 2}, {0.9f, 3}, {1.3f, 4}};
    g_water.value = 1.0f;
    for (const Case& c : cases) {
        game->ResetLevelSounds();
        g_water.sources = {Source(700.0f, 200.0f, 60.0f, 2e6f, c.level)};
        g_water.player.position = {250.0f, 200.0f, -150.0f, 0.0f};
        GameStep();
        EXPECT_EQ(game->WaterSector(0).variant, c.variant) << "level " << c.level;
    }
}

TEST_F(WaterAmbience, RisingSwitchesTheLoopAtOnceAndFallingBackWaitsFiveSeconds) {
    QenWaterSector s = {};
    s.variant = kNoVariant;
    s.start = -1.0f;
    s.gain = 1.0f;
    const Vec4 at = {300.0f, 200.0f, -100.0f, 0.0f};
    game->UpdateSectorVoices(1, s, 1.0f, 0.5f, 250.0f, 0.5f, 1, -0.25f, 0, at);
    EXPECT_EQ(s.variant, 1);
    game->UpdateSectorVoices(2, s, 1.0f, 0.5f, 250.0f, 0.5f, 1, -0.25f, 0, at);
    EXPECT_EQ(s.variant, 2) << "rising takes over at once";
    AdvanceGameTime(4.0f);
    game->UpdateSectorVoices(1, s, 1.0f, 0.5f, 250.0f, 0.5f, 1, -0.25f, 0, at);
    EXPECT_EQ(s.variant, 2) << "falling back waits";
    AdvanceGameTime(1.5f);
    game->UpdateSectorVoices(1, s, 1.0f, 0.5f, 250.0f, 0.5f, 1, -0.25f, 0, at);
    EXPECT_EQ(s.variant, 1);
    for (uint32_t& v : s.voices) StopVoice(v);
}

TEST_F(WaterAmbience, TheAnkleLoopIsHeldAtSixTenthsAndAutomaticPitchesSpread) {
    // Two sectors of the list (the water sounds resolved by one update) play variant 0 with automatic pitch.
    GameStep();
    ASSERT_TRUE(game->WaterSoundsResolved());
    auto& a = const_cast<QenWaterSector&>(game->WaterSector(1));
    auto& b = const_cast<QenWaterSector&>(game->WaterSector(2));
    const Vec4 at = {300.0f, 200.0f, -100.0f, 0.0f};
    game->UpdateSectorVoices(0, a, 1.0f, 0.9f, 250.0f, 0.5f, 1, 100.0f, 0, at);
    EXPECT_FLOAT_EQ(a.levels[0], 0.6f);
    EXPECT_NE(a.voices[0], 0u);
    game->UpdateSectorVoices(0, b, 1.0f, 0.9f, 250.0f, 0.5f, 1, 100.0f, 0, at);
    EXPECT_FLOAT_EQ(a.pitch, -0.2f);
    EXPECT_FLOAT_EQ(b.pitch, -0.4f);
    EXPECT_NEAR(a.pitch - b.pitch, 0.2f, 1e-6f);
}

TEST_F(WaterAmbience, ZeroThresholdsAndReferencesGiveFiniteLevels) {
    EXPECT_FLOAT_EQ(SafeRamp(0.5f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(SafeRamp(0.5f, 0.25f), 2.0f);
    EXPECT_FLOAT_EQ(SafeReference(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(SafeReference(NAN), 1.0f);
    game->SetWaterSoundSettings(QenWaterSoundSettings{{10.0f, 50.0f, 100.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f,
                                                      0.5f, 0.5f, 0.5f, 10.0f});
    for (int variant = 0; variant <= 8; ++variant) {
        QenWaterSector s = {};
        s.variant = kNoVariant, s.start = -1.0f, s.gain = 1.0f;
        game->UpdateSectorVoices(variant, s, 1.0f, 0.5f, 250.0f, 0.7f, 1, -0.5f, 0, Vec4{300, 200, -100, 0});
        for (float l : s.levels) EXPECT_TRUE(std::isfinite(l)) << "variant " << variant;
        for (uint32_t& v : s.voices) {
            if (v) {
                EXPECT_TRUE(std::isfinite(GetVoiceVolume(v)));
            }
            StopVoice(v);
        }
    }
    g_water.sources = {Source(700.0f, 200.0f, 60.0f, 2e6f, 0.5f)};
    g_water.player.position = {250.0f, 200.0f, -150.0f, 0.0f};
    GameStep(3);
    for (int k = 0; k < kSectorVoices; ++k) EXPECT_TRUE(std::isfinite(game->WaterSector(0).levels[k]));
}

TEST_F(WaterAmbience, TheSeventeenthSpillIsSilentAndAFallingRegionFadesItsSpills) {
    g_water.sources = {Source(700.0f, 200.0f, 60.0f, 2e6f, 0.5f)};
    GameStep();
    for (int k = 0; k < 17; ++k) game->AddSpill(100 + k, 0, room2, Vec4{400.0f, 200.0f, -100.0f, 0.0f});
    EXPECT_EQ(game->SpillCount(), kWaterSpills);
    EXPECT_NE(game->Spill(0).rumble, 0u);
    game->AddSpill(100, 0, room2, Vec4{400.0f, 200.0f, -100.0f, 0.0f});
    EXPECT_FLOAT_EQ(game->Spill(0).volume, 1.0f) << "a repeated spill only gets louder, up to 1";
    int frames = 0;
    while (game->SpillCount() > 0 && frames < 200) game->FadeSpills(room2), ++frames;
    EXPECT_NEAR(frames, 100, 1);
}

TEST_F(WaterAmbience, UnderWaterTheHeartbeatFollowsDepthAndAir) {
    struct Case {
        float air;
        float target;
    };
    // The listener at z -150 under a surface 400 up: 250 under it.
    const Case cases[] = {{1.0f, 0.25f}, {0.0f, 1.0f}, {0.5f, 0.75f}};
    g_water.region = qmap->GetRegionAtFocus(MakeVec3(200.0f, 200.0f, -150.0f));
    g_water.surface = 400.0f;
    for (const Case& c : cases) {
        g_water.player.air = c.air;
        GameStep();
        EXPECT_NEAR(game->HeartbeatTarget(), c.target, 1e-4f) << "air " << c.air;
        EXPECT_NE(game->UnderWaterVoices()[0], 0u);
    }
}

TEST_F(WaterAmbience, AreaEmittersFlaggedForOneSideOfTheSurface) {
    struct Case {
        uint32_t flags;
        int underWater;
        int excluded;
    };
    const Case cases[] = {{0x10, 0, 1}, {0x10, 1, 0}, {0x08, 0, 0}, {0x08, 1, 1}, {0x0, 1, 0}};
    for (const Case& c : cases) {
        game->SetUnderWater(c.underWater);
        EXPECT_EQ(game->IsAreaEmitterExcluded(c.flags), c.excluded) << c.flags << " " << c.underWater;
    }
}

TEST_F(WaterAmbience, WaterSpillsThroughTheOpenDoorUntilItCloses) {
    // Room 1 floods (its surface 200 up), rooms 2 and 3 stand dry; the listener stands in room 3.
    const int room1 = qmap->GetRegionAtFocus(MakeVec3(200.0f, 200.0f, -100.0f));
    ASSERT_GE(room1, 0);
    ASSERT_NE(room1, room2);
    g_water.region = room1;
    g_water.other = room2;
    g_water.surfaceAt = [](const Vec4& p) { return p.x < 400.0f ? 200.0f : 0.0f; };
    g_water.hasPlayer = false;
    Listen(1000.0f, 200.0f, -150.0f);
    int doorEdge = -1;
    for (int e = 0; e < qmap->GetEdgeCount() && doorEdge < 0; ++e) {
        const ZWEdge* edge = qmap->GetEdge(e);
        ZWEdgeDescView d;
        if (edge && edge->rect && edge->rect->region == room1 && GetEdgeDescView(*qmap, e, &d)) doorEdge = e;
    }
    ASSERT_GE(doorEdge, 0) << "room 1's door";
    ZWDoor* door = qmap->GetEdgeDesc(qmap->GetEdge(doorEdge));
    door->flags |= kZWDoorInUse;
    door->flags &= ~kZWDoorShut;
    for (float& o : door->opening) o = 1.0f;
    // Room 1's flow keeps rising (a steady region feeds no spill).
    auto rising = [&](int n) {
        for (int i = 0; i < n; ++i) g_water.flow += 5000.0f, GameStep();
    };
    rising(1);
    ASSERT_EQ(game->SpillCount(), 1);
    EXPECT_EQ(game->Spill(0).source, room1);
    EXPECT_EQ(game->Spill(0).destination, room2);
    EXPECT_NE(game->Spill(0).rumble, 0u);
    // While the door is open the spill gets louder; a door that closes stops feeding it (it keeps its volume).
    const_cast<QenWaterSpill&>(game->Spill(0)).volume = 0.5f;
    rising(3);
    const float fed = game->Spill(0).volume;
    EXPECT_NEAR(fed, 0.53f, 1e-4f);
    door->flags |= kZWDoorShut;
    for (float& o : door->opening) o = 0.0f;
    rising(5);
    EXPECT_FLOAT_EQ(game->Spill(0).volume, fed);
    EXPECT_EQ(game->SpillCount(), 1);
    // Once room 1's flow falls its spills fade, 0.01 a frame, and go at 0.
    g_water.flow -= 5000.0f;
    GameStep();
    EXPECT_NEAR(game->Spill(0).volume, fed - 0.01f, 1e-4f);
    int frames = 1;
    while (game->SpillCount() > 0 && frames < 200) g_water.flow -= 5000.0f, GameStep(), ++frames;
    EXPECT_NEAR(frames, int(fed * 100.0f + 0.5f), 1);
}

namespace {
}  // namespace

TEST_F(WaterAmbience, TheGameFlowLowersTheMasterFactor) {
    struct Case {
        int state;
        float fade;
        float factor;
    };
    const Case cases[] = {{kStatePlay, 0.0f, 1.0f}, {1, 0.0f, 0.7f}, {5, 1.0f, 1.0f}, {3, 0.5f, 0.7f}, {3, 0.0f, 1.0f}};
    const int32_t state = GameFlowState;
    for (const Case& c : cases) {
        GameFlowState = c.state, GameFlowStateFade = c.fade;
        EXPECT_FLOAT_EQ(QenOwners::FlowMasterFactor(), c.factor) << c.state << " " << c.fade;
    }
    GameFlowState = state, GameFlowStateFade = 0.0f;
}
