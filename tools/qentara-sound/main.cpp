// qentara-sound: writes sound banks, streams and the demo's sound data.
//
//   qentara-sound demo OUTDIR [SPEECH.wav]   the demo's banks under OUTDIR/sfx and Streams.dat
//   qentara-sound bank OUT SOUND...          a bank; SOUND is tone:HZ:SECONDS[:loop],
//                                            stereo:HZ:SECONDS, noise:SECONDS or wav:FILE
//   qentara-sound stream OUT pcm|adpcm SOUND [--chain]
//   qentara-sound check-capture RAW CHANNELS RATE left|right GAIN [left|right GAIN]... [doors F,F,...] [band FROM-TO]... [ends F]
//                                            checks a capture of the demo's sound (32-bit floats)
//   qentara-sound wav RAW CHANNELS RATE OUT.wav [SECONDS]
//                                            a capture as a 16-bit WAV, and the RMS of each channel per window
//                                            (1 s unless given)
//   qentara-sound check-windows RAW CHANNELS RATE NAME:[>]HZ:FRAME[:SECONDS]...
//                                            each band (a tone, or with > the noise above HZ) heard from its
//                                            output frame (0.5 s unless given)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "app/core/pack_file.h"
#include "tools/qentara-sound/capture_check.h"
#include "tools/qentara-sound/sound_writer.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs{"qentara-sound"};

const char kSoundForms[] = "tone:HZ:SECONDS[:loop], stereo:HZ:SECONDS, noise:SECONDS or wav:FILE";

const char kUsage[] =
    "usage: qentara-sound demo OUTDIR [SPEECH.wav]\n"
    "       qentara-sound bank OUT SOUND...\n"
    "       qentara-sound stream OUT pcm|adpcm SOUND [--chain]\n"
    "       qentara-sound check-capture RAW CHANNELS RATE left|right GAIN [left|right GAIN]... [doors F,F,...] [band FROM-TO]... [ends F]\n"
    "       qentara-sound check-windows RAW CHANNELS RATE NAME:[>]HZ:FRAME[:SECONDS]...\n"
    "       qentara-sound wav RAW CHANNELS RATE OUT.wav [SECONDS]\n"
    "SOUND: tone:HZ:SECONDS[:loop], stereo:HZ:SECONDS, noise:SECONDS, wav:FILE\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return kToolUsageError;
}

// A sound of the command line; false (reported, naming the sound) when it is none.
bool ParseSound(const std::string& spec, BankSound* out) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t at; (at = spec.find(':', start)) != std::string::npos; start = at + 1) f.push_back(spec.substr(start, at - start));
    f.push_back(spec.substr(start));
    const bool tone = f[0] == "tone", stereo = f[0] == "stereo", noise = f[0] == "noise";
    const size_t fields = noise ? 2 : 3;
    if (tone || stereo || noise) {
        float hz = 0, seconds = 0;
        const bool extra = f.size() > fields && !(tone && f.size() == 4 && f[3] == "loop");
        if (f.size() < fields || extra) {
            kArgs.Fail("sound \"%s\" is not %s", spec.c_str(),
                       tone ? "tone:HZ:SECONDS[:loop]" : stereo ? "stereo:HZ:SECONDS" : "noise:SECONDS");
            return false;
        }
        if ((!noise && !kArgs.Float("HZ", f[1].c_str(), 1.0f, 20000.0f, &hz)) ||
            !kArgs.Float("SECONDS", f[fields - 1].c_str(), 0.01f, 600.0f, &seconds))
            return false;
        out->loop = tone && f.size() == 4;
        out->sound = noise ? MakeNoise(seconds) : out->loop ? MakeLoopTone(hz, seconds) : MakeTone(hz, seconds, 0.5f, stereo ? 2 : 1);
        return true;
    }
    if (f[0] == "wav" && f.size() >= 2 && spec.size() > 4) {
        std::string error;
        if (ReadWavFile(spec.substr(4), &out->sound, &error)) return true;
        kArgs.Fail("%s", error.c_str());
        return false;
    }
    const bool wavName = spec.size() > 4 && strcasecmp(spec.c_str() + spec.size() - 4, ".wav") == 0;
    kArgs.Fail("bad sound \"%s\": a sound is %s%s%s", spec.c_str(), kSoundForms,
               wavName ? "; for this file write wav:" : "", wavName ? spec.c_str() : "");
    return false;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (WriteBytes(path, bytes)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// A looping chord over a bass: each of the three notes swells in turn `swells` times a loop, between floor and
// floor + range of its gain 0.1. Whole periods of every part fit the loop, so its end joins its start.
PcmSound SwellingChord(double seconds, double bassHz, double bassGain, const double (&notes)[3], double swells,
                       double floor, double range) {
    PcmSound s;
    const uint32_t frames = uint32_t(seconds * kWriterRate);
    s.samples.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kWriterRate;
        double v = bassGain * std::sin(2.0 * M_PI * bassHz * t);
        for (int k = 0; k < 3; ++k) {
            const double swell = 0.5 + 0.5 * std::cos(2.0 * M_PI * (swells * t / seconds - k / 3.0));
            v += 0.1 * (floor + range * swell) * std::sin(2.0 * M_PI * notes[k] * t);
        }
        s.samples[i] = int16_t(std::lround(v * 32767.0));
    }
    return s;
}

