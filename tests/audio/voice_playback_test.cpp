// Bank sounds heard through the engine: level, pitch, stop, loop, category volume.
#include "tests/audio/audio_fixture.h"

#include "app/main_loop.h"
#include "audio/audio_hooks.h"
#include "platform/window/window.h"

namespace {

class VoicePlayback : public AudioEngineFixture {
protected:
    static int32_t Bank() {
        static int32_t bank = 0;
        if (!bank) {
            WriteFile("sfx/Tones.mdw", BuildBank({{MakeTone(441.0f, 0.5f, 0.5f), false},
                                                  {MakeLoopTone(441.0f, 0.2f, 0.5f), true},
                                                  {MakeTone(441.0f, 0.3f, 0.5f, 2), false}}));
            bank = LoadSoundBank("sfx\\Tones.mhw");
        }
        return bank;
    }
};

TEST_F(VoicePlayback, ToneSoundsAtItsLevelAndPitchAndStops) {
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    Captured c = Render(0.4f);
    // A sine of amplitude 0.5 on both channels.
    EXPECT_NEAR(c.Rms(0, 2000, 15000), 0.5f / std::sqrt(2.0f), 0.02f);
    EXPECT_NEAR(c.Rms(1, 2000, 15000), 0.5f / std::sqrt(2.0f), 0.02f);
    EXPECT_NEAR(c.Frequency(0, 2000, 15000), 441.0f, 3.0f);
    EXPECT_EQ(IsVoiceStopped(h), 0);
    EXPECT_EQ(StopVoice(h), 1);
    Captured after = Render(0.1f);
    EXPECT_LT(after.Rms(0, 500, after.Frames()), 0.001f);
    EXPECT_EQ(IsVoiceStopped(h), 1);
}

TEST_F(VoicePlayback, FrequencyRatioTwoDoublesThePitch) {
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 1, 0.0f, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SetVoicePitch(h, 1.0f), 1);
    Captured c = Render(0.2f);
    EXPECT_NEAR(c.Frequency(0, 1000, 8000), 882.0f, 6.0f);
    uint32_t fixed = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    EXPECT_EQ(SetVoicePitch(fixed, 1.0f), 0) << "fixed-pitch voices keep their pitch";
}

TEST_F(VoicePlayback, APausedVoiceIsSilentKeepsItsPlaceAndResumes) {
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(PauseVoice(h, 1), 1);
    Captured paused = Render(0.6f);
    UpdateAllSlots();
    EXPECT_LT(paused.Rms(0, 0, paused.Frames()), 0.001f) << "a paused voice is silent";
    EXPECT_EQ(IsVoiceStopped(h), 0) << "and keeps its slot past the sound's length";
    EXPECT_EQ(PauseVoice(h, 0), 1);
    Captured resumed = Render(0.3f);
    EXPECT_NEAR(resumed.Rms(0, 2000, 10000), 0.5f / std::sqrt(2.0f), 0.03f) << "it resumes where it stopped";
    EXPECT_EQ(PauseVoice(0, 1), 0);
    EXPECT_EQ(PauseVoice(0xFFFFFFFFu, 0), 0);
}

