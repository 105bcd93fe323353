// The script classes' sounds through the game's sound system on the null engine: Lua scripts against
// the demo act's banks, streams and music, the table filled as at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <lua.h>

#include "audio/game/qen_sound_system.h"
#include "audio/game/script_sounds.h"
#include "script/game/game_functions.h"
#include "script/lua_manager.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "script/script_sound.h"
#include "tests/audio/soundsystem/sound_system_fixture.h"
#include "world/game_map.h"

class ScriptSounds : public SoundSystemFixture {
protected:
    void SetUp() override {
        SoundSystemFixture::SetUp();
        qmap.reset(new QenMap);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*qmap, act.data(), act.size()).code, kZWMapDataOk);
        qmap->SelectArea(0);
        const uint32_t all[4] = {0x7u, 0, 0, 0};
        qmap->SelectSoundGroups(all);
        QenSoundSystem& s = GameSoundSystem();
        s.Init(qmap.get());
        s.SetUpLevelLists();
        s.SetState(kSoundRunning);
        s.SetCurrentOwner(0);
        Listen(200.0f, 200.0f, -150.0f);

        // A placed sound beside the listener.
        const int area = qmap->GetCurrentArea();
        ++qmap->m_sounds.count[area];
        ASSERT_EQ(qmap->m_sounds.GrowToCount(area, 4), 1);
        placed = qmap->m_sounds.At(area, qmap->m_sounds.count[area] - 1);
        std::memset(static_cast<void*>(placed), 0, sizeof *placed);
        placed->uid = 0x8020;
        placed->position = {250, 250, -150, 0};
        placed->level = 1.0f;

        ResetScriptRunner(g_ScriptRunner, nullptr);
        g_LuaManager.scriptFuncDefCount = 0;
        ASSERT_EQ(LuaManager::Init(), 1);
        g_ScriptRunner.map = qmap.get();
        g_ScriptSoundSystem = {};
        InstallScriptSoundSystem();
        Handle("placed", kScriptObjectSound, uint32_t(qmap->m_sounds.count[area] - 1));
        Handle("music", kScriptObjectMusic, kMainMusicHandle);
    }
    void TearDown() override {
        LuaManager::Shutdown();
        ResetScriptRunner(g_ScriptRunner, nullptr);
        g_ScriptSoundSystem = {};
        QenSoundSystem& s = GameSoundSystem();
        s.StopAllMusic();
        s.StopAllVoiceStreams();
        s.ResetLevel();
        StopAllStreams();
        AudioTaskList()->Wait();
        s.Detach();
        qmap->Destroy();
        qmap.reset();
        SoundSystemFixture::TearDown();
    }

    void Handle(const char* name, int type, uint32_t handle) {
        lua_State* s = MasterThread().state;
        MasterThread().RestoreGlobals();
        PushScriptObject(s, type, handle);
        lua_setglobal(s, name);
    }
    // Runs text in the shared table, then answers tostring(expression).
    std::string Eval(const std::string& code, const std::string& expression) {
        EXPECT_EQ(MasterThread().LoadScript(-1, "test.lua", (code + "\nr = tostring(" + expression + ")").c_str(),
                                            nullptr),
                  1)
            << code;
        AudioTaskList()->Wait();
        lua_State* s = MasterThread().state;
        MasterThread().RestoreGlobals();
        lua_getglobal(s, "r");
        std::string text = lua_tostring(s, -1) ? lua_tostring(s, -1) : "nil";
        lua_pop(s, 1);
        return text;
    }

    std::unique_ptr<QenMap> qmap;
    ZWSoundRecord* placed = nullptr;
};

TEST_F(ScriptSounds, AThreeDimensionalSoundAtAPlacedSoundPlaysAndStops) {
    QenSoundSystem& s = GameSoundSystem();
    // The effects group (bank 2), its chord (cue 3), at the placed sound's position.
    EXPECT_EQ(Eval("s = SoundObject.Play3D(2, 3, false, 0.5, 3, 6, placed:GetPosition(), {0, 0, 0})", "s"),
              "Sound3DManual_0");
    ASSERT_GT(s.ScriptSound(0).handle, 0);
    const uint32_t voice = uint32_t(s.ScriptSound(0).handle);
    EXPECT_EQ(IsVoiceStopped(voice), 0);
    Sound3DParams p = {};
    ASSERT_EQ(GetVoice3D(voice, &p), 1);
    EXPECT_FLOAT_EQ(p.position.x, 250.0f);
    EXPECT_FLOAT_EQ(p.position.z, -150.0f);
    EXPECT_EQ(Eval("", "s:GetVolume()"), "0.5");
    // A move of more than half the near falloff reaches the voice.
    EXPECT_EQ(Eval("s:SetPosition({6, 2.5, 1.5})", "s:GetPosition()[1]"), "6");
    EXPECT_EQ(Eval("s:Stop()", "s:GetVolume()"), "-1");
    EXPECT_EQ(s.ScriptSound(0).handle, 0);
    EXPECT_EQ(IsVoiceStopped(voice), 1);
    EXPECT_EQ(Eval("", "s:GetPosition()"), "nil") << "a stopped sound has no position";
    // A bank or cue the act does not have starts nothing.
    EXPECT_EQ(Eval("", "SoundObject.Play3D(2, 200, false, 1, 3, 6, {0, 0, 0}, {0, 0, 0})"), "nil");
    EXPECT_EQ(Eval("", "SoundObject.Play3D(9, 1, false, 1, 3, 6, {0, 0, 0}, {0, 0, 0})"), "nil");
}

