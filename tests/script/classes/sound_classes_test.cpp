#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "placed_object_fixture.h"
#include "script/script_sound.h"
#include "world/map.h"

namespace {

// A recording stand-in of the sound system: what each class function asked of it.
struct Recorder {
    std::vector<std::string> calls;
    ScriptVoice3DParams slot[kScriptSound3DSlots] = {};
    float slotVolume[kScriptSound3DSlots] = {};
    int next3D = 0;
    uint32_t next2D = 0x12ab;
    float volume2D = 1.0f;
    float categories[4] = {};
    float excitement = 0.0f;
    int streamSlot = 3;
    ScriptSound3DParams lastPlacement = {};
    bool placed = false;

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        calls.emplace_back(text);
    }
    std::string Take() {
        std::string s;
        for (const std::string& c : calls) s += (s.empty() ? "" : " | ") + c;
        calls.clear();
        return s;
    }
};
Recorder* g_rec = nullptr;

void InstallRecorder() {
    ScriptSoundSystemTable& t = g_ScriptSoundSystem;
    t = {};
    t.playCue2D = [](uint32_t cue, int option, float volume) {
        g_rec->Log("2D %x %d %.1f", cue, option, volume);
        return g_rec->next2D;
    };
    t.getSound2DVolume = [](uint32_t voice) { return voice == g_rec->next2D ? g_rec->volume2D : -1.0f; };
    t.setSound2DVolume = [](uint32_t voice, float v, int trueVolume) { g_rec->Log("2D volume %x %.2f %d", voice, v, trueVolume); };
    t.stopSound2D = [](uint32_t voice) { g_rec->Log("2D stop %x", voice); };
    t.playScriptSound3D = [](uint32_t cue, int option, float volume, const ScriptVoice3DParams& p) {
        g_rec->Log("3D %x %d %.1f at %g,%g,%g falloff %g,%g", cue, option, volume, p.position.x, p.position.y,
                   p.position.z, p.falloff[0], p.falloff[1]);
        int s = g_rec->next3D;
        if (s >= 0) g_rec->slot[s] = p, g_rec->slotVolume[s] = volume;
        return s;
    };
    t.getScriptSound3D = [](int s, ScriptVoice3DParams& out) {
        if (s < 0 || s >= kScriptSound3DSlots || g_rec->slotVolume[s] < 0) return 0;
        out = g_rec->slot[s];
        return 1;
    };
    t.updateScriptSound3D = [](int s, const ScriptVoice3DParams& p) {
        g_rec->Log("3D update %d at %g,%g,%g", s, p.position.x, p.position.y, p.position.z);
        g_rec->slot[s] = p;
    };
    t.setScriptSoundVolume = [](int s, float v, int trueVolume) { g_rec->Log("3D volume %d %.2f %d", s, v, trueVolume); };
    t.getScriptSoundVolume = [](int s) { return s >= 0 && s < kScriptSound3DSlots ? g_rec->slotVolume[s] : -1.0f; };
    t.stopScriptSound = [](int s) { g_rec->Log("3D stop %d", s); };
    t.setHeartLevel = [](float v) { g_rec->Log("heart %.2f", v); };
    t.playScriptVoiceStream = [](const char* path, int flag, const ScriptSound3DParams* p) {
        g_rec->Log("stream %s %d %s", path, flag, p ? "3D" : "2D");
        if (p) g_rec->lastPlacement = *p;
        return g_rec->streamSlot;
    };
    t.updateVoiceStream3D = [](int s, const ScriptSound3DParams& p) {
        g_rec->Log("stream update %d %g,%g,%g", s, p.position.x, p.position.y, p.position.z);
    };
    t.pauseVoiceStream = [](int s, int pause) { g_rec->Log("stream pause %d %d", s, pause); };
    t.stopVoiceStream = [](int s) { g_rec->Log("stream stop %d", s); };
    t.setCategoryVolume = [](int c, float v) {
        g_rec->Log("category %d %.4f", c, v);
        g_rec->categories[c] = v;
    };
    t.getCategoryVolume = [](int c) {
        const float scale = c == kSoundCategoryMusic ? 1.5384616f : 2.3310025f;
        float v = g_rec->categories[c] * scale;
        return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    };
    t.setMusicExcitement = [](float v) { g_rec->excitement = v; };
    t.getMusicExcitement = [] { return g_rec->excitement; };
    t.playMusic = [](const char* path, const ScriptSound3DParams* p, int flag, int a, int b, float fade, int c) {
        g_rec->Log("music %s %s %d %d %d %.1f %d", path, p ? "3D" : "2D", flag, a, b, fade, c);
        return 0x55u;
    };
    t.stopMusic = [](uint32_t voice, int flag, float fade) { g_rec->Log("music stop %x %d %.1f", voice, flag, fade); };
}

class SoundClasses : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        g_rec = &rec;
        InstallRecorder();
        placed = Append(map->m_sounds);
        placed->uid = 0x8010;
        placed->position = {100, 0, -200, 0};
        placed->level = 0.5f;
        const float f[2] = {300.0f, 600.0f};
        std::memcpy(placed->fileValues, f, sizeof f);
        Handle("placed", kScriptObjectSound, 0);
        Handle("music", kScriptObjectMusic, kMainMusicHandle);
    }
    void TearDown() override {
        g_ScriptSoundSystem = {};
        g_rec = nullptr;
        PlacedObjectFixture::TearDown();
    }
    Recorder rec;
    ZWSoundRecord* placed = nullptr;
};

