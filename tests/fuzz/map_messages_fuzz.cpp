// The editor's messages on map records. The first byte picks the message: 0 the three extra
// values of a record, 1 a note edit; the rest is the message. The map holds a rectangle, an edge,
// a content item and a note for the messages to name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"

namespace {

ZWMap* MakeMap() {
    ZWMap* map = new ZWMap;
    map->SelectArea(1);
    int r = map->AddRect();
    map->GetRect(r)->uid = 11;
    UidTableAdd(kUidRect, 11, r);
    int e = map->AddEdge();
    map->GetEdge(e)->uid = 12;
    UidTableAdd(kUidEdge, 12, e);
    Vec4 q = {0, 0, 0, 1}, p = {50, 50, 50, 0};
    int c = map->AddContent(q, -1, 0, p, q, 0);
    map->GetContent(c)->uid = 13;
    UidTableAdd(kUidContent, 13, c);
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = MakeMap();
    if (size < 1) return 0;
    // The message is copied so that a read past its end is caught by the sanitizers.
    std::vector<uint8_t> message(data + 1, data + size);
    const uint8_t* m = message.empty() ? nullptr : message.data();
    uint32_t n = uint32_t(message.size());
    if (data[0] % 2 == 0) {
        int r = map->ApplyExtraValues(m, n);
        if (r != 0 && r != 32) std::abort();
    } else {
        map->EditNote(&map->m_notes[1], m, n);
        // Notes stay found at their indices.
        KLTArray& notes = map->m_notes[1];
        for (int i = 0; i < notes.Count(); ++i)
            if (map->FindIndexByUid(kUidNote, static_cast<const ZWIcon*>(notes.At(i))->uid) != i) std::abort();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("extra_rect", {0}, FuzzWords({0, 11, kUidRect, 0, 1, 2, 3, 0}));
    seeds.Add("extra_content", {0}, FuzzWords({0, 13, kUidContent, 0, 1, 2, 3, 0}));
    std::vector<uint8_t> add = FuzzWords({1, 21, 5, 0, 0, 0, 1});
    const char text[] = "a note";
    add.insert(add.end(), text, text + sizeof text);
    seeds.Add("note_add", {1}, add);
    seeds.Add("note_update", {1}, FuzzWords({2, 21, 6, 0, 0, 0, 0}));
    seeds.Add("note_remove", {1}, FuzzWords({3, 21, 0, 0, 0, 0, 0}));
}
