// Act files: two leading words, the area entries (area index, byte size, block), the global
// block, then the rest (the game part of the global block and the trailing list) kept whole.
#include <cerrno>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "game/checkpoint.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"

ZWMapDataStatus ZWReadAreaBlock(ZWMap* map, ZWMap& versionOf, int area, const uint8_t* block, size_t size,
                                size_t base);
ZWMapDataStatus ZWReadGlobalBlock(ZWMap* map, ZWMap& game, const uint8_t* data, size_t size, size_t base);
std::vector<uint8_t> ZWSwapWords(const uint8_t* data, size_t size);

namespace {

constexpr int kReservedContent = 17152;
// The container's sizes are 32-bit words.
constexpr uint64_t kMaxActFileBytes = 0xFFFFFFFFu;

// Makes an area current for the readers and writers without the side effects of a selection.
void SetArea(ZWMap& map, int area) {
    map.m_currentArea = area;
    map.MarkAreaUsed(area);
    UidTableSetArea(area);
    map.m_areaWord = uint32_t(-1);
}

bool Wanted(int area, int32_t requested) { return area == 0 || requested == -1 || area == requested; }

// Walks the act (map null) or reads it.
ZWMapDataStatus ReadAct(ZWMap* map, ZWMap& versionOf, const uint8_t* data, size_t size, int32_t requested) {
    ZWMapDataStatus st;
    auto fail = [&](int code, size_t offset) {
        st.code = code;
        st.offset = offset;
        return st;
    };
    ByteReader r(data, size);
    uint32_t magic = 0, version = 0, entries = 0;
    if (!r.U32(magic) || !r.U32(version) || !r.U32(entries)) return fail(kZWMapDataCorrupt, size);
    if (uint64_t(entries) * 8 > r.Remaining()) return fail(kZWMapDataCorrupt, 8);
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = r.Pos();
        uint32_t area = 0, bytes = 0;
        if (!r.U32(area) || !r.U32(bytes)) return fail(kZWMapDataCorrupt, at);
        if (area >= uint32_t(kZWMaxAreas)) return fail(kZWMapDataCorrupt, at);
        const uint8_t* block = r.Take(bytes);
        if (!block) return fail(kZWMapDataCorrupt, at + 4);
        if (Wanted(int(area), requested)) {
            if (map) {
                SetArea(*map, int(area));
                map->m_areaRectGroup[area] = -1;
            }
            ZWMapDataStatus blockStatus = ZWReadAreaBlock(map, versionOf, int(area), block, bytes, at + 8);
            if (blockStatus.code != kZWMapDataOk) return blockStatus;
            if (map && int32_t(area) == requested) {
                ScopedWriteLock write(map->m_contentLock);
                int32_t count = map->m_content.count[area];
                map->m_content.count[area] = kReservedContent;
                if (!map->m_content.GrowToCount(int(area), 16))
                    ConsolePrint("Act load: no room for %d content items in area %u\n", kReservedContent, area);
                map->m_content.count[area] = count;
            }
        }
    }
    const size_t globalAt = r.Pos();
    ZWMapDataStatus global = ZWReadGlobalBlock(map, versionOf, r.Data() + globalAt, r.Remaining(), globalAt);
    if (global.code != kZWMapDataOk) return global;
    r.Skip(global.consumed);
    const size_t tailBytes = r.Remaining();
    const uint8_t* tail = r.Take(tailBytes);
    if (map) {
        ZWMapDataStore* store = ZWGetMapDataStore(*map);
        if (store) {
            store->actTail.assign(tail, tail + tailBytes);
            store->hasActTail = true;
        }
    }
    st.consumed = size;
    return st;
}

bool IsSwapped(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    uint32_t word = 0;
    if (r.U32(word) && word == kZWMapDataMagicSwapped) return true;
    // Otherwise the first entry's block tells.
    return r.Seek(20) && r.U32(word) && word == kZWMapDataMagicSwapped;
}

}  // namespace

ZWMapDataStatus ZWLoadActData(ZWMap& map, const uint8_t* data, size_t size, int32_t requestedArea) {
    ZWMapDataStatus st;
    if (!data) {
        st.code = kZWMapDataCorrupt;
        ConsolePrint("%s (no act data)\n", ZWMapDataMessage(st.code));
        return st;
    }
    std::vector<uint8_t> swapped;
    if (IsSwapped(data, size)) {
        swapped = ZWSwapWords(data, size);
        data = swapped.data();
    }
    st = ReadAct(nullptr, map, data, size, requestedArea);
    if (st.code != kZWMapDataOk) {
        ConsolePrint("%s (at byte offset %zu of the act file)\n", ZWMapDataMessage(st.code), st.offset);
        return st;
    }
    int previous = map.GetCurrentArea();
    map.ClearContents();
    st = ReadAct(&map, map, data, size, requestedArea);
    SetArea(map, previous);
    if (st.code != kZWMapDataOk) {
        ConsolePrint("%s (at byte offset %zu of the act file)\n", ZWMapDataMessage(st.code), st.offset);
        return st;
    }
    // From here on the rectangle queries of the loaded areas go through the grid; the selection
    // that makes an area live builds it.
    map.EnableRectGrid();
    return st;
}

