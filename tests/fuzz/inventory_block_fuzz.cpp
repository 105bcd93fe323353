// The inventory's checkpoint block (`InventoryOps::ReadBlock`) on the demo act's item table: the block is taken
// whole or refused with a message, every count comes out clamped, and once every queued re-creation completes
// (alternately made and failed) the inventory is rebuilt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gameplay/inventory.h"
#include "gameplay/inventory_persistence.h"
#include "gameplay/item_table.h"
#include "player/player_record.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

extern ZWMap* g_ZWLiveMap;

namespace {

std::vector<uint32_t> s_queued;

QenMap& DemoMap() {
    static QenMap* map = [] {
        auto* m = new QenMap;
        if (QenAddDemoGameRecords(*m) != 1) std::abort();
        return m;
    }();
    return *map;
}

void Install() {
    g_ZWLiveMap = &DemoMap();
    g_PlayerServices.itemDefinition = LiveItemAt;
    g_Player.actor = nullptr;
    g_RecreateInventoryItem = [](int32_t, uint32_t user) {
        s_queued.push_back(user);
        return s_queued.size() % 5 != 0;  // every fifth request refused, as a full queue would
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace InventoryOps;
    Install();
    Inventory& inv = g_Player.inventory;
    inv.Clear(&g_Player);
    ResetRecreations();
    s_queued.clear();
    std::string error;
    const size_t taken = ReadBlock(inv, data, size, &error);
    if (taken > size || (taken == 0) != !error.empty()) std::abort();
    for (size_t i = 0; i < s_queued.size(); ++i) OnItemRecreated(s_queued[i], i % 2 ? -1 : int32_t(i));
    if (taken != 0 && !InventoryRebuilt()) std::abort();
    if (inv.entryCount < 0 || inv.entryCount > Inventory::kMaxEntries || inv.currentQuickSlot != -1) std::abort();
    for (int t = 0; t < Inventory::kAmmoKinds; ++t)
        if (inv.stock[t] < 0 || inv.stock[t] > kMaxReserveCount) std::abort();
    for (int32_t e = 0; e < inv.entryCount; ++e)
        if (inv.entries[e].count < 0) std::abort();
    // What was read writes a block that reads back to the same entry count.
    const std::vector<uint8_t> again = WriteBlock(inv, StartingItemFlags());
    const int32_t count = inv.entryCount;
    s_queued.clear();
    if (ReadBlock(inv, again.data(), again.size()) != again.size()) std::abort();
    for (size_t i = 0; i < s_queued.size(); ++i) OnItemRecreated(s_queued[i], -1);
    if (taken != 0 && s_queued.empty() && inv.entryCount != count) std::abort();
    ResetRecreations();
    return 0;
}

// Blocks as the game writes them: empty, with the starting items, and with carried entries and reserves.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    using namespace InventoryOps;
    Install();
    Inventory& inv = g_Player.inventory;
    inv.Clear(&g_Player);
    seeds.Add("empty", WriteBlock(inv, 0));
    seeds.Add("starting_items", WriteBlock(inv, kStartWithWeapon | kStartWithDevice));
    const QenMap& map = DemoMap();
    inv.Add(-1, FindItemByName(map, "Pistol"));
    inv.Add(-1, FindItemByName(map, "ZEPT"));
    inv.entries[1].count = 1;
    inv.entries[0].loaded[0] = 7;
    inv.stock[0] = 30;
    inv.stock[2] = 6;
    seeds.Add("carried", WriteBlock(inv, kStartWithWeapon));
    inv.Clear(&g_Player);
}
