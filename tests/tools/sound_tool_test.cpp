// The sound tool's demo data: every sound begins and ends inside its 10 ms ramp, and every loop joins its end to
// its start, in the banks and in the music stream of the streams pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "tools/qentara-sound/sound_writer.h"

namespace {

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Checked {
    std::vector<int16_t> samples;
    bool loop;
};

// The sounds of a bank, decoded (mono and stereo, every channel interleaved).
std::vector<Checked> BankSounds(const std::vector<uint8_t>& bank) {
    std::vector<Checked> out;
    if (bank.size() < 4) return out;
    const uint32_t count = uint32_t(bank[2]) | uint32_t(bank[3]) << 8;
    for (uint32_t i = 0; i < count && 4 + 16 * (i + 1) <= bank.size(); ++i) {
        const uint8_t* r = bank.data() + 4 + 16 * i;
        const uint32_t offset = LoadLE32(r), size = LoadLE32(r + 4), format = LoadLE32(r + 8);
        const uint32_t channels = uint32_t(bank[format + 2]) | uint32_t(bank[format + 3]) << 8;
        const uint32_t bytes = size & 0x7FFFFFFFu;
        std::vector<uint8_t> data(bank.begin() + offset, bank.begin() + offset + bytes);
        out.push_back({DecodeAdpcm(data, channels), (size & 0x80000000u) != 0});
    }
    return out;
}

// A one-shot stays under its steady envelope (its peak) times the ramp over its first and last 441 samples,
// with room for the encoder's error; its final block's silence padding is not part of it.
void ExpectRamped(const std::vector<int16_t>& s, const char* what) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == 0) --end;
    ASSERT_GT(end, 2u * kRampFrames) << what;
    int peak = 0;
    for (size_t i = 0; i < end; ++i) peak = std::max(peak, std::abs(int(s[i])));
    const double slack = 0.03 * peak + 40.0;
    for (size_t i = 0; i < kRampFrames; ++i) {
        const double envelope = double(peak) * double(i + 1) / kRampFrames + slack;
        EXPECT_LE(std::abs(int(s[i])), envelope) << what << " starts at " << i;
        EXPECT_LE(std::abs(int(s[end - 1 - i])), envelope) << what << " ends at " << i;
    }
}

// A loop's last sample goes on into its first as its samples go on into each other.
void ExpectJoined(const std::vector<int16_t>& s, const char* what) {
    ASSERT_GT(s.size(), 2u) << what;
    int step = 0;
    for (size_t i = 1; i < s.size(); ++i) step = std::max(step, std::abs(int(s[i]) - int(s[i - 1])));
    EXPECT_LE(std::abs(int(s.front()) - int(s.back())), step + step / 10 + 40) << what;
}

TEST(SoundTool, DemoSoundsRampInAndOutAndLoopsJoinTheirEnds) {
    char tmpl[] = "/tmp/qentara_soundtool_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(std::system((std::string(QENTARA_SOUND_TOOL) + " demo " + dir + " >/dev/null 2>&1").c_str()), 0);
    int ramped = 0, loops = 0;
    for (const char* bank : {"Demo_Ambience", "Demo_Effects", "Flash_SFX"}) {
        const std::vector<Checked> sounds = BankSounds(Slurp(dir + "/sfx/" + bank + ".mdw"));
        ASSERT_FALSE(sounds.empty()) << bank;
        for (const Checked& c : sounds) {
            if (c.loop) ExpectJoined(c.samples, bank), ++loops;
            else ExpectRamped(c.samples, bank), ++ramped;
        }
    }
    EXPECT_EQ(loops, 2) << "the ambience loop and the emitter's hum";
    EXPECT_EQ(ramped, 8);  // with the graphs' "DemoBeep", the explosions' thump and the soldiers' call
    // The music streams of the pack: PCM that loops, the act's six seconds and the main menu's eight.
    const std::vector<uint8_t> pack = Slurp(dir + "/Streams.dat");
    ASSERT_GE(pack.size(), 4u);
    const uint32_t entries = LoadLE32(pack.data());
    for (const auto& [name, seconds] : {std::pair<const char*, int>{"DeckTheme", 6}, {"MenuTheme", 8}}) {
        const uint32_t wanted = HashFileName(("sfx\\Music\\" + std::string(name) + ".xwma").c_str());
        std::vector<int16_t> music;
        for (uint32_t i = 0; i < entries && 4 + 12 * (i + 1) <= pack.size(); ++i) {
            const uint8_t* e = pack.data() + 4 + 12 * i;
            if (LoadLE32(e) != wanted) continue;
            const uint32_t at = LoadLE32(e + 4), size = LoadLE32(e + 8);
            for (uint32_t p = at + 12; p + 8 <= at + size;) {
                const uint32_t chunk = LoadLE32(pack.data() + p + 4);
                if (std::memcmp(pack.data() + p, "data", 4) == 0)
                    for (uint32_t k = 0; k + 1 < chunk; k += 2)
                        music.push_back(int16_t(LoadLE32(pack.data() + p + 8 + k) & 0xFFFF));
                p += 8 + chunk + (chunk & 1);
            }
        }
        ASSERT_EQ(music.size(), size_t(seconds * 44100)) << name;
        ExpectJoined(music, name);
    }
    std::filesystem::remove_all(dir);
}

