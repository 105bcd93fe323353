// Positional voices: pan and distance curve as the listener moves, reverb tails, handle 3D.
#include "tests/audio/audio_fixture.h"

#include "audio/engine/sound_work.h"

#include <atomic>
#include <thread>

namespace {

class Positional : public AudioEngineFixture {
protected:
    static int32_t Bank() {
        static int32_t bank = 0;
        if (!bank) {
            // A held level (a constant loop of whole coded blocks) shows a change of its matrix or volume as steps between
            // samples.
            PcmSound held;
            held.samples.assign(35 * kAdpcmSamplesPerBlock, int16_t(0.4f * 32767.0f));
            WriteFile("sfx/Space.mdw", BuildBank({{MakeLoopTone(441.0f, 0.3f, 0.5f), true}, {MakeNoise(0.1f, 0.5f), false},
                                                  {held, true}}));
            bank = LoadSoundBank("sfx\\Space.mhw");
        }
        return bank;
    }
    static void PlaceListener(float x, float y) {
        ListenerDesc d = {};
        d.position = {x, y, 0.0f, 0.0f};
        d.front = {0.0f, 1.0f, 0.0f, 0.0f};
        d.top = {0.0f, 0.0f, -1.0f, 0.0f};
        SetListener(d, 0);
        UpdateAllSlots();
        Render(0.05f);
    }
    static Sound3DParams At(float x, float y) {
        Sound3DParams p = {};
        p.position = {x, y, 0.0f, 0.0f};
        p.innerRadius = 100.0f;
        p.outerRadius = 1000.0f;
        return p;
    }
};

// Curve over distance / R with r = 1 m, R = 10 m.
float CurveGain(float metres) {
    float d = metres / 10.0f;
    return d <= 0.1f ? 1.0f : (d >= 1.0f ? 0.0f : 1.0f - (d - 0.1f) / 0.9f);
}

TEST_F(Positional, PanAndAttenuationFollowTheListener) {
    Sound3DParams p = At(0.0f, 0.0f);
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, &p, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    // The listener faces +y (game); the sound at the origin.
    PlaceListener(0.0f, -50.0f);
    Captured near = Render(0.1f);
    float nearGain = near.Rms(0, 0, near.Frames()) + near.Rms(1, 0, near.Frames());
    EXPECT_NEAR(near.Rms(0, 0, near.Frames()), near.Rms(1, 0, near.Frames()), 0.01f) << "ahead: balanced";
    const struct { float listenerY; } ahead[] = {{-300.0f}, {-550.0f}, {-800.0f}};
    for (const auto& a : ahead) {
        PlaceListener(0.0f, a.listenerY);
        Captured c = Render(0.1f);
        float gain = c.Rms(0, 0, c.Frames()) + c.Rms(1, 0, c.Frames());
        EXPECT_NEAR(gain / nearGain, CurveGain(-a.listenerY / 100.0f), 0.03f) << a.listenerY;
    }
    PlaceListener(0.0f, -1200.0f);
    Captured far = Render(0.1f);
    EXPECT_LT(far.Rms(0, 0, far.Frames()), 0.002f) << "beyond the outer radius";
    // Sideways: the listener left of the sound hears it on the right, and the other way round.
    const struct { float listenerX; int louder; } sides[] = {{-300.0f, 1}, {300.0f, 0}};
    for (const auto& s : sides) {
        PlaceListener(s.listenerX, 0.0f);
        Captured c = Render(0.1f);
        float l = c.Rms(0, 0, c.Frames()), r = c.Rms(1, 0, c.Frames());
        EXPECT_GT(s.louder ? r : l, 2.0f * (s.louder ? l : r)) << s.listenerX;
    }
    PlaceListener(0.0f, 0.0f);
    StopVoice(h);
}

// A playing sound's pan and level changes reach the mix ramped over a few passes: the largest step between two
// samples of a held level is a fraction of the change, not the change in one sample (a click heard when the
// listener turns or the sound's volume drops).
TEST_F(Positional, PanAndLevelChangesOfAPlayingSoundArriveRampedNotInOneSample) {
    const struct Case {
        const char* what;
        float fromX, toX;  // the listener's place, right then left of the sound
        float volume;      // the sound's volume after the change
    } cases[] = {{"the listener crosses to the sound's other side", 300.0f, -300.0f, 1.0f},
                 {"the sound's volume drops", 300.0f, 300.0f, 0.3f},
                 {"both at once", -300.0f, 300.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceListener(c.fromX, 0.0f);
        Sound3DParams p = At(0.0f, 0.0f);
        uint32_t h = PlayVoice(Bank(), 2, 1.0f, &p, 0, -1, 0, 0.0f, 0);
        ASSERT_NE(h, 0u);
        Render(0.1f);
        Captured before = Render(0.02f);
        ListenerDesc d = {};
        d.position = {c.toX, 0.0f, 0.0f, 0.0f};
        d.front = {0.0f, 1.0f, 0.0f, 0.0f};
        d.top = {0.0f, 0.0f, -1.0f, 0.0f};
        SetListener(d, 0);
        ASSERT_EQ(SetVoiceVolume(h, c.volume), 1);
        UpdateAllSlots();
        Captured during = Render(0.2f);
        Captured after = Render(0.02f);
        int changed = 0;
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const float from = before.samples[(before.Frames() - 1) * 2 + ch];
            const float to = after.samples[ch];
            float largest = std::fabs(during.samples[ch] - from);
            for (size_t i = 1; i < during.Frames(); ++i)
                largest = std::max(largest, std::fabs(during.samples[i * 2 + ch] - during.samples[(i - 1) * 2 + ch]));
            if (std::fabs(to - from) > 0.03f) ++changed;
            EXPECT_LE(largest, std::fabs(to - from) / 3.0f + 1e-3f)
                << "channel " << ch << ": " << from << " to " << to << " with a step of " << largest;
            EXPECT_NEAR(after.samples[(after.Frames() - 1) * 2 + ch], to, 1e-3f) << "channel " << ch << " has settled";
        }
        EXPECT_GT(changed, 0) << "the change is heard";
        StopVoice(h);
        Render(0.05f);
        AdvanceTicks(10);
    }
    PlaceListener(0.0f, 0.0f);
}

TEST_F(Positional, ZeroRadiiUseTheSmallestCurveAndHandleReportsIt) {
    Sound3DParams p = At(200.0f, 300.0f);
    p.innerRadius = p.outerRadius = 0.0f;
    p.effectFlags = kSoundTransmission;
    p.lowFrequency = 1000.0f;
    p.highFrequency = 8000.0f;
    p.lowGain = -3.0f;
    p.highGain = -12.0f;
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, &p, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    Render(0.03f);
    Sound3DParams back;
    ASSERT_EQ(GetVoice3D(h, &back), 1);
    EXPECT_NEAR(back.position.x, 200.0f, 1e-3f);
    EXPECT_NEAR(back.position.y, 300.0f, 1e-3f);
    EXPECT_NEAR(back.innerRadius, 1.0f, 1e-4f);
    EXPECT_NEAR(back.outerRadius, 101.0f, 1e-3f);
    EXPECT_EQ(back.effectFlags, kSoundTransmission);
    EXPECT_FLOAT_EQ(back.highGain, -12.0f);
    Sound3DParams moved = back;
    moved.outerRadius = 0.0f;
    EXPECT_EQ(SetVoice3D(h, moved), 0) << "an outer radius of 0 refuses the move";
}

TEST_F(Positional, MoveWhileTheSlotLockIsBusyKeepsOnlyTheEffects) {
    Sound3DParams p = At(200.0f, 300.0f);
    uint32_t h = PlayVoice(Bank(), 0, 1.0f, &p, 0, -1, 0, 0.0f, 0);
    ASSERT_NE(h, 0u);
    Sound3DParams moved = At(-400.0f, 100.0f);
    moved.effectFlags = kSoundTransmission;
    moved.lowFrequency = 1000.0f;
    moved.highFrequency = 8000.0f;
    std::atomic<int> held{0}, release{0};
    std::thread holder([&] {
        VoiceSlotLock.Enter();
        held = 1;
        while (!release) std::this_thread::yield();
        VoiceSlotLock.Leave();
    });
    while (!held) std::this_thread::yield();
    const int result = SetVoice3D(h, moved);
    release = 1;
    holder.join();
    EXPECT_EQ(result, 1);
    Sound3DParams back;
    ASSERT_EQ(GetVoice3D(h, &back), 1);
    EXPECT_NEAR(back.position.x, -400.0f, 1e-3f) << "the voice moved";
    EXPECT_NEAR(back.position.y, 100.0f, 1e-3f);
    EXPECT_EQ(back.effectFlags, 0u) << "the effects stay as they were";
    ASSERT_EQ(SetVoice3D(h, moved), 1);
    ASSERT_EQ(GetVoice3D(h, &back), 1);
    EXPECT_EQ(back.effectFlags, kSoundTransmission) << "with the lock free the effects follow";
    StopVoice(h);
}

TEST_F(Positional, ReverbAddsEnergyAfterTheDrySignalEnds) {
    PlaceListener(0.0f, 0.0f);
    const float underwater[13] = {0, -1000, -100, 0, 1.49f, 0.5f, -449, 0.007f, 1700, 0.011f, 100, 100, 5000};
    const struct { int reverb; bool tail; } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SetReverbParameters(underwater, c.reverb, 1.0f, 0.0f);
        uint32_t h = PlayVoice(Bank(), 1, 1.0f, nullptr, c.reverb, -1, 0, 0.0f, 0);
        ASSERT_NE(h, 0u);
        Captured out = Render(0.5f);
        float tail = out.Rms(0, size_t(0.25f * 44100), size_t(0.45f * 44100));
        if (c.tail) EXPECT_GT(tail, 0.002f); else EXPECT_LT(tail, 0.0005f);
        AdvanceTicks(10);
    }
    SetReverbParameters(underwater, 0, 1.0f, 0.0f);
}

}  // namespace
