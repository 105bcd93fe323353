// Painters (chain position 16): the byte grids of a rectangle's two data blocks and the area's wall painters.
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/logic_commits.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kWallPainterHead = 24;
// A grid larger than this is refused: far above any painted surface, and it keeps one commit's allocation small.
constexpr uint64_t kMaxGridBytes = 1u << 24;

uint64_t Padded(uint64_t bytes) { return (bytes + 3) & ~uint64_t(3); }

// The grid's bytes of the payload from offset at: columns x rows of them, all inside the payload.
bool GridInPayload(const ZWCommit& c, uint32_t at, uint32_t columns, uint32_t rows, uint64_t* bytes) {
    *bytes = uint64_t(columns) * rows;
    return *bytes <= kMaxGridBytes && uint64_t(at) + *bytes <= c.size;
}

// Offset of the first wall painter entry with the key pair; -1 none (or a broken list).
int64_t FindWallPainter(const KLTArrayOf<uint8_t>& list, uint32_t keyA, uint32_t keyB) {
    const int64_t used = list.Count();
    for (int64_t at = 0; at + kWallPainterHead <= used;) {
        const uint8_t* e = list.At(int(at));
        const uint32_t size = LoadLE32(e);
        if (size < kWallPainterHead || at + size > used) return -1;
        if (LoadLE32(e + 8) == keyA && LoadLE32(e + 12) == keyB) return at;
        at += size;
    }
    return -1;
}

}  // namespace

void ApplyPainterCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x4000020au && kind != 0x4000020bu && kind != 0x4000020cu && kind != 0x4000021cu &&
        kind != 0x4000021du && kind != 0x4000021eu)
        return;
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    if (kind == 0x4000020au || kind == 0x4000020bu || kind == 0x4000020cu) {
        const bool remove = kind == 0x4000020cu;
        if (!c.Has(remove ? 8 : 20)) return;
        const uint32_t uid = c.Word(remove ? 0 : 4);
        const int i = uid != 0 && uid != 0xFFFFFFFFu ? map.FindIndexByUid(kUidRect, uid) : -1;
        ZWRect* rect = map.GetRect(i);
        if (!rect) return;
        const int block = c.Word(remove ? 4 : 16) ? 1 : 0;
        if (remove) {
            map.SetRectDataBlob(i, block, 0, 0, nullptr);
            return;
        }
        if (kind == 0x4000020au) {  // Add Painter: the block takes a new grid
            const uint32_t columns = c.Word(8), rows = c.Word(12);
            uint64_t bytes = 0;
            if (!GridInPayload(c, 20, columns, rows, &bytes)) return;
            std::vector<uint8_t> grid(size_t(Padded(bytes)), 0);
            if (bytes) std::memcpy(grid.data(), c.payload + 20, size_t(bytes));
            // The block's header holds the rows and the row size (columns), as the map data and the mesher read it.
            map.SetRectDataBlob(i, block, bytes ? rows : 0, columns, grid.data());
            return;
        }
        uint8_t* b = static_cast<uint8_t*>(rect->dataBlock[block]);  // Update Painter: the grid's own size
        if (!b) return;
        uint64_t bytes = 0;
        if (!GridInPayload(c, 20, LoadLE32(b + 8), LoadLE32(b + 4), &bytes)) return;
        std::memcpy(b + 20, c.payload + 20, size_t(bytes));
        return;
    }
    KLTArrayOf<uint8_t>& list = map.m_wallPainters[a];
    if (kind == 0x4000021eu) {  // Remove Wall Painter
        if (!c.Has(8)) return;
        const int64_t at = FindWallPainter(list, c.Word(0), c.Word(4));
        if (at < 0) return;
        const uint32_t size = LoadLE32(list.At(int(at)));
        const int64_t used = list.Count();
        std::memmove(list.At(int(at)), list.At(int(at)) + size, size_t(used - at - size));
        list.Resize(int(used - size));
        return;
    }
    if (!c.Has(20)) return;
    const uint32_t keyA = c.Word(4), keyB = c.Word(8);
    if (kind == 0x4000021du) {  // Update Wall Painter: the entry's own size
        const int64_t at = FindWallPainter(list, keyA, keyB);
        if (at < 0) return;
        uint8_t* e = list.At(int(at));
        uint64_t bytes = 0;
        if (!GridInPayload(c, 20, LoadLE32(e + 16), LoadLE32(e + 20), &bytes)) return;
        std::memcpy(e + kWallPainterHead, c.payload + 20, size_t(bytes));
        return;
    }
    const uint32_t columns = c.Word(12), rows = c.Word(16);  // Add Wall Painter
    uint64_t bytes = 0;
    if (!GridInPayload(c, 20, columns, rows, &bytes)) return;
    const uint64_t size = kWallPainterHead + Padded(bytes);
    const int64_t used = list.Count();
    if (used + int64_t(size) > int64_t(0x7FFFFFF0)) return;
    if (!list.Resize(int(used + int64_t(size)))) return;
    uint8_t* e = list.At(int(used));
    std::memset(e, 0, size_t(size));
    StoreLE32(e, uint32_t(size));
    StoreLE32(e + 8, keyA), StoreLE32(e + 12, keyB), StoreLE32(e + 16, columns), StoreLE32(e + 20, rows);
    if (bytes) std::memcpy(e + kWallPainterHead, c.payload + 20, size_t(bytes));
}
