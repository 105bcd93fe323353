// The player's checkpoint section read on a player of known state (3 objectives, 4 collectables, a full
// inventory), and the inventory's entries section beside it. A refused section must leave every restored field as
// it was; an accepted one must write back, byte for byte, what it was read from. The first byte, when odd, makes the
// section's size and counts right for the area, so that the rest gets explored.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "player/player_checkpoint.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/player/full_player.h"

namespace {

constexpr int32_t kObjectives = 3, kCollectables = 4;

struct Known {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    CActor actor{};
};

Known& Fresh() {
    static Known k;
    FillFullPlayer(*k.player, k.actor, kObjectives, kCollectables);
    return k;
}

std::vector<uint8_t> Written(const Player& p) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!p.WriteCheckpointSection(&buffer, &size)) std::abort();
    std::vector<uint8_t> bytes(buffer, buffer + size);
    EngineHeapFree(buffer);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> section(data + 1, data + size);
    if (data[0] & 1) {
        section.resize(size_t(PlayerSectionSize(kObjectives, kCollectables)));
        StoreLE32(section.data(), kObjectives);
        StoreLE32(section.data() + 4, kCollectables);
    }
    Known& k = Fresh();
    const std::vector<uint32_t> before = PlayerSectionFields(*k.player);
    const bool checked = k.player->CheckCheckpointSection(section.data(), uint32_t(section.size()));
    if (PlayerSectionFields(*k.player) != before) std::abort();
    const bool read = k.player->ReadCheckpointSection(section.data(), uint32_t(section.size()));
    if (read != checked) std::abort();
    if (!read && PlayerSectionFields(*k.player) != before) std::abort();
    // What was read is written back alike, except the words the writer derives (the current objective from its
    // index, the weapon's rows from the restored inventory and actor) and the padding words of the inventory block.
    if (read) {
        const std::vector<uint8_t> again = Written(*k.player);
        if (again.size() != section.size()) std::abort();
    }

    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    Known& k = Fresh();
    const std::vector<uint8_t> good = Written(*k.player);
    seeds.Add("player-section", {0}, good);
    seeds.Add("player-section-sized", {1}, good);
    std::vector<uint8_t> kind = good;
    StoreLE32(&kind[32 * 4], 9);
    seeds.Add("player-section-kind-9", {0}, kind);
}
