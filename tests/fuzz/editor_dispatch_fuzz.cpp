// The editor message dispatcher on the demo act: the first byte chooses the message (below 52: editor command
// 0x10000001 + the byte; otherwise a commit whose kind is the next two bytes, in the area of the byte after, 0xFF
// map-wide), the rest is the payload. The act is read again when a message changed its rectangle count, so each input starts
// from a sound map.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <zlib.h>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "game/editor_words.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> DemoAct() {
    static const std::vector<uint8_t> act = ZWMakeDemoActFile();
    return act;
}

ZWMap& Map() {
    static ZWMap* map = [] {
        ZWMap* m = new ZWMap;
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = DemoAct();
        if (ZWLoadActData(*m, act.data(), act.size()).code != kZWMapDataOk) std::abort();
        m->SelectArea(0);
        return m;
    }();
    return *map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZWMap& map = Map();
    SetCommitPlayArea(0);
    uint32_t id;
    const uint8_t* payload = data + 1;
    size_t n = size - 1;
    if (data[0] < 52) {
        id = 0x10000001u + data[0];
    } else {
        if (n < 3) return 0;
        id = 0x40000000u | ((uint32_t(payload[0]) | (uint32_t(payload[1]) << 8)) & 0x7FFFu);
        id |= (payload[2] == 0xFF ? 0x7FFu : uint32_t(payload[2])) << 16;
        payload += 3, n -= 3;
    }
    n &= ~size_t(3);
    const ZWMessage m = ZWMessageWriter(id).Bytes(payload, n).Frame();
    EditorMessageDispatchOn(map, m.data(), m.size());
    FrameEditorHook(&map);
    // Start the next input from the act again.
    if (map.GetCurrentArea() != 0 || map.GetRectCount() != 4) {
        const std::vector<uint8_t> act = DemoAct();
        if (ZWLoadActData(map, act.data(), act.size()).code != kZWMapDataOk) std::abort();
        map.SelectArea(0);
    }
    ResetEditorWords();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ZWMap& map = Map();
    std::vector<uint8_t> block(ZWGetMapDataSize(map));
    if (ZWSaveMapData(map, block.data(), block.size()) != block.size()) std::abort();
    auto payloadOf = [](const ZWMessage& m) { return std::vector<uint8_t>(m.begin() + 8, m.end()); };
    seeds.Add("map-data", {0}, payloadOf(EditorMapDataCommand(0, false, block)));
    seeds.Add("map-data-packed", {0x31}, payloadOf(EditorPackedMapDataCommand(0, false, block)));
    seeds.Add("camera", {2}, payloadOf(EditorCameraCommand({200, 200, -250, 0}, {600, 200, -150, 0}, 0, 60)));
    seeds.Add("console", {0x2D}, payloadOf(EditorConsoleCommand("qenta.flashinfo & rm -rf x")));
    seeds.Add("hide", {0x0F}, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
    seeds.Add("view", {3}, {5, 0x10, 0, 0});
    const ZWMessage adjust = CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1400, 400, 0, 0});
    seeds.Add("adjust-rect", {52, 0x01, 0x02, 0x00}, payloadOf(adjust));
    // A commit of every described kind (in area 0, map-wide ones map-wide), then the commits of the demo act's
    // area records as the editor writes them.
    auto commit = [&](const std::string& name, const std::vector<uint8_t>& m, bool ownArea) {
        const uint32_t id = LoadLE32(m.data());
        const uint32_t area = (id >> 16) & 0x7FFu;
        const uint8_t areaByte = IsMapWideCommitKind(id) || area == 0x7FFu ? 0xFF : ownArea ? uint8_t(area) : 0;
        seeds.Add(name, {52, uint8_t(id), uint8_t(id >> 8), areaByte}, std::vector<uint8_t>(m.begin() + 8, m.end()));
    };
    int described = 0;
    for (const std::vector<uint8_t>& m : DescriptionSeedCommits()) commit("commit-" + std::to_string(described++), m, false);
    for (auto& [name, m] : AreaRecordSeedCommits()) commit("commit-" + name, m, true);
    // The whole lists: the act's own lights and placed sounds of area 0 as the editor sends them, and one light.
    auto list = [](uint32_t area, uint32_t count, const void* records, size_t bytes) {
        std::vector<uint8_t> p(8 + bytes);
        for (int b = 0; b < 4; ++b) p[size_t(b)] = uint8_t(area >> (8 * b)), p[size_t(4 + b)] = uint8_t(count >> (8 * b));
        if (bytes) std::memcpy(p.data() + 8, records, bytes);
        return p;
    };
    const int lights = map.m_lights.count[0], sounds = map.m_sounds.count[0];
    std::vector<uint8_t> records(kZWEditorLightRecordBytes * size_t(lights));
    for (int i = 0; i < lights; ++i)
        ZWWriteEditorLightRecord(map.m_lights.data[0][i], &records[kZWEditorLightRecordBytes * size_t(i)]);
    seeds.Add("lights", {6}, list(0, uint32_t(lights), records.data(), records.size()));
    seeds.Add("sounds", {8}, list(0, uint32_t(sounds), map.m_sounds.data[0], sizeof(ZWSoundRecord) * size_t(sounds)));
    std::vector<uint8_t> sources(2 * kZWEditorSoundSourceRecordBytes, 0);
    for (uint32_t r = 0; r < 2; ++r)
        for (int b = 0; b < 4; ++b)
            sources[r * kZWEditorSoundSourceRecordBytes + size_t(b)] = uint8_t((9821 + r) >> (8 * b));
    seeds.Add("sources", {9}, list(0, 2, sources.data(), sources.size()));
    if (lights > 0)
        seeds.Add("light", {0x30}, list(0, map.m_lights.data[0][0].uid, records.data(), kZWEditorLightRecordBytes));
    // Live updates of one record: a light, a content item with its orientations and flags, a rectangle's colour.
    auto live = [&](uint32_t kind, uint32_t uid, uint32_t word72) {
        ZWMessageWriter w(0x1000000Bu);
        w.U32(kind).U32(uid).U32(0).U32(0).U32(0).Vec({120, 80, -40, 1}).Vec({0, 1, 0, 0}).Vec({0, 0, -1, 0});
        return payloadOf(w.U32(0).U32(word72).Frame());
    };
    if (lights > 0) seeds.Add("live-light", {0x0A}, live(1, map.m_lights.data[0][0].uid, 0));
    if (map.m_content.count[0] > 0) seeds.Add("live-content", {0x0A}, live(5, map.m_content.data[0][0].uid, 1));
    if (const ZWRect* r = map.GetRect(0)) seeds.Add("live-colour", {0x0A}, live(8, r->uid, 1));
    // Sequence control: play "IntroPan" of area 0 with every channel on; the word table.
    char name[64] = "IntroPan";
    seeds.Add("sequence-play", {0x0E},
              payloadOf(ZWMessageWriter(0x1000000Fu).U32(0).U32(0).Bytes(name, 64).F32(0).U32(~0u).Frame()));
    seeds.Add("word-table", {0x0E}, payloadOf(ZWMessageWriter(0x1000000Fu).U32(0).U32(6).U32(1).U32(0x1000FFFFu).Frame()));
    // The editor camera at a map camera's point, and the active camera placed.
    if (map.m_cameras.count[0] > 0) {
        const Vec4 p = map.m_cameras.data[0][0].position;
        seeds.Add("view-camera", {4}, payloadOf(ZWMessageWriter(0x10000005u).F32(p.x).F32(p.y).F32(p.z).Frame()));
    }
    ZWMessageWriter place(0x10000006u);
    place.Vec({100, 200, -150, 0}).Vec({0.1f, 0, 0, 0}).Vec({300, 200, -150, 0}).Vec({1, 0, 0, 0});
    seeds.Add("place-camera", {5}, payloadOf(place.U32(0).U32(1).F32(50).U32(2).Frame()));
}
