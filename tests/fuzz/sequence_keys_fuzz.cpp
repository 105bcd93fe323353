// The sequences and graph scripts of map data, run. The first byte picks the reader: 0 the sequence section
// (section 24) read into the demo act's area 0, then every sequence it adds prepared, played, stepped and stopped
// through the engine's key handlers; 1 the graph element section (section 34) read as area 0's graph, linked and
// run for a few passes. The rest is the section. Categories and kinds out of range, track and key counts at and
// past the key order's limits, short and unterminated payloads, links to anywhere and jumps past the graph must
// all end in a refusal or no effect.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/area_records.h"
#include "world/sections/demo_act.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

float Literal(const char* reference, float value, uint32_t, uint32_t) {
    return value == 1e23f && reference ? float(std::atof(reference)) : 0.0f;
}

ZWMap& Map() {
    static ZWMap* map = [] {
        ZWMap* m = new ZWMap;
        InstallEngineSequenceHandlers();
        g_SequenceServices.accessGameVariable = Literal;
        return m;
    }();
    return *map;
}

void RunSequences(ZWMap& map, int first) {
    for (int i = first; i < map.m_sequences[0].Count(); ++i) {
        ZWSequence* s = static_cast<ZWSequence*>(map.m_sequences[0].At(i, sizeof(ZWSequence)));
        PrepareSequence(&map, s);
        SequencePlay(s, &map, 0.5f, kSequenceStep);
        for (int step = 0; step < 8; ++step) AdvanceSequence(s, &map, step == 3 ? -4.0f : 4.0f);
        SequenceStop(s, &map);
        s->state.previousTime = 0.0f;
        s->state.time = 50.0f;
        SequenceApplyAtTime(s, &map);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> demo = ZWMakeDemoActFile();
    if (size < 1) return 0;
    ZWMap& map = Map();
    if (ZWLoadActData(map, demo.data(), demo.size()).code != kZWMapDataOk) std::abort();
    map.SelectAreaQuiet(0);
    ZWWordReader r(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const int first = map.m_sequences[0].Count();
        ZWReadAreaListSection(r, &map, 0, 24, 0);
        RunSequences(map, first);
    } else {
        ZWReadGraphElements(r, &map, 0);
        GSLinkGraph(&map, 0);
        for (int pass = 0; pass < 4; ++pass) {
            RunGraphScripts(GetAreaGraph(0), &map, -2);
            // Everything active again, as links would make it.
            for (GSElement& e : GetAreaGraph(0)->elements) e.flags |= kGSActive | kGSJustActivated, e.activations = 3;
        }
    }
    map.ClearContents();
    return 0;
}

namespace {

std::vector<uint8_t> Section(ZWMap& map, int s) {
    ZWWordWriter count;
    ZWWriteAreaListSection(count, map, 0, s, false);
    std::vector<uint8_t> out(count.Size());
    ZWWordWriter w(out.data(), out.size());
    ZWWriteAreaListSection(w, map, 0, s, false);
    return out;
}

}  // namespace

// The demo act's sequences and its door graph as the writers write them; a sequence at the key order's limits
// (256 tracks, a track of 1024 keys) and one past them.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    if (!ZWBuildDemoAct(*map)) std::abort();
    map->SelectAreaQuiet(0);
    seeds.Add("demo-sequences", {0}, Section(*map, 24));
    ZWWordWriter count;
    ZWWriteAreaGraphElements(count, *map, 0, false);
    std::vector<uint8_t> graph(count.Size());
    ZWWordWriter w(graph.data(), graph.size());
    ZWWriteAreaGraphElements(w, *map, 0, false);
    seeds.Add("demo-graph", {1}, graph);
    for (int tracks : {256, 257}) {
        for (int i = 0; i < map->m_sequences[0].Count(); ++i)
            static_cast<ZWSequence*>(map->m_sequences[0].At(i, sizeof(ZWSequence)))->FreeTracks();
        map->m_sequences[0].Clear();
        ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
        for (int t = 0; t < tracks; ++t) {
            ZWSequenceTrack* track = s->tracks.PushBack();
            track->type = uint32_t(t % 12);
            const int keys = t == 0 ? tracks + 768 : 1;
            for (int k = 0; k < keys; ++k) {
                ZWSequenceKey* key = track->keys.PushBack();
                key->kind = uint8_t(k % 4);
                key->start = float(k % 7);
                key->end = key->start + 1.0f;
                key->SetData(int(track->type), nullptr, 0);
            }
        }
        seeds.Add("limits-" + std::to_string(tracks), {0}, Section(*map, 24));
        s->FreeTracks();
    }
    map->ClearContents();
}
