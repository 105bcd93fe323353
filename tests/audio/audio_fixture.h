#pragma once
// One audio engine per test process, its output captured pass by pass, and data written by the
// sound tool's writers into a folder that the file layer reads loose files from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_engine_internal.h"
#include "audio/engine/sound_bank.h"
#include "tools/qentara-sound/sound_writer.h"

// Interleaved stereo frames at 44100 Hz.
struct Captured {
    std::vector<float> samples;
    uint32_t channels = 2;
    size_t Frames() const { return samples.size() / channels; }
    float Rms(int channel, size_t from, size_t to) const {
        double sum = 0;
        to = std::min(to, Frames());
        if (to <= from) return 0.0f;
        for (size_t i = from; i < to; ++i) sum += double(samples[i * channels + channel]) * samples[i * channels + channel];
        return float(std::sqrt(sum / double(to - from)));
    }
    // Frequency from rising zero crossings of one channel.
    float Frequency(int channel, size_t from, size_t to) const {
        to = std::min(to, Frames());
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = from + 1; i < to; ++i)
            if (samples[(i - 1) * channels + channel] < 0.0f && samples[i * channels + channel] >= 0.0f) {
                if (crossings == 0) first = i;
                last = i;
                ++crossings;
            }
        return crossings > 1 ? float(crossings - 1) * 44100.0f / float(last - first) : 0.0f;
    }
};

class AudioEngineFixture : public ::testing::Test {
protected:
    static std::string& Dir() {
        static std::string dir;
        return dir;
    }
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/qentara_audio_XXXXXX";
        Dir() = mkdtemp(tmpl);
        SetDataRoot(Dir().c_str());
        // Never backwards: pool voices released by an earlier suite rest for ticks counted from their release.
        if (TimerTickCount.load() < 1000) TimerTickCount.store(1000);
        ASSERT_EQ(InitAudioEngine(), 1);
        g_Audio.system->BeginCapture(true);
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + Dir() + "'";
        (void)std::system(cmd.c_str());
    }
    void SetUp() override {
        SetMinimumAudibleVolume(0.0f);  // the engine's start value; a sound system's level set-up raises it
        Render(0.02f);
    }
    void TearDown() override {
        StopAllVoices();
        Render(0.05f);
        AdvanceTicks(10);
    }

    static void AdvanceTicks(uint32_t n) { TimerTickCount.fetch_add(n); }
    static void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = Dir() + "/" + name;
        size_t slash = path.find_last_of('/');
        std::string mk = "mkdir -p '" + path.substr(0, slash) + "'";
        (void)std::system(mk.c_str());
        ASSERT_TRUE(WriteBytes(path, bytes));
    }
    // Mixes seconds of output.
    static Captured Render(float seconds) {
        Captured c;
        c.channels = g_Audio.masterChannels;
        EXPECT_EQ(g_Audio.system->RenderCapture(uint32_t(seconds * 44100.0f), &c.samples), 1);
        return c;
    }
    // Runs both update passes over every slot.
    static void UpdateAllSlots() {
        for (int i = 0; i < 8; ++i) {
            UpdateVoicePlayback();
            UpdateVoices3D();
        }
    }
};
