// Cues of the demo act's cue table as bank voices and streams, interface voices, ducking and subtitles.
#include "tests/audio/soundsystem/sound_system_fixture.h"

#include <map>

#include "app/core/random.h"
#include "audio/audio_hooks.h"
#include "game/game_flow.h"

namespace {

class SoundCues : public SoundSystemFixture {};

TEST_F(SoundCues, TheThirtyThirdCueIsRefused) {
    for (int i = 0; i < kMaxCueInstances; ++i) {
        Sound3DParams p = At(200.0f + float(i), 200.0f, -150.0f);
        ASSERT_GT(sys->PlayCue("Window Break", 1, 0, &p, 1.0f, 0, 0, 1, 0), 0) << i;
    }
    Sound3DParams p = At(300.0f, 300.0f, -150.0f);
    EXPECT_EQ(sys->PlayCue("Window Break", 1, 0, &p, 1.0f, 0, 0, 1, 0), 0);
    EXPECT_EQ(sys->CueInstances().Count(), kMaxCueInstances);
}

TEST_F(SoundCues, ARunningCueAnswersItsHandleAndTheRepeatDelayRunsInGameTime) {
    AddCue("Chime", kSurge, 2.0f);
    const int32_t first = sys->PlayCue("Chime", 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
    ASSERT_GT(first, 0);
    EXPECT_EQ(sys->PlayCue("Chime", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), first) << "no second instance";
    Render(0.6f);
    UpdateAllSlots();
    ASSERT_EQ(IsVoiceStopped(uint32_t(first)), 1);
    EXPECT_EQ(sys->PlayCue("Chime", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), -1) << "the delay starts";
    AdvanceGameTime(1.9f);
    EXPECT_EQ(sys->PlayCue("Chime", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), -1);
    AdvanceGameTime(0.2f);
    EXPECT_GT(sys->PlayCue("Chime", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), 0) << "two seconds later it plays again";
}

TEST_F(SoundCues, PositionalRequestsWithin500UnitsShareOneSound) {
    const struct { float apart; bool same; } rows[] = {{400.0f, true}, {600.0f, false}};
    for (const auto& r : rows) {
        Sound3DParams a = At(200.0f, 300.0f, -150.0f), b = At(200.0f + r.apart, 300.0f, -150.0f);
        const int32_t ha = sys->PlayCue("Window Break", 1, 0, &a, 1.0f, 0, 0, 0, 0);
        const int32_t hb = sys->PlayCue("Window Break", 1, 0, &b, 1.0f, 0, 0, 0, 0);
        ASSERT_GT(ha, 0);
        ASSERT_GT(hb, 0);
        EXPECT_EQ(ha == hb, r.same) << r.apart;
        StopAllVoices();
        sys->ResetLevel();
    }
}

TEST_F(SoundCues, ACulledEntryPlaysNothingAndAddsNothing) {
    Sound3DParams far = At(200.0f, 20000.0f, -150.0f);
    EXPECT_EQ(sys->PlayCue("Window Break", 1, 0, &far, 1.0f, 0, 0, 0, 0), 0) << "beyond the cue's 10000 units";
    EXPECT_EQ(sys->CueInstances().Count(), 0);
}

TEST_F(SoundCues, ACuesRunningInstancesAreCounted) {
    Sound3DParams a = At(200.0f, 300.0f, -150.0f), b = At(800.0f, 300.0f, -150.0f);
    const int32_t ha = sys->PlayCue("Window Break", 1, 0, &a, 1.0f, 0, 0, 0, 0);
    ASSERT_GT(ha, 0);
    ASSERT_GT(sys->PlayCue("Window Break", 1, 0, &b, 1.0f, 0, 0, 0, 0), 0);
    EXPECT_EQ(sys->CountCueInstances("Window Break"), 2);
    EXPECT_EQ(sys->CountCueInstances("No Such Cue"), 0);
    sys->StopCueInstance(uint32_t(ha));
    EXPECT_EQ(sys->CountCueInstances("Window Break"), 1);
}

TEST_F(SoundCues, WaterPowerCuesKeepPlayingWhenSilent) {
    AddCue("PlainSurge", kSurge);
    const struct { const char* cue; int kept; } rows[] = {{"Water_Powers_Surge", 1}, {"PlainSurge", 0}};
    for (const auto& r : rows) {
        const int32_t h = sys->PlayCue(r.cue, 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
        ASSERT_GT(h, 0) << r.cue;
        SetVoiceVolume(uint32_t(h), 0.0f);
        UpdateAllSlots();
        EXPECT_EQ(IsVoiceStopped(uint32_t(h)) == 0, r.kept != 0) << r.cue;
        StopVoice(uint32_t(h));
    }
}

// The water powers' loop follows the trigger: a running instance takes a new volume (times its category's), a
// handle no instance has is refused.
TEST_F(SoundCues, ARunningInstanceTakesANewVolume) {
    const int32_t h = sys->PlayCue("Water_Powers_Surge", 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(sys->SetCueInstanceVolume(uint32_t(h), 0.4f), 1);
    EXPECT_FLOAT_EQ(sys->CueInstances().At(0)->volume, 0.4f);
    EXPECT_FLOAT_EQ(GetVoiceVolume(uint32_t(h)), sys->GetPlainCategoryVolume(1) * 0.4f);
    EXPECT_EQ(sys->SetCueInstanceVolume(uint32_t(h) + 1000u, 0.4f), 0);
    EXPECT_EQ(sys->SetCueInstanceVolume(uint32_t(h), NAN), 0);
    StopVoice(uint32_t(h));
}

// A generator state whose next draw for the total is d, for each d.
std::map<int, uint32_t> SeedsForDraws(int total) {
    std::map<int, uint32_t> seeds;
    for (uint32_t s = 1; seeds.size() < size_t(total) && s < 100000; ++s) {
        const int d = int((uint32_t(total) * (RandomStep(s) & 0xFFFFu)) >> 16);
        seeds.emplace(d, s);
    }
    return seeds;
}

TEST_F(SoundCues, TheWeightedChoiceTakesTheFirstEntryWhoseRunningTotalExceedsTheDraw) {
    const struct { int32_t w0, w1; int draws[4]; } rows[] = {
        {3, 1, {0, 0, 0, 1}},  // totals 3 and 4
        {1, 2, {0, 1, 1, -1}}, // totals 1 and 3
        {0, 5, {1, 1, 1, 1}},  // weight 0 never chosen while another is above 0
        {-4, 2, {1, 1, -1, -1}},
        {0, 0, {0, -1, -1, -1}},
    };
    int n = 0;
    for (const auto& r : rows) {
        char name[16];
        std::snprintf(name, sizeof name, "Weights%d", n++);
        AddCue(name, kGlass, 0.0f, 0, r.w0);
        AddCueEntry(map->m_soundTables.namedTables.At(map->m_soundTables.namedTables.Count() - 1), kSurge, r.w1);
        const int total = (r.w0 > 0 ? r.w0 : 0) + (r.w1 > 0 ? r.w1 : 0);
        const std::map<int, uint32_t> seeds = SeedsForDraws(total > 0 ? total : 1);
        for (int d = 0; d < 4 && r.draws[d] >= 0; ++d) {
            RandomState = seeds.at(d);
            ZWCueEntry e;
            ASSERT_EQ(sys->ChooseCueEntry(name, &e), 1);
            EXPECT_EQ(e.soundId, r.draws[d] ? kSurge : kGlass) << name << " draw " << d;
        }
    }
    ZWCueEntry e;
    EXPECT_EQ(sys->ChooseCueEntry("NoSuchCue", &e), 0);
}

TEST_F(SoundCues, SubtitleModesListDialogueOrEverythingAndNeverTheUnlistedKind) {
    AddCue("Unlisted", kBreath);
    const struct { int mode; const char* cue; bool listed; } rows[] = {
        {0, "CaptainGreeting", false}, {1, "CaptainGreeting", true}, {1, "Water_Powers_Surge", false},
        {2, "Water_Powers_Surge", true}, {1, "MarraBreath", true},    {7, "Unlisted", false},
    };
    const uint32_t dialogue = Record(kBreath).flags;
    for (const auto& r : rows) {
        sys->ResetLevel();
        if (std::strcmp(r.cue, "Unlisted") == 0) Record(kBreath).flags = (dialogue & 0xFFFFu) | (15u << 16);
        sys->SetSubtitleMode(r.mode);
        sys->PlayCue(r.cue, 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
        EXPECT_EQ(sys->GetNumSubtitles() == 1, r.listed) << r.mode << " " << r.cue;
        Record(kBreath).flags = dialogue;
    }
    // Dialogue through the interface path too, played or a placeholder.
    sys->ResetLevel();
    sys->SetSubtitleMode(1);
    EXPECT_NE(sys->PlayCue2D(1.0f, kBreath, 0), 0u);
    Record(kBreath).flags = dialogue | 0x80u;
    EXPECT_EQ(sys->PlayCue2D(1.0f, kBreath, 0), 0u) << "a placeholder plays nothing";
    Record(kBreath).flags = dialogue;
    EXPECT_EQ(sys->GetNumSubtitles(), 2);
}

// The options' subtitles switch (the main menu's "Subtitles: On") is what the frame's sound phase turns into a mode.
TEST_F(SoundCues, TheSubtitlesOptionListsDialogueUntilItIsSwitchedOff) {
    const int32_t saved = GameOptions.subtitles;
    GameOptions.subtitles = 0;
    ApplySubtitleOption(*sys);
    sys->PlayCue("CaptainGreeting", 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
    EXPECT_EQ(sys->GetNumSubtitles(), 0) << "off by default";
    GameOptions.subtitles = 1;
    ApplySubtitleOption(*sys);
    EXPECT_EQ(sys->GetSubtitleMode(), kSubtitleModeDialogue);
    sys->PlayCue("CaptainGreeting", 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
    sys->PlayCue("Water_Powers_Surge", 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
    EXPECT_EQ(sys->GetNumSubtitles(), 1) << "the dialogue line only";
    sys->SetSubtitleMode(kSubtitleModeAll);
    ApplySubtitleOption(*sys);
    EXPECT_EQ(sys->GetSubtitleMode(), kSubtitleModeAll) << "a wider mode set while the switch is on stays";
    GameOptions.subtitles = 0;
    ApplySubtitleOption(*sys);
    EXPECT_EQ(sys->GetNumSubtitles(), 0);
    GameOptions.subtitles = saved;
}

TEST_F(SoundCues, APlaceholderStaysListedForTheSecondsOfItsNameUnderItsCutName) {
    sys->SetSubtitleMode(1);
    EXPECT_EQ(sys->PlayCue("CaptainGreeting", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), 0) << "no audio";
    ASSERT_EQ(sys->GetNumSubtitles(), 1);
    char name[64];
    sys->GetSubtitleName(0, name, sizeof name);
    EXPECT_STREQ(name, "Captain_Greeting");
    EXPECT_STREQ(sys->GetSubtitleSpeaker(0), "Captain");
    EXPECT_FLOAT_EQ(sys->GetSubtitleProgress(0), 1.0f);
    char small[5];
    sys->GetSubtitleName(0, small, sizeof small);
    EXPECT_STREQ(small, "Capt") << "the copy stays within its buffer";
    Step();
    AdvanceGameTime(3.4f);
    Step();
    EXPECT_EQ(sys->GetNumSubtitles(), 1);
    AdvanceGameTime(0.2f);
    Step();
    EXPECT_EQ(sys->GetNumSubtitles(), 0) << "after 3.5 seconds";
}

// The speaker search looks for "Marra", the speaking test for "marra", both comparing exactly; the speaking test also
// takes the entry the search finds, so that one player answers both.
TEST_F(SoundCues, ThePlayerSpeakerIsFoundByItsExactName) {
    EXPECT_EQ(sys->FindPlayerSpeaker(), 1) << "\"Marra\", the demo's second speaker";
    sys->SetSubtitleMode(2);
    EXPECT_EQ(sys->IsPlayerSpeaking(), 0);
    ASSERT_GT(sys->PlayCue("MarraBreath", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), 0);
    EXPECT_EQ(sys->IsPlayerSpeaking(), 1);
    struct Case {
        const char* name;
        int found, speaking;
    } const cases[] = {{"Marra", 1, 1}, {"marra", -1, 1}, {"mARRA", -1, 0}, {"MARRA", -1, 0}};
    for (const Case& k : cases) {
        std::memset(map->m_speakerNames.At(1)->name, 0, 6);
        std::memcpy(map->m_speakerNames.At(1)->name, k.name, std::strlen(k.name));
        EXPECT_EQ(sys->FindPlayerSpeaker(), k.found) << k.name;
        EXPECT_EQ(sys->IsPlayerSpeaking(), k.speaking) << k.name;
    }
}

// Ducking categories of the map: index 0 "Dialogue", 1 "All", 2 "Water", and a fourth of the test's own.
class SoundDucking : public SoundSystemFixture {
protected:
    void SetUp() override {
        SoundSystemFixture::SetUp();
        ZWDuckingCategory* loud = map->m_soundTables.ducking.PushBack();
        ZWSetName(loud->name, sizeof loud->name, "Loud");
        loud->value = 3;
        loud->level = 0.0f;
        Pair(2, 0, 0.2f);
        Pair(2, 3, 0.0f);
        map->m_soundTables.ducking.At(2)->level = 0.0f;
        sys->Init(map.get());
        sys->SetState(kSoundRunning);
    }
    void Pair(int category, int index, float level) {
        uint32_t bits;
        std::memcpy(&bits, &level, 4);
        map->m_soundTables.ducking.At(category)->pairs.PushBack(uint64_t(bits) << 32 | uint32_t(index));
    }
    uint32_t Voice(float volume) { return PlayVoice(int32_t(map->m_soundGroups[1].bankHandle), 0, volume, nullptr, 0, -1, 0, 0.0f, 0); }
    float Target(int category) const { return sys->DuckingFade(category) ? sys->DuckingFade(category)->current : -1.0f; }
};

TEST_F(SoundDucking, TheSmallestPriorityWinsAndASilentEntrySortsLast) {
    const uint32_t water = Voice(0.5f), loud = Voice(0.5f);
    sys->AddDuckingEntry(3, 0, loud, 0.0f, 1);
    sys->AddDuckingEntry(2, 0, water, 0.5f, 1);
    sys->AddDuckingEntry(1, 0, water, 1.0f, 1);  // priority 0: never ducks
    ASSERT_EQ(sys->DuckingEntries().Count(), 2);
    sys->UpdateDucking();
    EXPECT_EQ(sys->ActiveDuckingCategory(), 2) << "\"Water\" (priority 1) over the silent \"Loud\"";
    EXPECT_EQ(sys->DuckingEntries().At(0)->category, 2);
    // Strength 0.5 and level 0.2 with a pseudo-category of 1.0: 1 - 0.25 x 0.8.
    EXPECT_NEAR(Target(0), 0.8f, 1e-5f);
    EXPECT_NEAR(Target(3), 0.0f, 1e-6f) << "a level of 0 silences whatever the strength";
    EXPECT_NEAR(Target(2), 1.0f, 1e-6f);
    EXPECT_NEAR(GetCategoryVolume(0), 0.8f, 1e-5f) << "the engine's category table follows";
    StopVoice(water);
    StopVoice(loud);
}

TEST_F(SoundDucking, TheRunningStrengthGrowsByThePseudoCategoryAtEachDuckedCategory) {
    sys->always = 0.6f;
    map->m_soundTables.ducking.At(2)->pairs.Free();
    Pair(2, 0, 0.5f);
    Pair(2, 1, 0.5f);
    Pair(2, 3, 0.5f);
    const uint32_t water = Voice(0.3f);
    sys->AddDuckingEntry(2, 0, water, 0.3f, 1);
    sys->UpdateDucking();
    const float s1 = 0.5f, s2 = 0.5f / 0.6f, s3 = 1.0f;
    EXPECT_NEAR(Target(0), 1.0f - s1 * s1 * 0.5f, 1e-4f);
    EXPECT_NEAR(Target(1), 1.0f - s2 * s2 * 0.5f, 1e-4f);
    EXPECT_NEAR(Target(3), 1.0f - s3 * s3 * 0.5f, 1e-4f);
    StopVoice(water);
}

}  // namespace