// The demo music "DeckTheme": six seconds, a sustained chord of 220, 277 and 330 Hz whose voicing changes once a
// loop over a steady 110 Hz bass.
PcmSound DeckTheme() { return SwellingChord(6.0, 110.0, 0.2, {220.0, 277.0, 330.0}, 1.0, 0.4, 0.6); }

// The main menu's music "MenuTheme": eight seconds, a D minor chord of 294, 349 and 440 Hz whose notes swell one
// after another twice a loop over a 147 Hz bass.
PcmSound MenuTheme() { return SwellingChord(8.0, 147.0, 0.18, {294.0, 349.0, 440.0}, 2.0, 0.2, 0.8); }

// The 29 sounds of the "WaterSounds" group in the order the game's water ambience names them: the four depth
// loops, nine swells, four small and two medium waves, two surfs and a large wave, two hisses, the under-water
// rumble, the heartbeat, three sprays and the rumble once more.
PcmSound Tap(float hz, float seconds, float amplitude);

// A step in water: a short splash of noise over the dry step's tap.
PcmSound WaterStep() {
    PcmSound s = MakeNoise(0.3f, 0.15f, 33);
    const PcmSound tap = Tap(1250.0f, 0.15f, 0.6f);
    for (uint32_t i = 0; i < s.Frames(); ++i) {
        const double env = std::exp(-double(i) / double(kWriterRate) * 10.0);
        const int32_t v = int32_t(std::lround(double(s.samples[i]) * env)) + (i < tap.Frames() ? tap.samples[i] : 0);
        s.samples[i] = int16_t(std::clamp(v, -32767, 32767));
    }
    ApplyRamps(s);
    return s;
}

std::vector<BankSound> WaterSounds() {
    std::vector<BankSound> s;
    for (uint32_t depth = 0; depth < 4; ++depth) s.push_back({MakeNoise(2.0f, 0.15f + 0.05f * float(depth), 20 + depth), true});
    // Entry 7 is the water step (and the swimming noise): a splash with the steps' 1250 Hz tap in it.
    for (uint32_t i = 0; i < 9; ++i) s.push_back({i == 3 ? WaterStep() : MakeNoise(1.2f, 0.2f, 30 + i), false});
    for (uint32_t i = 0; i < 7; ++i) s.push_back({MakeNoise(1.6f + 0.2f * float(i), 0.25f, 40 + i), false});
    s.push_back({MakeNoise(0.3f, 0.2f, 50), false});
    s.push_back({MakeNoise(0.3f, 0.15f, 51), false});
    s.push_back({MakeLoopTone(55.0f, 2.0f, 0.3f), true});
    s.push_back({MakeLoopTone(60.0f, 1.0f, 0.3f), true});
    for (uint32_t i = 0; i < 3; ++i) s.push_back({MakeNoise(0.4f, 0.2f, 60 + i), false});
    s.push_back({MakeLoopTone(55.0f, 2.0f, 0.3f), true});
    return s;
}

