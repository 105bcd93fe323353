// Region sounds, area ambient records and positional emitters as the listener moves through the demo act.
#include "tests/audio/soundsystem/sound_system_fixture.h"

#include <string>

#include "app/core/console.h"

namespace {

std::string g_console;
void CaptureConsole(int, const char* text, int) { g_console += text; }
size_t Count(const std::string& text, const char* what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SoundAmbient : public SoundSystemFixture {
protected:
    uint32_t RectUid(float x, float y, float z) {
        const ZWRect* r = map->GetRect(map->FindRectAtFocus(MakeVec3(x, y, z)));
        return r ? r->uid : 0;
    }
    // The emitter record of a uid, and its index.
    ZWSoundRecord* Emitter(uint32_t uid, int* index) {
        for (int i = 0; i < map->m_sounds.count[0]; ++i)
            if (map->m_sounds.At(0, i)->uid == uid) return *index = i, map->m_sounds.At(0, i);
        return nullptr;
    }
    static uint32_t Bits(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    // Plays the rest of a short sound out and lets the engine see it end.
    void PlayOut() {
        Render(0.6f);
        UpdateAllSlots();
    }
};

TEST_F(SoundAmbient, ARegionSoundRestartsAfterItsDelayOnlyWhileTheListenerStaysInItsRegion) {
    Step();
    ZWRegionSound r = {map->FindLargestAreaRect(sys->GetListenerRegion()), kSurge, 0, 1.0f, 5.0f, {}, 0, -1.0f};
    sys->RegionSounds().PushBack(r);
    const ZWRegionSound& s = *sys->RegionSounds().At(0);
    Step();
    ASSERT_NE(s.handle, 0u) << "it plays in its region";
    PlayOut();
    Step();
    EXPECT_EQ(s.handle, 0u);
    EXPECT_GT(s.nextStart, 0.0f) << "the delay runs";
    AdvanceGameTime(4.8f);
    Step();
    EXPECT_EQ(s.handle, 0u);
    Listen(600.0f, 200.0f, -150.0f);  // room 2: another region
    AdvanceGameTime(0.5f);
    Step();
    EXPECT_EQ(s.handle, 0u) << "not outside its region";
    Listen(200.0f, 200.0f, -150.0f);
    Step();
    EXPECT_NE(s.handle, 0u) << "five seconds on, back in its region";
}

TEST_F(SoundAmbient, ARegionSoundBoundToRectanglesStopsWhenTheListenerLeavesThem) {
    Listen(1000.0f, 200.0f, -150.0f);  // room 3, in the region of room 2
    Step();
    ZWRegionSound r = {map->FindLargestAreaRect(sys->GetListenerRegion()), kHum, kRegionSoundListedRects, 1.0f, 0.0f,
                       {}, 0, -1.0f};
    r.rects.PushBack(int32_t(RectUid(1000.0f, 200.0f, -150.0f)));
    sys->RegionSounds().PushBack(r);
    const ZWRegionSound& s = *sys->RegionSounds().At(0);
    Step();
    ASSERT_NE(s.handle, 0u);
    const uint32_t h = s.handle;
    Listen(600.0f, 200.0f, -150.0f);  // room 2: the same region, another rectangle
    Step();
    EXPECT_EQ(s.handle, 0u);
    EXPECT_EQ(IsVoiceStopped(h), 1);
}

TEST_F(SoundAmbient, AnAreaAmbientRecordStopsInItsExcludedRectanglesAndStartsAgainOutside) {
    ZWAreaAmbient a = {0, kHum, 0, 1.0f, 0.0f, 0, -1.0f, {}};
    a.excluded.PushBack(1);  // room 1
    sys->AreaAmbience().PushBack(a);
    const ZWAreaAmbient& s = *sys->AreaAmbience().At(0);
    Step();
    EXPECT_EQ(s.handle, 0u) << "the listener stands in room 1";
    Listen(600.0f, 200.0f, -150.0f);
    Step();
    ASSERT_NE(s.handle, 0u);
    Listen(200.0f, 200.0f, -150.0f);
    Step();
    EXPECT_EQ(s.handle, 0u);
    Listen(600.0f, 200.0f, -150.0f);
    Step();
    EXPECT_NE(s.handle, 0u);
}

TEST_F(SoundAmbient, AnEmitterExactlyAtItsOuterRadiusIsStopped) {
    int index = -1;
    ZWSoundRecord* e = Emitter(8010, &index);
    ASSERT_NE(e, nullptr);
    e->position = {600.0f, 200.0f, -150.0f, 0.0f};  // 400 from the listener
    const struct { float outer; bool plays; } rows[] = {{400.0f, false}, {401.0f, true}};
    for (const auto& r : rows) {
        e->fileValues[1] = Bits(r.outer);
        Step();
        EXPECT_EQ(sys->GetEmitterState(index)->handle != 0, r.plays) << r.outer;
    }
}

TEST_F(SoundAmbient, ARepeatingEmitterRestartsItsDelayAfterTheEndOfEachPlay) {
    int index = -1;
    ZWSoundRecord* e = Emitter(8010, &index);
    ASSERT_NE(e, nullptr);
    e->fileValues[2] = uint32_t(kSurge);
    e->fileValues[3] = kEmitterAlways | kEmitterRepeat | (250u << 12);
    const ZWEmitterState& st = *sys->GetEmitterState(index);
    Step();
    ASSERT_NE(st.handle, 0u) << "the first time it comes in range";
    PlayOut();
    Step();
    EXPECT_EQ(st.handle, 0u);
    AdvanceGameTime(2.4f);
    Step();
    EXPECT_EQ(st.handle, 0u);
    AdvanceGameTime(0.2f);
    Step();
    EXPECT_NE(st.handle, 0u) << "2.5 seconds after the end";
}

TEST_F(SoundAmbient, OfTwoMusicEmittersInOneFrameOnlyTheFirstStartsMusic) {
    int a = -1, b = -1;
    ZWSoundRecord* first = Emitter(8001, &a);
    ZWSoundRecord* second = Emitter(8010, &b);
    ASSERT_NE(first, nullptr);
    for (ZWSoundRecord* e : {first, second}) {
        e->position = {600.0f, 200.0f, -150.0f, 0.0f};
        e->fileValues[0] = Bits(100.0f);
        e->fileValues[1] = Bits(2000.0f);
        e->fileValues[2] = uint32_t(kTheme);
        e->fileValues[3] = kEmitterAlways | kEmitterStream | kEmitterOneShot;
    }
    Step();
    const int playing = (sys->GetEmitterState(a)->handle != 0) + (sys->GetEmitterState(b)->handle != 0);
    EXPECT_EQ(playing, 1);
    EXPECT_NE(sys->Music().overrideSlot, 0);
}

// A playing emitter is reported again each time the view brings it clearly to the listener's other side, once.
TEST_F(SoundAmbient, APlayingEmitterReportsEachTurnToTheOtherSideOnce) {
    int index = -1;
    ZWSoundRecord* e = Emitter(8010, &index);
    ASSERT_NE(e, nullptr);
    e->position = {600.0f, 200.0f, -150.0f, 0.0f};  // 400 along +x from the listener
    const ConsoleForwardHook previous = SetConsoleForwardHook(CaptureConsole);
    g_console.clear();
    Step(2);
    const std::string started = g_console;
    ASSERT_NE(sys->GetEmitterState(index)->handle, 0u);
    g_console.clear();
    // Looking along -y the listener's right turns round (one line, and none while it stays there); looking along +y
    // again turns it back; a small turn that leaves it on its side says nothing.
    const struct { float tx, ty; size_t turns; } rows[] = {{0.0f, -100.0f, 1}, {0.0f, -100.0f, 0}, {0.0f, 100.0f, 1},
                                                           {30.0f, 100.0f, 0}};
    for (const auto& r : rows) {
        view.target = MakeVec3(200.0f + r.tx, 200.0f + r.ty, -150.0f);
        g_console.clear();
        Step();
        EXPECT_EQ(Count(g_console, "Sound: emitter 8010 turns: gain "), r.turns) << r.tx << ", " << r.ty << "\n" << g_console;
    }
    SetConsoleForwardHook(previous);
    EXPECT_EQ(Count(started, "Sound: emitter 8010 starts: gain "), 1u) << started;
}

}  // namespace
