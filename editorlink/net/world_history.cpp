#include "editorlink/net/world_history.h"

#include <zlib.h>

#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "editorlink/commit_chain.h"
#include "editorlink/exports/map_access.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "world/map.h"

namespace {

ZWHistoryState g_history;
ZWWorldServerCallback g_hostCallback = nullptr;
ZWMap* g_historyMap = nullptr;
// Batches inside batches are followed this deep at most.
int g_batchDepth = 0;
constexpr int kMaxBatchDepth = 2;

void Refuse(const char* what) {
    ++g_history.refusals;
    ConsolePrint("Editor link: world-server %s refused\n", what);
}

// Walks count records from the start of data; the byte length they take, or SIZE_MAX when they do not fit.
size_t WalkRecords(const uint8_t* data, size_t size, uint32_t count) {
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = HistoryRecordLength(data + at, size - at);
        if (!n) return SIZE_MAX;
        at += n;
    }
    return at;
}

void ApplyRecords(ZWMap& map, const uint8_t* data, size_t size, uint32_t count, uint64_t before, uint64_t total) {
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = HistoryRecordLength(data + at, size - at);
        if (!n) return;
        g_history.replayProgress.store(uint32_t((before + i) * 65535u / total));
        const uint32_t payload = LoadLE32(data + at + 8);
        ApplyCommitMessage(map, data + at + 4, 8 + size_t(payload));
        at += n;
    }
}

// Records this editor makes carry its user number in bits 22-31.
void BaseUidsOnUser() {
    g_ContentUidBase = g_history.localUser.load() << 22;
    g_ContentUidCounter = 1;
}

// In an editor host's process the game's host role does not run: the live map is the one made last.
ZWMap* TargetMap() {
    if (g_historyMap) return g_historyMap;
    return ZWNetLiveMap() ? ZWNetLiveMap() : GetLiveMap();
}

}  // namespace

ZWHistoryState& ZWHistory() { return g_history; }

void ZWResetHistory() {
    ZWMapAccessScope lock;
    for (ZWHistoryList& l : g_history.lists) {
        l.bytes.clear();
        l.bytes.shrink_to_fit();
        l.count = 0;
    }
    g_history.historyPending = 1;
    g_history.firstReplayPending = 1;
    g_history.replayRunning = 0;
    g_history.replayProgress = 0;
    g_history.localUser = 0;
    g_ContentUidBase = 0;
    g_ContentUidCounter = 1;
    g_history.refusals = 0;
    g_history.receiveHeld = 0;
    g_history.receiveExpected = 8;
}

void ZWSetWorldServerCallback(ZWWorldServerCallback callback) { g_hostCallback = callback; }
void ZWSetHistoryMap(ZWMap* map) { g_historyMap = map; }
ZWMap* ZWHistoryMap() { return TargetMap(); }

size_t HistoryRecordLength(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    const uint64_t payload = LoadLE32(data + 8);
    if (payload > g_ZWNetSettings.frameCap) return 0;
    uint64_t n = 16 + payload;
    if (n > size) return 0;
    if (n + 8 <= size && LoadLE32(data + 12 + payload) == kZWNetTrailerMarker) n += 8;
    return size_t(n);
}

void ReplayCommitHistory(ZWMap& map, const uint8_t* list1, size_t size1, const uint8_t* list2, size_t size2,
                         int keep, uint32_t count1, uint32_t count2) {
    const int area = map.GetCurrentArea();
    if (!keep) map.ClearContents();
    uint64_t total = uint64_t(count1) + count2;
    if (!total) total = 1;
    ApplyRecords(map, list1, size1, count1, 0, total);
    ApplyRecords(map, list2, size2, count2, count1, total);
    g_history.replayProgress.store(65535);
    map.SelectArea(area);
    map.RebuildEdges();
}

void ReplayWholeHistory(ZWMap& map) {
    ZWMapAccessScope lock;
    const ZWHistoryList& a = g_history.lists[0];
    const ZWHistoryList& b = g_history.lists[1];
    ReplayCommitHistory(map, a.bytes.data(), a.bytes.size(), b.bytes.data(), b.bytes.size(), 0, a.count, b.count);
}

