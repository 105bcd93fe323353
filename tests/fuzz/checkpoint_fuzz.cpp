// Checkpoint blobs, with three sections registered whose checks take only some sizes. The first byte picks
// whether the blob's hash is made right before it is read (odd), so that the rest of the format gets explored.
#include <cstring>
#include <vector>

#include "game/checkpoint.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int WriteWords(ByteWriter& out, void*) { out.U32(7); out.U32(8); return 1; }
int CheckWords(const uint8_t*, uint32_t size, void*) { return size % 4 == 0 ? 1 : 0; }
int CheckAny(const uint8_t*, uint32_t, void*) { return 1; }
uint32_t g_sum = 0;
void Apply(const uint8_t* data, uint32_t size, void*) {
    ByteReader r(data, size);
    uint32_t v = 0;
    while (r.U32(v)) g_sum += v;
}

bool Register() {
    SetCheckpointMapIdentity(0x1234, 0x5678);
    RegisterCheckpointSection(kSectionGameFlow, {WriteWords, CheckWords, Apply, nullptr});
    RegisterCheckpointSection(kSectionPlayer, {WriteWords, nullptr, Apply, nullptr});
    RegisterCheckpointSection(kSectionSpare, {WriteWords, CheckAny, Apply, nullptr});
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = Register();
    (void)registered;
    if (size < 1) return 0;
    std::vector<uint8_t> blob(data + 1, data + size);
    if ((data[0] & 1) && blob.size() >= 4) StoreLE32(blob.data(), CheckpointBlobHash(blob.data(), uint32_t(blob.size())));
    ReadCheckpointBlob(blob.data(), uint32_t(blob.size()));
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    Register();
    std::vector<uint8_t> blob;
    if (!WriteCheckpointBlob(blob)) std::abort();
    seeds.Add("checkpoint", {0}, blob);
    seeds.Add("checkpoint-hashed", {1}, blob);
}
