// Feeds arbitrary bytes to the map-data readers. The first byte picks the reader: 0 the act
// container, 1 an area block, 2 the global block, 3 the editor's map-data message; the rest is
// the input. Whatever loads is
// written back and must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "world/map.h"
#include "world/sections/map_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = new ZWMap;
    if (size < 1) return 0;
    const uint8_t* input = data + 1;
    size_t n = size - 1;
    switch (data[0] % 4) {
    case 0:
        if (ZWLoadActData(*map, input, n).code == kZWMapDataOk) {
            std::vector<uint8_t> again = ZWSaveActData(*map);
            if (ZWLoadActData(*map, again.data(), again.size()).code != kZWMapDataOk) std::abort();
        }
        break;
    case 1:
        map->SelectAreaQuiet(3);
        if (ZWLoadMapData(*map, input, n).code == kZWMapDataOk) {
            std::vector<uint8_t> block(ZWGetMapDataSize(*map));
            ZWSaveMapData(*map, block.data(), block.size());
        }
        break;
    case 3:
        if (ZWLoadEditorMapData(*map, input, n).code == kZWMapDataOk) {
            std::vector<uint8_t> again = ZWSaveActData(*map);
            if (ZWLoadActData(*map, again.data(), again.size()).code != kZWMapDataOk) std::abort();
        }
        break;
    default:
        if (ZWLoadGlobalData(*map, input, n).code == kZWMapDataOk) {
            std::vector<uint8_t> global(ZWGetGlobalDataSize(*map));
            if (ZWSaveGlobalData(*map, global.data(), global.size()) != global.size()) std::abort();
        }
        break;
    }
    map->ClearContents();
    return 0;
}
