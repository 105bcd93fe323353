// The map data's item section alone: what the reader takes is written back, reads again to the same definitions
// and writes the same bytes; the table's look-ups run over it. A refusal must name what was damaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gameplay/item_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/item_section.h"
#include "world/sections/word_stream.h"

namespace {

std::vector<uint8_t> Write(const std::vector<ItemDef>& items) {
    std::vector<uint8_t> bytes = ItemSectionBytes(items);
    if (bytes.size() < 4) std::abort();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QenMap* map = new QenMap;
    ZWWordReader r(data, size);
    std::string message;
    if (!ReadItemSection(r, map->m_items, &message)) {
        if (message.empty() || !map->m_items.empty() || r.Ok()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> written = Write(map->m_items);
    std::vector<ItemDef> again;
    ZWWordReader back(written.data(), written.size());
    if (!ReadItemSection(back, again) || back.RemainingBytes() != 0 || Write(again) != written) std::abort();
    const QenMap& m = *map;
    for (const ItemDef& d : m.m_items) {
        const int32_t byName = FindItemByName(m, reinterpret_cast<const char*>(d.words + kItemDefNameWord));
        if (byName >= 0 && !ItemAt(&m, byName)) std::abort();
    }
    for (int32_t c = -1; c <= 15; ++c)
        if (FindFirstItemOfClass(m, c) >= int32_t(m.m_items.size())) std::abort();
    if (FindAmmoItem(m, kAnyAmmoKind, 7) >= int32_t(m.m_items.size())) std::abort();
    if (FindAmmoDefOfType(m, 0) >= int32_t(m.m_items.size())) std::abort();
    if (!m.m_items.empty() && DeleteItemDefinition(*map, 0) != true) std::abort();
    map->m_items.clear();
    return 0;
}

// The demo act's item section as the map tool writes it, an empty one and one with a component list.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    QenMap map;
    if (QenAddDemoGameRecords(map) != 1) std::abort();
    seeds.Add("demo", Write(map.m_items));
    seeds.Add("empty", Write({}));
    std::vector<ItemDef> one(1);
    one[0].list = {0, 5, 0xFFFFFFFFu};
    seeds.Add("components", Write(one));
}
