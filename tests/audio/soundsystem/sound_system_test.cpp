// The sound-system interface: its states, the volume categories, pause, suspension, the level reset and the
// listener's region and rectangle, on the demo act.
#include "tests/audio/soundsystem/sound_system_fixture.h"

#include <atomic>
#include <string>
#include <thread>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "audio/soundsystem/sound_debug.h"

namespace {

class SoundSystemStates : public SoundSystemFixture {};

TEST(SoundSystemWithoutMap, DoesNothingAndAnswersNone) {
    TestSoundSystem s;
    ZWCameraView v = {};
    Sound3DParams p = {};
    s.Update(&v, 1, 0, 0);
    EXPECT_EQ(s.GetState(), 0);
    EXPECT_EQ(s.PlayCue("Window Break", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), 0);
    EXPECT_EQ(s.StopCue("Window Break"), -1);
    EXPECT_EQ(s.PlayScriptSound3D(0, 0, 1.0f, p), -1);
    EXPECT_EQ(s.EnterGeneralLock(), 0);
    EXPECT_EQ(s.TryEnterGeneralLock(), 0);
    EXPECT_EQ(s.FindDuckingCategory("All"), -1);
    EXPECT_EQ(s.playerCalls, 0);
}

TEST_F(SoundSystemStates, CategoryVolumesKeepTheirScalesAndRefuseLevelsOutsideZeroToOne) {
    // The 0.8 levels of Init read 1.0 in every category, the pseudo-category always.
    for (int c = 0; c <= 4; ++c) EXPECT_FLOAT_EQ(sys->ZWSoundSystem::GetCategoryVolume(c), 1.0f) << c;
    EXPECT_FLOAT_EQ(GetMinimumAudibleVolume(), 0.16f);
    const struct { int category; float set; float read; } rows[] = {
        {1, 0.5f, 0.5f}, {1, 1.5f, 0.5f}, {1, -0.1f, 0.5f}, {0, 0.25f, 0.25f}, {3, 1.0f, 1.0f}, {2, 0.0f, 0.0f}};
    for (const auto& r : rows) {
        sys->SetCategoryVolume(r.category, r.set);
        EXPECT_NEAR(sys->GetPlainCategoryVolume(r.category), r.read, 1e-6f) << r.category << " " << r.set;
    }
    EXPECT_NEAR(GetMinimumAudibleVolume(), 0.2f * (0.5f / 1.6286645f), 1e-7f) << "from category 1's stored level";
    sys->ResetCategoryVolumes();
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(sys->GetPlainCategoryVolume(c), 0.8f, 1e-6f) << c;
        EXPECT_EQ(sys->IsCategoryChanged(c), 1);
    }
    EXPECT_NEAR(GetMinimumAudibleVolume(), 0.09824f, 1e-6f);
}

TEST_F(SoundSystemStates, AnUpdateWhileTheGeneralLockIsHeldDoesNothing) {
    std::atomic<int> held{0}, release{0};
    std::thread holder([&] {
        sys->GeneralLock().Enter();
        held = 1;
        while (!release) std::this_thread::yield();
        sys->GeneralLock().Leave();
    });
    while (!held) std::this_thread::yield();
    sys->Update(&view, 0, 1, 0);
    const int state = sys->GetState(), players = sys->playerCalls;
    release = 1;
    holder.join();
    EXPECT_EQ(state, kSoundRunning) << "no suspension entered";
    EXPECT_EQ(players, 0);
    EXPECT_EQ(sys->speechPauses, 0);
}

TEST_F(SoundSystemStates, SuspensionIsEnteredOnceAndLeavingItMarksEveryCategory) {
    Step(1, 1);
    Step(1, 1);
    EXPECT_EQ(sys->GetState(), kSoundSuspended);
    EXPECT_EQ(sys->speechPauses, 1) << "entering twice pauses once";
    Step(1, 0);
    EXPECT_EQ(sys->GetState(), kSoundRunning);
    EXPECT_EQ(sys->speechResumes, 1);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sys->changedSeen[c], 1) << c;
}

TEST_F(SoundSystemStates, AStateOfTwoSetDuringTheUpdatePausesAtItsEnd) {
    ASSERT_NE(sys->PlaySound2D(sys->GetInterfaceBank(), 0, 1, 1.0f), 0u);
    ASSERT_EQ(sys->InterfaceVoiceCount(), 1);
    sys->setStateDuringUpdate = kSoundPaused;
    Step();
    EXPECT_EQ(sys->GetState(), kSoundPaused);
    EXPECT_EQ(sys->InterfaceVoiceCount(), 0) << "the pause clears the interface voices";
    EXPECT_EQ(sys->GetListenerRegion(), -1);
    const int players = sys->playerCalls;
    Step();
    EXPECT_EQ(sys->playerCalls, players) << "a paused update returns early";
    sys->Resume();
    EXPECT_EQ(sys->GetState(), kSoundRunning);
}