TEST(SoundTool, LoopTonesHoldWholePeriodsAndOneShotsTheirRamps) {
    for (float hz : {1500.0f, 441.0f, 277.2f, 61.7f}) {
        const PcmSound loop = MakeLoopTone(hz, 0.3f);
        ExpectJoined(loop.samples, "loop");
        EXPECT_NEAR(float(loop.Frames()) / 44100.0f, 0.3f, 1.0f / hz) << hz;
        ExpectRamped(MakeTone(hz, 0.3f).samples, "tone");
    }
    ExpectRamped(MakeNoise(0.2f).samples, "noise");
    ExpectRamped(MakeChord({220.0f, 330.0f}, 0.2f).samples, "chord");
}

}  // namespace

#include "tools/qentara-sound/capture_check.h"

namespace {

// The capture check's rules against captures made here: a world full of noise (the water ambience is white noise
// whose samples step by up to 0.5) holds no click, one sample out of its neighbours' line is one; the door's bursts
// and the override chord are counted and found against that noise, not in it.
TEST(SoundTool, CaptureCheckTellsClicksAndBurstsFromTheWorldsNoise) {
    const uint32_t rate = 44100;
    const size_t frames = rate * 24;
    std::vector<float> s(frames * 2);
    uint32_t x = 99;
    auto noise = [&] {
        x = x * 1664525u + 1013904223u;
        return float(int32_t(x >> 8) - 0x800000) / float(0x800000);
    };
    const double pi = 3.14159265358979;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The water ambience, the music's bass (fading in over 2 s) and its chord with no bass from 12 s, crossfaded
        // over a second; the door's 2 kHz bursts of 0.5 s at 5, 9 and 16 s, right of centre.
        const double alert = t < 12.0 ? 0.0 : std::min(1.0, t - 12.0);
        const double bass = std::min(1.0, t / 2.0) * (1.0 - alert);
        double v = 0.1 * bass * std::sin(2 * pi * 110 * t);
        for (double hz : {523.0, 659.0, 784.0}) v += 0.03 * alert * std::sin(2 * pi * hz * t);
        const bool door = (t > 5 && t < 5.5) || (t > 9 && t < 9.5) || (t > 16 && t < 16.5);
        const double d = door ? 0.05 * std::sin(2 * pi * 2000 * t) : 0.0;
        s[i * 2] = float(v + 0.12 * noise() + 0.5 * d);
        s[i * 2 + 1] = float(v + 0.12 * noise() + d);
    }
    CaptureExpectations e;
    e.emitterLines.clear();
    e.doorStarts = {5 * rate, 9 * rate, 16 * rate};
    e.alertEndSeconds = e.returnSeconds = 0.0f;
    auto lines = [&](const std::vector<float>& capture) {
        std::vector<std::string> report;
        CheckCapture(capture, e, &report);
        return report;
    };
    auto line = [](const std::vector<std::string>& report, const char* what) {
        for (const std::string& l : report)
            if (l.find(what) != std::string::npos) return l;
        return std::string("none: ") + what;
    };
    std::vector<std::string> clean = lines(s);
    EXPECT_EQ(line(clean, "click").rfind("ok:", 0), 0u) << line(clean, "click");
    EXPECT_EQ(line(clean, "machinery starts").rfind("ok: the door's 2000 Hz burst at its machinery starts: 3 of 3", 0), 0u)
        << line(clean, "machinery starts");
    // A start where nothing sounds is named.
    e.doorStarts.push_back(12 * rate);
    EXPECT_EQ(line(lines(s), "machinery starts").rfind("FAIL: the door's 2000 Hz burst at its machinery starts: 3 of 4 heard at 12.00 s", 0), 0u)
        << line(lines(s), "machinery starts");
    e.doorStarts.pop_back();
    EXPECT_EQ(line(clean, "chord starts").rfind("ok:", 0), 0u) << line(clean, "chord starts");
    EXPECT_NE(line(clean, "chord starts").find("at 12."), std::string::npos) << line(clean, "chord starts");
    // One sample out of place in the quiet of the bass alone (the noise lowered there): a click.
    for (size_t i = 3 * rate; i < 4 * rate; ++i) s[i * 2] = float(0.1 * std::sin(2 * pi * 110 * double(i) / rate)), s[i * 2 + 1] = s[i * 2];
    s[(3 * rate + 4000) * 2] += 0.2f;
    EXPECT_EQ(line(lines(s), "click").rfind("FAIL:", 0), 0u) << line(lines(s), "click");
}