std::vector<uint8_t> ZWSaveActData(ZWMap& map) {
    std::vector<uint8_t> out(12, 0);
    StoreLE32(out.data(), kZWMapDataMagic);
    StoreLE32(out.data() + 4, ZWDataVersion(map));
    int previous = map.GetCurrentArea();
    uint32_t entries = 0;
    for (int a = 0; a < kZWMaxAreas; ++a) {
        if (map.m_areaHeaders[a].rects.Count() <= 0) continue;
        SetArea(map, a);
        size_t bytes = ZWGetMapDataSize(map);
        size_t at = out.size();
        out.resize(at + 8 + bytes, 0);
        StoreLE32(out.data() + at, uint32_t(a));
        StoreLE32(out.data() + at + 4, uint32_t(bytes));
        ZWWriteAreaBlock(map, out.data() + at + 8, bytes);
        ++entries;
    }
    SetArea(map, previous);
    StoreLE32(out.data() + 8, entries);
    size_t global = ZWGetGlobalDataSize(map);
    size_t at = out.size();
    out.resize(at + global, 0);
    ZWSaveGlobalData(map, out.data() + at, global);
    ZWMapDataStore* store = map.m_mapDataStore;
    if (store && store->hasActTail) {
        out.insert(out.end(), store->actTail.begin(), store->actTail.end());
    } else {
        // No game part yet; an empty trailing list.
        out.resize(out.size() + 4, 0);
    }
    return out;
}

ZWMapDataStatus ZWLoadActPath(ZWMap& map, const char* path, int32_t requestedArea) {
    ZWMapDataStatus st;
    std::vector<uint8_t> bytes;
    const int read = ReadHostFile(path, bytes, kMaxActFileBytes);
    if (read != 1) {
        if (read == -1) ConsolePrint("Act file %s cannot be opened\n", path ? path : "(null)");
        else ConsolePrint("Act file %s cannot be read (%s)\n", path, std::strerror(errno));
        st.code = -1;
        return st;
    }
    return ZWLoadActData(map, bytes.data(), bytes.size(), requestedArea);
}

uint64_t ActFileStamp(const uint8_t* data, size_t size) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h ? h : 1;  // never the "no map data" identity
}

int ZWLoadActFile(const char* fileName, int32_t requestedArea) {
    ZWMap* map = GetLiveMap();
    if (!map || !fileName) {
        ConsolePrint("Act load: no live map\n");
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (EngineFileReadWhole(fileName, bytes) != 1) {
        ConsolePrint("Act file %s cannot be read\n", fileName);
        return 0;
    }
    // Read over an act in use (play's load after the main menu's, a new game after play) the map starts as a fresh
    // one, no area current, so that the start of play's selection builds the area from the records read now: kept
    // current, the area kept the cleared records' edges, doors and region links and that selection did nothing.
    if (map->GetCurrentArea() >= 0) map->SelectArea(-1);
    ZWMapDataStatus st = ZWLoadActData(*map, bytes.data(), bytes.size(), requestedArea);
    if (st.code != kZWMapDataOk) {
        ConsolePrint("%s\n", ZWMapDataMessage(st.code));
        return 0;
    }
    // Checkpoints made from here on belong to this map data: its version and the stamp of its file's bytes (a
    // packed file has no time of its own, and two builds of the same data are the same map data).
    SetCheckpointMapIdentity(map->GetDataVersion(), ActFileStamp(bytes.data(), bytes.size()));
    return 1;
}

int ZWDumpMapData(ZWMap& map, const char* path) {
    if (!path) path = "mapData.dat";
    size_t size = ZWGetMapDataSize(map, 0, 0);
    if (!size) {
        ConsolePrint("Map data dump: the current area has no rectangles\n");
        return 0;
    }
    std::vector<uint8_t> block(size, 0);
    if (ZWSaveMapData(map, block.data(), size, 0, 0) != size) return 0;
    if (!WriteHostFileAtomic(path, block.data(), size)) {
        ConsolePrint("Map data dump: %s cannot be written\n", path);
        return 0;
    }
    return 1;
}

ZWMapDataStatus ZWLoadEditorMapData(ZWMap& map, const uint8_t* payload, size_t size) {
    ZWMapDataStatus st;
    if (!payload || size < 8) {
        st.code = kZWMapDataCorrupt;
        st.offset = payload ? size : 0;
        ConsolePrint("%s (map-data message of %zu bytes)\n", ZWMapDataMessage(st.code), size);
        return st;
    }
    ByteReader header(payload, size);
    uint32_t area = 0, reload = 0;
    header.U32(area);
    header.U32(reload);
    if (area >= uint32_t(kZWMaxAreas)) {
        st.code = kZWMapDataCorrupt;
        ConsolePrint("%s (map-data message for area %u)\n", ZWMapDataMessage(st.code), area);
        return st;
    }
    size_t bytes = header.Remaining();
    const uint8_t* block = header.Take(bytes);
    ByteReader blockReader(block, bytes);
    uint32_t magic = 0;
    std::vector<uint8_t> swapped;
    if (blockReader.U32(magic) && magic == kZWMapDataMagicSwapped) {
        swapped = ZWSwapWords(block, bytes);
        block = swapped.data();
    }
    st = ZWReadAreaBlock(nullptr, map, int(area), block, bytes, 8);
    if (st.code != kZWMapDataOk) {
        ConsolePrint("%s (at byte offset %zu of the map-data message)\n", ZWMapDataMessage(st.code), st.offset);
        return st;
    }
    int previous = map.GetCurrentArea();
    if (reload) map.ClearContents();
    SetArea(map, int(area));
    map.m_areaRectGroup[area] = -1;
    st = ZWReadAreaBlock(&map, map, int(area), block, bytes, 8);
    SetArea(map, previous);
    if (st.code != kZWMapDataOk)
        ConsolePrint("%s (at byte offset %zu of the map-data message)\n", ZWMapDataMessage(st.code), st.offset);
    return st;
}
