// Voice streams in their slots (owners, suspension, category volumes, the new level) and named sounds.
#include "tests/audio/soundsystem/sound_system_fixture.h"

namespace {

class VoiceStreams : public SoundSystemFixture {
protected:
    // A second-list sound of the effects group that is not speech, and its stream file.
    int32_t AddWaterStream() {
        WriteFile("sfx/Streams/Water.xwma", BuildStream(MakeTone(500.0f, 2.0f, 0.3f), StreamCoding::kPcm));
        ZWSoundEntry e;
        ZWSetName(e.name, sizeof e.name, "Water.wav");
        std::vector<ZWSoundEntry>& list = ZWGetMapDataStore(*map)->sounds[1][1];
        list.push_back(e);
        return int32_t(1 << 16 | int32_t(list.size() - 1));
    }
    int Play(int32_t id, int32_t owner = 0) {
        int slot = 0;
        if (!sys->PlayStreamInSlot(id, &slot, owner, nullptr, 1.0f, 0, 0, 0)) return 0;
        AudioTaskList()->Wait();
        return slot;
    }
};

TEST_F(VoiceStreams, DialogueOfAnotherOwnerIsRefusedAndANewOwnerStopsTheOthers) {
    sys->SetCurrentOwner(5);
    EXPECT_EQ(Play(kHello, 7), 0) << "owner 7 is not current";
    const int slot = Play(kHello, 5);
    ASSERT_NE(slot, 0);
    EXPECT_EQ(sys->VoiceStream(slot).ownerKey, 5);
    EXPECT_EQ(sys->VoiceStream(slot).flags & kSlotSpeech, kSlotSpeech);
    const uint32_t h = sys->GetVoiceStreamHandle(slot);
    sys->SetCurrentOwner(9);
    EXPECT_EQ(IsStreamStopped(h), 1);
    EXPECT_EQ(sys->VoiceStream(slot).flags, 0u);
    EXPECT_EQ(sys->PlayStreamInSlot(kTheme, nullptr, 0, nullptr, 1.0f, 0, 0, 0), 0) << "music is refused";
}

TEST_F(VoiceStreams, TwoNamesOfOneSoundAndStopsThatKeepToTheirKind) {
    const int slot = Play(kHello);
    ASSERT_NE(slot, 0);
    sys->AddNamedSound("First", slot, 1, 0, 0, 0);
    sys->AddNamedSound("Second", slot, 1, 0, 0, 0);
    sys->AddNamedSound("second", slot, 1, 0, 0, 0);  // the same name without regard to case: not added again
    ASSERT_EQ(sys->NamedSounds().Count(), 2);
    sys->StopNamedSounds("First", 0);
    EXPECT_EQ(sys->NamedSounds().Count(), 2) << "flag 0 never touches a voice stream";
    EXPECT_EQ(IsStreamStopped(sys->GetVoiceStreamHandle(slot)), 0);
    sys->StopNamedSounds("FIRST", 1);
    EXPECT_EQ(sys->NamedSounds().Count(), 1);
    EXPECT_STREQ(sys->NamedSounds().At(0)->name, "Second") << "the other name stays until its sound ends";
    sys->UpdateNamedSounds();
    EXPECT_EQ(sys->NamedSounds().Count(), 0);
    // A name longer than the entry holds is cut, never overrun.
    const std::string longName(80, 'n');
    sys->AddNamedSound(longName.c_str(), 3, 0, 0, 0, 1);
    EXPECT_EQ(std::strlen(sys->NamedSounds().At(0)->name), size_t(kNamedSoundChars - 1));
}

TEST_F(VoiceStreams, ANamedSoundIsNotFinishedWhileItsSubtitleIsListed) {
    sys->SetSubtitleMode(2);
    const int slot = Play(kHello);
    ASSERT_NE(slot, 0);
    sys->AddNamedSound("Line", slot, 1, 0, 0, 0);
    StopStream(sys->GetVoiceStreamHandle(slot));
    EXPECT_EQ(sys->IsNamedSoundFinished("Line", 1), 0) << "its subtitle is still listed";
    Step();
    AdvanceGameTime(0.1f);
    Step();
    EXPECT_EQ(sys->IsNamedSoundFinished("Line", 1), 1);
    EXPECT_EQ(sys->IsNamedSoundFinished("Line", 1), 1) << "no entry: finished";
}

TEST_F(VoiceStreams, SuspensionPausesVoiceStreamsAndTheNextUpdateResumesThem) {
    const int slot = Play(kHello);
    ASSERT_NE(slot, 0);
    const uint32_t h = sys->GetVoiceStreamHandle(slot);
    Step(1, 1);
    EXPECT_EQ(sys->VoiceStream(slot).flags & kSlotPaused, kSlotPaused);
    EXPECT_EQ(IsStreamPaused(h), 1);
    Step(1, 0);
    EXPECT_EQ(sys->VoiceStream(slot).flags & kSlotPaused, 0u);
    EXPECT_EQ(IsStreamPaused(h), 0);
}

TEST_F(VoiceStreams, EachVoiceStreamFollowsTheVolumeOfItsOwnCategory) {
    const int speech = Play(kHello), water = Play(AddWaterStream());
    ASSERT_NE(speech, 0);
    ASSERT_NE(water, 0);
    const uint32_t hs = sys->GetVoiceStreamHandle(speech), hw = sys->GetVoiceStreamHandle(water);
    sys->SetCategoryVolume(1, 0.5f);
    Step();
    EXPECT_NEAR(GetStreamVolume(hw), 0.5f, 1e-4f);
    EXPECT_NEAR(GetStreamVolume(hs), 1.0f, 1e-4f);
    sys->SetCategoryVolume(3, 0.25f);
    Step();
    EXPECT_NEAR(GetStreamVolume(hs), 0.25f, 1e-4f);
    EXPECT_NEAR(GetStreamVolume(hw), 0.5f, 1e-4f);
}

TEST_F(VoiceStreams, ANewLevelStopsEveryVoiceStreamButTheMusic) {
    Step(2);
    const int music = sys->Music().slotA;
    ASSERT_NE(music, 0);
    const int slot = Play(AddWaterStream());
    ASSERT_NE(slot, 0);
    const uint32_t h = sys->GetVoiceStreamHandle(slot), hm = sys->GetVoiceStreamHandle(music);
    Step(1, 0, 1);
    EXPECT_EQ(IsStreamStopped(h), 1);
    EXPECT_EQ(sys->VoiceStream(slot).flags, 0u);
    EXPECT_EQ(IsStreamStopped(hm), 0);
}

}  // namespace
