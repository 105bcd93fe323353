// The commit chain: ApplyCommitMessage and GetCommitCategory on the demo act. The input is one whole message
// (id, length, payload), as the link delivers it; a length word that does not fit the input is refused by the
// chain. The act is read again after every input that changed its first area's rectangles.
#include <cstdlib>

#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

ZWMap& Map() {
    static ZWMap* map = [] {
        ZWMap* m = new ZWMap;
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        if (ZWLoadActData(*m, act.data(), act.size()).code != kZWMapDataOk) std::abort();
        m->SelectArea(0);
        return m;
    }();
    return *map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZWMap& map = Map();
    SetCommitPlayArea(0);
    const int category = GetCommitCategory(data, size);
    if (category < 0 || category > 28) std::abort();
    ApplyCommitMessage(map, data, size);
    if (map.GetCurrentArea() != 0) std::abort();
    if (map.GetRectCount() != 4 || map.m_computedEdges) {
        map.m_computedEdges = 0;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        if (ZWLoadActData(map, act.data(), act.size()).code != kZWMapDataOk) std::abort();
        map.SelectArea(0);
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const uint32_t uids[6] = {101, 102, 103, 104, 105, 106};
    const uint32_t words[4] = {0, 0, 0xFFFFFFFFu, 0};
    const uint8_t cells[4] = {1, 2, 3, 4};
    seeds.Add("add-rect", CommitAddRectangle(0, {1200, 0, 0, 0}, {1600, 400, -300, 0}, 77));
    seeds.Add("adjust-rect", CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1400, 400, 0, 0}));
    seeds.Add("delete-rect", CommitDeleteRectangle(0, 2, 0));
    seeds.Add("delete-rect-mode", CommitDeleteRectangle(0, 2, 1, true));
    seeds.Add("rect-desc", CommitSetRectDesc(0, 1, 5, 6, 100, -200));
    seeds.Add("split-rect", CommitSplitRectangle(0, 1, {200, 200, 0, 0}, 1, uids, 6));
    seeds.Add("rect-dirt", CommitSetRectDirt(0, 1, 1, 44, 45));
    seeds.Add("edge-desc", CommitSetEdgeDesc(0x40000374u, 0, 1, 2, words, 9, 1, 2));
    seeds.Add("edge-part", CommitEdgePart(0x400003d8u, 0, 9001, 1, 2, 10, 100, 0, 0));
    seeds.Add("edge-part-update", CommitEdgePart(0x400003d9u, 0, 9001, 2, 1, -5, 50, 0, 0));
    seeds.Add("edge-data", CommitEdgePartData(0, 9001, 3, -1, 0x10002, 0, -1, 0));
    seeds.Add("edge-paint", CommitEdgePartPaint(0, 9001, 2, 2, cells));
    seeds.Add("edge-split", CommitSplitEdgePart(0, 9001, 1, 50, 9002));
    seeds.Add("map-wide", ZWMessageWriter(0x40050117u).U32(1).Frame());
}
