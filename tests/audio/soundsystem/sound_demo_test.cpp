// The demo act's sounds as the game starts them: the area's music fading in and the emitter's hum in room 2,
// heard from room 1 through the listener's right and left, captured to a WAV file beside the test.
#include "tests/audio/soundsystem/sound_system_fixture.h"

#include "app/core/byte_io.h"

namespace {

class SoundDemo : public SoundSystemFixture {};

// Energy of one channel at a frequency (a single DFT bin over the window).
float Band(const Captured& c, int channel, float hz, size_t from, size_t to) {
    double re = 0, im = 0;
    to = std::min(to, c.Frames());
    for (size_t i = from; i < to; ++i) {
        const double phase = 2.0 * M_PI * hz * double(i) / 44100.0;
        re += c.samples[i * c.channels + channel] * std::cos(phase);
        im += c.samples[i * c.channels + channel] * std::sin(phase);
    }
    return to > from ? float(2.0 * std::sqrt(re * re + im * im) / double(to - from)) : 0.0f;
}

TEST_F(SoundDemo, TheAreasMusicAndTheEmitterAreHeardFromTheirSidesAndCapturedToAFile) {
    const Captured all = StepCapturing(80);
    const ZWEmitterState* hum = nullptr;
    for (int i = 0; i < EmitterCount(*map); ++i) {
        ZWEmitterView e;
        if (GetEmitter(*map, i, &e) && e.uid == 8010) hum = sys->GetEmitterState(i);
    }
    ASSERT_NE(hum, nullptr);
    EXPECT_NE(hum->handle, 0u) << "emitter 8010 plays";
    const size_t late = all.Frames() - 44100 / 2;
    // Facing +y from (200, 200), the emitter at x 600 lies to the right (x is right of +y with up -z).
    const float right = Band(all, 1, 1500.0f, late, all.Frames()), left = Band(all, 0, 1500.0f, late, all.Frames());
    EXPECT_GT(right, 1.5f * left) << "the hum on the right";
    EXPECT_GT(Band(all, 0, 220.0f, late, all.Frames()), 0.05f) << "the music";
    EXPECT_LT(Band(all, 0, 220.0f, 0, 2205), Band(all, 0, 220.0f, late, all.Frames()) * 0.5f) << "the music fades in";
    ByteWriter w;
    const uint32_t bytes = uint32_t(all.samples.size() * 2);
    w.Bytes("RIFF", 4);
    w.U32(36 + bytes);
    w.Bytes("WAVEfmt ", 8);
    w.U32(16);
    w.U16(1);
    w.U16(uint16_t(all.channels));
    w.U32(44100);
    w.U32(44100 * 2 * all.channels);
    w.U16(uint16_t(2 * all.channels));
    w.U16(16);
    w.Bytes("data", 4);
    w.U32(bytes);
    for (float s : all.samples) w.I16(int16_t(std::max(-1.0f, std::min(1.0f, s)) * 32767.0f));
    EXPECT_TRUE(WriteBytes("audio_demo_capture.wav", w.Bytes()));
}

}  // namespace