// The override music's end, timed from the output frame of the game's end order: its chord (three notes that beat in
// the check's 20 ms windows) falls over 3 s from that frame, then the bass comes back over 3 s. A cut, a fade twice as
// long, a bass that stays away and an end frame a second off what was heard each fail their line.
TEST(SoundTool, CaptureCheckTimesTheOverrideMusicsEndFromTheGamesEndOrder) {
    const uint32_t rate = 44100;
    const double pi = 3.14159265358979, ends = 13.5;
    struct Case {
        const char* what;
        double fadeOut;     // of the chord, from its end (0: cut)
        bool bassBack;      // the bass fades back in over 3 s once the chord is gone
        double frameOff;    // the end order's frame against the fade heard, in seconds
        bool chordOk, bassOk;
    };
    const Case cases[] = {
        {"a 3 s fade from the end order", 3.0, true, 0.0, true, true},
        {"a fade begun 0.3 s after the order (the mix's block)", 3.0, true, -0.3, true, true},
        {"a cut (the bass then back too soon)", 0.0, true, 0.0, false, false},
        {"a 6 s fade", 6.0, true, 0.0, false, false},
        {"no return of the bass", 3.0, false, 0.0, true, false},
        {"an end frame 1 s before the fade", 3.0, true, -1.0, false, false},
    };
    for (const Case& c : cases) {
        const size_t frames = rate * 26;
        std::vector<float> s(frames * 2);
        uint32_t x = 7;
        for (size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double up = t < 12.0 ? 0.0 : std::min(1.0, t - 12.0);
            const double down = c.fadeOut > 0 ? std::clamp((t - ends) / c.fadeOut, 0.0, 1.0) : (t < ends ? 0.0 : 1.0);
            const double gone = ends + c.fadeOut;
            const double back = c.bassBack ? std::clamp((t - gone) / 3.0, 0.0, 1.0) : 0.0;
            const double bass = std::min(1.0, t / 2.0) * (1.0 - up) + back;
            double v = 0.1 * bass * std::sin(2 * pi * 110 * t);
            for (double hz : {523.0, 659.0, 784.0}) v += 0.03 * up * (1.0 - down) * std::sin(2 * pi * hz * t);
            x = x * 1664525u + 1013904223u;
            s[i * 2] = s[i * 2 + 1] = float(v + 0.01 * (float(int32_t(x >> 8) - 0x800000) / float(0x800000)));
        }
        CaptureExpectations e;
        e.emitterLines.clear();
        e.alertEndFrame = uint64_t((ends + c.frameOff) * rate);
        std::vector<std::string> report;
        CheckCapture(s, e, &report);
        auto line = [&](const char* what) {
            for (const std::string& l : report)
                if (l.find(what) != std::string::npos) return l;
            return std::string("none: ") + what;
        };
        EXPECT_EQ(line("the chord fades out").rfind(c.chordOk ? "ok:" : "FAIL:", 0), 0u) << c.what << ": "
                                                                                         << line("the chord fades out");
        EXPECT_EQ(line("the bass fades back").rfind(c.bassOk ? "ok:" : "FAIL:", 0), 0u) << c.what << ": "
                                                                                        << line("the bass fades back");
    }
}

}  // namespace