TEST_F(VoicePlayback, LoopingSoundPlaysPastItsLengthAndFinishedSoundEnds) {
    uint32_t loop = PlayVoice(Bank(), 1, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    uint32_t once = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(loop, 0u);
    Render(0.7f);
    UpdateAllSlots();
    EXPECT_EQ(IsVoiceStopped(once), 1) << "the half-second sound has ended and its slot was reclaimed";
    EXPECT_EQ(IsVoiceStopped(loop), 0);
    Captured c = Render(0.2f);
    EXPECT_NEAR(c.Rms(0, 0, c.Frames()), 0.5f / std::sqrt(2.0f), 0.03f) << "only the 0.2 s loop still sounds";
}

// A pool voice plays one sound after another: a sound cut short (a loop stopped mid-wave) leaves nothing of itself
// at the start of the next one on that voice, with or without the reverb's send (a click of the last one's level).
TEST_F(VoicePlayback, TheNextSoundOfAVoiceBeginsWithNothingOfTheLast) {
    for (int reverb = 0; reverb < 2; ++reverb) {
        uint32_t loop = PlayVoice(Bank(), 1, 1.0f, nullptr, reverb, -1, 0, 0.0f, 0);
        ASSERT_NE(loop, 0u);
        Render(0.233f);
        StopVoice(loop);
        Render(0.05f);
        AdvanceTicks(10);
        uint32_t next = PlayVoice(Bank(), 0, 1.0f, nullptr, reverb, -1, 0, 0.0f, 0);
        ASSERT_NE(next, 0u);
        Captured c = Render(0.02f);
        // The tone begins on its ramp: its first samples are all but silent.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LT(std::fabs(c.samples[i * c.channels]), 0.01f) << "sample " << i << ", reverb " << reverb;
        StopVoice(next);
        Render(0.05f);
        AdvanceTicks(10);
    }
}

TEST_F(VoicePlayback, CategoryVolumeScalesTheSound) {
    ASSERT_EQ(SetCategoryCount(4), 1);
    SetCategoryVolume(1, 0.25f);
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, 1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    Captured c = Render(0.2f);
    EXPECT_NEAR(c.Rms(0, 1000, 8000), 0.25f * 0.5f / std::sqrt(2.0f), 0.01f);
    SetCategoryVolume(1, 0.5f);
    UpdateAllSlots();
    Render(0.03f);
    Captured later = Render(0.1f);
    EXPECT_NEAR(later.Rms(0, 0, later.Frames()), 0.5f * 0.5f / std::sqrt(2.0f), 0.01f);
    EXPECT_FLOAT_EQ(GetCategoryVolume(7), 1.0f) << "reads outside the table give 1.0";
    ClearCategories();
}

TEST_F(VoicePlayback, NullStaleAndForeignHandlesAreIgnored) {
    for (uint32_t h : {0u, 0xFFFFFFFFu, 0xFFFFFFFEu}) {
        EXPECT_EQ(StopVoice(h), 0);
        EXPECT_EQ(IsVoiceStopped(h), 1);
        EXPECT_FLOAT_EQ(GetVoiceProgress(h), 1.0f);
    }
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    uint32_t badBank = (h & 0xFF00FFFFu) | (uint32_t(SoundBankCount() + 1) << 16);
    EXPECT_EQ(StopVoice(badBank), 0) << "a bank byte above the bank count is invalid";
    EXPECT_EQ(IsVoiceStopped(h), 0);
    StopVoice(h);
    EXPECT_EQ(StopVoice(h), 1) << "a stale handle with a valid bank byte reports success";
    for (uint32_t slotField : {0u, 0xFFFFu})
        EXPECT_EQ(StopVoice((h & 0xFFFF0000u) | slotField), 1) << "any slot field with a valid bank byte: " << slotField;
    AdvanceTicks(10);
    uint32_t again = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    EXPECT_EQ(again, h) << "handles carry no generation: the same sound on the same slot repeats the value";
}

TEST_F(VoicePlayback, RefusedStartsLeaveTheSlotFree) {
    static int refused;
    refused = 0;
    StartRefusedHook = [](int32_t, int32_t) { ++refused; };
    Sound3DParams p = {};
    EXPECT_EQ(PlayVoice(Bank(), 2, 1.0f, &p, 0, -1, 0, 0.0f, 0), 0u) << "a stereo sound cannot be positional";
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.5f, 0), 0u) << "a start fraction is refused";
    EXPECT_EQ(PlayVoice(Bank(), 9, 1.0f, nullptr, 0, -1, 0, 0.0f, 0), 0u);
    EXPECT_EQ(PlayVoice(0, 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0), 0u);
    SetMinimumAudibleVolume(0.5f);
    EXPECT_EQ(PlayVoice(Bank(), 0, 0.1f, nullptr, 0, -1, 0, 0.0f, 0), 0u) << "inaudible";
    uint32_t kept = PlayVoice(Bank(), 0, 0.1f, nullptr, 0, -1, 0, 0.0f, 1);
    EXPECT_NE(kept, 0u) << "kept when silent";
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    EXPECT_EQ(SetVoiceVolume(h, GetMinimumAudibleVolume()), 1);
    EXPECT_EQ(IsVoiceStopped(h), 1) << "a volume at the minimum stops the voice";
    SetMinimumAudibleVolume(0.0f);
    StartRefusedHook = nullptr;
}

TEST_F(VoicePlayback, PoolClassesFallBackToReroutedVoicesAndRest) {
    std::vector<uint32_t> handles;
    for (int i = 0; i < 64; ++i) handles.push_back(PlayVoice(Bank(), 1, 0.01f, nullptr, 0, -1, 0, 0.0f, 0));
    for (uint32_t h : handles) EXPECT_NE(h, 0u);
    EXPECT_EQ(PlayVoice(Bank(), 1, 0.01f, nullptr, 0, -1, 0, 0.0f, 0), 0u)
        << "the 32 plain and 32 reverb-routed fixed-pitch voices are all busy";
    StopVoice(handles.back());
    EXPECT_EQ(PlayVoice(Bank(), 1, 0.01f, nullptr, 0, -1, 0, 0.0f, 0), 0u) << "a released voice rests 5 ticks";
    AdvanceTicks(6);
    EXPECT_NE(PlayVoice(Bank(), 1, 0.01f, nullptr, 0, -1, 0, 0.0f, 0), 0u);
}

