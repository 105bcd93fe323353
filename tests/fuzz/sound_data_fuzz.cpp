// The sound readers: the first byte picks the bank reader (0) or the stream chunk reader (1, 2 for the chained
// next-file form); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-sound/sound_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    uint32_t n = uint32_t(size - 1);
    if (data[0] % 3 == 0) {
        SoundBank* bank = new SoundBank();
        if (BuildBankFromImage(bank, body, n, nullptr, "fuzz")) FreeSoundBankData(bank);
        delete bank;
        return 0;
    }
    static int fd = memfd_create("stream", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, body, n, 0) != ssize_t(n)) return 0;
    StreamChunks chunks;
    if (ParseStreamChunks(fd, 0, n, data[0] % 3 == 2, "fuzz", &chunks)) delete[] chunks.table;
    return 0;
}

// Banks and streams as the sound tool writes them: mono and stereo, looping, PCM and MS-ADPCM, plain and chained.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("bank", {0}, BuildBank({{MakeTone(440.0f, 0.05f), false}, {MakeTone(330.0f, 0.05f, 0.5f, 2), true}}));
    seeds.Add("bank-noise", {0}, BuildBank({{MakeNoise(0.02f), false}}));
    // Two packets (16384 frames each) for the long one, so that the packet table grows.
    const PcmSound tone = MakeTone(220.0f, 0.5f);
    const PcmSound shortTone = MakeTone(220.0f, 0.1f);
    const PcmSound stereo = MakeTone(220.0f, 0.1f, 0.5f, 2);
    seeds.Add("stream-adpcm", {1}, BuildStream(tone, StreamCoding::kAdpcm));
    seeds.Add("stream-pcm-stereo", {1}, BuildStream(stereo, StreamCoding::kPcm));
    seeds.Add("chain-pcm", {2}, BuildStream(shortTone, StreamCoding::kPcm, true));
    seeds.Add("chain-adpcm-stereo", {2}, BuildStream(stereo, StreamCoding::kAdpcm, true));
}
