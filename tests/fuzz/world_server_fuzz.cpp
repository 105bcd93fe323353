// World-server messages through the client role's filter: history messages (headers, record lists, bases), zlib
// batches and any other message, replayed into a map that the demo act's history first rebuilt. Each input is one
// whole message as the link delivers it. The lists start empty again once they grow past a bound.
#include <cstdlib>
#include <vector>

#include "editorlink/commit_chain.h"
#include "editorlink/net/history_builder.h"
#include "editorlink/net/world_history.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

QenMap& Act() {
    static QenMap* map = [] {
        QenMap* m = new QenMap;
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        if (ZWLoadActData(*m, act.data(), act.size()).code != kZWMapDataOk) std::abort();
        MapLoadActivating = 0;
        m->SelectArea(0);
        return m;
    }();
    return *map;
}

QenMap& Target() {
    static QenMap* map = [] {
        QenMap* m = new QenMap;
        m->SelectArea(0);
        return m;
    }();
    return *map;
}

ZWHistoryPart ActRecords(size_t from, size_t to) {
    const std::vector<ZWMessage> commits = ActHistoryCommits(Act());
    ZWHistoryPart p;
    for (size_t i = from; i < to && i < commits.size(); ++i) {
        AppendHistoryRecord(p.records, i & 1 ? 3 : 9, commits[i]);
        ++p.count;
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetCommitPlayArea(0);
    ZWSetHistoryMap(&Target());
    const ZWHistoryState& h = ZWHistory();
    if (h.lists[0].bytes.size() + h.lists[1].bytes.size() > (4u << 20) || h.lists[0].count + h.lists[1].count > 20000)
        ZWResetHistory();
    ZWWorldServerFilter(data, size);
    if (h.replayProgress > 65535u || h.replayRunning) std::abort();
    // The lists always hold whole records.
    for (const ZWHistoryList& l : h.lists) {
        size_t at = 0;
        for (uint32_t i = 0; i < l.count; ++i) {
            const size_t n = HistoryRecordLength(l.bytes.data() + at, l.bytes.size() - at);
            if (!n) std::abort();
            at += n;
        }
        if (at != l.bytes.size()) std::abort();
    }
    if (Target().GetCurrentArea() != 0) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const size_t n = ActHistoryCommits(Act()).size();
    const ZWHistoryPart a = ActRecords(0, n / 2), b = ActRecords(n / 2, n);
    const ZWMessage first = HistoryMessage(0, a, b, 0, 0, 0, 0);
    seeds.Add("history_act", first);
    seeds.Add("history_later", HistoryMessage(1, ActRecords(0, 3), {}, uint32_t(a.records.size()), a.count, 0, 0,
                                              0x30000004u));
    seeds.Add("history_shrink", HistoryMessage(0, {}, ActRecords(0, 2), 0, 0, 0, 0));
    seeds.Add("history_header_only", HistoryMessage(0, {}, {}, 0, 0, 0, 0));
    seeds.Add("batch_act", HistoryBatch({first}));
    seeds.Add("batch_three", HistoryBatch({HistoryMessage(0, ActRecords(0, 1), {}, 0, 0, 0, 0),
                                           ZWMessageWriter(0x30000002u).U32(7).Frame(),
                                           HistoryMessage(1, ActRecords(1, 2), {}, 0, 0, 0, 0)}));
    seeds.Add("other", ZWMessageWriter(0x30000003u).U32(1).U32(2).Frame());
}
