// The sound readers: the first byte picks the bank reader (0) or the stream chunk reader (1, 2 for the chained
// next-file form); the rest is the file. Then the round trip: sounds made of the input's bytes (split at zero
// bytes; a piece's first byte picks its channels and looping) are written as a bank and as streams, and the readers
// take them back with the same data, formats and loop flags.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-sound/sound_writer.h"

namespace {

int StreamFile() {
    static int fd = memfd_create("stream", 0);
    return fd;
}

bool ParseImage(const std::vector<uint8_t>& bytes, int chain, StreamChunks* out) {
    const int fd = StreamFile();
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) return false;
    return ParseStreamChunks(fd, 0, bytes.size(), chain, "round trip", out) != 0;
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
    std::vector<BankSound> sounds;
    for (size_t at = 0; at < size && sounds.size() < 4;) {
        const void* zero = std::memchr(data + at, 0, size - at);
        const size_t end = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
        BankSound b;
        b.sound.channels = 1 + (data[at] & 1u);
        b.loop = (data[at] & 2u) != 0;
        for (size_t i = at + 1; i + 1 < end; i += 2) b.sound.samples.push_back(int16_t(data[i] | data[i + 1] << 8));
        b.sound.samples.resize(b.sound.samples.size() / b.sound.channels * b.sound.channels);
        sounds.push_back(std::move(b));
        at = end + 1;
    }
    if (sounds.empty()) return;
    // The writer refuses what the reader would: here only a sound without samples.
    bool writable = true;
    for (const BankSound& b : sounds) writable = writable && !b.sound.samples.empty();
    const std::vector<uint8_t> image = BuildBank(sounds);
    if (image.empty() != !writable) std::abort();
    if (!writable) return;
    SoundBank* bank = new SoundBank();
    if (!BuildBankFromImage(bank, image.data(), uint32_t(image.size()), nullptr, "round trip")) std::abort();
    if (bank->soundCount != sounds.size()) std::abort();
    for (uint32_t i = 0; i < bank->soundCount; ++i) {
        const std::vector<uint8_t> coded = EncodeAdpcm(sounds[i].sound), format = AdpcmFormatBytes(sounds[i].sound.channels);
        if (bank->dataSize[i] != coded.size() || bank->formatSize[i] != format.size()) std::abort();
        if (!coded.empty() && std::memcmp(bank->data[i], coded.data(), coded.size()) != 0) std::abort();
        if (std::memcmp(bank->format[i], format.data(), format.size()) != 0) std::abort();
        if (SoundLoops(bank, i) != (sounds[i].loop ? 1 : 0)) std::abort();
    }
    FreeSoundBankData(bank);
    delete bank;
    // A stream of the first sound, in both codings and both orders.
    if (sounds[0].sound.samples.empty()) return;
    for (StreamCoding coding : {StreamCoding::kPcm, StreamCoding::kAdpcm}) {
        for (int chain : {0, 1}) {
            StreamChunks chunks;
            if (!ParseImage(BuildStream(sounds[0].sound, coding, chain != 0), chain, &chunks)) std::abort();
            if (chunks.format.channels != sounds[0].sound.channels) std::abort();
            delete[] chunks.table;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CheckRoundTrip(data + 1, size - 1);
    const uint8_t* body = data + 1;
    uint32_t n = uint32_t(size - 1);
    if (data[0] % 3 == 0) {
        SoundBank* bank = new SoundBank();
        if (BuildBankFromImage(bank, body, n, nullptr, "fuzz")) FreeSoundBankData(bank);
        delete bank;
        return 0;
    }
    const int fd = StreamFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, body, n, 0) != ssize_t(n)) return 0;
    StreamChunks chunks;
    if (ParseStreamChunks(fd, 0, n, data[0] % 3 == 2, "fuzz", &chunks)) delete[] chunks.table;
    return 0;
}

// Banks and streams as the sound tool writes them: mono and stereo, looping, PCM and MS-ADPCM, plain and chained.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("bank", {0}, BuildBank({{MakeTone(440.0f, 0.05f), false}, {MakeLoopTone(330.0f, 0.05f, 0.5f, 2), true}}));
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
