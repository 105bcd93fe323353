// Voices coming and going while others play: a held tone keeps its shape and its time, whether the other voices
// start between passes or from another thread while the engine mixes.
#include "tests/audio/audio_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class VoicesComeAndGo : public AudioEngineFixture {
protected:
    // A held 1500 Hz loop (the demo's hum) and a near-silent one-shot of 30 ms. The loop is 640 periods, 147 blocks of
    // 128 frames: a bank sound plays whole blocks, and a loop that ends inside one would play the block's padding.
    static int32_t Bank() {
        static int32_t bank = 0;
        if (!bank) {
            WriteFile("sfx/ComeAndGo.mdw", BuildBank({{MakeLoopTone(1500.0f, 18816.0f / 44100.0f, 0.4f), true},
                                                      {MakeTone(30.0f, 0.03f, 0.001f), false}}));
            bank = LoadSoundBank("sfx\\ComeAndGo.mhw");
        }
        return bank;
    }
    // Frames of channel 0 more than 0.05 off the line of their two neighbours: the held tone at 0.32 bends by 0.023 at
    // most, the one-shots by far less; a sample dropped, doubled or put in at a pass start by 0.1 and more.
    static std::vector<size_t> OutOfLine(const Captured& c) {
        std::vector<size_t> out;
        for (size_t i = 1; i + 1 < c.Frames(); ++i) {
            float a = c.samples[(i - 1) * c.channels], b = c.samples[i * c.channels], d = c.samples[(i + 1) * c.channels];
            if (std::fabs(b - 0.5f * (a + d)) > 0.05f) out.push_back(i);
        }
        return out;
    }
    static void Expect(const Captured& c, const char* what) {
        std::vector<size_t> bad = OutOfLine(c);
        for (size_t k = 0; k < bad.size() && k < 3; ++k)
            ADD_FAILURE() << what << ": frame " << bad[k] << " (pass offset " << bad[k] % 441 << ") is out of line";
        EXPECT_TRUE(bad.empty()) << what << ": " << bad.size() << " samples out of line";
        EXPECT_GT(c.Rms(0, 0, c.Frames()), 0.15f) << what << ": the tone was heard";
    }
};

// The tone on a pitched voice and on a voice with the reverb's send (both mixed before the plain voices), and
// between passes eight one-shots started on other voices (plain, pitched, with the reverb's send), some stopped.
TEST_F(VoicesComeAndGo, AHeldToneKeepsItsShapeAsOtherVoicesStartAndStopBetweenPasses) {
    for (int reverb = 0; reverb < 2; ++reverb) {
        uint32_t tone = PlayVoice(Bank(), 0, 0.8f, nullptr, reverb, -1, !reverb, 0.0f, 0);
        ASSERT_NE(tone, 0u);
        Render(0.1f);
        Captured all;
        all.channels = g_Audio.masterChannels;
        for (uint32_t n = 0; n < 800; ++n) {
            uint32_t h = PlayVoice(Bank(), 1, 1.0f, nullptr, int(n & 1), -1, (n & 2) != 0, 0.0f, 0);
            if (h && n % 3 == 0) StopVoice(h);
            AdvanceTicks(1);
            if (n % 8 == 7) {
                Captured c = Render(0.01f);
                all.samples.insert(all.samples.end(), c.samples.begin(), c.samples.end());
            }
        }
        Expect(all, reverb ? "tone with the reverb's send" : "pitched tone");
        StopAllVoices();
        Render(0.05f);
        AdvanceTicks(10);
    }
}

// The same from another thread while the engine mixes, the tone's volume and pitch set and both update passes run
// there too (the game's and the sound work's calls).
TEST_F(VoicesComeAndGo, AHeldToneKeepsItsShapeWhileAnotherThreadStartsStopsAndSteersVoices) {
    uint32_t tone = PlayVoice(Bank(), 0, 0.8f, nullptr, 0, -1, 1, 0.0f, 0);
    ASSERT_NE(tone, 0u);
    Render(0.1f);
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (uint32_t n = 0; !done.load(); ++n) {
            uint32_t h = PlayVoice(Bank(), 1, 1.0f, nullptr, int(n & 1), -1, (n & 2) != 0, 0.0f, 0);
            SetVoiceVolume(tone, 0.8f);
            SetVoicePitch(tone, (n & 1) ? 0.013f : 0.0131f);
            UpdateVoicePlayback();
            UpdateVoices3D();
            if (h && n % 3 == 0) StopVoice(h);
            AdvanceTicks(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    Captured c = Render(2.0f);
    done = true;
    other.join();
    Expect(c, "tone steered from another thread");
    StopVoice(tone);
}

}  // namespace
