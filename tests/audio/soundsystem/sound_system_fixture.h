#pragma once
// The sound system on the demo act (written and read back through its map data) with the engine's output
// captured pass by pass: the banks and streams its sound groups name, made by the sound tool's writers.
#include "tests/audio/audio_fixture.h"

#include <memory>

#include "app/core/task.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"
#include "audio/soundsystem/sound_system.h"
#include "camera/camera_object.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/sound_banks.h"

// Counts the calls of the virtual operations and lets a test set the pseudo-category's volume.
class TestSoundSystem : public ZWSoundSystem {
public:
    int reverbCalls = 0, threatCalls = 0, playerCalls = 0, speechPauses = 0, speechResumes = 0;
    int setStateDuringUpdate = -1;
    int changedSeen[4] = {};
    float always = 1.0f;
    float GetCategoryVolume(int c) override { return c == kSoundCategoryAlways ? always : ZWSoundSystem::GetCategoryVolume(c); }
    void UpdateEnvironmentReverb(int) override { ++reverbCalls; }
    void UpdateThreatLevel() override { ++threatCalls; }
    void SetSpeechPaused(int pause) override { ++(pause ? speechPauses : speechResumes); }
    void UpdatePlayerSounds() override {
        ++playerCalls;
        for (int c = 0; c < 4; ++c) changedSeen[c] = IsCategoryChanged(c);
        if (setStateDuringUpdate >= 0) SetState(setStateDuringUpdate), setStateDuringUpdate = -1;
    }
    void SetOverridePending(int v) { m_overridePending = v; }
};

class SoundSystemFixture : public AudioEngineFixture {
protected:
    // Bank sounds (first list) and streamed sounds (second list) of the demo act's groups.
    static constexpr int32_t kHum = 1 << 16 | 0, kGlass = 1 << 16 | 1, kSurge = 1 << 16 | 2, kBreath = 1 << 16 | 3;
    static constexpr int32_t kHello = 1 << 16 | 0, kGreeting = 1 << 16 | 1, kTheme = 2 << 16 | 0;

    static void SetUpTestSuite() {
        AudioEngineFixture::SetUpTestSuite();
        WriteFile("sfx/Demo_Ambience.mdw", BuildBank({{MakeLoopTone(880.0f, 0.5f, 0.3f), true}}));
        WriteFile("sfx/Demo_Effects.mdw", BuildBank({{MakeLoopTone(1500.0f, 1.0f, 0.5f), true},
                                                     {MakeNoise(0.4f, 0.4f), false},
                                                     {MakeChord({523.0f, 659.0f}, 0.5f, 0.4f), false},
                                                     {MakeTone(400.0f, 0.3f, 0.3f), false}}));
        WriteFile("sfx/Flash_SFX.mdw", BuildBank({{MakeTone(1000.0f, 0.2f, 0.3f), false}}));
        WriteFile("sfx/Streams/Speech.xwma", BuildStream(MakeTone(300.0f, 0.5f, 0.4f), StreamCoding::kPcm));
        WriteFile("sfx/Music/DeckTheme.xwma", BuildStream(MakeLoopTone(220.0f, 0.5f, 0.4f), StreamCoding::kPcm));
        OpenStreamsPack();
    }

    void SetUp() override {
        AudioEngineFixture::SetUp();
        map.reset(new ZWMap);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        g_ZWSoundBankHooks = {[](const char* name, const uint8_t* image, uint32_t size) {
                                  return uint32_t(LoadSoundBankImage(name, image, size));
                              },
                              [](uint32_t bank) { UnloadSoundBank(int32_t(bank)); }};
        const uint32_t all[4] = {0x7u, 0, 0, 0};
        map->SelectSoundGroups(all);
        GameTickCount.store(1000);
        sys.reset(new TestSoundSystem);
        sys->Init(map.get());
        sys->SetState(kSoundRunning);
        Listen(200.0f, 200.0f, -150.0f);
    }

    void TearDown() override {
        sys->StopAllMusic();
        sys->ResetLevel();
        StopAllStreams();
        AudioTaskList()->Wait();
        sys.reset();
        g_ZWSoundBankHooks = {};
        map->Destroy();
        map.reset();
        AudioEngineFixture::TearDown();
    }

    // The listener at a point, looking along +y with up towards -z.
    void Listen(float x, float y, float z) {
        view = {};
        view.position = MakeVec3(x, y, z);
        view.target = MakeVec3(x, y + 100.0f, z);
        view.up = MakeVec3(0.0f, 0.0f, -1.0f);
    }
    // One update after 30 ms of real and game time, with the stream tasks done and one mixing pass.
    void Step(int n = 1, int suspended = 0, int newLevel = 0) {
        for (int i = 0; i < n; ++i) {
            TimerTickCount.fetch_add(3);
            GameTickCount.fetch_add(3);
            sys->Update(&view, newLevel, suspended, 0);
            AudioTaskList()->Wait();
            RunSoundWorkPass();
            Render(0.03f);
        }
    }
    // Steps with every mixing pass kept: the output of the n updates.
    Captured StepCapturing(int n) {
        Captured all;
        all.channels = g_Audio.masterChannels;
        for (int i = 0; i < n; ++i) {
            TimerTickCount.fetch_add(3);
            GameTickCount.fetch_add(3);
            sys->Update(&view, 0, 0, 0);
            AudioTaskList()->Wait();
            RunSoundWorkPass();
            Captured c = Render(0.03f);
            all.samples.insert(all.samples.end(), c.samples.begin(), c.samples.end());
        }
        return all;
    }
    static void AdvanceGameTime(float seconds) { GameTickCount.fetch_add(uint32_t(seconds * 100.0f + 0.5f)); }
    static Sound3DParams At(float x, float y, float z, float inner = 100.0f, float outer = 2000.0f) {
        Sound3DParams p = {};
        p.position = MakeVec3(x, y, z);
        p.innerRadius = inner;
        p.outerRadius = outer;
        return p;
    }
    // A cue of one entry appended to the cue table.
    void AddCue(const char* name, int32_t sound, float delay = 0.0f, uint32_t flags = 0, int32_t weight = 1) {
        ZWNamedTable7* t = map->m_soundTables.namedTables.PushBack();
        ZWSetName(t->name, sizeof t->name, name);
        AddCueEntry(t, sound, weight, delay, flags);
    }
    static void AddCueEntry(ZWNamedTable7* t, int32_t sound, int32_t weight, float delay = 0.0f, uint32_t flags = 0) {
        auto bits = [](float f) {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            return w;
        };
        t->entries.PushBack(ZWSoundTableEntry7{{uint32_t(sound), uint32_t(weight), bits(1.0f), bits(100.0f), bits(3000.0f),
                                                bits(delay), flags}});
    }
    // The record of a demo sound (a bank sound, or a streamed one), to change its flags or speaker.
    ZWSoundEntry& Record(int32_t id, int stream = 0) {
        return ZWGetMapDataStore(*map)->sounds[id >> 16][stream][size_t(id & 0xFFFF)];
    }

    std::unique_ptr<ZWMap> map;
    std::unique_ptr<TestSoundSystem> sys;
    ZWCameraView view = {};
};
