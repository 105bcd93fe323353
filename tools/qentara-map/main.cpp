// qentara-map: inspects, checks and round-trips act map-data files, and writes the demo act.
//   qentara-map info FILE       areas, record counts per kind, version
//   qentara-map check FILE      exit 0 when the file loads; else the message and offset, exit 1
//   qentara-map roundtrip FILE  load, write, compare; exit 0 when byte-identical
//   qentara-map demo OUT        writes the demo act file, and beside it the light editor's "test.klf" and the
//                               act's collectables and objectives documents "Act1Collectables.xml" and
//                               "Act1Objectives.xml"
//   qentara-map robot OUT       writes the robot fixture act: the demo act with a construction robot in room 1
//   qentara-map boss OUT        writes the boss fixture act: the demo act with the end boss's body in room 1
//   qentara-map tactics OUT     writes the tactics fixture act: a patrol in room 1, the guards' entry into it
//   qentara-map cover OUT       writes the cover fight fixture act: room 2 with a front and a back cover of stacks
//   qentara-map control OUT     writes the control fixture act: a sequence takes room 2's guard under its control
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "game/acts.h"
#include "render/light_set.h"
#include "tools/qentara-map/boss_act.h"
#include "tools/qentara-map/control_act.h"
#include "tools/qentara-map/cover_act.h"
#include "tools/qentara-map/tactics_act.h"
#include "tools/tool_args.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"