// The override music "DeckAlert": four seconds of a chord of 523, 659 and 784 Hz with no bass, not looping.
PcmSound DeckAlert() { return MakeChord({523.0f, 659.0f, 784.0f}, 4.0f, 0.3f); }

// "Demo Machinery": the demo door's start (0.25 s rising from 1.6 to 2 kHz, fading out over its last fifth), its loop (a 2 kHz buzz of whole
// periods) and its stop (a 0.2 s clunk: a falling 180 Hz tone with a noise burst), then the steam of particle
// instance 6001: noise band-limited to 2.5-3.5 kHz, a start swelling in, a loop and a stop dying away.
PcmSound Sweep(float from, float to, float seconds, float amplitude) {
    PcmSound s;
    const uint32_t frames = uint32_t(seconds * float(kWriterRate));
    s.samples.resize(frames);
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double f = from + (to - from) * double(i) / double(frames);
        phase += 2.0 * 3.14159265358979 * f / double(kWriterRate);
        // The last fifth fades out, so the loop that takes over near its end meets no step.
        const double t = double(i) / double(frames);
        const double env = t > 0.8 ? (1.0 - t) / 0.2 : 1.0;
        s.samples[i] = int16_t(std::lround(std::sin(phase) * amplitude * env * 32767.0));
    }
    ApplyRamps(s);
    return s;
}

PcmSound Clunk(float seconds, float amplitude) {
    PcmSound s = MakeNoise(seconds, amplitude * 0.5f, 77);
    for (uint32_t i = 0; i < s.Frames(); ++i) {
        const double t = double(i) / double(kWriterRate);
        const double env = std::exp(-t * 25.0);
        const double tone = std::sin(2.0 * 3.14159265358979 * 180.0 * t * (1.0 - t)) * amplitude;
        s.samples[i] = int16_t(std::clamp(std::lround((double(s.samples[i]) / 32767.0 * env + tone * env) * 32767.0),
                                          -32767L, 32767L));
    }
    ApplyRamps(s);
    return s;
}

// A decaying tone: the soft-shoe step, at a pitch no other demo sound uses, so that a capture shows each step.
PcmSound Tap(float hz, float seconds, float amplitude) {
    PcmSound s = MakeTone(hz, seconds, amplitude);
    for (uint32_t i = 0; i < s.Frames(); ++i)
        s.samples[i] = int16_t(std::lround(double(s.samples[i]) * std::exp(-double(i) / double(kWriterRate) * 12.0)));
    ApplyRamps(s);
    return s;
}

// Broadband noise with a fast decay: the crate's impact.
PcmSound ImpactBurst(float seconds, float amplitude) {
    PcmSound s = MakeNoise(seconds, amplitude, 91);
    for (uint32_t i = 0; i < s.Frames(); ++i) {
        const double env = std::exp(-double(i) / double(kWriterRate) * 18.0);
        s.samples[i] = int16_t(std::lround(double(s.samples[i]) * env));
    }
    ApplyRamps(s);
    return s;
}

