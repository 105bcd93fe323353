// qentara-sound: writes sound banks, streams and the demo's sound data.
//
//   qentara-sound demo OUTDIR [SPEECH.wav]   sfx/Demo.mdw and Streams.dat under OUTDIR
//   qentara-sound bank OUT SOUND...          a bank; SOUND is tone:HZ:SECONDS[:loop],
//                                            stereo:HZ:SECONDS, noise:SECONDS or wav:FILE
//   qentara-sound stream OUT pcm|adpcm SOUND [--chain]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "app/core/pack_file.h"
#include "tools/qentara-sound/sound_writer.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs{"qentara-sound"};

const char kSoundForms[] = "tone:HZ:SECONDS[:loop], stereo:HZ:SECONDS, noise:SECONDS or wav:FILE";

const char kUsage[] =
    "usage: qentara-sound demo OUTDIR [SPEECH.wav]\n"
    "       qentara-sound bank OUT SOUND...\n"
    "       qentara-sound stream OUT pcm|adpcm SOUND [--chain]\n"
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
        out->sound = noise ? MakeNoise(seconds) : MakeTone(hz, seconds, 0.5f, stereo ? 2 : 1);
        out->loop = tone && f.size() == 4;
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

// The demo music: a slow arpeggio over four chords, twelve seconds.
PcmSound DemoMusic() {
    const float chords[4][3] = {{220.0f, 277.2f, 329.6f}, {196.0f, 246.9f, 293.7f},
                                {174.6f, 220.0f, 261.6f}, {196.0f, 246.9f, 329.6f}};
    std::vector<PcmSound> parts;
    for (int bar = 0; bar < 4; ++bar)
        for (int step = 0; step < 6; ++step) {
            PcmSound note = MakeChord({chords[bar][step % 3], chords[bar][0] / 2.0f}, 0.5f, 0.4f);
            for (size_t i = 0; i < note.samples.size(); ++i) {
                float fade = 1.0f - float(i) / float(note.samples.size());
                note.samples[i] = int16_t(note.samples[i] * fade);
            }
            parts.push_back(note);
        }
    return Concatenate(parts);
}

int Demo(const std::string& dir, const char* speechPath) {
    std::vector<BankSound> bank = {{MakeTone(440.0f, 0.6f), false},
                                   {MakeTone(660.0f, 0.5f), true},
                                   {MakeNoise(0.4f), false},
                                   {MakeTone(330.0f, 0.5f, 0.5f, 2), false}};
    PcmSound speech;
    if (speechPath) {
        std::string error;
        if (!ReadWavFile(speechPath, &speech, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        bank.push_back({speech, false});
    }
    std::string sfx = dir + "/sfx";
    std::string mk = "mkdir -p '" + sfx + "'";
    if (std::system(mk.c_str()) != 0) return 1;
    if (!Write(sfx + "/Demo.mdw", BuildBank(bank))) return 1;
    PackWriter pack;
    std::vector<uint8_t> music = BuildStream(DemoMusic(), StreamCoding::kAdpcm);
    pack.Add("sfx\\Music\\Demo.xwma", music.data(), uint32_t(music.size()));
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
    return Usage();
}
