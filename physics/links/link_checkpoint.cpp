#include "physics/links/link_checkpoint.h"

#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "physics/links/link_system.h"
#include "physics/links/movers.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kEntryBytes = 20;

bool IsMoverKind(int32_t kind) { return kind == kLinkTrack || kind == kLinkSplineTrack || kind == kLinkTrackChain; }

int WriteSection(ByteWriter& out, void*) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!WriteLinkSection(&block, &size)) return 0;
    out.Bytes(block, size);
    EngineHeapFree(block);
    return 1;
}

int CheckSection(const uint8_t* data, uint32_t size, void*) { return CheckLinkSection(data, size); }
void ApplySection(const uint8_t* data, uint32_t size, void*) { ReadLinkSection(data, size); }

// The digest of what a read gives back: the entries with their flags less the restored movers' mark, which the read
// adds (and the link's activation clears).
uint32_t LinkSectionDigest(const uint8_t* block, uint32_t size) {
    if (!CheckLinkSection(block, size)) return CheckpointBytesHash(block, size);
    uint32_t h = CheckpointBytesHash(block, 4);
    for (uint32_t at = 4; at < size; at += kEntryBytes) {
        uint8_t entry[kEntryBytes];
        std::memcpy(entry, block + at, kEntryBytes);
        StoreLE32(entry + 4, LoadLE32(entry + 4) & ~kLinkRestoredMover);
        h = CheckpointBytesHash(entry, kEntryBytes, h);
    }
    return h;
}

}  // namespace

int WriteLinkSection(uint8_t** block, uint32_t* size) {
    ZWMap* map = LinkMap();
    const uint32_t count = uint32_t(GetLinkRecordCount(map));
    const size_t bytes = 4 + size_t(kEntryBytes) * count;
    auto* out = static_cast<uint8_t*>(EngineHeapAlloc(bytes));
    if (!out) return 0;
    StoreLE32(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        const ZWPhysicsLink* l = GetLinkRecord(map, int(i));
        uint8_t* e = out + 4 + kEntryBytes * i;
        StoreLE32(e, l->uid);
        StoreLE32(e + 4, l->flags);
        StoreLE32(e + 8, uint32_t(int32_t(l->elapsed * 100.0f)));
        StoreLE32(e + 12, uint32_t(l->arrivals));
        StoreLE32(e + 16, LinkParamWord(*l, 2));
    }
    *block = out;
    *size = uint32_t(bytes);
    return 1;
}

int CheckLinkSection(const uint8_t* block, uint32_t size) {
    if (!block || size < 4) return 0;
    const uint32_t count = LoadLE32(block);
    // The count is checked against the block before any product is formed from it.
    if (count > (size - 4) / kEntryBytes) return 0;
    return size == 4 + kEntryBytes * count ? 1 : 0;
}

int ReadLinkSection(const uint8_t* block, uint32_t size) {
    if (!CheckLinkSection(block, size)) return 0;
    ZWMap* map = LinkMap();
    if (!map) return 1;
    ByteReader r(block, size);
    uint32_t count = 0;
    r.U32(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t uid = 0, flags = 0, elapsed = 0, arrivals = 0, param2 = 0;
        r.U32(uid), r.U32(flags), r.U32(elapsed), r.U32(arrivals), r.U32(param2);
        const int i = uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidConstraint, uid) : -1;
        ZWPhysicsLink* l = GetLinkRecord(map, i);
        if (!l) continue;
        if (flags & kLinkRopeDamaged) flags &= ~kLinkOption800;
        l->flags = flags;
        l->elapsed = float(int32_t(elapsed)) * 0.01f;
        l->arrivals = int32_t(arrivals);
        SetLinkParamWord(*l, 2, param2);
        // Marks the record restored: the records' reset that follows a load keeps what it holds.
        l->runtime1 = 1;
        const bool mover = IsMoverKind(int32_t(l->kind));
        if (GameFlags.playSetUp && mover) l->flags |= kLinkRestoredMover;
        if (mover) RefreshMoverTiming(i);
        g_QenLinkSystem.QueueDeactivation(i);
        const int region = LinkRegion(map, *l);
        if (map->IsRegionActive(region)) g_QenLinkSystem.QueueActivation(i);
    }
    return 1;
}

int RegisterLinkCheckpointSection() {
    CheckpointSectionHandlers h = {};
    h.write = WriteSection;
    h.check = CheckSection;
    h.apply = ApplySection;
    const int ok = RegisterCheckpointSection(kSectionLinks, h);
    SetCheckpointSectionDigest(kSectionLinks, LinkSectionDigest);
    return ok;
}