// Noise through a band-pass (two biquads, 2.5-3.5 kHz), shaped by an envelope (0 flat, 1 rising, 2 falling).
PcmSound SteamBand(float seconds, float amplitude, int shape, uint32_t seed) {
    PcmSound s = MakeNoise(seconds, 0.9f, seed);
    auto pass = [&](double f0, double q) {
        const double w = 2.0 * 3.14159265358979 * f0 / double(kWriterRate), alpha = std::sin(w) / (2.0 * q);
        const double b0 = alpha, b2 = -alpha, a0 = 1.0 + alpha, a1 = -2.0 * std::cos(w), a2 = 1.0 - alpha;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (int16_t& v : s.samples) {
            const double x = v / 32767.0;
            const double y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            v = int16_t(std::clamp(std::lround(y * 32767.0), -32767L, 32767L));
        }
    };
    pass(3000.0, 3.0);
    pass(3000.0, 3.0);
    double peak = 1.0;
    for (int16_t v : s.samples) peak = std::max(peak, double(std::abs(int(v))));
    const uint32_t n = s.Frames();
    for (uint32_t i = 0; i < n; ++i) {
        const double t = double(i) / double(n);
        const double env = shape == 1 ? t : shape == 2 ? 1.0 - t : 1.0;
        s.samples[i] = int16_t(std::lround(double(s.samples[i]) / peak * amplitude * env * 32767.0));
    }
    if (shape != 0) ApplyRamps(s);
    return s;
}