TEST_F(ScriptSounds, ATwoDimensionalCueEndsWithVolumeMinusOne) {
    EXPECT_EQ(Eval("t = SoundObject.Play2D(2, 2, false)", "t ~= nil"), "true");
    EXPECT_EQ(Eval("", "t:GetVolume()"), "1");
    EXPECT_EQ(Eval("t:Stop()", "t:GetVolume()"), "-1");
}

TEST_F(ScriptSounds, AVoiceStreamStartsAndStops) {
    QenSoundSystem& s = GameSoundSystem();
    EXPECT_EQ(Eval("v = StreamObject.PlayVoice2D('Speech', false)", "v ~= nil"), "true");
    int slot = 0;
    for (int i = 1; i <= kVoiceStreamSlots; ++i)
        if (s.VoiceStream(i).flags & kSlotActive) slot = i;
    ASSERT_NE(slot, 0);
    const uint32_t h = s.GetVoiceStreamHandle(slot);
    EXPECT_EQ(IsStreamStopped(h), 0);
    Eval("v:Stop()", "v");
    AudioTaskList()->Wait();
    EXPECT_EQ(IsStreamStopped(h), 1);
    // Names that would leave the streams folder never reach the sound system.
    EXPECT_EQ(Eval("", "StreamObject.PlayVoice2D('..\\\\..\\\\x', false)"), "nil");
    EXPECT_EQ(g_ScriptSoundSystem.playScriptVoiceStream("sfx\\..\\x", 0, nullptr), 0);
    EXPECT_EQ(g_ScriptSoundSystem.playScriptVoiceStream("/etc/passwd", 0, nullptr), 0);
}

TEST_F(ScriptSounds, TheMusicVolumeAndTheOverrideMusic) {
    QenSoundSystem& s = GameSoundSystem();
    EXPECT_EQ(Eval("music:SetVolume(0.5)", "music:GetVolume()"), "0.5");
    EXPECT_NEAR(s.GetPlainCategoryVolume(kSoundCategoryMusic), 0.5f, 1e-5f);
    EXPECT_EQ(Eval("music:SetVolume(1)", "music:GetVolume()"), "1");
    EXPECT_EQ(Eval("music:SetExcitement(0.25)", "music"), "Music");
    EXPECT_FLOAT_EQ(s.Music().threat, 0.25f);
    EXPECT_EQ(Eval("o = music:PlayOverride('DeckTheme')", "o ~= nil"), "true");
    const int slot = s.Music().overrideSlot;
    ASSERT_GT(slot, 0);
    EXPECT_STREQ(s.Music().name, "sfx\\music\\DeckTheme");
    EXPECT_EQ(IsStreamStopped(s.GetVoiceStreamHandle(slot)), 0);
    Eval("music:EndOverride()", "music");
    EXPECT_EQ(s.Music().overrideSlot, 0) << "the override ends with its fade";
    EXPECT_EQ(s.Music().fadeTime, 3.0f);
}

// The menus' volume sliders and override music through the global game functions: the levels round-trip through
// the sound system's category gains with their scales and changed flags.
TEST_F(ScriptSounds, TheMenuVolumeSlidersAndOverrideMusicGoThroughTheSoundSystem) {
    RegisterGameScriptFunctions();
    QenSoundSystem& s = GameSoundSystem();
    Eval("script_SetDefaultVolumeLevels()", "0");
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Eval("", "script_GetVolumeLevel(" + std::to_string(c) + ")"), "0.8") << c;
        EXPECT_NEAR(s.GetPlainCategoryVolume(c), 0.8f, 1e-5f) << c;
        EXPECT_TRUE(s.IsCategoryChanged(c)) << c;
    }
    Eval("script_SetVolumeLevel(1, 0.3)", "0");
    EXPECT_NEAR(s.GetPlainCategoryVolume(1), 0.3f, 1e-5f);
    EXPECT_EQ(Eval("", "script_GetVolumeLevel(1)"), "0.3");
    Eval("script_SetVolumeLevel(2, 1.2)", "0");
    EXPECT_NEAR(s.GetPlainCategoryVolume(2), 0.8f, 1e-5f) << "a level outside 0..1 is ignored";
    EXPECT_EQ(Eval("v = script_OverrideMusic('DeckTheme', 0)", "v ~= nil"), "true");
    EXPECT_STREQ(s.Music().name, "sfx\\music\\DeckTheme");
    EXPECT_EQ(Eval("", "script_OverrideMusic('..\\\\..\\\\x', 0)"), "0") << "a path leaving the sound folder is refused";
    Eval("script_EndOverrideMusic()", "0");
    EXPECT_EQ(s.Music().fadeTime, 3.0f);
}
