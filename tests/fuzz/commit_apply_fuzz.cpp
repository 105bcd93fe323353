// The commit chain: DescribeCommitMessage, ApplyCommitMessage and GetCommitCategory on the demo act. The input is one whole message
// (id, length, payload), as the link delivers it (rectangles, edges, the placed objects' families, particle systems
// and the asset and sound libraries, settings, triggers, scripts, zones, state blocks, reflectors and constraints,
// graph-script elements, sequences, decals, notes, icons and lightmap entries, the game data of the game map); a length word that does not fit the input is
// refused by the chain. The act is read again after every input that changed its first area's rectangles.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editorlink/commit_chain.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

QenMap& Map() {
    static QenMap* map = [] {
        QenMap* m = new QenMap;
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
    QenMap& map = Map();
    SetCommitPlayArea(0);
    // Every input is described first (against the map, for the names it looks up), then applied.
    const ZWCommitDescription description = DescribeCommitMessage(data, size, &map);
    if (size >= 8 && description.text.rfind("0001 [", 0) != 0) std::abort();
    const int category = GetCommitCategory(data, size);
    if (category < 0 || category > 28) std::abort();
    ApplyCommitMessage(map, data, size);
    if (map.GetCurrentArea() != 0) std::abort();
    // Placed records grow with the inputs: past a bound the act is read again as well.
    const bool grown = map.GetContentCount() > 256 || map.m_lights.count[0] > 256 || map.m_splines.count[0] > 256 ||
                       map.m_beziers.count[0] > 256 || map.m_sounds.count[0] > 256 ||
                       map.m_connectedContent.count[0] > 256 || map.m_presetRefs.count[0] > 256 ||
                       map.m_cameras.count[0] > 256 || map.m_soundTables.music.Count() > 256 ||
                       map.m_soundTables.ducking.Count() > 256 || map.m_soundTables.streamCues.Count() > 256 ||
                       map.m_soundTables.namedValues.Count() > 256 || map.m_areaItems[0].Count() > 256 ||
                       map.m_soundSources.count[0] > 256 || map.m_particleSystems.count[0] > 256 ||
                       map.m_particleSystemDefs.Count() > 256 || map.m_paramBlocks.Count() > 256 ||
                       map.m_soundTables.subtitles.Count() > 256 || map.m_soundTables.sixWordTable.Count() > 256 ||
                       map.m_soundTables.cueLists.Count() > 256 || map.m_soundTables.namedTables.Count() > 256 ||
                       map.m_npcs.size() > 256 || map.m_inventories.size() > 256 || map.m_flashLights.size() > 256 ||
                       map.m_items.size() > 256 || (map.Area(0) && (map.Area(0)->teams.size() > 256 ||
                                                                    map.Area(0)->debris.size() > 256 ||
                                                                    map.Area(0)->gameEntries.size() > 256)) ||
                       map.m_triggers.count[0] > 256 || map.m_reverbs.count[0] > 256 ||
                       map.m_hdrSettings.count[0] > 256 || map.m_aoSettings.count[0] > 256 ||
                       map.m_waterParams.count[0] > 256 || map.m_fogParams.count[0] > 256 ||
                       map.m_zones[0].Count() > 256 || map.m_stateBlocks[0].Count() > 256 ||
                       map.m_areaHeaders[0].scriptRecords.Count() > 256 || map.m_dirtSettings.Count() > 256 ||
                       map.m_rectRefLists[0][0].Count() > 512 || map.m_rectRefLists[1][0].Count() > 512 ||
                       map.m_rectValueList[0].Count() > 512 || map.m_regionNames[0].Count() > 256 ||
                       map.m_reflectors.count[0] > 256 || map.m_constraints.count[0] > 256 ||
                       map.m_wallPainters[0].Count() > (1 << 20) || map.m_sequences[0].Count() > 256 ||
                       map.m_placedDecals[0].Count() > 256 || map.m_editorNotes[0].Count() > 256 ||
                       map.m_notes[0].Count() > 256 || map.m_lightmapInfo[0].Count() > 256 ||
                       map.m_decalTemplates.Count() > 256 || map.m_presets.size() > 256;
    if (map.GetRectCount() != 4 || map.m_computedEdges || grown) {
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
    // One seed per kind of the placed objects' families, on records of the demo act (content 2001, light 3001,
    // spline 5001, camera 8003, sound 8001).
    const Vec4 at = {1000, 200, 0, 0}, a = {1, 0, 0, 0}, b = {0, 0, -1, 0};
    const float colour[4] = {0.3f, 0.5f, 1, 1}, params[8] = {10, 300, 3, 4, 5, 6, 7, 8};
    const uint32_t preset = 7;
    seeds.Add("content-add", CommitAddContent(0, 0, 5, 0x100, at, a, b, 2100, &preset));
    seeds.Add("content-move", CommitMoveContent(0, 2001, at, MakeVec3(1, 0, 0), MakeVec3(0, 0, 1), 0x12345678u, 0x100));
    seeds.Add("content-delete", CommitDeleteContent(0, 2001));
    seeds.Add("content-update", CommitUpdateContent(0, 2001, 0, {1, 2, 3}));
    seeds.Add("content-dirt", CommitContentDirt(0, 2001, 2, {1, 2, 3, 4}));
    for (uint32_t kind : {0x40000240u, 0x4000024eu, 0x400002e6u, 0x400002e7u, 0x400002eau, 0x40000304u, 0x40000305u,
                          0x40000377u, 0x400003afu, 0x40000385u, 0x400003beu})
        seeds.Add("content-word-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {2001, 1}));
    seeds.Add("content-inventory", CommitWords(0x4000039bu, 0, {2001, 1, 2, 3, 4}));
    seeds.Add("content-wet-1", CommitWords(0x4000039eu, 0, {2001, 0, 1, 2, 3, 4}));
    seeds.Add("content-wet", CommitWords(0x400003bdu, 0, {2001, 0, 1, 2, 3, 4, 5}));
    seeds.Add("content-wet-time", CommitWords(0x400003c4u, 0, {2001, 0, 1}));
    seeds.Add("content-tex-anim", ZWMessageWriter(CommitId(0x400003c5u, 0)).U32(2001).U32(0).Bytes(std::vector<uint8_t>(128, 1).data(), 128).Frame());
    seeds.Add("preset-ref-add", CommitAddPresetRef(0x40000395u, 0, 6001, 0, at, a, b));
    seeds.Add("preset-ref-update", CommitAddPresetRef(0x40000396u, 0, 6001, 5, at, a, b));
    seeds.Add("preset-ref-delete", CommitWords(0x40000397u, 0, {6001}));
    seeds.Add("item-preset", CommitWords(0x40000399u, 0, {3001, 7, 9}));
    seeds.Add("caustics", CommitWords(0x400003ffu, 0, {3001, 1, 2, 3, 4, 5}));
    // The gun turrets' settings block: 48 floats whole, and one word short.
    {
        ZWMessageWriter whole(CommitId(0x400003e6u, -1));
        for (int i = 0; i < 48; ++i) whole.U32(0x3f000000u);
        seeds.Add("turret-settings", whole.Frame());
        ZWMessageWriter cut(CommitId(0x400003e6u, -1));
        for (int i = 0; i < 47; ++i) cut.U32(0x3f800000u);
        seeds.Add("turret-settings-short", cut.Frame());
    }
    seeds.Add("ccontent-add", CommitAddConnectedContent(0, 0, 1, at, a, b, 2, 7001, 100, &preset));
    seeds.Add("ccontent-move", CommitMoveConnectedContent(0, 7001, at, a, b, 1, 2));
    seeds.Add("ccontent-asset", CommitWords(0x4000023fu, 0, {7001, 3}));
    seeds.Add("ccontent-dirt", CommitWords(0x40000262u, 0, {7001, 3, 4}));
    seeds.Add("ccontent-delete", CommitWords(0x40000208u, 0, {7001}));
    seeds.Add("sound-add-1", CommitAddPlacedSound(0x400002adu, 0, 1, at, 1, 2, 3, 0x7c5, 1.5f, 8101));
    seeds.Add("sound-add", CommitAddPlacedSound(0x400003b3u, 0, 1, at, 1, 2, 3, 0x7c5, 0.5f, 8102, &preset));
    seeds.Add("sound-update-1", CommitWords(0x400002aeu, 0, {8001, 1, 0, 0, 0, 0, 1, 2, 3, 4}));
    seeds.Add("sound-update", CommitWords(0x400003b4u, 0, {8001, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
    seeds.Add("sound-delete", CommitWords(0x40000242u, 0, {8001}));
    seeds.Add("light-add", CommitAddLight(0, 2, 0, 0x21, 0, at, a, b, 3900, &preset));
    seeds.Add("light-move", CommitMoveLight(0, 3001, at, a, b, colour, params));
    seeds.Add("light-type", CommitWords(0x4000021bu, 0, {3001, 2, 0x21}));
    seeds.Add("light-delete", CommitWords(0x40000241u, 0, {3001}));
    seeds.Add("light-volumetric", CommitWords(0x40000249u, 0, {3001, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    seeds.Add("light-ray-cast", CommitWords(0x40000288u, 0, {3001, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (uint32_t kind : {0x400002e8u, 0x40000361u, 0x40000386u, 0x400003f3u})
        seeds.Add("light-word-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {3001, 1}));
    seeds.Add("light-bounce", CommitWords(0x40000332u, 0, {3001, 1, 2, 3, 4}));
    seeds.Add("light-dp-dir", CommitWords(0x40000365u, 0, {3001, 1, 2, 3, 4}));
    seeds.Add("camera-add", CommitWords(0x40000212u, 0, {1, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8201}));
    seeds.Add("camera-update", ZWMessageWriter(CommitId(0x40000213u, 0)).U32(8003).Bytes(std::vector<uint8_t>(96, 2).data(), 96).Frame());
    seeds.Add("camera-splines", ZWMessageWriter(CommitId(0x40000214u, 0)).U32(8003).Bytes(std::vector<uint8_t>(104, 'a').data(), 104).Frame());
    seeds.Add("spline-add", CommitAddSpline(0, "Path", {0, 0, 0, 0}, {100, 0, 0, 0}, 5101));
    seeds.Add("spline-rename", ZWMessageWriter(CommitId(0x40000216u, 0)).U32(5001).Bytes("<none>", 7).Frame());
    seeds.Add("spline-knot", CommitWords(0x40000217u, 0, {5001, 1, 0, 0, 0, 0, 1}));
    seeds.Add("spline-knot-add", CommitWords(0x40000218u, 0, {5001, 0xFFFFFFFFu, 0, 0, 0, 0}));
    seeds.Add("spline-knot-delete", CommitWords(0x40000219u, 0, {5001, 0}));
    seeds.Add("spline-properties", CommitWords(0x4000021au, 0, {5001, 1, 0x300}));
    seeds.Add("spline-move", CommitWords(0x40000379u, 0, {5001, 0x41200000u, 0, 0}));
    seeds.Add("spline-rotate", CommitWords(0x4000037au, 0, {5001, 0, 2, 0x42b40000u}));
    seeds.Add("spline-words", CommitWords(0x400003f0u, 0, {5001, 1, 2}));
    seeds.Add("bezier-add", CommitAddBezier(0x4000024bu, 0, 5201, "Curve", 1, 2, 2, {1, 2, 3, 4}));
    seeds.Add("bezier-update", CommitAddBezier(0x4000024cu, 0, 5201, "Curve", 1, 2, 3, {1, 2, 3, 4, 5, 6}));
    seeds.Add("bezier-delete", CommitWords(0x4000024du, 0, {5201}));
    // The map-wide sound lists: music groups, ducking categories, 2D area sounds, achievements.
    auto named = [](uint32_t kind, const char* name, std::initializer_list<uint32_t> words, uint32_t width = 32) {
        ZWMessageWriter w(CommitId(kind, -1));
        std::vector<char> field(width, 0);
        std::strncpy(field.data(), name, width - 1);
        w.Bytes(field.data(), width);
        for (uint32_t v : words) w.U32(v);
        return w.Frame();
    };
    seeds.Add("music-add", named(0x4000029au, "Calm", {11}));
    for (uint32_t kind : {0x4000029bu, 0x4000029cu, 0x4000029du, 0x4000029eu, 0x4000029fu, 0x400002a0u, 0x40000355u,
                          0x40000356u})
        seeds.Add("music-" + std::to_string(kind & 0xFFFu), CommitWords(kind, -1, {11, 0, 1, 2, 3, 4, 5, 6, 7}));
    for (uint32_t kind : {0x40000358u, 0x40000359u, 0x4000035au, 0x4000036fu, 0x4000035bu, 0x4000035cu, 0x4000035du,
                          0x40000362u, 0x40000363u, 0x40000364u, 0x4000035eu, 0x4000035fu, 0x40000360u})
        seeds.Add("ducking-" + std::to_string(kind & 0xFFFu), named(kind, "Voices", {0, 1, 2}));
    for (uint32_t kind : {0x400003acu, 0x400003adu, 0x400003aeu, 0x400003bbu, 0x400003bcu})
        seeds.Add("area-sound-" + std::to_string(kind & 0xFFFu), CommitWords(kind, -1, {0, 1, 2, 3, 4, 5}));
    for (uint32_t kind : {0x400003cdu, 0x400003ceu, 0x400003cfu, 0x400003d0u, 0x400003d1u})
        seeds.Add("region-sound-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {0, 1, 2, 3, 4, 5}));
    for (uint32_t kind : {0x40000387u, 0x40000388u, 0x40000389u})
        seeds.Add("achievement-" + std::to_string(kind & 0xFFFu), named(kind, "FirstSteps", {1, 2}, 232));
    seeds.Add("achievement-3e7", named(0x400003e7u, "FirstSteps", {1, 2}));
    seeds.Add("achievement-3e8", ZWMessageWriter(CommitId(0x400003e8u, -1)).U32(0).Bytes("Renamed", 8).Bytes(std::vector<uint8_t>(32, 0).data(), 32).Frame());
    seeds.Add("achievement-3e4", ZWMessageWriter(CommitId(0x400003e4u, -1)).U32(0).Bytes(std::vector<uint8_t>(240, 0x41).data(), 240).Frame());
    seeds.Add("achievement-version", CommitWords(0x4000038au, -1, {3}));
    // Sound sources, particle systems, the asset library and the sound library's own kinds: one seed per kind,
    // each with a payload as long as its longest form.
    seeds.Add("source-add", CommitWords(0x40000245u, 0, {1, 0, 0, 0, 0, 1, 2, 3, 9701, 5}));
    seeds.Add("source-update", CommitWords(0x40000246u, 0, {9701, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}));
    seeds.Add("source-delete", CommitWords(0x40000247u, 0, {9701}));
    seeds.Add("psys-def-add", CommitNamed(0x40000268u, -1, {}, "Sparks", 32, {9101}));
    for (uint32_t kind : {0x4000031fu, 0x40000343u, 0x40000352u, 0x4000039fu, 0x400003c6u, 0x400003c8u, 0x400003cau,
                          0x400003dcu, 0x400003deu, 0x400003eau, 0x400003ecu, 0x400003f2u}) {
        ZWMessageWriter w(CommitId(kind, -1));
        w.U32(9101).F32(1).F32(2);
        for (int k = 0; k < 124; ++k) w.U32(uint32_t(k));
        seeds.Add("psys-def-" + std::to_string(kind & 0xFFFu), w.Frame());
    }
    seeds.Add("psys-add", CommitAddParticleSystem(0, 0x1234, at, 9201, &preset));
    for (uint32_t kind : {0x40000264u, 0x400003b9u, 0x40000406u}) {
        ZWMessageWriter w(CommitId(kind, 0));
        w.U32(9201);
        for (int k = 0; k < 62; ++k) w.U32(k == 57 ? 5u : uint32_t(k));
        seeds.Add("psys-update-" + std::to_string(kind & 0xFFFu), w.Frame());
    }
    for (uint32_t kind : {0x400003ebu, 0x4000037cu, 0x40000340u, 0x40000341u, 0x4000026du})
        seeds.Add("psys-word-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {9201, 1}));
    seeds.Add("asset-group-add", CommitNamed(0x40000117u, -1, {}, "Props", 32, {9501}));
    seeds.Add("asset-group-rename", CommitNamed(0x40000118u, -1, {}, "Props2", 32, {9501}));
    seeds.Add("asset-add", CommitAddAssetToGroup(9501, "models\\props\\barrel", 5, 9511));
    seeds.Add("asset-add-bad", CommitAddAssetToGroup(9501, "..\\x", 5, 9512));
    seeds.Add("texture-add", CommitNamed(0x4000021fu, -1, {9501}, "textures\\wood.tga", 256, {3, 9521}));
    seeds.Add("asset-rename", CommitNamed(0x4000032fu, -1, {9501, 9511}, "<deleted>", 256));
    seeds.Add("asset-bitmap", CommitWords(0x4000011fu, -1, {2, 1, 2, 3, 4}));
    for (uint32_t kind : {0x40000119u, 0x4000011bu, 0x4000011du, 0x4000011eu, 0x40000120u, 0x40000229u, 0x4000022eu,
                          0x400002a7u, 0x40000351u, 0x400002bcu, 0x4000038bu, 0x400002e4u, 0x4000033au, 0x40000368u,
                          0x40000373u, 0x40000384u, 0x400003ccu, 0x400003d2u, 0x400002a8u, 0x400002a9u, 0x400002aau,
                          0x400002acu, 0x400002f3u, 0x40000408u, 0x4000038fu, 0x40000393u, 0x40000394u, 0x40000398u,
                          0x400003efu, 0x400003fbu, 0x40000409u})
        seeds.Add("asset-" + std::to_string(kind & 0xFFFu),
                  CommitWords(kind, -1, {9501, 9511, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (uint32_t kind : {0x400003d3u, 0x400003d4u}) {
        ZWMessageWriter w(CommitId(kind, -1));
        w.U32(9601).U32(7).U32(1).U32(3);
        for (int k = 0; k < 16; ++k) w.F32(k % 5 == 0 ? 1.0f : 0.0f);
        seeds.Add("joint-" + std::to_string(kind & 0xFFFu), Name32(w, "Hand").Bytes(std::vector<uint8_t>(32, 0).data(), 32).Frame());
    }
    seeds.Add("selection-set-add", CommitWords(0x400003e0u, 0, {9901}));
    seeds.Add("selection-set-rename", CommitNamed(0x400003e2u, 0, {9901}, "Lamps", 32));
    seeds.Add("selection-set-item", CommitWords(0x400003e3u, 0, {3001, 7, 9901}));
    seeds.Add("selection-set-delete", CommitWords(0x400003e1u, 0, {9901}));
    seeds.Add("sound-group-add", CommitNamed(0x40000222u, -1, {}, "Doors", 32, {9301}));
    seeds.Add("sound-group-rename", CommitNamed(0x40000338u, -1, {}, "Doors2", 32, {9301}));
    seeds.Add("sound-group-sound", CommitAddSoundToGroup(9301, "sounds\\door.wav", 9311));
    seeds.Add("sound-group-stream", CommitNamed(0x4000027fu, -1, {9301}, "music\\theme.ogg", 256, {7, 90, 9321}));
    for (uint32_t kind : {0x40000281u, 0x40000280u, 0x400003c0u, 0x400003bfu})
        seeds.Add("sound-group-name-" + std::to_string(kind & 0xFFFu),
                  CommitNamed(kind, -1, {9301, 9311}, "sounds\\knock.wav", 256, {4, 70, 3}));
    for (uint32_t kind : {0x40000321u, 0x40000228u, 0x4000022du, 0x40000289u, 0x40000290u, 0x40000372u})
        seeds.Add("sound-group-" + std::to_string(kind & 0xFFFu), CommitWords(kind, -1, {9301, 9311, 0, 0, 0}));
    for (uint32_t kind : {0x40000224u, 0x4000039du, 0x40000243u, 0x4000026au, 0x4000026bu, 0x4000026cu, 0x40000287u})
        seeds.Add("sound-" + std::to_string(kind & 0xFFFu), CommitWords(kind, -1, {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    {
        ZWMessageWriter w(CommitId(0x40000286u, -1));
        for (int k = 0; k < 25; ++k) w.F32(1.5f);
        seeds.Add("sound-286", w.Frame());
        ZWMessageWriter water(CommitId(0x40000367u, -1));
        for (int k = 0; k < 16; ++k) water.F32(-1.0f);
        seeds.Add("sound-367", water.Frame());
    }
    for (uint32_t kind : {0x40000225u, 0x40000273u, 0x40000270u, 0x40000274u, 0x4000026fu, 0x40000275u, 0x40000271u,
                          0x40000272u, 0x400002a1u, 0x400003c1u, 0x400003c2u, 0x400003c3u})
        seeds.Add("sound-type-" + std::to_string(kind & 0xFFFu), CommitNamed(kind, -1, {0}, "Guard", 32));
    for (uint32_t kind : {0x400002d9u, 0x40000324u, 0x400003a3u, 0x400002e1u})
        seeds.Add("character-sound-" + std::to_string(kind & 0xFFFu),
                  CommitNamed(kind, -1, {3}, "Guard", 28, {1, 2, 3, 4, 5, 6, 7, 8}));
    seeds.Add("character-response", CommitNamed(0x40000400u, -1, {}, "Guard", 28, {2, 0x3e800000u}));
    for (uint32_t kind : {0x4000033bu, 0x4000033cu, 0x4000033du, 0x400003a4u, 0x4000033eu, 0x400003a5u, 0x4000033fu})
        seeds.Add("generic-sound-" + std::to_string(kind & 0xFFFu),
                  CommitNamed(kind, -1, {}, "Footsteps", 28, {0, 1, 2, 3, 4, 5, 6, 7}));
    // Environment settings, region lists, dirt settings, scripts, triggers, state blocks and zones.
    const float fog[9] = {0, 1, 2, 3, 0, 5, 6, 7, 8};
    for (uint32_t kind : {0x40000390u, 0x40000391u, 0x400003d6u, 0x400003d7u})
        seeds.Add("fog-" + std::to_string(kind & 0xFFFu), CommitFogParams(kind, 0, 1, fog));
    for (uint32_t kind : {0x4000022au, 0x4000022bu, 0x4000024fu, 0x40000250u, 0x400003f5u, 0x400003f6u, 0x40000291u,
                          0x40000292u, 0x4000025bu}) {
        ZWMessageWriter w(CommitId(kind, kind == 0x4000025bu ? -1 : 0));
        w.U32(kind == 0x4000025bu ? 7101 : 8100 + (kind & 3u));
        for (int k = 0; k < 88; ++k) w.U32(k == 0 ? 1 : 0x3f800000u);
        seeds.Add("settings-" + std::to_string(kind & 0xFFFu), w.Frame());
    }
    for (uint32_t kind : {0x4000022cu, 0x40000251u, 0x400003f7u, 0x40000293u})
        seeds.Add("settings-delete-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {8100 + (kind & 3u)}));
    seeds.Add("fog-delete", CommitWords(0x40000392u, 0, {1}));
    for (uint32_t kind : {0x400002c7u, 0x400003fcu, 0x4000038eu})
        seeds.Add("region-list-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {1, 2}));
    seeds.Add("region-name", CommitNamed(0x400002e5u, 0, {1}, "Bridge", 32));
    seeds.Add("dirt-add", CommitNamed(0x4000025au, -1, {}, "moss", 16, {7150}));
    const uint32_t wordB = 5;
    seeds.Add("trigger-add", CommitAddTrigger(0, {10, 10, 10, 0}, {0, 5, 0, 0}, "Hatch", 4301, &wordB));
    seeds.Add("trigger-update", CommitUpdateTrigger(0, 4002, {0, 0, -600, 0}, {200, 200, -300, 0}, "Upper"));
    seeds.Add("trigger-flags", CommitWords(0x400002abu, 0, {4001, 0x402}));
    seeds.Add("trigger-checkpoint-5", CommitWords(0x400003bau, 0, {4002, 1, 2, 3, 4, 5}));
    seeds.Add("trigger-checkpoint-6", CommitWords(0x400003d5u, 0, {4002, 1, 2, 3, 4, 5, 6}));
    seeds.Add("trigger-marker", CommitWords(0x400003edu, 0, {4201, 7, 8}));
    seeds.Add("trigger-delete", CommitWords(0x400002e2u, 0, {4001}));
    seeds.Add("script-add", CommitAddScript(0, 2, "deck_b.lua", 8960));
    seeds.Add("script-set", CommitSetScript(0, 8960, 2, "deck_c.lua", "alarm=1"));
    seeds.Add("script-delete", CommitWords(0x4000020fu, 0, {8960}));
    for (uint32_t kind : {0x4000022fu, 0x40000330u, 0x40000230u})
        seeds.Add("zone-" + std::to_string(kind & 0xFFFu), CommitZone(kind, 0, "Bilge", 8006, {5, 0, 7}));
    seeds.Add("zone-delete", CommitWords(0x400003a2u, 0, {8006}));
    seeds.Add("state-block-add", CommitNamed(0x4000023au, 0, {}, "AlarmStates", 32, {8981}));
    for (uint32_t kind : {0x4000023bu, 0x4000023cu, 0x4000023du})
        seeds.Add("state-" + std::to_string(kind & 0xFFFu),
                  CommitWords(kind, 0, {8008, 0, 0, 42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Painters.
    for (uint32_t kind : {0x4000020au, 0x4000020bu, 0x4000021cu, 0x4000021du})
        seeds.Add("painter-" + std::to_string(kind & 0xFFFu), CommitWords(kind, 0, {0, 2, 2, 2, 1, 0x04030201u}));
    seeds.Add("painter-remove", CommitWords(0x4000020cu, 0, {2, 1}));
    seeds.Add("wall-painter-remove", CommitWords(0x4000021eu, 0, {2, 2}));
    // Journal comments, sound settings, tints.
    seeds.Add("comment-short", CommitNamed(0x4000026eu, 0, {}, "note", 32));
    seeds.Add("comment-long", CommitNamed(0x40000331u, -1, {}, "note", 32, {0, 8999, 1}));
    for (uint32_t kind : {0x4000038cu, 0x4000039cu, 0x40000320u})
        seeds.Add("sound-settings-" + std::to_string(kind & 0xFFFu), CommitWords(kind, -1, {1, 2, 3}));
    for (uint32_t recordKind : {1u, 3u, 7u, 8u})
        seeds.Add("tint-" + std::to_string(recordKind), CommitWords(0x40000403u, 0, {1, recordKind, 0, 1, 2, 3}));
    // Reflectors and constraints.
    for (uint32_t kind = 0x400002f9u; kind <= 0x4000030bu; ++kind)
        if (kind <= 0x40000303u || kind >= 0x40000309u)
            seeds.Add("reflector-" + std::to_string(kind & 0xFFFu),
                      CommitWords(kind, 0, {kind == 0x400002f9u ? 8990u : 8104u, 2, 0x3f800000u, 0, 0, 0, 0, 0, 0, 0}));
    for (uint32_t kind : {0x40000369u, 0x4000036au, 0x4000036bu, 0x4000036cu, 0x4000036du, 0x4000036eu, 0x40000375u,
                          0x400003b2u, 0x400003b8u, 0x400003f8u, 0x400003f9u}) {
        ZWMessageWriter w(CommitId(kind, 0));
        w.U32(kind == 0x40000369u ? 8996u : 8004u).U32(6);
        for (int k = 0; k < 18; ++k) w.F32(2.7f);
        seeds.Add("constraint-" + std::to_string(kind & 0xFFFu), w.Frame());
    }
    for (auto& [name, message] : AreaRecordSeedCommits()) seeds.Add(name, message);
    // The end boss's tuning records: one phase, the damage record, one head record and the head block (counts 3).
    const auto bossRecord = [](uint32_t kind, int32_t index, uint32_t words) {
        ZWMessageWriter w(CommitId(kind, -1));
        if (index >= 0) w.U32(uint32_t(index));
        for (uint32_t k = 0; k < words; ++k) w.U32(k % 32 == 27 || k % 32 == 28 || k % 32 == 31 ? 3u : 0x3f800000u);
        return w.Frame();
    };
    seeds.Add("boss-phase", bossRecord(0x400003a7u, 2, 28));
    seeds.Add("boss-damage", bossRecord(0x400003a6u, -1, 16));
    seeds.Add("boss-head", bossRecord(0x400003f1u, 3, 32));
    seeds.Add("boss-head-block", bossRecord(0x400003eeu, -1, 192));
    // One message of every described kind (the game data's among them).
    int n = 0;
    for (const auto& message : DescriptionSeedCommits()) seeds.Add("described-" + std::to_string(n++), message);
}