// (A listener in its region always lies in one of the region's rectangles: the region is found by the point
// with its height.)
TEST_F(SoundSystemStates, TheListenersRectangleHoldsItOnItsBoundary) {
    const int room1 = map->FindIndexByUid(kUidRect, 1), room2 = map->FindIndexByUid(kUidRect, 2);
    const struct { Vec3 at; int rect; } rows[] = {
        {MakeVec3(200, 200, -150), room1},
        {MakeVec3(0, 50, 0), room1},       // its side, on the floor
        {MakeVec3(400, 200, -150), -2},    // the shared side: the first listed rectangle of its region
        {MakeVec3(600, 400, -300), room2},  // the far side and the ceiling
    };
    for (const auto& r : rows) {
        Listen(r.at.x, r.at.y, r.at.z);
        Step();
        const int region = map->GetRegionAtFocus(r.at);
        ASSERT_GE(region, 0);
        EXPECT_EQ(sys->GetListenerRegion(), region);
        if (r.rect == -2) EXPECT_GE(sys->GetListenerRect(), 0);
        else EXPECT_EQ(sys->GetListenerRect(), r.rect) << r.at.x << " " << r.at.y << " " << r.at.z;
    }
}

TEST_F(SoundSystemStates, AnIdleSystemKeepsItsListenerAndOnlyTracksItsRegion) {
    Listen(200.0f, 200.0f, -150.0f);
    Step();
    const Vec3 before = sys->GetListener().position;
    const int region = sys->GetListenerRegion();
    ASSERT_GE(region, 0);
    sys->SetState(0);
    Listen(5000.0f, 5000.0f, -100.0f);
    Step();
    EXPECT_FLOAT_EQ(sys->GetListener().position.x, before.x) << "the source is not read while idle";
    EXPECT_FLOAT_EQ(sys->GetListener().position.y, before.y);
    EXPECT_EQ(sys->GetListenerRegion(), region) << "the region follows the kept listener";
    sys->SetState(kSoundRunning);
    Step();
    EXPECT_FLOAT_EQ(sys->GetListener().position.x, 5000.0f);
    EXPECT_EQ(sys->GetListenerRegion(), -1);
}

TEST_F(SoundSystemStates, WithoutAListenerRegionOnlyInterfaceVoicesStreamsAndDuckingAreUpdated) {
    const uint32_t voice = sys->PlaySound2D(sys->GetInterfaceBank(), 0, 1, 1.0f);
    ASSERT_NE(voice, 0u);
    Listen(5000.0f, 5000.0f, -100.0f);
    const int reverb = sys->reverbCalls, threat = sys->threatCalls, players = sys->playerCalls;
    sys->SetCategoryVolume(0, 0.5f);
    Step();
    EXPECT_EQ(sys->GetListenerRegion(), -1);
    EXPECT_EQ(sys->reverbCalls, reverb);
    EXPECT_EQ(sys->threatCalls, threat);
    EXPECT_EQ(sys->playerCalls, players);
    EXPECT_NEAR(GetVoiceVolume(voice), 0.5f, 1e-5f) << "the interface voice follows its category";
}

TEST_F(SoundSystemStates, TheLevelResetKeepsTheMusicSlotsAndStopsTheOtherStreams) {
    Step(3);
    const ZWMusicFields& m = sys->Music();
    ASSERT_NE(m.slotA, 0) << "the area's music started";
    const uint32_t music = sys->GetVoiceStreamHandle(m.slotA);
    int slot = 0;
    ASSERT_EQ(sys->PlayStreamInSlot(kHello, &slot, 0, nullptr, 1.0f, 0, 0, 0), 1);
    const uint32_t speech = sys->GetVoiceStreamHandle(slot);
    AudioTaskList()->Wait();
    sys->ResetLevel();
    EXPECT_EQ(IsStreamStopped(music), 0);
    EXPECT_EQ(sys->GetVoiceStreamHandle(m.slotA), music);
    EXPECT_EQ(IsStreamStopped(speech), 1);
    EXPECT_EQ(sys->VoiceStream(slot).flags, 0u);
}

std::string g_soundSystemConsole;
void SoundSystemCaptureConsole(int, const char* text, int) { g_soundSystemConsole += text; }

// "qenta.soundinfo" on the one sound system, bound to the demo act and a few updates into play.
TEST_F(SoundSystemStates, SoundInfoTellsTheStateListenerMusicAndPlayingEmitters) {
    ZWSoundSystem& one = SoundSystem();
    one.Init(map.get());
    one.SetState(kSoundRunning);
    for (int i = 0; i < 3; ++i) one.Update(&view, 0, 0, 0);
    RegisterSoundInfoCommand();
    const ConsoleForwardHook previous = SetConsoleForwardHook(SoundSystemCaptureConsole);
    g_soundSystemConsole.clear();
    EXPECT_EQ(RunConsoleLine(0, "qenta.soundinfo"), 1);
    SetConsoleForwardHook(previous);
    for (const char* line : {"Sound: state running\n", "Sound: listener region ", "at (200, 200, -150)",
                             "Sound: music state 1", "Sound: emitter 8010 plays: gain "})
        EXPECT_NE(g_soundSystemConsole.find(line), std::string::npos) << line << " in\n" << g_soundSystemConsole;
    // The game's level end: the reverb its listener's room set goes with it.
    one.StopAllMusic();
    one.ResetLevel();
    one.ResetLevelSounds();
    one.Init(nullptr);
}

}  // namespace
