// Music: the threat value, segment names, crossfades, the glide, the end fade, override music, and a looping
// music stream heard continuous across its loop points after fading in.
#include <thread>

#include "tests/audio/soundsystem/sound_system_fixture.h"

namespace {

class SoundMusic : public SoundSystemFixture {};

TEST_F(SoundMusic, TheThreatValueIsTakenOnlyWithinZeroToOne) {
    const struct { float v; int taken; } rows[] = {{1.5f, 0}, {-0.1f, 0}, {0.5f, 1}, {1.0f, 1}};
    for (const auto& r : rows) {
        sys->MusicFields().changed = 0;
        EXPECT_EQ(sys->SetThreatValue(r.v), r.taken) << r.v;
        EXPECT_EQ(sys->Music().changed, r.taken) << r.v;
    }
    EXPECT_FLOAT_EQ(sys->Music().threat, 1.0f);
}

TEST(MusicNames, SegmentsAndPathsStayWithinTheirNamesAndBuffers) {
    const struct { uint32_t segments; float low, high, v; int segment; } segments[] = {
        {4, 0.0f, 1.0f, 0.3f, 1}, {4, 0.0f, 0.0f, 0.3f, 0}, {4, 0.0f, 1.0f, 2.0f, 3},
        {4, 0.0f, 1.0f, std::nanf(""), 0}, {0, 0.0f, 1.0f, 0.7f, 0}, {3, 0.5f, 1.0f, 0.2f, 0}};
    for (const auto& s : segments) {
        const ZWMusicRecordView r = {s.low, s.high, 0, s.segments, 1, 1.0f, 1.0f};
        EXPECT_EQ(MusicSegment(r, s.v), s.segment) << s.segments << " " << s.high << " " << s.v;
    }
    char out[32];
    const struct { const char* name; int segment; const char* path; } paths[] = {
        {"Theme00.wav", 1, "sfx\\Music\\Theme01"}, {"Theme07.wav", 3, "sfx\\Music\\Theme10"},
        {"Theme.wav", 1, ""},  // no digits before the extension
        {"0.wav", 0, ""},      // shorter than six characters
        {"", 0, ""}, {"AVeryLongMusicNameIndeed00.wav", 0, ""}};
    for (const auto& p : paths) {
        const int made = MakeSegmentPath(p.name, p.segment, out, sizeof out);
        EXPECT_EQ(made, p.path[0] ? 1 : 0) << p.name;
        EXPECT_STREQ(out, p.path) << p.name;
    }
    const struct { const char* name; const char* path; } streams[] = {
        {"Speech.wav", "sfx\\Streams\\Speech"}, {".wav", ""}, {"abc", ""}, {"AVeryLongSpeechNameIndeed.wav", ""}};
    for (const auto& p : streams) {
        EXPECT_EQ(MakeSoundPath("sfx\\Streams\\", p.name, out, sizeof out), p.path[0] ? 1 : 0) << p.name;
        EXPECT_STREQ(out, p.path) << p.name;
    }
}

TEST_F(SoundMusic, ANewRecordCrossfadesWithTheLargerFadeTime) {
    Step(2);
    ASSERT_NE(sys->Music().slotA, 0);
    const ZWMusicRecordView old = {0.0f, 1.0f, kTheme, 0, 1, 1.0f, 0.8f};
    const ZWMusicRecordView next = {0.0f, 1.0f, kTheme, 0, 2, 3.0f, 0.8f};
    sys->StartMusic(&old, next, 0, 0);
    const ZWMusicFields& m = sys->Music();
    EXPECT_FLOAT_EQ(m.fadeTime, 3.0f);
    EXPECT_EQ(m.fadeMode, kFadeOutThenIn) << "the modes differ";
    EXPECT_EQ(m.nextState, 1);
    EXPECT_EQ(m.fadeTarget, 1) << "slot A is in use: the new stream goes to B";
    EXPECT_NE(m.slotB, 0);
}

TEST_F(SoundMusic, TheGlideReachesItsTargetInFiftyUpdates) {
    sys->SetCategoryVolume(2, 0.5f);
    sys->SetMusicTargetVolume(1.0f);
    for (int i = 0; i < 49; ++i) sys->UpdateMusic(sys->GetListenerRegion());
    EXPECT_LT(sys->GetPlainCategoryVolume(2), 0.999f);
    sys->UpdateMusic(sys->GetListenerRegion());
    EXPECT_NEAR(sys->GetPlainCategoryVolume(2), 1.0f, 1e-4f);
    sys->UpdateMusic(sys->GetListenerRegion());
    EXPECT_EQ(sys->MusicTargetVolume(), -1.0f);
}

TEST_F(SoundMusic, AMusicStreamFadesOutOverItsLastThreeSeconds) {
    WriteFile("sfx/Music/Short.xwma", BuildStream(MakeTone(220.0f, 3.5f, 0.4f), StreamCoding::kPcm));
    ZWSoundEntry& theme = Record(kTheme, 1);
    const ZWSoundEntry saved = theme;
    ZWSetName(theme.name, sizeof theme.name, "Short.wav");
    theme.flags &= ~kSoundLoops;
    ZWSoundTableEntry7* r = map->m_soundTables.music.At(0)->levels.At(0);
    const float fade = 0.1f;
    std::memcpy(&r->words[5], &fade, 4);
    Step(20);
    const ZWMusicFields& m = sys->Music();
    ASSERT_NE(m.slotA, 0);
    const uint32_t h = sys->GetVoiceStreamHandle(m.slotA);
    const float remaining = GetStreamRemaining(h);
    ASSERT_GT(remaining, 0.0f);
    ASSERT_LT(remaining, 3.0f);
    EXPECT_NEAR(GetStreamVolume(h), 0.8f * remaining / 3.0f, 0.05f);
    theme = saved;
}

TEST_F(SoundMusic, EndingAnOverrideWhenNoneRunsOnlyClearsThePendingName) {
    sys->SetOverridePending(1);
    std::snprintf(sys->MusicFields().name, kMusicNameChars, "%s", "Pending");
    sys->EndOverrideMusic(0, kFadeOutThenIn, 1.0f);
    EXPECT_STREQ(sys->Music().name, "");
    EXPECT_EQ(sys->Music().state, 0);
    EXPECT_EQ(sys->Music().fadeTime, -1.0f);
}

TEST_F(SoundMusic, OverrideMusicTakesTheFreeSlotAndEndsBackInTheAreasMusic) {
    Step(2);
    ASSERT_NE(sys->Music().slotA, 0);
    const int slot = sys->PlayOverrideMusic(kTheme, nullptr, 0.5f, 0);
    ASSERT_NE(slot, 0);
    EXPECT_EQ(slot, sys->Music().slotB);
    EXPECT_EQ(sys->Music().nextState, 2);
    EXPECT_FLOAT_EQ(sys->Music().fadeTime, 3.0f);
    EXPECT_EQ(sys->PlayOverrideMusic(kTheme, nullptr, 0.5f, 0), slot) << "the same track is the running override";
    sys->EndOverrideMusic(slot, kFadeOutThenIn, 1.0f);
    EXPECT_EQ(sys->Music().overrideSlot, 0);
    EXPECT_EQ(sys->Music().nextState, 1);
}

// A finished stream is only recorded on the thread that reports it; the sound update maps its handle to the slot
// it plays in and ends that slot's music. A handle that names no slot, or 0, stops nothing.
TEST_F(SoundMusic, AFinishedStreamEndsTheMusicOfItsSlotAtTheNextUpdate) {
    Step(2);
    const int slot = sys->PlayOverrideMusic(kTheme, nullptr, 0.5f, 0);
    ASSERT_NE(slot, 0);
    const uint32_t handle = sys->VoiceStream(slot).handle;
    ASSERT_NE(handle, 0u);
    std::thread([] { StreamStopMusicCallback(0u), StreamStopMusicCallback(0x7FFF0009u); }).join();
    Step(1);
    EXPECT_EQ(sys->Music().overrideSlot, slot) << "no slot named: nothing stopped";
    std::thread([handle] { StreamStopMusicCallback(handle); }).join();
    EXPECT_EQ(sys->Music().overrideSlot, slot) << "recorded only, until the sound update";
    Step(1);
    EXPECT_EQ(sys->Music().overrideSlot, 0);
    EXPECT_EQ(sys->Music().nextState, 1) << "back into the area's music";
    EXPECT_FLOAT_EQ(sys->Music().fadeTime, 3.0f);
}

TEST_F(SoundMusic, ALoopingMusicStreamFadesInAndStaysContinuousAcrossItsLoopPoints) {
    const Captured all = StepCapturing(110);
    // The 220 Hz loop of half a second fades in over the record's two seconds (mode 4) ...
    EXPECT_EQ(sys->Music().fadeTime, -1.0f) << "the fade in has ended";
    size_t start = 0;
    while (start < all.Frames() && std::fabs(all.samples[start * all.channels]) < 1e-4f) ++start;
    ASSERT_LT(start, all.Frames());
    EXPECT_LT(all.Rms(0, start, start + 2205), 0.5f * all.Rms(0, start + 88200, start + 88200 + 2205)) << "fading in";
    // ... and then no 10 ms window falls below 10 % of the median, over several loop points.
    std::vector<float> windows;
    for (size_t at = start + 88200 + 441; at + 441 <= all.Frames(); at += 441) windows.push_back(all.Rms(0, at, at + 441));
    ASSERT_GT(windows.size(), 50u);
    std::vector<float> sorted = windows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(sorted.front(), 0.1f * sorted[sorted.size() / 2]);
}

}  // namespace
