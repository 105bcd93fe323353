// libFuzzer target of the sound readers: the first byte picks the bank reader (0) or the stream
// chunk reader (1, 2 for the chained next-file form); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"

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