TEST_F(VoicePlayback, PitchValuesMapToRatios) {
    const struct { float pitch, ratio; } cases[] = {{-1.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.5f}};
    for (const auto& c : cases) {
        uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 1, 0.0f, 0);
        ASSERT_EQ(SetVoicePitch(h, c.pitch), 1);
        Captured out = Render(0.15f);
        EXPECT_NEAR(out.Frequency(0, 1500, out.Frames()), 441.0f * c.ratio, 4.0f) << c.pitch;
        StopVoice(h);
        AdvanceTicks(10);
    }
}

// Pool voices are shared: a pitched sound on a voice whose last sound was steered an octave up sounds at its own
// pitch, mono or stereo, until it is steered itself.
TEST_F(VoicePlayback, APitchedVoicesNextSoundStartsAtItsOwnPitch) {
    const struct { int32_t sound; const char* what; } cases[] = {{0, "mono"}, {2, "stereo"}};
    for (const auto& c : cases) {
        // Every pitched voice of the class (and those rerouted to it) steered up, then released.
        std::vector<uint32_t> handles;
        for (uint32_t h; (h = PlayVoice(Bank(), c.sound, 0.01f, nullptr, 0, -1, 1, 0.0f, 0)) != 0;) {
            ASSERT_EQ(SetVoicePitch(h, 1.0f), 1) << c.what;
            handles.push_back(h);
        }
        ASSERT_GE(handles.size(), 8u) << c.what;
        Render(0.05f);
        for (uint32_t h : handles) StopVoice(h);
        Render(0.05f);
        AdvanceTicks(10);
        uint32_t next = PlayVoice(Bank(), c.sound, 1.0f, nullptr, 0, -1, 1, 0.0f, 0);
        ASSERT_NE(next, 0u) << c.what;
        EXPECT_FLOAT_EQ(GetVoiceFrequencyRatio(next), 1.0f) << c.what;
        Captured out = Render(0.2f);
        EXPECT_NEAR(out.Frequency(0, 1000, out.Frames()), 441.0f, 4.0f) << c.what << ": not the last sound's octave up";
        StopVoice(next);
        Render(0.05f);
        AdvanceTicks(10);
    }
}

TEST_F(VoicePlayback, FixedPointRatiosPlayAtTheRatioItself) {
    // The countdown's last beep (22 - 0) x 4096 = 0x16000 plays at 1.375, not at 2^1.375 - 1 + 1 = 1.459.
    const struct { uint32_t ratio; float played; } cases[] = {
        {0, 1.0f}, {0x10000, 1.0f}, {0x20000, 2.0f}, {0x16000, 1.375f}, {0x8000, 0.5f}, {0xC000, 0.75f}};
    for (const auto& c : cases) {
        uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 1, 0.0f, 0);
        ASSERT_EQ(SetVoicePitchRatio(c.ratio, h), 1) << c.ratio;
        EXPECT_FLOAT_EQ(GetVoiceFrequencyRatio(h), c.played) << c.ratio;
        StopVoice(h);
        AdvanceTicks(10);
    }
    EXPECT_EQ(SetVoicePitchRatio(0x20000, 0), 0);
    uint32_t fixed = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    EXPECT_EQ(SetVoicePitchRatio(0x20000, fixed), 0) << "a voice started without its pitch option";
    StopVoice(fixed);
}

TEST_F(VoicePlayback, VoicesPauseWhileTheWindowHasLostFocus) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The window stays open for the rest of the run: closing it would take the event queue's audio with it.
    ASSERT_EQ(PlatformInit(), 1) << PlatformLastError();
    ASSERT_EQ(PlatformCreateWindow("test", 320, 240, 0, -1, -1), 1) << PlatformLastError();
    InstallAudioPauseHook();
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    auto focus = [](PlatformEvent::Kind kind) {
        PlatformEvent e;
        e.kind = kind;
        ASSERT_EQ(PlatformPushEvent(e), 1);
        HandleEvents();
    };
    Render(0.03f);
    EXPECT_GT(Render(0.05f).Rms(0, 0, 2000), 0.05f);
    focus(PlatformEvent::FocusLost);
    EXPECT_EQ(WindowActive, 0);
    Render(0.03f);
    EXPECT_LT(Render(0.05f).Rms(0, 0, 2000), 0.001f) << "paused with the window";
    focus(PlatformEvent::FocusGained);
    Render(0.03f);
    EXPECT_GT(Render(0.05f).Rms(0, 0, 2000), 0.05f) << "resumed with the window";
    EXPECT_EQ(IsVoiceStopped(h), 0);
    StopVoice(h);
}

}  // namespace