TEST_F(SoundClasses, TwoDimensionalSoundsAndTheirEnd) {
    RunCases({
        {"", "nil nil", "SoundObject.Play2D(0, 1, false), SoundObject.Play2D(1, 0, true)"},
        {"s = SoundObject.Play2D(1, 257, true)", "Sound2DManual_    12ab", "tostring(s)"},
        {"", "1 nil nil", "s:GetVolume(), s:GetFalloff(1), s:GetPosition()"},
        {"s:SetVolume(1.7) s:SetTrueVolume(-1) s:SetVolume(0/0) s:Stop()", "none", ""},
    });
    EXPECT_EQ(rec.Take(), "2D 0 1 1.0 | 2D volume 12ab 1.00 0 | 2D volume 12ab 0.00 1 | 2D stop 12ab");
    rec.volume2D = -1.0f;
    EXPECT_EQ(Eval("s:GetVolume()"), "-1");
}

TEST_F(SoundClasses, ThreeDimensionalSoundsAndFailedStarts) {
    rec.next3D = 4;
    Run("s = SoundObject.Play3D(2, 3, false, 0.5, 1, 2, {1, 2, 3}, {0, 0, 0})");
    EXPECT_EQ(rec.Take(), "3D 10002 0 0.5 at 100,200,-300 falloff 100,200");
    RunCases({
        {"", "Sound3DManual_4 1,2,3 2", "tostring(s), s:GetPosition(), s:GetFalloff(2)"},
        {"s:SetPosition({0, 0, 1}) s:SetFalloff(3, 9) s:SetFalloff(1, 5)", "0,0,1 5", "s:GetPosition(), s:GetFalloff(1)"},
        {"s:SetVelocity({1, 0, 0})", "1,0,0", "s:GetVelocity()"},
    });
    EXPECT_EQ(rec.slot[4].falloff[0], 500.0f);
    rec.Take();
    // Every negative answer is a failed start, never a slot.
    for (int answer : {-1, -2}) {
        rec.next3D = answer;
        EXPECT_EQ(Eval("SoundObject.Play3D(1, 1, false, 1, 1, 1, {0, 0, 0}, {0, 0, 0})"), "nil") << answer;
    }
    EXPECT_EQ(Eval("SoundObject.Play3D(1, 1, false, 0/0, 1, 1, {0, 0, 0}, {0, 0, 0})"), "nil");
    rec.slotVolume[4] = -1.0f;  // the sound ended
    EXPECT_EQ(Eval("s:GetVolume(), s:GetPosition()"), "-1 nil");
}

TEST_F(SoundClasses, PlacedSoundsAndTheHeartLevel) {
    RunCases({
        {"", "1,0,2 3 6 0.5 Sound_u8010", "placed:GetPosition(), placed:GetFalloff(1), placed:GetFalloff(2), "
                                          "placed:GetVolume(), tostring(placed)"},
        {"placed:SetPosition({5, 5, 5}) placed:Stop()", "1,0,2", "placed:GetPosition()"},
        {"placed:SetVolume(2) placed:SetFalloff(2, 1)", "1 1", "placed:GetVolume(), placed:GetFalloff(2)"},
        {"SoundObject.SetHeartLevel(0.5) SoundObject.SetHeartLevel(0/0)", "nil", "SoundObject.GetVolume(music)"},
    });
    EXPECT_EQ(rec.Take(), "heart 0.50");
}

TEST_F(SoundClasses, StreamsAndMusic) {
    RunCases({
        {"", "nil nil nil", "StreamObject.PlayVoice2D('', false), StreamObject.PlayVoice2D('..\\\\x', false), "
                            "StreamObject.PlayVoice2D('/etc/passwd', false)"},
        {"string_of_200 = '' for i = 1, 200 do string_of_200 = string_of_200 .. 'a' end", "nil nil",
         "StreamObject.PlayVoice2D('c:x', false), StreamObject.PlayVoice2D(string_of_200, false)"},
        {"v = StreamObject.PlayVoice2D('Speech', true)", "userdata", "type(v)"},
        {"w = StreamObject.PlayVoice3D('Speech', {minDistance = 1, vPosition = {1, 2, 3}}, false)", "none",
         ""},
        {"w:Update3D({vPosition = {0, 0, 1}}) w:Update3D(5) w:Pause(true) w:Stop()", "none", ""},
        {"w:SetVolume(0.5)", "0.5", "w:GetVolume()"},
        {"music:SetVolume(0.5) music:SetVolume(1.2)", "0.5 Music", "music:GetVolume(), tostring(music)"},
        {"music:AdjustExcitement(0.7) music:AdjustExcitement(0.7) music:SetExcitement(3)", "none", ""},
        {"o = music:PlayOverride('Alert', nil, true) music:EndOverride() music:EndOverride()", "userdata", "type(o)"},
        {"", "nil nil", "music:PlayOverride(''), music:PlayOverride('..')"},
    });
    EXPECT_EQ(rec.Take(),
              "stream sfx\\streams\\Speech 1 2D | stream sfx\\streams\\Speech 0 3D | stream update 3 0,0,-100 | "
              "stream pause 3 1 | stream stop 3 | category 3 0.2145 | category 2 0.3250 | "
              "music sfx\\music\\Alert 2D 1 -1 1 3.0 -1 | music stop 55 1 3.0");
    EXPECT_EQ(rec.lastPlacement.minDistance, 100.0f);
    EXPECT_EQ(rec.lastPlacement.position.x, 100.0f);
    EXPECT_EQ(rec.lastPlacement.position.y, 200.0f);
    EXPECT_EQ(rec.lastPlacement.position.z, -300.0f);
    EXPECT_EQ(rec.excitement, 1.0f);
    // A slot that is not in use: the sound system's own check; the handle 0 names nothing.
    Handle("unused", kScriptObjectStream, 0);
    Run("unused:Pause(true) unused:Stop()");
    EXPECT_EQ(rec.Take(), "");
}

}  // namespace