// The demo's sound data, as the demo act's sound groups and cues name it (world/sections/demo_act.cpp): a
// bank per group that holds bank sounds, the interface bank, and the streams pack with the music and the
// speech stream.
int Demo(const std::string& dir, const char* speechPath) {
    PcmSound speech;
    if (speechPath) {
        std::string error;
        if (!ReadWavFile(speechPath, &speech, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        ApplyRamps(speech);
    }
    std::string sfx = dir + "/sfx";
    std::string mk = "mkdir -p '" + sfx + "'";
    if (std::system(mk.c_str()) != 0) return 1;
    // "Demo Ambience": the hashed ambience loop.
    if (!Write(sfx + "/Demo_Ambience.mdw", BuildBank({{MakeLoopTone(880.0f, 0.5f, 0.3f), true}}))) return 1;
    // "Demo Effects": the emitter's 1500 Hz hum (a band no other demo sound uses), the glass of "Window Break",
    // the water-power surge, Marra's breath, the graphs' 3200 Hz "DemoBeep" (0.2 s) and the explosions' thump (a
    // 0.6 s clunk), the soldiers' 2400 Hz call (0.5 s, their chatter); the placeholder and the
    // speech stream have no bank sound.
    std::vector<BankSound> effects = {{MakeLoopTone(1500.0f, 1.0f, 0.5f), true},
                                      {MakeNoise(0.4f, 0.4f), false},
                                      {MakeChord({523.0f, 659.0f}, 0.5f, 0.4f), false},
                                      {MakeNoise(0.3f, 0.2f, 7), false},
                                      {MakeTone(3200.0f, 0.2f, 0.2f), false},
                                      {Clunk(0.6f, 0.6f), false},
                                      {MakeTone(2400.0f, 0.5f, 0.4f), false}};
    if (!Write(sfx + "/Demo_Effects.mdw", BuildBank(effects))) return 1;
    if (!Write(sfx + "/Demo_Machinery.mdw", BuildBank({{Sweep(1600.0f, 2000.0f, 0.25f, 0.3f), false},
                                                        {MakeLoopTone(2000.0f, 0.5f, 0.3f), true},
                                                        {Clunk(0.2f, 0.4f), false},
                                                        {SteamBand(0.5f, 0.4f, 1, 81), false},
                                                        {SteamBand(1.0f, 0.4f, 0, 82), true},
                                                        {SteamBand(0.5f, 0.4f, 2, 83), false}})))
        return 1;
    // "Demo Impacts": the crate's impact (0.3 s of broadband noise, fast decay: the only demo sound with energy
    // above 6 kHz), its quiet scrape and roll (half a second each: a sliding or rolling contact files the next one
    // when the last has ended) and the soft-shoe step (a 1250 Hz tap). "Lights": the arc hum (620 Hz, between the
    // walls' two shelves, so that it keeps its level when it started beyond a wall) and its crackles.
    if (!Write(sfx + "/Demo_Impacts.mdw", BuildBank({{ImpactBurst(0.3f, 0.9f), false},
                                                      {MakeTone(240.0f, 0.5f, 0.1f), false},
                                                      {MakeTone(90.0f, 0.5f, 0.15f), false},
                                                      {Tap(1250.0f, 0.15f, 0.8f), false}})))
        return 1;
    if (!Write(sfx + "/Lights.mdw", BuildBank({{MakeLoopTone(620.0f, 0.5f, 0.8f), true},
                                               {Clunk(0.2f, 0.3f), false},
                                               {SteamBand(0.5f, 0.3f, 0, 84), true},
                                               {SteamBand(0.3f, 0.3f, 2, 85), false}})))
        return 1;
    // "PYRA": the end boss's 32 sounds in the boss fixture's order (tools/qentara-map/boss_act.cpp), each a short
    // decaying tone of its own pitch, 50 Hz apart from 400 Hz; the machine gun's shot (the first) a burst of noise.
    std::vector<BankSound> pyra = {{ImpactBurst(0.15f, 0.6f), false}};
    for (int k = 1; k < 32; ++k) pyra.push_back({Tap(400.0f + 50.0f * float(k), 0.25f, 0.4f), false});
    if (!Write(sfx + "/PYRA.mdw", BuildBank(pyra))) return 1;
    // "WaterSounds", also the game sound system's always-loaded bank.
    if (!Write(sfx + "/WaterSounds.mdw", BuildBank(WaterSounds()))) return 1;
    // "New Dovra Dialogue": the boss head's 16 voice lines in the boss fixture's order
    // (tools/qentara-map/boss_act.cpp), each a short tone of its own pitch, 30 Hz apart from 300 Hz.
    std::vector<BankSound> dovra;
    for (int k = 0; k < 16; ++k) dovra.push_back({MakeTone(300.0f + 30.0f * float(k), 0.6f, 0.4f), false});
    if (!Write(sfx + "/New_Dovra_Dialogue.mdw", BuildBank(dovra))) return 1;
    // The interface bank: a click and a confirmation chime.
    if (!Write(sfx + "/Flash_SFX.mdw", BuildBank({{MakeTone(1000.0f, 0.05f, 0.3f), false},
                                                  {MakeChord({784.0f, 1047.0f}, 0.3f, 0.3f), false}})))
        return 1;
    PackWriter pack;
    std::vector<uint8_t> music = BuildStream(DeckTheme(), StreamCoding::kPcm);
    pack.Add("sfx\\Music\\DeckTheme.xwma", music.data(), uint32_t(music.size()));
    std::vector<uint8_t> alert = BuildStream(DeckAlert(), StreamCoding::kPcm);
    pack.Add("sfx\\Music\\DeckAlert.xwma", alert.data(), uint32_t(alert.size()));
    std::vector<uint8_t> menu = BuildStream(MenuTheme(), StreamCoding::kPcm);
    pack.Add("sfx\\Music\\MenuTheme.xwma", menu.data(), uint32_t(menu.size()));
    // The player's voice lines: the two one-time lines of "Act 1 Dialogue v.2" and the four random lines, short
    // tones of their own pitches.
    const struct {
        const char* path;
        float hz;
    } lines[] = {{"sfx\\Streams\\C7_021.xwma", 440.0f}, {"sfx\\Streams\\C7_022.xwma", 494.0f},
                 {"sfx\\Streams\\C3_408c.xwma", 587.0f}, {"sfx\\Streams\\C3_408d.xwma", 659.0f},
                 {"sfx\\Streams\\C3_408e.xwma", 698.0f}, {"sfx\\Streams\\C3_408f.xwma", 784.0f}};
    for (const auto& l : lines) {
        PcmSound tone = MakeTone(l.hz, 0.6f, 0.3f);
        ApplyRamps(tone);
        std::vector<uint8_t> bytes = BuildStream(tone, StreamCoding::kPcm);
        pack.Add(l.path, bytes.data(), uint32_t(bytes.size()));
    }
    if (speechPath) {
        std::vector<uint8_t> voice = BuildStream(speech, StreamCoding::kPcm);
        pack.Add("sfx\\Streams\\Speech.xwma", voice.data(), uint32_t(voice.size()));
    }
    if (!pack.WriteFile((dir + "/Streams.dat").c_str(), false)) {
        std::fprintf(stderr, "%s\n", pack.LastError());
        return 1;
    }
    return 0;
}

// A capture's 32-bit float samples; false when the file does not open.
bool ReadFloats(const char* path, std::vector<float>* samples) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    float buf[4096];
    size_t n;
    while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0) samples->insert(samples->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// The sounds the console reported heard at the output frames it gave (tools/check-demo-sound.sh).
int CheckWindowsFile(int argc, char** argv) {
    float channels = 0, rate = 0;
    if (!kArgs.Float("CHANNELS", argv[3], 2.0f, 8.0f, &channels) || !kArgs.Float("RATE", argv[4], 8000.0f, 192000.0f, &rate))
        return kToolUsageError;
    std::vector<SoundWindow> windows;
    for (int i = 5; i < argc; ++i) {
        SoundWindow w;
        char name[64] = {};
        double frame = 0;
        int n = 0;
        const char* colon = std::strchr(argv[i], ':');
        w.above = colon && colon[1] == '>';
        const std::string spec = w.above ? std::string(argv[i], size_t(colon + 1 - argv[i])) + (colon + 2) : std::string(argv[i]);
        if (std::sscanf(spec.c_str(), "%63[^:]:%f:%lf%n", name, &w.hz, &frame, &n) != 3 || !(w.hz > 0.0f) || frame < 0)
            return kArgs.Fail("window \"%s\" is not NAME:[>]HZ:FRAME[:SECONDS]", argv[i]);
        if (spec[size_t(n)] == ':' && !kArgs.Float("SECONDS", spec.c_str() + n + 1, 0.02f, 10.0f, &w.seconds))
            return kToolUsageError;
        w.name = name;
        w.frame = uint64_t(frame);
        windows.push_back(w);
    }
    std::vector<float> samples;
    if (!ReadFloats(argv[2], &samples)) return kArgs.Fail("cannot open %s", argv[2]);
    std::vector<std::string> report;
    const bool ok = CheckSoundWindows(samples, uint32_t(channels), uint32_t(rate), windows, &report);
    for (const std::string& line : report) std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}

// A capture as a WAV to listen to, and what it holds window by window.
int WavFile(int argc, char** argv) {
    float channels = 0, rate = 0, seconds = 1.0f;
    if (!kArgs.Float("CHANNELS", argv[3], 1.0f, 8.0f, &channels) || !kArgs.Float("RATE", argv[4], 8000.0f, 192000.0f, &rate) ||
        (argc > 6 && !kArgs.Float("SECONDS", argv[6], 0.01f, 60.0f, &seconds)))
        return kToolUsageError;
    std::vector<float> samples;
    if (!ReadFloats(argv[2], &samples)) return kArgs.Fail("cannot open %s", argv[2]);
    const uint32_t ch = uint32_t(channels);
    samples.resize(samples.size() / ch * ch);
    if (!Write(argv[5], BuildWav(samples, ch, uint32_t(rate)))) return 1;
    const size_t frames = samples.size() / ch, window = std::max<size_t>(1, size_t(seconds * rate));
    for (size_t at = 0; at < frames; at += window) {
        std::printf("%7.2f s:", double(at) / rate);
        for (uint32_t c = 0; c < ch; ++c) {
            double sum = 0;
            const size_t end = std::min(frames, at + window);
            for (size_t i = at; i < end; ++i) sum += double(samples[i * ch + c]) * samples[i * ch + c];
            std::printf(" %.4f", std::sqrt(sum / double(end - at)));
        }
        std::printf("\n");
    }
    return 0;
}

// The demo run's capture against what its console said (tools/check-demo-sound.sh).
int CheckCaptureFile(int argc, char** argv) {
    CaptureExpectations e;
    float channels = 0, rate = 0;
    if (!kArgs.Float("CHANNELS", argv[3], 2.0f, 8.0f, &channels) || !kArgs.Float("RATE", argv[4], 8000.0f, 192000.0f, &rate))
        return kToolUsageError;
    e.emitterLines.clear();
    for (int i = 5; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "band") == 0) {
            // band FROM-TO: output frames where another sound of the emitter's band plays.
            unsigned long long from = 0, to = 0;
            if (std::sscanf(argv[i + 1], "%llu-%llu", &from, &to) != 2 || to < from)
                return kArgs.Fail("band \"%s\" is not FROM-TO", argv[i + 1]);
            e.sameBand.push_back({from, to});
            continue;
        }
        if (std::strcmp(argv[i], "ends") == 0) {
            // ends F: the output frame of the game's end order for the override music.
            char* end = nullptr;
            e.alertEndFrame = std::strtoull(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end) return kArgs.Fail("ends \"%s\" is not a frame", argv[i + 1]);
            continue;
        }
        if (std::strcmp(argv[i], "doors") == 0) {
            // doors F,F,...: the output frames of the door machinery's starts.
            const char* p = argv[i + 1];
            while (*p) {
                char* end = nullptr;
                const unsigned long long f = std::strtoull(p, &end, 10);
                if (end == p || (*end && *end != ',')) return kArgs.Fail("doors \"%s\" is not FRAME,FRAME,...", argv[i + 1]);
                e.doorStarts.push_back(f);
                p = *end ? end + 1 : end;
            }
            continue;
        }
        EmitterReport line;
        if (!kArgs.Float("GAIN", argv[i + 1], 0.0f, 10.0f, &line.gain)) return kToolUsageError;
        if (std::strcmp(argv[i], "left") != 0 && std::strcmp(argv[i], "right") != 0)
            return kArgs.Fail("side \"%s\" is not left or right", argv[i]);
        line.side = std::strcmp(argv[i], "right") == 0 ? 1 : -1;
        e.emitterLines.push_back(line);
    }
    e.channels = uint32_t(channels);
    e.rate = uint32_t(rate);
    std::vector<float> samples;
    if (!ReadFloats(argv[2], &samples)) return kArgs.Fail("cannot open %s", argv[2]);
    std::vector<std::string> report;
    const bool ok = CheckCapture(samples, e, &report);
    for (const std::string& line : report) std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    if (cmd == "demo" && argc <= 4) return Demo(argv[2], argc > 3 ? argv[3] : nullptr);
    if (cmd == "bank" && argc >= 4) {
        std::vector<BankSound> sounds;
        for (int i = 3; i < argc; ++i) {
            BankSound s;
            if (!ParseSound(argv[i], &s)) return kToolUsageError;
            sounds.push_back(s);
        }
        const std::vector<uint8_t> bank = BuildBank(sounds);
        if (bank.empty()) {
            std::fprintf(stderr, "qentara-sound: a bank takes sounds of one or two channels with samples\n");
            return 1;
        }
        return Write(argv[2], bank) ? 0 : 1;
    }
    if (cmd == "stream" && argc >= 5 && argc <= 6) {
        std::string coding = argv[3];
        if (coding != "pcm" && coding != "adpcm") return kArgs.Fail("coding \"%s\" is not pcm or adpcm", argv[3]);
        if (argc > 5 && std::strcmp(argv[5], "--chain") != 0) return kArgs.Fail("unknown option %s", argv[5]);
        BankSound s;
        if (!ParseSound(argv[4], &s)) return kToolUsageError;
        bool chain = argc > 5;
        return Write(argv[2], BuildStream(s.sound, coding == "pcm" ? StreamCoding::kPcm : StreamCoding::kAdpcm, chain)) ? 0 : 1;
    }
    if (cmd == "check-capture" && argc >= 7 && argc % 2 == 1) return CheckCaptureFile(argc, argv);
    if (cmd == "check-windows" && argc >= 6) return CheckWindowsFile(argc, argv);
    if (cmd == "wav" && (argc == 6 || argc == 7)) return WavFile(argc, argv);
    return Usage();
}
