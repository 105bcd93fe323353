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
#include <vector>

#include "app/core/pack_file.h"
#include "tools/qentara-sound/sound_writer.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: qentara-sound demo OUTDIR [SPEECH.wav]\n"
                 "       qentara-sound bank OUT SOUND...\n"
                 "       qentara-sound stream OUT pcm|adpcm SOUND [--chain]\n"
                 "SOUND: tone:HZ:SECONDS[:loop], stereo:HZ:SECONDS, noise:SECONDS, wav:FILE\n");
    return 2;
}

bool ParseSound(const std::string& spec, BankSound* out) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t at; (at = spec.find(':', start)) != std::string::npos; start = at + 1) f.push_back(spec.substr(start, at - start));
    f.push_back(spec.substr(start));
    if (f[0] == "tone" && f.size() >= 3) {
        out->sound = MakeTone(std::strtof(f[1].c_str(), nullptr), std::strtof(f[2].c_str(), nullptr));
        out->loop = f.size() > 3 && f[3] == "loop";
        return true;
    }
    if (f[0] == "stereo" && f.size() >= 3) {
        out->sound = MakeTone(std::strtof(f[1].c_str(), nullptr), std::strtof(f[2].c_str(), nullptr), 0.5f, 2);
        return true;
    }
    if (f[0] == "noise" && f.size() >= 2) {
        out->sound = MakeNoise(std::strtof(f[1].c_str(), nullptr));
        return true;
    }
    if (f[0] == "wav" && f.size() >= 2) {
        std::string error;
        if (ReadWavFile(spec.substr(4), &out->sound, &error)) return true;
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "bad sound \"%s\"\n", spec.c_str());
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
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    if (cmd == "demo") return Demo(argv[2], argc > 3 ? argv[3] : nullptr);
    if (cmd == "bank" && argc >= 4) {
        std::vector<BankSound> sounds;
        for (int i = 3; i < argc; ++i) {
            BankSound s;
            if (!ParseSound(argv[i], &s)) return 1;
            sounds.push_back(s);
        }
        const std::vector<uint8_t> bank = BuildBank(sounds);
        if (bank.empty()) {
            std::fprintf(stderr, "qentara-sound: a bank takes sounds of one or two channels with samples\n");
            return 1;
        }
        return Write(argv[2], bank) ? 0 : 1;
    }
    if (cmd == "stream" && argc >= 5) {
        std::string coding = argv[3];
        if (coding != "pcm" && coding != "adpcm") return Usage();
        BankSound s;
        if (!ParseSound(argv[4], &s)) return 1;
        bool chain = argc > 5 && std::strcmp(argv[5], "--chain") == 0;
        return Write(argv[2], BuildStream(s.sound, coding == "pcm" ? StreamCoding::kPcm : StreamCoding::kAdpcm, chain)) ? 0 : 1;
    }
    return Usage();
}