int HandleHistoryMessage(const uint8_t* payload, size_t length) {
    ZWMap* map = TargetMap();
    ZWMapAccessScope lock;
    ZWHistoryList& l1 = g_history.lists[0];
    ZWHistoryList& l2 = g_history.lists[1];
    const bool nothingNew =
        length < kZWHistoryHeader ||
        (length == kZWHistoryHeader && LoadLE32(payload + 24) == l1.count && LoadLE32(payload + 32) == l2.count);
    if (nothingNew) {
        if (g_history.firstReplayPending) BaseUidsOnUser();
        if (g_history.firstReplayPending && map) {
            g_history.replayRunning = 1;
            ReplayCommitHistory(*map, l1.bytes.data(), l1.bytes.size(), l2.bytes.data(), l2.bytes.size(), 0, l1.count,
                                l2.count);
            g_history.replayRunning = 0;
        }
        g_history.firstReplayPending = 0;
        g_history.historyPending = 0;
        return 1;
    }

    const uint32_t keep = LoadLE32(payload);
    const uint64_t bytes1 = LoadLE32(payload + 4), bytes2 = LoadLE32(payload + 12);
    const uint32_t new1 = LoadLE32(payload + 8), new2 = LoadLE32(payload + 16);
    const uint64_t baseSize1 = LoadLE32(payload + 20), baseSize2 = LoadLE32(payload + 28);
    const uint32_t baseCount1 = LoadLE32(payload + 24), baseCount2 = LoadLE32(payload + 32);

    // Every size is checked before anything changes: the new records fill the message exactly, and each base
    // lies on a record boundary of the local list.
    if (kZWHistoryHeader + bytes1 + bytes2 != length) {
        Refuse("history sizes");
        return 0;
    }
    const uint8_t* records1 = payload + kZWHistoryHeader;
    const uint8_t* records2 = records1 + bytes1;
    if (WalkRecords(records1, size_t(bytes1), new1) != bytes1 || WalkRecords(records2, size_t(bytes2), new2) != bytes2) {
        Refuse("history records");
        return 0;
    }
    if (baseCount1 > l1.count || baseCount2 > l2.count || baseSize1 > l1.bytes.size() ||
        baseSize2 > l2.bytes.size() || WalkRecords(l1.bytes.data(), size_t(baseSize1), baseCount1) != baseSize1 ||
        WalkRecords(l2.bytes.data(), size_t(baseSize2), baseCount2) != baseSize2) {
        Refuse("history base");
        return 0;
    }

    const bool shrink = baseCount1 < l1.count || baseCount2 < l2.count;
    l1.bytes.resize(size_t(baseSize1));
    l2.bytes.resize(size_t(baseSize2));
    l1.count = baseCount1;
    l2.count = baseCount2;
    if (new1 || new2) {
        const size_t at1 = l1.bytes.size(), at2 = l2.bytes.size();
        l1.bytes.insert(l1.bytes.end(), records1, records1 + bytes1);
        l2.bytes.insert(l2.bytes.end(), records2, records2 + bytes2);
        l1.count += new1;
        l2.count += new2;
        if (g_history.firstReplayPending) g_history.replayRunning = 1;
        if (map) {
            if (shrink)
                ReplayCommitHistory(*map, l1.bytes.data(), l1.bytes.size(), l2.bytes.data(), l2.bytes.size(), 0,
                                    l1.count, l2.count);
            else
                ReplayCommitHistory(*map, l1.bytes.data() + at1, size_t(bytes1), l2.bytes.data() + at2,
                                    size_t(bytes2), int(keep), new1, new2);
        }
        g_history.replayRunning = 0;
    } else if (g_history.firstReplayPending) {
        BaseUidsOnUser();
    }
    g_history.historyPending = 0;
    g_history.firstReplayPending = 0;
    return 1;
}

int UnpackWorldServerBatch(const uint8_t* message, size_t length) {
    if (length < 12) {
        Refuse("batch");
        return 0;
    }
    // The count word lies inside the payload.
    const size_t end = 8 + size_t(LoadLE32(message + 4));
    if (end > length || end < 12) {
        Refuse("batch");
        return 0;
    }
    const uint32_t count = LoadLE32(message + 8);
    // The entries' sizes are checked against the message before any entry is delivered.
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 8) {
            Refuse("batch entry");
            return 0;
        }
        const uint64_t packed = LoadLE32(message + at), unpacked = LoadLE32(message + at + 4);
        at += 8;
        const uint64_t padded = (packed + 3) & ~uint64_t(3);
        if (padded > end - at || unpacked < 8 || unpacked > uint64_t(g_ZWNetSettings.frameCap) + 16) {
            Refuse("batch entry");
            return 0;
        }
        at += size_t(padded);
    }
    at = 12;
    std::vector<uint8_t> block;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t packed = LoadLE32(message + at), unpacked = LoadLE32(message + at + 4);
        at += 8;
        const uint64_t padded = (packed + 3) & ~uint64_t(3);
        block.assign(size_t(unpacked), 0);
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            Refuse("batch entry (no memory)");
            return 0;
        }
        z.next_in = const_cast<Bytef*>(message + at);
        z.avail_in = uInt(packed);
        z.next_out = block.data();
        z.avail_out = uInt(unpacked);
        const int rc = inflate(&z, Z_FINISH);
        const bool whole = rc == Z_STREAM_END && z.total_out == unpacked && z.avail_in == 0;
        inflateEnd(&z);
        if (!whole) {
            ConsolePrint("Editor link: world-server batch entry %u does not unpack to its %u bytes\n", i,
                         uint32_t(unpacked));
            Refuse("batch entry");
            return 0;
        }
        at += size_t(padded);
        ZWWorldServerFilter(block.data(), block.size());
    }
    return 1;
}

void ZWWorldServerFilter(const uint8_t* message, size_t length) {
    if (!message || length < 8) {
        if (g_hostCallback) g_hostCallback(message, int64_t(length));
        return;
    }
    const uint32_t id = LoadLE32(message);
    const uint64_t payload = LoadLE32(message + 4);
    if (id == kZWHistoryMessage || id == kZWHistoryMessageLater) {
        if (8 + payload > length) {
            Refuse("history message");
            return;
        }
        if (HandleHistoryMessage(message + 8, size_t(payload)) && g_hostCallback)
            g_hostCallback(message, -int64_t(length));
        return;
    }
    if (id == kZWHistoryBatch) {
        if (g_batchDepth >= kMaxBatchDepth) {
            Refuse("nested batch");
            return;
        }
        ++g_batchDepth;
        UnpackWorldServerBatch(message, length);
        --g_batchDepth;
        return;
    }
    if (g_hostCallback) g_hostCallback(message, int64_t(length));
}