namespace {

// The light editor's file for the demo act: the light-set header with the act's dim ambient and one record, a blue
// omni fill light 150 units above room 1's loose crate, switched off. The loader makes the other 255 records off
// records of its own.
std::vector<uint8_t> DemoLightSetFile() {
    ByteWriter w;
    w.U32(kLightSetVersion);
    w.U32(kLightSetHeaderSize + kLightSetRecordSize);  // the claimed total: header and one record
    w.U32(kLightSetMagic);
    w.U32(kLightSetFormatWord);
    w.U32(kLightSetHeaderSize);
    w.U32(kLightSetRecordSize);
    w.U32(1);  // records
    w.U32(0);  // projected texture
    for (int i = 0; i < 3; ++i) w.F32(0.1f);  // the act's "AmbientLight"
    w.I32(0);  // budget word: 8 lights an object
    w.Zeros(9 * 4);  // post-process settings: the defaults
    w.Zeros(3 * 4);
    w.U32(0xFFFFFFFFu);  // light mask
    w.Zeros(3 * 4);
    const size_t record = w.Size();
    auto vec = [&](float x, float y, float z, float v) { w.F32(x), w.F32(y), w.F32(z), w.F32(v); };
    w.I32(2380);            // id
    w.I32(kLightOmni);      // kind
    w.U32(kLightFlagOff);   // flags
    w.U32(0);               // change stamp
    w.U32(0xFFFFFFFFu);     // group mask
    vec(300, 340, -200, 1);  // position: the crate rests at (300, 340) on the floor
    vec(0, 0, 1, 0);        // direction
    vec(1, 0, 0, 0);        // axis 1
    vec(0, 1, 0, 0);        // axis 2
    vec(0.15f, 0.3f, 1.0f, 1.0f);  // colour, balance 1
    vec(1, 1, 1, 1);        // specular
    w.F32(40.0f);           // inner radius
    w.F32(420.0f);          // outer radius
    w.Zeros(4 * 4 + 2 * 4 + 4 + 4);  // shape, extra values, reserved, auxiliary word
    vec(1, 1, 1, 0);        // tint
    w.F32(1.0f);            // tint scale
    w.U32(0xFFFFFFFFu);     // view mask
    vec(0, 0, 1, 1);        // projected area
    w.U32(0), w.U32(0);     // attachment, shadow object
    w.F32(0.0f);            // shadow parameter
    w.F32(1.0f);            // volume softness
    w.I32(0), w.I32(0);     // shadow cast, shadow update
    vec(0, 0, 1, 0);        // shadow direction
    w.U32(0);
    if (w.Size() - record != kLightSetRecordSize || record != kLightSetHeaderSize) return {};
    return w.Bytes();
}

// The usage on stderr with the usage-error status, or on stdout with 0 when asked for.
int Usage(FILE* to = stderr) {
    std::fprintf(to, "usage: qentara-map info|check|roundtrip FILE\n       qentara-map demo OUT\n"
                     "       qentara-map boss OUT             the boss fixture act\n"
                     "       qentara-map robot OUT           the demo act with a construction robot in room 1\n"
                     "       qentara-map tactics OUT         the tactics fixture act (patrol, door entry, search)\n"
                     "       qentara-map cover OUT           the cover fight fixture act (room 2's covers of stacks)\n"
                     "       qentara-map control OUT         the control fixture act (a sequence turns and moves the guard)\n"
                     "       qentara-map area FILE AREA OUT   one area of an act as the editor's map-data block\n");
    return to == stdout ? 0 : kToolUsageError;
}

// An act file's sizes are 32-bit words.
constexpr uint64_t kMaxActBytes = 0xFFFFFFFFu;

int Load(ZWMap& map, const char* path, std::vector<uint8_t>& bytes) {
    if (ReadHostFile(path, bytes, kMaxActBytes) != 1) {
        std::fprintf(stderr, "qentara-map: cannot read %s\n", path);
        return 0;
    }
    ZWMapDataStatus st = ZWLoadActData(map, bytes.data(), bytes.size());
    if (st.code != kZWMapDataOk) {
        std::fprintf(stderr, "%s\nfirst problem at byte offset %zu\n", ZWMapDataMessage(st.code), st.offset);
        return 0;
    }
    return 1;
}

void Info(ZWMap& map, const std::vector<uint8_t>& bytes) {
    uint32_t version = bytes.size() >= 8 ? LoadLE32(bytes.data() + 4) : 0;
    std::printf("version 0x%X\n", ZWDataVersion(map));
    (void)version;
    for (int a = 0; a < kZWMaxAreas; ++a) {
        int rects = map.m_areaHeaders[a].rects.Count();
        if (rects <= 0) continue;
        std::printf("area %d: rectangles %d, edges %d, content %d, connected %d, lights %d, triggers %d, "
                    "splines %d, particle systems %d\n",
                    a, rects, map.m_areaHeaders[a].edges.Count(), map.m_content.count[a],
                    map.m_connectedContent.count[a], map.m_lights.count[a], map.m_triggers.count[a],
                    map.m_splines.count[a], map.m_particleSystems.count[a]);
        std::printf("        sounds %d, water sources %d, cameras %d, constraints %d, curves %d, zones %d, "
                    "reverb %d, HDR %d, AO %d, water parameters %d, fog %d, reflectors %d, dirt %d, "
                    "preset references %d, region names %d\n",
                    map.m_sounds.count[a], map.m_waterSources.count[a], map.m_cameras.count[a],
                    map.m_constraints.count[a], map.m_beziers.count[a], map.m_zones[a].Count(),
                    map.m_reverbs.count[a], map.m_hdrSettings.count[a], map.m_aoSettings.count[a],
                    map.m_waterParams.count[a], map.m_fogParams.count[a], map.m_reflectors.count[a],
                    map.m_dirtInfo.count[a], map.m_presetRefs.count[a], map.m_regionNames[a].Count());
    }
    ZWMapDataStore* store = map.m_mapDataStore;
    int assets = 0;
    for (int g = 0; g < kZWAssetGroups; ++g) assets += map.m_assetGroups[g].assets.Count() > 0 ? map.m_assetGroups[g].assets.Count() : 0;
    std::printf("asset groups %d, assets %d, sound groups %d, map effects %zu, sign texts %zu\n",
                store ? store->assetGroupCount : 0, assets, map.m_soundGroupCount,
                store ? store->effects.size() : size_t(0), store ? store->signKeys.size() : size_t(0));
    std::printf("particle-system definitions %d, named parameter blocks %d, dirt settings %d, speaker names %d, "
                "preset identifiers %d\n",
                map.m_particleSystemDefs.Count(), map.m_paramBlocks.Count(), map.m_dirtSettings.Count(),
                map.m_speakerNames.Count(), map.m_presetIds.Count());
    if (QenMap* game = dynamic_cast<QenMap*>(&map)) {
        for (int a = 0; a < kZWMaxAreas; ++a) {
            if (map.m_areaHeaders[a].rects.Count() <= 0) continue;
            const QenAreaGameData* g = game->Area(a);
            std::printf("area %d game records: teams %zu, debris groups %zu, text entries %zu, item texts %zu, "
                        "keyed sounds %zu\n",
                        a, g->teams.size(), g->debris.size(), g->texts.size(), g->itemTexts.size(), g->keyedSounds.size());
        }
        std::printf("presets %zu, items %zu, NPC definitions %zu, inventories %zu, flash lights %zu\n",
                    game->m_presets.size(), game->m_items.size(), game->m_npcs.size(), game->m_inventories.size(),
                    game->m_flashLights.size());
    }
}

// One area's block as ZWSaveMapData writes it: the stream the editor's map-data message carries.
int WriteArea(const char* path, const char* areaText, const char* out) {
    const ToolArgs args = {"qentara-map"};
    uint32_t area = 0;
    if (!args.Unsigned("AREA", areaText, 0, 1022, &area)) return kToolUsageError;
    std::unique_ptr<QenMap> map(new QenMap);
    MapLoadActivating = 1;
    std::vector<uint8_t> bytes;
    int result = 1;
    if (Load(*map, path, bytes)) {
        map->SelectAreaQuiet(int(area));
        std::vector<uint8_t> block(ZWGetMapDataSize(*map));
        if (block.empty() || ZWSaveMapData(*map, block.data(), block.size()) != block.size()) {
            std::fprintf(stderr, "qentara-map: area %u of %s has no rectangles\n", area, path);
        } else if (!WriteHostFileAtomic(out, block.data(), block.size())) {
            std::fprintf(stderr, "qentara-map: cannot write %s\n", out);
        } else {
            std::printf("area %u: %zu bytes of map data in %s\n", area, block.size(), out);
            result = 0;
        }
    }
    map->ClearContents();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (argc == 5 && std::strcmp(argv[1], "area") == 0) return WriteArea(argv[2], argv[3], argv[4]);
    if (argc != 3) return Usage();
    const char* command = argv[1];
    const char* path = argv[2];
    // The game's map, read as the game's first act load reads it.
    std::unique_ptr<QenMap> map(new QenMap);
    MapLoadActivating = 1;
    int result = 0;
    if (std::strcmp(command, "demo") == 0) {
        std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        if (bytes.empty() || !WriteHostFileAtomic(path, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "qentara-map: cannot write %s\n", path);
            result = 1;
        }
        std::string lights = path;
        const size_t slash = lights.find_last_of('/');
        lights = (slash == std::string::npos ? std::string() : lights.substr(0, slash + 1)) + "test.klf";
        const std::vector<uint8_t> set = DemoLightSetFile();
        if (set.empty() || !WriteHostFileAtomic(lights.c_str(), set.data(), set.size())) {
            std::fprintf(stderr, "qentara-map: cannot write %s\n", lights.c_str());
            result = 1;
        }
        const std::string collectables = lights.substr(0, lights.size() - std::strlen("test.klf")) + "Act1Collectables.xml";
        const std::string objectives = lights.substr(0, lights.size() - std::strlen("test.klf")) + "Act1Objectives.xml";
        for (const auto& [file, xml] : {std::pair{collectables, ZWDemoCollectablesXml()}, std::pair{objectives, ZWDemoObjectivesXml()}})
            if (!WriteHostFileAtomic(file.c_str(), xml, std::strlen(xml))) {
                std::fprintf(stderr, "qentara-map: cannot write %s\n", file.c_str());
                result = 1;
            }
    } else if (std::strcmp(command, "boss") == 0 || std::strcmp(command, "robot") == 0 ||
               std::strcmp(command, "tactics") == 0 || std::strcmp(command, "cover") == 0 ||
               std::strcmp(command, "control") == 0) {
        const std::vector<uint8_t> bytes = command[0] == 'b'                   ? MakeBossActFile()
                                           : command[0] == 't'                 ? MakeTacticsActFile()
                                           : std::strcmp(command, "cover") == 0 ? MakeCoverActFile()
                                           : command[0] == 'c'                 ? MakeControlActFile()
                                                                               : ZWMakeRobotFixtureActFile();
        if (bytes.empty() || !WriteHostFileAtomic(path, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "qentara-map: cannot write %s\n", path);
            result = 1;
        }
    } else if (std::strcmp(command, "info") == 0 || std::strcmp(command, "check") == 0) {
        std::vector<uint8_t> bytes;
        if (!Load(*map, path, bytes)) result = 1;
        else if (command[0] == 'i') Info(*map, bytes);
    } else if (std::strcmp(command, "roundtrip") == 0) {
        std::vector<uint8_t> bytes;
        if (!Load(*map, path, bytes)) {
            result = 1;
        } else {
            std::vector<uint8_t> written = ZWSaveActData(*map);
            if (written != bytes) {
                size_t at = 0;
                while (at < written.size() && at < bytes.size() && written[at] == bytes[at]) ++at;
                std::fprintf(stderr, "written bytes differ from the file at offset %zu (%zu against %zu bytes)\n",
                             at, written.size(), bytes.size());
                result = 1;
            }
        }
    } else {
        std::fprintf(stderr, "qentara-map: unknown command %s\n", command);
        return Usage();
    }
    map->ClearContents();
    return result;
}
