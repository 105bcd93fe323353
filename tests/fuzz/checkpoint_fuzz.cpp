// Checkpoint blobs, with three sections registered whose checks take only some sizes, and the sound section of the
// game's sound system (its music restored through the null engine layer, which aborts on a stream path outside
// "sfx\"). The first byte picks
// whether the blob's hash is made right before it is read (odd), so that the rest of the format gets explored.
// Then the round trip: a blob written with the input's bytes as the sections' contents (split at zero bytes) reads
// back, applying exactly those bytes to each section.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/game/qen_sound_system.h"
#include "game/checkpoint.h"
#include "script/game_variables.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/map.h"

namespace {

// The round trip's sections: what each writes, and what was applied to it.
struct Payload {
    std::vector<uint8_t> written, applied;
    int applies = 0;
};
Payload g_payloads[3];
bool g_roundTrip = false;

int WriteWords(ByteWriter& out, void* user) {
    if (g_roundTrip) {
        const Payload& p = *static_cast<Payload*>(user);
        out.Bytes(p.written.data(), p.written.size());
        return 1;
    }
    out.U32(7);
    out.U32(8);
    return 1;
}
int CheckWords(const uint8_t*, uint32_t size, void*) { return size % 4 == 0 ? 1 : 0; }
int CheckAny(const uint8_t*, uint32_t, void*) { return 1; }
uint32_t g_sum = 0;
void Apply(const uint8_t* data, uint32_t size, void* user) {
    ByteReader r(data, size);
    uint32_t v = 0;
    while (r.U32(v)) g_sum += v;
    if (g_roundTrip) {
        Payload& p = *static_cast<Payload*>(user);
        p.applied.assign(data, data + size);
        ++p.applies;
    }
}

bool Register() {
    SetCheckpointMapIdentity(0x1234, 0x5678);
    RegisterCheckpointSection(kSectionGameFlow, {WriteWords, CheckWords, Apply, &g_payloads[0]});
    RegisterCheckpointSection(kSectionPlayer, {WriteWords, nullptr, Apply, &g_payloads[1]});
    RegisterCheckpointSection(kSectionSpare, {WriteWords, CheckAny, Apply, &g_payloads[2]});
    g_NullSoundEngine.checking = 1;
    static ZWMap* map = new ZWMap;
    GameSoundSystem().Init(map);
    GameSoundSystem().SetState(kSoundRunning);
    RegisterSoundCheckpointSection();
    InstallGraphVariableSection();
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

    // What the writer takes, the reader gives back: the first section's check takes whole words only.
    size_t at = 1;
    for (int k = 0; k < 3; ++k) {
        Payload& p = g_payloads[k];
        const size_t from = std::min(at, size);
        const void* zero = from < size ? std::memchr(data + from, 0, size - from) : nullptr;
        const size_t end = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
        p.written.assign(data + from, data + end);
        if (k == 0) p.written.resize(p.written.size() / 4 * 4);
        p.applied.clear();
        p.applies = 0;
        at = end + 1;
    }
    g_roundTrip = true;
    std::vector<uint8_t> written;
    const bool ok = WriteCheckpointBlob(written) && ReadCheckpointBlob(written.data(), uint32_t(written.size()));
    g_roundTrip = false;
    if (!ok) std::abort();
    for (const Payload& p : g_payloads)
        if (p.applies != 1 || p.applied != p.written) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    Register();
    std::vector<uint8_t> blob;
    if (!WriteCheckpointBlob(blob)) std::abort();
    seeds.Add("checkpoint", {0}, blob);
    seeds.Add("checkpoint-hashed", {1}, blob);
    // With override music playing: the sound section names it.
    GameSoundSystem().PlayMusic("sfx\\Music\\Alert", nullptr, 0, -1, 2, 1.0f, -1);
    if (!WriteCheckpointBlob(blob)) std::abort();
    seeds.Add("checkpoint-music", {1}, blob);
    // With graph variables of three owners.
    AccessGameVariable("v:&shared", 1.0f, 0, 0);
    AccessGameVariable("v:$owned", 2.0f, 7, 0);
    AccessGameVariable("v:local", 3.0f, 7, 9);
    if (!WriteCheckpointBlob(blob)) std::abort();
    seeds.Add("checkpoint-graph-variables", {1}, blob);
    ClearGraphVariables();
}
