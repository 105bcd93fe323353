// Small record operations that readers and editor commits set record fields through.
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

void ZWEdge::Set(float off, float len, float base, float h, ZWRect* r, int32_t index, int32_t s) {
    offset = off, length = len, baseOffset = base, height = h;
    rect = r;
    rectIndex = index;
    side = s;
    uid = 0;
    rectUid = r ? r->uid : 0;
}

int ZWListSet::GetEntry(int k, int j, uint32_t* out) const {
    if (!out) return 0;
    if (k == 0 || k == 1) {
        const ZWListSetEntry* e = entries[k].At(j);
        if (!e) return 0;
        std::memcpy(out, e->words, 8 * 4);
        std::memcpy(out + 8, e->words + 9, 3 * 4);
        return 11;
    }
    if (k == 2 || k == 3) {
        const uint32_t* v = values[k - 2].At(j);
        if (!v) return 0;
        *out = *v;
        return 1;
    }
    return 0;
}

int ZWListSet::SetEntry(int k, int j, const uint32_t* words) {
    if (!words) return 0;
    if (k == 0 || k == 1) {
        ZWListSetEntry* e = entries[k].At(j);
        if (!e) return 0;
        std::memcpy(e->words, words, 8 * 4);
        std::memcpy(e->words + 9, words + 8, 3 * 4);
        return 11;
    }
    if (k == 2 || k == 3) {
        uint32_t* v = values[k - 2].At(j);
        if (!v) return 0;
        *v = *words;
        return 1;
    }
    return 0;
}

int ZWRegion::AddLight(int32_t light) { return lights.PushBack(light); }

int ZWMap::SetRectDataBlob(int i, int b, uint32_t rows, uint32_t rowSize, const void* bytes) {
    ZWRect* rect = GetRect(i);
    if (!rect || b < 0 || b > 1) return 0;
    EngineHeapFree(rect->dataBlock[b]);
    rect->dataBlock[b] = nullptr;
    if (!rows) return 1;
    const uint64_t size = (uint64_t(rows) * rowSize + 3) & ~uint64_t(3);
    if (size > 0x7FFFFFF0u) return 0;
    uint8_t* block = static_cast<uint8_t*>(EngineHeapAlloc(20 + size_t(size)));
    if (!block) {
        ConsolePrint("Map data: out of memory for a rectangle data block\n");
        return 0;
    }
    const uint32_t head[5] = {rect->uid, rows, rowSize, 0, 0};
    std::memcpy(block, head, 20);
    if (bytes) std::memcpy(block + 20, bytes, size_t(size));
    else std::memset(block + 20, 0, size_t(size));
    rect->dataBlock[b] = block;
    return 1;
}
