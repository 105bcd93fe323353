#pragma once
// Builds world-server history: records from commit frames, history messages and zlib batches, and the history
// of an act's records (rectangles with their descriptions, content items, lights) as the commits that make them.
// Used by the fake world server, the tests and the fuzz seeds.
#include <cstdint>
#include <vector>

#include "editorlink/commits/commit_builder.h"

class ZWMap;

// One history record: author, the frame, the unread word.
void AppendHistoryRecord(std::vector<uint8_t>& list, uint32_t author, const ZWMessage& frame);

struct ZWHistoryPart {
    std::vector<uint8_t> records;
    uint32_t count = 0;
};

// A history message (id 0x30000001) carrying new list-1 and list-2 records after the given bases.
ZWMessage HistoryMessage(uint32_t keep, const ZWHistoryPart& new1, const ZWHistoryPart& new2, uint32_t baseSize1,
                         uint32_t baseCount1, uint32_t baseSize2, uint32_t baseCount2, uint32_t id = 0x30000001u);
// A batch 0x3000000B of the messages, each zlib-compressed.
ZWMessage HistoryBatch(const std::vector<ZWMessage>& messages);

// Content flags of the items the edge rebuild makes (door leaves, security units): no commit makes them.
constexpr uint32_t kZWEdgeMadeContentFlags = 0x800u | 0x8000u;

// The commits that rebuild every area of the map's rectangles, content and lights from an empty map.
std::vector<ZWMessage> ActHistoryCommits(ZWMap& map);
